// Fixtures of the song list model tests: a song database made from a list of songs in a
// temporary folder, opened through MediaDB with a pinned collation, and a log of model signals.
#pragma once

#include <QAbstractItemModel>
#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "abstractsongmodel.h"
#include "mediadb.h"
#include "metatypes.h"

namespace qimtest {

struct SongRow {
    int num = 0;
    QString title;
    QString artist;
    int duration = 0;
    QString movie;
    int type = 2;
    int voice = 1;
    int key = 12;
    int tempo = 120;
};

inline SongRow song(int num, const QString &title, const QString &artist, int duration,
                    const QString &movie = QString())
{
    SongRow row;
    row.num = num;
    row.title = title;
    row.artist = artist;
    row.duration = duration;
    row.movie = movie;
    return row;
}

inline void execSql(sqlite3 *db, const std::string &sql)
{
    char *error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    const std::string message = error ? error : "";
    sqlite3_free(error);
    if (rc != SQLITE_OK)
        throw std::runtime_error("SQL failed: " + message);
}

inline void insertSong(sqlite3_stmt *insert, const SongRow &song)
{
    const QByteArray title = song.title.toUtf8();
    const QByteArray artist = song.artist.toUtf8();
    const QByteArray movie = song.movie.toUtf8();
    sqlite3_reset(insert);
    sqlite3_bind_int(insert, 1, song.num);
    sqlite3_bind_int(insert, 2, song.type);
    sqlite3_bind_int(insert, 3, song.voice);
    sqlite3_bind_int(insert, 4, song.key);
    sqlite3_bind_int(insert, 5, song.tempo);
    sqlite3_bind_int(insert, 6, song.duration);
    sqlite3_bind_text(insert, 7, title.constData(), title.size(), SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 8, artist.constData(), artist.size(), SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 9, movie.constData(), movie.size(), SQLITE_TRANSIENT);
    if (sqlite3_step(insert) != SQLITE_DONE)
        throw std::runtime_error("insert failed");
}

// The machine's two tables; only the column positions matter to the index library.
inline void writeSongDatabase(const QString &path, const std::vector<SongRow> &songs)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("cannot create the song database");
    }
    std::unique_ptr<sqlite3, int (*)(sqlite3 *)> guard(db, sqlite3_close);
    execSql(db, "CREATE TABLE media_info(num INTEGER, type INTEGER, voice INTEGER,"
                " bvocal INTEGER, date INTEGER, key INTEGER, tempo INTEGER, genre INTEGER,"
                " duration INTEGER, volume INTEGER, lang TEXT, title TEXT, artist TEXT,"
                " composer TEXT, lyricist TEXT, movie TEXT);"
                "CREATE TABLE media_lyrics(num INTEGER, lyrics TEXT);"
                "BEGIN;");
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO media_info VALUES(?1, ?2, ?3, 0, 202001, ?4, ?5, 1, ?6, 50,"
                       " 'EN', ?7, ?8, '', '', ?9)",
                       -1, &insert, nullptr);
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> statement(insert, sqlite3_finalize);
    for (const SongRow &song : songs)
        insertSong(insert, song);
    execSql(db, "COMMIT;");
}

// A MediaDB opened on a database of the given songs, collating as in English.
class SongDatabase {
public:
    explicit SongDatabase(const std::vector<SongRow> &songs)
    {
        if (!m_dir.isValid())
            throw std::runtime_error("no temporary folder");
        writeSongDatabase(path("content.db"), songs);
        m_db.setSortLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        if (!m_db.open(path("content.db"), path("search.index"), path("alternate.txt")))
            throw std::runtime_error("MediaDB could not open the song database");
    }

    MediaDB *db() { return &m_db; }
    QString path(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    MediaDB m_db;
};

// Every structural signal of a model, in order, as short texts ("insert 2 4", "data 0 1").
// A song model's own countChanged hangs on its first connections to these signals, so a
// "count" that follows an insertion, removal or reset is logged just before it.
class ModelSignalLog : public QObject {
public:
    explicit ModelSignalLog(QAbstractItemModel *model)
    {
        connect(model, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex &, int first, int last) {
                    add(QStringLiteral("insert %1 %2").arg(first).arg(last));
                });
        connect(model, &QAbstractItemModel::rowsRemoved, this,
                [this](const QModelIndex &, int first, int last) {
                    add(QStringLiteral("remove %1 %2").arg(first).arg(last));
                });
        connect(model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &from, const QModelIndex &to, const QVector<int> &roles) {
                    add(QStringLiteral("data %1 %2%3")
                            .arg(from.row())
                            .arg(to.row())
                            .arg(roles.isEmpty() ? QString() : QStringLiteral(" roles")));
                });
        connect(model, &QAbstractItemModel::modelReset, this, [this] { add("reset"); });
        connect(model, &QAbstractItemModel::layoutChanged, this, [this] { add("layout"); });
        connect(model, &QAbstractItemModel::rowsMoved, this, [this] { add("move"); });
    }
    // For signals of the model's own class.
    void add(const QString &entry) { m_entries << entry; }
    QStringList take()
    {
        QStringList out = m_entries;
        m_entries.clear();
        return out;
    }

private:
    QStringList m_entries;
};

// A model of the given class over a database of the given songs, checked throughout by
// QAbstractItemModelTester, with its signals (countChanged as "count") logged.
template <class Model>
struct ModelUnderTest {
    explicit ModelUnderTest(const std::vector<SongRow> &rows)
        : songs(rows), model(nullptr, songs.db()),
          tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest), log(&model)
    {
        QObject::connect(&model, &AbstractSongModel::countChanged, &log,
                         [this] { log.add("count"); });
    }

    SongDatabase songs;
    Model model;
    QAbstractItemModelTester tester;
    ModelSignalLog log;
};

// The base of a model's test class: start() in init() makes the model over a fresh database,
// finish() in cleanup() drops both.
template <class Model>
class ModelTest : public QObject {
protected:
    void start(const std::vector<SongRow> &rows)
    {
        m_fixture = std::make_unique<ModelUnderTest<Model>>(rows);
        m_songs = &m_fixture->songs;
        m_model = &m_fixture->model;
        m_log = &m_fixture->log;
    }
    void finish()
    {
        m_songs = nullptr;
        m_model = nullptr;
        m_log = nullptr;
        m_fixture.reset();
    }

    std::unique_ptr<ModelUnderTest<Model>> m_fixture;
    SongDatabase *m_songs = nullptr;
    Model *m_model = nullptr;
    ModelSignalLog *m_log = nullptr;
};

} // namespace qimtest

// Every test program: a core application (the models and the QML engine need no screen) with
// the meta-types registered.
#define QIM_MODELS_TEST_MAIN(TestClass)                                                        \
    int main(int argc, char **argv)                                                            \
    {                                                                                          \
        QCoreApplication app(argc, argv);                                                      \
        registerMetaTypes();                                                                   \
        TestClass test;                                                                        \
        return QTest::qExec(&test, argc, argv);                                                \
    }
