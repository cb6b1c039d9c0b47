// docdump: prints the stories of a Word 97-2003 file as its piece table and story text give them (the
// main text, then every sub-story at the place the FIB's story lengths give it) and its string tables
// (fonts and bookmark names), for developers and for the peer tests' expected files.
//
//   docdump [--main] FILE.doc
//
// --main prints the main text alone, paragraph and cell marks as line ends. Exit status 0, or 1 with the
// error's name on standard error.
#include "foundation/ErrorCodes.h"
#include "wince/Device.h"
#include "word/doc/testing/DocStoryText.h"
#include "word/doc/testing/DocStringTables.h"
#include "word/doc/testing/DocTestWorld.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

namespace {

// Marks as line ends for reading; everything else as it stands.
std::string DocDumpReadable(const std::u16string& text) {
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text)
        out.push_back(c == 13 || c == 7 || c == 11 ? u'\n' : c);
    return DocUtf8(out);
}

int DocDumpFail(const char* file, QelError e) {
    const char* name = QelErrorName(e);
    fprintf(stderr, "docdump: %s: %s (0x%08X)\n", file, name ? name : "error", e);
    return 1;
}

int DocDumpRun(const char* file, bool mainOnly, const std::string& device) {
    DocTestWorld world(device);
    QelError e = world.OpenDocFile(file);
    if (e != kQelOk)
        return DocDumpFail(file, e);
    DPieceTable* pieces = nullptr;
    DTextObject* text = nullptr;
    e = DocOpenStoryText(&world, &pieces, &text);
    if (e != kQelOk)
        return DocDumpFail(file, e);
    for (const DocStoryRange& story : DocStoryRanges(world)) {
        if (story.start == story.end || (mainOnly && strcmp(story.name, "main") != 0))
            continue;
        std::u16string chars;
        e = DocReadText(pieces, text, story.start, story.end, &chars);
        if (e != kQelOk)
            return DocDumpFail(file, e);
        if (!mainOnly)
            printf("== %s ==\n", story.name);
        fputs(DocDumpReadable(chars).c_str(), stdout);
        fputs("\n", stdout);
    }
    if (mainOnly)
        return 0;
    std::vector<DocFontEntry> fonts;
    std::vector<std::u16string> bookmarks;
    e = DocReadStringTables(&world, &fonts, &bookmarks);
    if (e != kQelOk)
        return DocDumpFail(file, e);
    printf("== fonts ==\n");
    for (size_t i = 0; i < fonts.size(); ++i)
        printf("%zu %u %s\n", i, fonts[i].family, DocUtf8(fonts[i].name).c_str());
    printf("== bookmarks ==\n");
    for (const std::u16string& name : bookmarks)
        printf("%s\n", DocUtf8(name).c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    bool mainOnly = false;
    const char* file = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--main") == 0)
            mainOnly = true;
        else
            file = argv[i];
    }
    if (!file) {
        fprintf(stderr, "usage: docdump [--main] FILE.doc\n");
        return 2;
    }
    // The work files go into a device folder of the tool's own, removed afterwards.
    std::random_device random;
    const std::filesystem::path device =
        std::filesystem::temp_directory_path() / ("docdump-" + std::to_string(random()));
    std::error_code ec;
    std::filesystem::create_directories(device / "Temp", ec);
    WinceSetDeviceRoot(device.string());
    const std::string absolute = std::filesystem::absolute(file, ec).string();
    const int status = DocDumpRun(absolute.c_str(), mainOnly, device.string());
    WinceSetDeviceRoot("");
    std::filesystem::remove_all(device, ec);
    return status;
}
