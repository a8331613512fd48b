// The image files of the Windows host (hosted/image_files.h), and what only
// Windows has of them.
//
// - host_set_file_attributes: a source's image file is refused.
// - host_image_create: a device (os_is_device_name, host/windows/paths.h), a
//   directory, a read-only file, a source's image file and any path on the
//   drive the run reads raw are refused with DOS_ERROR_ACCESS_DENIED.
// - host_image_commit: the move into place is made with write-through.
#pragma once
#include "platform/hosted/image_files.h"
