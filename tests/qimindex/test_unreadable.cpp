// Song databases whose schema reads well but whose songs or lyrics cannot be read as the open and
// the index build read them: each fails the open or the build with its reason, and a song table
// that is a view or a virtual table is refused before anything of it runs.
#include "catalogue_gen.h"
#include "fixture.h"
#include "qim_mediadb.h"

#include "../support/damaged_db.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

struct Case {
    const char *kind;
    int schema;   // qim_mediadb_check_database, which reads the schema only
    int open;     // qim_mediadb_open_checked
    int build;    // qim_mediadb_index_error after the build, when the open succeeded
};

const Case kCases[] = {
    {"good", 0, 0, 0},
    {"damaged song pages", 0, QIM_MEDIADB_ERROR_SQLITE(SQLITE_CORRUPT), 0},
    {"damaged lyrics pages", 0, 0, QIM_MEDIADB_ERROR_SQLITE(SQLITE_CORRUPT)},
    {"column that fails on a row", 0, QIM_MEDIADB_ERROR_SQLITE(SQLITE_ERROR), 0},
    {"view in place of a table", QIM_MEDIADB_ERROR_NOT_TABLE, QIM_MEDIADB_ERROR_NOT_TABLE, 0},
    {"view that errors while it runs", QIM_MEDIADB_ERROR_NOT_TABLE, QIM_MEDIADB_ERROR_NOT_TABLE, 0},
    {"never-ending view", QIM_MEDIADB_ERROR_NOT_TABLE, QIM_MEDIADB_ERROR_NOT_TABLE, 0},
    {"lyrics view", QIM_MEDIADB_ERROR_NOT_TABLE, QIM_MEDIADB_ERROR_NOT_TABLE, 0},
    {"lyrics virtual table", QIM_MEDIADB_ERROR_NOT_TABLE, QIM_MEDIADB_ERROR_NOT_TABLE, 0},
};

// Builds the whole index; 0 when it completes, else the build's error.
int buildAll(qim_mediadb_t *h)
{
    if (qim_mediadb_begin_indexing(h) != 0)
        return -1;
    int step = 0;
    while (step == 0)
        step = qim_mediadb_index_next(h, nullptr, nullptr);
    return step == 1 ? 0 : qim_mediadb_index_error(h);
}

} // namespace

TEST(UnreadableDatabase, EachFailsTheOpenOrTheBuildWithItsReason)
{
    qimtest::TempDir dir;
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.kind);
        const std::string db = dir.file(std::string(c.kind) + ".db");
        catalogue_gen::Options options;
        options.songs = 400;
        options.seed = 5;
        std::string error;
        ASSERT_TRUE(catalogue_gen::generate(options, db, std::string(), &error)) << error;
        if (std::string(c.kind) != "good") {
            ASSERT_TRUE(qimtest::makeUnreadable(db, c.kind));
        }

        const auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(qim_mediadb_check_database(db.c_str()), c.schema);
        int file = -1, code = -1;
        qim_mediadb_t *h = qim_mediadb_open_checked(db.c_str(), dir.file("search.index").c_str(), nullptr,
                                                    &file, &code);
        EXPECT_EQ(code, c.open);
        EXPECT_EQ(h == nullptr, c.open != 0);
        if (h) {
            EXPECT_EQ(qim_mediadb_song_count(h), 400u);
            EXPECT_EQ(buildAll(h), c.build);
            EXPECT_EQ(qim_mediadb_needs_indexing(h), c.build != 0 ? 1 : 0);
            qim_mediadb_close(h);
        } else {
            EXPECT_EQ(file, QIM_MEDIADB_FILE_DATABASE);
        }
        // a view is never run: not even one that would never end holds the caller
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
    }
}
