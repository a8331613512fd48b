#!/usr/bin/env python3
"""Fills the root directory of a FAT32 volume made by mkfs.fat with COUNT
small files, each in a cluster of its own, in seconds (mtools takes minutes
for tens of thousands of files).

    python3 bench/fat32_root.py VOLUME.IMG COUNT

The volume must be freshly made (an empty root at cluster 2, no label entry)
with room for the root's chain and one cluster per file. File i is
F<i, 7 digits>.TXT and holds "file <i>\\n".
"""
import struct
import sys

ENTRY_BYTES = 32
END_OF_CHAIN = 0x0FFFFFFF
ARCHIVE = 0x20
DOS_TIME = (12 << 11) | (30 << 5)             # 12:30:00
DOS_DATE = ((2024 - 1980) << 9) | (5 << 5) | 31  # 2024-05-31
FSINFO_FREE_COUNT = 488
UNKNOWN = 0xFFFFFFFF


def main():
    path, count = sys.argv[1], int(sys.argv[2])
    with open(path, "r+b") as volume:
        boot = volume.read(512)
        bytes_per_sector, sectors_per_cluster, reserved, fat_count = struct.unpack_from("<HBHB", boot, 11)
        total_sectors = struct.unpack_from("<I", boot, 32)[0]
        sectors_per_fat, = struct.unpack_from("<I", boot, 36)
        root_cluster, fsinfo_sector = struct.unpack_from("<IH", boot, 44)
        cluster_bytes = bytes_per_sector * sectors_per_cluster
        data_start = reserved + fat_count * sectors_per_fat
        clusters = (total_sectors - data_start) // sectors_per_cluster
        per_cluster = cluster_bytes // ENTRY_BYTES
        root_clusters = max(1, -(-count // per_cluster))
        if root_cluster != 2 or root_clusters + count > clusters:
            sys.exit(f"{path}: not a fresh FAT32 volume with room for {count} files")

        fat = bytearray(sectors_per_fat * bytes_per_sector)
        volume.seek(reserved * bytes_per_sector)
        fat[:] = volume.read(len(fat))
        for i in range(root_clusters):
            link = 2 + i + 1 if i + 1 < root_clusters else END_OF_CHAIN
            struct.pack_into("<I", fat, (2 + i) * 4, link)

        used = root_clusters + count
        data = bytearray(used * cluster_bytes)
        for i in range(count):
            cluster = 2 + root_clusters + i
            struct.pack_into("<I", fat, cluster * 4, END_OF_CHAIN)
            contents = f"file {i + 1}\n".encode()
            name = f"F{i + 1:07d}TXT".encode()
            entry = struct.pack("<11sBBBHHHHHHHI", name, ARCHIVE, 0, 0, DOS_TIME, DOS_DATE, DOS_DATE,
                                cluster >> 16, DOS_TIME, DOS_DATE, cluster & 0xFFFF, len(contents))
            data[i * ENTRY_BYTES:(i + 1) * ENTRY_BYTES] = entry
            at = (root_clusters + i) * cluster_bytes
            data[at:at + len(contents)] = contents

        for copy in range(fat_count):
            volume.seek((reserved + copy * sectors_per_fat) * bytes_per_sector)
            volume.write(fat)
        volume.seek(data_start * bytes_per_sector)
        volume.write(data)
        # The free count is no longer what mkfs.fat wrote: say it is unknown.
        volume.seek(fsinfo_sector * bytes_per_sector + FSINFO_FREE_COUNT)
        volume.write(struct.pack("<II", UNKNOWN, UNKNOWN))


if __name__ == "__main__":
    main()
