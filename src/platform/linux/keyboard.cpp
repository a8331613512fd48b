// The BIOS keyboard on the host: the controlling terminal, read without
// waiting. For the run the terminal is non-canonical, without echo and
// without signal keys; the settings are put back on every way out.
//
// Keys are bytes. A lone ESC byte is the ESC key; an escape sequence (CSI,
// SS3, an Alt combination) is one other key and is dropped whole, so that an
// arrow key never stops a run. Whether an ESC is lone is decided by waiting
// briefly for more bytes, only when the ESC is the last byte that arrived.
//
// Ctrl-C stops a run as ESC does, as a host's user expects of every tool:
// the terminal's interrupt character (signal keys are off for the run) and
// SIGINT (host_keyboard_interrupt) are both read as ESC.
#include "platform/keyboard.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

#include "platform/linux/keyboard.h"

namespace {

constexpr uint8_t ESCAPE_BYTE = 0x1B;
constexpr uint8_t CSI_INTRODUCER = '[';
constexpr uint8_t SS3_INTRODUCER = 'O';
constexpr uint8_t CSI_BODY_FIRST = 0x20;   // intermediate and parameter bytes
constexpr uint8_t CSI_BODY_LAST = 0x3F;
constexpr uint8_t CSI_FINAL_FIRST = 0x40;
constexpr uint8_t CSI_FINAL_LAST = 0x7E;
constexpr size_t SS3_LENGTH = 3;
constexpr size_t ALT_LENGTH = 2;
constexpr int SEQUENCE_WAIT_MS = 10;  // the rest of a sequence comes within this
constexpr size_t BUFFER_SIZE = 64;

struct Keyboard {
    int fd = -1;
    int interrupt_byte = -1;  // the terminal's Ctrl-C, or -1 when it has none
    termios saved{};
    uint8_t bytes[BUFFER_SIZE];
    size_t count = 0;
    bool key_ready = false;
    uint16_t key = 0;
};

Keyboard keyboard;
volatile sig_atomic_t terminal_changed = 0;
volatile sig_atomic_t interrupted = 0;

// Takes what has arrived, without waiting.
void take_bytes() {
    Keyboard& k = keyboard;
    while (k.count < BUFFER_SIZE) {
        const ssize_t got = read(k.fd, k.bytes + k.count, BUFFER_SIZE - k.count);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return;
        }
        k.count += static_cast<size_t>(got);
    }
}

bool wait_for_bytes(int timeout_ms) {
    pollfd p{keyboard.fd, POLLIN, 0};
    for (;;) {
        const int ready = poll(&p, 1, timeout_ms);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        return ready > 0 && (p.revents & POLLIN) != 0;
    }
}

// Decodes the key at the start of `bytes`. Returns the bytes it takes, or 0
// when a sequence may still be arriving and `complete` is false; *is_key is
// false for a sequence that is dropped.
size_t decode(const uint8_t* bytes, size_t count, bool complete, uint16_t* key, bool* is_key) {
    *is_key = false;
    if (bytes[0] == keyboard.interrupt_byte) {
        *key = KEY_ESCAPE;
        *is_key = true;
        return 1;
    }
    if (bytes[0] != ESCAPE_BYTE) {
        *key = bytes[0];  // scan code 0: never the ESC key
        *is_key = true;
        return 1;
    }
    if (count == 1) {
        if (!complete) {
            return 0;
        }
        *key = KEY_ESCAPE;
        *is_key = true;
        return 1;
    }
    const uint8_t second = bytes[1];
    if (second == ESCAPE_BYTE) {
        *key = KEY_ESCAPE;  // ESC pressed twice: the first is a key of its own
        *is_key = true;
        return 1;
    }
    if (second == CSI_INTRODUCER) {
        size_t i = 2;
        while (i < count && bytes[i] >= CSI_BODY_FIRST && bytes[i] <= CSI_BODY_LAST) {
            ++i;
        }
        if (i == count) {
            return complete ? count : 0;
        }
        if (bytes[i] >= CSI_FINAL_FIRST && bytes[i] <= CSI_FINAL_LAST) {
            return i + 1;
        }
        return i;  // broken off: the odd byte is a key of its own
    }
    if (second == SS3_INTRODUCER) {
        if (count < SS3_LENGTH) {
            return complete ? count : 0;
        }
        return SS3_LENGTH;
    }
    return ALT_LENGTH;
}

void drop_bytes(size_t n) {
    Keyboard& k = keyboard;
    memmove(k.bytes, k.bytes + n, k.count - n);
    k.count -= n;
}

// Finds the next key among the bytes that have arrived.
bool next_key(uint16_t* key) {
    Keyboard& k = keyboard;
    for (;;) {
        take_bytes();
        if (k.count == 0) {
            return false;
        }
        bool is_key = false;
        size_t used = decode(k.bytes, k.count, k.count == BUFFER_SIZE, key, &is_key);
        if (used == 0) {
            const size_t before = k.count;
            if (wait_for_bytes(SEQUENCE_WAIT_MS)) {
                take_bytes();
            }
            if (k.count > before) {
                continue;
            }
            used = decode(k.bytes, k.count, true, key, &is_key);
        }
        drop_bytes(used);
        if (is_key) {
            return true;
        }
    }
}

}  // namespace

void host_keyboard_start() {
    Keyboard& k = keyboard;
    const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return;  // no controlling terminal: no key is ever waiting
    }
    // A run in the background leaves the terminal to the foreground job.
    termios settings{};
    if (tcgetpgrp(fd) != getpgrp() || tcgetattr(fd, &settings) != 0) {
        close(fd);
        return;
    }
    k.fd = fd;
    k.saved = settings;
    // The user's interrupt character, whether or not their terminal had its
    // signal keys on.
    if (settings.c_cc[VINTR] != _POSIX_VDISABLE) {
        k.interrupt_byte = settings.c_cc[VINTR];
    }
    settings.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    // TCSANOW: keys typed before the run stay queued for the first poll.
    if (tcsetattr(fd, TCSANOW, &settings) == 0) {
        terminal_changed = 1;
    }
}

void host_keyboard_restore() {
    if (terminal_changed != 0) {
        terminal_changed = 0;
        tcsetattr(keyboard.fd, TCSANOW, &keyboard.saved);
    }
}

void host_keyboard_interrupt() { interrupted = 1; }

bool bios_key_waiting() {
    Keyboard& k = keyboard;
    if (interrupted != 0 || k.key_ready) {
        return true;
    }
    if (k.fd < 0) {
        return false;
    }
    k.key_ready = next_key(&k.key);
    return k.key_ready;
}

uint16_t bios_read_key() {
    Keyboard& k = keyboard;
    if (interrupted != 0) {
        interrupted = 0;
        return KEY_ESCAPE;
    }
    if (k.fd < 0) {
        return 0;  // nothing will ever come; callers ask bios_key_waiting first
    }
    while (!bios_key_waiting()) {
        wait_for_bytes(-1);
    }
    k.key_ready = false;
    return k.key;
}
