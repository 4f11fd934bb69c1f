// machine-sim: runs the stand-in karaoke machine on a loopback address until SIGINT/SIGTERM
// or for a given number of seconds.
#include "machine_sim.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

namespace {

volatile std::sig_atomic_t g_stop = 0;

void onSignal(int) { g_stop = 1; }

void usage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s [--address 127.0.0.N] [--db FILE] [--alt FILE] [--version HEX]\n"
                 "          [--firmware LINE] [--log] [--seconds N]\n"
                 "  --address   loopback address to bind (default: first free 127.0.0.N, N >= 2)\n"
                 "  --db FILE   song database served by dbinfo/dbsync\n"
                 "  --alt FILE  alternates file served by alterinfo/altersync\n"
                 "  --version   protocol version in the discovery reply (default 30001)\n"
                 "  --firmware  whole reply line to fwinfo (default \"fwinfo QIM-K1 QIMOS 3.1.500\")\n"
                 "  --log       print every received line on standard output\n"
                 "  --seconds N stop after N seconds\n",
                 program);
}

bool parseHex(const char* text, std::uint32_t* out) {
    char* end = nullptr;
    errno = 0;
    unsigned long v = std::strtoul(text, &end, 16);
    if (errno != 0 || end == text || *end != '\0' || v > 0xFFFFFFFFul) return false;
    *out = static_cast<std::uint32_t>(v);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    msim::Options options;
    options.autoAdvance = true;
    bool log = false;
    long seconds = -1;
    std::mutex outputMutex;

    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "machine-sim: %s needs a value\n", name);
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--address") {
            options.address = value("--address");
        } else if (arg == "--db") {
            options.databaseFile = value("--db");
        } else if (arg == "--alt") {
            options.alternatesFile = value("--alt");
        } else if (arg == "--version") {
            if (!parseHex(value("--version"), &options.protocolVersion)) {
                std::fprintf(stderr, "machine-sim: --version takes a hexadecimal number\n");
                return 2;
            }
        } else if (arg == "--firmware") {
            options.firmwareLine = value("--firmware");
        } else if (arg == "--log") {
            log = true;
        } else if (arg == "--seconds") {
            char* end = nullptr;
            const char* text = value("--seconds");
            seconds = std::strtol(text, &end, 10);
            if (end == text || *end != '\0' || seconds < 0) {
                std::fprintf(stderr, "machine-sim: --seconds takes a whole number\n");
                return 2;
            }
        } else if (arg == "--help" || arg == "-h") {
            usage(argv[0]);
            return 0;
        } else {
            std::fprintf(stderr, "machine-sim: unknown argument '%s'\n", arg.c_str());
            usage(argv[0]);
            return 2;
        }
    }
    if (!options.address.empty() && !msim::isLoopbackAddress(options.address)) {
        std::fprintf(stderr, "machine-sim: refused address '%s': only 127.0.0.0/8 is allowed\n",
                     options.address.c_str());
        return 2;
    }
    if (log) {
        options.onLine = [&outputMutex](const std::string& line) {
            std::lock_guard<std::mutex> lock(outputMutex);
            std::printf("< %s\n", line.c_str());
            std::fflush(stdout);
        };
    }

    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    msim::Machine machine(options);
    std::string error;
    if (!machine.start(&error)) {
        std::fprintf(stderr, "machine-sim: %s\n", error.c_str());
        return 1;
    }
    {
        std::lock_guard<std::mutex> lock(outputMutex);
        std::printf("machine-sim listening on %s (UDP 2201, TCP 2202)\n", machine.address().c_str());
        std::fflush(stdout);
    }

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds < 0 ? 0 : seconds);
    while (!g_stop) {
        if (seconds >= 0 && std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    machine.stop();
    return 0;
}
