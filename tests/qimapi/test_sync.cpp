// Synchronisation of the local copies against the stand-in machine: what is downloaded when,
// byte for byte; progress; repeats after a CRC mismatch; and every way a download can go wrong,
// none of which may touch the previous local copy or leave a file open.
#include "machine_sim.h"
#include "qim_context.h"
#include "qim_test_hooks.h"
#include "support/pump.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fstream>

namespace {

using namespace std::chrono_literals;
using qimtest::Ms;
using qimtest::Pump;
using qimtest::TempDir;

std::atomic<int64_t> fakeNow{2000000};
int64_t fakeClock()
{
    return fakeNow.load();
}

const std::string kOldDatabase = "the previous local copy of the database";

class Sync : public testing::Test {
protected:
    void SetUp() override
    {
        dbPath = local.file("content.db");
        altPath = local.file("alternate.txt");
        ASSERT_EQ(qim_api_init(dbPath.c_str(), nullptr, altPath.c_str(), nullptr), 0);
        servedDb = served.file("machine.db");
        servedAlt = served.file("machine-alternates.txt");
        qimtest::writeFile(servedDb, qimtest::patternBytes(300000, 1));
        qimtest::writeFile(servedAlt, "beatles|битлз\r\nqueen|куин\r\n");
        msim::Options options;
        options.databaseFile = servedDb;
        options.alternatesFile = servedAlt;
        options.snapshotOnSubscribe = false;
        machine = std::make_unique<msim::Machine>(options);
        std::string error;
        ASSERT_TRUE(machine->start(&error)) << error;
    }

    // One connection from the start to CONNECTED (or the time is up); the pump starts empty.
    bool connectOnce(Ms timeout = 5000ms)
    {
        if (!startConnecting())
            return false;
        // the machine's log may lag behind the library by a moment
        return pump.untilEvent(QIM_API_EVENT_CONNECTED, timeout) && machine->waitForLine("subscribe", 2000ms);
    }

    bool startConnecting()
    {
        qim_api_disconnect();
        pump.runFor(5ms);
        // the old connection's last line ("unsubscribe") is logged before the machine sees it end
        machine->waitForNoClient(2000ms);
        pump.clear();
        machine->clearLog();
        return qim_api_connect(machine->address().c_str()) == 0;
    }

    // Lines the machine received, without the status requests.
    std::vector<std::string> requests() const
    {
        std::vector<std::string> out;
        for (const auto &line : machine->lineTexts())
            if (line != "player-state")
                out.push_back(line);
        return out;
    }

    bool noTemporaryFiles() const
    {
        return !qimtest::fileExists(dbPath + ".part") && !qimtest::fileExists(altPath + ".part");
    }

    TempDir local, served;
    std::string dbPath, altPath, servedDb, servedAlt;
    std::unique_ptr<msim::Machine> machine;
    Pump pump;
};

// Threads of this process.
size_t threadCount()
{
    size_t n = 0;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        n++;
    }
    return n;
}

// A poll that starts a thread waits until the thread runs, and on a busy machine for a CPU of
// its own after that: libuv's worker threads, which a synchronisation's CRC and fsync use, are
// started by the set-up, never inside a poll.
TEST_F(Sync, NoPollStartsAThread)
{
    const size_t before = threadCount();
    ASSERT_TRUE(connectOnce());
    EXPECT_EQ(machine->countLines("dbsync", true), 1) << "a download and its fsync ran";
    EXPECT_EQ(threadCount(), before);
}

TEST_F(Sync, DownloadsWhatDiffersAndNothingElse)
{
    // first connection: both files
    ASSERT_TRUE(connectOnce());
    EXPECT_EQ(qimtest::readFile(dbPath), qimtest::readFile(servedDb));
    EXPECT_EQ(qimtest::readFile(altPath), qimtest::readFile(servedAlt));
    EXPECT_EQ(requests(), (std::vector<std::string>{"fwinfo", "dbinfo", "dbsync", "alterinfo", "altersync",
                                                    "subscribe"}));
    EXPECT_EQ(pump.count(QIM_API_EVENT_DB_SYNC_STARTED), 1u);
    EXPECT_TRUE(noTemporaryFiles());

    // second connection: nothing
    ASSERT_TRUE(connectOnce());
    EXPECT_EQ(requests(), (std::vector<std::string>{"fwinfo", "dbinfo", "alterinfo", "subscribe"}));
    EXPECT_EQ(pump.count(QIM_API_EVENT_DB_SYNC_STARTED), 0u);
    EXPECT_EQ(pump.count(QIM_API_EVENT_DB_SYNC_PROGRESS), 0u);

    // the machine's database changed: it alone comes again
    qimtest::writeFile(servedDb, qimtest::patternBytes(123457, 2));
    ASSERT_TRUE(connectOnce());
    EXPECT_EQ(qimtest::readFile(dbPath), qimtest::readFile(servedDb));
    EXPECT_EQ(requests(), (std::vector<std::string>{"fwinfo", "dbinfo", "dbsync", "alterinfo", "subscribe"}));
    EXPECT_EQ(machine->downloadCount(msim::FileKind::Database), 2);
    EXPECT_EQ(machine->downloadCount(msim::FileKind::Alternates), 1);
    EXPECT_TRUE(noTemporaryFiles());
}

// What the caller's check saw of a download, and what it answers.
struct CheckLog {
    int answer = 0;
    std::vector<std::string> paths, contents;
};

int recordingCheck(const char *path, void *context)
{
    auto *log = static_cast<CheckLog *>(context);
    log->paths.push_back(path);
    log->contents.push_back(qimtest::readFile(path));
    return log->answer;
}

// The caller has the last word on a complete, CRC-checked database download, before it replaces
// the local copy: refused, the download goes, the local copy stays byte for byte, and the link
// goes on to the alternates and the subscription. Alternates are never asked about.
TEST_F(Sync, TheCallersCheckDecidesWhetherADownloadReplacesTheLocalCopy)
{
    struct Row {
        const char *what;
        int answer;
    } rows[] = {{"accepted", 0}, {"refused", 7}, {"refused negatively", -1}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        qimtest::writeFile(dbPath, kOldDatabase);
        qimtest::writeFile(altPath, "");
        CheckLog log;
        log.answer = row.answer;
        ASSERT_EQ(qim_api_set_database_check(recordingCheck, &log), 0);
        const bool connected = connectOnce();
        qim_api_set_database_check(nullptr, nullptr);
        ASSERT_TRUE(connected);

        const std::string served = qimtest::readFile(servedDb);
        EXPECT_EQ(log.paths, std::vector<std::string>{dbPath + ".part"});
        EXPECT_EQ(log.contents, std::vector<std::string>{served}) << "asked about the whole download";
        EXPECT_EQ(qimtest::readFile(dbPath), row.answer == 0 ? served : kOldDatabase);
        EXPECT_EQ(qimtest::readFile(altPath), qimtest::readFile(servedAlt));
        EXPECT_TRUE(noTemporaryFiles());
        EXPECT_EQ(requests(), (std::vector<std::string>{"fwinfo", "dbinfo", "dbsync", "alterinfo",
                                                        "altersync", "subscribe"}));
        EXPECT_EQ(pump.count(QIM_API_EVENT_DB_REFUSED), row.answer == 0 ? 0u : 1u);
        if (const qim_api_event *refused = pump.last(QIM_API_EVENT_DB_REFUSED)) {
            EXPECT_EQ(refused->u.refused.answer, row.answer);
        }
        EXPECT_TRUE(pump.errors().empty());
        EXPECT_EQ(qim_api_get_state(), QIM_API_STATE_CONNECTED);
    }
    // the refused copy is fetched again at the next connection, and asked about again
    CheckLog log;
    log.answer = 1;
    qimtest::writeFile(dbPath, kOldDatabase);
    ASSERT_EQ(qim_api_set_database_check(recordingCheck, &log), 0);
    ASSERT_TRUE(connectOnce());
    ASSERT_TRUE(connectOnce());
    qim_api_set_database_check(nullptr, nullptr);
    EXPECT_EQ(log.paths.size(), 2u);
    EXPECT_EQ(qimtest::readFile(dbPath), kOldDatabase);
}

int pendingCheck(const char *path, void *context)
{
    static_cast<CheckLog *>(context)->paths.push_back(path);
    return QIM_API_CHECK_PENDING;
}

// A caller that reads the whole download answers later: meanwhile the synchronisation waits with
// the download in place however long the answer takes, and the machine's silence is not counted.
// The late answer decides as a direct one would; a link lost meanwhile drops the question, so
// that an answer after it changes nothing.
TEST_F(Sync, ACheckMayAnswerLater)
{
    qim_test_set_clock(fakeClock);
    enum Ending { Accept, Refuse, LinkLost };
    const struct Row {
        const char *what;
        Ending ending;
    } rows[] = {{"accepted later", Accept}, {"refused later", Refuse}, {"link lost meanwhile", LinkLost}};
    EXPECT_EQ(qim_api_database_checked(0), QIM_API_ERROR_BAD_VALUE) << "nothing was asked";
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        qimtest::writeFile(dbPath, kOldDatabase);
        CheckLog log;
        ASSERT_EQ(qim_api_set_database_check(pendingCheck, &log), 0);
        ASSERT_TRUE(startConnecting());
        ASSERT_TRUE(pump.until([&] { return !log.paths.empty(); }, 5000ms)) << ::testing::PrintToString(requests()) << qim_api_get_state();
        qimtest::advanceClock(pump, fakeNow, fakeNow + 30000);
        EXPECT_TRUE(pump.errors().empty()) << "the wait was taken for the machine's silence";
        EXPECT_EQ(qim_api_get_state(), QIM_API_STATE_SYNCING);
        EXPECT_EQ(qimtest::readFile(dbPath + ".part"), qimtest::readFile(servedDb));
        EXPECT_EQ(qimtest::readFile(dbPath), kOldDatabase);
        EXPECT_EQ(qim_api_database_checked(QIM_API_CHECK_PENDING), QIM_API_ERROR_BAD_VALUE);

        if (row.ending == LinkLost) {
            qim_api_disconnect();
            pump.runFor(10ms);
            EXPECT_EQ(qim_api_database_checked(0), QIM_API_ERROR_BAD_VALUE);
            EXPECT_EQ(pump.count(QIM_API_EVENT_CONNECTED), 0u);
        } else {
            EXPECT_EQ(qim_api_database_checked(row.ending == Accept ? 0 : 3), 0);
            EXPECT_TRUE(pump.untilEvent(QIM_API_EVENT_CONNECTED, 5000ms));
            EXPECT_EQ(pump.count(QIM_API_EVENT_DB_REFUSED), row.ending == Accept ? 0u : 1u);
            EXPECT_EQ(qim_api_database_checked(0), QIM_API_ERROR_BAD_VALUE) << "answered twice";
        }
        qim_api_set_database_check(nullptr, nullptr);
        EXPECT_EQ(log.paths.size(), 1u);
        EXPECT_EQ(qimtest::readFile(dbPath), row.ending == Accept ? qimtest::readFile(servedDb) : kOldDatabase);
        EXPECT_TRUE(noTemporaryFiles());
        EXPECT_TRUE(pump.errors().empty());
    }
    qim_test_set_clock(nullptr);
}

// A download cut short by a kill leaves its temporary file: the next synchronisation removes
// it, also when nothing is fetched again; files of other names stay.
TEST_F(Sync, TemporaryFilesOfAKilledRunGoWhenTheNextSynchronisationBegins)
{
    ASSERT_TRUE(connectOnce());
    const std::string others[] = {local.file("other.part"), dbPath + ".partial", dbPath + ".part.1",
                                  local.file("content.part")};
    for (const std::string &path : others)
        qimtest::writeFile(path, "not ours");
    qimtest::writeFile(dbPath + ".part", qimtest::patternBytes(100000, 4));
    qimtest::writeFile(altPath + ".part", "beatles|");

    ASSERT_TRUE(connectOnce());
    EXPECT_EQ(requests(), (std::vector<std::string>{"fwinfo", "dbinfo", "alterinfo", "subscribe"}));
    EXPECT_TRUE(noTemporaryFiles());
    for (const std::string &path : others)
        EXPECT_EQ(qimtest::readFile(path), "not ours") << path;
    EXPECT_EQ(qimtest::readFile(dbPath), qimtest::readFile(servedDb));
}

// A file emptied on the machine: the download of 0 bytes completes at once, and the local copy
// becomes empty through the temporary file like any other.
TEST_F(Sync, AnEmptyFileOnTheMachineEmptiesTheLocalCopy)
{
    qimtest::writeFile(servedDb, "");
    qimtest::writeFile(servedAlt, "");
    qimtest::writeFile(dbPath, kOldDatabase);
    qimtest::writeFile(altPath, "beatles|битлз\r\n");
    ASSERT_TRUE(connectOnce(3000ms)) << testing::PrintToString(pump.errors());
    EXPECT_EQ(requests(), (std::vector<std::string>{"fwinfo", "dbinfo", "dbsync", "alterinfo", "altersync",
                                                    "subscribe"}));
    EXPECT_TRUE(pump.errors().empty());
    EXPECT_EQ(pump.count(QIM_API_EVENT_DB_SYNC_STARTED), 1u);
    EXPECT_TRUE(qimtest::fileExists(dbPath));
    EXPECT_EQ(qimtest::readFile(dbPath), "");
    EXPECT_EQ(qimtest::readFile(altPath), "");
    EXPECT_TRUE(noTemporaryFiles());

    // and once empty it is current
    ASSERT_TRUE(connectOnce(3000ms));
    EXPECT_EQ(requests(), (std::vector<std::string>{"fwinfo", "dbinfo", "alterinfo", "subscribe"}));
}

TEST_F(Sync, ProgressForTheDatabaseOnly)
{
    const uint32_t size = 300000;
    ASSERT_EQ(qim_api_connect(machine->address().c_str()), 0);
    // Discovering is set by the call itself: a fast machine's answer may already be taken in
    // the first poll, so that state is read here rather than after a poll.
    std::vector<int> states{qim_api_get_state()};
    ASSERT_TRUE(pump.until(
        [&] {
            int state = qim_api_get_state();
            if (states.empty() || states.back() != state)
                states.push_back(state);
            return pump.count(QIM_API_EVENT_CONNECTED) > 0;
        },
        5000ms));
    EXPECT_EQ(states, (std::vector<int>{QIM_API_STATE_DISCOVERING, QIM_API_STATE_CONNECTING, QIM_API_STATE_SYNCING,
                                        QIM_API_STATE_CONNECTED}));

    auto types = pump.types();
    auto started = std::find(types.begin(), types.end(), QIM_API_EVENT_DB_SYNC_STARTED);
    ASSERT_NE(started, types.end());
    uint32_t last = 0;
    size_t progress = 0;
    for (size_t i = 0; i < pump.events.size(); i++) {
        const qim_api_event *e = pump.events[i].get();
        if (e->type != QIM_API_EVENT_DB_SYNC_PROGRESS)
            continue;
        EXPECT_GT(i, static_cast<size_t>(started - types.begin())) << "progress after the start";
        EXPECT_EQ(e->u.progress.expected, size);
        EXPECT_GT(e->u.progress.received, last) << "grows with every read";
        last = e->u.progress.received;
        progress++;
    }
    EXPECT_GE(progress, 2u);
    EXPECT_EQ(last, size);
    EXPECT_EQ(types.back(), static_cast<uint32_t>(QIM_API_EVENT_CONNECTED)) << "nothing for the alternates";
}

TEST_F(Sync, ACrcMismatchRequestsTheInfoAgain)
{
    struct Row {
        const char *what;
        msim::FileKind kind;
        msim::DownloadFaults faults;
        std::vector<std::string> requests;
        size_t started;
    };
    msim::DownloadFaults corrupt, wrongCrc;
    corrupt.corruptDownloads = 1;
    wrongCrc.wrongCrcReplies = 1;
    Row rows[] = {
        {"corrupt database download", msim::FileKind::Database, corrupt,
         {"fwinfo", "dbinfo", "dbsync", "dbinfo", "dbsync", "alterinfo", "subscribe"}, 2},
        {"wrong database CRC announced", msim::FileKind::Database, wrongCrc,
         {"fwinfo", "dbinfo", "dbsync", "dbinfo", "dbsync", "alterinfo", "subscribe"}, 2},
        {"corrupt alternates download", msim::FileKind::Alternates, corrupt,
         {"fwinfo", "dbinfo", "alterinfo", "altersync", "alterinfo", "altersync", "subscribe"}, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // the other file is current, so that only the one under test moves
        std::filesystem::copy_file(servedDb, dbPath, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file(servedAlt, altPath, std::filesystem::copy_options::overwrite_existing);
        std::string &target = row.kind == msim::FileKind::Database ? dbPath : altPath;
        qimtest::writeFile(target, kOldDatabase);
        machine->clearDownloadFaults();
        machine->setDownloadFaults(row.kind, row.faults);
        ASSERT_TRUE(connectOnce());
        EXPECT_EQ(requests(), row.requests);
        EXPECT_EQ(pump.count(QIM_API_EVENT_DB_SYNC_STARTED), row.started);
        EXPECT_TRUE(pump.errors().empty());
        EXPECT_EQ(qimtest::readFile(dbPath), qimtest::readFile(servedDb));
        EXPECT_EQ(qimtest::readFile(altPath), qimtest::readFile(servedAlt));
        EXPECT_TRUE(noTemporaryFiles());
    }
}

// What a download observer sees: each database download from its beginning, byte for byte, also
// one that is thrown away and fetched again; nothing of the alternates.
struct ObserverLog {
    size_t beginnings = 0;
    std::string bytes; // since the last beginning
};

void recordingObserver(const void *bytes, size_t n, void *context)
{
    auto *log = static_cast<ObserverLog *>(context);
    if (n == 0) {
        ++log->beginnings;
        log->bytes.clear();
        return;
    }
    log->bytes.append(static_cast<const char *>(bytes), n);
}

TEST_F(Sync, TheDownloadObserverSeesEveryDatabaseDownloadWhole)
{
    struct Row {
        const char *what;
        msim::FileKind kind;
        msim::DownloadFaults faults;
        size_t beginnings;
    };
    msim::DownloadFaults none, corrupt;
    corrupt.corruptDownloads = 1;
    Row rows[] = {
        {"database download", msim::FileKind::Database, none, 1},
        {"corrupt database download, fetched again", msim::FileKind::Database, corrupt, 2},
        {"alternates download only", msim::FileKind::Alternates, none, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        std::filesystem::copy_file(servedDb, dbPath, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file(servedAlt, altPath, std::filesystem::copy_options::overwrite_existing);
        qimtest::writeFile(row.kind == msim::FileKind::Database ? dbPath : altPath, kOldDatabase);
        machine->clearDownloadFaults();
        machine->setDownloadFaults(row.kind, row.faults);
        ObserverLog log;
        ASSERT_EQ(qim_api_set_download_observer(recordingObserver, &log), 0);
        const bool connected = connectOnce();
        qim_api_set_download_observer(nullptr, nullptr);
        ASSERT_TRUE(connected);
        EXPECT_EQ(log.beginnings, row.beginnings);
        EXPECT_TRUE(log.bytes == (row.beginnings ? qimtest::readFile(servedDb) : std::string()));
        EXPECT_EQ(qimtest::readFile(dbPath), qimtest::readFile(servedDb));
    }
}

TEST_F(Sync, DownloadsThatNeverMatchNeverReplaceTheLocalCopy)
{
    qimtest::writeFile(dbPath, kOldDatabase);
    msim::DownloadFaults faults;
    faults.corruptDownloads = -1;
    machine->setDownloadFaults(msim::FileKind::Database, faults);
    ASSERT_EQ(qim_api_connect(machine->address().c_str()), 0);
    ASSERT_TRUE(pump.untilEvent(QIM_API_EVENT_DB_SYNC_STARTED, 5000ms, 4)) << "three downloads done, a fourth begun";
    EXPECT_EQ(qimtest::readFile(dbPath), kOldDatabase);
    qim_api_disconnect();
    EXPECT_EQ(qimtest::readFile(dbPath), kOldDatabase);
    EXPECT_TRUE(noTemporaryFiles());
    EXPECT_GE(pump.count(QIM_API_EVENT_DB_SYNC_STARTED), 3u);
}

// Every way a download can fail: the previous copy stays as it was, the temporary file goes,
// and no file stays open.
TEST_F(Sync, AFailedDownloadLeavesThePreviousCopyIntact)
{
    qim_test_set_clock(fakeClock);
    enum Ending { Error, Disconnect };
    struct Row {
        const char *what;
        msim::DownloadFaults faults;
        Ending ending;
        int32_t code;
    } rows[4];
    rows[0] = {"link dropped after 100000 bytes", {}, Error, QIM_API_ERROR_SYNC_TRANSFER};
    rows[0].faults.dropAfter = 100000;
    rows[1] = {"more bytes than announced", {}, Error, QIM_API_ERROR_SYNC_TRANSFER};
    rows[1].faults.extraBytes = "counter 1\r\n";
    rows[2] = {"silence after 1000 bytes", {}, Error, QIM_API_ERROR_CONNECTION};
    rows[2].faults.stallAfter = 1000;
    rows[3] = {"disconnect in the middle", {}, Disconnect, 0};
    rows[3].faults.stallAfter = 1000;

    // warm up, so that libuv's spare descriptor is counted before
    qimtest::writeFile(servedDb, "");
    ASSERT_TRUE(connectOnce());
    qimtest::writeFile(servedDb, qimtest::patternBytes(300000, 3));
    qim_api_disconnect();
    ASSERT_TRUE(machine->waitForNoClient(2000ms));
    size_t fds = qimtest::openFdCount();

    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        qimtest::writeFile(dbPath, kOldDatabase);
        machine->clearDownloadFaults();
        machine->setDownloadFaults(msim::FileKind::Database, row.faults);
        ASSERT_TRUE(startConnecting());
        if (row.faults.stallAfter >= 0) {
            ASSERT_TRUE(pump.untilEvent(QIM_API_EVENT_DB_SYNC_PROGRESS, 3000ms));
            pump.runFor(50ms);
            ASSERT_EQ(qim_api_get_state(), QIM_API_STATE_SYNCING);
            EXPECT_EQ(qimtest::readFile(dbPath), kOldDatabase) << "untouched while downloading";
        }
        if (row.code == QIM_API_ERROR_CONNECTION)
            qimtest::advanceClock(pump, fakeNow, fakeNow + 21000);
        if (row.ending == Error) {
            ASSERT_TRUE(pump.untilEvent(QIM_API_EVENT_ERROR, 3000ms));
            EXPECT_EQ(pump.errors(), std::vector<int32_t>{row.code});
            EXPECT_EQ(qim_api_get_state(), QIM_API_STATE_ERROR);
            EXPECT_TRUE(noTemporaryFiles());
        }
        EXPECT_EQ(pump.count(QIM_API_EVENT_CONNECTED), 0u);
        qim_api_disconnect();
        pump.runFor(10ms);
        EXPECT_EQ(qimtest::readFile(dbPath), kOldDatabase);
        EXPECT_TRUE(noTemporaryFiles());
        ASSERT_TRUE(machine->waitForNoClient(2000ms));
        EXPECT_EQ(qimtest::openFdCountSettlingAt(fds), fds);
    }
    qim_test_set_clock(nullptr);
}

TEST_F(Sync, AnUnreadableInfoReplyFailsWithoutDownloading)
{
    // an empty file's CRC is 0: the last one contradicts itself and can never be matched
    for (const char *line : {"dbinfo zz", "dbinfo", "dbinfo 1a2b", "dbinfo deadbeef 0"}) {
        SCOPED_TRACE(line);
        msim::DownloadFaults faults;
        faults.malformedInfo = line;
        machine->clearDownloadFaults();
        machine->setDownloadFaults(msim::FileKind::Database, faults);
        ASSERT_TRUE(startConnecting());
        EXPECT_TRUE(pump.untilEvent(QIM_API_EVENT_ERROR, 3000ms));
        EXPECT_EQ(pump.errors(), std::vector<int32_t>{QIM_API_ERROR_BAD_INFO_REPLY});
        EXPECT_EQ(qim_api_get_state(), QIM_API_STATE_ERROR);
        EXPECT_EQ(machine->countLines("dbsync"), 0);
        EXPECT_FALSE(uv_is_active(reinterpret_cast<uv_handle_t *>(&qim_ctx->discovery_timer)));
    }
}

// A disk that fills up mid-download (a file size limit plays the full disk) gives -105, and the
// previous copy survives.
TEST_F(Sync, AFullDiskIsALocalFileFailure)
{
    qimtest::writeFile(dbPath, kOldDatabase);
    signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    ASSERT_TRUE(startConnecting());
    pump.until([&] { return pump.count(QIM_API_EVENT_ERROR) + pump.count(QIM_API_EVENT_CONNECTED) > 0; }, 3000ms);
    setrlimit(RLIMIT_FSIZE, &before);
    EXPECT_EQ(pump.count(QIM_API_EVENT_CONNECTED), 0u);
    EXPECT_EQ(pump.errors(), std::vector<int32_t>{QIM_API_ERROR_LOCAL_FILE});
    ASSERT_NE(pump.last(QIM_API_EVENT_ERROR), nullptr);
    EXPECT_EQ(pump.last(QIM_API_EVENT_ERROR)->u.error.system_error, EFBIG) << "the system's own reason";
    EXPECT_EQ(qimtest::readFile(dbPath), kOldDatabase);
    EXPECT_TRUE(noTemporaryFiles());
}

TEST_F(Sync, AFolderThatCannotBeWrittenIsALocalFileFailure)
{
    qim_api_disconnect();
    // the local folder disappears: neither the temporary file nor the copy can be written
    std::filesystem::remove_all(local.path());
    ASSERT_TRUE(startConnecting());
    EXPECT_TRUE(pump.untilEvent(QIM_API_EVENT_ERROR, 3000ms));
    EXPECT_EQ(pump.errors(), std::vector<int32_t>{QIM_API_ERROR_LOCAL_FILE});
    ASSERT_NE(pump.last(QIM_API_EVENT_ERROR), nullptr);
    EXPECT_EQ(pump.last(QIM_API_EVENT_ERROR)->u.error.system_error, ENOENT);
    EXPECT_EQ(qim_api_get_state(), QIM_API_STATE_ERROR);
    EXPECT_TRUE(machine->waitForLine("dbsync", 1000ms));
}

// A big file goes through one read buffer at a time: the process does not grow with the file.
TEST_F(Sync, ABigDownloadIsStreamed)
{
    const size_t size = 48u << 20;
    {
        std::ofstream out(servedDb, std::ios::binary | std::ios::trunc);
        for (size_t done = 0; done < size; done += 1 << 20) {
            std::string block = qimtest::patternBytes(1 << 20, static_cast<uint32_t>(done >> 20));
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    auto peakKb = [] {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("VmHWM:", 0) == 0)
                return std::stol(line.substr(6));
        return 0L;
    };
    long before = peakKb();
    ASSERT_TRUE(connectOnce(30000ms));
    long grown = peakKb() - before;
    EXPECT_EQ(std::filesystem::file_size(dbPath), size);
    EXPECT_EQ(msim::digestFile(dbPath).crc, msim::digestFile(servedDb).crc);
    EXPECT_LT(grown, 16 * 1024) << "kB more at the peak than before the download";
}

} // namespace
