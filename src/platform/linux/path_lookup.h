// Host paths looked up as a DOS file system would.
#pragma once
#include <cstddef>

constexpr size_t HOST_PATH_BYTES = 4096;  // PATH_MAX on Linux

// Copies path to resolved, taking each component case-insensitively from its
// directory where the exact name does not exist (DOS names arrive in upper
// case). A component with no match anywhere stays as given. False when the
// result does not fit in size bytes.
bool host_resolve_path(const char* path, char* resolved, size_t size);
// "." and "..", which name no file of their own.
bool host_is_dot_name(const char* name, size_t length);
