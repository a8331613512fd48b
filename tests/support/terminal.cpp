// tmux helpers for end-to-end tests of what the screen shows.
#include "support/terminal.h"

#include "support/process.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <sstream>

namespace {

// Pause between two looks in the waiting loops. They add up these pauses, not the time the looks
// take, so a timeout of 20000 means up to 1001 looks.
constexpr int POLL_MS = 20;

std::atomic<int> session_counter{0};

void sleep_ms(int ms) {
    timespec t{ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, nullptr);
}

// Prefixes the session's own socket, without which tmux would talk to the user's default server.
// No -f is needed here, as the configuration is read when the server starts.
std::vector<std::string> tmux(const TmuxSession& s, std::vector<std::string> arguments) {
    std::vector<std::string> argv = {"tmux", "-L", s.socket};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

}  // namespace

// Drops standard error; use run_program directly where it matters.
std::string run_command(const std::vector<std::string>& argv, int* status) {
    const ProcessResult result = run_program(argv);
    if (status != nullptr) {
        *status = result.status;
    }
    return result.out;
}

bool tmux_start(TmuxSession* session, int columns, int rows, const std::string& command,
                const std::vector<std::string>& environment) {
    TmuxSession& s = *session;
    // The process id separates test processes running at the same time, and the counter separates
    // sessions within one process.
    s.socket = "qvt-test-" + std::to_string(getpid()) + "-" + std::to_string(session_counter++);
    char directory[] = "/tmp/qvt-tmux-XXXXXX";
    if (mkdtemp(directory) == nullptr) return false;
    // Recorded before anything else can fail, so tmux_stop can remove the directory even when the
    // session never started.
    s.directory = directory;
    const std::string configuration = s.directory + "/tmux.conf";
    FILE* file = fopen(configuration.c_str(), "w");
    if (file == nullptr) return false;
    // No status line: the pane is the whole window, row for row.
    fputs("set -g status off\nset -g history-limit 10000\nset -g default-terminal screen\n", file);
    fclose(file);

    std::vector<std::string> argv = {"tmux", "-L", s.socket, "-f", configuration, "new-session", "-d",
                                     "-s", "test", "-x", std::to_string(columns), "-y",
                                     std::to_string(rows)};
    for (const std::string& entry : environment) {
        // One -e for each NAME=VALUE entry, placed before the command, which must come last.
        argv.push_back("-e");
        argv.push_back(entry);
    }
    // The pane outlives the command, so no output is lost when it ends, and
    // its status is kept in a file.
    argv.push_back("( " + command + " ); echo $? > " + s.directory + "/status; exec sleep 100000");
    int status = 0;
    run_command(argv, &status);
    // Says that tmux created the session, not that the command in it succeeded; tmux_wait_exit
    // reports that.
    s.running = status == 0;
    return s.running;
}

// Polls for the status file that the pane's shell writes after the command; *status is left
// untouched on a timeout.
bool tmux_wait_exit(TmuxSession& s, int* status, int timeout_ms) {
    const std::string path = s.directory + "/status";
    for (int waited = 0; waited <= timeout_ms; waited += POLL_MS) {
        FILE* file = fopen(path.c_str(), "r");
        if (file != nullptr) {
            int value = -1;
            const int fields = fscanf(file, "%d", &value);
            fclose(file);
            // The shell creates the file before echo fills it, so an empty file means looking
            // again, not a result.
            if (fields == 1) {
                if (status != nullptr) *status = value;
                sleep_ms(POLL_MS);  // let tmux take the last output
                return true;
            }
        }
        sleep_ms(POLL_MS);
    }
    return false;
}

// Looks at the visible rows only: text that has scrolled off is missed, and so is text that comes
// and goes between two looks.
bool tmux_wait_for_text(TmuxSession& s, const std::string& text, int timeout_ms) {
    for (int waited = 0; waited <= timeout_ms; waited += POLL_MS) {
        if (tmux_capture(s).find(text) != std::string::npos) return true;
        sleep_ms(POLL_MS);
    }
    return false;
}

std::string tmux_capture(TmuxSession& s, bool colours, bool history) {
    std::vector<std::string> arguments = {"capture-pane", "-p", "-t", "test"};
    if (colours) arguments.push_back("-e");
    if (history) {
        arguments.push_back("-S");
        // "-" as the start line means the beginning of the history, which the configuration limits
        // to 10000 lines.
        arguments.push_back("-");
    }
    return run_command(tmux(s, arguments));
}

// Asks tmux for three numbers: "5 2 1" means column 5, row 2, shown. If tmux fails its output is
// empty, the parse fails and the result is false.
bool tmux_cursor(TmuxSession& s, int* column, int* row, bool* visible) {
    const std::string state = run_command(tmux(s, {"display-message", "-p", "-t", "test",
        "#{cursor_x} #{cursor_y} #{cursor_flag}"}));
    std::istringstream fields(state);
    int flag = 0;
    if (!(fields >> *column >> *row >> flag)) return false;
    if (visible != nullptr) *visible = flag == 1;
    return true;
}

bool tmux_cursor_shown(TmuxSession& s) {
    int column = -1;
    int row = -1;
    bool visible = false;
    return tmux_cursor(s, &column, &row, &visible) && visible;
}

void tmux_send_keys(TmuxSession& s, const std::vector<std::string>& keys, bool literal) {
    std::vector<std::string> arguments = {"send-keys", "-t", "test"};
    // Without -l, tmux would read a text such as "Up" as the key of that name.
    if (literal) arguments.push_back("-l");
    arguments.insert(arguments.end(), keys.begin(), keys.end());
    run_command(tmux(s, arguments));
}

// May be called twice or after a failed start, since running and directory are reset once dealt
// with. The server goes first, because the pane's shell writes its status into the directory.
void tmux_stop(TmuxSession& s) {
    if (s.running) {
        run_command(tmux(s, {"kill-server"}));
        s.running = false;
    }
    if (!s.directory.empty()) {
        run_command({"rm", "-rf", s.directory});
        s.directory.clear();
    }
}
