// Files of a source drive (source_files.cpp): "X:\NAME.EXT" opened on drive
// X and read through its DOS drive; hosted/files.cpp keeps them in its one
// table of open files.
#pragma once
#include <cstdint>

#include "drive/drive.h"
#include "platform/files.h"

constexpr uint16_t SOURCE_NAME_BYTES = 16;  // "NAME.EXT", room to spare

// An open file of a source drive.
struct SourceFile {
    DriveFile file;
    uint8_t drive;                  // for the line that says why a read failed
    char name[SOURCE_NAME_BYTES];
};

// True for "X:\..." paths, which name a file on source drive X.
bool host_is_source_path(const char* path);
// The drive a source path names: 0 for A:.
uint8_t host_source_path_drive(const char* path);
uint16_t host_source_open(const char* path, SourceFile* file);
uint16_t host_source_read(SourceFile* file, void* buffer, uint16_t count, uint16_t* done);
uint16_t host_source_close(SourceFile* file);
