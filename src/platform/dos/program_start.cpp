// The start-up's C++ half: the environment and argument 0 are copied into the
// program's segment, the command tail is split into arguments, and the run
// gets them all.
#include <cstdint>
#include <cstring>

#include "platform/dos/dos.h"
#include "run/capture_run.h"
#include "settings/exit_status.h"

uint16_t program_segment;
uint8_t dos_major;
uint8_t dos_minor;

namespace {

constexpr uint16_t text_length(const char* text) {
    uint16_t length = 0;
    while (text[length] != '\0') {
        ++length;
    }
    return length;
}

}  // namespace

// What the start-up shows and ends with when the program's block holds too
// little for its bss and a stack; read before the bss is cleared.
extern "C" const char* const startup_message = MESSAGE_OUT_OF_MEMORY;
extern "C" const uint16_t startup_message_length = text_length(MESSAGE_OUT_OF_MEMORY);
extern "C" const uint8_t startup_failure_status = EXIT_OUT_OF_MEMORY;

// startup.S: the command tail holds /B, before it is split.
extern "C" bool tail_has_batch();

// The linker script's end of the bss, aligned on a paragraph.
extern "C" uint8_t __bss_end[];

namespace {

constexpr uint16_t PSP_ENVIRONMENT_SEGMENT = 0x2C;
constexpr uint16_t PSP_TAIL_LENGTH = 0x80;
constexpr uint16_t PSP_TAIL = 0x81;
constexpr uint16_t TAIL_BYTES = 127;
constexpr uint32_t ENVIRONMENT_LIMIT = 32768;  // the most DOS gives an environment
constexpr uint32_t STACK_BYTES = 6144;
constexpr uint32_t SEGMENT_TOP = 0xFFF0;
constexpr int ARGUMENTS_MAX = 64;        // a 127-byte tail holds at most 64 words
constexpr uint8_t CARRIAGE_RETURN = 0x0D;

// Placed by dos_layout above the bss: the environment's strings, their
// pointers and argument 0.
char* environment_text;
char** environment;
char* program_path;

char tail[TAIL_BYTES + 1];
char* arguments[ARGUMENTS_MAX + 1];

uint32_t align(uint32_t value, uint32_t unit) {
    return (value + unit - 1) / unit * unit;
}

// An empty text writes nothing: a write of no bytes would cut a file short.
void print_and_exit(const char* text, uint8_t status) {
    Registers r{};
    if (text[0] != '\0') {
        r.ax = 0x4000;
        r.bx = 2;  // standard error
        r.cx = static_cast<uint16_t>(strlen(text));
        dos_call_with_buffer(&r, text);
    }
    r = Registers{};
    r.ax = static_cast<uint16_t>(0x4C00 | status);
    int21_call(&r);
    for (;;) {
    }
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

FarAddress far_address(const void* pointer) {
    const uint32_t linear =
        static_cast<uint32_t>(program_segment) * 16 + static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
    return FarAddress{static_cast<uint16_t>(linear >> 4), static_cast<uint16_t>(linear & 15)};
}

// Runs on DOS's stack, before the program's memory block shrinks. Gives the
// top of the stack the program moves to.
extern "C" uint32_t dos_layout(uint32_t initial_stack) {
    uint16_t ds = 0;
    asm volatile("movw %%ds, %0" : "=r"(ds));
    program_segment = ds;

    uint16_t environment_segment = 0;
    memcpy(&environment_segment, reinterpret_cast<const void*>(PSP_ENVIRONMENT_SEGMENT), 2);

    // The strings end at an empty one; on DOS 3 and later a count word and
    // the program's path follow.
    uint32_t end = 0;
    uint32_t strings = 0;
    while (environment_segment != 0 && end < ENVIRONMENT_LIMIT && far_byte(environment_segment, static_cast<uint16_t>(end)) != 0) {
        while (end < ENVIRONMENT_LIMIT && far_byte(environment_segment, static_cast<uint16_t>(end)) != 0) {
            ++end;
        }
        ++end;
        ++strings;
    }
    uint32_t path_start = end + 1;
    uint32_t path_bytes = 0;
    if (environment_segment != 0 && end < ENVIRONMENT_LIMIT &&
        far_byte(environment_segment, static_cast<uint16_t>(path_start)) != 0) {
        path_start += 2;
        while (path_start + path_bytes < ENVIRONMENT_LIMIT &&
               far_byte(environment_segment, static_cast<uint16_t>(path_start + path_bytes)) != 0) {
            ++path_bytes;
        }
    } else {
        path_start = 0;
    }

    const uint32_t text_at = reinterpret_cast<uintptr_t>(__bss_end);
    const uint32_t pointers_at = align(text_at + end + 1, 4);
    const uint32_t path_at = pointers_at + (strings + 1) * sizeof(char*);
    const uint32_t top = align(path_at + path_bytes + 1 + STACK_BYTES, 16);
    if (top > SEGMENT_TOP || top > (initial_stack & ~uint32_t{15})) {
        print_and_exit(tail_has_batch() ? "" : MESSAGE_OUT_OF_MEMORY, EXIT_OUT_OF_MEMORY);
    }

    environment_text = reinterpret_cast<char*>(text_at);
    environment = reinterpret_cast<char**>(pointers_at);
    program_path = reinterpret_cast<char*>(path_at);
    far_copy(ds, static_cast<uint16_t>(text_at), environment_segment, 0, static_cast<uint16_t>(end));
    environment_text[end] = '\0';
    far_copy(ds, static_cast<uint16_t>(path_at), environment_segment, static_cast<uint16_t>(path_start),
             static_cast<uint16_t>(path_bytes));
    program_path[path_bytes] = '\0';

    char* at = environment_text;
    for (uint32_t i = 0; i < strings; ++i) {
        environment[i] = at;
        at += strlen(at) + 1;
    }
    environment[strings] = nullptr;
    return top;
}

extern "C" [[noreturn]] void dos_main() {
    Registers r{};
    r.ax = 0x3000;
    int21_call(&r);
    dos_major = static_cast<uint8_t>(r.ax & 0xFF);
    dos_minor = static_cast<uint8_t>(r.ax >> 8);

    // The tail ends at its length or at the carriage return DOS puts there.
    uint8_t length = 0;
    memcpy(&length, reinterpret_cast<const void*>(PSP_TAIL_LENGTH), 1);
    if (length > TAIL_BYTES) {
        length = TAIL_BYTES;
    }
    memcpy(tail, reinterpret_cast<const void*>(PSP_TAIL), length);
    tail[length] = '\0';

    int count = 0;
    arguments[count++] = program_path;
    for (char* c = tail; *c != '\0' && *c != CARRIAGE_RETURN && count < ARGUMENTS_MAX;) {
        if (is_blank(*c)) {
            ++c;
            continue;
        }
        arguments[count++] = c;
        while (*c != '\0' && *c != CARRIAGE_RETURN && !is_blank(*c)) {
            ++c;
        }
        if (*c == '\0') {
            break;
        }
        *c++ = '\0';
    }
    arguments[count] = nullptr;
    capture_run(count, arguments, environment);
}
