// Test support for the protocol library: an event pump that drives the library the way the
// application does (poll until the queue is empty, again and again), keeps every event it took,
// and stops once a condition holds or a time is up; plus a scratch folder and file helpers.
#pragma once

#include "qim_api.h"
#include "../../support/temp_path.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qimtest {

using namespace std::chrono_literals;
using Ms = std::chrono::milliseconds;

struct EventDeleter {
    void operator()(qim_api_event *event) const { qim_api_free_event(&event); }
};
using EventPtr = std::unique_ptr<qim_api_event, EventDeleter>;

class Pump {
public:
    std::vector<EventPtr> events;

    // One poll; keeps the event taken, if any. True when one was taken.
    bool pollOnce()
    {
        qim_api_event *event = nullptr;
        if (!qim_api_poll(&event))
            return false;
        events.emplace_back(event);
        return true;
    }

    // Polls until done() holds (checked after every poll) or the time is up; the result is
    // done() at the end. A short sleep between polls keeps the machine's thread moving.
    bool until(const std::function<bool()> &done, Ms timeout = 5000ms)
    {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            pollOnce();
            if (done())
                return true;
            if (std::chrono::steady_clock::now() >= deadline)
                return done();
            std::this_thread::sleep_for(200us);
        }
    }

    // Polls for the whole time given.
    void runFor(Ms time)
    {
        until([] { return false; }, time);
    }

    bool untilEvent(uint32_t type, Ms timeout = 5000ms, size_t nth = 1)
    {
        return until([&] { return count(type) >= nth; }, timeout);
    }

    bool untilState(int state, Ms timeout = 5000ms)
    {
        return until([&] { return qim_api_get_state() == state; }, timeout);
    }

    size_t count(uint32_t type) const
    {
        size_t n = 0;
        for (const auto &e : events)
            n += e->type == type;
        return n;
    }

    const qim_api_event *last(uint32_t type) const
    {
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if ((*it)->type == type)
                return it->get();
        return nullptr;
    }

    std::vector<uint32_t> types() const
    {
        std::vector<uint32_t> out;
        for (const auto &e : events)
            out.push_back(e->type);
        return out;
    }

    std::vector<int32_t> errors() const
    {
        std::vector<int32_t> out;
        for (const auto &e : events)
            if (e->type == QIM_API_EVENT_ERROR)
                out.push_back(e->u.error.code);
        return out;
    }

    void clear() { events.clear(); }
};

// Lets a test's clock (monotonic ms) run on to `target` the way a polling application sees time
// pass: steps of at most 250 ms, each followed by polls until the queue is empty (the last of
// them runs the silence check and a loop pass).
inline void advanceClock(Pump &pump, std::atomic<int64_t> &clock, int64_t target)
{
    while (clock.load() < target) {
        clock = std::min<int64_t>(clock.load() + 250, target);
        while (pump.pollOnce()) {
        }
    }
}

// A scratch folder, removed with everything in it.
class TempDir {
public:
    TempDir() : path_(makeTempDir("qimapi-test")) {}
    ~TempDir()
    {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline void writeFile(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool fileExists(const std::string &path)
{
    return std::filesystem::exists(path);
}

// Deterministic bytes of the given size (every byte value occurs, CR LF pairs included).
inline std::string patternBytes(size_t size, uint32_t seed)
{
    std::string out(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; i++) {
        x = x * 1103515245u + 12345u;
        out[i] = static_cast<char>(x >> 16);
    }
    return out;
}

// Open file descriptors of this process.
inline size_t openFdCount()
{
    size_t n = 0;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        n++;
    }
    return n;
}

// The open descriptor count once it is back to `want`, or the last count seen when the time is
// up. The stand-in machine runs in this process on its own thread and may still be accepting or
// closing a connection of its own when the library is done: a leak stays, a moment passes.
inline size_t openFdCountSettlingAt(size_t want, Ms timeout = 2000ms)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    size_t n = openFdCount();
    while (n != want && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
        n = openFdCount();
    }
    return n;
}

} // namespace qimtest
