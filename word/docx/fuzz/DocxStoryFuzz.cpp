// libFuzzer target for the story parts: the input is a main document part (and, after a NUL byte, a
// footnotes part). Every story is built; then the text, the run format and the element of every
// position of the main story are asked for, and every row end mark's row record. Each must answer a
// code; nothing may crash, hang or read outside its input.
#include "foundation/io/IQelStream.h"
#include "wince/Device.h"
#include "wince/testing/FuzzDevice.h"
#include "word/docx/DXmlMainDocPart.h"
#include "word/docx/testing/DocxStoryHarness.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

using namespace scribon;

// The device's folder set-up copies two shell pictures into a new device; the fuzz target's device needs
// none of them, and the generated file that holds them is the main build's.
extern const unsigned char kWinceQuestionPicture[] = {0};
extern const unsigned kWinceQuestionPictureSize = 0;
extern const unsigned char kWinceWarningPicture[] = {0};
extern const unsigned kWinceWarningPictureSize = 0;

namespace {

std::string& StoryFuzzDevice()
{
    static std::string device = FuzzDevice("docx-story-fuzz-").string();
    return device;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    std::map<std::string, std::string> parts{{"word/document.xml", input.substr(0, split)}};
    if (split != std::string::npos) parts["word/footnotes.xml"] = input.substr(split + 1);
    DocxStoryHarness harness(StoryFuzzDevice());
    if (harness.OpenParts(parts) || harness.LoadStories()) return 0;
    uint32_t start = 0, end = 0;
    harness.StoryRange(kStoryMain, &start, &end);
    DXmlDomainPart* part = harness.mainPart;
    for (uint32_t cp = start; cp < end && cp < start + 4096; ++cp) {
        uint16_t unit = 0;
        if (part->GetTextUnits(cp, 1, &unit)) abort(); // the index build read it: it must read again
        CharacterProperties chp{};
        (void)part->GetRunFormatAt(cp, harness.fields[0], nullptr, nullptr, &chp);
        ElementInfo info{};
        (void)part->GetElementInfo(cp, &info);
        if (unit == 7) {
            TableRowProperties row{};
            (void)part->GetTableRowProperties(cp, &row);
            if (row.itcMac > 64) abort();
        }
    }
    return 0;
}
