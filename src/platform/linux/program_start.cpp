// The host entry: start the platform, give the run its own path as argument
// 0, and hand over; the run ends the process through dos_exit.
#include "platform/hosted/failure_line.h"
#include "platform/linux/process.h"
#include "run/capture_run.h"

int main(int argc, char** argv, char** envp) {
    host_start();
    char* program = const_cast<char*>(host_program_path());
    if (argc < 1) {
        // Started with no argument 0 at all: give the run one.
        static char* arguments[] = {program, nullptr};
        capture_run(1, arguments, envp);
    }
    argv[0] = program;
    diagnosis_keep_arguments(argc, argv);
    capture_run(argc, argv, envp);
}
