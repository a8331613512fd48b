// The five commands; each returns the process's exit status.
#pragma once

constexpr int STATUS_OK = 0;
constexpr int STATUS_FINDING = 1;
constexpr int STATUS_BAD_INPUT = 2;

int command_list(const char* image_path, bool json);
int command_verify(const char* image_path, const char* source_path);  // source may be null
int command_extract(const char* image_path, const char* directory);
int command_restore(const char* image_path, const char* floppy_path);
int command_create(const char* directory, const char* image_path);
