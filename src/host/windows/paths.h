// Windows path rules both programs obey where they write.
#pragma once
#include <cstddef>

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
