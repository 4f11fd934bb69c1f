// A program run by a test as a separate process, with its three standard streams on pipes:
// the test writes its input, reads its output as it comes and waits for its exit status.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

extern char **environ;

namespace qimtest {

// Signals a child of ours that has not been reaped yet. A pid of 0 or below would reach our
// whole process group (ctest and whatever started it) or every process we may signal, so none
// such is passed on.
inline bool signalChild(pid_t pid, int sig)
{
    return pid > 0 && ::kill(pid, sig) == 0;
}

class ChildProcess {
public:
    using Ms = std::chrono::milliseconds;

    ChildProcess(const std::string &program, const std::vector<std::string> &args)
    {
        // A child that ends while the test still writes to it must not take the test along.
        signal(SIGPIPE, SIG_IGN);
        int in[2], out[2], err[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        std::vector<char *> argv{const_cast<char *>(program.c_str())};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        inFd_ = in[1];
        outFd_ = out[0];
        errFd_ = err[0];
    }

    ~ChildProcess()
    {
        if (pid_ > 0 && !exited_) {
            signalChild(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (int fd : {inFd_, outFd_, errFd_})
            if (fd >= 0)
                ::close(fd);
    }

    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    bool started() const { return pid_ > 0; }

    bool write(const std::string &bytes)
    {
        for (size_t done = 0; done < bytes.size();) {
            ssize_t n = ::write(inFd_, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    void closeInput() { closeFd(inFd_); }
    // Stops reading its standard output: its next write there fails.
    void closeOutput() { closeFd(outFd_); }

    // True once its standard output so far contains text.
    bool waitForOutput(const std::string &text, Ms timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (out_.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= deadline || (outFd_ < 0 && errFd_ < 0))
                return false;
            pump(20);
        }
        return true;
    }

    // True once it has exited (its output read to the end); false when it is still running
    // at the timeout.
    bool waitForExit(Ms timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!exited_) {
            pump(20);
            reap();
            if (!exited_ && std::chrono::steady_clock::now() >= deadline)
                return false;
        }
        // What it wrote before its end is still in the pipes.
        while (pump(0)) {
        }
        return true;
    }

    // The exit code, or -1 when it ended by a signal or has not ended.
    int exitCode() const { return exited_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }
    const std::string &out() const { return out_; }
    const std::string &err() const { return err_; }

private:
    static void closeFd(int &fd)
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    // Reads what the two output pipes hold, waiting up to timeoutMs. False when nothing came.
    bool pump(int timeoutMs)
    {
        pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
        if ((outFd_ < 0 && errFd_ < 0) || poll(fds, 2, timeoutMs) <= 0)
            return false;
        readInto(outFd_, fds[0].revents, out_);
        readInto(errFd_, fds[1].revents, err_);
        return true;
    }

    static void readInto(int &fd, short revents, std::string &to)
    {
        if (fd < 0 || revents == 0)
            return;
        char buf[4096];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0)
            to.append(buf, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
            closeFd(fd);
    }

    void reap()
    {
        if (pid_ > 0 && !exited_ && waitpid(pid_, &status_, WNOHANG) == pid_)
            exited_ = true;
    }

    pid_t pid_ = -1;
    int inFd_ = -1, outFd_ = -1, errFd_ = -1;
    bool exited_ = false;
    int status_ = 0;
    std::string out_, err_;
};

} // namespace qimtest
