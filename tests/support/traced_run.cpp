/*
 * Runs the product binary as a ptraced child and steers it from one system call to the next.
 * traced_start forks and stores the pid, traced_run_until resumes the child until a chosen call
 * has been seen often enough, and traced_finish detaches it and reaps it. They share one
 * TracedRun, whose flags tell the later calls whether ptrace requests still make sense and whether
 * the status was already collected.
 */
#include "support/traced_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>

extern char** environ;

namespace {

constexpr int SYSCALL_STOP = SIGTRAP | 0x80;  // with PTRACE_O_TRACESYSGOOD

// An interrupted wait is taken up again; any other failure gives -1, which exit_status hands on as
// -1.
int wait_for(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

// A run killed by SIGKILL (9) reads as 137, as a shell would report it.
int exit_status(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

std::string descriptor_path(pid_t pid, long fd) {
    char link[PATH_MAX];
    const std::string proc = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    // readlink adds no terminating zero, so the text is built from the returned length.
    const ssize_t length = readlink(proc.c_str(), link, sizeof link);
    return length > 0 ? std::string(link, static_cast<size_t>(length)) : std::string();
}

}  // namespace

bool traced_start(TracedRun* run, const std::vector<std::string>& arguments,
                  const std::vector<std::string>& environment, const std::string& output_path) {
    std::vector<std::string> argv_text{QVTBOOT_BINARY};
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env_text(environment);
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::string(*e).rfind("QVTBOOT_", 0) != 0) env_text.push_back(*e);
    }
    // These pointers lead into the strings of argv_text and env_text, so both vectors must be
    // complete before the first data() is taken.
    std::vector<char*> argv;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> env;
    for (std::string& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // _exit, not exit: the child is a copy of the test process and must not flush its buffers
        // or run its exit handlers.
        if (in < 0 || out < 0 || dup2(in, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0) _exit(127);
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        // Stops before execve, so that the parent can set its ptrace options while the child
        // waits.
        raise(SIGSTOP);
        execve(argv[0], argv.data(), env.data());
        _exit(127);
    }
    run->pid = pid;
    const int status = wait_for(pid);
    if (!WIFSTOPPED(status)) return false;
    run->traced = ptrace(PTRACE_SETOPTIONS, pid, nullptr,
                         reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL)) == 0;
    return run->traced;
}

bool traced_run_until(TracedRun* run, long number, const std::string& path_part, int count) {
    if (!run->traced) return false;
    bool watched_call = false;  // the call now under way is one to count
    int seen = 0;
    int pass_on = 0;            // a signal the run was sent, delivered as it goes on
    for (;;) {
        if (ptrace(PTRACE_SYSCALL, run->pid, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(pass_on))) != 0) return false;
        pass_on = 0;
        const int status = wait_for(run->pid);
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            run->traced = false;
            run->ended = true;
            run->status = exit_status(status);
            return false;
        }
        if (!WIFSTOPPED(status)) continue;
        if (WSTOPSIG(status) != SYSCALL_STOP) {
            // The trap after execve is the tracer's own; every other signal is the run's.
            if (WSTOPSIG(status) != SIGTRAP) pass_on = WSTOPSIG(status);
            continue;
        }
        __ptrace_syscall_info info{};
        if (ptrace(PTRACE_GET_SYSCALL_INFO, run->pid, sizeof info, &info) <= 0) continue;
        if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
            // The path is looked up on entry, since a call such as close leaves no descriptor to
            // look up on exit. Argument 0 is taken as the descriptor, so `number` must be a call
            // that has it there.
            watched_call = static_cast<long>(info.entry.nr) == number &&
                           descriptor_path(run->pid, static_cast<long>(info.entry.args[0])).find(path_part) !=
                               std::string::npos;
        } else if (info.op == PTRACE_SYSCALL_INFO_EXIT && watched_call) {
            watched_call = false;
            // Returning at the exit stop means the kernel has finished the call while the program
            // has not yet seen its result.
            if (++seen == count) return true;
        }
    }
}

int traced_finish(TracedRun* run) {
    if (run->pid < 0 || run->ended) return run->status;
    if (run->traced) {
        // Without the detach the child would stay in its ptrace stop and the wait below would not
        // end.
        ptrace(PTRACE_DETACH, run->pid, nullptr, nullptr);
        run->traced = false;
    }
    run->ended = true;
    run->status = exit_status(wait_for(run->pid));
    return run->status;
}

TracedRun::~TracedRun() {
    // A test that stopped early leaves no run behind.
    if (pid > 0 && !ended) {
        kill(pid, SIGKILL);
        traced_finish(this);
    }
}
