// The boot sector capture: sector 0 of the source, accepted, typed, staged
// as the image header.
#pragma once
#include <cstdint>

#include "image/boot_sector_rule.h"
#include "image/format.h"
#include "platform/disk.h"

constexpr const char* TYPE_LABEL = "\xff\x0f" "Boot sector type: ";
constexpr const char* TYPE_EXTENDED = "Extended\r\n";
constexpr const char* TYPE_STANDARD = "Standard\r\n";

// Reads, accepts, types and stages the 513-byte header; returns only on success.
void capture_boot_sector();
// Reads sector 0 into the staging cursor and a near copy of it into `sector`;
// returns only when it is accepted.
void read_boot_sector(uint8_t sector[SECTOR_BYTES]);
