// qim-driver: a command-line front end to the protocol library.
//
//   qim-driver --data DIR [--host 127.0.0.1] [--seconds N] [--linger MS] [--allow-any-address]
//
// Connects to the machine at --host, keeping the local copies in DIR, prints every event on its
// own line as it is taken, and runs one command per line of standard input (the library's
// command functions without their qim_api_ prefix, arguments as words). Ends at the end of input
// (after --linger ms more of events) or after --seconds.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

void onSignal(int) { g_stop = 1; }

struct Args {
    std::string host = "127.0.0.1";
    std::string data;
    double seconds = 0;
    int lingerMs = 1000;
    bool anyAddress = false;
};

[[noreturn]] void usage(const char *why)
{
    std::fprintf(stderr, "qim-driver: %s\nusage: qim-driver --data DIR [--host ADDR] [--seconds N] "
                         "[--linger MS] [--allow-any-address]\n", why);
    std::exit(2);
}

Args parseArgs(int argc, char **argv)
{
    Args a;
    for (int i = 1; i < argc; ++i) {
        std::string opt = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usage(("missing value for " + opt).c_str());
            return argv[++i];
        };
        if (opt == "--host") a.host = value();
        else if (opt == "--data") a.data = value();
        else if (opt == "--seconds") a.seconds = std::atof(value().c_str());
        else if (opt == "--linger") a.lingerMs = std::atoi(value().c_str());
        else if (opt == "--allow-any-address") a.anyAddress = true;
        else usage(("unknown option " + opt).c_str());
    }
    if (a.data.empty())
        usage("--data is required");
    if (!a.anyAddress && !driver::isLoopbackAddress(a.host))
        usage("refusing an address outside 127.0.0.0/8 (use --allow-any-address to insist)");
    return a;
}

void drainEvents()
{
    qim_api_event *event = nullptr;
    while (qim_api_poll(&event) == 1) {
        std::printf("%s\n", driver::formatEvent(*event).c_str());
        qim_api_free_event(&event);
    }
}

// Reads whatever standard input holds; runs each complete line. False at the end of input.
bool readCommands(std::string &pending, const std::string &host)
{
    char buf[4096];
    ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0)
        return false;
    pending.append(buf, static_cast<size_t>(n));
    for (size_t eol; (eol = pending.find('\n')) != std::string::npos;) {
        std::string line = pending.substr(0, eol);
        pending.erase(0, eol + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos || line[0] == '#')
            continue;
        driver::CommandResult r = driver::runCommand(line, host);
        if (r.argsOk)
            std::printf("> %s = %d\n", line.c_str(), r.result);
        else
            std::printf("> %s : %s\n", line.c_str(), r.error.c_str());
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    Args args = parseArgs(argc, argv);
    setvbuf(stdout, nullptr, _IOLBF, 0);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    const std::string dir = args.data + "/";
    if (qim_api_init((dir + "content.db").c_str(), (dir + "db.crc").c_str(),
                     (dir + "alternate.txt").c_str(), (dir + "alternate.crc").c_str()) != 0) {
        std::fprintf(stderr, "qim-driver: the protocol library failed to initialise\n");
        return 1;
    }
    std::printf("> connect %s = %d\n", args.host.c_str(), qim_api_connect(args.host.c_str()));

    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    auto deadline = clock::time_point::max();
    if (args.seconds > 0)
        deadline = start + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(args.seconds));
    bool inputOpen = true;
    std::string pending;

    while (!g_stop && clock::now() < deadline) {
        drainEvents();
        pollfd pfd{STDIN_FILENO, POLLIN, 0};
        int ready = inputOpen ? poll(&pfd, 1, 20) : (usleep(20000), 0);
        if (ready > 0 && !readCommands(pending, args.host)) {
            inputOpen = false;
            deadline = std::min(deadline, clock::now() + std::chrono::milliseconds(args.lingerMs));
        }
    }
    qim_api_disconnect();
    drainEvents();
    return 0;
}
