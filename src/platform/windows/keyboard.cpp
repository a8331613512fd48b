// The BIOS keyboard on Windows: the console's input events, read without
// waiting. For the run the console input is neither line-edited nor echoed;
// its mode is put back on every way out.
//
// A key press is one key; releases, mouse, focus and size events, and
// presses of Shift, Ctrl and Alt alone are dropped, as the BIOS queues no
// such thing. ESC is known by its virtual key: a console may report it with
// no character.
#include "platform/keyboard.h"

#include <windows.h>
#include "platform/windows/keyboard.h"

namespace {

constexpr uint8_t ESCAPE_CHARACTER = 0x1B;
constexpr unsigned SCAN_CODE_SHIFT = 8;

struct Keyboard {
    HANDLE input = INVALID_HANDLE_VALUE;
    DWORD saved_mode = 0;
    bool mode_changed = false;
};

Keyboard keyboard;
volatile LONG interrupted = 0;  // set by the control handler's thread

bool is_modifier(WORD key) {
    return key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU || key == VK_CAPITAL ||
           key == VK_NUMLOCK || key == VK_SCROLL || key == VK_LWIN || key == VK_RWIN;
}

// The record as a BIOS key; false for a record that is no key.
bool as_key(const INPUT_RECORD& record, uint16_t* key) {
    if (record.EventType != KEY_EVENT) {
        return false;
    }
    const KEY_EVENT_RECORD& event = record.Event.KeyEvent;
    if (!event.bKeyDown || is_modifier(event.wVirtualKeyCode)) {
        return false;
    }
    if (event.wVirtualKeyCode == VK_ESCAPE || event.uChar.UnicodeChar == ESCAPE_CHARACTER) {
        *key = KEY_ESCAPE;
        return true;
    }
    const uint8_t character = event.uChar.UnicodeChar < 0x80 ? static_cast<uint8_t>(event.uChar.UnicodeChar) : 0;
    *key = static_cast<uint16_t>((event.wVirtualScanCode & 0xFF) << SCAN_CODE_SHIFT | character);
    return true;
}

// Drops the records ahead of the next key; true when a key is next.
bool key_next(uint16_t* key) {
    for (;;) {
        INPUT_RECORD record;
        DWORD count = 0;
        if (!PeekConsoleInputW(keyboard.input, &record, 1, &count) || count == 0) {
            return false;
        }
        if (as_key(record, key)) {
            return true;
        }
        ReadConsoleInputW(keyboard.input, &record, 1, &count);
    }
}

}  // namespace

void host_keyboard_start() {
    Keyboard& k = keyboard;
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (input == nullptr || input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode)) {
        return;  // no console input: no key is ever waiting
    }
    k.input = input;
    k.saved_mode = mode;
    // Processed: Ctrl-C goes to the control handler, which stops the run as ESC does.
    k.mode_changed = SetConsoleMode(input, ENABLE_PROCESSED_INPUT) != 0;
}

void host_keyboard_restore() {
    if (keyboard.mode_changed) {
        keyboard.mode_changed = false;
        SetConsoleMode(keyboard.input, keyboard.saved_mode);
    }
}

void host_keyboard_interrupt() { InterlockedExchange(&interrupted, 1); }

bool bios_key_waiting() {
    if (interrupted != 0) return true;
    uint16_t key = 0;
    return keyboard.input != INVALID_HANDLE_VALUE && key_next(&key);
}

uint16_t bios_read_key() {
    if (InterlockedExchange(&interrupted, 0) != 0) return KEY_ESCAPE;
    if (keyboard.input == INVALID_HANDLE_VALUE) {
        return 0;  // nothing will ever come; callers ask bios_key_waiting first
    }
    uint16_t key = 0;
    while (!key_next(&key)) {
        WaitForSingleObject(keyboard.input, INFINITE);
    }
    INPUT_RECORD record;
    DWORD count = 0;
    ReadConsoleInputW(keyboard.input, &record, 1, &count);
    return key;
}
