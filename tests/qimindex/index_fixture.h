// Fixtures of the index tests: a small catalogue described row by row, written to a song database
// by SQL, opened, indexed and searched.
#pragma once

#include "fixture.h"
#include "qim_mediadb.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace qimtest {

struct Row {
    int num;
    std::string title;
    std::string artist = "";
    std::string movie = "";
    int type = MEDIA_TYPE_LIVE;
    int genre = 1;
    std::optional<std::string> lyrics = std::nullopt;
};

inline std::string catalogue_sql(const std::vector<Row> &rows)
{
    std::string sql = song_schema();
    sql += "BEGIN;";
    for (const Row &r : rows) {
        sql += "INSERT INTO media_info VALUES(" + std::to_string(r.num) + ", " + std::to_string(r.type) +
               ", 1, 0, 202001, 0, 100, " + std::to_string(r.genre) + ", 200, 0, 'RU', " + sql_text(r.title) + ", " +
               sql_text(r.artist) + ", '', '', " + sql_text(r.movie) + ");";
        if (r.lyrics)
            sql += "INSERT INTO media_lyrics VALUES(" + std::to_string(r.num) + ", " + sql_text(*r.lyrics) + ");";
    }
    return sql + "COMMIT;";
}

// The small catalogue the search tool's tests run on, and its alternates file.
inline std::vector<Row> tool_catalogue()
{
    return {{10, "Love Story", "Anna", "", MEDIA_TYPE_LIVE, 1, "la la"},
            {11, "LOVE", "BORIS", "", MEDIA_TYPE_MIDI, 1},
            {12, "RAIN", "Marlena", "", MEDIA_TYPE_LIVE, 2}};
}
inline const char *tool_alternates() { return "MARLENA МАРЛЕНА\n"; }

// Indexes every song; the last step's result (1 when complete, -1 on failure).
inline int build_index(qim_mediadb_t *h)
{
    if (qim_mediadb_begin_indexing(h) != 0)
        return -2;
    int rc;
    while ((rc = qim_mediadb_index_next(h, nullptr, nullptr)) == 0) {
    }
    return rc;
}

inline std::vector<int> search(qim_mediadb_t *h, const std::string &text, uint32_t flags = QIM_SEARCH_ALL)
{
    qim_mediadb_result_t *r = qim_mediadb_search(h, text.c_str(), flags);
    EXPECT_NE(r, nullptr);
    std::vector<int> out;
    if (!r)
        return out;
    for (uint32_t i = 1; i <= r[0]; ++i)
        out.push_back(static_cast<int32_t>(r[i]));
    qim_mediadb_free_result(r);
    return out;
}

inline std::string read_file(const std::string &path)
{
    std::ifstream in(fs::u8path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A folder with "content.db", "alternate.txt" and "search.index", and the handles opened on them.
class IndexTest : public ::testing::Test {
protected:
    ~IndexTest() override
    {
        for (auto *h : handles_)
            qim_mediadb_close(h);
    }

    std::string db_path() const { return dir_.file("content.db"); }
    std::string alt_path() const { return dir_.file("alternate.txt"); }
    std::string cache_path() const { return dir_.file("search.index"); }

    void make_db(const std::vector<Row> &rows) { exec_sql(db_path(), catalogue_sql(rows)); }
    void make_alternates(const std::string &text) { write_file(alt_path(), text); }

    qim_mediadb_t *open(bool with_alternates = false)
    {
        qim_mediadb_t *h = qim_mediadb_open(db_path().c_str(), cache_path().c_str(),
                                            with_alternates ? alt_path().c_str() : nullptr);
        if (h)
            handles_.push_back(h);
        return h;
    }

    void close(qim_mediadb_t *h)
    {
        for (auto it = handles_.begin(); it != handles_.end(); ++it)
            if (*it == h) {
                handles_.erase(it);
                break;
            }
        qim_mediadb_close(h);
    }

    // Opens and builds the index; fails the test when either fails.
    qim_mediadb_t *open_built(bool with_alternates = false)
    {
        qim_mediadb_t *h = open(with_alternates);
        EXPECT_NE(h, nullptr);
        if (h) {
            EXPECT_EQ(build_index(h), 1);
        }
        return h;
    }

    TempDir dir_;
    std::vector<qim_mediadb_t *> handles_;
};

} // namespace qimtest
