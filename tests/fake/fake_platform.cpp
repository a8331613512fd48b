// The test platform's state, its reset, and the run harness.
#include "fake/fake_platform.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "capture/root_files.h"
#include "console/console.h"
#include "image/format.h"
#include "image/writer/image_file.h"
#include "image/writer/staging_buffer.h"
#include "run/capture_run.h"
#include "settings/run_settings.h"

// Holds the one in-memory platform that the fake services read and change, and drives the core
// against it. A test resets the platform, sets up drives, keys or faults, then starts a run;
// dos_exit jumps back out of that run, and the test reads the page, log and host files left in the
// global. The other helpers make sample sectors and bytes, and take a finished image apart.
FakePlatform fake;

// A cell is two bytes, character then attribute, so 80 columns by 24 + 1 rows give 4000 bytes. Run
// it again after changing the geometry, as the page does not resize itself.
void fake_clear_page() {
    const size_t cells = static_cast<size_t>(fake.columns) * (fake.rows_minus_one + 1u);
    fake.page.assign(cells * 2, 0);
    for (size_t i = 0; i < cells; ++i) {
        fake.page[i * 2] = 0x20;
        fake.page[i * 2 + 1] = 0x07;
    }
}

void fake_forget_handles();

void fake_reset() {
    // Handles a test left open (a direct call that did not end the process).
    fake_forget_handles();
    // Rebuilding the object in place gives each field its default initializer again, so a new
    // field needs no line here.
    fake.~FakePlatform();
    new (&fake) FakePlatform();
    fake_clear_page();
}

int fake_run(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
             const std::string& program) {
    // The core changes its arguments in place, as a process may.
    static std::vector<std::vector<char>> storage;
    // Static, so that the longjmp out of capture_run skips no destructor of these vectors.
    static std::vector<char*> argv;
    static std::vector<char*> envp;
    storage.clear();
    argv.clear();
    envp.clear();
    storage.reserve(arguments.size() + environment.size() + 1);
    auto keep = [](const std::string& text) {
        storage.emplace_back(text.begin(), text.end());
        storage.back().push_back('\0');
        return storage.back().data();
    };
    argv.push_back(keep(program));
    for (const std::string& a : arguments) {
        argv.push_back(keep(a));
    }
    // The null ends the array, but the count passed below leaves it out: two arguments give a
    // count of 3 and four pointers.
    argv.push_back(nullptr);
    for (const std::string& e : environment) {
        envp.push_back(keep(e));
    }
    envp.push_back(nullptr);

    // setjmp gives 0 at first and 1 when dos_exit jumps back, so the capture starts only once.
    if (setjmp(fake.exit_jump) == 0) {
        capture_run(static_cast<int>(arguments.size() + 1), argv.data(), envp.data());
    }
    return fake.exit_status;
}

std::string fake_row(int row) {
    std::string text;
    for (int c = 0; c < fake.columns; ++c) {
        text.push_back(static_cast<char>(fake.page[(static_cast<size_t>(row) * fake.columns + c) * 2]));
    }
    return text;
}

std::string fake_row_trimmed(int row) {
    std::string text = fake_row(row);
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

uint8_t fake_attribute(int row, int column) {
    return fake.page[(static_cast<size_t>(row) * fake.columns + column) * 2 + 1];
}

std::vector<uint8_t> fake_extended_sector() {
    std::vector<uint8_t> s(512, 0);
    s[0] = 0xEB;
    s[1] = 0x3C;
    s[2] = 0x90;
    memcpy(&s[3], "MSDOS5.0", 8);
    s[38] = 0x29;
    memcpy(&s[54], "FAT12   ", 8);
    s[510] = 0x55;
    s[511] = 0xAA;
    return s;
}

FakeDrive& fake_drive_a(const std::vector<FakeSourceFile>& files) {
    FakeDrive& drive = fake.drives[0];
    drive.sector = fake_extended_sector();
    drive.files = files;
    return drive;
}

std::vector<uint8_t> fake_bytes(size_t count, uint8_t seed) {
    std::vector<uint8_t> bytes(count);
    // The + 1 keeps seed 0 from starting at zero; the bytes come from bits 16 to 23 because the
    // low bits of such a generator repeat quickly.
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < count; ++i) {
        x = x * 1103515245u + 12345u;
        bytes[i] = static_cast<uint8_t>(x >> 16);
    }
    return bytes;
}

void fake_core_reset() {
    fake_reset();
    run_settings = RunSettings{};  // a test that calls the core directly skips the command line
}

bool fake_walk_image(const std::vector<uint8_t>& image, std::vector<FakeImageEntry>* entries) {
    entries->clear();
    if (image.size() < IMAGE_HEADER_SIZE) {
        return false;
    }
    size_t at = IMAGE_HEADER_SIZE;
    while (at < image.size()) {
        if (image.size() - at < FILE_RECORD_SIZE) {
            return false;
        }
        FakeImageEntry e;
        e.record.assign(image.begin() + static_cast<long>(at),
                        image.begin() + static_cast<long>(at + FILE_RECORD_SIZE));
        e.name.assign(e.record.begin(), e.record.begin() + 11);
        e.attributes = e.record[RECORD_ATTRIBUTES];
        const uint32_t size = load_le32(&e.record[RECORD_SIZE]);
        at += FILE_RECORD_SIZE;
        // Comparing with what is left, rather than adding size to at, cannot overflow on a huge
        // size field.
        if (image.size() - at < size) {
            return false;
        }
        e.data.assign(image.begin() + static_cast<long>(at),
                      image.begin() + static_cast<long>(at + size));
        at += size;
        entries->push_back(std::move(e));
    }
    return true;
}

// The base is cut to 8 characters and the extension to 3: "LONGNAME1.TEXT" gives "LONGNAMETEX".
std::string fake_record_name(const std::string& name) {
    std::string fields(11, ' ');
    const size_t dot = name.find('.');
    const std::string base = name.substr(0, dot);
    fields.replace(0, std::min<size_t>(base.size(), 8), base.substr(0, 8));
    if (dot != std::string::npos) {
        const std::string ext = name.substr(dot + 1, 3);
        fields.replace(8, ext.size(), ext);
    }
    return fields;
}
