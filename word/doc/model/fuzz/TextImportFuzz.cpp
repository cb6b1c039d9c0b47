// libFuzzer target of Scribon's plain-text import: the input is a file named ".txt". File-type
// detection runs its three text tests; a file found to be text is imported into a working .doc,
// which the .doc model then opens and reads whole. Seeded with texts of every kind and line end and
// the corpus's text exports (make_text_seeds.py). An import either fails with a code or makes a
// document the model opens; the model's text never holds more units than the file has bytes.
#include "word/doc/model/fuzz/DocFuzzCommon.h"
#include "word/doc/model/fuzz/PasteFuzz.h"

#include "word/doc/model/DWordModel.h"
#include "word/doc/text/DWordTextConverter.h"
#include "word/doc/text/TextSniff.h"

using namespace scribon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path& root = FuzzDevice("text-import-fuzz-");
    docfuzz::EmptyTemp(root);
    if (!docfuzz::Place(root, "f.txt", data, size))
        return 0;
    VFile source;
    if (source.SetPath(u"\\My Documents\\f.txt"))
        return 0;
    uint32_t kind = 0, lineEnd = 0;
    if (DetectTextFileType(&source, &kind, &lineEnd) != kQelOk || kind == kTextKindNone)
        return 0;
    if (kind < kTextKindPlain || kind > kTextKindUtf16BE || lineEnd > kLineEndCRLF)
        abort();
    TestModelExtender extender;
    auto model = std::make_unique<DWordModel>();
    {
        ModelTextConverterHost host(model.get(), &extender);
        DWordTextConverter converter(&host);
        VFile* work = nullptr;
        const QelError imported = converter.ImportText(&source, kind, lineEnd, &work);
        std::unique_ptr<VFile> owner(work);
        if (imported != kQelOk)
            return 0;
        if (!work)
            abort(); // success hands over the work file
        uint32_t flags = 0;
        if (model->LoadDocument(work, &extender, 0, 0, nullptr, &flags, 0) != kQelOk)
            abort(); // what the import wrote, the model opens
        std::u16string text;
        if (!pastefuzz::MainText(*model, &text))
            abort();
        // One unit per byte at most, and the final paragraph mark.
        if (size < 65536 && text.size() > size + 1)
            abort();
        (void)model->CloseDocument();
    }
    return 0;
}
