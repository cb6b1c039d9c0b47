// libFuzzer target of the .docx model: the input is a whole package. It goes through the package check,
// then a whole open; an opened document gives the text of every story, then closes. A package the check
// refuses must not open, a failed open must leave no work file, and nothing may crash, hang or read
// outside its input.
#include "foundation/io/VFile.h"
#include "foundation/text/VString.h"
#include "wince/Device.h"
#include "wince/testing/FuzzDevice.h"
#include "word/docx/model/DXmlWordModel.h"
#include "appshell/workfiles/testing/TestModelExtender.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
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

const std::filesystem::path& ModelFuzzDevice() {
    return FuzzDevice("docx-model-fuzz-");
}

bool TempIsEmpty()
{
    std::error_code ec;
    return std::filesystem::directory_iterator(ModelFuzzDevice() / "Temp", ec) == std::filesystem::directory_iterator();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::filesystem::path root = ModelFuzzDevice();
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(root / "Temp", ec))
        std::filesystem::remove_all(entry.path(), ec);
    {
        std::ofstream out(root / "My Documents" / "f.docx", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
        if (!out) return 0;
    }
    VFile file;
    if (file.SetPath(u"\\My Documents\\f.docx")) return 0;
    const QelError checked = DXmlWordModel::CheckPackage(&file);

    TestModelExtender extender;
    auto model = std::make_unique<DXmlWordModel>();
    uint32_t flags = 0;
    const QelError opened = model->LoadDocument(&file, &extender, 0, 0, nullptr, &flags, 0);
    if (opened != kQelOk) {
        if (!TempIsEmpty()) abort(); // a failed open leaves nothing behind
        return 0;
    }
    if (checked != kQelOk) abort(); // the check refused what the open took
    for (uint32_t story = 0; story < 7; ++story) {
        uint32_t start = 0, end = 0;
        if (model->GetStoryRange(story, &start, &end) != kQelOk || end < start) continue;
        // The text in pieces, as the screen asks for it.
        for (uint32_t at = start; at < end && at < start + 65536; at += 512) {
            VString text;
            const uint32_t length = end - at < 512 ? end - at : 512;
            if (model->GetText(story, at, length, &text) != kQelOk) break;
            if (text.GetLength() > length) abort();
        }
    }
    (void)model->CloseDocument();
    model.reset();
    if (!TempIsEmpty()) abort(); // a closed document leaves nothing behind
    return 0;
}
