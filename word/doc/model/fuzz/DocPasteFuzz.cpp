// libFuzzer target of pasting into a .doc: the input is a control byte and the clipboard's content
// (UTF-16LE text or RTF, PasteFuzz.h), pasted into a small document the text import makes once.
// Seeded with plain texts and the RTF of the reader's seeds and the hostile files of the paste tests
// (make_paste_seeds.py).
#include "word/doc/model/fuzz/DocFuzzCommon.h"
#include "word/doc/model/fuzz/PasteFuzz.h"

#include "word/doc/model/DWordModel.h"
#include "word/doc/text/DWordTextConverter.h"
#include "word/doc/text/TextSniff.h"

using namespace scribon;

namespace {

// Imports a two-paragraph text into a working .doc once and keeps it as "\My Documents\p.doc".
bool MakeDocument(const std::filesystem::path& root) {
    static const char kText[] = "Paste into this line.\r\nAnd this one.\r\n";
    if (!docfuzz::Place(root, "p.txt", kText, sizeof kText - 1))
        return false;
    VFile source;
    uint32_t kind = 0, lineEnd = 0;
    if (source.SetPath(u"\\My Documents\\p.txt") || DetectTextFileType(&source, &kind, &lineEnd) || !kind)
        return false;
    TestModelExtender extender;
    auto model = std::make_unique<DWordModel>();
    ModelTextConverterHost host(model.get(), &extender);
    DWordTextConverter converter(&host);
    VFile* work = nullptr;
    const QelError imported = converter.ImportText(&source, kind, lineEnd, &work);
    std::unique_ptr<VFile> owner(work);
    if (imported != kQelOk || !work || work->Close())
        return false;
    std::error_code ec;
    std::filesystem::copy_file(root / "Temp" / converter.workFileName, root / "My Documents" / "p.doc",
                               std::filesystem::copy_options::overwrite_existing, ec);
    return !ec;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path& root = FuzzDevice("doc-paste-fuzz-");
    static const bool made = MakeDocument(root);
    if (!made)
        abort();
    docfuzz::EmptyTemp(root);
    return pastefuzz::PasteOnce<DWordModel>(u"\\My Documents\\p.doc", data, size);
}
