// What the Windows host adds to the DOS file calls of hosted/files.cpp: the
// attributes of a host path. Every "X:\..." path the core opens is a source
// drive's file (hosted/source_files.cpp); the same letters in an image's
// path are ordinary Windows paths ("C:\BOOT\BOOT.QVT"), only ever created.
#include "platform/hosted/host_files.h"

#include <windows.h>
#include "host/windows/paths.h"
#include "host/windows/utf16.h"

namespace {

constexpr size_t PATH_CHARACTERS = OS_PATH_CHARACTERS;
wchar_t wide_path[PATH_CHARACTERS];

}  // namespace

uint16_t host_get_file_attributes(const char* path, uint8_t* attributes) {
    if (!os_widen(path, wide_path, PATH_CHARACTERS)) return DOS_ERROR_PATH_NOT_FOUND;
    const DWORD present = GetFileAttributesW(wide_path);
    if (present == INVALID_FILE_ATTRIBUTES) return DOS_ERROR_FILE_NOT_FOUND;
    *attributes = (present & FILE_ATTRIBUTE_DIRECTORY) != 0 ? ATTRIBUTE_DIRECTORY : ATTRIBUTE_ARCHIVE;
    return DOS_OK;
}
