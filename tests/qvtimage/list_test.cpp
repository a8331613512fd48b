// qvtimage list on an image qvtboot made: what mdir shows of the source, as a
// table and as JSON.
#include <gtest/gtest.h>

#include "qvtimage/sample.h"

namespace {

// Runs qvtimage's list on the sample image and holds its output against independent readings of
// the same diskette. The text table is parsed back into rows, which the first test compares with
// what mdir and mtype report and with the sample's expected files. The second test takes those
// rows as its reference for the JSON form, so the JSON is tied to the diskette only through the
// table.
struct ListedFile {
    std::string name, attributes, date, time;
    uint64_t size;
};

// Rows count only after the line that starts with "Name ", so the summary above the table is never
// taken for files. The closing "7 files, ..." line splits into nine words, not five, and drops out
// too. A five-word line below the header whose last word is no number makes std::stoull throw.
std::vector<ListedFile> listed_files(const std::string& listing) {
    std::vector<ListedFile> files;
    bool in_table = false;
    for (const std::string& line : lines_of(listing)) {
        if (line.rfind("Name ", 0) == 0) {
            in_table = true;
            continue;
        }
        const std::vector<std::string> w = words_of(line);
        if (in_table && w.size() == 5) {
            files.push_back({w[0], w[1], w[2], w[3], std::stoull(w[4])});
        }
    }
    return files;
}

TEST_F(Sample, ListShowsWhatMtoolsShowsOfTheSource) {
    const ToolResult r = qvtimage({"list", image_});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");

    // The image lists files alone, so directories are dropped here to let index i mean the same
    // file in both lists.
    std::vector<MdirEntry> source;
    for (const MdirEntry& e : mdir_root(diskette_)) {
        if (!e.directory) {
            source.push_back(e);
        }
    }
    const std::vector<ListedFile> listed = listed_files(r.out);
    // Both counts must hold before the loop, which indexes all three lists with the same i.
    ASSERT_EQ(listed.size(), source.size()) << r.out;
    ASSERT_EQ(listed.size(), expected_files().size());
    uint64_t data_bytes = 0;
    for (size_t i = 0; i < listed.size(); ++i) {
        SCOPED_TRACE(listed[i].name);
        EXPECT_EQ(upper(listed[i].name), upper(source[i].name));
        EXPECT_EQ(listed[i].name, expected_files()[i].name);
        EXPECT_EQ(listed[i].date, source[i].date);
        // mdir shows " 6:22" for 06:22.
        EXPECT_EQ(listed[i].time.substr(0, 5), (source[i].time.size() == 4 ? "0" : "") + source[i].time);
        // The size is checked against the length of the content mtype reads out, not against a
        // number mdir prints.
        EXPECT_EQ(listed[i].size, mtype(diskette_, source[i].name).size());
        EXPECT_EQ(listed[i].attributes, expected_files()[i].attributes);
        data_bytes += listed[i].size;
    }
    // The loop compares hours and minutes only; these two rows pin the seconds.
    EXPECT_EQ(listed[0].time, "06:22:00");
    EXPECT_EQ(listed[6].time, "18:30:10");

    const std::string mdir = must_run({"mdir", "-i", diskette_, "::"});
    // The searched text is 17 characters long, and the serial behind it takes 9, in the form
    // XXXX-XXXX.
    const size_t serial_at = mdir.find("Serial Number is ");
    ASSERT_NE(serial_at, std::string::npos);
    EXPECT_TRUE(contains(r.out, "Serial number     " + mdir.substr(serial_at + 17, 9))) << r.out;
    EXPECT_TRUE(contains(r.out, "Boot type         Extended\n"));
    EXPECT_TRUE(contains(r.out, "OEM name          mkfs.fat\n"));
    EXPECT_TRUE(contains(r.out, "Bytes per sector  512\nSectors           2880\nFAT type          FAT12\n"));
    EXPECT_TRUE(contains(r.out, "Volume label      SAMPLE DISK\n"));
    const uint64_t image_bytes = read_host_file(image_).size();
    EXPECT_TRUE(contains(r.out, "7 files, " + std::to_string(data_bytes) + " bytes of data; image " +
                                    std::to_string(image_bytes) + " bytes\n"))
        << r.out;
    // Records are packed without padding: 513 bytes of header, then 32 bytes per file plus its
    // data, so seven files cost 737 bytes beyond their contents.
    EXPECT_EQ(image_bytes, 513 + 7 * 32 + data_bytes);
}

TEST_F(Sample, ListJsonHoldsTheSameAsTheTable) {
    const ToolResult text = qvtimage({"list", image_});
    const ToolResult json = qvtimage({"list", "--json", image_});
    ASSERT_EQ(json.status, 0) << json.err;
    // Read back by a real JSON parser where one is installed.
    const ToolResult parsed =
        parse_json(json.out, work_.file("list.json"),
                   "p=d['parameter_block']\n"
                   "print(d['boot_type'],d['oem_name'],p['bytes_per_sector'],p['sectors'],p['fat_type'],"
                   "repr(p['volume_label']),d['file_count'],d['data_bytes'],d['image_bytes'])\n"
                   "for f in d['files']: print(f['name'],f['attributes'],f['date'],f['time'],f['size'])\n");
    // Must precede the status assertion, which would turn a missing python3 into a failure.
    if (parsed.status == 127) {
        GTEST_SKIP() << "python3 is not installed; the JSON was not parsed";
    }
    ASSERT_EQ(parsed.status, 0) << parsed.err << json.out;
    const std::vector<std::string> lines = lines_of(parsed.out);
    // One summary line plus seven files; file i is therefore on line i + 1.
    ASSERT_EQ(lines.size(), 8u) << parsed.out;
    const std::vector<ListedFile> table = listed_files(text.out);
    uint64_t data_bytes = 0;
    for (size_t i = 0; i < table.size(); ++i) {
        const ListedFile& f = table[i];
        EXPECT_EQ(lines[i + 1], f.name + " " + f.attributes + " " + f.date + " " + f.time + " " +
                                    std::to_string(f.size));
        data_bytes += f.size;
    }
    // repr puts the quotes around the label, so stray padding would show.
    EXPECT_EQ(lines[0], "extended mkfs.fat 512 2880 FAT12 'SAMPLE DISK' 7 " + std::to_string(data_bytes) + " " +
                            std::to_string(read_host_file(image_).size()));
}

}  // namespace
