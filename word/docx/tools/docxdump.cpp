// docxdump: prints the stories of a .docx or .docm as the story parts read them (main story, notes,
// comments, text boxes), for developers and for the peer tests' expected files.
//
//   docxdump [--main] [--codes] FILE.docx
//
// --main prints the main story alone. Paragraph and row end marks become line ends; without --codes
// field instructions (between 19 and 20) are dropped with the field marks, and the other element codes
// are left out, as the expected text files have it. Exit status 0, or 1 with the error's name.
#include "foundation/ErrorCodes.h"
#include "wince/Device.h"
#include "word/docx/testing/DocxStoryHarness.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

namespace {

int DocxDumpFail(const char* file, QelError e)
{
    const char* name = QelErrorName(e);
    fprintf(stderr, "docxdump: %s: %s (0x%08X)\n", file, name ? name : "error", e);
    return 1;
}

int DocxDumpRun(const char* file, bool mainOnly, bool codes, const std::string& device)
{
    DocxStoryHarness harness(device);
    QelError e = harness.OpenPackage(file);
    if (!e) e = harness.LoadStories();
    if (e) return DocxDumpFail(file, e);
    struct Story {
        uint32_t number;
        const char* name;
    };
    const Story stories[] = {{kStoryMain, "main"}, {kStoryFootnotes, "footnotes"}, {kStoryComments, "comments"},
                             {kStoryEndnotes, "endnotes"}, {kStoryTextBoxes, "text boxes"}};
    for (const Story& story : stories) {
        if (mainOnly && story.number != kStoryMain) continue;
        std::u16string text;
        if ((e = harness.StoryText(story.number, &text))) return DocxDumpFail(file, e);
        if (text.empty()) continue;
        if (!mainOnly) printf("== %s ==\n", story.name);
        fputs(DocxStoryReadable(text, codes).c_str(), stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    bool mainOnly = false, codes = false;
    const char* file = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--main") == 0) mainOnly = true;
        else if (strcmp(argv[i], "--codes") == 0) codes = true;
        else file = argv[i];
    }
    if (!file) {
        fprintf(stderr, "usage: docxdump [--main] [--codes] FILE.docx\n");
        return 2;
    }
    // The work files go into a device folder of the tool's own, removed afterwards.
    std::random_device random;
    const std::filesystem::path device =
        std::filesystem::temp_directory_path() / ("docxdump-" + std::to_string(random()));
    std::error_code ec;
    std::filesystem::create_directories(device / "Temp", ec);
    WinceSetDeviceRoot(device.string());
    const std::string absolute = std::filesystem::absolute(file, ec).string();
    const int status = DocxDumpRun(absolute.c_str(), mainOnly, codes, device.string());
    WinceSetDeviceRoot("");
    std::filesystem::remove_all(device, ec);
    return status;
}
