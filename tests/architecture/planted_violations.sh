#!/usr/bin/env bash
# The include check must refuse each planted violation in a copy of the tree:
# the core naming a platform's own header, a tool naming one, the FAT
# reader reaching into the run's settings or the image format, the pure image
# format reaching into them, and, inside the core, a lower layer calling up:
# the capture into the run, the writer into the capture, the console into the
# writer, the settings into the console.
set -euo pipefail
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
plants=(
  'src/run/capture_run.cpp|#include "platform/linux/terminal.h"'
  'tools/qvtimage/main.cpp|#include "platform/linux/terminal.h"'
  'src/fat/fat_volume.cpp|#include "settings/run_settings.h"'
  'src/fat/boot_params.cpp|#include "image/format.h"'
  'src/image/image_walk.cpp|#include "settings/run_settings.h"'
  'src/capture/root_files.cpp|#include "run/capture_run.h"'
  'src/image/writer/stop.cpp|#include "capture/boot_sector.h"'
  'src/console/console.cpp|#include "image/writer/stop.h"'
  'src/settings/run_settings.cpp|#include "console/console.h"'
)
for plant in "${plants[@]}"; do
  file=${plant%%|*}
  line=${plant#*|}
  rm -rf "$work/tree" && mkdir -p "$work/tree/doc"
  # -L: copies of the files, also when ROOT is a view of links (tests/suites/suite.cmake)
  cp -rL "$root/src" "$root/tools" "$root/fuzz" "$work/tree/"
  cp "$root/doc/architecture.md" "$work/tree/doc/"
  python3 "$root/tests/architecture/check_includes.py" "$work/tree" >/dev/null || {
    echo "the unchanged tree already fails"; exit 1; }
  printf '%s\n' "$line" >> "$work/tree/$file"
  if out=$(python3 "$root/tests/architecture/check_includes.py" "$work/tree"); then
    echo "not refused: $line in $file"; exit 1
  fi
  grep -qF "$file" <<<"$out" || { echo "refused, but not naming $file: $out"; exit 1; }
done
echo "every planted violation refused"
