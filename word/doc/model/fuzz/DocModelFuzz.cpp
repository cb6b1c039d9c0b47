// libFuzzer target of the .doc model: the input is a whole compound file. It is opened as a document;
// an opened document answers the model's queries over every story (text in pieces, text runs, fields,
// run and paragraph properties, table rows), its bookmarks and fonts, then closes. A failed open and a
// closed document must leave no work file, and nothing may crash, hang or read outside its input.
#include "foundation/io/VFile.h"
#include "foundation/text/VString.h"
#include "wince/Device.h"
#include "wince/testing/FuzzDevice.h"
#include "word/doc/model/DWordModel.h"
#include "word/model/bookmarks/DBkmkMgr.h"
#include "word/model/formats/FontDesc.h"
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

const std::filesystem::path& DocFuzzDevice() {
    return FuzzDevice("doc-model-fuzz-");
}

bool TempIsEmpty() {
    std::error_code ec;
    return std::filesystem::directory_iterator(DocFuzzDevice() / "Temp", ec) ==
           std::filesystem::directory_iterator();
}

// Positions asked about in each story: enough to walk a small document whole.
constexpr uint32_t kMaxPositions = 4096;

void QueryStory(DWordModel* model, uint32_t story, uint32_t start, uint32_t end) {
    const uint32_t last = end - start > kMaxPositions ? start + kMaxPositions : end;
    for (uint32_t at = start; at < last; at += 256) {
        VString text;
        const uint32_t length = last - at < 256 ? last - at : 256;
        if (model->GetText(story, at, length, &text) != kQelOk)
            break;
        if (text.GetLength() > length)
            abort();
    }
    for (uint32_t at = start; at < last;) {
        uint32_t runStart = 0, runEnd = 0, flags = 0;
        uint8_t isText = 0;
        if (model->GetTextRun(story, at, &runStart, &runEnd, &isText, &flags) != kQelOk)
            break;
        uint32_t fieldStart = 0, fieldEnd = 0;
        uint8_t plain = 0;
        (void)model->GetFieldAt(story, at, &fieldStart, &fieldEnd, &plain);
        uint32_t charClass = 0, breakKind = 0;
        (void)model->GetCharClass(story, at, &charClass, &breakKind);
        // A run that does not move on is walked a position at a time.
        at = runEnd > at ? runEnd : at + 1;
    }
}

void QueryMainStory(DWordModel* model, uint32_t start, uint32_t end) {
    const uint32_t last = end - start > kMaxPositions ? start + kMaxPositions : end;
    for (uint32_t at = start; at < last;) {
        uint32_t runStart = 0, runEnd = 0;
        CharacterProperties chp{};
        if (model->GetCharacterPropsAt(at, &runStart, &runEnd, &chp, 0) != kQelOk)
            break;
        at = runEnd > at ? runEnd : at + 1;
    }
    for (uint32_t at = start; at < last;) {
        uint32_t paraStart = 0, paraEnd = 0;
        ParagraphProperties pap{};
        if (model->GetParagraphPropsAt(at, &paraStart, &paraEnd, &pap) != kQelOk)
            break;
        uint8_t inTable = 0;
        if (model->IsInTable(at, &inTable) == kQelOk && inTable) {
            uint32_t rowStart = 0, rowEnd = 0, cellStart = 0, cellEnd = 0;
            TableRowProperties row{};
            (void)model->GetTableRowPropsAt(at, 1, &rowStart, &rowEnd, &row);
            (void)model->GetTableCellRangeAt(at, 1, &cellStart, &cellEnd);
        }
        at = paraEnd > at ? paraEnd : at + 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path root = DocFuzzDevice();
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(root / "Temp", ec))
        std::filesystem::remove_all(entry.path(), ec);
    {
        std::ofstream out(root / "My Documents" / "f.doc", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
        if (!out)
            return 0;
    }
    VFile file;
    if (file.SetPath(u"\\My Documents\\f.doc"))
        return 0;
    TestModelExtender extender;
    auto model = std::make_unique<DWordModel>();
    uint32_t flags = 0;
    if (model->LoadDocument(&file, &extender, 0, 0, nullptr, &flags, 0) != kQelOk) {
        model.reset();
        if (!TempIsEmpty())
            abort(); // a failed open leaves nothing behind
        return 0;
    }
    for (uint32_t story = 0; story < 7; ++story) {
        uint32_t start = 0, end = 0;
        if (model->GetStoryRange(story, &start, &end) != kQelOk || end < start)
            continue;
        QueryStory(model.get(), story, start, end);
        if (story == 0)
            QueryMainStory(model.get(), start, end);
    }
    if (DBkmkMgr* bookmarks = model->GetBookmarkManager()) {
        const uint32_t count = bookmarks->GetCount();
        for (uint32_t i = 0; i < count && i < 256; ++i) {
            VString name;
            uint32_t start = 0, end = 0;
            (void)bookmarks->GetName(i, &name);
            (void)bookmarks->GetRange(i, &start, &end);
        }
    }
    uint32_t fonts = 0;
    if (model->GetFontCount(&fonts) == kQelOk) {
        for (uint32_t i = 0; i < fonts && i < 256; ++i) {
            FontDesc font{};
            (void)model->GetFontName(i, &font);
        }
    }
    (void)model->CloseDocument();
    model.reset();
    if (!TempIsEmpty())
        abort(); // a closed document leaves nothing behind
    return 0;
}
