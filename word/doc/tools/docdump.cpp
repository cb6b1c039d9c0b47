// docdump: prints a Word 97-2003 file as the .doc model reads it: the text of every story, then per
// main-text paragraph its style, alignment and list label and its runs with bold, italic, font and size,
// then the font table and the bookmark names. For developers and for the peer tests' expected files.
//
//   docdump [--main] FILE.doc
//
// --main prints the main text alone, paragraph and cell marks as line ends. Exit status 0, or 1 with the
// error's name on standard error.
#include "foundation/ErrorCodes.h"
#include "foundation/io/VFile.h"
#include "foundation/text/VString.h"
#include "wince/Device.h"
#include "wince/Paths.h"
#include "word/doc/DStsh.h"
#include "word/doc/model/DWordModel.h"
#include "word/model/formats/FontDesc.h"
#include "word/model/formats/SymbolFontText.h"
#include "appshell/workfiles/testing/TestModelExtender.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

using namespace scribon;

namespace {

std::string DocDumpUtf8(const std::u16string& text) {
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

std::u16string DocDumpWide(const VString& s) {
    VString copy;
    if (copy.Assign(&s) || (copy.GetLength() && copy.ConvertTo(kVStringUtf16LE))) return u"?";
    if (!copy.GetLength()) return u"";
    return std::u16string(reinterpret_cast<const char16_t*>(copy.GetWideText()), copy.GetLength());
}

// Marks as line ends for reading; everything else as it stands.
std::string DocDumpReadable(const std::u16string& text) {
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text) out.push_back(c == 13 || c == 7 || c == 11 ? u'\n' : c);
    return DocDumpUtf8(out);
}

int DocDumpFail(const char* file, QelError e) {
    const char* name = QelErrorName(e);
    fprintf(stderr, "docdump: %s: %s (0x%08X)\n", file, name ? name : "error", e);
    return 1;
}

std::string DocDumpFontName(DWordModel& model, uint32_t index) {
    FontDesc font;
    if (model.GetFontName(index, &font) != kQelOk) return "?";
    return DocDumpUtf8(DocDumpWide(font.name));
}

// Symbol characters as the screen shows them: the "(" the file stores for an inserted symbol stands for
// the symbol's character in its font, and the characters of a Symbol or Wingdings run for their glyphs.
QelError DocDumpSymbols(DWordModel& model, uint32_t story, uint32_t start, std::u16string* text) {
    for (uint32_t at = 0; at < text->size();) {
        CharacterProperties chp;
        uint32_t first = 0, limit = 0;
        if (QelError e = model.GetCharacterProperties(story, start + at, &first, &limit, &chp)) return e;
        limit = limit > start + at ? std::min<uint32_t>(limit - start, uint32_t(text->size())) : at + 1;
        const std::string face = DocDumpFontName(model, uint32_t(uint16_t(chp.ftcAscii)));
        for (uint32_t i = at; i < limit; ++i) {
            char16_t& c = (*text)[i];
            uint32_t code = c;
            std::string font = face;
            if (c == u'(' && chp.symbolChar) {
                VString symbol;
                uint32_t index = 0;
                if (QelError e = model.GetSymbolCharacter(story, start + i, &symbol, &index)) return e;
                const std::u16string one = DocDumpWide(symbol);
                if (one.size() != 1) continue;
                code = one[0];
                font = DocDumpFontName(model, index);
            }
            // One unit for one: the paragraphs below count positions in this text.
            const char32_t shown = SymbolFontCharacter(font.c_str(), code);
            c = shown > 0xFFFF ? u'\uFFFD' : char16_t(shown);
        }
        at = limit;
    }
    return kQelOk;
}

// Prints a story's text as DocDumpReadable gives it, symbols as the screen shows them, a piece at a
// time: a long document is never held whole, as text or as its UTF-8. *length gets the story's length; *header is printed first when the
// story has text. As fputs printed it, a story's text ends at its first character 0.
QelError DocDumpStory(DWordModel& model, uint32_t story, const char* header, uint32_t* length) {
    constexpr uint32_t kPiece = 16384;
    uint32_t start = 0, end = 0;
    QelError e = model.GetStoryRange(story, &start, &end);
    if (e != kQelOk) return e;
    *length = end > start ? end - start : 0;
    if (!*length) return kQelOk;
    if (header) fputs(header, stdout);
    std::u16string pending; // a high surrogate waiting for the next piece
    bool ended = false;
    for (uint32_t at = start; at < end && !ended; at += kPiece) {
        VString text;
        if ((e = model.GetText(story, at, end - at < kPiece ? end - at : kPiece, &text)) != kQelOk) return e;
        std::u16string piece = DocDumpWide(text);
        if ((e = DocDumpSymbols(model, story, at, &piece)) != kQelOk) return e;
        std::u16string chars = pending + piece;
        pending.clear();
        if (at + kPiece < end && !chars.empty() && chars.back() >= 0xD800 && chars.back() < 0xDC00) {
            pending = chars.back();
            chars.pop_back();
        }
        const std::string utf8 = DocDumpReadable(chars);
        const size_t stop = utf8.find('\0');
        fwrite(utf8.data(), 1, stop == std::string::npos ? utf8.size() : stop, stdout);
        ended = stop != std::string::npos;
    }
    if (!pending.empty() && !ended) fputs(DocDumpReadable(pending).c_str(), stdout);
    fputs("\n", stdout);
    return kQelOk;
}

QelError DocDumpParagraphs(DWordModel& model, uint32_t length) {
    for (uint32_t cp = 0; cp < length;) {
        ParagraphProperties pap;
        uint32_t start = 0, end = 0;
        QelError e = model.GetParagraphProperties(kStoryMain, cp, &start, &end, &pap);
        if (e != kQelOk) return e;
        if (end <= cp) end = cp + 1;
        VString styleName, label;
        uint32_t alignment = 0, follower = 0;
        if (model.styles) (void)model.styles->GetStyleName(uint16_t(pap.istd), &styleName);
        e = model.GetListNumberText(kStoryMain, cp, &label, &alignment, &follower);
        if (e != kQelOk) return e;
        printf("paragraph %u-%u style=\"%s\" jc=%u label=\"%s\"\n", start, end,
               DocDumpUtf8(DocDumpWide(styleName)).c_str(), unsigned(pap.jc), DocDumpUtf8(DocDumpWide(label)).c_str());
        for (uint32_t at = cp; at < end && at < length;) {
            CharacterProperties chp;
            uint32_t first = 0, limit = 0;
            if ((e = model.GetCharacterProperties(kStoryMain, at, &first, &limit, &chp)) != kQelOk) return e;
            if (limit <= at) limit = at + 1;
            if (limit > end) limit = end;
            printf("  run %u-%u%s%s font=\"%s\" size=%u\n", at, limit, (chp.flags & kChpBold) ? " bold" : "",
                   (chp.flags & kChpItalic) ? " italic" : "", DocDumpFontName(model, uint32_t(chp.ftcAscii)).c_str(),
                   unsigned(chp.halfPoints));
            at = limit;
        }
        cp = end;
    }
    return kQelOk;
}

int DocDumpRun(const char* file, bool mainOnly) {
    TestModelExtender extender;
    auto model = std::make_unique<DWordModel>();
    VFile source;
    QelError e = source.SetPath(WinceDevicePath(file).c_str());
    uint32_t flags = 0;
    if (e == kQelOk) e = model->LoadDocument(&source, &extender, 0, 0, nullptr, &flags, 0);
    if (e != kQelOk) return DocDumpFail(file, e);
    static const char* const kNames[7] = {"main", "footnotes", "headers", "comments", "endnotes", "textboxes",
                                          "headertextboxes"};
    uint32_t mainLength = 0;
    for (uint32_t story = 0; story < 7; ++story) {
        if (mainOnly && story != kStoryMain) continue;
        const std::string header = "== " + std::string(kNames[story]) + " ==\n";
        uint32_t length = 0;
        if ((e = DocDumpStory(*model, story, mainOnly ? nullptr : header.c_str(), &length)) != kQelOk)
            return DocDumpFail(file, e);
        if (story == kStoryMain) mainLength = length;
    }
    if (mainOnly) return model->CloseDocument() == kQelOk ? 0 : 1;
    printf("== paragraphs ==\n");
    if ((e = DocDumpParagraphs(*model, mainLength)) != kQelOk) return DocDumpFail(file, e);
    printf("== fonts ==\n");
    uint32_t count = 0;
    (void)model->GetFontCount(&count);
    for (uint32_t i = 0; i < count; ++i) {
        FontDesc font;
        if (model->GetFontName(i, &font) != kQelOk) continue;
        printf("%u %u %s\n", i, font.family, DocDumpUtf8(DocDumpWide(font.name)).c_str());
    }
    printf("== bookmarks ==\n");
    (void)model->GetBookmarkCount(&count);
    for (uint32_t i = 0; i < count; ++i) {
        VString name;
        uint32_t nameFlags = 0;
        if (model->GetBookmarkName(i, &name, &nameFlags) == kQelOk) printf("%s\n", DocDumpUtf8(DocDumpWide(name)).c_str());
    }
    return model->CloseDocument() == kQelOk ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    bool mainOnly = false;
    const char* file = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--main") == 0) mainOnly = true;
        else file = argv[i];
    }
    if (!file) {
        fprintf(stderr, "usage: docdump [--main] FILE.doc\n");
        return 2;
    }
    // The work files go into a device folder of the tool's own, removed afterwards.
    std::random_device random;
    const std::filesystem::path device = std::filesystem::temp_directory_path() / ("docdump-" + std::to_string(random()));
    std::error_code ec;
    std::filesystem::create_directories(device / "Temp", ec);
    WinceSetDeviceRoot(device.string());
    const std::string absolute = std::filesystem::absolute(file, ec).string();
    const int status = DocDumpRun(absolute.c_str(), mainOnly);
    WinceSetDeviceRoot("");
    std::filesystem::remove_all(device, ec);
    return status;
}
