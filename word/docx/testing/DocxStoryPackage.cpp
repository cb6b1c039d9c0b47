// The harness's package reader: the package is opened by the .docx model, whose extraction finds the
// story, formatting and relationship parts through the package's relationships, and the harness takes
// the parts from the model's work streams under its own fixed names. Apart from the rest so that the
// fuzz target builds without it.
#include "word/docx/testing/DocxStoryHarness.h"

#include "foundation/io/VFile.h"
#include "foundation/zip/ZipFileFuncs.h"
#include "wince/Paths.h"
#include "word/docx/DXmlMainDocPart.h"
#include "word/docx/model/DXmlWordModel.h"
#include "word/docx/model/DocxPackageXml.h"
#include "appshell/workfiles/testing/TestModelExtender.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace scribon {

namespace {

struct HarnessPart {
    uint32_t kind;
    const char* name;
};
const HarnessPart kHarnessParts[] = {
    {kXmlPartMainDoc, "word/document.xml"},
    {kXmlPartStyles, "word/styles.xml"},
    {kXmlPartFonts, "word/fontTable.xml"},
    {kXmlPartNumbering, "word/numbering.xml"},
    {kXmlPartFootnotes, "word/footnotes.xml"},
    {kXmlPartEndnotes, "word/endnotes.xml"},
    {kXmlPartComments, "word/comments.xml"},
    {kXmlPartMainRels, "word/_rels/document.xml.rels"},
    {kXmlPartFootnoteRels, "word/_rels/footnotes.xml.rels"},
    {kXmlPartEndnoteRels, "word/_rels/endnotes.xml.rels"},
    {kXmlPartCommentRels, "word/_rels/comments.xml.rels"},
};

// An entry of the package itself, under the name the model found (the theme is read so, as the model
// does).
QelError ReadPackageEntry(VFile* file, const std::string& name, std::string* out) {
    ZipVFileContext zipContext{};
    ZipFileFuncs funcs{};
    unzFile reader = ZipOpenVFileReader(file, &zipContext, &funcs);
    if (!reader)
        return wordErrNotWordDocument;
    const QelError e = DocxReadEntry(reader, name, out, nullptr);
    (void)unzClose(reader);
    return e;
}

} // namespace

QelError DocxStoryHarness::OpenPackage(const std::string& hostPath) {
    // A copy in the device's documents: the model may hold its document for writing, and the package
    // given may be read-only.
    std::ifstream in(hostPath, std::ios::binary);
    if (!in)
        return wordErrNotWordDocument;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::error_code ec;
    std::filesystem::create_directories(root + "/My Documents", ec);
    {
        std::ofstream out(root + "/My Documents/harness.docx", std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        if (!out)
            return vfileErrOutOfStorageSpace;
    }
    TestModelExtender extender;
    std::map<std::string, std::string> parts;
    QelError e = kQelOk;
    {
        DXmlWordModel model;
        VFile file;
        e = file.SetPath(u"\\My Documents\\harness.docx");
        uint32_t flags = 0;
        if (e == kQelOk)
            e = model.LoadDocument(&file, &extender, 0, 0, nullptr, &flags, 0);
        if (e == kQelOk && model.mainPart)
            e = model.mainPart->Flush();
        for (const HarnessPart& p : kHarnessParts) {
            if (e != kQelOk)
                break;
            IQelShiftStream* stream = model.PartStream(p.kind);
            if (!stream)
                continue;
            // A font table or numbering part the model made blank for a package without one is left out.
            if (p.kind == kXmlPartFonts || p.kind == kXmlPartNumbering) {
                std::string packaged;
                const uint32_t name = p.kind == kXmlPartFonts ? kDocxNameFonts : kDocxNameNumbering;
                if (ReadPackageEntry(&file, model.partNames[name], &packaged) == wordErrNotWordDocument)
                    continue;
            }
            std::string xml;
            e = DocxReadStream(stream, &xml);
            if (e == kQelOk)
                parts[p.name] = std::move(xml);
        }
        if (e == kQelOk && !model.partNames[kDocxNameTheme].empty()) {
            std::string theme;
            if (ReadPackageEntry(&file, model.partNames[kDocxNameTheme], &theme) == kQelOk)
                parts["word/theme/theme1.xml"] = std::move(theme);
        }
        const QelError closed = model.CloseDocument();
        if (e == kQelOk)
            e = closed;
    }
    std::filesystem::remove(root + "/My Documents/harness.docx", ec);
    if (e != kQelOk)
        return e;
    return OpenParts(parts);
}

}  // namespace scribon
