// docxdump: prints a .docx or .docm as the .docx model reads it, the way docdump prints a .doc: the text
// of every story (headers and footers among them), then per main-story paragraph its style, alignment and
// list label and its runs with bold, italic, font and size, then the font table and the bookmark names.
// With --main or --codes it prints the stories as the story parts read them instead, for the peer tests'
// expected files.
//
//   docxdump [--main] [--codes] FILE.docx
//
// --main prints the main story alone. Paragraph and row end marks become line ends; without --codes
// field instructions (between 19 and 20) are dropped with the field marks, and the other element codes
// are left out, as the expected text files have it. Exit status 0, or 1 with the error's name.
#include "foundation/ErrorCodes.h"
#include "foundation/io/VFile.h"
#include "foundation/text/VString.h"
#include "wince/Device.h"
#include "wince/Paths.h"
#include "foundation/zip/UnzNameIndex.h"
#include "foundation/zip/ZipFileFuncs.h"
#include "word/docx/DXmlFontsPart.h"
#include "word/docx/DXmlStylesPart.h"
#include "word/docx/model/DocxPackageXml.h"
#include "word/docx/model/DXmlWordModel.h"
#include "word/docx/testing/DocxStoryHarness.h"
#include "word/model/formats/FontDesc.h"
#include "word/model/formats/SymbolFontText.h"
#include "appshell/workfiles/testing/TestModelExtender.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

using namespace scribon;

namespace {

int DocxDumpFail(const char* file, QelError e)
{
    const char* name = QelErrorName(e);
    fprintf(stderr, "docxdump: %s: %s (0x%08X)\n", file, name ? name : "error", e);
    return 1;
}

std::string DocxDumpUtf8(const std::u16string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        else if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD;
        char bytes[4];
        out.append(bytes, VString::EncodeUtf8Char(c, bytes));
    }
    return out;
}

std::u16string DocxDumpWide(const VString& s)
{
    VString copy;
    if (copy.Assign(&s) || (copy.GetLength() && copy.ConvertTo(kVStringUtf16LE))) return u"?";
    if (!copy.GetLength()) return u"";
    return std::u16string(reinterpret_cast<const char16_t*>(copy.GetWideText()), copy.GetLength());
}

// Marks as line ends for reading; everything else as it stands (docdump's form).
std::string DocxDumpReadable(const std::u16string& text)
{
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text) out.push_back(c == 13 || c == 7 || c == 11 ? u'\n' : c);
    return DocxDumpUtf8(out);
}

std::string DocxDumpFontName(DXmlWordModel& model, uint32_t index)
{
    FontDesc font;
    if (model.GetFontName(index, &font) != kQelOk) return "?";
    return DocxDumpUtf8(DocxDumpWide(font.name));
}

QelError DocxDumpParagraphs(DXmlWordModel& model, uint32_t storyEnd)
{
    for (uint32_t cp = 0; cp < storyEnd;) {
        ParagraphProperties pap;
        uint32_t start = 0, end = 0;
        QelError e = model.GetParagraphProperties(kStoryMain, cp, &start, &end, &pap);
        if (e != kQelOk) return e;
        if (end <= cp) end = cp + 1;
        VString label;
        uint32_t alignment = 0, follower = 0;
        const char* style = nullptr;
        if (!model.styles || model.styles->GetStyleId(uint32_t(uint16_t(pap.istd)), &style) != kQelOk) style = nullptr;
        e = model.GetListNumberText(kStoryMain, cp, &label, &alignment, &follower);
        if (e != kQelOk) return e;
        printf("paragraph %u-%u style=\"%s\" jc=%u label=\"%s\"\n", start, end, style ? style : "",
               unsigned(pap.jc), DocxDumpUtf8(DocxDumpWide(label)).c_str());
        for (uint32_t at = cp; at < end && at < storyEnd;) {
            CharacterProperties chp;
            uint32_t first = 0, limit = 0;
            if ((e = model.GetCharacterProperties(kStoryMain, at, &first, &limit, &chp)) != kQelOk) return e;
            if (limit <= at) limit = at + 1;
            if (limit > end) limit = end;
            printf("  run %u-%u%s%s font=\"%s\" size=%u\n", at, limit, (chp.flags & kChpBold) ? " bold" : "",
                   (chp.flags & kChpItalic) ? " italic" : "", DocxDumpFontName(model, uint32_t(chp.ftcAscii)).c_str(),
                   unsigned(chp.halfPoints));
            at = limit;
        }
        cp = end;
    }
    return kQelOk;
}

// The header and footer parts the main part's relationships name, in their order, each as the story
// reader reads a body: the part's root becomes a document's body, so its text is what the main story
// would hold. Printed as docdump prints the headers story: one section, a line per paragraph.
QelError DocxDumpHeadersAndFooters(const char* file, const std::string& device, std::string* out)
{
    out->clear();
    VFile packageFile;
    QelError e = packageFile.SetPath(WinceDevicePath(file).c_str());
    if (e != kQelOk) return e;
    ZipVFileContext context{};
    ZipFileFuncs funcs{};
    unzFile reader = ZipOpenVFileReader(&packageFile, &context, &funcs);
    if (!reader) return wordErrNotWordDocument;
    (void)UnzBuildNameIndex(reader);
    std::string rels;
    std::vector<std::string> targets;
    e = DocxReadEntry(reader, "word/_rels/document.xml.rels", &rels, nullptr);
    if (e == wordErrNotWordDocument) e = kQelOk; // no relationships: no headers
    if (e == kQelOk && !rels.empty()) {
        e = DocxScanElements(rels, [&](const DocxElement& element) {
            const std::string* type = element.Attribute("Type");
            const std::string* target = element.Attribute("Target");
            if (element.name != "Relationship" || !type || !target) return true;
            const std::string prefix = kDocxRelTypePrefix;
            if (*type == prefix + "header" || *type == prefix + "footer") {
                const std::string name = DocxDecodeEntities(*target);
                targets.push_back(name.rfind('/', 0) == 0 ? name.substr(1) : "word/" + name);
            }
            return true;
        });
    }
    for (size_t i = 0; e == kQelOk && i < targets.size(); ++i) {
        std::string xml;
        e = DocxReadEntry(reader, targets[i], &xml, nullptr);
        if (e != kQelOk) break;
        // "<w:hdr ...>children</w:hdr>" read as "<w:document ...><w:body>children</w:body></w:document>".
        const size_t open = xml.find("<w:hdr") != std::string::npos ? xml.find("<w:hdr") : xml.find("<w:ftr");
        const size_t openEnd = open == std::string::npos ? open : xml.find('>', open);
        const size_t close = xml.rfind("</w:");
        if (openEnd == std::string::npos || close == std::string::npos || close < openEnd) {
            e = wordErrCorruptData;
            break;
        }
        const std::string document = xml.substr(0, open) + "<w:document" + xml.substr(open + 6, openEnd - open - 6) +
                                     "><w:body>" + xml.substr(openEnd + 1, close - openEnd - 1) +
                                     "</w:body></w:document>";
        std::map<std::string, std::string> parts{{"word/document.xml", document}};
        for (const char* shared : {"word/styles.xml", "word/numbering.xml", "word/fontTable.xml"}) {
            std::string bytes;
            if (DocxReadEntry(reader, shared, &bytes, nullptr) == kQelOk) parts[shared] = bytes;
        }
        DocxStoryHarness harness(device);
        std::u16string text;
        e = harness.OpenParts(parts);
        if (e == kQelOk) e = harness.LoadStories();
        if (e == kQelOk) e = harness.StoryText(kStoryMain, &text);
        if (e == kQelOk) out->append(DocxStoryReadable(text));
    }
    (void)unzClose(reader);
    return e;
}

// The whole document through the model, in docdump's sections and form.
int DocxDumpModel(const char* file, const std::string& device)
{
    // The model keeps no header story of its own; the parts are read beside it.
    std::string headers;
    if (QelError e = DocxDumpHeadersAndFooters(file, device, &headers)) return DocxDumpFail(file, e);
    TestModelExtender extender;
    auto model = std::make_unique<DXmlWordModel>();
    VFile source;
    QelError e = source.SetPath(WinceDevicePath(file).c_str());
    uint32_t flags = 0;
    if (e == kQelOk) e = model->LoadDocument(&source, &extender, 0, 0, nullptr, &flags, 0);
    if (e != kQelOk) return DocxDumpFail(file, e);
    static const char* const kNames[7] = {"main", "footnotes", "headers", "comments", "endnotes", "textboxes",
                                          "headertextboxes"};
    uint32_t mainEnd = 0;
    for (uint32_t story = 0; story < 7; ++story) {
        uint32_t start = 0, end = 0;
        VString text;
        e = model->GetStoryRange(story, &start, &end);
        if (e == kQelOk && end > start) e = model->GetText(story, start, end - start, &text);
        if (e != kQelOk) return DocxDumpFail(file, e);
        if (story == kStoryMain) mainEnd = end;
        if (story == kStoryHeaders && end == start && !headers.empty()) {
            printf("== headers ==\n%s\n", headers.c_str());
            continue;
        }
        const std::u16string chars = DocxDumpWide(text);
        if (chars.empty()) continue;
        printf("== %s ==\n", kNames[story]);
        fputs(DocxDumpReadable(chars).c_str(), stdout);
        fputs("\n", stdout);
    }
    printf("== paragraphs ==\n");
    if ((e = DocxDumpParagraphs(*model, mainEnd)) != kQelOk) return DocxDumpFail(file, e);
    printf("== fonts ==\n");
    uint32_t count = 0;
    (void)model->GetFontCount(&count);
    for (uint32_t i = 0; i < count; ++i) {
        FontDesc font;
        if (model->GetFontName(i, &font) != kQelOk) continue;
        printf("%u %u %s\n", i, font.family, DocxDumpUtf8(DocxDumpWide(font.name)).c_str());
    }
    printf("== bookmarks ==\n");
    count = 0;
    (void)model->GetBookmarkCount(&count);
    for (uint32_t i = 0; i < count; ++i) {
        VString name;
        uint32_t nameFlags = 0;
        if (model->GetBookmarkName(i, &name, &nameFlags) == kQelOk)
            printf("%s\n", DocxDumpUtf8(DocxDumpWide(name)).c_str());
    }
    return model->CloseDocument() == kQelOk ? 0 : 1;
}

// The symbols of a story's text (element code 24, a w:sym) as the screen shows them: the character its
// font's glyph stands for, in place of the code.
QelError DocxDumpSymbols(DocxStoryHarness& harness, uint32_t story, std::u16string* text)
{
    DXmlDomainPart* part = harness.PartOfStory(story);
    uint32_t start = 0, end = 0;
    harness.StoryRange(story, &start, &end);
    for (size_t i = 0; part && i < text->size(); ++i) {
        if ((*text)[i] != 24) continue;
        VString symbol;
        uint32_t font = 0;
        if (QelError e = part->GetSymbolCharacter(start + uint32_t(i), &symbol, &font)) return e;
        const std::u16string one = DocxDumpWide(symbol);
        if (one.size() != 1) continue;
        FontDesc face;
        std::string name;
        if (harness.fonts && harness.fonts->GetFont(font, &face) == kQelOk) name = DocxDumpUtf8(DocxDumpWide(face.name));
        const char32_t shown = SymbolFontCharacter(name.c_str(), one[0]);
        (*text)[i] = shown > 0xFFFF ? u'\uFFFD' : char16_t(shown);
    }
    return kQelOk;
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
        if (!codes && (e = DocxDumpSymbols(harness, story.number, &text))) return DocxDumpFail(file, e);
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
    const int status = mainOnly || codes ? DocxDumpRun(absolute.c_str(), mainOnly, codes, device.string())
                                         : DocxDumpModel(absolute.c_str(), device.string());
    WinceSetDeviceRoot("");
    std::filesystem::remove_all(device, ec);
    return status;
}
