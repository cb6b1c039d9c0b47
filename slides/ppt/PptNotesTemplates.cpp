// The templates are built by a small record writer rather than kept as byte arrays: every container's
// length is the sum of what was written inside it, so the trees cannot disagree with their own headers.
#include "slides/ppt/PptNotesTemplates.h"

#include "foundation/io/VFile.h"

#include <cstring>
#include <initializer_list>
#include <utility>

namespace vistrel {

// A named namespace: the library is built in batches of sources, where anonymous names would meet.
namespace notes_template {

// Builds the record trees of a notes page and a notes master in a caller's buffer and appends them
// to a stream. RecordWriter puts out each header with length 0, remembers where it began, and
// fills in the length when the record is closed. The small shape and text functions each write
// whole, balanced records, and BuildNotesPage and BuildNotesMaster string them together in file
// order. AppendAtEnd then writes the finished buffer in one call and reports where it starts.
// Openings and closings must pair up, because nothing checks the nesting.
class RecordWriter {
public:
    RecordWriter(uint8_t* out, uint32_t capacity) : out(out), capacity(capacity) {}

    // Version 15 sets all four low bits, the mark of a container in this format; atoms pass their
    // own version.
    void Open(uint16_t type, uint16_t instance = 0) {
        stack[depth++] = size;
        Header(15, instance, type, 0);
    }
    // The length excludes the 8-byte header and goes 4 bytes into it. A record begun at 100 and
    // closed at 116 gets 116 - 100 - 8 = 8.
    void Close() {
        const uint32_t start = stack[--depth];
        Put32At(start + 4, size - start - 8);
    }
    // An atom whose body the following puts write; End() fills in its length.
    void Atom(uint16_t type, uint16_t version = 0, uint16_t instance = 0) {
        stack[depth++] = size;
        Header(version, instance, type, 0);
    }
    void End() { Close(); }

    // Bytes beyond the capacity are dropped but still counted, so the lengths describe the full
    // tree even when the buffer is too small.
    void U8(uint8_t v) {
        if (size < capacity)
            out[size] = v;
        ++size;
    }
    void U16(uint16_t v) {
        U8(uint8_t(v));
        U8(uint8_t(v >> 8));
    }
    void U32(uint32_t v) {
        U16(uint16_t(v));
        U16(uint16_t(v >> 16));
    }
    void Bytes(std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes)
            U8(b);
    }
    void Ascii(const char* text) {
        for (; *text; ++text)
            U8(uint8_t(*text));
    }
    // Widens each character to two bytes with a zero high byte, which holds for ASCII text only.
    // No terminator is written; the atom's length marks the end.
    void Utf16(const char* text) {
        for (; *text; ++text)
            U16(uint8_t(*text));
    }
    uint32_t Size() const { return size; }

private:
    void Header(uint16_t version, uint16_t instance, uint16_t type, uint32_t length) {
        // The shift binds tighter than the or: version 2 with instance 1 gives 0x0012.
        U16(uint16_t(version | instance << 4));
        U16(type);
        U32(length);
    }
    // Patches bytes already written without moving size, under the same capacity limit as U8.
    void Put32At(uint32_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i, v >>= 8)
            if (at + i < capacity)
                out[at + i] = uint8_t(v);
    }

    uint8_t* out;
    uint32_t capacity;
    uint32_t size = 0;
    // Start offsets of the records still open, innermost last. The trees here go 7 deep; more than
    // 16 would run over the array.
    uint32_t stack[16] = {};
    int depth = 0;
};

using Property = std::pair<uint16_t, uint32_t>;

void Shape(RecordWriter& w, uint16_t instance, uint32_t id, uint32_t flags) {
    w.Atom(0xF00A, 2, instance);
    w.U32(id);
    w.U32(flags);
    w.End();
}

void Properties(RecordWriter& w, std::initializer_list<Property> entries) {
    // The instance carries the number of entries, so it follows the list: 8 entries give 3 | 8 <<
    // 4 = 0x0083 and a body of 8 * 6 = 48 bytes.
    w.Atom(0xF00B, 3, uint16_t(entries.size()));
    for (const Property& p : entries) {
        w.U16(p.first);
        w.U32(p.second);
    }
    w.End();
}

// Anchors are stored top, left, right, bottom.
void Anchor(RecordWriter& w, int16_t top, int16_t left, int16_t right, int16_t bottom) {
    w.Atom(0xF010);
    for (int16_t v : {top, left, right, bottom})
        w.U16(uint16_t(v));
    w.End();
}

// The atom's body is 8 bytes, so the container around it has length 16.
void Placeholder(RecordWriter& w, uint32_t position, uint8_t type, uint8_t size, uint8_t b0, uint8_t b1) {
    w.Open(0xF011);
    w.Atom(0x0BC3);
    w.U32(position);
    w.Bytes({type, size, b0, b1});
    w.End();
    w.Close();
}

void GroupShape(RecordWriter& w, uint32_t id) {
    w.Open(0xF004);
    w.Atom(0xF009, 1);
    for (int i = 0; i < 4; ++i)
        w.U32(0);
    w.End();
    Shape(w, 0, id, 0x005);
    w.Close();
}

void BackgroundShape(RecordWriter& w, uint32_t id) {
    w.Open(0xF004);
    Shape(w, 1, id, 0xC00);
    Properties(w, {{0x0181, 0x08000000}, {0x0183, 0x08000005}, {0x0193, 0x0068BDDE}, {0x0194, 0x008B9F8E},
                   {0x01BF, 0x00120012}, {0x01FF, 0x00080000}, {0x0304, 0x00000009}, {0x033F, 0x00010001}});
    w.Close();
}

void ColorScheme(RecordWriter& w, std::initializer_list<uint32_t> rgb) {
    w.Atom(0x07F0, 0, 1);
    // Colours are given as 0xRRGGBB and stored red first with a zero fourth byte: 0x333399 becomes
    // 33 33 99 00.
    for (uint32_t c : rgb)
        w.Bytes({uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), 0});
    w.End();
}

void TextHeader(RecordWriter& w, uint32_t textType) {
    w.Atom(0x0F9F);
    w.U32(textType);
    w.End();
}

// The count is one more than the text's characters, to take in the end of the last paragraph. It
// must change along with the text.
void SpecialInfo(RecordWriter& w, uint32_t characters) {
    w.Atom(0x0FAA);
    w.U32(characters);
    w.U32(1); // spelling only
    w.U16(0);
    w.End();
}

// The slide id is the only part that varies, so each page has the same size. The background shape
// stands behind the group, yet still inside the drawing data.
void BuildNotesPage(RecordWriter& w, uint32_t slideId) {
    w.Open(0x03F0);
    w.Atom(0x03F1, 1);
    w.U32(slideId);
    w.U16(0x0007); // follows the master's objects, scheme and background
    w.Bytes({0x0A, 0x30});
    w.End();
    w.Open(0x040C);
    w.Open(0xF002);
    // Instance and shape ids go together: 4 * 0x400 = 0x1000, the first id, and 0x1003 below is
    // the highest one used. A further shape would have to raise it.
    w.Atom(0xF008, 0, 4);
    w.U32(3);
    w.U32(0x1003);
    w.End();
    w.Open(0xF003);
    GroupShape(w, 0x1000);
    // The slide image.
    w.Open(0xF004);
    Shape(w, 1, 0x1002, 0x220);
    Properties(w, {{0x007F, 0x00040004}, {0x01BF, 0x00010001}, {0x01FF, 0x00010001}, {0x0301, 0x00000C04}});
    // 2880 wide and 2160 high, a 4:3 picture.
    Anchor(w, 432, 720, 3600, 2592);
    Placeholder(w, 0, 11, 0, 0x89, 0x02);
    w.Close();
    // The notes body.
    w.Open(0xF004);
    Shape(w, 1, 0x1003, 0x220);
    Properties(w, {{0x007F, 0x00040000},
                   {0x0080, 0x02894A58},
                   {0x01BF, 0x00010001},
                   {0x01FF, 0x00010001},
                   {0x0301, 0x00000C05}});
    Anchor(w, 2736, 432, 3888, 5328);
    Placeholder(w, 1, 12, 0, 0x89, 0x02);
    // The text box has a header but no text atom, so the count is 0 + 1 = 1.
    w.Open(0xF00D);
    TextHeader(w, 2);
    SpecialInfo(w, 1);
    w.Close();
    w.Close();
    w.Close(); // group
    BackgroundShape(w, 0x1001);
    w.Close(); // drawing data
    w.Close(); // drawing
    ColorScheme(w, {0xFFFFFF, 0x000000, 0x808080, 0x000000, 0xBBE0E3, 0x333399, 0x009999, 0x99CC00});
    w.Open(0x1388);
    w.Open(0x138A);
    w.Atom(0x0FBA);
    w.Utf16("___PPT10");
    w.End();
    w.Atom(0x138B);
    // These three values have the layout of a record header, nested in the atom's body. Its length
    // 8 is written by hand, unlike the others, and must match the eight bytes that follow.
    w.U16(0);
    w.U16(0x2EEB);
    w.U32(8);
    w.Bytes({0x4E, 0x32, 0xC6, 0x01, 0xA0, 0x35, 0x62, 0xE3});
    w.End();
    w.Close();
    w.Close();
    w.Close();
}

// A placeholder of the notes master: properties as the header's with its own text id (and, for the footer
// and slide number, the 0x0087 entry behind it).
void MasterTextPlaceholder(RecordWriter& w, uint32_t shapeId, uint32_t textId, bool withWrap,
                           std::initializer_list<int16_t> anchor, uint32_t position, uint8_t type, uint8_t b0,
                           uint8_t b1, uint32_t textType, int styleKind, uint16_t fieldType) {
    w.Open(0xF004);
    Shape(w, 1, shapeId, 0xA00);
    // The two lists differ in one entry, kept in its place so that the ids stay in ascending
    // order.
    if (withWrap)
        Properties(w, {{0x007F, 0x00050001},
                       {0x0080, textId},
                       {0x0087, 0x00000002},
                       {0x0181, 0x08000004},
                       {0x0183, 0x08000000},
                       {0x01BF, 0x00110001},
                       {0x01C0, 0x08000001},
                       {0x01FF, 0x00090001},
                       {0x0201, 0x08000002}});
    else
        Properties(w, {{0x007F, 0x00050001},
                       {0x0080, textId},
                       {0x0181, 0x08000004},
                       {0x0183, 0x08000000},
                       {0x01BF, 0x00110001},
                       {0x01C0, 0x08000001},
                       {0x01FF, 0x00090001},
                       {0x0201, 0x08000002}});
    // The list must hold exactly four values, in the order Anchor takes them; nothing checks it.
    // The pointer is good for the whole call, as the caller's list lives until then.
    const int16_t* a = anchor.begin();
    Anchor(w, a[0], a[1], a[2], a[3]);
    Placeholder(w, position, type, 2, b0, b1);
    w.Open(0xF00D);
    TextHeader(w, textType);
    if (styleKind == 2) {
        // The notes body: five levels of sample text.
        w.Atom(0x0FA8);
        w.Ascii("Clixx to edit Master text styles\rSecond level\rThird level\rFourth level\rFifth level");
        w.End();
        w.Atom(0x0FA2);
        // Pairs of character count and level, where each count includes the paragraph's end.
        // "Second level" has 12 characters and counts 13. The last paragraph has no \r but is
        // still counted with one, so the runs add up to 33 + 13 + 12 + 13 + 12 = 83, while the
        // text has 82 characters. New sample text needs new counts here and in SpecialInfo.
        for (std::pair<uint32_t, uint16_t> run : {std::pair<uint32_t, uint16_t>{33, 0}, {13, 1}, {12, 2}, {13, 3},
                                                  {12, 4}}) {
            w.U32(run.first);
            w.U16(run.second);
        }
        w.End();
        SpecialInfo(w, 83);
    } else {
        w.Atom(0x0FA0);
        w.Utf16("*");
        w.End();
        w.Atom(0x0FA1);
        // The "*" and the paragraph's end make 2, for both the paragraph and the character run.
        w.U32(2); // paragraph run
        w.U16(0);
        // The first value is a mask that says which fields follow, so the alignment is written
        // only when its bit is set. Writing it behind a mask of 0 would shift the rest of the
        // atom.
        if (styleKind == 1) {
            w.U32(0x00000800); // alignment
            w.U16(2);          // right
        } else {
            w.U32(0);
        }
        w.U32(2); // character run
        w.U32(0x00020000);
        w.U16(12);
        w.End();
        // Reached only for the one-character placeholders, so the notes body can pass 0 as its
        // fieldType.
        w.Atom(fieldType);
        w.U32(0);
        w.End();
    }
    w.Close();
    w.Close();
}

void BuildNotesMaster(RecordWriter& w) {
    w.Open(0x03F0);
    w.Atom(0x03F1, 1);
    // Stands where a notes page has its slide id.
    w.U32(0x80000000u);
    w.U16(0);
    w.Bytes({0x0E, 0x30});
    w.End();
    w.Open(0x040C);
    w.Open(0xF002);
    // Here too the ids start at instance * 0x400, 3 * 0x400 = 0x0C00, and end at the 0x0C07 given
    // below.
    w.Atom(0xF008, 0, 3);
    w.U32(7);
    w.U32(0x0C07);
    w.End();
    w.Open(0xF003);
    GroupShape(w, 0x0C00);
    // The corner boxes are 1872 wide and 288 high on an area of 4320 by 5760: the right-hand ones
    // start at 4320 - 1872 = 2448, the lower ones at 5760 - 288 = 5472.
    MasterTextPlaceholder(w, 0x0C02, 0x01A95B5C, false, {0, 0, 1872, 288}, 0, 10, 0xA9, 0x01, 4, 0, 0x0FF9);
    MasterTextPlaceholder(w, 0x0C03, 0x01A90580, false, {0, 2448, 4320, 288}, 1, 7, 0xA9, 0x01, 4, 1, 0x0FF8);
    // The slide image: no text.
    w.Open(0xF004);
    Shape(w, 1, 0x0C04, 0xA00);
    Properties(w, {{0x007F, 0x00040004},
                   {0x0087, 0x00000001},
                   {0x017F, 0x00010000},
                   {0x01BF, 0x00110011},
                   {0x01FF, 0x00090008},
                   {0x023F, 0x00010001}});
    Anchor(w, 432, 720, 3600, 2592);
    w.Open(0xF011);
    w.Atom(0x0BC3);
    w.U32(2);
    w.Bytes({5, 0, 0xA9, 0x01});
    w.End();
    w.Close();
    w.Close();
    MasterTextPlaceholder(w, 0x0C05, 0x01A90E4C, false, {2736, 576, 3744, 5328}, 3, 6, 0xA9, 0x01, 2, 2, 0);
    MasterTextPlaceholder(w, 0x0C06, 0x01A90124, true, {5472, 0, 1872, 5760}, 4, 9, 0xBC, 0x00, 4, 0, 0x0FFA);
    MasterTextPlaceholder(w, 0x0C07, 0x01A96680, true, {5472, 2448, 4320, 5760}, 5, 8, 0xA9, 0x01, 4, 1, 0x0FD8);
    w.Close(); // group
    BackgroundShape(w, 0x0C01);
    w.Close(); // drawing data
    w.Close(); // drawing
    ColorScheme(w, {0xFFFFFF, 0x000000, 0x808080, 0x000000, 0x00CC99, 0x3333CC, 0xCCCCFF, 0xB2B2B2});
    w.Close();
}

// The offset is set before the write, so after a failed write it names where the bytes were meant
// to go, not a complete record. Callers must look at the result first.
QelError AppendAtEnd(VFile* stream, const uint8_t* bytes, uint32_t count, uint32_t* offset) {
    if (!stream || !offset)
        return generalErrNULLPointer;
    uint32_t end = 0;
    QelError e = stream->GetSize(&end);
    if (e == kQelOk)
        e = stream->SeekTo(end);
    if (e == kQelOk)
        e = stream->Tell(&end);
    if (e != kQelOk)
        return e;
    *offset = end;
    uint32_t written = 0;
    if ((e = stream->Write(count, bytes, &written)) != kQelOk)
        return e;
    // A write that reports success but stores fewer bytes counts as a full disk.
    return written == count ? kQelOk : vfileErrOutOfStorageSpace;
}

} // namespace notes_template

// The array parameter is really a pointer, so the caller must supply the full
// kPptNotesPageTemplateBytes. That constant has to equal what BuildNotesPage writes: a smaller one
// cuts off the tail, a larger one leaves bytes unset.
void PptNotesPageTemplate(uint8_t out[kPptNotesPageTemplateBytes], uint32_t slideId) {
    notes_template::RecordWriter w(out, kPptNotesPageTemplateBytes);
    notes_template::BuildNotesPage(w, slideId);
}

// Takes no id, so the bytes are the same each time. The constant is tied to BuildNotesMaster in
// the same way.
void PptNotesMasterTemplate(uint8_t out[kPptNotesMasterTemplateBytes]) {
    notes_template::RecordWriter w(out, kPptNotesMasterTemplateBytes);
    notes_template::BuildNotesMaster(w);
}

QelError PptAppendNotesPage(VFile* stream, uint32_t slideId, uint32_t* offset) {
    uint8_t bytes[kPptNotesPageTemplateBytes];
    PptNotesPageTemplate(bytes, slideId);
    // sizeof gives the whole buffer here because bytes is a local array, not a parameter.
    return notes_template::AppendAtEnd(stream, bytes, sizeof bytes, offset);
}

// Only adds the record to the stream; making other records refer to the returned offset is left to
// the caller.
QelError PptAppendNotesMaster(VFile* stream, uint32_t* offset) {
    uint8_t bytes[kPptNotesMasterTemplateBytes];
    PptNotesMasterTemplate(bytes);
    return notes_template::AppendAtEnd(stream, bytes, sizeof bytes, offset);
}

}  // namespace vistrel
