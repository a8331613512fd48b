// Host paths and crash-safe image files on Windows.
//
// The image goes to ".NAME.xxxxxxxxxxxx" (hidden) in the image's own
// directory; the commit flushes it and moves it under NAME with
// MOVEFILE_WRITE_THROUGH, so the image path holds either nothing new or the
// whole image. Only a stale hidden temporary file can survive a killed
// process; every other way out removes it. Paths are UTF-8 from the core,
// UTF-16 for the file system: drive letters, relative and UNC paths alike.
#include "platform/windows/image_files.h"

#include <cstring>
#include <cwchar>
#include <initializer_list>

#include "host/windows/last_error.h"
#include "platform/files.h"
#include "platform/hosted/diagnosis.h"
#include "platform/windows/host.h"
#include "platform/windows/sources.h"
#include "host/windows/paths.h"
#include "run/run_settings.h"

namespace {

constexpr DWORD PATH_CHARACTERS = 32768;  // the longest path Windows has
constexpr unsigned TEMP_SUFFIX_DIGITS = 12;
constexpr size_t TEMP_EXTRA_CHARACTERS = 2 + TEMP_SUFFIX_DIGITS;  // ".NAME.xxxxxxxxxxxx"
constexpr int TEMP_ATTEMPTS = 16;
const wchar_t HEX_DIGITS[] = L"0123456789ABCDEF";
const wchar_t LONG_PATH_PREFIX[] = L"\\\\?\\";  // \\?\C:\...
constexpr size_t LONG_PATH_PREFIX_CHARACTERS = 4;
// COM and LPT take these as their numbers too.
const wchar_t SUPERSCRIPT_DIGITS[] = L"\u00b9\u00b2\u00b3";

enum SlotState : uint8_t { SLOT_FREE, SLOT_OPEN, SLOT_CLOSED };

struct ImageSlot {
    SlotState state;
    bool replace;
    bool committed;
    bool temp_live;  // the temporary file exists under temp_path
    HANDLE file;
    char given[4096];
    wchar_t final_path[PATH_CHARACTERS];
    wchar_t temp_path[PATH_CHARACTERS];
};

ImageSlot slots[HOST_IMAGE_SLOTS];
wchar_t scratch[PATH_CHARACTERS];
wchar_t scratch_full[PATH_CHARACTERS];
wchar_t source_path[PATH_CHARACTERS];

wchar_t upper(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The full path of a UTF-8 path, long-path prefixed when it or its
// temporary name would reach MAX_PATH; false when it cannot be had.
bool full_path(const char* path, wchar_t* full) {
    if (path[0] == '\0' || !host_widen(path, scratch, PATH_CHARACTERS)) {
        return false;
    }
    const DWORD length = GetFullPathNameW(scratch, PATH_CHARACTERS, full, nullptr);
    return length > 0 && length < PATH_CHARACTERS && host_path_allow_long(full, PATH_CHARACTERS, TEMP_EXTRA_CHARACTERS);
}

size_t name_offset(const wchar_t* path) {
    size_t offset = 0;
    for (size_t i = 0; path[i] != L'\0'; ++i) {
        if (is_separator(path[i]) || (i == 1 && path[i] == L':')) {
            offset = i + 1;
        }
    }
    return offset;
}

uint16_t create_error(DWORD error) {
    switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return DOS_ERROR_FILE_EXISTS;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_DRIVE:
        return DOS_ERROR_PATH_NOT_FOUND;
    case ERROR_TOO_MANY_OPEN_FILES:
        return DOS_ERROR_TOO_MANY_OPEN;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return DOS_ERROR_DISK_FULL;
    default:
        return DOS_ERROR_ACCESS_DENIED;
    }
}

bool is_disk_full(DWORD error) { return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL; }

bool same_file(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

bool identify(const wchar_t* path, BY_HANDLE_FILE_INFORMATION* info) {
    const HANDLE h = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool known = GetFileInformationByHandle(h, info) != 0;
    CloseHandle(h);
    return known;
}

// True when the file at path is one a drive letter reads: sources are only
// ever read. Every letter the environment names counts, not only the run's.
bool names_a_source(const wchar_t* path) {
    BY_HANDLE_FILE_INFORMATION target;
    if (!identify(path, &target)) {
        return false;
    }
    for (uint8_t drive = 0; drive < DRIVE_COUNT; ++drive) {
        BY_HANDLE_FILE_INFORMATION source;
        if (host_source_image_path(drive, source_path, PATH_CHARACTERS) && identify(source_path, &source) &&
            same_file(source, target)) {
            return true;
        }
    }
    return false;
}

// True when the full path lies on the drive the run reads as a raw drive
// (A:\X.QVT while reading \\.\A:): an image there would be written onto
// the source while it is read. The command line is parsed before any image
// is created, so the run's drive is known here.
bool on_the_raw_source(const wchar_t* path) {
    if (wcsncmp(path, LONG_PATH_PREFIX, LONG_PATH_PREFIX_CHARACTERS) == 0) {
        path += LONG_PATH_PREFIX_CHARACTERS;
    }
    const uint8_t drive = run_settings.drive;
    return drive < DRIVE_COUNT && upper(path[0]) == static_cast<wchar_t>(L'A' + drive) && path[1] == L':' &&
           !host_source_image_path(drive, source_path, PATH_CHARACTERS);
}

bool is_source(const wchar_t* path) { return on_the_raw_source(path) || names_a_source(path); }

// A name unlikely to be taken; CREATE_NEW decides.
void make_temp_path(ImageSlot* slot, int attempt) {
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    uint64_t seed = static_cast<uint64_t>(counter.QuadPart) ^ (static_cast<uint64_t>(GetCurrentProcessId()) << 32) ^
                    static_cast<uint64_t>(attempt) * 0x9E3779B97F4A7C15ULL;
    const size_t offset = name_offset(slot->final_path);
    wchar_t* out = slot->temp_path;
    memcpy(out, slot->final_path, offset * sizeof(wchar_t));
    size_t at = offset;
    out[at++] = L'.';
    for (const wchar_t* c = slot->final_path + offset; *c != L'\0'; ++c) {
        out[at++] = *c;
    }
    out[at++] = L'.';
    for (unsigned i = 0; i < TEMP_SUFFIX_DIGITS; ++i) {
        out[at++] = HEX_DIGITS[seed & 0xF];
        seed = seed >> 4 | seed << 60;
    }
    out[at] = L'\0';
}

uint16_t create_temp(ImageSlot* slot) {
    const size_t length = wcslen(slot->final_path);
    if (length + TEMP_EXTRA_CHARACTERS >= PATH_CHARACTERS) {
        return DOS_ERROR_PATH_NOT_FOUND;
    }
    DWORD error = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < TEMP_ATTEMPTS && error == ERROR_FILE_EXISTS; ++attempt) {
        make_temp_path(slot, attempt);
        host_hold_stop();
        slot->file = CreateFileW(slot->temp_path, GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_HIDDEN, nullptr);
        error = slot->file == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
        slot->temp_live = error == ERROR_SUCCESS;
        host_release_stop();
    }
    if (error != ERROR_SUCCESS) {
        diagnose_file("cannot create", slot->given, host_system_message(error));
        return create_error(error);
    }
    if (GetFileType(slot->file) != FILE_TYPE_DISK) {
        host_hold_stop();
        CloseHandle(slot->file);
        slot->file = INVALID_HANDLE_VALUE;
        DeleteFileW(slot->temp_path);
        slot->temp_live = false;
        host_release_stop();
        return DOS_ERROR_ACCESS_DENIED;  // no file of the disk: a device
    }
    return DOS_OK;
}

void remove_temp(ImageSlot* slot) {
    host_hold_stop();
    if (slot->file != INVALID_HANDLE_VALUE) {
        CloseHandle(slot->file);
        slot->file = INVALID_HANDLE_VALUE;
    }
    if (slot->temp_live) {
        DeleteFileW(slot->temp_path);
        slot->temp_live = false;
    }
    host_release_stop();
}

ImageSlot* open_slot(int index) {
    if (index < 0 || index >= HOST_IMAGE_SLOTS || slots[index].state != SLOT_OPEN) {
        return nullptr;
    }
    return &slots[index];
}

int take_slot() {
    // A closed slot is kept for its dos_delete; it is reused only when no
    // slot was ever free.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < HOST_IMAGE_SLOTS; ++i) {
            if (slots[i].state == SLOT_FREE || (pass == 1 && slots[i].state == SLOT_CLOSED)) {
                return i;
            }
        }
    }
    return -1;
}

uint16_t delete_error(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND ? DOS_ERROR_FILE_NOT_FOUND
           : error == ERROR_PATH_NOT_FOUND ? DOS_ERROR_PATH_NOT_FOUND
                                           : DOS_ERROR_ACCESS_DENIED;
}

uint16_t delete_path(const wchar_t* path) {
    return DeleteFileW(path) ? DOS_OK : delete_error(GetLastError());
}

}  // namespace

bool host_is_device_name(const wchar_t* path) {
    // The device namespace itself.
    if (is_separator(path[0]) && is_separator(path[1]) && path[2] == L'.' && is_separator(path[3])) {
        return true;
    }
    // The name up to its first dot, or a colon, and without trailing spaces.
    const wchar_t* name = path + name_offset(path);
    size_t length = 0;
    while (name[length] != L'\0' && name[length] != L'.' && name[length] != L':') {
        ++length;
    }
    while (length > 0 && name[length - 1] == L' ') {
        --length;
    }
    wchar_t base[5] = {};
    if (length < 3 || length > 4) {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        base[i] = upper(name[i]);
    }
    for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL"}) {
        if (wcscmp(base, device) == 0) {
            return true;
        }
    }
    const bool numbered = length == 4 && (wcsncmp(base, L"COM", 3) == 0 || wcsncmp(base, L"LPT", 3) == 0);
    // COM0 and LPT0 are reserved too.
    return numbered && ((base[3] >= L'0' && base[3] <= L'9') || wcschr(SUPERSCRIPT_DIGITS, base[3]) != nullptr);
}

uint16_t host_set_file_attributes(const char* path, uint8_t attributes) {
    wchar_t* full = scratch_full;
    if (!full_path(path, full)) {
        return DOS_ERROR_PATH_NOT_FOUND;
    }
    if (host_is_device_name(full) || on_the_raw_source(full)) {
        return DOS_ERROR_ACCESS_DENIED;
    }
    const DWORD present = GetFileAttributesW(full);
    if (present == INVALID_FILE_ATTRIBUTES) {
        return delete_error(GetLastError());
    }
    if ((present & FILE_ATTRIBUTE_DIRECTORY) != 0 || names_a_source(full)) {
        return DOS_ERROR_ACCESS_DENIED;
    }
    // The DOS attribute bits are the Windows ones.
    constexpr uint8_t SETTABLE = ATTRIBUTE_READ_ONLY | ATTRIBUTE_HIDDEN | ATTRIBUTE_SYSTEM | ATTRIBUTE_ARCHIVE;
    const DWORD wanted = (attributes & SETTABLE) == 0 ? FILE_ATTRIBUTE_NORMAL : (attributes & SETTABLE);
    return SetFileAttributesW(full, wanted) ? DOS_OK : delete_error(GetLastError());
}

uint16_t host_delete_file(const char* path) {
    for (ImageSlot& slot : slots) {
        if (slot.state == SLOT_FREE || strcmp(slot.given, path) != 0) {
            continue;
        }
        if (slot.state == SLOT_CLOSED) {
            slot.state = SLOT_FREE;
        }
        if (slot.committed || slot.replace) {
            // A committed image of this run, or the old file of a failed
            // replacement: a failed replacement leaves no image at all.
            return delete_path(slot.final_path);
        }
        // Without replace nothing of this run ever reached the path; a file
        // there belongs to someone else.
        return DOS_ERROR_FILE_NOT_FOUND;
    }
    if (!full_path(path, scratch_full)) {
        return DOS_ERROR_PATH_NOT_FOUND;
    }
    if (host_is_device_name(scratch_full) || is_source(scratch_full)) {
        return DOS_ERROR_ACCESS_DENIED;
    }
    return delete_path(scratch_full);
}

uint16_t host_image_create(const char* path, bool replace, int* slot_index) {
    const int index = take_slot();
    if (index < 0) {
        return DOS_ERROR_TOO_MANY_OPEN;
    }
    ImageSlot* slot = &slots[index];
    const size_t given_length = strlen(path);
    if (given_length == 0 || given_length >= sizeof slot->given) {
        return DOS_ERROR_PATH_NOT_FOUND;
    }
    slot->state = SLOT_FREE;
    slot->replace = replace;
    slot->committed = false;
    slot->temp_live = false;
    slot->file = INVALID_HANDLE_VALUE;
    memcpy(slot->given, path, given_length + 1);
    // A new image under the same name decides what a later delete removes.
    for (ImageSlot& earlier : slots) {
        if (&earlier != slot && earlier.state == SLOT_CLOSED && strcmp(earlier.given, path) == 0) {
            earlier.state = SLOT_FREE;
        }
    }
    if (!full_path(path, slot->final_path)) {
        return DOS_ERROR_PATH_NOT_FOUND;
    }
    const wchar_t* name = slot->final_path + name_offset(slot->final_path);
    if (name[0] == L'\0') {
        return DOS_ERROR_PATH_NOT_FOUND;  // names a directory
    }
    // A device name would be the device itself, whatever its directory.
    if (host_is_device_name(slot->final_path) || on_the_raw_source(slot->final_path)) {
        return DOS_ERROR_ACCESS_DENIED;
    }
    // NTFS takes "BOOT.QVT:s" as a stream of BOOT.QVT (wine as a name with
    // a colon): no move puts a stream in place, and the temporary file's
    // stream would leave its file ".BOOT.QVT" behind. (A trailing dot or
    // space, refused too, never comes: the run drops them as DOS does.)
    if (host_path_unfit_to_make(slot->final_path)) {
        return DOS_ERROR_PATH_NOT_FOUND;
    }
    const DWORD present = GetFileAttributesW(slot->final_path);
    if (present != INVALID_FILE_ATTRIBUTES) {
        // A directory of that name is no image to overwrite: /R cannot help.
        if ((present & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            diagnose_file("cannot create", path, "it is a directory");
            return DOS_ERROR_ACCESS_DENIED;
        }
        if (!replace) {
            diagnose_file("cannot create", path, host_system_message(ERROR_FILE_EXISTS));
            return DOS_ERROR_FILE_EXISTS;
        }
        // Windows moves nothing over a read-only file.
        if ((present & FILE_ATTRIBUTE_READONLY) != 0 || names_a_source(slot->final_path)) {
            return DOS_ERROR_ACCESS_DENIED;
        }
    } else {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) {
            diagnose_file("cannot create", path, host_system_message(error));
            return create_error(error);
        }
    }
    const uint16_t error = create_temp(slot);
    if (error != DOS_OK) {
        return error;
    }
    slot->state = SLOT_OPEN;
    *slot_index = index;
    return DOS_OK;
}

uint16_t host_image_write(int index, const void* buffer, uint16_t count, uint16_t* done) {
    *done = 0;
    ImageSlot* slot = open_slot(index);
    if (slot == nullptr || slot->file == INVALID_HANDLE_VALUE) {
        return DOS_ERROR_INVALID_HANDLE;
    }
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    while (*done < count) {
        DWORD written = 0;
        if (!WriteFile(slot->file, bytes + *done, count - *done, &written, nullptr)) {
            const DWORD error = GetLastError();
            diagnose_file("cannot write", slot->given, host_system_message(error));
            return is_disk_full(error) ? DOS_OK : DOS_ERROR_WRITE_FAULT;
        }
        if (written == 0) {
            return DOS_OK;  // nothing taken: the disk is full
        }
        *done = static_cast<uint16_t>(*done + written);
    }
    return DOS_OK;
}

uint16_t host_image_commit(int index) {
    ImageSlot* slot = open_slot(index);
    if (slot == nullptr) {
        return DOS_ERROR_INVALID_HANDLE;
    }
    if (slot->committed) {
        return DOS_OK;
    }
    if (!FlushFileBuffers(slot->file)) {
        const DWORD error = GetLastError();
        diagnose_file("cannot write", slot->given, host_system_message(error));
        return is_disk_full(error) ? DOS_ERROR_DISK_FULL : DOS_ERROR_WRITE_FAULT;
    }
    // An open file cannot be moved; once flushed, the handle has done its part.
    host_hold_stop();
    const bool closed = CloseHandle(slot->file) != 0;
    slot->file = INVALID_HANDLE_VALUE;
    host_release_stop();
    if (!closed) {
        return DOS_ERROR_WRITE_FAULT;
    }
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (slot->replace ? MOVEFILE_REPLACE_EXISTING : 0);
    host_hold_stop();
    const bool moved = MoveFileExW(slot->temp_path, slot->final_path, flags) != 0;
    const DWORD error = moved ? ERROR_SUCCESS : GetLastError();
    if (moved) {
        slot->temp_live = false;
        slot->committed = true;
    }
    host_release_stop();
    if (!moved) {
        diagnose_file(slot->replace ? "cannot write" : "cannot create", slot->given, host_system_message(error));
        return create_error(error) == DOS_ERROR_FILE_EXISTS && !slot->replace ? DOS_ERROR_FILE_EXISTS
                                                                              : DOS_ERROR_WRITE_FAULT;
    }
    // The move carries the temporary file's hidden attribute along.
    SetFileAttributesW(slot->final_path, FILE_ATTRIBUTE_ARCHIVE);
    return DOS_OK;
}

uint16_t host_image_close(int index) {
    ImageSlot* slot = open_slot(index);
    if (slot == nullptr) {
        return DOS_ERROR_INVALID_HANDLE;
    }
    remove_temp(slot);
    slot->state = SLOT_CLOSED;
    return DOS_OK;
}

void host_files_abandon() {
    for (ImageSlot& slot : slots) {
        if (slot.state == SLOT_OPEN) {
            remove_temp(&slot);
        }
    }
}
