// The Windows entry: arguments and environment arrive in UTF-16 (wmain), so
// names outside the ANSI code page survive; the run gets them in UTF-8, its
// own path as argument 0, and ends the process through dos_exit.
#include <windows.h>
#include <cstring>
#include <cwchar>

#include "platform/hosted/failure_line.h"
#include "host/windows/utf16.h"
#include "platform/windows/process.h"
#include "run/capture_run.h"

namespace {

constexpr int MOST_ARGUMENTS = 64;         // far more than the command line has
constexpr int MOST_VARIABLES = 1024;
constexpr size_t TEXT_BYTES = 256 * 1024;  // all arguments and variables, in UTF-8

char text[TEXT_BYTES];
size_t text_used = 0;
char* arguments[MOST_ARGUMENTS + 1];
char* variables[MOST_VARIABLES + 1];

// The UTF-8 form of wide in the text area; "" when the area is full.
char* narrowed(const wchar_t* wide) {
    char* at = text + text_used;
    if (!os_narrow(wide, at, TEXT_BYTES - text_used)) {
        static char empty[] = "";
        return empty;
    }
    text_used += strlen(at) + 1;
    return at;
}

}  // namespace

extern "C" int wmain(int count, wchar_t** wide_arguments, wchar_t** wide_variables) {
    host_start();
    arguments[0] = const_cast<char*>(host_program_path());
    int taken = 1;
    for (int i = 1; i < count && taken < MOST_ARGUMENTS; ++i) {
        arguments[taken++] = narrowed(wide_arguments[i]);
    }
    arguments[taken] = nullptr;
    int variable_count = 0;
    for (wchar_t** v = wide_variables; v != nullptr && *v != nullptr && variable_count < MOST_VARIABLES;
         ++v) {
        variables[variable_count++] = narrowed(*v);
    }
    variables[variable_count] = nullptr;
    diagnosis_keep_arguments(taken, arguments);
    capture_run(taken, arguments, variables);
}
