// The usable ranges come from INT 15h E820h, or from E801h or 88h on a BIOS
// without it. While the network ROM is loaded it hides its own memory in
// the same map, so nothing placed here overwrites it.
#include "netboot/memory_map.h"

#include "netboot/netboot.h"

namespace {

constexpr uint32_t E820 = 0xE820;
constexpr uint32_t E801 = 0xE801;
constexpr uint32_t EXTENDED_SIZE = 0x8800;
constexpr uint32_t SMAP = 0x534D4150;  // 'SMAP'
constexpr uint32_t E820_USABLE = 1;
constexpr uint32_t E820_RESERVED = 2;
constexpr uint16_t E820_ENTRY_BYTES = 20;
constexpr uint8_t MAX_RANGES = 32;
constexpr uint32_t SIXTEEN_MIB = 16 * MIB;
constexpr uint32_t E801_LOW_MAX_KIB = 15 * 1024;
constexpr uint32_t E801_BLOCK_BYTES = 64 * KIB;
constexpr uint32_t ALIGNMENT = 4 * KIB;
constexpr uint32_t TOP = 0xFFFFF000;     // the last page below 4 GiB
constexpr uint32_t MAX_88H_KIB = 0xFFFF;

// Test builds take a BIOS without E820h, or without E801h as well.
#ifdef QVT_PXE_WITHOUT_E820
constexpr bool HAS_E820 = false;
#else
constexpr bool HAS_E820 = true;
#endif
#ifdef QVT_PXE_WITHOUT_E801
constexpr bool HAS_E801 = false;
#else
constexpr bool HAS_E801 = true;
#endif

struct Range {
    uint32_t start, end;  // end exclusive
};

// Filled by add_range and read by memory_plan, which empties the list by setting range_count to 0.
Range ranges[MAX_RANGES];
uint8_t range_count;

MapEntry entry;

// The E820h entry at *continuation into *out, *continuation the next one's
// (0 after the last). False when the BIOS gives none.
bool map_entry(uint32_t* continuation, MapEntry* out) {
    Registers r{};
    r.eax = E820;
    r.ebx = *continuation;
    r.ecx = E820_ENTRY_BYTES;
    r.edx = SMAP;
    r.edi = physical(out);
    int15_call(&r);
    if ((r.flags & FLAG_CARRY) != 0 || r.eax != SMAP) {
        return false;
    }
    *continuation = r.ebx;
    return true;
}

uint64_t entry_length(const MapEntry& e) {
    return static_cast<uint64_t>(e.length_high) << 32 | e.length_low;
}

// The end comes in 64 bits so that a range reaching past 4 GiB is cut at TOP instead of wrapping
// to a low address. Base memory such as 0 to 9FC00h drops out: its start is raised to 1 MiB, which
// lies beyond its end.
void add_range(uint32_t start, uint64_t end) {
    if (end > TOP) {
        end = TOP;
    }
    if (start < MIB) {
        start = MIB;  // only extended memory
    }
    if (range_count < MAX_RANGES && end > start) {
        ranges[range_count++] = Range{start, static_cast<uint32_t>(end)};
    }
}

bool read_e820() {
    uint32_t continuation = 0;
    do {
        if (!map_entry(&continuation, &entry)) {
            return range_count > 0;
        }
        if (entry.type == E820_USABLE && entry.base_high == 0) {
            add_range(entry.base_low, entry.base_low + entry_length(entry));
        }
    } while (continuation != 0 && range_count < MAX_RANGES);
    return range_count > 0;
}

void read_sizes() {
    Registers r{};
    r.eax = E801;
    if (HAS_E801) {
        int15_call(&r);
    } else {
        r.flags = FLAG_CARRY;
    }
    if ((r.flags & FLAG_CARRY) == 0) {
        const uint32_t low_kib = (r.eax & 0xFFFF) != 0 ? r.eax & 0xFFFF : r.ecx & 0xFFFF;
        const uint32_t high_blocks = (r.eax & 0xFFFF) != 0 ? r.ebx & 0xFFFF : r.edx & 0xFFFF;
        add_range(MIB, MIB + static_cast<uint64_t>(low_kib) * KIB);
        if (low_kib == E801_LOW_MAX_KIB) {
            add_range(SIXTEEN_MIB, SIXTEEN_MIB + static_cast<uint64_t>(high_blocks) * E801_BLOCK_BYTES);
        }
        return;
    }
    r = Registers{};
    r.eax = EXTENDED_SIZE;
    int15_call(&r);
    if ((r.flags & FLAG_CARRY) == 0) {
        add_range(MIB, MIB + static_cast<uint64_t>(r.eax & 0xFFFF) * KIB);
    }
}

}  // namespace

bool memory_plan(uint32_t image_bytes, uint32_t diskette_bytes, MemoryPlan* plan) {
    *plan = MemoryPlan{};
    range_count = 0;
    if (!HAS_E820 || !read_e820()) {
        read_sizes();
    }
    bool image_fits = false;
    for (uint8_t i = 0; i < range_count; ++i) {
        const Range& range = ranges[i];
        plan->extended_bytes += range.end - range.start;
        if (range.start <= IMAGE_ADDRESS && image_bytes <= range.end - IMAGE_ADDRESS) {
            image_fits = true;
        }
    }
    if (!image_fits) {
        return false;
    }
    plan->image = IMAGE_ADDRESS;
    const uint32_t image_end = IMAGE_ADDRESS + image_bytes;
    for (uint8_t i = 0; i < range_count; ++i) {
        const Range& range = ranges[i];
        if (range.end - range.start < diskette_bytes) {
            continue;
        }
        const uint32_t at = (range.end - diskette_bytes) & ~(ALIGNMENT - 1);
        if (at < range.start || (at < image_end && at + diskette_bytes > IMAGE_ADDRESS)) {
            continue;
        }
        if (at > plan->diskette) {
            plan->diskette = at;
        }
    }
    return plan->diskette != 0;
}

bool memory_map_fits() {
    uint8_t count = 0;
    uint32_t continuation = 0;
    while (count <= MAX_HIDDEN_ENTRIES && map_entry(&continuation, &entry)) {
        count++;
        if (continuation == 0) {
            break;
        }
    }
    return count + 2 <= MAX_HIDDEN_ENTRIES;
}

bool memory_hide(uint32_t diskette, uint32_t diskette_bytes, HiddenMemory* hidden) {
    const uint32_t hidden_start = diskette;
    const uint32_t hidden_end = diskette + diskette_bytes;
    uint8_t count = 0;
    uint32_t continuation = 0;
    MapEntry e;
    while (map_entry(&continuation, &e)) {
        // An entry across the range leaves two: below it and above it.
        if (count + 2 > MAX_HIDDEN_ENTRIES) {
            return false;
        }
        const uint64_t length = entry_length(e);
        const uint64_t sum = static_cast<uint64_t>(e.base_low) + length;
        const uint32_t start = e.base_low;
        const uint32_t end = sum > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(sum);
        if (e.type == E820_USABLE && e.base_high == 0 && start < hidden_end && end > hidden_start) {
            const uint64_t above = end > hidden_end ? length - (hidden_end - start) : 0;
            if (start < hidden_start) {
                e.length_low = hidden_start - start;
                e.length_high = 0;
                if (above != 0) {
                    hidden->map[count++] = e;
                    e = MapEntry{hidden_end, 0, static_cast<uint32_t>(above), static_cast<uint32_t>(above >> 32),
                                 E820_USABLE};
                }
            } else if (above != 0) {
                e.base_low = hidden_end;
                e.length_low = static_cast<uint32_t>(above);
                e.length_high = static_cast<uint32_t>(above >> 32);
            } else {
                e.type = E820_RESERVED;
            }
        }
        hidden->map[count++] = e;
        if (continuation == 0) {
            break;
        }
    }
    hidden->map_count = count;
    const uint32_t below = diskette - MIB;  // extended memory below the diskette
    const uint32_t low_kib = diskette < SIXTEEN_MIB ? below / KIB : E801_LOW_MAX_KIB;
    const uint32_t high_blocks = diskette < SIXTEEN_MIB ? 0 : (diskette - SIXTEEN_MIB) / E801_BLOCK_BYTES;
    hidden->e801_low_kib = static_cast<uint16_t>(low_kib);
    hidden->e801_high_blocks = static_cast<uint16_t>(high_blocks);
    hidden->extended_kib = static_cast<uint16_t>(below / KIB < MAX_88H_KIB ? below / KIB : MAX_88H_KIB);
    return true;
}
