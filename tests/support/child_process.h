// A child process that stands for another program in the file tests: it does what it is given
// (opening what it then holds), says whether that went well, and keeps running with everything it
// opened until it is released or killed. It synchronises by a socket, never by time.
#pragma once

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace testsupport {

class ChildProcess {
public:
    // Forks a child that runs `body` (returning true for success) and then waits to be released.
    // Fork it before this process opens what the child must not hold: a child keeps every
    // descriptor it inherits.
    template <class Body>
    explicit ChildProcess(Body body)
    {
        // A socket pair rather than pipes: telling a child that has died fails without SIGPIPE.
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ends[0]);
            const char result = body() ? 'y' : 'n';
            if (send(ends[1], &result, 1, MSG_NOSIGNAL) != 1) _exit(3);
            char ignored;
            while (recv(ends[1], &ignored, 1, 0) < 0 && errno == EINTR) {
            }
            _exit(0);
        }
        close(ends[1]);
        channel_ = ends[0];
    }
    ~ChildProcess()
    {
        Release();
        if (channel_ >= 0) close(channel_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Waits for the child's word: true when its body succeeded; false if it failed or died first.
    bool Ready()
    {
        char result = 0;
        ssize_t got;
        while ((got = recv(channel_, &result, 1, 0)) < 0 && errno == EINTR) {
        }
        return got == 1 && result == 'y';
    }

    // Lets the child exit and waits for it; true when it exited normally.
    bool Release()
    {
        if (pid_ <= 0) return false;
        const char go = 'g';
        send(channel_, &go, 1, MSG_NOSIGNAL);  // fails only if the child has died, as Wait tells
        const int status = Wait();
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // Kills the child as a host is killed (SIGKILL) and waits for it.
    void Kill()
    {
        if (pid_ > 0) kill(pid_, SIGKILL);
        Wait();
    }

    // Waits for the child to end by itself and returns its wait status.
    int Wait()
    {
        if (pid_ > 0) {
            while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
            }
            pid_ = 0;
        }
        return status_;
    }

    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int channel_ = -1;
    int status_ = -1;
};

// Polls, a few milliseconds apart, until `done` holds or about a minute has passed: for what
// another process does in its own time, such as a dead host's watcher deleting its files. True when
// `done` came to hold.
template <class Condition>
bool Eventually(Condition done)
{
    for (int attempt = 0; attempt < 6000; ++attempt) {
        if (done()) return true;
        const timespec pause{0, 10'000'000};
        nanosleep(&pause, nullptr);
    }
    return done();
}

}  // namespace testsupport
