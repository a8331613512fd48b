/*
 * Creates files under randomly drawn names and leaves it to exclusive creation in the kernel to
 * settle clashes. A named temporary file gets a fresh random part each time its name proves taken,
 * up to a fixed number of tries. A scratch file is first asked for without any name, and otherwise
 * made under one that is unlinked at once. Either way the caller owns the descriptor, which is
 * closed on exec.
 */
#include "host/temporary_files.h"

#include <fcntl.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t RANDOM_CHARS = 12;
constexpr size_t FIXED_CHARS = 2 + RANDOM_CHARS;  // the two dots and the random part
constexpr int NAME_TRIES = 64;
constexpr const char* DEFAULT_TEMPORARY_DIRECTORY = "/tmp";
constexpr const char* UNIQUE_PART = "-XXXXXX";
constexpr mode_t UNNAMED_MODE = 0600;

// `count` may be at most RANDOM_CHARS, the size of `bytes`, and `out` needs one place more for the
// zero.
void random_chars(char* out, size_t count) {
    static const char ALPHABET[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    constexpr size_t ALPHABET_SIZE = sizeof ALPHABET - 1;
    uint8_t bytes[RANDOM_CHARS];
    if (getrandom(bytes, count, GRND_NONBLOCK) != static_cast<ssize_t>(count)) {
        // No entropy yet: the clock and the process still make clashes
        // unlikely, and O_EXCL makes them harmless.
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        uint64_t mix = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 20) ^
                       (static_cast<uint64_t>(getpid()) << 40);
        for (size_t i = 0; i < count; ++i) {
            mix = mix * 6364136223846793005ULL + 1442695040888963407ULL;
            // The top byte is taken because the low bits of such a generator repeat after short
            // periods.
            bytes[i] = static_cast<uint8_t>(mix >> 56);
        }
    }
    // 62 characters do not divide 256 evenly: the first eight come from five byte values each, the
    // others from four. Byte 250 gives 250 - 248 = 2, the letter c. Names only need to differ, so
    // this bias does no harm.
    for (size_t i = 0; i < count; ++i) out[i] = ALPHABET[bytes[i] % ALPHABET_SIZE];
    out[count] = '\0';
}

void make_name(char* out, const char* name) {
    size_t keep = strlen(name);
    // With a NAME_MAX of 255, a name of 250 bytes is cut to 241: 1 + 241 + 1 + 12 makes 255, and
    // the closing zero fills the buffer's last byte.
    if (keep > NAME_MAX - FIXED_CHARS) keep = NAME_MAX - FIXED_CHARS;
    out[0] = '.';
    memcpy(out + 1, name, keep);
    out[1 + keep] = '.';
    random_chars(out + 2 + keep, RANDOM_CHARS);
}

}  // namespace

int os_create_temporary(int directory_fd, const char* name, mode_t mode,
                          char temporary_name[HOST_TEMPORARY_NAME_BYTES]) {
    for (int attempt = 0; attempt < NAME_TRIES; ++attempt) {
        make_name(temporary_name, name);
        int fd;
        do {
            fd = openat(directory_fd, temporary_name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        } while (fd < 0 && errno == EINTR);
        // Only a taken name is worth another draw; any other error would meet the next name as
        // well and is returned at once.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;  // errno is EEXIST
}

int os_create_unnamed_temporary(const char* program) {
    const char* directory = getenv("TMPDIR");
    if (directory == nullptr || directory[0] == '\0') {
        directory = DEFAULT_TEMPORARY_DIRECTORY;
    }
    int fd = open(directory, O_TMPFILE | O_RDWR | O_CLOEXEC, UNNAMED_MODE);
    if (fd >= 0) {
        return fd;
    }
    // A file system without O_TMPFILE: a named file, unlinked at once.
    const size_t length = strlen(directory);
    const size_t program_length = strlen(program);
    // For "/tmp" and a program "abc" this is 4 + 1 + 3 + 7 + 1 = 16 bytes, the last for the zero.
    // The buffer must be writable, since mkostemp replaces the X characters in place.
    char* name = static_cast<char*>(malloc(length + 1 + program_length + strlen(UNIQUE_PART) + 1));
    if (name == nullptr) {
        errno = ENOMEM;
        return -1;
    }
    memcpy(name, directory, length);
    name[length] = '/';
    memcpy(name + length + 1, program, program_length);
    strcpy(name + length + 1 + program_length, UNIQUE_PART);
    fd = mkostemp(name, O_CLOEXEC);
    if (fd >= 0) {
        unlink(name);
    }
    free(name);
    return fd;
}
