// The file writer on Windows (host/file_writer.h), started on a handle of
// the system's own where there is no C library descriptor (qvtboot.exe's
// images).
#pragma once
#include <windows.h>

#include "host/file_writer.h"

void os_writer_start_handle(FileWriter* writer, HANDLE file);
// Lets the unbuffered handle go, so that the file can be deleted at once
// rather than when the last handle closes; safe on a stop's thread. The
// writer's next write fails.
void os_writer_abandon();
