/*
 * Turns the last Windows error into an errno value and later gives back the system's own text for
 * it. os_fail keeps the code and the errno it chose as a pair; os_error_text uses the code only
 * while it is asked about that same errno. The pair and the message buffer are plain statics
 * shared by all callers.
 */
#include "host/windows/last_error.h"

#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr DWORD MESSAGE_CHARACTERS = 512;

DWORD failed_code = ERROR_SUCCESS;  // what the last os_fail turned into errno
int failed_errno = 0;
// UTF-8 takes at most three bytes per UTF-16 unit (a surrogate pair takes four for two), so 512
// units fit in 1536 bytes.
char message[3 * MESSAGE_CHARACTERS];

}  // namespace

const char* os_system_message(unsigned long code) {
    wchar_t wide[MESSAGE_CHARACTERS];
    // No arguments are passed for inserts, so IGNORE_INSERTS has to leave marks such as %1 in the
    // text.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                        static_cast<DWORD>(code), 0, wide, MESSAGE_CHARACTERS, nullptr);
    const int got = length == 0 ? 0
                                : WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), message,
                                                      static_cast<int>(sizeof message - 1), nullptr, nullptr);
    // Zero from either call ends here, so an unknown code still yields a text with its number.
    if (got <= 0) {
        snprintf(message, sizeof message, "Windows error %lu", code);
        return message;
    }
    // The system ends its messages with a line end.
    size_t end = static_cast<size_t>(got);
    while (end > 0 && (message[end - 1] == '\n' || message[end - 1] == '\r' || message[end - 1] == ' ')) --end;
    message[end] = '\0';
    return message;
}

const char* os_error_text(int error) {
    if (error == failed_errno && failed_code != ERROR_SUCCESS) return os_system_message(failed_code);
    return strerror(error);
}

bool os_fail() {
    // Read before anything else, as another system call could replace the code.
    failed_code = GetLastError();
    switch (failed_code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
        errno = ENOENT;
        break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        errno = EACCES;
        break;
    case ERROR_WRITE_PROTECT:
        errno = EROFS;
        break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        errno = EEXIST;
        break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        errno = ENOSPC;
        break;
    case ERROR_DIRECTORY:
        errno = ENOTDIR;
        break;
    case ERROR_DIR_NOT_EMPTY:
        errno = ENOTEMPTY;
        break;
    case ERROR_FILENAME_EXCED_RANGE:
        errno = ENAMETOOLONG;
        break;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
        errno = EINVAL;
        break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        errno = ENOMEM;
        break;
    default:
        errno = EIO;
        break;
    }
    failed_errno = errno;
    return false;
}
