/*
 * Takes a new file from a hidden temporary name to its final one, or removes it. Creation builds
 * the name in the target's directory and opens the file; placing it closes the handle, moves the
 * file and corrects its attributes. `file` tells whether a handle is still to be closed and `live`
 * whether a temporary file is still to be deleted. Creation, hand-over and move update them under
 * the stop lock, so a clean-up that holds it finds the two in agreement with the disk.
 */
#include "host/windows/beside_files.h"

#include <cstdint>
#include <cstring>
#include <cwchar>

#include "host/stop_lock.h"

namespace {

constexpr size_t RANDOM_CHARACTERS = 12;
constexpr int NAME_TRIES = 64;

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Letters and digits that no other run is likely to draw; CREATE_NEW decides.
void random_characters(wchar_t* out) {
    static const char ALPHABET[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    constexpr size_t ALPHABET_SIZE = sizeof ALPHABET - 1;
    // The state is kept between calls, so two draws within one tick of the counter still differ.
    static uint64_t mix = 0;
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    mix ^= static_cast<uint64_t>(now.QuadPart) ^ (static_cast<uint64_t>(GetCurrentProcessId()) << 40);
    for (size_t i = 0; i < RANDOM_CHARACTERS; ++i) {
        mix = mix * 6364136223846793005ULL + 1442695040888963407ULL;
        out[i] = static_cast<wchar_t>(ALPHABET[(mix >> 33) % ALPHABET_SIZE]);
    }
    out[RANDOM_CHARACTERS] = L'\0';
}

// Resetting the field makes a second call do nothing, so placing and then removing a file never
// closes a handle twice.
void close_handle(BesideFile* file) {
    // A record never used holds no handle (null) either.
    if (file->file != INVALID_HANDLE_VALUE && file->file != nullptr) {
        CloseHandle(file->file);
        file->file = INVALID_HANDLE_VALUE;
    }
}

}  // namespace

// "C:\dir\a.txt" gives 7, a bare name gives 0, and a path that ends in a separator gives its own
// length. A colon counts only at index 1, behind a drive letter.
size_t os_path_name_at(const wchar_t* path) {
    size_t at = 0;
    for (size_t i = 0; path[i] != L'\0'; ++i) {
        if (is_separator(path[i]) || (i == 1 && path[i] == L':')) {
            at = i + 1;
        }
    }
    return at;
}

HANDLE os_create_unique(wchar_t* path, size_t size, DWORD access, DWORD share, DWORD flags) {
    const size_t length = wcslen(path);
    // A path of 5 characters needs a size of at least 18: 5, the 12 random ones and the zero.
    if (length + RANDOM_CHARACTERS >= size) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return INVALID_HANDLE_VALUE;
    }
    for (int attempt = 0; attempt < NAME_TRIES; ++attempt) {
        // `length` was measured before the first try, so each new draw overwrites the last one
        // instead of growing the path.
        random_characters(path + length);
        const HANDLE file = CreateFileW(path, access, share, nullptr, CREATE_NEW, flags, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) {
            return file;
        }
    }
    return INVALID_HANDLE_VALUE;  // GetLastError() is ERROR_FILE_EXISTS
}

bool os_beside_create(BesideFile* file, const wchar_t* path) {
    // The record is set before anything can fail, so os_beside_remove finds nothing to do after a
    // failed creation.
    file->file = INVALID_HANDLE_VALUE;
    file->live = false;
    const size_t name_at = os_path_name_at(path);
    const size_t length = wcslen(path);
    if (length + HOST_BESIDE_EXTRA_CHARACTERS >= HOST_PATH_CHARACTERS) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    wchar_t* out = file->temporary_path;
    // For "D:\x\a.txt" name_at is 5 and the length 10: the result is "D:\x\.a.txt." with its zero
    // at index 12, where os_create_unique appends the random part.
    memcpy(out, path, sizeof(wchar_t) * name_at);
    out[name_at] = L'.';
    memcpy(out + name_at + 1, path + name_at, sizeof(wchar_t) * (length - name_at));
    out[length + 1] = L'.';
    out[length + 2] = L'\0';
    // The lock spans both the creation and the setting of `live`. A stop between the two would see
    // no live file and leave the new one behind.
    os_hold_stop();
    file->file = os_create_unique(out, HOST_PATH_CHARACTERS, GENERIC_WRITE | DELETE,
                                    FILE_SHARE_WRITE | FILE_SHARE_DELETE,  // for the unbuffered writes (host/file_writer.h)
                                    FILE_ATTRIBUTE_HIDDEN);
    // Kept before the lock is released, so that no call made there can replace the error the
    // caller is to see.
    const DWORD error = GetLastError();
    file->live = file->file != INVALID_HANDLE_VALUE;
    os_release_stop();
    SetLastError(error);
    return file->live;
}

// The handle is only forgotten here, not closed: its value may already belong to another object,
// which a second close would hit.
void os_beside_handle_closed(BesideFile* file) {
    os_hold_stop();
    file->file = INVALID_HANDLE_VALUE;
    os_release_stop();
}

bool os_beside_place(BesideFile* file, const wchar_t* path, bool replace) {
    os_hold_stop();
    close_handle(file);
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    const bool moved = MoveFileExW(file->temporary_path, path, flags) != 0;
    const DWORD error = GetLastError();
    // After a failed move `live` stays true, so os_beside_remove can still delete the temporary
    // file.
    if (moved) {
        file->live = false;
    }
    os_release_stop();
    if (!moved) {
        SetLastError(error);
        return false;
    }
    // The hidden bit of the temporary name moves with the file; a new file
    // carries the archive bit, as any does.
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        SetFileAttributesW(path, (attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN)) | FILE_ATTRIBUTE_ARCHIVE);
    }
    return true;
}

void os_beside_remove(BesideFile* file) {
    close_handle(file);
    if (file->live) {
        // Windows deletes no read-only file.
        SetFileAttributesW(file->temporary_path, FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(file->temporary_path);
        file->live = false;
    }
}
