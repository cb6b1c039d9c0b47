// libFuzzer target of pasting into a .docx: the input is a control byte and the clipboard's content
// (UTF-16LE text or RTF, word/doc/model/fuzz/PasteFuzz.h), pasted into a two-paragraph package
// written once with the zip writer. Seeded with the .doc paste target's seeds.
#include "word/doc/model/fuzz/DocFuzzCommon.h"
#include "word/doc/model/fuzz/PasteFuzz.h"

#include "foundation/zip/ZipFileFuncs.h"
#include <cstring>
#include "foundation/zip/ZipWriter.h"
#include "word/docx/model/DXmlWordModel.h"

using namespace scribon;

namespace {

bool MakeDocument() {
    static const char* const kEntries[][2] = {
        {"[Content_Types].xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
         "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"},
        {"_rels/.rels",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
         "officeDocument\" Target=\"word/document.xml\"/></Relationships>"},
        {"word/document.xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
         "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>"
         "<w:p><w:r><w:t>Paste into this line.</w:t></w:r></w:p><w:p><w:r><w:t>And this one.</w:t></w:r></w:p>"
         "<w:sectPr/></w:body></w:document>"},
    };
    VFile file;
    if (file.SetPath(u"\\My Documents\\p.docx"))
        return false;
    ZipVFileContext context{&file, 0};
    ZipFileFuncs funcs{};
    ZipFileFuncsInitForVFile(&funcs, &context);
    ZipWriter* writer = zipOpen2(kZipVFileMarker, APPEND_STATUS_CREATE, nullptr, &funcs);
    if (!writer)
        return false;
    bool ok = true;
    for (const auto& entry : kEntries) {
        ZipFileInfo info{};
        ok = ok && zipOpenNewFileInZip(writer, entry[0], &info, nullptr, 0, nullptr, 0, nullptr, 8, 6) == ZIP_OK;
        ok = ok && zipWriteInFileInZip(writer, entry[1], uint32_t(strlen(entry[1]))) == ZIP_OK;
        ok = ok && zipCloseFileInZip(writer) == ZIP_OK;
    }
    return zipClose(writer, nullptr) == ZIP_OK && ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path& root = FuzzDevice("docx-paste-fuzz-");
    static const bool made = MakeDocument();
    if (!made)
        abort();
    docfuzz::EmptyTemp(root);
    return pastefuzz::PasteOnce<DXmlWordModel>(u"\\My Documents\\p.docx", data, size);
}
