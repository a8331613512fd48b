// qvtimage's host on Windows: the Win32 file calls on UTF-16 paths, each
// file handle given to the C library as a descriptor (binary), and the
// console's control events for stops.
//
// A file that extract or restore is making is shared for deletion, so that
// a stop, which comes on a thread of its own, can take it away while the
// program still writes it; a read-only one loses that bit first, as Windows
// deletes no read-only file. A deleted file that is open keeps its name until
// it is closed: the stop closes extract's open file itself, so that the
// directory the run made is empty and goes too.
#include "host.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/windows/last_error.h"
#include "host/windows/paths.h"

namespace {

constexpr const wchar_t DEVICE_NAMESPACE[] = L"\\\\.\\";  // \\.\A: names a raw drive
constexpr size_t DEVICE_NAMESPACE_CHARS = 4;
constexpr const wchar_t SCRATCH_PREFIX[] = L"qvt";
constexpr size_t RANDOM_CHARS = 12;
constexpr size_t LONG_PREFIX_ROOM = 8;  // the prefix "\\?\UNC\" at most
constexpr size_t BESIDE_EXTRA_CHARS = RANDOM_CHARS + 2;  // ".NAME.xxxxxxxxxxxx", or "\NAME.EXT" in a directory
constexpr int NAME_TRIES = 64;
constexpr UINT STOPPED_STATUS = 0xC000013A;  // STATUS_CONTROL_C_EXIT, as a console program ends on Ctrl-C

// `text` in UTF-16, on the heap; nullptr with errno set when it is not UTF-8.
wchar_t* widen(const char* text) {
    const int count = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (count <= 0) {
        errno = EINVAL;
        return nullptr;
    }
    auto* wide = static_cast<wchar_t*>(malloc(sizeof(wchar_t) * static_cast<size_t>(count)));
    if (wide == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, wide, count);
    return wide;
}

// A path in UTF-16, on the heap, as `widen` gives it; a path that is, or
// whose temporary or extracted names are, MAX_PATH long or longer is made
// full and long-path prefixed, as Windows opens none that long otherwise
// (wine opens them either way).
wchar_t* widen_path(const char* path) {
    wchar_t* wide = widen(path);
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
    if (length == 0 || length >= size || !host_path_allow_long(full, size, BESIDE_EXTRA_CHARS)) {
        free(full);
        errno = ENAMETOOLONG;
        return nullptr;
    }
    return full;
}

// Nothing is made at a path unfit for it (a stream "NAME:s", a name
// ending in a dot or space): nullptr with errno set.
wchar_t* widen_new_path(const char* path) {
    wchar_t* wide = widen_path(path);
    if (wide != nullptr && host_path_unfit_to_make(wide)) {
        free(wide);
        errno = EINVAL;
        return nullptr;
    }
    return wide;
}

// `text` in UTF-8, on the heap; nullptr when it cannot be.
char* narrow(const wchar_t* text) {
    const int count = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (count <= 0) {
        return nullptr;
    }
    char* bytes = static_cast<char*>(malloc(static_cast<size_t>(count)));
    if (bytes != nullptr) {
        WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, count, nullptr, nullptr);
    }
    return bytes;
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
        host_fail();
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

// Extract's directory, with a separator behind it, and the file of it that
// is open for writing.
wchar_t* directory_prefix = nullptr;
HANDLE open_new = nullptr;
wchar_t* open_new_path = nullptr;

// Restore's temporary file.
wchar_t* beside_path = nullptr;
volatile bool beside_live = false;

CRITICAL_SECTION stop_lock;
void (*volatile stop_clean_up)() = nullptr;

// Runs on a thread of its own; the main thread goes on until the process ends.
BOOL WINAPI on_console_event(DWORD) {
    EnterCriticalSection(&stop_lock);
    void (*clean_up)() = stop_clean_up;
    if (clean_up != nullptr) {
        clean_up();
    }
    ExitProcess(STOPPED_STATUS);
}

void random_chars(wchar_t* out, size_t count) {
    static const char ALPHABET[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    constexpr size_t ALPHABET_SIZE = sizeof ALPHABET - 1;
    static uint64_t mix = 0;
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    mix ^= static_cast<uint64_t>(now.QuadPart) ^ (static_cast<uint64_t>(GetCurrentProcessId()) << 40);
    for (size_t i = 0; i < count; ++i) {
        mix = mix * 6364136223846793005ULL + 1442695040888963407ULL;
        out[i] = static_cast<wchar_t>(ALPHABET[(mix >> 33) % ALPHABET_SIZE]);
    }
    out[count] = L'\0';
}

}  // namespace

int wmain(int argc, wchar_t** wide_argv) {
    // No dialog for a drive without a diskette: the call fails instead.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    // Listings, JSON and messages as bytes, "\n" as it is.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    InitializeCriticalSection(&stop_lock);
    char** argv = static_cast<char**>(calloc(static_cast<size_t>(argc) + 1, sizeof(char*)));
    if (argv == nullptr) {
        fputs("qvtimage: out of memory\n", stderr);
        return 2;
    }
    for (int i = 0; i < argc; ++i) {
        argv[i] = narrow(wide_argv[i]);
        if (argv[i] == nullptr) {
            fputs("qvtimage: out of memory\n", stderr);
            return 2;
        }
    }
    return qvtimage_main(argc, argv);
}

// No open waits here: a pipe's end opens at once or not at all.
const char* host_reason(int error) { return host_error_text(error); }

int host_open_read(const char* path, bool, HostFileKind* kind, uint64_t* size) {
    *kind = HOST_FILE_UNOPENED;
    *size = 0;
    // A drive letter alone, as qvtboot takes it, is the raw drive.
    char raw_drive[] = "\\\\.\\A:";
    if (((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':' &&
        path[2] == '\0') {
        raw_drive[4] = path[0];
        path = raw_drive;
    }
    wchar_t* wide = widen_path(path);
    if (wide == nullptr) {
        return -1;
    }
    // Backup semantics: a directory opens too, and is told as one. A drive
    // is shared for writing, as others may have it open.
    const bool device = wcsncmp(wide, DEVICE_NAMESPACE, DEVICE_NAMESPACE_CHARS) == 0;
    const HANDLE file = CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, device ? 0 : FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    free(wide);
    if (file == INVALID_HANDLE_VALUE) {
        host_fail();
        return -1;
    }
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileType(file) != FILE_TYPE_DISK) {
        *kind = HOST_FILE_STREAM;
    } else if (device) {
        *kind = HOST_FILE_DISK;
    } else if (!GetFileInformationByHandle(file, &information)) {
        host_fail();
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

int host_open_scratch() {
    wchar_t directory[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, directory);
    if (length == 0 || length > MAX_PATH || GetTempFileNameW(directory, SCRATCH_PREFIX, 0, name) == 0) {
        host_fail();
        return -1;
    }
    return descriptor(CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr),
                      _O_RDWR);
}

bool host_close(int fd) {
    if (open_new != nullptr && handle_of(fd) == open_new) {
        host_hold_stop();
        open_new = nullptr;
        free(open_new_path);
        open_new_path = nullptr;
        host_release_stop();
    }
    return _close(fd) == 0;
}

bool host_make_directory(const char* path, bool* created) {
    *created = false;
    wchar_t* wide = widen_new_path(path);
    if (wide == nullptr) {
        return false;
    }
    *created = CreateDirectoryW(wide, nullptr) != 0;
    const bool ok = *created || GetLastError() == ERROR_ALREADY_EXISTS || host_fail();
    free(wide);
    return ok;
}

bool host_enter_directory(const char* path) {
    wchar_t* wide = widen_path(path);
    if (wide == nullptr) {
        return false;
    }
    const DWORD attributes = GetFileAttributesW(wide);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            host_fail();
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

void host_leave_directory() {
    free(directory_prefix);
    directory_prefix = nullptr;
}

bool host_remove_directory(const char* path) {
    wchar_t* wide = widen_path(path);
    const bool removed = wide != nullptr && RemoveDirectoryW(wide) != 0;
    free(wide);
    return removed;
}

namespace {

// `name` in extract's directory, on the heap.
wchar_t* in_directory(const char* name) {
    wchar_t* wide = widen(name);
    if (wide == nullptr) {
        return nullptr;
    }
    wchar_t* whole = join(directory_prefix, wide);
    free(wide);
    return whole;
}

}  // namespace

bool host_name_taken(const char* name) {
    wchar_t* path = in_directory(name);
    if (path == nullptr) {
        return true;  // and its creation fails the same way
    }
    const bool taken = GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
    free(path);
    return taken;
}

int host_create_new(const char* name) {
    wchar_t* path = in_directory(name);
    if (path == nullptr) {
        return -1;
    }
    const HANDLE file = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    const int fd = descriptor(file, _O_WRONLY);
    if (fd < 0) {
        free(path);
        return -1;
    }
    host_hold_stop();
    open_new = file;
    open_new_path = path;
    host_release_stop();
    return fd;
}

void host_remove_name(const char* name) {
    wchar_t* path = in_directory(name);
    if (path == nullptr) {
        return;
    }
    delete_file(path);
    if (open_new != nullptr && wcscmp(path, open_new_path) == 0) {
        // Only a stop comes here with the file still open.
        CloseHandle(open_new);
        open_new = nullptr;
    }
    free(path);
}

bool host_set_file_time(int fd, const DosStamp& stamp) {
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
    return SetFileTime(handle_of(fd), nullptr, &time, &time) != 0 || host_fail();
}

bool host_make_read_only(int fd) {
    const HANDLE file = handle_of(fd);
    FILE_BASIC_INFO information;
    if (!GetFileInformationByHandleEx(file, FileBasicInfo, &information, sizeof information)) {
        return host_fail();
    }
    information.FileAttributes |= FILE_ATTRIBUTE_READONLY;
    return SetFileInformationByHandle(file, FileBasicInfo, &information, sizeof information) != 0 ||
           host_fail();
}

bool host_path_taken(const char* path) {
    wchar_t* wide = widen_path(path);
    if (wide == nullptr) {
        return false;  // its creation says why
    }
    const bool taken = GetFileAttributesW(wide) != INVALID_FILE_ATTRIBUTES;
    free(wide);
    return taken;
}

int host_create_beside(const char* path) {
    wchar_t* wide = widen_new_path(path);
    if (wide == nullptr) {
        return -1;
    }
    size_t name_at = 0;
    for (size_t i = 0; wide[i] != L'\0'; ++i) {
        if (wide[i] == L'\\' || wide[i] == L'/' || wide[i] == L':') {
            name_at = i + 1;
        }
    }
    if (wide[name_at] == L'\0') {
        free(wide);
        errno = EISDIR;  // "DIR\" names a directory
        return -1;
    }
    // ".NAME." and random letters and digits, beside NAME.
    const size_t length = wcslen(wide);
    beside_path = static_cast<wchar_t*>(malloc(sizeof(wchar_t) * (length + RANDOM_CHARS + 3)));
    if (beside_path == nullptr) {
        free(wide);
        errno = ENOMEM;
        return -1;
    }
    memcpy(beside_path, wide, sizeof(wchar_t) * name_at);
    beside_path[name_at] = L'.';
    memcpy(beside_path + name_at + 1, wide + name_at, sizeof(wchar_t) * (length - name_at));
    beside_path[length + 1] = L'.';
    free(wide);
    for (int attempt = 0; attempt < NAME_TRIES; ++attempt) {
        random_chars(beside_path + length + 2, RANDOM_CHARS);
        const HANDLE file = CreateFileW(beside_path, GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            beside_live = true;
            return descriptor(file, _O_WRONLY);
        }
        if (GetLastError() != ERROR_FILE_EXISTS) {
            break;
        }
    }
    host_fail();
    free(beside_path);
    beside_path = nullptr;
    return -1;
}

bool host_set_size(int fd, uint64_t bytes) {
    FILE_END_OF_FILE_INFO end;
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(bytes);
    return SetFileInformationByHandle(handle_of(fd), FileEndOfFileInfo, &end, sizeof end) != 0 || host_fail();
}

bool host_flush(int fd) { return FlushFileBuffers(handle_of(fd)) != 0 || host_fail(); }

bool host_put_in_place(const char* path) {
    wchar_t* wide = widen_path(path);
    if (wide == nullptr) {
        return false;
    }
    // Without MOVEFILE_REPLACE_EXISTING: a file that appeared meanwhile stays.
    const bool moved = MoveFileExW(beside_path, wide, MOVEFILE_WRITE_THROUGH) != 0;
    if (moved) {
        beside_live = false;
        // The hidden bit of the temporary name moves with the file.
        const DWORD attributes = GetFileAttributesW(wide);
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            const DWORD shown = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN);
            SetFileAttributesW(wide, shown != 0 ? shown : FILE_ATTRIBUTE_NORMAL);
        }
    } else {
        host_fail();
    }
    free(wide);
    return moved;
}

void host_remove_beside() {
    if (beside_live) {
        delete_file(beside_path);
        beside_live = false;
    }
}

void host_finish_beside() {
    // The move was written through: nothing more to flush.
    free(beside_path);
    beside_path = nullptr;
}

void host_clean_up_on_stop(void (*clean_up)()) {
    stop_clean_up = clean_up;
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

void host_hold_stop() { EnterCriticalSection(&stop_lock); }

void host_release_stop() { LeaveCriticalSection(&stop_lock); }
