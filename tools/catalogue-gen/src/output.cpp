// Writing the song database and the alternates file.
#include <sqlite3.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "catalogue_gen.h"

namespace catalogue_gen {
namespace {

// No indexes are created here; fill_database adds them after the rows. The columns are ten
// integers and then six texts, in the order insert_song binds them.
constexpr const char* kSchema =
    "CREATE TABLE media_info ("
    "num INTEGER, type INTEGER, voice INTEGER, bvocal INTEGER, date INTEGER, key INTEGER, "
    "tempo INTEGER, genre INTEGER, duration INTEGER, volume INTEGER, lang TEXT, title TEXT, "
    "artist TEXT, composer TEXT, lyricist TEXT, movie TEXT);"
    "CREATE TABLE media_lyrics (num INTEGER, lyrics TEXT);";

// The file is new and written by one process: no journal, no syncs until it is complete.
constexpr const char* kFastWriting =
    "PRAGMA page_size=4096; PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; "
    "PRAGMA locking_mode=EXCLUSIVE; PRAGMA cache_size=-65536;";

// With these deleters, the early returns in fill_database finalize both statements before the
// caller closes the database. sqlite3_close fails while statements are still open.
struct DbCloser {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// Always returns false so that callers can write "return fail(...)". A null error pointer is
// allowed.
bool fail(std::string* error, const std::string& what) {
  if (error != nullptr) *error = what;
  return false;
}

std::string temporary_path(const std::string& path) { return path + ".part"; }

// Renames a finished temporary file over its path; removes it when that fails.
bool commit(const std::string& path, std::string* error) {
  const std::string part = temporary_path(path);
  if (std::rename(part.c_str(), path.c_str()) == 0) return true;
  // errno is saved before remove, which may change it.
  const int code = errno;
  std::remove(part.c_str());
  return fail(error, "cannot rename " + part + " to " + path + ": " + std::strerror(code));
}

bool sql_fail(std::string* error, sqlite3* db, const std::string& what) {
  return fail(error, what + ": " + sqlite3_errmsg(db));
}

bool execute(sqlite3* db, const char* sql, std::string* error) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return sql_fail(error, db, sql);
  return true;
}

// Returns an empty pointer when preparing fails; the caller tests it and reads sqlite3_errmsg.
Statement prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
  return Statement(statement);
}

void bind_text(sqlite3_stmt* statement, int column, const std::optional<std::string>& text) {
  if (text) {
    // SQLITE_STATIC means SQLite keeps the pointer without copying, so the text must stay
    // unchanged until the step. The Song lives in the catalogue for that long.
    sqlite3_bind_text(statement, column, text->data(), static_cast<int>(text->size()), SQLITE_STATIC);
  } else {
    sqlite3_bind_null(statement, column);
  }
}

// Columns 1–10 get the integers and 11–16 the texts. The reset lets the same statement serve the
// next row, and every column is bound again each time.
bool insert_song(sqlite3_stmt* info, const Song& song) {
  const int32_t numbers[] = {song.num,   song.type,  song.voice, song.bvocal,   song.date,
                             song.key,   song.tempo, song.genre, song.duration, song.volume};
  int column = 1;
  for (const int32_t value : numbers) sqlite3_bind_int(info, column++, value);
  for (const auto* text : {&song.lang, &song.title, &song.artist, &song.composer, &song.lyricist, &song.movie}) {
    bind_text(info, column++, *text);
  }
  const bool ok = sqlite3_step(info) == SQLITE_DONE;
  sqlite3_reset(info);
  return ok;
}

// One buffer serves every song, so lyrics_text grows it only for a longer text. The next song's
// call overwrites it, which happens only after this step. kNull gives a row whose lyrics are NULL.
bool insert_lyrics(sqlite3_stmt* lyrics, const Song& song, std::string& buffer) {
  sqlite3_bind_int(lyrics, 1, song.num);
  if (song.lyrics == LyricsKind::kText) {
    lyrics_text(song, buffer);
    sqlite3_bind_text(lyrics, 2, buffer.data(), static_cast<int>(buffer.size()), SQLITE_STATIC);
  } else {
    sqlite3_bind_null(lyrics, 2);
  }
  const bool ok = sqlite3_step(lyrics) == SQLITE_DONE;
  sqlite3_reset(lyrics);
  return ok;
}

bool fill_database(sqlite3* db, const Catalogue& catalogue, const Options& options, std::string* error) {
  if (!execute(db, kFastWriting, error) || !execute(db, kSchema, error) || !execute(db, "BEGIN;", error)) {
    return false;
  }
  const Statement info = prepare(db, "INSERT INTO media_info VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?);");
  const Statement lyrics = prepare(db, "INSERT INTO media_lyrics VALUES (?,?);");
  if (!info || !lyrics) return sql_fail(error, db, "preparing the inserts");
  std::string buffer;
  // Rows are inserted in the shuffled write_order, so the table order does not follow num.
  for (const uint32_t position : catalogue.write_order) {
    const Song& song = catalogue.songs[position];
    if (!insert_song(info.get(), song)) return sql_fail(error, db, "inserting a song");
    // kNone songs get no lyrics row at all, while kNull songs get a row with NULL.
    if (song.lyrics != LyricsKind::kNone && !insert_lyrics(lyrics.get(), song, buffer)) {
      return sql_fail(error, db, "inserting lyrics");
    }
  }
  // Indexes built after the rows are faster than indexes kept up row by row.
  if (!execute(db, "CREATE UNIQUE INDEX media_info_num ON media_info (num);", error)) return false;
  if (options.lyrics_index && !execute(db, "CREATE INDEX media_lyrics_num ON media_lyrics (num);", error)) {
    return false;
  }
  return execute(db, "COMMIT;", error);
}

// Each file is first written beside its path (path + ".part"); the caller renames it.
bool write_database_part(const Catalogue& catalogue, const Options& options, const std::string& path,
                         std::string* error) {
  const std::string part = temporary_path(path);
  // A leftover .part would still hold the tables, and CREATE TABLE would then fail.
  std::remove(part.c_str());
  sqlite3* raw = nullptr;
  const int opened = sqlite3_open_v2(part.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // Ownership is taken even when opening fails, since sqlite3_open_v2 may still hand back a handle
  // that must be closed.
  Db db(raw);
  if (opened != SQLITE_OK) {
    const std::string message = raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(opened);
    return fail(error, "cannot create " + part + ": " + message);
  }
  const bool filled = fill_database(db.get(), catalogue, options, error);
  // Released and closed by hand so that the result of closing can be checked; the deleter drops
  // it.
  const int closed = sqlite3_close(db.release());
  if (!filled || closed != SQLITE_OK) {
    std::remove(part.c_str());
    // When filling failed, the error text is already set.
    return filled ? fail(error, "cannot close " + part + ": " + sqlite3_errstr(closed)) : false;
  }
  return true;
}

bool write_alternates_part(const Catalogue& catalogue, const std::string& path, std::string* error) {
  // The whole file is built in memory and written with one fwrite; every line, the last included,
  // ends in a newline.
  std::string text;
  for (const std::string& line : catalogue.alternates) {
    text += line;
    text += '\n';
  }
  const std::string part = temporary_path(path);
  std::FILE* file = std::fopen(part.c_str(), "wb");
  if (file == nullptr) return fail(error, "cannot create " + part + ": " + std::strerror(errno));
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // fclose is checked because buffered data may fail to reach the file only at close.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    std::remove(part.c_str());
    return fail(error, "cannot write " + part);
  }
  return true;
}

}  // namespace

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  // When both files exist, the same device and inode mean one file, even under different names or
  // links.
  if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  std::error_code ignored;
  // When either path does not exist yet, the paths are compared after weakly_canonical has
  // resolved their existing parts.
  return std::filesystem::weakly_canonical(a, ignored) == std::filesystem::weakly_canonical(b, ignored);
}

bool write_database(const Catalogue& catalogue, const Options& options, const std::string& path,
                    std::string* error) {
  // Writes and renames at once, for callers that write one file alone.
  return write_database_part(catalogue, options, path, error) && commit(path, error);
}

bool write_alternates(const Catalogue& catalogue, const std::string& path, std::string* error) {
  return write_alternates_part(catalogue, path, error) && commit(path, error);
}

bool generate(const Options& options, const std::string& db_path, const std::string& alt_path,
              std::string* error, Summary* summary) {
  // Repeats main's checks for any caller that reaches generate directly.
  const std::string problem = check_options(options);
  if (!problem.empty()) return fail(error, problem);
  if (!db_path.empty() && !alt_path.empty() && same_file(db_path, alt_path)) {
    return fail(error, "the database and the alternates file are the same file: " + db_path);
  }
  const Catalogue catalogue = make_catalogue(options);
  // Both files are complete before either replaces an old one, so a failure replaces nothing.
  const bool with_db = !db_path.empty(), with_alt = !alt_path.empty();
  // Both parts are written before any rename, and a failure on the second part removes the first.
  if (with_db && !write_database_part(catalogue, options, db_path, error)) return false;
  if (with_alt && !write_alternates_part(catalogue, alt_path, error)) {
    if (with_db) std::remove(temporary_path(db_path).c_str());
    return false;
  }
  // commit already removes the database part when its rename fails; the alternates part is removed
  // here.
  if (with_db && !commit(db_path, error)) {
    if (with_alt) std::remove(temporary_path(alt_path).c_str());
    return false;
  }
  if (with_alt && !commit(alt_path, error)) return false;
  if (summary != nullptr) {
    summary->songs = static_cast<uint32_t>(catalogue.songs.size());
    // song_numbers always ends with kMaxSongNumber and its numbers ascend, so songs is never
    // empty, front holds the smallest number and back the largest.
    summary->first_num = catalogue.songs.front().num;
    summary->last_num = catalogue.songs.back().num;
    summary->lyrics_rows = 0;
    // Counts kText and kNull songs, the same rows fill_database inserts into media_lyrics.
    for (const Song& song : catalogue.songs) summary->lyrics_rows += song.lyrics != LyricsKind::kNone;
    summary->alternates_lines = static_cast<uint32_t>(catalogue.alternates.size());
  }
  return true;
}

}  // namespace catalogue_gen
