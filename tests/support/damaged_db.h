// Song databases that open and show their schema but cannot be read the way the program reads
// them: damaged pages of one table, or a song table that is a view or a virtual table. Each is
// made from a good catalogue (the schema of catalogue-gen) in place.
#ifndef QIMTEST_DAMAGED_DB_H
#define QIMTEST_DAMAGED_DB_H

#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <vector>

namespace qimtest {

inline bool runSql(const std::string &path, const std::string &sql)
{
    sqlite3 *db = nullptr;
    bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK
              && sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// Overwrites every leaf page of one b-tree (a table or an index) with bytes no page starts
// with; the schema page and the other trees stay as they were. False when the table has no
// leaf page of its own (too few rows) or the pages cannot be found.
inline bool damageLeafPages(const std::string &path, const std::string &tree)
{
    sqlite3 *db = nullptr;
    sqlite3_stmt *st = nullptr;
    std::vector<long long> pages;
    long long pageSize = 0;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK
        && sqlite3_prepare_v2(db, "SELECT pageno, (SELECT page_size FROM pragma_page_size) FROM dbstat "
                                  "WHERE name = ?1 AND pagetype = 'leaf';", -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, tree.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(st) == SQLITE_ROW) {
            pages.push_back(sqlite3_column_int64(st, 0));
            pageSize = sqlite3_column_int64(st, 1);
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    // the root alone is no damage the reading of rows must meet: a tree of one page is refused
    if (pages.size() < 2 || pageSize <= 0)
        return false;
    FILE *f = std::fopen(path.c_str(), "r+b");
    if (!f)
        return false;
    const std::string junk(static_cast<size_t>(pageSize), '\xA5');
    bool ok = true;
    for (long long page : pages)
        ok = ok && std::fseek(f, long((page - 1) * pageSize), SEEK_SET) == 0
             && std::fwrite(junk.data(), 1, junk.size(), f) == junk.size();
    return std::fclose(f) == 0 && ok;
}

// The catalogue's song columns, for views that stand in for its song table.
inline const char *songColumns()
{
    return "num, type, voice, bvocal, date, key, tempo, genre, duration, volume, lang, title, "
           "artist, composer, lyricist, movie";
}

// Kinds of unreadable database, made in place from a good catalogue of a few hundred songs or
// more. False when the kind is unknown or could not be made.
inline bool makeUnreadable(const std::string &path, const std::string &kind)
{
    const std::string keep = "ALTER TABLE media_info RENAME TO songs_kept;";
    if (kind == "damaged song pages")
        return damageLeafPages(path, "media_info");
    if (kind == "damaged lyrics pages")
        return damageLeafPages(path, "media_lyrics");
    if (kind == "view in place of a table")
        return runSql(path, keep + "CREATE VIEW media_info AS SELECT * FROM songs_kept;");
    if (kind == "view that errors while it runs")
        return runSql(path, keep + "CREATE VIEW media_info AS SELECT num, type, voice, bvocal, date, key, "
                                   "tempo, genre, duration, volume, lang, CASE WHEN rowid = 150 THEN "
                                   "json('x{') ELSE title END, artist, composer, lyricist, movie "
                                   "FROM songs_kept;");
    if (kind == "never-ending view")
        return runSql(path, keep + "CREATE VIEW media_info AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
                                   "SELECT i + 1 FROM n) SELECT i AS num, 1, 0, 0, 201001, 0, 0, 1, 200, "
                                   "0, '', 'T', 'A', '', '', '' FROM n;");
    if (kind == "column that fails on a row")
        return runSql(path, "ALTER TABLE media_info ADD COLUMN broken GENERATED ALWAYS AS "
                            "(CASE WHEN num % 7 = 3 THEN json('x{') END) VIRTUAL;");
    if (kind == "lyrics view")
        return runSql(path, "ALTER TABLE media_lyrics RENAME TO lyrics_kept;"
                            "CREATE VIEW media_lyrics AS SELECT * FROM lyrics_kept;");
    if (kind == "lyrics virtual table")
        return runSql(path, "ALTER TABLE media_lyrics RENAME TO lyrics_kept;"
                            "CREATE VIRTUAL TABLE media_lyrics USING fts5(num, lyrics);"
                            "INSERT INTO media_lyrics SELECT num, lyrics FROM lyrics_kept;");
    return false;
}

} // namespace qimtest

#endif
