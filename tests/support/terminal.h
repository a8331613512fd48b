// Real terminals for tests: tmux sessions of a given size, and commands run
// with their output captured.
//
// Every session has its own tmux server (its own socket), so tests never meet
// each other's sessions or the user's. Panes stay after their command ends,
// so its exit status and last screen can still be read.
#pragma once
#include <string>
#include <vector>

struct TmuxSession {
    std::string socket;     // tmux -L name
    std::string directory;  // holds the server's configuration
    bool running = false;
};

// Runs argv (argv[0] found through PATH), returns its standard output; the
// exit status goes to *status (128 + signal when killed) if given.
std::string run_command(const std::vector<std::string>& argv, int* status = nullptr);

// Starts a detached session of columns x rows running `command` through
// /bin/sh -c, with NAME=VALUE entries of `environment` added to the pane's
// environment. The pane's TERM is "screen".
bool tmux_start(TmuxSession* session, int columns, int rows, const std::string& command,
                const std::vector<std::string>& environment = {});
// Waits until the command has ended; *status is its exit status, or 128 +
// signal, as the shell reports it. False when it is still running after
// timeout_ms.
bool tmux_wait_exit(TmuxSession& session, int* status, int timeout_ms = 20000);
// Waits until the visible pane contains `text`.
bool tmux_wait_for_text(TmuxSession& session, const std::string& text, int timeout_ms = 20000);
// The pane as text, one line per row, trailing spaces removed by tmux. With
// colours, attribute changes are kept as escape sequences (capture-pane -e);
// with history, the scrollback comes first.
std::string tmux_capture(TmuxSession& session, bool colours = false, bool history = false);
// The pane's cursor: column and row, from 0; and whether it is shown.
bool tmux_cursor(TmuxSession& session, int* column, int* row, bool* visible = nullptr);
// True when the pane's cursor can be read and is shown.
bool tmux_cursor_shown(TmuxSession& session);
// Sends keys by tmux name ("Escape", "Up", "C-c") or, with literal, as text.
void tmux_send_keys(TmuxSession& session, const std::vector<std::string>& keys, bool literal = false);
// Ends the session and its server.
void tmux_stop(TmuxSession& session);
