// UTF-8 and UTF-16 on Windows: both programs speak UTF-8, the file system
// and the console UTF-16.
#pragma once
#include <cstddef>

// UTF-8 to UTF-16, zero-terminated; false when it is not valid UTF-8 or does
// not fit in `size` characters.
bool os_widen(const char* text, wchar_t* wide, size_t size);
// UTF-16 to UTF-8, zero-terminated; false when it does not fit.
bool os_narrow(const wchar_t* wide, char* text, size_t size);
// The same on the heap, for free(); nullptr with errno set (EINVAL: not
// valid UTF-8; ENOMEM).
wchar_t* os_widened(const char* text);
char* os_narrowed(const wchar_t* wide);
