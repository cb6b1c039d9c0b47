// The .docx model's first screen as a program of its own, so that a benchmark can measure its time and
// peak memory from outside (as it measures LibreOffice's): open the package, then the text and the
// paragraph and character properties of its first PARAGRAPHS paragraphs (60 unless given), then close.
// Usage: docx_first_screen FILE.docx [PARAGRAPHS]. Exit status 0 when all of it answered.
#include "foundation/io/VFile.h"
#include "foundation/text/VString.h"
#include "wince/Paths.h"
#include "wince/testing/TestSupport.h"
#include "word/docx/model/DXmlWordModel.h"
#include "appshell/workfiles/testing/TestModelExtender.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

using namespace scribon;

int main(int argc, char** argv) {
    if (argc < 2)
        return 64;
    const std::filesystem::path path = std::filesystem::absolute(argv[1]);
    const uint32_t paragraphs = argc > 2 ? uint32_t(std::atoi(argv[2])) : 60;
    TestDevice device;
    std::error_code ec;
    std::filesystem::create_directories(device.HostPath("/Temp"), ec);
    TestModelExtender extender;
    auto model = std::make_unique<DXmlWordModel>();
    VFile source;
    uint32_t flags = 0;
    if (source.SetPath(WinceDevicePath(path.string()).c_str()) ||
        model->LoadDocument(&source, &extender, 0, 0, nullptr, &flags, 0))
        return 1;
    uint32_t start = 0, end = 0;
    if (model->GetStoryRange(kStoryMain, &start, &end))
        return 2;
    size_t characters = 0;
    uint32_t cp = start;
    for (uint32_t n = 0; n < paragraphs && cp < end; ++n) {
        uint32_t from = 0, to = 0;
        ParagraphProperties pap;
        if (model->GetParagraphProperties(kStoryMain, cp, &from, &to, &pap))
            return 3;
        VString text;
        if (model->GetText(kStoryMain, from, to - from, &text))
            return 4;
        characters += text.GetLength();
        for (uint32_t at = from; at < to;) {
            uint32_t runStart = 0, runEnd = 0;
            CharacterProperties chp;
            if (model->GetCharacterProperties(kStoryMain, at, &runStart, &runEnd, &chp))
                return 5;
            at = runEnd > at ? runEnd : at + 1;
        }
        cp = to > cp ? to : cp + 1;
    }
    if (model->CloseDocument())
        return 6;
    std::printf("%zu characters\n", characters);
    return characters ? 0 : 7;
}
