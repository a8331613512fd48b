// Files of a source drive (source_files.cpp): "X:\NAME.EXT" opened on drive
// X and read through its DOS drive; hosted/files.cpp routes them here.
#pragma once
#include <cstdint>

#include "platform/files.h"

// Handles with this bit set are files of a source drive.
constexpr FileHandle SOURCE_HANDLE_FLAG = 0x8000;
// True for "X:\..." paths, which name a file on source drive X.
bool host_is_source_path(const char* path);
// The drive a source path names: 0 for A:.
uint8_t host_source_path_drive(const char* path);
uint16_t host_source_open(const char* path, FileHandle* handle);
uint16_t host_source_read(FileHandle handle, void* buffer, uint16_t count, uint16_t* done);
uint16_t host_source_close(FileHandle handle);
