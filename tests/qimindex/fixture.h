// Test fixtures of the index library: a temporary folder per test, files and song databases
// made from SQL by the test itself.
#pragma once

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace qimtest {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    explicit TempDir(const std::string &leaf = "")
    {
        std::string pattern = (fs::temp_directory_path() / "qimindex-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
        path_ = leaf.empty() ? root_ : root_ / fs::u8path(leaf);
        fs::create_directories(path_);
    }
    ~TempDir()
    {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const fs::path &path() const { return path_; }
    // A UTF-8 path inside the folder.
    std::string file(const std::string &name) const { return (path_ / fs::u8path(name)).u8string(); }

private:
    fs::path root_;
    fs::path path_;
};

inline void write_file(const std::string &path, const std::string &bytes)
{
    std::ofstream out(fs::u8path(path), std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// Runs SQL on a database file (made when missing).
inline void exec_sql(const std::string &db_path, const std::string &sql)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(db_path.c_str(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("cannot open " + db_path);
    }
    char *error = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    if (rc != SQLITE_OK)
        throw std::runtime_error("SQL failed: " + message);
}

// The machine's two tables with names of our own for the columns (only positions matter).
inline const char *song_schema()
{
    return "CREATE TABLE media_info(num INTEGER, type INTEGER, voice INTEGER, bvocal INTEGER,"
           " date INTEGER, key INTEGER, tempo INTEGER, genre INTEGER, duration INTEGER,"
           " flags INTEGER, code TEXT, title TEXT, artist TEXT, spare1 TEXT, spare2 TEXT,"
           " movie TEXT);"
           "CREATE TABLE media_lyrics(num INTEGER, lyrics TEXT);";
}

// A SQL text literal.
inline std::string sql_text(const std::string &text)
{
    std::string out = "'";
    for (char c : text) {
        out += c;
        if (c == '\'')
            out += '\'';
    }
    return out + "'";
}

// A SQL literal for arbitrary bytes, as TEXT (so invalid UTF-8 reaches the column as it is).
inline std::string sql_bytes(const std::string &bytes)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "CAST(X'";
    for (unsigned char c : bytes) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out + "' AS TEXT)";
}

} // namespace qimtest
