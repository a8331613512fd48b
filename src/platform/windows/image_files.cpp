// Host paths, and Windows's steps of the image slot protocol
// (hosted/image_file_steps.h).
//
// The image goes to ".NAME.xxxxxxxxxxxx" (hidden) in the image's own
// directory; the commit flushes it and moves it under NAME with
// MOVEFILE_WRITE_THROUGH (host/windows/beside_files.h), so the image path
// holds either nothing new or the whole image. Only a stale hidden temporary
// file can survive a killed process; every other way out removes it. Paths
// are UTF-8 from the core, UTF-16 for the file system: drive letters,
// relative and UNC paths alike.
#include "platform/windows/image_files.h"

#include <windows.h>
#include <cerrno>
#include <cstring>
#include <cwchar>
#include <initializer_list>

#include "platform/files.h"
#include "platform/hosted/failure_line.h"
#include "platform/hosted/image_file_steps.h"
#include "host/stop_lock.h"
#include "platform/windows/source_drives.h"
#include "host/windows/beside_files.h"
#include "host/windows/file_writer.h"
#include "host/windows/last_error.h"
#include "host/windows/paths.h"
#include "host/windows/utf16.h"

namespace {

constexpr DWORD PATH_CHARACTERS = OS_PATH_CHARACTERS;
const wchar_t LONG_PATH_PREFIX[] = L"\\\\?\\";  // \\?\C:\...
constexpr size_t LONG_PATH_PREFIX_CHARACTERS = 4;

// What Windows keeps of each image slot.
struct WindowsImage {
    BesideFile beside;
    FileWriter writer;  // over beside.file
    wchar_t final_path[PATH_CHARACTERS];
    bool identified;  // placed, and known by the file's identity below
    BY_HANDLE_FILE_INFORMATION placed;
};

WindowsImage images[HOST_IMAGE_SLOTS];
wchar_t scratch[PATH_CHARACTERS];
wchar_t scratch_full[PATH_CHARACTERS];
wchar_t source_path[PATH_CHARACTERS];

wchar_t upper(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

// The full path of a UTF-8 path, long-path prefixed when it or its
// temporary name would reach MAX_PATH: ERROR_SUCCESS, or the system's code
// for why it cannot be had.
DWORD make_full_path(const char* path, wchar_t* full) {
    if (path[0] == '\0') {
        return ERROR_PATH_NOT_FOUND;
    }
    if (!os_widen(path, scratch, PATH_CHARACTERS)) {
        const DWORD error = GetLastError();
        return error == ERROR_NO_UNICODE_TRANSLATION ? error : ERROR_FILENAME_EXCED_RANGE;
    }
    const DWORD length = GetFullPathNameW(scratch, PATH_CHARACTERS, full, nullptr);
    if (length == 0) {
        return GetLastError();
    }
    return length < PATH_CHARACTERS && os_path_allow_long(full, PATH_CHARACTERS, HOST_BESIDE_EXTRA_CHARACTERS)
               ? ERROR_SUCCESS
               : ERROR_FILENAME_EXCED_RANGE;
}

bool full_path(const char* path, wchar_t* full) { return make_full_path(path, full) == ERROR_SUCCESS; }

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

// A step's failure with its own status, for the system's code `error`.
StepOutcome failed(uint16_t status, DWORD error) { return StepOutcome{status, os_system_message(error)}; }

// A creation step's failure; a name that is taken in the one message for it.
StepOutcome cannot_create(DWORD error) {
    const uint16_t status = create_error(error);
    return failed(status, status == DOS_ERROR_FILE_EXISTS ? ERROR_FILE_EXISTS : error);
}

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
// the source while it is read. The run tells its drive before any image is
// created.
uint8_t read_drive = DRIVE_COUNT;  // none yet

bool on_the_raw_source(const wchar_t* path) {
    if (wcsncmp(path, LONG_PATH_PREFIX, LONG_PATH_PREFIX_CHARACTERS) == 0) {
        path += LONG_PATH_PREFIX_CHARACTERS;
    }
    const uint8_t drive = read_drive;
    return drive < DRIVE_COUNT && upper(path[0]) == static_cast<wchar_t>(L'A' + drive) && path[1] == L':' &&
           !host_source_image_path(drive, source_path, PATH_CHARACTERS);
}

bool is_source(const wchar_t* path) { return on_the_raw_source(path) || names_a_source(path); }

uint16_t delete_error(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND ? DOS_ERROR_FILE_NOT_FOUND
           : error == ERROR_PATH_NOT_FOUND ? DOS_ERROR_PATH_NOT_FOUND
                                           : DOS_ERROR_ACCESS_DENIED;
}

uint16_t delete_path(const wchar_t* path) {
    return DeleteFileW(path) ? DOS_OK : delete_error(GetLastError());
}

}  // namespace

void host_image_source_drive(uint8_t drive) { read_drive = drive; }

uint16_t host_set_file_attributes(const char* path, uint8_t attributes) {
    wchar_t* full = scratch_full;
    if (!full_path(path, full)) {
        return DOS_ERROR_PATH_NOT_FOUND;
    }
    if (os_is_device_name(full) || on_the_raw_source(full)) {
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

bool host_path_key(const char* path, char* key, size_t size) {
    // Windows paths name the same file in any case: compared without the
    // case of ASCII letters.
    if (!full_path(path, scratch_full)) {
        return false;
    }
    for (wchar_t* c = scratch_full; *c != L'\0'; ++c) {
        *c = upper(*c);
    }
    return os_narrow(scratch_full, key, size);
}

uint16_t host_delete_other_file(const char* path) {
    if (!full_path(path, scratch_full)) {
        return DOS_ERROR_PATH_NOT_FOUND;
    }
    if (os_is_device_name(scratch_full) || is_source(scratch_full)) {
        return DOS_ERROR_ACCESS_DENIED;
    }
    return delete_path(scratch_full);
}

StepOutcome host_image_resolve(int slot, const char* path, char* key, size_t size) {
    WindowsImage* image = &images[slot];
    image->beside.file = INVALID_HANDLE_VALUE;
    image->beside.live = false;
    image->identified = false;
    if (!host_path_key(path, key, size)) {
        key[0] = '\0';
    }
    const DWORD error = make_full_path(path, image->final_path);
    return error == ERROR_SUCCESS ? STEP_DONE : failed(DOS_ERROR_PATH_NOT_FOUND, error);
}

StepOutcome host_image_check(int slot, bool replace) {
    const wchar_t* final_path = images[slot].final_path;
    const wchar_t* name = final_path + os_path_name_at(final_path);
    if (name[0] == L'\0') {
        // A directory that is there has been given BOOT.QVT inside it: this one is missing.
        return failed(DOS_ERROR_PATH_NOT_FOUND, ERROR_PATH_NOT_FOUND);
    }
    // A device name would be the device itself, whatever its directory.
    if (os_is_device_name(final_path)) {
        return step_refused("it names a device");
    }
    if (on_the_raw_source(final_path)) {
        return step_refused("it lies on the drive being read");
    }
    // NTFS takes "BOOT.QVT:s" as a stream of BOOT.QVT (wine as a name with
    // a colon): no move puts a stream in place, and the temporary file's
    // stream would leave its file ".BOOT.QVT" behind. (A trailing dot or
    // space, refused too, never comes: the run drops them as DOS does.)
    if (os_path_unfit_to_make(final_path)) {
        return step_refused("it names a stream of a file, which no image can be", DOS_ERROR_PATH_NOT_FOUND);
    }
    const DWORD present = GetFileAttributesW(final_path);
    if (present != INVALID_FILE_ATTRIBUTES) {
        // A directory of that name is no image to overwrite: /R cannot help.
        if ((present & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            return step_refused("it is a directory");
        }
        if (!replace) {
            return failed(DOS_ERROR_FILE_EXISTS, ERROR_FILE_EXISTS);
        }
        // Windows moves nothing over a read-only file.
        if ((present & FILE_ATTRIBUTE_READONLY) != 0) {
            return step_refused("the file there is read-only");
        }
        if (names_a_source(final_path)) {
            return step_refused("it is a source drive's file or device");
        }
        return STEP_DONE;
    }
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? STEP_DONE : cannot_create(error);
}

StepOutcome host_image_create_beside(int slot) {
    BesideFile* beside = &images[slot].beside;
    if (!os_beside_create(beside, images[slot].final_path)) {
        return cannot_create(GetLastError());
    }
    if (GetFileType(beside->file) != FILE_TYPE_DISK) {
        os_hold_stop();
        os_beside_remove(beside);
        os_release_stop();
        return step_refused("it names a device");  // no file of the disk
    }
    os_writer_start_handle(&images[slot].writer, beside->file);
    return STEP_DONE;
}

namespace {

// For a failure of the file writer, errno as its last os_fail gave it: a
// full disk is fewer bytes written, or a full disk at the flush.
StepOutcome writer_failure(int error) {
    return StepOutcome{error == ENOSPC ? DOS_ERROR_DISK_FULL : DOS_ERROR_WRITE_FAULT, host_errno_reason(error)};
}

}  // namespace

StepOutcome host_image_write_beside(int slot, const void* buffer, uint16_t count, uint16_t* done) {
    WindowsImage* image = &images[slot];
    if (image->beside.file == INVALID_HANDLE_VALUE) {
        return failed(DOS_ERROR_INVALID_HANDLE, ERROR_INVALID_HANDLE);
    }
    if (os_writer_write(&image->writer, buffer, count)) {
        *done = count;
        return STEP_DONE;
    }
    const StepOutcome step = writer_failure(errno);
    return step.error == DOS_ERROR_DISK_FULL ? STEP_DONE : step;  // a full disk is fewer bytes written
}

StepOutcome host_image_flush(int slot) {
    WindowsImage* image = &images[slot];
    if (image->beside.file == INVALID_HANDLE_VALUE) {
        return STEP_DONE;  // closed once placed: flushed before
    }
    if (!os_writer_finish(&image->writer)) {
        return writer_failure(errno);
    }
    if (FlushFileBuffers(image->beside.file)) {
        return STEP_DONE;
    }
    const DWORD error = GetLastError();
    return failed(is_disk_full(error) ? DOS_ERROR_DISK_FULL : DOS_ERROR_WRITE_FAULT, error);
}

StepOutcome host_image_move_into_place(int slot, bool replace) {
    if (os_beside_place(&images[slot].beside, images[slot].final_path, replace)) {
        return STEP_DONE;
    }
    const DWORD error = GetLastError();
    if (create_error(error) == DOS_ERROR_FILE_EXISTS && !replace) {
        return failed(DOS_ERROR_FILE_EXISTS, ERROR_FILE_EXISTS);
    }
    return failed(DOS_ERROR_WRITE_FAULT, error);
}

StepOutcome host_image_make_placement_last(int slot) {
    // The move was written through: what is left is to know the file again.
    images[slot].identified = identify(images[slot].final_path, &images[slot].placed);
    return STEP_DONE;
}

uint16_t host_image_finish(int slot) {
    os_writer_end(&images[slot].writer);
    os_beside_remove(&images[slot].beside);
    return DOS_OK;
}

void host_image_abandon(int slot) {
    os_writer_abandon();  // no second handle may keep the file
    os_beside_remove(&images[slot].beside);
}

uint16_t host_image_remove_placed(int slot) {
    const WindowsImage* image = &images[slot];
    BY_HANDLE_FILE_INFORMATION present;
    if (!identify(image->final_path, &present)) {
        return delete_error(GetLastError());
    }
    if (!image->identified || !same_file(present, image->placed)) {
        return DOS_ERROR_FILE_NOT_FOUND;  // not the file this run put there
    }
    return delete_path(image->final_path);
}

uint16_t host_image_remove_at_name(int slot) { return delete_path(images[slot].final_path); }
