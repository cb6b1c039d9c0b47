// The slides of a .ppt as text, one fact a line, as pptdump prints them and the peer tests compare them:
// per slide its text objects (type, flags, text), paragraph and character runs with their resolved
// properties, bullet texts, the notes text and every shape record a recording callback receives; then
// the master styles by text type and level, the fonts and the pictures (kind, size, SHA-256 of the bytes
// served). Reads through PptReadParent; needs a device root with a "\\Temp" folder.
#pragma once

#include "foundation/ErrorCodes.h"
#include "foundation/io/VFile.h"
#include "foundation/ole/Ole.h"
#include "foundation/text/VString.h"
#include "slides/ppt/DPowerPointSlide.h"
#include "slides/ppt/PptReadParent.h"
#include "slides/ppt/testing/PptStructureDump.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vistrel {

// ---- SHA-256, for the picture lines ----

inline std::string PptSha256Hex(const std::vector<uint8_t>& data) {
    // The caller's bytes stay untouched: they are copied into m, padded to whole 64-byte blocks,
    // and each block is folded into the eight words of h. The answer is those words as 64
    // lower-case hex digits. Empty input is valid and gives one block of padding.
    static const uint32_t k[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
        0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
        0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
        0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
        0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
        0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
    uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::vector<uint8_t> m(data);
    // Taken from data before the padding grows m; the length that closes the last block has to be
    // that of the message alone.
    const uint64_t bits = uint64_t(data.size()) * 8;
    m.push_back(0x80);
    // The marker byte and zeros stop 8 bytes short of a block's end, leaving room for the length.
    // A 3-byte input grows to 4, then 56, then 64: one block. A 56-byte input has no room left
    // after the marker, so it is filled to 120 and ends at 128: two blocks.
    while (m.size() % 64 != 56)
        m.push_back(0);
    // High byte first: i = 7 shifts by 56, i = 0 by nothing. The message words below are read in
    // the same byte order.
    for (int i = 7; i >= 0; --i)
        m.push_back(uint8_t(bits >> (8 * i)));
    // n must lie between 1 and 31, since a shift by 32 is undefined in C++; the calls below use 2
    // to 25.
    auto rotr = [](uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
    for (size_t chunk = 0; chunk < m.size(); chunk += 64) {
        uint32_t w[64];
        // Four bytes make one word, the first byte highest. The casts come before the shifts so
        // that a byte of 0x80 or more does not run into the sign bit of an int.
        for (int i = 0; i < 16; ++i)
            w[i] = uint32_t(m[chunk + 4 * i]) << 24 | uint32_t(m[chunk + 4 * i + 1]) << 16 |
                   uint32_t(m[chunk + 4 * i + 2]) << 8 | m[chunk + 4 * i + 3];
        // Each word is built from those 2, 7, 15 and 16 places back, so the loop has to start at
        // 16 and go upwards.
        for (int i = 16; i < 64; ++i) {
            const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        // The rounds work on copies, because h must still hold the values from before this block
        // when the sums are made below.
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
        for (int i = 0; i < 64; ++i) {
            const uint32_t t1 = hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
            const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            // The order matters: each variable takes its neighbour's old value, working from the
            // last to the first. t1 and t2 are computed before that, as they read all eight old
            // values.
            hh = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        // Sums wrap at 32 bits. What one block leaves here is the start of the next, so the blocks
        // cannot be taken in another order.
        h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += hh;
    }
    std::string hex;
    for (uint32_t v : h) {
        // Eight digits and the terminator. The zero padding of the format keeps leading zeros, so
        // a word of 0x1f prints as 0000001f and the digest keeps its length.
        char part[9];
        std::snprintf(part, sizeof part, "%08x", v);
        hex += part;
    }
    return hex;
}

// ---- Text ----

// Appends one formatted line of any length (texts and notes run long).
inline void PptAppendLong(std::string* out, const char* format, ...) {
    // Two passes over the same arguments: the first only measures, the second writes into a buffer
    // of exactly that size.
    va_list args;
    va_start(args, format);
    // The measuring pass uses up args, so the copy has to be made before it.
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // A format error (negative) or an empty result appends nothing. The copied argument list is
    // still ended below in either case.
    if (n > 0) {
        // One byte more than the text, because vsnprintf writes a terminator; the resize then
        // drops it. For "abc" n is 3, the buffer 4 and the appended part 3 again.
        std::string line(size_t(n) + 1, '\0');
        std::vsnprintf(line.data(), line.size(), format, again);
        line.resize(size_t(n));
        *out += line;
    }
    va_end(again);
}

// UTF-16 as UTF-8 with 13 and 11 as "\r" and "\v", other controls and backslash escaped.
inline std::string PptEscapeText(const uint16_t* chars, uint32_t n) {
    std::string s;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t c = chars[i];
        // A surrogate pair becomes one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
        // = 0x1F600. The bound is tested before the second unit is read, and a surrogate without
        // its partner goes on as it stands.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && chars[i + 1] >= 0xDC00 && chars[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (chars[i + 1] - 0xDC00);
            ++i;
        }
        // 13 and 11 are tested before the general control case, which would otherwise print them
        // as \x0d and \x0b. Doubling the backslash keeps a literal backslash followed by r apart
        // from an escaped 13.
        if (c == 13)
            s += "\\r";
        else if (c == 11)
            s += "\\v";
        else if (c == '\\')
            s += "\\\\";
        else if (c < 0x20) {
            char e[8];
            std::snprintf(e, sizeof e, "\\x%02x", unsigned(c));
            s += e;
        } else {
            // UTF-8 needs at most four bytes for a code point; the zeroed fifth ends the string
            // for the append.
            char u[5] = {};
            VString::EncodeUtf8Char(c, u);
            s += u;
        }
    }
    return s;
}

// Hands every shape to a list of text lines.
class PptRecordingCallback final : public IPowerPointModelDrawCallback {
public:
    // Keeps the pointer and not a copy, so the string must outlive the callback; PptDumpSlide
    // passes literals.
    explicit PptRecordingCallback(const char* prefix) : prefix_(prefix) {}
    std::string lines;
    // Recording cannot fail, so both draw calls answer success whatever the shape holds.
    QelError DrawShape(ISlide*, PresShapeRecord* parent, PresShapeRecord* s) override {
        Put("shape", parent, s);
        return kQelOk;
    }
    QelError DrawPlaceholder(ISlide*, PresShapeRecord* parent, PresShapeRecord* s) override {
        Put("placeholder", parent, s);
        return kQelOk;
    }
    QelError MeasureText(ISlide*, PresShapeRecord*, uint32_t, uint32_t*) override { return kQelOk; }
    // The recorder has neither canvas nor fonts to give, so it refuses and leaves the out pointers
    // alone.
    QelError GetCanvas(ICanvas**, int32_t**) override { return generalErrNotImplemented; }
    QelError GetFontManager(IQelFontManager**) override { return generalErrNotImplemented; }
    // Empty on purpose: PptDumpSlide keeps its callbacks on the stack, where a delete would be
    // undefined.
    void DeletingDestructor(uint32_t) override {}

private:
    // A null parent prints as 0. The anchor is printed in the order top, left, right, bottom. The
    // property values are printed whatever the presence bits in the same line say.
    void Put(const char* what, PresShapeRecord* parent, PresShapeRecord* s) {
        PptAppendF(&lines,
                   "%s %s id=%u type=%u flags=0x%X parent=%u presence=0x%X ph=%d/%u/%u anchor=%d,%d,%d,%d "
                   "text=%d outline=%u texttype=%u fill=0x%X line=0x%X fillcolor=0x%X linecolor=0x%X pib=%u "
                   "filltype=%u fillblip=%u\n",
                   prefix_, what, s->shapeId, s->shapeType, s->shapeFlags, parent ? parent->shapeId : 0, s->presence,
                   s->placeholderPosition, s->placeholderId, s->placeholderSize, s->anchor.top, s->anchor.left,
                   s->anchor.right, s->anchor.bottom, int32_t(s->textIndex), s->outlineTextRef, s->textType,
                   s->properties[kPropFillBooleans].value, s->properties[kPropLineBooleans].value,
                   s->properties[kPropFillColor].value, s->properties[kPropLineColor].value,
                   s->properties[kPropPib].value, s->properties[kPropFillType].value,
                   s->properties[kPropFillBlip].value);
    }
    const char* prefix_;
};

// Serves slide runs and master styles alike. For a style the numbers mean something else: t is the
// text type, run the level, and length is 0.
inline void PptDumpParagraph(std::string* out, const char* what, uint32_t t, uint32_t run, uint32_t length,
                             uint16_t level, const ParagraphProperties& p) {
    PptAppendF(out,
               "%s %u run=%u len=%u level=%u flags=0x%X bullet=%u char=%u font=%u size=%d color=0x%X align=%u "
               "spacing=%d before=%d after=%d margin=%d indent=%d tab=%d\n",
               what, t, run, length, level, p.flags, p.bulletFlags, p.bulletChar, p.bulletFont, p.bulletSize,
               p.bulletColor, p.alignment, p.lineSpacing, p.spaceBefore, p.spaceAfter, p.leftMargin, p.indent,
               p.defaultTabSize);
}

// Used for runs and styles as above, but without a level. PptDumpSlide relies on the line ending
// in exactly one newline, which it takes off to add a colour.
inline void PptDumpCharacter(std::string* out, const char* what, uint32_t t, uint32_t run, uint32_t length,
                             const CharacterProperties& c) {
    PptAppendF(out, "%s %u run=%u len=%u flags=0x%X style=0x%X size=%d color=0x%X font=%d ea=%d symbol=%d group=%u\n",
               what, t, run, length, c.flags, c.styleBits, c.fontSize, c.color, c.font, c.eastAsianFont, c.symbolFont,
               c.bulletGroup);
}

// One slide's block. Errors of a text object are printed in its lines; the answer is the first error.
inline QelError PptDumpSlide(ISlide* slide, const char* kind, uint32_t index, std::string* out) {
    QelError first = kQelOk;
    // Keeps the first error and lets the dump go on, so a later failure does not hide the earlier
    // one and the rest of the slide is still printed.
    auto note = [&](QelError e) {
        if (e != kQelOk && first == kQelOk)
            first = e;
    };
    uint32_t id = 0, master = 0, layout = 0;
    note(slide->GetSlideId(&id));
    const QelError masterError = slide->GetMasterId(&master);
    note(masterError);
    (void)slide->GetLayoutType(&layout);
    // A failed load does not end the dump: its error goes into the header line, and the texts are
    // still asked for.
    const QelError loaded = slide->LoadShapes();
    note(loaded);
    uint32_t count = 0;
    note(slide->GetTextObjectCount(&count));
    // The strings behind c_str() are temporaries that last until the end of this call, so they
    // must not be moved into pointers set up beforehand.
    PptAppendF(out, "%s %u id=%u master=%u layout=%u texts=%u%s%s\n", kind, index, id, master, layout, count,
               loaded ? " shapes-error " : "", loaded ? PptErrorText(loaded).c_str() : "");
    for (uint32_t t = 0; t < count; ++t) {
        uint32_t type = 0, flags = 0, length = 0;
        // Filled by GetText and released with std::free at the end of the round. It starts null,
        // so a refused read prints an empty text and the free does nothing.
        uint16_t* chars = nullptr;
        note(slide->GetTextType(t, &type));
        note(slide->GetTextObjectFlags(t, &flags));
        const QelError te = slide->GetText(t, &chars, &length);
        note(te);
        PptAppendLong(out, "text %u type=%u flags=%u \"%s\"%s\n", t, type, flags,
                   chars ? PptEscapeText(chars, length).c_str() : "", te ? (" " + PptErrorText(te)).c_str() : "");
        // Paragraph runs until the text is covered, then character runs.
        uint32_t covered = 0;
        // Ends when the lengths add up to the text: runs of 5 and 7 cover a text of 12 in two
        // rounds. An empty text prints no run. The cap of 10000 and the stop at a zero-length run,
        // which is printed first, bound the loop when the lengths never reach the end.
        for (uint32_t run = 0; run < 10000 && covered < length; ++run) {
            ParagraphProperties p{};
            uint32_t runLength = 0;
            uint16_t level = 0;
            const QelError e = slide->GetParagraphProperties(t, -1, run, &runLength, &level, &p);
            // A refused run ends this loop only; the error is in the output but not in the
            // function's answer.
            if (e != kQelOk) {
                PptAppendF(out, "para %u run=%u %s\n", t, run, PptErrorText(e).c_str());
                break;
            }
            PptDumpParagraph(out, "para", t, run, runLength, level, p);
            covered += runLength;
            if (runLength == 0)
                break;
        }
        // Character runs are cut independently of paragraph runs, so the count starts again from
        // 0.
        covered = 0;
        for (uint32_t run = 0; run < 10000 && covered < length; ++run) {
            CharacterProperties c{};
            uint32_t runLength = 0;
            const QelError e = slide->GetCharacterProperties(t, -1, run, &runLength, &c);
            if (e != kQelOk) {
                PptAppendF(out, "char %u run=%u %s\n", t, run, PptErrorText(e).c_str());
                break;
            }
            PptDumpCharacter(out, "char", t, run, runLength, c);
            uint8_t kind = 0, red = 0, green = 0, blue = 0;
            // The colour is resolved only for a run that sets one. The run's line is already
            // finished, so its newline is removed, the rgb part added and the line ended anew.
            if ((c.flags & kCharColor) && slide->ResolveColor(c.color, &kind, &red, &green, &blue) == kQelOk) {
                out->pop_back();
                PptAppendF(out, " rgb=%02X%02X%02X\n", red, green, blue);
            }
            covered += runLength;
            if (runLength == 0)
                break;
        }
        // The bullet of each paragraph, at its first character.
        for (uint32_t at = 0; chars && at < length;) {
            VString bullet;
            bool isChar = false;
            const QelError e = slide->GetBulletText(t, -1, at, &bullet, &isChar);
            if (e != kQelOk) {
                PptAppendF(out, "bullet %u at=%u %s\n", t, at, PptErrorText(e).c_str());
                break;
            }
            if (bullet.GetLength()) {
                // The escape routine takes UTF-16 units, so a copy of the bullet is converted and
                // printed. A paragraph with an empty bullet gets no line at all.
                VString wide;
                (void)wide.Assign(&bullet);
                (void)wide.ConvertTo(kVStringUtf16LE);
                PptAppendLong(out, "bullet %u at=%u %s \"%s\"\n", t, at, isChar ? "char" : "number",
                           PptEscapeText(reinterpret_cast<const uint16_t*>(wide.GetWideText()), wide.GetLength()).c_str());
            }
            // Moves to the character behind the next 13. For "ab", 13, "cd" at goes 0, 3, 6 and
            // the loop ends. A 13 at the very end leads to no further round, so no empty last
            // paragraph is asked about.
            uint32_t next = at;
            while (next < length && chars[next] != 13)
                ++next;
            at = next + 1;
        }
        std::free(chars);
    }
    bool hasNotes = false;
    (void)slide->HasNotesText(&hasNotes);
    // The notes come as an allocated buffer like the texts, printed even when the read failed,
    // then with the error behind the quotes.
    if (hasNotes) {
        uint16_t* chars = nullptr;
        uint32_t length = 0;
        const QelError e = slide->GetNotesText(&chars, &length);
        note(e);
        PptAppendLong(out, "notes \"%s\"%s\n", chars ? PptEscapeText(chars, length).c_str() : "",
                   e ? (" " + PptErrorText(e)).c_str() : "");
        std::free(chars);
    }
    // The background gets a recorder of its own, so that its lines carry another prefix than the
    // shapes'. What was recorded before an error is still printed.
    PptRecordingCallback background("background");
    const QelError be = slide->DrawBackground(&background);
    note(be);
    *out += background.lines;
    PptRecordingCallback shapes("draw");
    const QelError se = slide->DrawShapes(&shapes, 0);
    note(se);
    *out += shapes.lines;
    // One line for both calls; when both failed, the background's error is the one shown.
    if (be || se)
        PptAppendF(out, "drawing-error %s\n", PptErrorText(be ? be : se).c_str());
    return first;
}

// The whole deck's text block; 0 when it was read, else the first refusal (also in the block).
inline QelError PptDumpTextsFile(const char* path, const char* label, std::string* out) {
    PptAppendF(out, "== %s\n", label);
    TestModelExtender extender;
    VFile user, document;
    QelError e = PptCopyStreams(&extender, path, &user, &document);
    VFile source;
    OleStorageState* storage = nullptr;
    OleStreamState* pictures = nullptr;
    // The steps are chained with &&, so e keeps the first failure and nothing after it runs.
    if (e == kQelOk && (e = source.SetPath(WinceDevicePath(path).c_str())) == kQelOk &&
        (e = OleStorageOpen(&source, 0, &storage)) == kQelOk) {
        // A deck may have no pictures stream. That is no error: the null pointer is passed on and
        // the close below is skipped.
        if (OleStorageOpenStreamForRead(storage, "Pictures", &pictures) != kQelOk)
            pictures = nullptr;
    }
    QelError first = e;
    {
        // The inner scope ends the parent before the picture stream, the storage and the work
        // files it was opened on are closed.
        PptReadParent parent;
        if (e == kQelOk)
            e = parent.Open(&user, &document, pictures);
        first = e;
        if (e != kQelOk) {
            PptAppendF(out, "error %s\n", PptErrorText(e).c_str());
        } else {
            const PptDocumentStructure& s = parent.Structure();
            PptAppendF(out, "slides %zu masters %zu\n", s.slides.entries.size(), s.masters.entries.size());
            for (uint32_t i = 0; i < s.slides.entries.size(); ++i) {
                // Each object handed out here is released once after its dump. A slide that cannot
                // be had is printed, and the loop goes on with the next.
                ISlide* slide = nullptr;
                const QelError se = parent.GetSlideAt(i, &slide);
                if (se != kQelOk) {
                    PptAppendF(out, "slide %u error %s\n", i, PptErrorText(se).c_str());
                    if (!first)
                        first = se;
                    continue;
                }
                const QelError de = PptDumpSlide(slide, "slide", i, out);
                if (!first)
                    first = de;
                slide->Release();
            }
            for (uint32_t i = 0; i < s.masters.entries.size(); ++i) {
                ISlide* master = nullptr;
                // Masters are fetched by id where slides go by index. Their errors are printed but
                // leave the function's answer as it was.
                const QelError me = parent.GetSlide(s.masters.entries[i].slideId, &master);
                if (me != kQelOk) {
                    PptAppendF(out, "master %u error %s\n", i, PptErrorText(me).c_str());
                    continue;
                }
                (void)PptDumpSlide(master, "master", i, out);
                master->Release();
            }
            for (uint32_t type = 0; type <= 8; ++type)
                for (uint32_t level = 0; level < 5; ++level) {
                    ParagraphProperties p{};
                    CharacterProperties c{};
                    BulletProperties b{};
                    const QelError pe = parent.GetMasterParagraphStyle(type, level, &p);
                    const QelError ce = parent.GetMasterCharacterStyle(type, level, &c);
                    const QelError be = parent.GetMasterBulletStyle(type, level, &b);
                    // One refusal replaces all three lines of the style, so no half-printed style
                    // appears. The first error in the order paragraph, character, bullet is the
                    // one shown.
                    if (pe || ce || be) {
                        PptAppendF(out, "style %u level=%u %s\n", type, level, PptErrorText(pe ? pe : ce ? ce : be).c_str());
                        continue;
                    }
                    PptDumpParagraph(out, "style-para", type, level, 0, uint16_t(level), p);
                    PptDumpCharacter(out, "style-char", type, level, 0, c);
                    PptAppendF(out, "style-bullet %u level=%u flags=0x%X picture=%d numbering=0x%X start=%u\n", type,
                               level, b.flags, b.pictureIndex, b.numbering, b.startNumber);
                }
            for (uint32_t i = 0; i < parent.Text().fonts.size(); ++i) {
                // Zeroed, so a font that cannot be read prints with an empty name. sizeof name is
                // 68 bytes for 34 units, and the count below stops at 34 if no terminator is
                // found.
                uint16_t name[34] = {};
                uint16_t charset = 0, pitch = 0, family = 0;
                (void)PptGetFont(&parent.Text(), i, &charset, &pitch, &family, name, sizeof name);
                uint32_t n = 0;
                while (n < 34 && name[n])
                    ++n;
                PptAppendF(out, "font %u \"%s\" charset=%u pitch=%u family=%u\n", i, PptEscapeText(name, n).c_str(),
                           charset, pitch, family);
            }
            for (uint32_t i = 0; i < parent.Text().pictures.size(); ++i) {
                uint16_t kind = 0;
                std::vector<uint8_t> bytes;
                const QelError pe = PptReadPictureBytes(&parent.Text(), pictures, i, &kind, &bytes);
                if (pe != kQelOk)
                    PptAppendF(out, "picture %u %s\n", i, PptErrorText(pe).c_str());
                else
                    PptAppendF(out, "picture %u kind=%u size=%zu sha256=%s\n", i, kind, bytes.size(),
                               PptSha256Hex(bytes).c_str());
            }
        }
    }
    // Closed from the inside out: stream, storage, then the file they lie in. The work files go
    // last.
    if (pictures)
        (void)OleStreamClose(pictures);
    if (storage)
        (void)OleStorageClose(storage);
    (void)source.Close();
    (void)TempFileClose(&extender, &user, true);
    (void)TempFileClose(&extender, &document, true);
    return first;
}

}  // namespace vistrel
