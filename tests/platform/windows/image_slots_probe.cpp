// The image slot protocol of the Windows build, driven by hand under wine
// (image_files_windows_test.py): what a delete of an image's path removes
// once another file has taken that path.
//
//   image_slots_probe.exe taken-after-commit DIRECTORY
//     commits DIRECTORY\BOOT.QVT, moves another file over it, deletes the
//     path: the other file must stay.
//   taken-before-commit DIRECTORY
//     creates DIRECTORY\boot.qvt without replace; another BOOT.QVT appears
//     before the commit, and the delete names it in another spelling.
//
// Prints each call's DOS status, one a line.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/files.h"

namespace {

void put_file(const std::string& path, const char* text) {
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                    nullptr);
    DWORD written = 0;
    WriteFile(file, text, static_cast<DWORD>(strlen(text)), &written, nullptr);
    CloseHandle(file);
}

void say(const char* what, uint16_t status) { printf("%s %u\n", what, static_cast<unsigned>(status)); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        return 1;
    }
    const std::string scenario = argv[1];
    const std::string directory = argv[2];
    FileHandle handle = 0;
    uint16_t done = 0;
    if (scenario == "taken-after-commit") {
        const std::string path = directory + "\\BOOT.QVT";
        say("create", dos_create_new(path.c_str(), ATTRIBUTE_ARCHIVE, &handle));
        say("write", dos_write(handle, "image", 5, &done));
        say("commit", dos_commit(handle));
        say("close", dos_close(handle));
        // Another writer's file, put in place the same way.
        put_file(directory + "\\OTHER.TMP", "another");
        MoveFileExA((directory + "\\OTHER.TMP").c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
        say("delete", dos_delete(path.c_str()));
        return 0;
    }
    if (scenario == "taken-before-commit") {
        say("create", dos_create_new((directory + "\\boot.qvt").c_str(), ATTRIBUTE_ARCHIVE, &handle));
        say("write", dos_write(handle, "image", 5, &done));
        put_file(directory + "\\BOOT.QVT", "another");
        say("commit", dos_commit(handle));
        say("close", dos_close(handle));
        say("delete", dos_delete((directory + "\\SUB\\..\\BOOT.QVT").c_str()));
        return 0;
    }
    return 1;
}
