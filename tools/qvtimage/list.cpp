// qvtimage list: what an image holds, as a table or as JSON.
#include <cstdio>
#include <cstring>

#include "fat/boot_params.h"
#include "commands.h"
#include "dos_text.h"
#include "image_checks.h"
#include "image_reader.h"
#include "messages.h"

namespace {

// Prints an image that has passed the checks, as a table or as JSON on standard output.
// command_list opens and checks the image, hands it with its summary to one of the two listings
// and then unloads it. Both listings decode the boot sector from the header held in memory, then
// walk the records again from the start and turn each into text through entry_texts. The totals at
// the end come from the summary of the check, not from this second walk.
constexpr size_t FIELD_UTF8_BYTES = EXTENDED_LABEL_BYTES * UTF8_BYTES_PER_CHARACTER + 1;
// Eight characters, a dot and three more make 12.
constexpr int NAME_COLUMN_WIDTH = 12;  // NAME.EXT
// The largest 32-bit size, 4294967295, has ten digits.
constexpr int SIZE_COLUMN_WIDTH = 10;
// A serial of 0x0012ABCD is shown as 0012-ABCD: the shift gives the upper half, the mask the
// lower.
constexpr uint16_t SERIAL_HALF_SHIFT = 16;
constexpr uint32_t SERIAL_HALF_MASK = 0xFFFF;

// Every value but BOOT_EXTENDED reads as Standard, so this relies on the type byte having been
// checked when the image was opened.
const char* boot_type_name(uint8_t type) {
    return type == BOOT_EXTENDED ? "Extended" : "Standard";
}

// A fixed-width text field of the boot sector, trailing spaces dropped.
void field_text(const uint8_t* bytes, uint16_t count, char out[FIELD_UTF8_BYTES]) {
    // Spaces are trimmed from the raw bytes, before conversion. The buffer size is derived from
    // the label's length, so a field longer than EXTENDED_LABEL_BYTES would need a larger
    // FIELD_UTF8_BYTES.
    text_to_utf8(bytes, trimmed_length(bytes, count), out, FIELD_UTF8_BYTES);
}

constexpr const char* REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";  // U+FFFD

// Text as a JSON string, always valid UTF-8: quotes, backslashes and control
// characters escaped, and every byte that is not part of well-formed UTF-8
// (a host path may hold any byte) replaced by U+FFFD.
void json_string(const char* text) {
    putchar('"');
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != '\0') {
        // A length of 0 marks a byte that starts no well-formed sequence. Only that byte is
        // skipped, so a stray 0xFF between two letters costs one replacement character and both
        // letters survive.
        const size_t length = utf8_sequence_length(p);
        if (length == 0) {
            fputs(REPLACEMENT_CHARACTER, stdout);
            ++p;
        } else if (*p == '"' || *p == '\\') {
            printf("\\%c", *p);
            ++p;
        } else if (*p < 0x20) {
            printf("\\u%04x", *p);
            ++p;
        } else {
            fwrite(p, 1, length, stdout);
            p += length;
        }
    }
    putchar('"');
}

// Display width of UTF-8 text: one column per character.
int text_columns(const char* text) {
    int columns = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != '\0'; ++p) {
        // Continuation bytes have the form 10xxxxxx and are not counted, so the two bytes C3 A9
        // make one column.
        if ((*p & 0xC0) != 0x80) {
            columns++;
        }
    }
    return columns;
}

// The fields of one file's line, as both listings show them.
struct EntryTexts {
    char name[ENTRY_NAME_UTF8_BYTES];
    char attributes[ATTRIBUTE_TEXT_BYTES];
    char date[DATE_TEXT_BYTES];
    char time[TIME_TEXT_BYTES];
};

// Date and time are stored as little-endian 16-bit values in the record, so the record must have
// been read by the walk before this call.
void entry_texts(const ImageEntry& entry, EntryTexts* t) {
    entry_name_utf8(entry.record, t->name);
    attribute_text(entry.record[RECORD_ATTRIBUTES], t->attributes);
    date_text(load_le16(entry.record + RECORD_DATE), t->date);
    time_text(load_le16(entry.record + RECORD_TIME), t->time);
}

void list_text(const Image& image, const ImageSummary& summary) {
    const uint8_t* sector = image.header + HEADER_BOOT_SECTOR;
    BootParams params;
    read_boot_params(sector, &params);
    // One buffer serves every field in turn, so each text is printed before the next one
    // overwrites it.
    char text[FIELD_UTF8_BYTES];
    printf("Boot type         %s\n", boot_type_name(image.header[HEADER_BOOT_TYPE]));
    field_text(sector + BPB_OEM_NAME, BPB_OEM_NAME_BYTES, text);
    printf("OEM name          %s\n", text);
    if (!params.present) {
        printf("Parameter block   none\n");
    } else {
        printf("Bytes per sector  %u\n", params.bytes_per_sector);
        printf("Sectors           %u\n", params.total_sectors);
        // The type text and label are shown only for an extended block, while the serial number
        // has a flag of its own.
        if (params.extended) {
            field_text(params.type_text, EXTENDED_TYPE_BYTES, text);
            printf("FAT type          %s\n", text);
            field_text(params.label, EXTENDED_LABEL_BYTES, text);
            printf("Volume label      %s\n", text);
        }
        if (params.has_serial) {
            printf("Serial number     %04X-%04X\n", params.serial >> SERIAL_HALF_SHIFT,
                   params.serial & SERIAL_HALF_MASK);
        }
    }
    printf("\n%-*s  Attr  Date        Time      %*s\n", NAME_COLUMN_WIDTH, "Name", SIZE_COLUMN_WIDTH, "Size");
    ImageWalk walk;
    walk_start(&walk, image.size);
    ImageEntry entry;
    while (walk_next(&image, &walk, &entry) == WALK_ENTRY) {
        EntryTexts t;
        entry_texts(entry, &t);
        // printf pads by bytes, which would shift the columns behind a name with multi-byte
        // characters. The name is therefore printed unpadded, followed by an empty string as wide
        // as the columns left: A.TXT takes 5, so 7 spaces follow.
        printf("%s%*s  %s  %s  %s  %*u\n", t.name, NAME_COLUMN_WIDTH - text_columns(t.name), "", t.attributes,
               t.date, t.time, SIZE_COLUMN_WIDTH, entry.size);
    }
    printf("%u file%s, %llu bytes of data; image %llu bytes\n", summary.file_count,
           summary.file_count == 1 ? "" : "s", static_cast<unsigned long long>(summary.data_bytes),
           static_cast<unsigned long long>(image.size));
}

void list_json(const Image& image, const ImageSummary& summary) {
    const uint8_t* sector = image.header + HEADER_BOOT_SECTOR;
    BootParams params;
    read_boot_params(sector, &params);
    char text[FIELD_UTF8_BYTES];
    printf("{\n  \"image\": ");
    // The path comes from the command line and may hold quotes or malformed UTF-8, so it needs
    // escaping like the image's own texts.
    json_string(image.path);
    printf(",\n  \"image_bytes\": %llu,\n", static_cast<unsigned long long>(image.size));
    printf("  \"boot_type\": \"%s\",\n", image.header[HEADER_BOOT_TYPE] == BOOT_EXTENDED ? "extended" : "standard");
    printf("  \"oem_name\": ");
    field_text(sector + BPB_OEM_NAME, BPB_OEM_NAME_BYTES, text);
    json_string(text);
    printf(",\n  \"parameter_block\": ");
    if (!params.present) {
        // Without a parameter block the whole object is null. Within a block, missing values are
        // null one by one, so its keys stay the same for every image.
        printf("null");
    } else {
        printf("{\n    \"bytes_per_sector\": %u,\n    \"sectors\": %u,\n    \"fat_type\": ",
               params.bytes_per_sector, params.total_sectors);
        if (params.extended) {
            field_text(params.type_text, EXTENDED_TYPE_BYTES, text);
            json_string(text);
            printf(",\n    \"volume_label\": ");
            field_text(params.label, EXTENDED_LABEL_BYTES, text);
            json_string(text);
        } else {
            printf("null,\n    \"volume_label\": null");
        }
        printf(",\n    \"serial_number\": ");
        if (params.has_serial) {
            printf("\"%04X-%04X\"", params.serial >> SERIAL_HALF_SHIFT, params.serial & SERIAL_HALF_MASK);
        } else {
            printf("null");
        }
        printf("\n  }");
    }
    printf(",\n  \"files\": [");
    ImageWalk walk;
    walk_start(&walk, image.size);
    ImageEntry entry;
    // Written ahead of each entry: a bare line break before the first, a comma and line break
    // before later ones, so no comma trails the last.
    const char* separator = "\n";
    while (walk_next(&image, &walk, &entry) == WALK_ENTRY) {
        EntryTexts t;
        entry_texts(entry, &t);
        printf("%s    {\"name\": ", separator);
        json_string(t.name);
        // Attributes, date and time are printed without escaping, so their helpers must not
        // produce quotes or backslashes. The offset is where the record starts, not its data.
        printf(", \"attributes\": \"%s\", \"attribute_byte\": %u, \"date\": \"%s\", \"time\": \"%s\", "
               "\"size\": %u, \"offset\": %llu}",
               t.attributes, entry.record[RECORD_ATTRIBUTES], t.date, t.time, entry.size,
               static_cast<unsigned long long>(entry.offset));
        separator = ",\n";
    }
    // An image without files gives [] on one line; otherwise the bracket closes on a line of its
    // own.
    printf("%s],\n", summary.file_count > 0 ? "\n  " : "");
    printf("  \"file_count\": %u,\n  \"data_bytes\": %llu\n}\n", summary.file_count,
           static_cast<unsigned long long>(summary.data_bytes));
}

}  // namespace

int command_list(const char* image_path, bool json) {
    Image image;
    ImageSummary summary;
    // The reason is already on standard error here, and nothing of the listing has been printed.
    if (!image_open_checked(image_path, &image, &summary)) {
        return STATUS_BAD_INPUT;
    }
    if (json) {
        list_json(image, summary);
    } else {
        list_text(image, summary);
    }
    // The listings read records through the image, so it is unloaded only after them.
    image_unload(&image);
    return STATUS_OK;
}
