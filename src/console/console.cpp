// The console: text goes straight into the cells of page 0, with an in-band
// colour code, CR, LF, wrap and scroll handled here; the hardware cursor is
// read once at the start of a text and set once at its end.
#include "console/console.h"

#include "platform/interrupts.h"
#include "platform/video.h"
#include "settings/run_settings.h"

ScreenGeometry screen_geometry;

namespace {

constexpr uint8_t TEXT_END = 0x00;
constexpr uint8_t CARRIAGE_RETURN = 0x0D;
constexpr uint8_t LINE_FEED = 0x0A;
constexpr uint16_t LOW_BYTE = 0x00FF;

}  // namespace

void console_setup() {
    screen_geometry = ScreenGeometry{};  // whatever an earlier run in this process left
    dos_set_break_check(false);

    const bool monochrome = (bios_crt_port() & LOW_BYTE) == CRT_PORT_MONOCHROME;
    // 16,000, not 16,384: smaller regen buffers belong to modes we keep as they are.
    if (bios_regen_bytes() >= MODE_SWITCH_REGEN_BYTES) {
        bios_set_video_mode(monochrome ? VIDEO_MODE_MONOCHROME_TEXT : VIDEO_MODE_COLOUR_TEXT);
    }
    ScreenGeometry& g = screen_geometry;
    g.video_segment = monochrome ? VIDEO_SEGMENT_MONOCHROME : VIDEO_SEGMENT_COLOUR;
    g.columns = bios_columns();
    const uint16_t rows_minus_one = bios_rows_minus_one();
    g.scroll_cells = static_cast<uint16_t>(rows_minus_one * g.columns);
    g.screen_bytes = static_cast<uint16_t>((g.scroll_cells + g.columns) * 2);
    g.row_bytes = static_cast<uint16_t>(g.columns * 2);

    // No interrupt may find one handler installed and the other not.
    disable_interrupts();
    install_break_handler();
    install_critical_error_handler();
    enable_interrupts();
}

void console_write(const char* text) {
    if (run_settings.batch) {
        return;
    }
    const ScreenGeometry& g = screen_geometry;
    if (g.row_bytes == 0 || g.screen_bytes < g.row_bytes) {
        return;  // no screen to write on
    }
    uint8_t row = 0;
    uint8_t column = 0;
    bios_get_cursor(VIDEO_PAGE, &row, &column);
    uint32_t position = (static_cast<uint32_t>(row) * g.columns + column) * 2;
    if (position >= g.screen_bytes) {
        // A cursor outside the page is taken to the start of its last row.
        position = static_cast<uint32_t>(g.screen_bytes - g.row_bytes);
    }

    const uint16_t segment = g.video_segment;
    uint8_t attribute = static_cast<uint8_t>(
        (video_load(segment, static_cast<uint16_t>(position + 1)) & BACKGROUND_MASK) | START_COLOUR);

    const uint8_t* byte = reinterpret_cast<const uint8_t*>(text);
    for (;;) {
        const uint8_t b = *byte++;
        if (b == TEXT_END) {
            break;
        }
        if (b == COLOUR_CODE) {
            const uint8_t colour = *byte++;
            if (colour == TEXT_END) {
                break;  // the text ended inside its colour code
            }
            attribute = static_cast<uint8_t>((attribute & BACKGROUND_MASK) | colour);
            continue;
        }
        if (b == CARRIAGE_RETURN) {
            position -= position % g.row_bytes;
            continue;
        }
        if (b == LINE_FEED) {
            position += g.row_bytes;
        } else {
            video_store(segment, static_cast<uint16_t>(position), b, attribute);
            position += 2;
        }
        if (position >= g.screen_bytes) {
            position -= g.row_bytes;
            video_scroll(segment, g.row_bytes, g.scroll_cells, attribute);
        }
    }

    const uint32_t cell = position / 2;
    bios_set_cursor(VIDEO_PAGE, static_cast<uint8_t>(cell / g.columns),
                    static_cast<uint8_t>(cell % g.columns));
}

void set_cursor_shape(uint16_t shape) {
    bios_set_cursor_shape(shape);
}
