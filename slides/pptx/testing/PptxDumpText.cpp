/*
 * Writes the text of an open presentation as plain lines: text objects, paragraph and run
 * properties, bullets, notes, outline blocks and titles. PptxDumpText drives it, fetching the
 * slides in order, passing each open slide to the per-slide sections and then running the sections
 * that work on the whole model. Text passes through PdtEscape, which keeps a value on one line.
 * Errors are mostly printed in place of the value, so one failure does not end the dump. The
 * callers here free the text buffers and the collected blocks they receive.
 */
#include "slides/pptx/testing/PptxDumpText.h"

#include "foundation/containers/LinkedList.h"
#include "foundation/text/VString.h"
#include "slides/model/IModel.h"
#include "slides/model/PresTextProperties.h"
#include "slides/pptx/DXmlPowerPointFile.h"
#include "slides/pptx/DXmlTextFlattener.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace vistrel {

namespace {

std::string PdtEscape(const uint16_t* text, uint32_t length) {
    std::string out;
    // An escape is six characters, which with the terminator takes 7 of the 8 bytes.
    char b[8];
    for (uint32_t i = 0; i < length; ++i) {
        const uint16_t c = text[i];
        if (c == 13)
            out += '|';
        else if (c == 11)
            out += '^';
        else if (c >= 0x20 && c < 0x7F && c != '\\' && c != '|' && c != '^')
            out += char(c);
        else {
            std::snprintf(b, sizeof b, "\\u%04X", c);
            out += b;
        }
    }
    return out;
}

// Whatever the string's encoding (numbers come narrow, bullet characters as UTF-16).
std::string PdtEscape(const VString& s) {
    std::vector<uint16_t> units;
    for (uint32_t i = 0; i < s.GetLength(); ++i)
        units.push_back(uint16_t(s.GetCharAt(i)));
    return PdtEscape(units.data(), uint32_t(units.size()));
}

// The minimum width comes from the caller: 0x41 with 4 digits gives 0041. Longer values are not
// cut.
std::string PdtHex(uint32_t v, int digits) {
    char b[16];
    std::snprintf(b, sizeof b, "%0*X", digits, v);
    return b;
}

std::string PdtFontName(DXmlPowerPointFile* m, int32_t index) {
    uint16_t charset = 0, pitch = 0, family = 0;
    // One unit more than GetFont is told about, and zeroed, so the name ends in a zero even when
    // it fills the whole space.
    uint16_t name[kPresFontNameBytes / 2 + 1] = {};
    // The index is checked for a negative value before the cast, which would turn -1 into a huge
    // font number. A failed lookup gives "-", as an empty name does.
    if (index < 0 || m->GetFont(uint32_t(index), &charset, &pitch, &family, name, kPresFontNameBytes) != kQelOk)
        return "-";
    uint32_t n = 0;
    while (n < kPresFontNameBytes / 2 && name[n])
        ++n;
    return n ? PdtEscape(name, n) : "-";
}

// A failed count is treated as 0, so the sections built on it print nothing for that slide.
uint32_t PdtTextObjects(ISlide* slide) {
    uint32_t count = 0;
    return slide->GetTextObjectCount(&count) == kQelOk ? count : 0;
}

// "RRGGBB" of a colour value 0x..BBGGRR.
std::string PdtColour(uint32_t c) {
    // Swaps the outer bytes and keeps the middle one: 0x000080FF gives FF8000. The top byte is
    // dropped.
    return PdtHex(((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF), 6);
}

// Prints the blocks and uses them up: the list holds pointers as plain integers, so the entries
// are deleted here one by one before Clear drops the pointers. The list must not be read for its
// entries afterwards.
void PdtBlocks(const char* key, LinkedList* list, std::string* out) {
    for (uint32_t i = 0; i < list->count; ++i) {
        uintptr_t v = 0;
        if (list->GetAt(i, &v) != kQelOk)
            continue;
        auto* item = reinterpret_cast<OutlineBlockEntry*>(v);
        *out += std::string(key) + " " + std::to_string(item->slideIndex) + " " + std::to_string(item->slideId) + " " +
                std::to_string(item->textObject) + " " + std::to_string(item->columnNumber) + " " +
                std::to_string(item->length) + "\n";
        delete item;
    }
    list->Clear();
}

} // namespace

void PptxDumpTextObjects(ISlide* slide, uint32_t k, std::string* out) {
    const uint32_t count = PdtTextObjects(slide);
    for (uint32_t n = 0; n < count; ++n) {
        uint32_t type = 0, length = 0;
        uint16_t* text = nullptr;
        // Type and text are fetched separately, so an error in one still lets the other be
        // printed.
        const QelError te = slide->GetTextType(n, &type);
        const QelError e = slide->GetText(n, &text, &length);
        *out += "textobject " + std::to_string(k) + " " + std::to_string(n) + " type " +
                (te ? "error" : std::to_string(type)) + " text " + (e ? "error 0x" + PdtHex(e, 8) : PdtEscape(text, length)) +
                "\n";
        // GetText hands over a buffer that the caller must free. After a failure the pointer may
        // still be null, which free accepts.
        std::free(text);
    }
}

void PptxDumpTextProperties(DXmlPowerPointFile* m, ISlide* slide, uint32_t k, std::string* out) {
    const uint32_t count = PdtTextObjects(slide);
    for (uint32_t n = 0; n < count; ++n) {
        const std::string head = std::to_string(k) + " " + std::to_string(n) + " ";
        // There is no count to ask for: the loop runs until the first index that is refused. The
        // end of the paragraphs and a read error therefore look the same in the dump.
        for (uint32_t p = 0;; ++p) {
            ParagraphProperties pp{};
            uint32_t length = 0;
            uint16_t level = 0;
            if (slide->GetParagraphProperties(n, -1, p, &length, &level, &pp) != kQelOk)
                break;
            *out += "paragraph " + head + std::to_string(p) + " level " + std::to_string(level) + " length " +
                    std::to_string(length) + " align " + std::to_string(pp.alignment) + " margin " +
                    std::to_string(pp.leftMargin) + " indent " + std::to_string(pp.indent) + " linespacing " +
                    std::to_string(pp.lineSpacing) + " bullet " + std::to_string(pp.bulletFlags) + " char " +
                    PdtHex(pp.bulletChar, 4) + " size " + std::to_string(pp.bulletSize) + " number " +
                    PdtHex(pp.tabStops[kParaXmlAutoNumberWord], 8) + "\n";
        }
        // Runs are numbered over the whole text object, not per paragraph, and end in the same way
        // as the paragraphs. The colour is printed only when its flag is set, so "-" differs from
        // black, 000000.
        for (uint32_t r = 0;; ++r) {
            CharacterProperties c{};
            uint32_t length = 0;
            if (slide->GetCharacterProperties(n, -1, r, &length, &c) != kQelOk)
                break;
            *out += "run " + head + std::to_string(r) + " length " + std::to_string(length) + " style " +
                    std::to_string(c.styleBits) + " size " + std::to_string(c.fontSize) + " font " +
                    PdtFontName(m, c.font) + " colour " + ((c.flags & kCharColor) ? PdtColour(c.color) : "-") + "\n";
        }
    }
}

void PptxDumpBulletTexts(ISlide* slide, uint32_t k, std::string* out) {
    const uint32_t count = PdtTextObjects(slide);
    for (uint32_t n = 0; n < count; ++n) {
        // GetBulletText is asked by character position, so the start of the paragraph is kept as a
        // running sum of the lengths: paragraphs of 6 and 4 give positions 0, 6 and 10.
        uint32_t position = 0;
        for (uint32_t p = 0;; ++p) {
            uint32_t length = 0;
            uint16_t level = 0;
            if (slide->GetParagraphProperties(n, -1, p, &length, &level, nullptr) != kQelOk)
                break;
            VString bullet;
            bool isCharacter = false;
            // A paragraph without a bullet prints no line. The paragraph index is in the line, so
            // gaps show which ones had none.
            if (slide->GetBulletText(n, -1, position, &bullet, &isCharacter) == kQelOk && bullet.GetLength())
                *out += "bullet " + std::to_string(k) + " " + std::to_string(n) + " " + std::to_string(p) + " " +
                        (isCharacter ? "char " : "number ") + PdtEscape(bullet) + "\n";
            position += length; // the mark included, but for the last paragraph
        }
    }
}

void PptxDumpNotesText(ISlide* slide, uint32_t k, std::string* out) {
    uint16_t* text = nullptr;
    uint32_t length = 0;
    const QelError e = slide->GetNotesText(&text, &length);
    *out += "notestext " + std::to_string(k) + " " + (e ? "error 0x" + PdtHex(e, 8) : PdtEscape(text, length)) + "\n";
    std::free(text);
}

void PptxDumpOutlineBlocks(DXmlPowerPointFile* m, std::string* out) {
    LinkedList list;
    // An error does not skip PdtBlocks, because blocks collected before the failure must still be
    // printed and deleted.
    if (QelError e = m->CollectOutlineText(&list))
        *out += "outlineblocks error 0x" + PdtHex(e, 8) + "\n";
    PdtBlocks("outlineblock", &list, out);
}

void PptxDumpNotesBlocks(DXmlPowerPointFile* m, std::string* out) {
    LinkedList list;
    if (QelError e = m->CollectNotesText(&list))
        *out += "notesblocks error 0x" + PdtHex(e, 8) + "\n";
    PdtBlocks("notesblock", &list, out);
}

void PptxDumpSlideTitles(DXmlPowerPointFile* m, std::string* out) {
    // Starts at 0, since the result of GetSlideCount is not checked.
    uint16_t count = 0;
    (void)m->GetSlideCount(&count, 0);
    for (uint16_t k = 0; k < count; ++k) {
        uint32_t id = 0;
        VString title;
        if (m->GetSlideId(k, &id, 0) != kQelOk)
            continue;
        const QelError e = m->GetSlideTitle(id, &title);
        *out += "slidetitle " + std::to_string(k) + " " + (e ? "error 0x" + PdtHex(e, 8) : PdtEscape(title)) + "\n";
    }
}

void PptxDumpText(DXmlPowerPointFile* m, std::string* out) {
    uint16_t count = 0;
    (void)m->GetSlideCount(&count, 0);
    for (uint16_t k = 0; k < count; ++k) {
        uint32_t id = 0;
        ISlide* slide = nullptr;
        if (m->GetSlideId(k, &id, 0) != kQelOk)
            continue;
        // A slide that cannot be opened gets an error line and is passed over before the sections
        // and the Release that need a valid pointer.
        if (QelError e = m->GetSlide(id, &slide)) {
            *out += "slidetext " + std::to_string(k) + " error 0x" + PdtHex(e, 8) + "\n";
            continue;
        }
        PptxDumpTextObjects(slide, k, out);
        PptxDumpTextProperties(m, slide, k, out);
        PptxDumpBulletTexts(slide, k, out);
        PptxDumpNotesText(slide, k, out);
        // Balances GetSlide, and comes after the last section that uses the slide.
        slide->Release();
    }
    PptxDumpOutlineBlocks(m, out);
    PptxDumpNotesBlocks(m, out);
    PptxDumpSlideTitles(m, out);
}

}  // namespace vistrel
