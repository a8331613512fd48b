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

Range ranges[MAX_RANGES];
uint8_t range_count;

struct [[gnu::packed]] E820Entry {
    uint32_t base_low, base_high, length_low, length_high, type;
};
E820Entry entry;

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
        Registers r{};
        r.eax = E820;
        r.ebx = continuation;
        r.ecx = E820_ENTRY_BYTES;
        r.edx = SMAP;
        r.edi = physical(&entry);
        int15_call(&r);
        if ((r.flags & FLAG_CARRY) != 0 || r.eax != SMAP) {
            return range_count > 0;
        }
        if (entry.type == E820_USABLE && entry.base_high == 0) {
            const uint64_t end = entry.base_low + (static_cast<uint64_t>(entry.length_high) << 32 | entry.length_low);
            add_range(entry.base_low, end);
        }
        continuation = r.ebx;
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

void memory_hide(uint32_t diskette, uint32_t diskette_bytes) {
    *resident<uint32_t>(resident_hidden_start) = diskette;
    *resident<uint32_t>(resident_hidden_end) = diskette + diskette_bytes;
    const uint32_t below = diskette - MIB;  // extended memory below the diskette
    const uint32_t low_kib = diskette < SIXTEEN_MIB ? below / KIB : E801_LOW_MAX_KIB;
    const uint32_t high_blocks = diskette < SIXTEEN_MIB ? 0 : (diskette - SIXTEEN_MIB) / E801_BLOCK_BYTES;
    *resident<uint16_t>(resident_e801_low_kib) = static_cast<uint16_t>(low_kib);
    *resident<uint16_t>(resident_e801_high_blocks) = static_cast<uint16_t>(high_blocks);
    *resident<uint16_t>(resident_extended_kib) = static_cast<uint16_t>(below / KIB < MAX_88H_KIB ? below / KIB : MAX_88H_KIB);
}
