#include "netboot/screen.h"

#include "netboot/netboot.h"

namespace {

constexpr uint16_t BIOS_COM1_PORT = 0x400;  // 0040:0000, 0 when there is none
// The UART's registers, from the port's base.
constexpr uint16_t DIVISOR_LOW = 0;         // while the divisor latch is on
constexpr uint16_t DIVISOR_HIGH = 1;
constexpr uint16_t LINE_CONTROL = 3;
constexpr uint16_t LINE_STATUS = 5;
constexpr uint8_t TRANSMIT_EMPTY = 0x20;
constexpr uint8_t WORD_LENGTH = 0x03;       // of the line control register
constexpr uint8_t EIGHT_BITS = 0x03;
constexpr uint8_t DIVISOR_LATCH = 0x80;
constexpr uint8_t EIGHT_NONE_ONE = 0x03;    // 8 data bits, no parity, one stop bit
constexpr uint8_t DIVISOR_115200 = 1;
constexpr uint16_t TRANSMIT_TRIES = 10000;  // a port with nothing behind it never empties
constexpr uint8_t PAGE = 0;
constexpr uint8_t ATTRIBUTE = 0x07;

bool serial_ready;

// A BIOS without console redirection leaves the port at the UART's
// power-on format, 5 data bits; one with it has set 8 bits and a speed of
// its own, which stays.
void serial_format(uint16_t port) {
    const uint16_t line_control = static_cast<uint16_t>(port + LINE_CONTROL);
    const uint8_t format = port_in(line_control);
    if ((format & (WORD_LENGTH | DIVISOR_LATCH)) == EIGHT_BITS) {
        return;
    }
    port_out(line_control, static_cast<uint8_t>(format | DIVISOR_LATCH));
    if (port_in(static_cast<uint16_t>(port + DIVISOR_LOW)) == 0 && port_in(static_cast<uint16_t>(port + DIVISOR_HIGH)) == 0) {
        port_out(static_cast<uint16_t>(port + DIVISOR_LOW), DIVISOR_115200);
        port_out(static_cast<uint16_t>(port + DIVISOR_HIGH), 0);
    }
    port_out(line_control, EIGHT_NONE_ONE);
}

void serial_character(char c) {
    const uint16_t port = low_word(BIOS_COM1_PORT);
    if (port == 0) {
        return;
    }
    if (!serial_ready) {
        serial_format(port);
        serial_ready = true;
    }
    for (uint16_t i = 0; i < TRANSMIT_TRIES && (port_in(static_cast<uint16_t>(port + LINE_STATUS)) & TRANSMIT_EMPTY) == 0;
         ++i) {
    }
    port_out(port, static_cast<uint8_t>(c));
}

void character(char c) {
    Registers r{};
    r.eax = 0x0E00u | static_cast<uint8_t>(c);
    r.ebx = PAGE << 8 | ATTRIBUTE;
    int10_call(&r);
    serial_character(c);
}

}  // namespace

void screen_text(const char* text) {
    for (; *text != 0; ++text) {
        character(*text);
    }
}

void screen_number(uint32_t value) {
    char digits[16];
    uint8_t count = 0;
    do {
        // Digits are stored lowest first and commas count too, so separators fall at indexes 3, 7
        // and 11. 4294967295 fills 13 of the 16 places.
        if (count % 4 == 3) {
            digits[count++] = ',';
        }
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) {
        character(digits[--count]);
    }
}

void screen_hex(uint16_t value) {
    constexpr const char* HEX_DIGITS = "0123456789ABCDEF";
    screen_text("0x");
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
        const uint8_t digit = static_cast<uint8_t>((value >> shift) & 15);
        // The last two digits are kept even when zero: 0 gives 0x00, 0x100 gives 0x100.
        if (digit != 0 || started || shift <= 4) {
            character(HEX_DIGITS[digit]);
            started = true;
        }
    }
}

void screen_end_line() {
    screen_text("\r\n");
}
