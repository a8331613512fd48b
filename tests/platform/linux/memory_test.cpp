// Conventional memory on the host: one free block, 640 KiB unless a test
// says otherwise, handed out once, on a paragraph boundary.
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "platform/hosted/memory.h"
#include "platform/memory.h"

namespace {

constexpr uint16_t ASK_FOR_EVERYTHING = 0xFFFF;  // how the image writer learns the size

// Must run before any test that uses the seam in the same process.
TEST(HostMemory, TheFreeBlockIs640KiB) {
    uint8_t* block = nullptr;
    uint16_t largest = 0;
    EXPECT_FALSE(dos_allocate(ASK_FOR_EVERYTHING, &block, &largest));
    EXPECT_EQ(largest, HOST_FREE_PARAGRAPHS);
    EXPECT_EQ(largest * PARAGRAPH_BYTES, 640u * 1024u);
}

TEST(HostMemory, LargestBlockIsReportedThenHandedOutOnce) {
    for (const uint16_t paragraphs : {uint16_t{63}, uint16_t{64}, uint16_t{4095}, uint16_t{4096},
                                      HOST_FREE_PARAGRAPHS, uint16_t{0xFFFF}}) {
        SCOPED_TRACE(paragraphs);
        host_memory_set_free_paragraphs(paragraphs);
        uint8_t* block = nullptr;
        uint16_t largest = 0;
        if (paragraphs < 0xFFFF) {
            EXPECT_FALSE(dos_allocate(ASK_FOR_EVERYTHING, &block, &largest));
            EXPECT_EQ(largest, paragraphs);
        }
        EXPECT_FALSE(paragraphs < 0xFFFF && dos_allocate(paragraphs + 1, &block, &largest));

        ASSERT_TRUE(dos_allocate(paragraphs, &block, &largest));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % PARAGRAPH_BYTES, 0u);
        // The whole block is usable memory, to its last byte.
        const size_t bytes = size_t{paragraphs} * PARAGRAPH_BYTES;
        memset(block, 0xA5, bytes);
        EXPECT_EQ(block[bytes - 1], 0xA5);

        // The one free block is gone now.
        uint8_t* second = nullptr;
        EXPECT_FALSE(dos_allocate(1, &second, &largest));
        EXPECT_EQ(largest, 0);
    }
}

}  // namespace
