// bench-sync: how the protocol library keeps its caller's thread free while it brings a big
// catalogue over, and how much memory a flooding machine costs the caller.
//
//   bench-sync [--size-mb 200] [--flood 3000000] [--work DIR] [--driver PATH]
//
// Everything runs on loopback, each stand-in machine in a process of its own (forked before the
// library starts), so that the machine's work and memory are not counted as the caller's:
//   1. download: the machine serves a SIZE-MB database the local side lacks; every qim_api_poll
//      is timed, and the download's throughput is set beside raw loopback TCP into a file with
//      one fsync at the end, for the same bytes;
//   2. check: the same again with the local copy current (its CRC is the only work);
//   3. flood: qim-driver connects to a machine that sends FLOOD "counter" notifications at
//      once; every one must come out, in order, and the driver's peak resident memory is shown.
// A poll's wall time on a busy machine includes other programs' turns on the CPU: the kernel's
// own accounting of the polling thread splits the worst poll into time on the CPU, time runnable
// but waiting for a CPU, and the rest, which is time asleep when the poll slept (only a real
// block of the thread gives that: a write, a lock, a thread start, a page read from disk) and
// otherwise time the scheduler does not see (a virtual machine's host taking the CPU). The load
// average is printed with the figures.
// Work files (about SIZE-MB times 3 on disk) go to DIR, by default a fresh folder in $TMPDIR,
// removed at the end.
#include "bench_work.h"
#include "machine_sim.h"
#include "qim_api.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

struct Args {
    long sizeMb = 200;
    long flood = 3000000;
    std::string work;
    std::string driver;
};

[[noreturn]] void usage(const std::string &why)
{
    if (!why.empty())
        std::fprintf(stderr, "bench-sync: %s\n", why.c_str());
    std::fprintf(stderr,
                 "usage: bench-sync [--size-mb N] [--flood N] [--work DIR] [--driver PATH]\n"
                 "  --size-mb N   size of the served database, 1..4000 (default 200)\n"
                 "  --flood N     notifications in the flood, 0 (skip) ..100000000 (default 3000000)\n"
                 "  --work DIR    folder for the work files, made if missing (default: a new one in $TMPDIR)\n"
                 "  --driver PATH the qim-driver program (default: beside this program)\n");
    std::exit(why.empty() ? 0 : 2);
}

long parseCount(const std::string &opt, const std::string &text, long lo, long hi)
{
    char *end = nullptr;
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || v < lo || v > hi)
        usage(opt + " takes a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) +
              ", not '" + text + "'");
    return v;
}

Args parseArgs(int argc, char **argv)
{
    Args a;
    for (int i = 1; i < argc; i++) {
        std::string opt = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usage("missing value for " + opt);
            return argv[++i];
        };
        if (opt == "--help" || opt == "-h")
            usage("");
        else if (opt == "--size-mb")
            a.sizeMb = parseCount(opt, value(), 1, 4000);
        else if (opt == "--flood")
            a.flood = parseCount(opt, value(), 0, 100000000);
        else if (opt == "--work")
            a.work = value();
        else if (opt == "--driver")
            a.driver = value();
        else
            usage("unknown option " + opt);
    }
    if (!a.work.empty() && !benchopts::makeWorkFolder("bench-sync", a.work))
        std::exit(2);
    if (a.driver.empty())
        a.driver = (fs::canonical("/proc/self/exe").parent_path().parent_path() / "driver" / "qim-driver").string();
    return a;
}

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Deterministic bytes, written in 1 MiB blocks.
void writePattern(const std::string &path, long mb)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<char> block(1 << 20);
    uint32_t x = 12345;
    for (long m = 0; m < mb; m++) {
        for (char &c : block) {
            x = x * 1103515245u + 12345u;
            c = static_cast<char>(x >> 16);
        }
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    if (!out) {
        std::fprintf(stderr, "bench-sync: cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

// --- stand-in machines in child processes ----------------------------------------------------

struct Child {
    pid_t pid = -1;
    std::string address;
};

// Forks a process that runs a stand-in machine until it is killed. `flood` > 0: once the
// library subscribes, that many "counter" notifications go out at once.
Child forkMachine(const std::string &database, long flood)
{
    int fds[2];
    if (pipe(fds) != 0) {
        std::perror("bench-sync: pipe");
        std::exit(1);
    }
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        std::perror("bench-sync: fork");
        std::exit(1);
    }
    if (pid > 0) {
        close(fds[1]);
        char buf[64] = {0};
        ssize_t n = read(fds[0], buf, sizeof buf - 1);
        close(fds[0]);
        if (n <= 0) {
            std::fprintf(stderr, "bench-sync: the stand-in machine did not start\n");
            std::exit(1);
        }
        return Child{pid, std::string(buf, static_cast<size_t>(n))};
    }
    close(fds[0]);
    // It ends with bench-sync, also when that exits early on an error: a machine left behind
    // would wait for ever.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(1);
    msim::Options options;
    options.databaseFile = database;
    options.snapshotOnSubscribe = false;
    options.firmwareLine = "fwinfo QIM-K1 QIMOS 3.3.124";
    msim::Machine machine(options);
    std::string error;
    if (!machine.start(&error)) {
        std::fprintf(stderr, "bench-sync: %s\n", error.c_str());
        _exit(1);
    }
    std::string address = machine.address();
    if (write(fds[1], address.data(), address.size()) < 0)
        _exit(1);
    close(fds[1]);
    if (flood > 0) {
        while (!machine.waitForLine("subscribe", std::chrono::seconds(3600), true)) {
        }
        const long chunk = 20000;
        for (long first = 1; first <= flood; first += chunk) {
            std::string lines;
            for (long n = first; n < std::min(flood + 1, first + chunk); n++)
                lines += "counter " + std::to_string(n) + "\r\n";
            machine.sendRaw(lines);
        }
    }
    for (;;)
        pause();
}

// kill() with a pid of 0 or below would reach our whole process group, or every process we may
// signal: only a child that fork() really made is signalled.
void signalChild(pid_t pid, int sig)
{
    if (pid > 0)
        kill(pid, sig);
}

void endChild(Child &child)
{
    if (child.pid > 0) {
        signalChild(child.pid, SIGKILL);
        waitpid(child.pid, nullptr, 0);
        child.pid = -1;
    }
}

// --- the library, timed ----------------------------------------------------------------------

// The calling thread's time on the CPU (its CPU clock: the scheduler's own counter is only
// brought up to date when the thread leaves the CPU) and its time runnable but kept off the CPU
// (/proc/thread-self/schedstat, which counts a wait when it ends), in nanoseconds, and its
// voluntary context switches (each one a sleep of the thread).
struct ThreadTimes {
    double cpuNs = 0;
    double waitNs = 0;
    long sleeps = 0;
};

class ThreadClock {
public:
    ThreadClock() : fd_(open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)) {}
    ~ThreadClock()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    ThreadClock(const ThreadClock &) = delete;
    ThreadClock &operator=(const ThreadClock &) = delete;

    bool usable() const { return fd_ >= 0; }
    ThreadTimes now() const
    {
        ThreadTimes t;
        char buf[128];
        const ssize_t n = fd_ >= 0 ? pread(fd_, buf, sizeof buf - 1, 0) : -1;
        if (n > 0) {
            buf[n] = '\0';
            unsigned long long ran = 0, waited = 0;
            if (std::sscanf(buf, "%llu %llu", &ran, &waited) == 2)
                t.waitNs = static_cast<double>(waited);
        }
        timespec cpu{};
        if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu) == 0)
            t.cpuNs = double(cpu.tv_sec) * 1e9 + double(cpu.tv_nsec);
        rusage usage{};
        if (getrusage(RUSAGE_THREAD, &usage) == 0)
            t.sleeps = usage.ru_nvcsw;
        return t;
    }

private:
    int fd_;
};

// Where one poll's wall time went.
struct PollCost {
    double wallMs = 0;
    double cpuMs = 0;
    double waitMs = 0;   // runnable, waiting for a CPU that other programs held
    double asleepMs = 0; // the rest: asleep when the thread slept, else unseen by the scheduler
    long sleeps = 0;
};

PollCost pollCost(double wallMs, const ThreadTimes &before, const ThreadTimes &after)
{
    PollCost c;
    c.wallMs = wallMs;
    c.cpuMs = (after.cpuNs - before.cpuNs) / 1e6;
    c.waitMs = (after.waitNs - before.waitNs) / 1e6;
    c.asleepMs = std::max(0.0, wallMs - c.cpuMs - c.waitMs);
    c.sleeps = after.sleeps - before.sleeps;
    return c;
}

struct Run {
    bool connected = false;
    PollCost worstPoll;     // the longest by wall time
    PollCost longestBlock;  // the one that slept longest
    long blockedPolls = 0;  // polls in which the thread slept
    double total = 0;      // seconds from connect to CONNECTED
    double download = 0;   // seconds from DB_SYNC_STARTED to CONNECTED
    long polls = 0;
};

std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one.empty() ? std::string("unknown") : one + " " + five + " " + fifteen;
}

// Drives the library the way the application does, but without pausing between ticks, until
// CONNECTED or an error; every poll is timed.
Run connectTimed(const std::string &address)
{
    Run run;
    auto start = Clock::now();
    auto syncStart = start;
    if (qim_api_connect(address.c_str()) != 0)
        return run;
    auto deadline = start + std::chrono::minutes(10);
    const ThreadClock clock;
    while (Clock::now() < deadline) {
        qim_api_event *event = nullptr;
        const ThreadTimes threadBefore = clock.now();
        auto before = Clock::now();
        int got = qim_api_poll(&event);
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - before).count();
        const PollCost cost = pollCost(ms, threadBefore, clock.now());
        if (cost.wallMs > run.worstPoll.wallMs)
            run.worstPoll = cost;
        if (cost.sleeps > 0) {
            run.blockedPolls++;
            if (cost.asleepMs > run.longestBlock.asleepMs)
                run.longestBlock = cost;
        }
        run.polls++;
        if (!got) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            continue;
        }
        uint32_t type = event->type;
        int32_t code = type == QIM_API_EVENT_ERROR ? event->u.error.code : 0;
        qim_api_free_event(&event);
        if (type == QIM_API_EVENT_DB_SYNC_STARTED)
            syncStart = Clock::now();
        if (type == QIM_API_EVENT_ERROR) {
            std::fprintf(stderr, "bench-sync: error %d (%s)\n", code, qim_api_strerror(code));
            return run;
        }
        if (type == QIM_API_EVENT_CONNECTED) {
            run.connected = true;
            run.total = seconds(Clock::now() - start);
            run.download = seconds(Clock::now() - syncStart);
            return run;
        }
    }
    return run;
}

void disconnect()
{
    qim_api_disconnect();
    qim_api_event *event = nullptr;
    for (int i = 0; i < 100; i++) {
        while (qim_api_poll(&event))
            qim_api_free_event(&event);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// --- the reference: raw loopback TCP into a file, one fsync at the end -----------------------

// The same machine sends the same bytes to a plain socket that writes them to a file with one
// fsync at the end: what the library's download is measured against.
double rawTcpIntoFile(const std::string &address, long bytes, const std::string &target)
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(QIM_API_CONTROL_PORT);
    inet_pton(AF_INET, address.c_str(), &addr.sin_addr);
    static const char request[] = "dbsync\r\n";
    if (s < 0 || connect(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        write(s, request, sizeof request - 1) != static_cast<ssize_t>(sizeof request - 1)) {
        std::perror("bench-sync: raw TCP");
        std::exit(1);
    }
    auto start = Clock::now();
    FILE *out = std::fopen(target.c_str(), "wb");
    std::vector<char> buf(1 << 16);
    long left = bytes;
    while (left > 0) {
        ssize_t n = read(s, buf.data(), static_cast<size_t>(std::min<long>(left, static_cast<long>(buf.size()))));
        if (n <= 0)
            break;
        std::fwrite(buf.data(), 1, static_cast<size_t>(n), out);
        left -= n;
    }
    std::fflush(out);
    fsync(fileno(out));
    std::fclose(out);
    double took = seconds(Clock::now() - start);
    close(s);
    if (left != 0) {
        std::fprintf(stderr, "bench-sync: the raw transfer ended %ld bytes short\n", left);
        std::exit(1);
    }
    return took;
}

// --- the flood through the real driver -------------------------------------------------------

struct FloodResult {
    long received = 0;
    bool inOrder = true;
    long peakKb = 0;
    double took = 0;
};

FloodResult floodThroughDriver(const Args &args, const std::string &address, const std::string &data)
{
    FloodResult result;
    int out[2], in[2];
    if (pipe(out) != 0 || pipe(in) != 0) {
        std::perror("bench-sync: pipe");
        std::exit(1);
    }
    auto start = Clock::now();
    pid_t driver = fork();
    if (driver < 0) {
        std::perror("bench-sync: fork for the driver");
        std::exit(1);
    }
    if (driver == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        // input stays open: the driver runs until it is told to stop
        dup2(in[0], STDIN_FILENO);
        close(in[0]);
        close(in[1]);
        execl(args.driver.c_str(), args.driver.c_str(), "--data", data.c_str(), "--host", address.c_str(),
              "--seconds", "600", static_cast<char *>(nullptr));
        std::perror("bench-sync: cannot run the driver");
        _exit(127);
    }
    close(out[1]);
    close(in[0]);
    FILE *lines = fdopen(out[0], "r");
    char line[4096];
    long next = 1;
    while (next <= args.flood && std::fgets(line, sizeof line, lines)) {
        if (std::strncmp(line, "COUNTER ", 8) != 0)
            continue;
        long n = std::strtol(line + 8, nullptr, 10);
        if (n != next)
            result.inOrder = false;
        next = n + 1;
        result.received++;
    }
    result.took = seconds(Clock::now() - start);
    signalChild(driver, SIGTERM);
    close(in[1]);
    while (std::fgets(line, sizeof line, lines)) {
    }
    std::fclose(lines);
    int status = 0;
    rusage usage{};
    wait4(driver, &status, 0, &usage);
    result.peakKb = usage.ru_maxrss;
    return result;
}

// The worst poll and where its time went; then the longest time the thread slept inside one
// poll, which is what the library itself can be blamed for.
void printPolls(const char *phase, const Run &run)
{
    const PollCost &w = run.worstPoll;
    std::printf("%-44s %12.2f %12s\n", (std::string("worst single poll ") + phase + " (ms)").c_str(), w.wallMs,
                "<= 20");
    std::printf("  %-42s %5.2f / %5.2f / %5.2f (%ld sleeps)\n", "of it on the CPU / waiting for a CPU / rest",
                w.cpuMs, w.waitMs, w.asleepMs, w.sleeps);
    std::printf("  %-42s %12.2f   (%ld of %ld polls slept at all)\n", "longest sleep inside a poll (ms)",
                run.longestBlock.asleepMs, run.blockedPolls, run.polls);
}

} // namespace

int main(int argc, char **argv)
{
    Args args = parseArgs(argc, argv);
    signal(SIGPIPE, SIG_IGN);

    bool ownWork = args.work.empty();
    std::string work = args.work;
    if (ownWork) {
        std::error_code ec;
        const fs::path tmp = fs::temp_directory_path(ec);
        if (ec) {
            std::fprintf(stderr, "bench-sync: no temporary folder (%s); give --work\n", ec.message().c_str());
            return 2;
        }
        std::string pattern = (tmp / "bench-sync.XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            std::perror("bench-sync: mkdtemp");
            return 1;
        }
        work = pattern;
    }
    std::string served = work + "/served.db", local = work + "/local", raw = work + "/raw.db";
    fs::create_directories(local);
    fs::create_directories(local + "/flood");
    std::printf("work files in %s: about %ld MB (removed at the end)\n", work.c_str(), args.sizeMb * 3);
    writePattern(served, args.sizeMb);

    // machines first, while this process has no threads of its own
    Child files = forkMachine(served, 0);
    Child flood;
    if (args.flood > 0)
        flood = forkMachine("", args.flood);

    if (qim_api_init((local + "/content.db").c_str(), nullptr, (local + "/alternate.txt").c_str(), nullptr) != 0) {
        std::fprintf(stderr, "bench-sync: the protocol library failed to initialise\n");
        return 1;
    }
    double mb = static_cast<double>(args.sizeMb);

    const std::string loadBefore = loadAverage();
    Run download = connectTimed(files.address);
    disconnect();
    Run check = connectTimed(files.address);
    disconnect();
    double rawTook = rawTcpIntoFile(files.address, args.sizeMb << 20, raw);
    endChild(files);

    std::printf("\nload average (1, 5, 15 min) before the runs: %s, after: %s\n", loadBefore.c_str(),
                loadAverage().c_str());
    if (!ThreadClock().usable())
        std::printf("no /proc/thread-self/schedstat: a poll's time is not split\n");
    std::printf("\n%-44s %12s %12s\n", "", "ours", "reference");
    if (download.connected) {
        std::printf("%-44s %12.1f %12.1f   (same sender, raw socket + fsync)\n", "download throughput (MB/s)",
                    mb / download.download, mb / rawTook);
        std::printf("%-44s %12.2f %12s\n", "  ratio to the reference", rawTook / download.download, ">= 0.70");
        printPolls("while downloading", download);
    } else {
        std::printf("download: never connected\n");
    }
    if (check.connected) {
        std::printf("%-44s %12.3f\n", "connect to CONNECTED with a current copy (s)", check.total);
        printPolls("while checking it", check);
    } else {
        std::printf("check: never connected\n");
    }

    int status = 0;
    if (args.flood > 0) {
        FloodResult f = floodThroughDriver(args, flood.address, local + "/flood");
        endChild(flood);
        std::printf("%-44s %12ld %12ld\n", "flood: notifications taken by the driver", f.received, args.flood);
        std::printf("%-44s %12s\n", "  in order", f.inOrder ? "yes" : "NO");
        std::printf("%-44s %12.1f %12s\n", "  driver's peak resident memory (MB)", f.peakKb / 1024.0, "< 64");
        std::printf("%-44s %12.2f\n", "  seconds", f.took);
        status = f.received == args.flood && f.inOrder ? 0 : 1;
    }
    if (!download.connected || !check.connected)
        status = 1;

    std::error_code ignored;
    if (ownWork)
        fs::remove_all(work, ignored);
    else
        for (const std::string &p : {served, raw, local})
            fs::remove_all(p, ignored);
    return status;
}
