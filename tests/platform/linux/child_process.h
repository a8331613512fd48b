// Runs a piece of the host platform in a forked child, so each case starts
// from a fresh process: its standard output is a pipe or a pseudo-terminal
// of a given size, and what it writes comes back as bytes.
#pragma once
#include <errno.h>
#include <fcntl.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

enum class ChildOutput { Pipe, Terminal };

struct ChildResult {
    std::string output;  // the child's standard output
    std::string report;  // what the child wrote to the report descriptor
    int status = -1;     // exit status, or 128 + signal
};

struct EnvironmentSetting {
    const char* name;
    const char* value;  // nullptr: removed
};

inline std::string read_all(int fd) {
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;  // a pty master reads EIO once the child is gone
        bytes.append(buffer, static_cast<size_t>(got));
    }
    return bytes;
}

// `scenario(report_fd)` runs in the child; its result is the exit status.
template <typename Scenario>
ChildResult run_child(ChildOutput kind, int columns, int rows,
                      const std::vector<EnvironmentSetting>& environment, Scenario scenario) {
    int output[2] = {-1, -1};  // read end, write end
    if (kind == ChildOutput::Terminal) {
        winsize size{};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(rows);
        if (openpty(&output[0], &output[1], nullptr, nullptr, &size) != 0) return {};
    } else if (pipe(output) != 0) {
        return {};
    }
    int report[2];
    if (pipe(report) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(output[0]);
        close(report[0]);
        for (const EnvironmentSetting& e : environment) {
            if (e.value == nullptr) unsetenv(e.name);
            else setenv(e.name, e.value, 1);
        }
        dup2(output[1], STDOUT_FILENO);
        close(output[1]);
        _exit(scenario(report[1]));
    }
    close(output[1]);
    close(report[1]);
    ChildResult result;
    result.output = read_all(output[0]);
    result.report = read_all(report[0]);
    close(output[0]);
    close(report[0]);
    int raw = 0;
    waitpid(pid, &raw, 0);
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return result;
}

inline void report_text(int fd, const std::string& text) {
    if (write(fd, text.data(), text.size()) < 0) {
        _exit(99);
    }
}

// A child whose controlling terminal (and standard output) is a new
// pseudo-terminal. `before` is typed before the child starts; the child
// writes one byte to its report descriptor once it is ready for `after`.
struct TerminalChild {
    ChildResult result;
    termios before_run{};  // the terminal's settings before and after the child
    termios after_run{};
};

template <typename Scenario>
TerminalChild run_with_terminal(const std::string& before, const std::string& after, Scenario scenario) {
    TerminalChild child;
    int master = -1;
    int slave = -1;
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return child;
    tcgetattr(master, &child.before_run);
    int go[2];
    int report[2];
    if (pipe(go) != 0 || pipe(report) != 0) return child;
    const pid_t pid = fork();
    if (pid == 0) {
        close(master);
        close(go[1]);
        close(report[0]);
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, STDOUT_FILENO);
        close(slave);
        char byte = 0;
        if (read(go[0], &byte, 1) != 1) _exit(98);
        _exit(scenario(report[1]));
    }
    close(slave);
    close(go[0]);
    close(report[1]);
    if (!before.empty() && write(master, before.data(), before.size()) < 0) return child;
    usleep(50 * 1000);  // let the line discipline take the typed keys
    if (write(go[1], "g", 1) != 1) return child;
    char ready = 0;
    if (read(report[0], &ready, 1) == 1 && !after.empty()) {
        if (write(master, after.data(), after.size()) < 0) return child;
    }
    child.result.report = read_all(report[0]);
    int raw = 0;
    waitpid(pid, &raw, 0);
    child.result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    tcgetattr(master, &child.after_run);
    // What the child showed, echo included; the slave is closed by now.
    fcntl(master, F_SETFL, O_NONBLOCK);
    child.result.output = read_all(master);
    close(master);
    close(go[1]);
    close(report[0]);
    return child;
}
