// The console: set-up, the direct-video text writer, the cursor shape.
#pragma once
#include <cstdint>

constexpr uint16_t CURSOR_HIDDEN = 0x2000;
constexpr uint16_t CURSOR_NORMAL = 0x0607;

constexpr uint8_t COLOUR_CODE = 0xFF;          // the next byte sets the colour
constexpr uint8_t START_COLOUR = 0x0E;         // yellow; every text starts in it
constexpr uint8_t BACKGROUND_MASK = 0xF0;
constexpr uint16_t MODE_SWITCH_REGEN_BYTES = 16000;

struct ScreenGeometry {
    uint16_t video_segment = 0xB800;
    uint16_t columns = 80;
    uint16_t scroll_cells = 1920;   // (rows - 1) x columns
    uint16_t screen_bytes = 4000;   // rows x columns x 2
    uint16_t row_bytes = 160;       // columns x 2
};

extern ScreenGeometry screen_geometry;

void console_setup();
// Writes a zero-ended text at the cursor of page 0; nothing in batch mode.
void console_write(const char* text);
void set_cursor_shape(uint16_t shape);
