/*
 * Starts child programs under fixed conditions and either gathers their output through pipes or
 * hands back a pid. All three ways of starting go through start_child, which forks and prepares
 * the child. run_program and read_until then read against a deadline and reap the child
 * themselves, whereas a child from start_program has to be reaped through wait_program.
 */
#include "support/process.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Monotonic, so setting the system clock cannot stretch or shorten a timeout.
int64_t now_ms() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Starts argv as process.h says, with the given standard output and error
// (-1: /dev/null); gives the child's pid.
pid_t start_child(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                  int out_fd, int err_fd) {
    const pid_t child = fork();
    if (child == 0) {
        const int null_fd = open("/dev/null", O_RDWR);
        // dup2 leaves its copies without the close-on-exec flag, so 0 to 2 survive execvp while
        // the O_CLOEXEC pipe ends close there.
        dup2(null_fd, 0);
        dup2(out_fd < 0 ? null_fd : out_fd, 1);
        dup2(err_fd < 0 ? null_fd : err_fd, 2);
        // execvp resets handlers but keeps ignored signals ignored and blocked ones blocked, so
        // both are undone here. The calls for SIGKILL and SIGSTOP fail without effect.
        for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
            signal(signal_number, SIG_DFL);
        }
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        const struct rlimit no_cores {0, 0};
        setrlimit(RLIMIT_CORE, &no_cores);
        // Names are gathered first, because unsetenv shifts the entries of environ while the loop
        // would be walking them.
        std::vector<std::string> inherited;
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::string(*e).rfind("QVTBOOT_", 0) == 0) {
                inherited.push_back(std::string(*e).substr(0, std::string(*e).find('=')));
            }
        }
        for (const std::string& name : inherited) {
            unsetenv(name.c_str());
        }
        setenv("MTOOLS_SKIP_CHECK", "1", 1);
        for (const std::string& entry : environment) {
            // putenv keeps the pointer itself, which stays valid until execvp. Coming last, an
            // entry can also override MTOOLS_SKIP_CHECK.
            putenv(const_cast<char*>(entry.c_str()));
        }
        std::vector<char*> args;
        for (const std::string& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only when execvp fails. _exit skips the test runner's exit handlers and does not
        // flush its copied output buffers a second time.
        _exit(127);
    }
    return child;
}

}  // namespace

ProcessResult run_program(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                          int timeout_ms) {
    ProcessResult result;
    int out_pipe[2];
    int err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << strerror(errno);
        return result;
    }
    const pid_t child = start_child(argv, environment, out_pipe[1], err_pipe[1]);
    // While the parent holds a write end, its reads would never see the end of the output.
    close(out_pipe[1]);
    close(err_pipe[1]);
    struct pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_count = 2;
    const int64_t deadline = now_ms() + timeout_ms;
    bool killed = false;
    // Both pipes are served together; otherwise a child blocked on a full error pipe would never
    // finish its standard output.
    while (open_count > 0) {
        const int64_t left = deadline - now_ms();
        if (left <= 0) {
            kill(child, SIGKILL);
            killed = true;
            break;
        }
        if (poll(fds, 2, static_cast<int>(left)) < 0 && errno != EINTR) {
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP))) {
                char buffer[65536];
                const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
                if (got <= 0) {
                    close(fds[i].fd);
                    // poll skips negative descriptors, so a finished pipe no longer wakes the
                    // loop.
                    fds[i].fd = -1;
                    open_count--;
                } else {
                    sinks[i]->append(buffer, static_cast<size_t>(got));
                }
            }
        }
    }
    for (auto& f : fds) {
        if (f.fd >= 0) {
            close(f.fd);
        }
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed at the deadline by SIGKILL, signal 9, gives 128 + 9 = 137, along with the
    // output read so far.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (killed) {
        ADD_FAILURE() << argv[0] << " did not end within " << timeout_ms << " ms";
    }
    return result;
}

std::string read_until(const std::vector<std::string>& argv, const std::string& text, int timeout_ms) {
    std::string seen;
    int out_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << strerror(errno);
        return seen;
    }
    const pid_t child = start_child(argv, {}, out_pipe[1], -1);
    close(out_pipe[1]);
    const int64_t deadline = now_ms() + timeout_ms;
    // The whole text is searched each time, so a match split across two reads is found.
    while (seen.find(text) == std::string::npos) {
        const int64_t left = deadline - now_ms();
        if (left <= 0) {
            break;
        }
        struct pollfd fd = {out_pipe[0], POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(left)) <= 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t got = read(out_pipe[0], buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        seen.append(buffer, static_cast<size_t>(got));
    }
    close(out_pipe[0]);
    // The child may have ended already; its pid stays reserved until waitpid, so the signal cannot
    // hit another process.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return seen;
}

pid_t start_program(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
    return start_child(argv, environment, -1, -1);
}

int wait_program(pid_t pid, int options) {
    int status = 0;
    // A signal handled by the test can interrupt the wait, which is then simply repeated.
    while (waitpid(pid, &status, options) < 0 && errno == EINTR) {
    }
    return status;
}
