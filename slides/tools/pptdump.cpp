// pptdump: prints the structure of a PowerPoint 97-2003 file as the .ppt model reads it: current user,
// user-edit chain (newest first), persist directory, document container, document atom, slide show
// settings and the master, slide and notes lists. For developers and for the peer tests, which compare
// it with an independent walker line for line.
//
//   pptdump FILE.ppt...
//   pptdump --slides FILE.ppt...
//
// With --slides it prints, per slide, the text objects with their runs, resolved properties, bullet texts
// and notes, and every shape record a drawing callback receives; then the master styles, fonts and
// pictures. Each file's block starts with "== FILE"; a file the model refuses prints "error NAME". Exit
// status 0 when every file was read, 1 otherwise.
#include "slides/ppt/testing/PptStructureDump.h"
#include "slides/ppt/testing/PptTextDump.h"
#include "wince/Device.h"

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: pptdump [--slides] FILE.ppt...\n");
        return 2;
    }
    // The work files go into a device folder of the tool's own, removed afterwards.
    std::random_device random;
    const std::filesystem::path device =
        std::filesystem::temp_directory_path() / ("pptdump-" + std::to_string(random()));
    std::error_code ec;
    std::filesystem::create_directories(device / "Temp", ec);
    WinceSetDeviceRoot(device.string());
    int status = 0;
    const bool slides = std::string(argv[1]) == "--slides";
    for (int i = slides ? 2 : 1; i < argc; ++i) {
        const std::string absolute = std::filesystem::absolute(argv[i], ec).string();
        std::string text;
        if (slides)
            status |= PptDumpTextsFile(absolute.c_str(), argv[i], &text) != kQelOk;
        else
            status |= PptDumpFile(absolute.c_str(), argv[i], &text) != kQelOk;
        std::fputs(text.c_str(), stdout);
    }
    WinceSetDeviceRoot("");
    std::filesystem::remove_all(device, ec);
    return status;
}
