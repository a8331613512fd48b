// The four commands; each returns the process's exit status.
#pragma once

int command_list(const char* image_path, bool json);
int command_verify(const char* image_path, const char* source_path);  // source may be null
int command_extract(const char* image_path, const char* directory);
int command_restore(const char* image_path, const char* floppy_path);
