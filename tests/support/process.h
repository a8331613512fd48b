// Runs a command for a test and collects what it wrote.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

struct ProcessResult {
    int status = -1;  // 128 + signal when killed
    std::string out;
    std::string err;
};

// Every program a test starts begins alike: argv[0] found through PATH, the
// inherited QVTBOOT_ variables dropped and the NAME=VALUE entries of
// `environment` added, MTOOLS_SKIP_CHECK set so that mtools takes any
// geometry, standard input from /dev/null, every signal at its default action
// and unblocked whatever the test runner set, and no core dumps.

// Runs argv and collects its output; gives up (and kills it) after timeout_ms.
ProcessResult run_program(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {},
                          int timeout_ms = 60000);
// Runs argv until its standard output shows `text` or timeout_ms pass, then
// kills it; returns what it wrote.
std::string read_until(const std::vector<std::string>& argv, const std::string& text, int timeout_ms);
// Starts argv with its standard output and error on /dev/null and returns at
// once, for a test that signals the run on its way: its pid, or -1.
pid_t start_program(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {});
// Waits for a started program (waitpid's options: WUNTRACED to see it stop)
// and gives its wait status as waitpid gives it.
int wait_program(pid_t pid, int options = 0);
