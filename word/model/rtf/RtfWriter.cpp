// The RTF writer. The body is written first, the header last: the font and colour tables are only known
// once every run has been seen, so the finished header is measured and put in front of the body.
#include "word/model/rtf/RtfWriter.h"

#include "foundation/io/VFile.h"
#include "foundation/text/VString.h"
#include "word/model/formats/DCharFormat.h"
#include "word/model/formats/DParaFormat.h"
#include "word/model/formats/FontDesc.h"
#include "word/model/interface/IModel.h"

#include <cstdio>

namespace scribon {

namespace {

// The body goes to the file in blocks of about this size.
constexpr size_t kFlushSize = 8192;

QelError Flush(RtfWriter* w) {
    if (w->error != kQelOk || w->pending.empty())
        return w->error;
    w->error = w->file->Write(uint32_t(w->pending.size()), w->pending.data(), nullptr);
    w->pending.clear();
    return w->error;
}

QelError Put(RtfWriter* w, const char* text) {
    if (w->error != kQelOk)
        return w->error;
    w->pending += text;
    return w->pending.size() >= kFlushSize ? Flush(w) : kQelOk;
}

void AppendNumber(std::string* out, const char* word, int64_t value) {
    char number[24];
    std::snprintf(number, sizeof number, "%lld", static_cast<long long>(value));
    *out += word;
    *out += number;
}

QelError PutNumber(RtfWriter* w, const char* word, int64_t value) {
    if (w->error != kQelOk)
        return w->error;
    AppendNumber(&w->pending, word, value);
    return w->pending.size() >= kFlushSize ? Flush(w) : kQelOk;
}

// A unit of the East Asian scripts (CJK, kana, Hangul, full-width forms, and the surrogates that lead to
// the further CJK planes).
bool IsEastAsian(uint16_t unit) {
    return (unit >= 0x2E80 && unit <= 0x9FFF) || (unit >= 0xAC00 && unit <= 0xD7AF) ||
           (unit >= 0xD840 && unit <= 0xD87F) || (unit >= 0xF900 && unit <= 0xFAFF) ||
           (unit >= 0xFF00 && unit <= 0xFFEF);
}

// The entry of value in the list, added at the end when new.
QelError IndexOf(RtfWriter* w, LinkedList* list, uint32_t* count, uintptr_t value, uint32_t* indexOut) {
    LinkedListNode* node = list->head;
    for (uint32_t i = 0; node; node = node->next, ++i) {
        if (node->value == value) {
            *indexOut = i;
            return kQelOk;
        }
    }
    if (list->PushBack(value) != kQelOk)
        return w->error = generalErrMemoryError;
    *indexOut = (*count)++;
    return kQelOk;
}

// One UTF-16 unit as RTF text: ASCII as it is, the rest as \uN? with N signed 16-bit, so a reader that
// knows no Unicode still gets one "?" per unit.
void AppendUnit(std::string* out, uint16_t unit) {
    if (unit >= 32 && unit < 128) {
        if (unit == '\\')
            *out += "{\\\\}";
        else if (unit == '{')
            *out += "\\{";
        else if (unit == '}')
            *out += "\\}";
        else
            *out += char(unit);
        return;
    }
    if (unit >= 128) {
        AppendNumber(out, "\\u", int16_t(unit));
        *out += '?';
        return;
    }
    switch (unit) {
    case 1:
    case 8:
    case 15:
    case 16:
    case 17:
    case 18:
    case 24:
    case 31:
        *out += "{ }";
        break;
    case 30:
        *out += "\\_"; // the non-breaking hyphen
        break;
    case 7:
    case 10:
    case 13:
        *out += "{\\par}";
        break;
    case 9:
        *out += "{\\tab}";
        break;
    case 11:
        *out += "{\\line}";
        break;
    case 12:
        *out += "{\\page}";
        break;
    default:
        *out += "{}"; // a control character no other program would show
        break;
    }
}

} // namespace

void RtfWriterInit(RtfWriter* writer) {
    writer->file = nullptr;
    writer->model = nullptr;
    writer->colours = LinkedList{};
    writer->fonts = LinkedList{};
    writer->colourCount = 0;
    writer->fontCount = 0;
    writer->error = kQelOk;
    writer->pending.clear();
    writer->defaultSize = 0;
}

QelError RtfWriterAttach(RtfWriter* writer, VFile* file, IModel* model) {
    if (!writer || !file)
        return generalErrInvalidParameter;
    writer->file = file;
    writer->model = model;
    writer->error = file->SeekTo(0);
    if (writer->error != kQelOk)
        return writer->error;
    uint32_t index = 0;
    return IndexOf(writer, &writer->fonts, &writer->fontCount, 0, &index);
}

QelError RtfWriterBeginGroup(RtfWriter* writer) {
    return Put(writer, "{");
}
QelError RtfWriterEndGroup(RtfWriter* writer) {
    return Put(writer, "}");
}

QelError RtfWriterWriteParagraph(RtfWriter* writer, const DParaFormat* format) {
    if (!format)
        return generalErrInvalidParameter;
    Put(writer, "\\pard");
    switch (format->alignment) {
    case 1:
        Put(writer, "\\qc");
        break;
    case 2:
        Put(writer, "\\qr");
        break;
    case 3:
    case 4:
        Put(writer, "\\qj");
        break;
    default:
        break;
    }
    const struct {
        const char* word;
        int64_t value;
    } indents[] = {// A hanging indent is a negative first line under a left indent that reaches past it.
                   {"\\li", int64_t(format->leftIndent) + format->hangingIndent},
                   {"\\ri", format->rightIndent},
                   {"\\fi", int64_t(format->firstLineIndent) - format->hangingIndent},
                   {"\\sb", format->spaceBefore},
                   {"\\sa", format->spaceAfter}};
    for (const auto& i : indents)
        if (i.value != 0)
            PutNumber(writer, i.word, i.value);
    // As other programs read it: a negative \sl is exact, a positive one at least, both in twips under
    // \slmult0; under \slmult1 it is a multiple of single spacing in 240ths.
    const bool twips = format->lineSpacingExact || format->lineSpacingAtLeast;
    if (format->lineSpacing != 240 || twips) {
        PutNumber(writer, "\\sl",
                  format->lineSpacingExact ? -int64_t(format->lineSpacing) : int64_t(format->lineSpacing));
        PutNumber(writer, "\\slmult", twips ? 0 : 1);
    }
    return writer->error;
}

QelError RtfWriterWriteCharFormat(RtfWriter* writer, const DCharFormat* format) {
    if (!format)
        return generalErrInvalidParameter;
    Put(writer, "\\plain");
    if (format->bold)
        Put(writer, "\\b");
    if (format->italic)
        Put(writer, "\\i");
    if (format->underline != 0)
        PutNumber(writer, "\\ul", format->underline);
    writer->defaultSize = format->size == 24 ? 1 : 0;
    if (format->size != 24)
        PutNumber(writer, "\\fs", format->size);
    if (format->verticalPosition == 2)
        Put(writer, "\\dn");
    if (format->verticalPosition == 1)
        Put(writer, "\\up");
    if (format->allCaps)
        Put(writer, "\\caps");
    if (format->smallCaps)
        Put(writer, "\\scaps");
    if (format->strike)
        Put(writer, "\\strike");
    if (format->doubleStrike)
        Put(writer, "\\strikedl");
    uint32_t index = 0;
    if (format->color != 0 && writer->error == kQelOk &&
        IndexOf(writer, &writer->colours, &writer->colourCount, uint32_t(format->color) & 0xFFFFFF, &index) ==
            kQelOk)
        PutNumber(writer, "\\cf", index + 1);
    const uint32_t back = format->GetBackColor();
    if (back != 0xFFFFFF && writer->error == kQelOk &&
        IndexOf(writer, &writer->colours, &writer->colourCount, back & 0xFFFFFF, &index) == kQelOk)
        PutNumber(writer, "\\cb", index + 1);
    if (format->fontIndex != 0 && writer->error == kQelOk &&
        IndexOf(writer, &writer->fonts, &writer->fontCount, format->fontIndex, &index) == kQelOk)
        PutNumber(writer, "\\f", index);
    return writer->error;
}

QelError RtfWriterWriteText(RtfWriter* writer, const VString* text) {
    if (!text)
        return generalErrInvalidParameter;
    if (writer->error != kQelOk)
        return writer->error;
    VString wide;
    QelError e = wide.Assign(text);
    if (e == kQelOk && wide.encoding != kVStringUtf16LE)
        e = wide.ConvertTo(kVStringUtf16LE);
    if (e != kQelOk)
        return writer->error = e;
    const WCHAR* units = wide.GetWideText();
    const uint32_t count = wide.GetByteLength() / 2;
    if (writer->defaultSize) {
        // Some readers give East Asian text a default size of their own when \fs is left out, not the 12
        // points every other script gets: such text states the size.
        for (uint32_t i = 0; i < count; ++i) {
            if (IsEastAsian(uint16_t(units[i]))) {
                AppendNumber(&writer->pending, "\\fs", 24);
                writer->defaultSize = 0;
                break;
            }
        }
    }
    writer->pending += '{';
    for (uint32_t i = 0; i < count; ++i)
        AppendUnit(&writer->pending, uint16_t(units[i]));
    writer->pending += '}';
    return writer->pending.size() >= kFlushSize ? Flush(writer) : kQelOk;
}

QelError RtfWriterFinish(RtfWriter* writer) {
    if (!writer || !writer->file)
        return generalErrInvalidParameter;
    if (Flush(writer) != kQelOk)
        return writer->error;
    VFile* file = writer->file;
    uint32_t bodyEnd = 0;
    QelError e = file->Tell(&bodyEnd);

    // The header is built whole in memory first, so its exact length is known before the body moves.
    std::string header = "{\\rtf1\\ansi\\uc1\\deff0{\\fonttbl";
    uint32_t i = 0;
    for (LinkedListNode* node = writer->fonts.head; node && e == kQelOk; node = node->next, ++i) {
        AppendNumber(&header, "{\\f", i);
        header += "\\fnil\\fcharset0\\fprq0 ";
        FontDesc font;
        if (writer->model && writer->model->GetFontName(uint32_t(node->value), &font) == kQelOk) {
            VString wide;
            if (wide.Assign(&font.name) == kQelOk &&
                (wide.encoding == kVStringUtf16LE || wide.ConvertTo(kVStringUtf16LE) == kQelOk)) {
                const WCHAR* units = wide.GetWideText();
                for (uint32_t k = 0; k < wide.GetByteLength() / 2; ++k) {
                    // A name cannot hold the entry's own terminator or a control character.
                    if (units[k] == ';' || units[k] < 32)
                        continue;
                    AppendUnit(&header, uint16_t(units[k]));
                }
            }
        }
        header += ";}";
    }
    header += "}{\\colortbl;";
    for (LinkedListNode* node = writer->colours.head; node; node = node->next) {
        const uint32_t c = uint32_t(node->value);
        AppendNumber(&header, "\\red", (c >> 16) & 0xFF);
        AppendNumber(&header, "\\green", (c >> 8) & 0xFF);
        AppendNumber(&header, "\\blue", c & 0xFF);
        header += ';';
    }
    header += '}';

    uint32_t size = 0;
    if (e == kQelOk)
        e = file->GetSize(&size);
    if (e == kQelOk && size != bodyEnd)
        e = file->SetSize(bodyEnd);
    if (e == kQelOk)
        e = file->SeekTo(0);
    if (e == kQelOk)
        e = file->InsertBytes(header.data(), uint32_t(header.size()));
    if (e == kQelOk)
        e = file->SeekTo(uint32_t(header.size()) + bodyEnd);
    if (e == kQelOk)
        e = file->Write(1, "}", nullptr);
    if (e == kQelOk)
        e = file->FlushBuffer();
    return writer->error = e;
}

void RtfWriterFree(RtfWriter* writer) {
    if (!writer)
        return;
    writer->colours.Clear();
    writer->fonts.Clear();
    writer->colourCount = writer->fontCount = 0;
    writer->pending.clear();
    writer->pending.shrink_to_fit();
}

}  // namespace scribon
