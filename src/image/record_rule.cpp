/*
 * Tests a record's bytes one rule at a time and joins the rules in record_can_be_file. The two
 * fault searches return the first offending offset. RECORD_SOUND is 32, just outside the record,
 * so it cannot be mistaken for one.
 */
#include "image/record_rule.h"

#include <cstring>

#include "platform/files.h"

namespace {

constexpr uint8_t SPACE = 0x20;
constexpr uint8_t FIRST_NAME_BYTE = 0x20;  // every byte below is a control byte
constexpr uint8_t NOT_A_FILE_BITS = ATTRIBUTE_DIRECTORY | ATTRIBUTE_VOLUME;
constexpr const char* REFUSED_NAME_BYTES = "\"*./:<>?\\|";

}  // namespace

bool name_byte_refused(uint8_t byte) {
    // strchr would also match a zero byte, at the string's terminator, but the first test has
    // already refused zero.
    return byte < FIRST_NAME_BYTE || strchr(REFUSED_NAME_BYTES, byte) != nullptr;
}

uint16_t record_reserved_fault(const uint8_t* record) {
    for (uint16_t at = RECORD_RESERVED; at < RECORD_RESERVED + RECORD_RESERVED_BYTES; ++at) {
        if (record[at] != 0) {
            return at;
        }
    }
    return RECORD_SOUND;
}

uint16_t record_name_fault(const uint8_t* record) {
    // Name and extension adjoin, so one loop covers offsets 0 to 10; padding spaces pass.
    for (uint16_t at = RECORD_NAME; at < RECORD_NAME + RECORD_NAME_BYTES + RECORD_EXTENSION_BYTES; ++at) {
        if (name_byte_refused(record[at])) {
            return at;
        }
    }
    return RECORD_SOUND;
}

bool record_not_a_file(const uint8_t* record) {
    return (record[RECORD_ATTRIBUTES] & NOT_A_FILE_BITS) != 0;
}

bool record_name_blank(const uint8_t* record) {
    // Only the first byte counts; record_name_fault lets a space through.
    return record[RECORD_NAME] == SPACE;
}

bool record_can_be_file(const uint8_t* record) {
    return !record_not_a_file(record) && record_reserved_fault(record) == RECORD_SOUND &&
           !record_name_blank(record) && record_name_fault(record) == RECORD_SOUND;
}
