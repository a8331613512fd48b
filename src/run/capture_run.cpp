// The capture run: every step in its order, then the closing report.
#include "run/capture_run.h"

#include <cstring>

#include "capture/boot_sector.h"
#include "capture/root_files.h"
#include "console/console.h"
#include "image/writer/image_file.h"
#include "image/writer/staging_buffer.h"
#include "platform/process.h"
#include "run/command_line.h"
#include "settings/exit_status.h"
#include "settings/run_settings.h"

namespace {

constexpr const char* REPORT_START = "\r\n\r\n";
constexpr const char* REPORT_BYTES = " \xff\x0f" "Bytes Copied in \xff\x0e";
constexpr const char* REPORT_FILES = "\xff\x0f files\r\n\xff\x0b" "Good-Bye!\r\n";

char* append_text(char* at, const char* text) {
    const size_t length = strlen(text);
    memcpy(at, text, length);
    return at + length;
}

constexpr int UINT64_DIGITS = 20;  // 18,446,744,073,709,551,615
constexpr int VALUE_PIECES = 4;    // 16-bit pieces of a 64-bit value, most significant first
constexpr int PIECE_BITS = 16;
constexpr uint32_t DECIMAL_BASE = 10;

// The digits come from long division by ten over the value's 16-bit pieces:
// each step divides a 32-bit number, so no 64-bit division is needed (a
// 16-bit target has none).
char* append_decimal(char* at, uint64_t value) {
    uint16_t pieces[VALUE_PIECES] = {
        static_cast<uint16_t>(value >> (3 * PIECE_BITS)), static_cast<uint16_t>(value >> (2 * PIECE_BITS)),
        static_cast<uint16_t>(value >> PIECE_BITS), static_cast<uint16_t>(value)};
    char digits[UINT64_DIGITS];
    int count = 0;
    bool left = true;
    while (left) {
        uint32_t remainder = 0;
        left = false;
        for (uint16_t& piece : pieces) {
            const uint32_t current = (remainder << PIECE_BITS) | piece;
            piece = static_cast<uint16_t>(current / DECIMAL_BASE);
            remainder = current % DECIMAL_BASE;
            left = left || piece != 0;
        }
        digits[count++] = static_cast<char>('0' + remainder);
    }
    while (count > 0) {
        *at++ = digits[--count];
    }
    return at;
}

}  // namespace

static_assert(REPORT_SIZE <= CAPTURE_LINE_SIZE, "the report is composed in capture_line");

void compose_report(char* text, uint64_t bytes_copied, uint32_t file_count) {
    char* at = append_text(text, REPORT_START);
    at = append_decimal(at, bytes_copied);
    at = append_text(at, REPORT_BYTES);
    at = append_decimal(at, file_count);
    at = append_text(at, REPORT_FILES);
    *at = '\0';
}

void capture_run(int count, char** arguments, char* const* environment) {
    console_setup();
    ExitStatus status = parse_command_line(count, arguments, environment);
    if (status != EXIT_GO_ON) {
        dos_exit(status);
    }
    dos_note_source_drive(run_settings.drive);
    // Memory before the file, so that a run short of memory leaves no file.
    status = acquire_buffer();
    if (status != EXIT_GO_ON) {
        dos_exit(status);
    }
    status = create_image(run_settings.image_path, run_settings.replace, run_settings.image_path_too_long);
    if (status != EXIT_GO_ON) {
        dos_exit(status);
    }

    // From here on every failure ends the process through fatal_stop.
    capture_boot_sector();
    set_cursor_shape(CURSOR_HIDDEN);
    const CaptureTally tally = capture_root_files(run_settings.drive);
    staging_write_last();
    close_image();
    set_cursor_shape(CURSOR_NORMAL);

    compose_report(capture_line, tally.bytes_copied, tally.file_count);
    console_write(capture_line);
    dos_exit(EXIT_COMPLETED);
}
