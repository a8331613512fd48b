// qvtimage's host on Windows: the Win32 file calls on UTF-16 paths, each
// file handle given to the C library as a descriptor (binary), and the
// console's control events for stops.
//
// A file that extract or restore is making is written beside its name
// (host/windows/beside_files.h), shared for deletion, so that a stop, which
// comes on a thread of its own, can take it away while the program still
// writes it. A deleted file that is open keeps its name until it is closed:
// the stop closes the open file itself, so that the directory extract made
// is empty and goes too.
#include "host.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/stop_lock.h"
#include "host/windows/beside_files.h"
#include "host/windows/file_writer.h"
#include "host/windows/last_error.h"
#include "host/windows/paths.h"
#include "host/windows/utf16.h"

namespace {

constexpr const wchar_t SCRATCH_PREFIX[] = L"qvt";
constexpr size_t LONG_PREFIX_ROOM = 8;  // the prefix "\\?\UNC\" at most
// ".NAME.xxxxxxxxxxxx" beside NAME, or "\NAME.EXT" in a directory.
constexpr size_t BESIDE_EXTRA_CHARS = HOST_BESIDE_EXTRA_CHARACTERS;
constexpr UINT STOPPED_STATUS = 0xC000013A;  // STATUS_CONTROL_C_EXIT, as a console program ends on Ctrl-C

// A path in UTF-16, on the heap, as os_widened gives it; a path that is, or
// whose temporary or extracted names are, MAX_PATH long or longer is made
// full and long-path prefixed, as Windows opens none that long otherwise
// (wine opens them either way).
wchar_t* widen_path(const char* path) {
    wchar_t* wide = os_widened(path);
    if (wide == nullptr) {
        return nullptr;
    }
    const DWORD needed = GetFullPathNameW(wide, 0, nullptr, nullptr);
    if (needed == 0 || (needed + BESIDE_EXTRA_CHARS < MAX_PATH && wcslen(wide) < MAX_PATH)) {
        return wide;  // a short path, or one Windows will refuse itself
    }
    const size_t size = needed + LONG_PREFIX_ROOM;
    auto* full = static_cast<wchar_t*>(malloc(sizeof(wchar_t) * size));
    if (full == nullptr) {
        free(wide);
        errno = ENOMEM;
        return nullptr;
    }
    const DWORD length = GetFullPathNameW(wide, static_cast<DWORD>(size), full, nullptr);
    free(wide);
    if (length == 0 || length >= size || !os_path_allow_long(full, size, BESIDE_EXTRA_CHARS)) {
        free(full);
        errno = ENAMETOOLONG;
        return nullptr;
    }
    return full;
}

// Nothing is made at a path unfit for it (a stream "NAME:s", a name
// ending in a dot or space) or at a device (CON, \\.\A:): nullptr with
// errno set.
wchar_t* widen_new_path(const char* path) {
    wchar_t* wide = widen_path(path);
    if (wide != nullptr && (os_path_unfit_to_make(wide) || os_is_device_name(wide))) {
        free(wide);
        errno = EINVAL;
        return nullptr;
    }
    return wide;
}

// `first` and `second` joined, on the heap.
wchar_t* join(const wchar_t* first, const wchar_t* second) {
    const size_t a = wcslen(first);
    const size_t b = wcslen(second);
    auto* whole = static_cast<wchar_t*>(malloc(sizeof(wchar_t) * (a + b + 1)));
    if (whole == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    memcpy(whole, first, sizeof(wchar_t) * a);
    memcpy(whole + a, second, sizeof(wchar_t) * (b + 1));
    return whole;
}

// The handle as a descriptor; -1 with errno set, the handle closed.
int descriptor(HANDLE file, int flags) {
    if (file == INVALID_HANDLE_VALUE) {
        os_fail();
        return -1;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), flags | _O_BINARY);
    if (fd < 0) {
        CloseHandle(file);
        errno = EMFILE;
    }
    return fd;
}

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

bool delete_file(const wchar_t* path) {
    SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
    return DeleteFileW(path) != 0;
}

// Extract's directory, with a separator behind it.
wchar_t* directory_prefix = nullptr;

// The temporary file of extract or restore.
BesideFile beside = {INVALID_HANDLE_VALUE, false, {}};

void (*volatile stop_clean_up)() = nullptr;

// The temporary file as a descriptor; -1 with errno set, the file gone.
int beside_descriptor() {
    const int fd = descriptor(beside.file, _O_WRONLY);
    if (fd < 0) {
        const int saved = errno;
        os_hold_stop();
        os_beside_handle_closed(&beside);
        os_beside_remove(&beside);
        os_release_stop();
        errno = saved;
    }
    return fd;
}

// Runs on a thread of its own; the main thread goes on until the process ends.
BOOL WINAPI on_console_event(DWORD) {
    os_hold_stop();
    void (*clean_up)() = stop_clean_up;
    if (clean_up != nullptr) {
        clean_up();
    }
    ExitProcess(STOPPED_STATUS);
}

}  // namespace

int wmain(int argc, wchar_t** wide_argv) {
    // No dialog for a drive without a diskette: the call fails instead.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    // Listings, JSON and messages as bytes, "\n" as it is.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    char** argv = static_cast<char**>(calloc(static_cast<size_t>(argc) + 1, sizeof(char*)));
    if (argv == nullptr) {
        fputs("qvtimage: out of memory\n", stderr);
        return 2;
    }
    for (int i = 0; i < argc; ++i) {
        argv[i] = os_narrowed(wide_argv[i]);
        if (argv[i] == nullptr) {
            fputs("qvtimage: out of memory\n", stderr);
            return 2;
        }
    }
    return qvtimage_main(argc, argv);
}

// No open waits here: a pipe's end opens at once or not at all.
const bool TOOL_HELP_BY_QUESTION_MARK = true;
const bool TOOL_BACKSLASH_SEPARATES = true;

const char* tool_reason(int error) { return os_error_text(error); }

int tool_open_read(const char* path, bool, HostFileKind* kind, uint64_t* size) {
    *kind = HOST_FILE_UNOPENED;
    *size = 0;
    // A drive letter alone, as qvtboot takes it, is the raw drive.
    char raw_drive[3 * OS_RAW_DRIVE_CHARACTERS];
    if (os_is_drive_letter(path)) {
        wchar_t raw[OS_RAW_DRIVE_CHARACTERS];
        os_raw_drive_path(path[0], raw);
        if (os_narrow(raw, raw_drive, sizeof raw_drive)) path = raw_drive;
    }
    wchar_t* wide = widen_path(path);
    if (wide == nullptr) {
        return -1;
    }
    // Backup semantics: a directory opens too, and is told as one. A drive
    // is shared for writing, as others may have it open.
    const bool device = os_is_device_path(wide);
    const HANDLE file = CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, device ? 0 : FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    free(wide);
    if (file == INVALID_HANDLE_VALUE) {
        os_fail();
        return -1;
    }
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileType(file) != FILE_TYPE_DISK) {
        *kind = HOST_FILE_STREAM;
    } else if (device) {
        *kind = HOST_FILE_DISK;
    } else if (!GetFileInformationByHandle(file, &information)) {
        os_fail();
        CloseHandle(file);
        *kind = HOST_FILE_UNREAD;
        return -1;
    } else if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        *kind = HOST_FILE_DIRECTORY;
    } else {
        *kind = HOST_FILE_REGULAR;
        *size = (static_cast<uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    }
    const int fd = descriptor(file, _O_RDONLY);
    if (fd < 0) {
        *kind = HOST_FILE_UNREAD;
    }
    return fd;
}

int tool_open_scratch() {
    wchar_t name[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, name);
    if (length == 0 || length > MAX_PATH || length + wcslen(SCRATCH_PREFIX) >= MAX_PATH) {
        os_fail();
        return -1;
    }
    wcscpy(name + length, SCRATCH_PREFIX);
    return descriptor(os_create_unique(name, MAX_PATH + 1, GENERIC_READ | GENERIC_WRITE, 0,
                                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE),
                      _O_RDWR);
}

bool tool_close(int fd) {
    os_hold_stop();
    const bool beside_file = beside.file != INVALID_HANDLE_VALUE && handle_of(fd) == beside.file;
    const bool closed = _close(fd) == 0;
    if (beside_file) {
        os_beside_handle_closed(&beside);
    }
    os_release_stop();
    return closed;
}

bool tool_make_directory(const char* path, bool* created) {
    *created = false;
    wchar_t* wide = widen_new_path(path);
    if (wide == nullptr) {
        return false;
    }
    *created = CreateDirectoryW(wide, nullptr) != 0;
    const bool ok = *created || GetLastError() == ERROR_ALREADY_EXISTS || os_fail();
    free(wide);
    return ok;
}

bool tool_enter_directory(const char* path) {
    wchar_t* wide = widen_path(path);
    if (wide == nullptr) {
        return false;
    }
    const DWORD attributes = GetFileAttributesW(wide);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            os_fail();
        } else {
            errno = ENOTDIR;
        }
        free(wide);
        return false;
    }
    directory_prefix = join(wide, L"\\");
    free(wide);
    return directory_prefix != nullptr;
}

void tool_leave_directory() {
    free(directory_prefix);
    directory_prefix = nullptr;
}

bool tool_remove_directory(const char* path) {
    wchar_t* wide = widen_path(path);
    const bool removed = wide != nullptr && RemoveDirectoryW(wide) != 0;
    free(wide);
    return removed;
}

namespace {

// `name` in extract's directory, on the heap.
wchar_t* in_directory(const char* name) {
    wchar_t* wide = os_widened(name);
    if (wide == nullptr) {
        return nullptr;
    }
    wchar_t* whole = join(directory_prefix, wide);
    free(wide);
    return whole;
}

}  // namespace

bool tool_name_taken(const char* name) {
    wchar_t* path = in_directory(name);
    if (path == nullptr) {
        return true;  // and its creation fails the same way
    }
    const bool taken = GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
    free(path);
    return taken;
}

int tool_create_beside_in_directory(const char* name) {
    wchar_t* path = in_directory(name);
    if (path == nullptr) {
        return -1;
    }
    const bool created = os_beside_create(&beside, path);
    free(path);
    return created ? beside_descriptor() : (os_fail(), -1);
}

bool tool_put_name_in_place(const char* name) {
    wchar_t* path = in_directory(name);
    const bool placed = path != nullptr && (os_beside_place(&beside, path, false) || os_fail());
    free(path);
    return placed;
}

void tool_remove_name(const char* name) {
    wchar_t* path = in_directory(name);
    if (path != nullptr) {
        delete_file(path);
        free(path);
    }
}

bool tool_set_file_time(int fd, const DosStamp& stamp) {
    SYSTEMTIME local{};
    local.wYear = static_cast<WORD>(stamp.year);
    local.wMonth = static_cast<WORD>(stamp.month);
    local.wDay = static_cast<WORD>(stamp.day);
    local.wHour = static_cast<WORD>(stamp.hour);
    local.wMinute = static_cast<WORD>(stamp.minute);
    local.wSecond = static_cast<WORD>(stamp.second);
    SYSTEMTIME universal;
    FILETIME time;
    if (!TzSpecificLocalTimeToSystemTime(nullptr, &local, &universal) ||
        !SystemTimeToFileTime(&universal, &time)) {
        return true;  // no time the host can keep: the file keeps its own
    }
    return SetFileTime(handle_of(fd), nullptr, &time, &time) != 0 || os_fail();
}

bool tool_make_read_only(int fd) {
    const HANDLE file = handle_of(fd);
    FILE_BASIC_INFO information;
    if (!GetFileInformationByHandleEx(file, FileBasicInfo, &information, sizeof information)) {
        return os_fail();
    }
    information.FileAttributes |= FILE_ATTRIBUTE_READONLY;
    return SetFileInformationByHandle(file, FileBasicInfo, &information, sizeof information) != 0 ||
           os_fail();
}

bool tool_path_taken(const char* path) {
    wchar_t* wide = widen_path(path);
    if (wide == nullptr) {
        return false;  // its creation says why
    }
    const bool taken = GetFileAttributesW(wide) != INVALID_FILE_ATTRIBUTES;
    free(wide);
    return taken;
}

int tool_create_beside_path(const char* path) {
    wchar_t* wide = widen_new_path(path);
    if (wide == nullptr) {
        return -1;
    }
    if (wide[os_path_name_at(wide)] == L'\0') {
        free(wide);
        // "DIR\" names a directory, and one that is there is taken.
        SetLastError(ERROR_PATH_NOT_FOUND);
        os_fail();
        return -1;
    }
    const bool created = os_beside_create(&beside, wide);
    free(wide);
    return created ? beside_descriptor() : (os_fail(), -1);
}

bool tool_set_size(int fd, uint64_t bytes) {
    FILE_END_OF_FILE_INFO end;
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(bytes);
    return SetFileInformationByHandle(handle_of(fd), FileEndOfFileInfo, &end, sizeof end) != 0 || os_fail();
}

bool tool_flush(int fd) { return FlushFileBuffers(handle_of(fd)) != 0 || os_fail(); }

bool tool_put_in_place(const char* path) {
    wchar_t* wide = widen_path(path);
    // Never over a file that appeared meanwhile.
    const bool placed = wide != nullptr && (os_beside_place(&beside, wide, false) || os_fail());
    free(wide);
    return placed;
}

void tool_remove_beside() {
    os_writer_abandon();  // no second handle may keep the file
    os_beside_remove(&beside);
}

bool tool_finish_beside(const char*) {
    // The move was written through: nothing more to flush.
    return true;
}

void tool_clean_up_on_stop(void (*clean_up)()) {
    stop_clean_up = clean_up;
    SetConsoleCtrlHandler(on_console_event, TRUE);
}
