// qim-driver: a command-line front end to the protocol library.
//
//   qim-driver --data DIR [--host 127.0.0.1] [--seconds N] [--linger MS] [--allow-any-address]
//
// Connects to the machine at --host, keeping the local copies in DIR, prints every event on its
// own line as it is taken, and runs one command per line of standard input (the library's
// command functions without their qim_api_ prefix, arguments as words; "help" lists them).
// Ends at the end of input (after --linger ms more of events), after --seconds, on SIGINT or
// SIGTERM, or as soon as nobody reads its output any more.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>

#include "driver.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

void onSignal(int) { g_stop = 1; }

using Clock = std::chrono::steady_clock;

constexpr int kEventsPerPass = 1000;

// Standard output without stdio's buffer, so that a closed pipe is seen at the write that
// meets it (SIGPIPE is ignored: the write fails with EPIPE instead).
class Output {
public:
    bool closed() const { return closed_; }

    void line(const std::string &text)
    {
        std::string bytes = text + "\n";
        for (size_t done = 0; !closed_ && done < bytes.size();) {
            ssize_t n = write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
            if (n > 0)
                done += static_cast<size_t>(n);
            else if (n < 0 && errno == EAGAIN)
                waitWritable();
            else if (n < 0 && errno != EINTR)
                closed_ = true;
        }
    }

    // A reader that went away shows as an error on the pipe's write end before any write.
    void notice(short revents)
    {
        if (revents & (POLLERR | POLLHUP | POLLNVAL))
            closed_ = true;
    }

private:
    static void waitWritable()
    {
        pollfd pfd{STDOUT_FILENO, POLLOUT, 0};
        poll(&pfd, 1, 100);
    }

    bool closed_ = false;
};

class Session {
public:
    Session(const driver::Options &options, Output &out) : options_(options), out_(out) {}

    // Until the end of input and its linger, the time limit, a signal or a closed output.
    void run()
    {
        out_.line("> connect " + options_.host + " = " + std::to_string(qim_api_connect(options_.host.c_str())));
        if (options_.seconds > 0)
            deadline_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(options_.seconds));
        while (!g_stop && !out_.closed() && Clock::now() < deadline_) {
            bool more = drainEvents(kEventsPerPass);
            waitForInput(more ? 0 : 20);
        }
        qim_api_disconnect();
        drainEvents(INT_MAX);  // what is left is bounded once nothing more is read
    }

    const driver::SessionOutcome &outcome() const { return outcome_; }

private:
    // A machine that floods the link must not keep input, signals and the time limit waiting:
    // at most `most` events a pass. True when more may be waiting.
    bool drainEvents(int most)
    {
        qim_api_event *event = nullptr;
        for (int taken = 0; taken < most; ++taken) {
            if (qim_api_poll(&event) != 1)
                return false;
            outcome_.note(*event);
            out_.line(driver::formatEvent(*event));
            qim_api_free_event(&event);
        }
        return true;
    }

    void waitForInput(int timeoutMs)
    {
        pollfd fds[2] = {{inputOpen_ ? STDIN_FILENO : -1, POLLIN, 0}, {STDOUT_FILENO, 0, 0}};
        if (poll(fds, 2, timeoutMs) <= 0)
            return;
        out_.notice(fds[1].revents);
        if (fds[0].revents != 0 && !readCommands())
            endOfInput();
    }

    // Reads whatever standard input holds and runs each complete line. False at its end.
    bool readCommands()
    {
        char buf[4096];
        ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            return true;
        if (n <= 0)
            return false;
        pending_.append(buf, static_cast<size_t>(n));
        for (size_t eol; (eol = pending_.find('\n')) != std::string::npos;) {
            std::string line = pending_.substr(0, eol);
            pending_.erase(0, eol + 1);
            runLine(line);
        }
        return true;
    }

    // A last line without its newline is still a command.
    void endOfInput()
    {
        inputOpen_ = false;
        runLine(pending_);
        pending_.clear();
        deadline_ = std::min(deadline_, Clock::now() + std::chrono::milliseconds(options_.lingerMs));
    }

    void runLine(std::string line)
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos || line[0] == '#')
            return;
        driver::CommandResult r = driver::runCommand(line, options_.host);
        if (!r.text.empty()) {
            out_.line(r.text.substr(0, r.text.size() - 1));
            return;
        }
        out_.line("> " + line + (r.argsOk ? " = " + std::to_string(r.result) : " : " + r.error));
    }

    const driver::Options &options_;
    Output &out_;
    driver::SessionOutcome outcome_;
    Clock::time_point deadline_ = Clock::time_point::max();
    bool inputOpen_ = true;
    std::string pending_;
};

} // namespace

int main(int argc, char **argv)
{
    driver::Options options;
    std::string message;
    switch (driver::parseOptions(std::vector<std::string>(argv + 1, argv + argc), options, message)) {
    case driver::ParseOutcome::Help:
        std::fputs(driver::usageText().c_str(), stdout);
        return 0;
    case driver::ParseOutcome::Refused:
        std::fprintf(stderr, "qim-driver: %s\n(qim-driver --help lists the options and commands)\n", message.c_str());
        return 2;
    case driver::ParseOutcome::Run:
        break;
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    const std::string dir = options.data + "/";
    if (qim_api_init((dir + "content.db").c_str(), (dir + "db.crc").c_str(),
                     (dir + "alternate.txt").c_str(), (dir + "alternate.crc").c_str()) != 0) {
        std::fprintf(stderr, "qim-driver: the protocol library failed to initialise\n");
        return 1;
    }
    Output out;
    Session session(options, out);
    session.run();
    if (out.closed()) {
        std::fprintf(stderr, "qim-driver: standard output closed\n");
        return 1;
    }
    std::string problem = session.outcome().problem();
    if (!problem.empty()) {
        std::fprintf(stderr, "qim-driver: %s\n", problem.c_str());
        return 1;
    }
    return 0;
}
