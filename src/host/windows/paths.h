// Windows path and drive rules, the one home of both programs' (qvtboot.exe
// and qvtimage.exe): how long a path may be, which text names a raw drive,
// which names are devices, where no file may be made, and when a path needs
// the long-path prefix.
#pragma once
#include <cstddef>

// The longest path Windows has, in UTF-16 characters with the zero.
constexpr size_t OS_PATH_CHARACTERS = 32768;

// A drive letter alone ("A:", either case) names the raw volume of that
// drive, "\\.\A:", in both programs.
constexpr size_t OS_RAW_DRIVE_CHARACTERS = 7;  // "\\.\A:" and the zero
bool os_is_drive_letter(const char* text);
void os_raw_drive_path(char letter, wchar_t out[OS_RAW_DRIVE_CHARACTERS]);
// The device namespace itself (\\.\...), where a raw drive lies.
bool os_is_device_path(const wchar_t* path);
// A path that is a device: the device namespace, or a reserved device name
// (CON, PRN, AUX, NUL, COM0-9, LPT0-9 and their superscript numbers) in any
// case, with any extension and trailing spaces, in any directory. A file
// "made" there would be the device itself.
bool os_is_device_name(const wchar_t* path);

// True for a path no file should be made at: a colon past the drive ("C:"
// or "\\?\C:"), as on NTFS "NAME:s" is the stream s of the file NAME,
// which cannot be moved into place; or a name that ends in a dot or a space,
// which only a \\?\ path keeps, and which the shell can neither open nor
// delete (wine drops them).
bool os_path_unfit_to_make(const wchar_t* path);

// A full path (from GetFullPathNameW) that, with `reserve` characters more,
// would reach MAX_PATH gets the long-path prefix (\\?\C:\..., \\?\UNC\...),
// without which Windows opens no path that long. False when it does not fit
// in `size` characters. Device paths (\\.\, \\?\) stay as they are.
bool os_path_allow_long(wchar_t* full, size_t size, size_t reserve);
