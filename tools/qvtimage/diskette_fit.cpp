/*
 * Decides whether a set of files fits the diskette a boot sector describes, and puts the reason
 * for a refusal on stderr. Geometry is judged first, then root directory entries, then clusters;
 * the first failure ends the check, so one call gives one reason. The order matters: create leaves
 * its cluster total at 0 when the geometry is faulty, and that total would otherwise pass.
 */
#include "diskette_fit.h"

#include "fat/diskette_builder.h"
#include "messages.h"

bool diskette_fits(const char* path, const char* command, const char* product, const BootParams& params,
                   uint32_t file_count, uint64_t clusters) {
    switch (diskette_geometry_fault(params)) {
    // The only case that goes on to the capacity checks; each fault listed below returns false.
    case DISKETTE_GEOMETRY_OK:
        break;
    case DISKETTE_NO_FAT:
        complain("%s: the boot sector has no parameter block that describes a FAT volume; "
                 "%s takes its geometry from there", quoted(path).text, command);
        return false;
    case DISKETTE_FAT32:
        complain("%s: the parameter block describes a FAT32 volume; %s makes %s only", quoted(path).text, command, product);
        return false;
    case DISKETTE_NOT_FAT12:
        complain("%s: the parameter block describes a FAT%u volume of %u clusters; %s makes %s only", quoted(path).text,
                 params.fat_bits, params.cluster_count, command, product);
        return false;
    case DISKETTE_TOO_MANY_FATS:
        complain("%s: the parameter block gives %u FATs; a FAT12 diskette has 1 or 2", quoted(path).text, params.fat_count);
        return false;
    case DISKETTE_FAT_TOO_LARGE:
        complain("%s: the parameter block gives FATs of %u sectors; a FAT12 FAT never needs more "
                 "than %u of %u bytes", quoted(path).text, params.sectors_per_fat,
                 diskette_max_fat_sectors(params.bytes_per_sector), params.bytes_per_sector);
        return false;
    case DISKETTE_TOO_MANY_SECTORS:
        complain("%s: the parameter block gives %u sectors; a FAT12 diskette has at most %u", quoted(path).text,
                 params.total_sectors, DISKETTE_MAX_SECTORS);
        return false;
    }
    // A full root directory is still accepted: with 224 entries, 224 files pass and 225 are
    // refused.
    if (file_count > params.root_entries) {
        complain("%s: %u files do not fit the root directory of %u entries", quoted(path).text, file_count, params.root_entries);
        return false;
    }
    // The total is 64-bit because file sizes are not yet bounded by the diskette: 512 files of
    // nearly 4 GiB at 512 bytes a cluster need 2^32 clusters, which would wrap to 0 in 32 bits.
    if (clusters > params.cluster_count) {
        // Used for the message only; the cast makes the product the unsigned value that %u
        // expects.
        const uint32_t cluster_bytes = static_cast<uint32_t>(params.sectors_per_cluster) * params.bytes_per_sector;
        complain("%s: the files need %llu clusters of %u bytes, but the diskette has only %u "
                 "(%u sectors of %u bytes)", quoted(path).text, static_cast<unsigned long long>(clusters), cluster_bytes,
                 params.cluster_count, params.total_sectors, params.bytes_per_sector);
        return false;
    }
    return true;
}
