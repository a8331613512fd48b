// The product binary held at an exact moment of its run: a system call on a
// chosen file, seen through ptrace. While held, a test can change the world
// under the run (rename a file over its source, say) and then let it go on.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

struct TracedRun {
    pid_t pid = -1;
    bool traced = false;  // still under ptrace, so held at each system call
    bool ended = false;   // reaped already, its status kept
    int status = -1;      // exit status, or 128 + signal
    TracedRun() = default;
    ~TracedRun();
    TracedRun(const TracedRun&) = delete;
    TracedRun& operator=(const TracedRun&) = delete;
};

// Starts build/qvtboot with these arguments and NAME=VALUE entries added to
// the environment (every QVTBOOT_ variable of the test's own dropped),
// standard input from /dev/null and standard output into output_path. It is
// held before its first instruction.
bool traced_start(TracedRun* run, const std::vector<std::string>& arguments,
                  const std::vector<std::string>& environment, const std::string& output_path);
// Lets the run go on until it has come back from its count-th call of
// system call `number` on a descriptor whose file's path contains
// `path_part`, and holds it there. False when the run ended first.
bool traced_run_until(TracedRun* run, long number, const std::string& path_part, int count);
// Lets the run go on, no longer traced, to its end; its exit status, or
// 128 + signal when killed.
int traced_finish(TracedRun* run);
