// Runs a command for a test and collects what it wrote.
#pragma once
#include <string>
#include <vector>

struct ProcessResult {
    int status = -1;  // 128 + signal when killed
    std::string out;
    std::string err;
};

// Runs argv (argv[0] found through PATH) with NAME=VALUE entries added to the
// environment, MTOOLS_SKIP_CHECK set so that mtools takes any geometry, and
// standard input from /dev/null; gives up (and kills it) after timeout_ms.
ProcessResult run_program(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {},
                          int timeout_ms = 60000);
// Runs argv until its standard output shows `text` or timeout_ms pass, then
// kills it; returns what it wrote.
std::string read_until(const std::vector<std::string>& argv, const std::string& text, int timeout_ms);
