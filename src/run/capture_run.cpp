// The capture run: every step in its order, then the closing report.
#include "run/capture_run.h"

#include <cstring>

#include "capture/boot_sector.h"
#include "capture/root_files.h"
#include "console/console.h"
#include "image/image_file.h"
#include "image/staging_buffer.h"
#include "platform/process.h"
#include "run/command_line.h"
#include "run/exit_status.h"
#include "run/run_settings.h"

namespace {

constexpr const char* REPORT_START = "\r\n\r\n";
constexpr const char* REPORT_BYTES = " \xff\x0f" "Bytes Copied in \xff\x0e";
constexpr const char* REPORT_FILES = "\xff\x0f files\r\n\xff\x0b" "Good-Bye!\r\n";
constexpr char SEARCH_PATTERN[] = "A:\\*.*";

char* append_text(char* at, const char* text) {
    const size_t length = strlen(text);
    memcpy(at, text, length);
    return at + length;
}

char* append_decimal(char* at, uint32_t value) {
    char digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) {
        *at++ = digits[--count];
    }
    return at;
}

}  // namespace

static_assert(REPORT_SIZE <= TEXT_BUFFER_SIZE, "the report is composed in text_buffer");

void compose_report(char* text, uint32_t bytes_copied, uint32_t file_count) {
    char* at = append_text(text, REPORT_START);
    at = append_decimal(at, bytes_copied);
    at = append_text(at, REPORT_BYTES);
    at = append_decimal(at, file_count);
    at = append_text(at, REPORT_FILES);
    *at = '\0';
}

void capture_run(int count, char** arguments, char* const* environment) {
    // One process makes one capture; the records start from their initial
    // values even when a test runs several captures in one process.
    run_settings = RunSettings{};
    staging = StagingBuffer{};
    image_file = ImageFile{};
    screen_geometry = ScreenGeometry{};
    memset(text_buffer, 0, TEXT_BUFFER_SIZE);
    memcpy(text_buffer, SEARCH_PATTERN, sizeof SEARCH_PATTERN);

    console_setup();
    ExitStatus status = parse_command_line(count, arguments, environment);
    if (status != EXIT_GO_ON) {
        dos_exit(status);
    }
    // Memory before the file, so that a run short of memory leaves no file.
    status = acquire_buffer();
    if (status != EXIT_GO_ON) {
        dos_exit(status);
    }
    status = create_image(run_settings.image_path, run_settings.replace, run_settings.image_path_cut);
    if (status != EXIT_GO_ON) {
        dos_exit(status);
    }

    // From here on every failure ends the process through fatal_stop.
    capture_boot_sector();
    set_cursor_shape(CURSOR_HIDDEN);
    const CaptureTally tally = capture_root_files(run_settings.drive);
    finish();
    close_image();
    set_cursor_shape(CURSOR_NORMAL);

    compose_report(text_buffer, tally.bytes_copied, tally.file_count);
    console_write(text_buffer);
    dos_exit(EXIT_COMPLETED);
}
