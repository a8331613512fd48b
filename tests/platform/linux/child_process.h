// Runs a piece of the host platform in a forked child, so each case starts
// from a fresh process: its standard output is a pipe or a pseudo-terminal
// of a given size, and what it writes comes back as bytes.
#pragma once
#include <errno.h>
#include <fcntl.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/wait.h>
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
