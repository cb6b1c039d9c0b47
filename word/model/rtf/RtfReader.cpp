// The RTF token reader. It reads its own dialect (control words such as \startbrace, raw UTF-8 text) and
// plain RTF as other programs write it (\uN with its fallback, \'hh, \{ and \}, line breaks between
// words). Nothing a file says can make a token grow without bound: text is handed on in pieces, control
// words are cut, numbers saturate, and tables keep a bounded number of entries.
#include "word/model/rtf/RtfReader.h"

#include "foundation/io/VFile.h"
#include "foundation/text/VString.h"

#include <cstring>

namespace scribon {

namespace {

// Cuts an RTF file into tokens (group braces, control words, text pieces and single semicolons)
// and gathers the font and colour tables from them. RtfReaderInit comes first, then
// RtfReaderAttach, then repeated calls of RtfReaderNextToken. The functions share the reader's
// position: looking ahead means reading on and putting the old position back, while a small window
// of the file is refilled as needed. The table readers and RtfReaderSkipGroup run on the same
// tokens and leave the closing brace of their group unread, so that the caller's own group count
// stays right.
struct WordEntry {
    const char* name;
    uint32_t code;
};

// The words paste acts on; names without the backslash. "\\", "{" and "}" are symbols, read apart.
const WordEntry kWords[] = {
    {"par", kRtfPar},
    {"tab", kRtfTab},
    {"line", kRtfLine},
    {"page", kRtfPage},
    {"startbrace", kRtfOpenBrace},
    {"endbrace", kRtfCloseBrace},
    {"plain", kRtfPlain},
    {"b", kRtfBold},
    {"i", kRtfItalic},
    {"ul", kRtfUnderline},
    {"f", kRtfFont},
    {"fs", kRtfFontSize},
    {"dn", kRtfSubscript},
    {"up", kRtfSuperscript},
    {"nosupersub", kRtfNoSuperSub},
    {"caps", kRtfCaps},
    {"scaps", kRtfSmallCaps},
    {"strike", kRtfStrike},
    {"strikedl", kRtfDoubleStrike},
    {"cf", kRtfColour},
    {"cb", kRtfBackColour},
    {"pard", kRtfPard},
    {"qc", kRtfCentre},
    {"ql", kRtfLeft},
    {"qr", kRtfRight},
    {"qj", kRtfJustify},
    {"li", kRtfLeftIndent},
    {"ri", kRtfRightIndent},
    {"fi", kRtfFirstIndent},
    {"sb", kRtfSpaceBefore},
    {"sa", kRtfSpaceAfter},
    {"sl", kRtfLineSpacing},
    {"simult", kRtfLineMultiple},
    {"rtf", kRtfRtf},
    {"fonttbl", kRtfFontTable},
    {"colortbl", kRtfColourTable},
    {"red", kRtfRed},
    {"green", kRtfGreen},
    {"blue", kRtfBlue},
    // Other programs' spellings of the same settings.
    {"slmult", kRtfLineMultiple},
    {"ulnone", kRtfUnderline},
};

bool IsLetter(uint8_t b) {
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
}
bool IsDigit(uint8_t b) {
    return b >= '0' && b <= '9';
}

// Gives -1 for a byte that is no hex digit, which callers use to recognise a broken \'hh.
int HexValue(uint8_t b) {
    if (IsDigit(b))
        return b - '0';
    if (b >= 'a' && b <= 'f')
        return b - 'a' + 10;
    if (b >= 'A' && b <= 'F')
        return b - 'A' + 10;
    return -1;
}

QelError GetByte(RtfReader* r, uint8_t* out) {
    if (r->position >= r->size)
        return vfileErrEOF;
    // The window is checked against position on each call, so other code may move position forward
    // or back freely without touching the window. The file is sought before each refill for the
    // same reason.
    if (r->position < r->windowStart || r->position >= r->windowStart + r->windowLength) {
        const uint32_t left = r->size - r->position;
        const uint32_t want = left < sizeof r->window ? left : uint32_t(sizeof r->window);
        uint32_t got = 0;
        QelError e = r->file->SeekTo(r->position);
        if (e == kQelOk)
            e = r->file->Read(want, r->window, &got);
        // An error matters only if no byte arrived; bytes that did come are used first.
        if (e != kQelOk && got == 0)
            return e;
        if (got == 0)
            return vfileErrEOF;
        r->windowStart = r->position;
        r->windowLength = got;
    }
    *out = r->window[r->position - r->windowStart];
    ++r->position;
    return kQelOk;
}

// The next byte without taking it; false at the end or on a failure.
bool PeekByte(RtfReader* r, uint8_t* out) {
    if (GetByte(r, out) != kQelOk)
        return false;
    // Stepping back is cheap: the byte is still in the window, so the next GetByte takes it from
    // memory.
    --r->position;
    return true;
}

void AppendUtf8(std::string* out, uint32_t codePoint) {
    char bytes[4];
    const uint32_t n = VString::EncodeUtf8Char(codePoint, bytes);
    out->append(bytes, n);
}

// A complete, well-formed UTF-8 sequence starts at text[i]: its length, else 0.
uint32_t Utf8SequenceAt(const std::string& text, size_t i) {
    const uint8_t lead = uint8_t(text[i]);
    uint32_t n = lead < 0x80             ? 1
                 : (lead & 0xE0) == 0xC0 ? 2
                 : (lead & 0xF0) == 0xE0 ? 3
                 : (lead & 0xF8) == 0xF0 ? 4
                                         : 0;
    // Two-byte leads below 0xC2 could only encode characters that fit one byte, so they are
    // refused. A sequence cut off by the end of the text counts as malformed too.
    if (n == 0 || (n == 2 && lead < 0xC2) || i + n > text.size())
        return 0;
    for (uint32_t k = 1; k < n; ++k)
        if ((uint8_t(text[i + k]) & 0xC0) != 0x80)
            return 0;
    return n;
}

// Text that is not UTF-8 came from a program that wrote its code page's bytes as they are: Windows-1252.
std::string ValidUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        // The choice is made byte by byte, so mixed text survives. In "caf" followed by 0xE9, that
        // byte announces three bytes which are not there, so it is taken as Windows-1252 and
        // becomes U+00E9.
        const uint32_t n = Utf8SequenceAt(text, i);
        if (n) {
            out.append(text, i, n);
            i += n;
        } else {
            AppendUtf8(&out, VString::MapCp1252ByteToUnicode(uint8_t(text[i]), kVStringCp1252));
            ++i;
        }
    }
    return out;
}

// Reads an optional "-" and digits; the value saturates at the 32-bit limits.
bool ReadNumber(RtfReader* r, int32_t* valueOut) {
    // On false, position and the output are as they were, so the caller can treat the bytes as
    // something else.
    uint8_t b = 0;
    if (!PeekByte(r, &b))
        return false;
    bool negative = false;
    if (b == '-') {
        ++r->position;
        uint8_t next = 0;
        // A minus sign belongs to the number only when a digit follows; otherwise it is given back
        // and is read later as text.
        if (!PeekByte(r, &next) || !IsDigit(next)) {
            --r->position;
            return false;
        }
        negative = true;
    } else if (!IsDigit(b)) {
        return false;
    }
    int64_t value = 0;
    while (PeekByte(r, &b) && IsDigit(b)) {
        ++r->position;
        // Digits are still consumed once the value is past the limit, but no longer added, so the
        // 64-bit value cannot overflow. For 99999999999 it stops at 9999999999 and is then cut to
        // 2147483647.
        if (value <= 0x80000000ll)
            value = value * 10 + (b - '0');
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX)
        value = INT32_MAX;
    if (value < INT32_MIN)
        value = INT32_MIN;
    *valueOut = int32_t(value);
    return true;
}

// After \uN: the fallback characters that stand for it in readers without Unicode.
void SkipFallback(RtfReader* r) {
    for (uint32_t left = r->unicodeSkip; left;) {
        uint8_t b = 0;
        // A brace ends the fallback even when fewer characters than announced were found, since
        // swallowing it would upset the group nesting.
        if (!PeekByte(r, &b) || b == '{' || b == '}')
            return;
        // Line breaks are passed over without being counted as fallback characters.
        if (b == '\r' || b == '\n') {
            ++r->position;
            continue;
        }
        if (b == '\\') {
            const uint32_t at = r->position;
            ++r->position;
            uint8_t c = 0, h1 = 0, h2 = 0;
            // A \'hh counts as one fallback character although it takes four bytes.
            if (GetByte(r, &c) == kQelOk && c == '\'' && GetByte(r, &h1) == kQelOk &&
                GetByte(r, &h2) == kQelOk && HexValue(h1) >= 0 && HexValue(h2) >= 0) {
                --left;
                continue;
            }
            r->position = at; // a control word ends the fallback
            return;
        }
        ++r->position;
        --left;
    }
}

// The \u word's number as a character; a surrogate pair given as two \u words becomes one character.
uint32_t ReadUnicodeCharacter(RtfReader* r, int32_t parameter) {
    // Both signed and unsigned 16-bit spellings are accepted. Anything outside them becomes the
    // replacement character, and its fallback is still skipped so that it does not show up as
    // text.
    if (parameter < -32768 || parameter > 65535) {
        SkipFallback(r);
        return 0xFFFD;
    }
    // Negative numbers wrap to their 16-bit unit: -10179 becomes 0xD83D.
    const uint32_t unit = uint16_t(parameter);
    SkipFallback(r);
    // A low surrogate with no high one before it has no meaning alone.
    if (unit >= 0xDC00 && unit <= 0xDFFF)
        return 0xFFFD;
    if (unit < 0xD800 || unit > 0xDBFF)
        return unit;
    const uint32_t at = r->position;
    uint8_t b1 = 0, b2 = 0;
    int32_t low = 0;
    if (GetByte(r, &b1) == kQelOk && b1 == '\\' && GetByte(r, &b2) == kQelOk && b2 == 'u' &&
        ReadNumber(r, &low) && uint16_t(low) >= 0xDC00 && uint16_t(low) <= 0xDFFF && low >= -32768 &&
        low <= 65535) {
        uint8_t space = 0;
        if (PeekByte(r, &space) && space == ' ')
            ++r->position;
        SkipFallback(r);
        // For 0xD83D and 0xDE00 this is 0x10000 + 0xF400 + 0x200 = 0x1F600.
        return 0x10000 + ((unit - 0xD800) << 10) + (uint16_t(low) - 0xDC00);
    }
    r->position = at;
    return 0xFFFD;
}

QelError SetText(VString* textOut, const std::string& bytes) {
    // Callers that pass no text object skip the conversion altogether, as RtfReaderSkipGroup does.
    if (!textOut)
        return kQelOk;
    const std::string valid = ValidUtf8(bytes);
    return textOut->SetBytes(valid.data(), uint32_t(valid.size()), kVStringUtf8);
}

// A control word or symbol after its backslash.
QelError ReadControl(RtfReader* r, uint32_t* codeOut, std::string* textOut, bool* isTextOut,
                     int32_t* parameterOut, uint8_t* hasParameterOut) {
    // The result comes in one of two forms: a code in codeOut, or a character appended to textOut
    // with isTextOut set. In the second case codeOut is left alone.
    uint8_t c = 0;
    QelError e = GetByte(r, &c);
    if (e != kQelOk)
        return e;
    // Each control word clears the mark, so it is set only from a \* until the next control word
    // or symbol is read.
    r->destination = 0;
    if (!IsLetter(c)) {
        r->word[0] = char(c);
        r->word[1] = 0;
        switch (c) {
        case '\\':
            *codeOut = kRtfBackslash;
            return kQelOk;
        case '{':
            *codeOut = kRtfOpenBrace;
            return kQelOk;
        case '}':
            *codeOut = kRtfCloseBrace;
            return kQelOk;
        // A backslash before a line break means a new paragraph. Of a CR LF pair only the CR is
        // taken here; RtfReaderNextToken drops the LF as a control character.
        case '\r':
        case '\n':
            *codeOut = kRtfPar;
            return kQelOk;
        case '~':
            AppendUtf8(textOut, 0xA0);
            *isTextOut = true;
            return kQelOk;
        case '_': // the non-breaking hyphen, as the document stores it
            AppendUtf8(textOut, 30);
            *isTextOut = true;
            return kQelOk;
        // Reported as an unknown word with destination set, which lets a caller skip the whole
        // group that it opens.
        case '*':
            r->destination = 1;
            *codeOut = kRtfUnknown;
            return kQelOk;
        case '\'': {
            uint8_t h1 = 0, h2 = 0;
            const uint32_t at = r->position;
            if (GetByte(r, &h1) == kQelOk && GetByte(r, &h2) == kQelOk && HexValue(h1) >= 0 &&
                HexValue(h2) >= 0) {
                // \'93 gives 9 * 16 + 3 = 147, which Windows-1252 maps to the opening quotation
                // mark U+201C.
                AppendUtf8(textOut, VString::MapCp1252ByteToUnicode(uint8_t(HexValue(h1) * 16 + HexValue(h2)),
                                                                    kVStringCp1252));
                *isTextOut = true;
                return kQelOk;
            }
            // Without two hex digits only the quote is consumed, and what follows it is read as
            // usual.
            r->position = at;
            *codeOut = kRtfUnknown;
            return kQelOk;
        }
        default:
            *codeOut = kRtfUnknown;
            return kQelOk;
        }
    }
    uint32_t length = 0;
    r->word[length++] = char(c);
    uint8_t b = 0;
    // Letters past the limit are consumed but not stored; left in place, they would turn up as
    // document text.
    while (PeekByte(r, &b) && IsLetter(b)) {
        ++r->position;
        if (length < kRtfMaxWordLength)
            r->word[length++] = char(b);
    }
    r->word[length] = 0;
    int32_t parameter = 0;
    const bool hasParameter = ReadNumber(r, &parameter);
    // One space ends a control word and belongs to it. A second space is text.
    if (PeekByte(r, &b) && b == ' ')
        ++r->position;

    if (std::strcmp(r->word, "u") == 0 && hasParameter) {
        AppendUtf8(textOut, ReadUnicodeCharacter(r, parameter));
        *isTextOut = true;
        return kQelOk;
    }
    // Kept between 0 and 4, so a large number cannot make SkipFallback swallow the text that
    // follows. The word then passes through the table search and is reported as unknown.
    if (std::strcmp(r->word, "uc") == 0 && hasParameter)
        r->unicodeSkip = parameter < 0 ? 0 : parameter > 4 ? 4 : parameter;
    if (std::strcmp(r->word, "bin") == 0 && hasParameter && parameter > 0) {
        // Binary data is no text: passed over whole, never further than the file goes.
        const uint32_t left = r->size - r->position;
        // Only position moves; GetByte refills the window at the new place.
        r->position += uint32_t(parameter) < left ? uint32_t(parameter) : left;
    }
    *codeOut = kRtfUnknown;
    // The comparison is exact, so case counts and a word that was cut matches only if its
    // shortened form is listed.
    for (const WordEntry& w : kWords) {
        if (std::strcmp(w.name, r->word) == 0) {
            *codeOut = w.code;
            break;
        }
    }
    // The parameter of an unknown word is not passed on.
    if (*codeOut == kRtfUnknown)
        return kQelOk;
    if (std::strcmp(r->word, "ulnone") == 0) {
        *parameterOut = 0;
        *hasParameterOut = 1;
        return kQelOk;
    }
    if (hasParameter) {
        *parameterOut = parameter;
        *hasParameterOut = 1;
    }
    return kQelOk;
}

} // namespace

void RtfReaderInit(RtfReader* reader) {
    reader->file = nullptr;
    reader->size = 0;
    reader->fonts.clear();
    reader->fontNumbers.clear();
    reader->fontByNumber.clear();
    reader->colours.clear();
    reader->unicodeSkip = 1;
    reader->word[0] = 0;
    reader->destination = 0;
    reader->position = 0;
    reader->windowStart = 0;
    reader->windowLength = 0;
}

// Starts reading at the beginning of the file. Font and colour entries and the fallback count are
// not reset here; RtfReaderInit does that.
QelError RtfReaderAttach(RtfReader* reader, VFile* file) {
    if (!reader || !file)
        return generalErrInvalidParameter;
    reader->file = file;
    QelError e = file->GetSize(&reader->size);
    if (e == kQelOk)
        e = file->SeekTo(0);
    reader->position = 0;
    // The window may still hold bytes of an earlier file, so it is marked empty.
    reader->windowStart = 0;
    reader->windowLength = 0;
    return e;
}

QelError RtfReaderNextToken(RtfReader* reader, uint32_t* codeOut, VString* textOut, int32_t* parameterOut,
                            uint8_t* hasParameterOut, uint32_t* progressOut) {
    if (!reader || !reader->file || !codeOut)
        return generalErrInvalidParameter;
    uint32_t code = kRtfUnknown;
    int32_t parameter = 0;
    uint8_t hasParameter = 0;
    std::string text;
    bool isText = false;
    QelError e = kQelOk;
    // Collects text until a byte begins something else, and that byte is left for the next call.
    // Other tokens end the loop as soon as they are complete.
    for (;;) {
        uint8_t b = 0;
        e = GetByte(reader, &b);
        if (e != kQelOk)
            break;
        if (b < 32)
            continue; // line breaks mean nothing in RTF, and a raw control character is no text
        if (isText && b == '\\') {
            // A character written as a control word (\uN, \'hh) joins the text; any other word ends it.
            const uint32_t at = reader->position - 1;
            // The length before the attempt shows whether a character was added, and lets the text
            // be cut back if not.
            const size_t had = text.size();
            bool joined = false;
            uint32_t ignoredCode = 0;
            int32_t ignoredParameter = 0;
            uint8_t ignoredHas = 0;
            e = ReadControl(reader, &ignoredCode, &text, &joined, &ignoredParameter, &ignoredHas);
            if (e == kQelOk && text.size() > had)
                continue;
            // A failure while looking ahead must not lose the text already collected. Position
            // goes back to the backslash, so the next call reads the same word and meets the
            // failure itself.
            e = kQelOk;
            text.resize(had);
            reader->position = at;
            break;
        }
        // A semicolon stands alone because it ends table entries: "Arial;" comes as "Arial" and
        // then ";". The table readers rely on this.
        if (b == '{' || b == '}' || b == '\\' || b == ';') {
            if (isText) {
                --reader->position; // the byte starts the next token
                break;
            }
            if (b == '{')
                code = kRtfGroupStart;
            else if (b == '}')
                code = kRtfGroupEnd;
            else if (b == ';') {
                text = ";";
                isText = true;
            } else {
                e = ReadControl(reader, &code, &text, &isText, &parameter, &hasParameter);
                if (e == kQelOk && isText)
                    continue; // a character written as a word joins the text
            }
            break;
        }
        if (isText && text.size() >= kRtfMaxTextToken) {
            // The piece ends here; a character cut in two goes whole into the next piece.
            --reader->position;
            // Walks back over continuation bytes to the lead of the last character. If the text
            // ends in 0xE2 0x82 and 0xAC is next, back is 1, so both bytes are removed and
            // position goes back by two. The next piece then starts with all three.
            size_t keep = text.size();
            uint32_t back = 0;
            while (back < 3 && keep > 0 && (uint8_t(text[keep - 1]) & 0xC0) == 0x80) {
                --keep;
                ++back;
            }
            if (keep > 0 && uint8_t(text[keep - 1]) >= 0xC0 && Utf8SequenceAt(text, keep - 1) == 0 &&
                keep > 1) {
                reader->position -= back + 1;
                text.resize(keep - 1);
            }
            break;
        }
        // Bytes are collected as they are; SetText checks them once the token is whole, so a
        // character is not judged before its last byte has come.
        text += char(b);
        isText = true;
    }
    // The end of the file is then reported by the next call, which finds no text.
    if (e == vfileErrEOF && isText && !text.empty())
        e = kQelOk; // text that ends with the file is kept
    if (e != kQelOk)
        return e;
    if (isText) {
        code = kRtfText;
        e = SetText(textOut, text);
        if (e != kQelOk)
            return e;
    } else if (textOut) {
        // Keeps the text of an earlier token from being taken for this one's when the caller
        // reuses its string.
        textOut->Clear();
    }
    *codeOut = code;
    if (parameterOut)
        *parameterOut = parameter;
    if (hasParameterOut)
        *hasParameterOut = hasParameter;
    // The product is formed in 64 bits because position * 100 would overflow 32 bits from about 43
    // million bytes on. Position 50 of 200 gives 25.
    if (progressOut)
        *progressOut = reader->size ? uint32_t(uint64_t(reader->position) * 100 / reader->size) : 100;
    return kQelOk;
}

// To be called inside the group to be skipped. Nested groups are counted and passed over; an end
// of file before the closing brace comes back as an error.
QelError RtfReaderSkipGroup(RtfReader* reader) {
    uint64_t depth = 0;
    for (;;) {
        const uint32_t start = reader->position;
        uint32_t code = 0;
        QelError e = RtfReaderNextToken(reader, &code, nullptr, nullptr, nullptr, nullptr);
        if (e != kQelOk)
            return e;
        if (code == kRtfGroupStart) {
            ++depth;
        } else if (code == kRtfGroupEnd) {
            if (depth == 0) {
                // The brace is handed back, so the caller sees the group end that matches the
                // start it has counted.
                reader->position = start;
                return kQelOk;
            }
            --depth;
        }
    }
}

// Reads from behind the \fonttbl word to the closing brace of its group, which stays unread.
// Entries may each have their own group or follow one another directly, since both a semicolon and
// a group end can finish one. Fonts are added to those already held.
QelError RtfReaderReadFontTable(RtfReader* reader) {
    if (!reader || !reader->file)
        return generalErrInvalidParameter;
    uint64_t depth = 0;
    std::string name;
    int32_t number = -1;
    bool entry = false;
    auto finish = [&]() {
        size_t first = name.find_first_not_of(' ');
        size_t last = name.find_last_not_of(' ');
        std::string trimmed =
            first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
        // An entry with a font number but no name is still stored, so later entries keep their
        // index. Mere spaces without a number are dropped.
        if ((entry || !trimmed.empty()) && reader->fonts.size() < kRtfMaxTableEntries) {
            // The index is taken before the name is added. For a number given twice, emplace keeps
            // the first entry.
            if (number >= 0)
                reader->fontByNumber.emplace(number, uint32_t(reader->fonts.size()));
            reader->fonts.push_back(trimmed);
            // Names and numbers are parallel lists and must grow together.
            reader->fontNumbers.push_back(number);
        }
        // Reset even when the table is full, so that nothing carries over into the next entry.
        name.clear();
        number = -1;
        entry = false;
    };
    VString text;
    for (;;) {
        const uint32_t start = reader->position;
        uint32_t code = 0;
        int32_t parameter = 0;
        uint8_t hasParameter = 0;
        QelError e = RtfReaderNextToken(reader, &code, &text, &parameter, &hasParameter, nullptr);
        if (e != kQelOk)
            return e;
        switch (code) {
        case kRtfGroupStart:
            ++depth;
            break;
        case kRtfGroupEnd:
            if (depth == 0) {
                if (entry || !name.empty())
                    finish();
                reader->position = start;
                return kQelOk;
            }
            // Finishes an entry whose semicolon is absent. After a semicolon the name is empty and
            // entry is false, so the font is not stored twice.
            if (--depth == 0 && (entry || !name.empty()))
                finish();
            break;
        case kRtfFont:
            if (hasParameter) {
                number = parameter;
                entry = true;
            }
            break;
        case kRtfText:
            // The length is tested before adding, so a name may pass 256 bytes by its last piece.
            if (text.GetByteLength() == 1 && text.GetNarrowText()[0] == ';')
                finish();
            else if (name.size() < 256)
                name.append(text.GetNarrowText(), text.GetByteLength());
            break;
        default:
            // In a group such as {\*\panose ...} the \* arrives first and the rest is skipped
            // here. The group's end is then read as a normal token and lowers depth again.
            if (reader->destination) {
                // Alternative names and panose numbers are no part of the font's name.
                e = RtfReaderSkipGroup(reader);
                if (e != kQelOk)
                    return e;
            }
            break;
        }
    }
}

QelError RtfReaderReadColourTable(RtfReader* reader) {
    if (!reader || !reader->file)
        return generalErrInvalidParameter;
    // A colour is built up from its three words and stored at the semicolon. For
    // ";\red255\green0\blue0;" entry 0 becomes kRtfNoColour, as no component was seen, and entry 1
    // becomes 0xFF0000.
    uint32_t colour = 0;
    bool seen = false;
    uint64_t depth = 0;
    VString text;
    for (;;) {
        const uint32_t start = reader->position;
        uint32_t code = 0;
        int32_t parameter = 0;
        uint8_t hasParameter = 0;
        QelError e = RtfReaderNextToken(reader, &code, &text, &parameter, &hasParameter, nullptr);
        if (e != kQelOk)
            return e;
        // Cut to one byte, so a component cannot spill into its neighbour when it is shifted.
        const uint32_t value = parameter < 0 ? 0 : parameter > 255 ? 255 : uint32_t(parameter);
        switch (code) {
        case kRtfRed:
        case kRtfGreen:
        case kRtfBlue: {
            const uint32_t shift = code == kRtfRed ? 16 : code == kRtfGreen ? 8 : 0;
            seen = true;
            // Only this component's byte is replaced: the last of repeated words wins, and one not
            // given stays 0. \green128 alone gives 0x008000.
            if (hasParameter)
                colour = (colour & ~(0xFFu << shift)) | (value << shift);
            break;
        }
        case kRtfText:
            if (text.GetByteLength() == 1 && text.GetNarrowText()[0] == ';') {
                // Past the limit colours are dropped, but reading goes on to the closing brace so
                // that the caller can continue from there.
                if (reader->colours.size() < kRtfMaxTableEntries)
                    reader->colours.push_back(seen ? colour : kRtfNoColour);
                colour = 0;
                seen = false;
            }
            break;
        case kRtfGroupStart:
            ++depth;
            break;
        case kRtfGroupEnd:
            if (depth == 0) {
                // The table's own closing brace is handed back, as in RtfReaderReadFontTable.
                reader->position = start;
                return kQelOk;
            }
            --depth;
            break;
        default:
            break;
        }
    }
}

// The index is the entry's place in the table, not the number used by \f; RtfReaderFindFont takes
// that number.
QelError RtfReaderGetFont(RtfReader* reader, uint32_t index, VString* nameOut) {
    if (!reader || !nameOut)
        return generalErrNULLPointer;
    if (index >= reader->fonts.size())
        return generalErrIndexOutOfRange;
    const std::string& name = reader->fonts[index];
    return nameOut->SetBytes(name.data(), uint32_t(name.size()), kVStringUtf8);
}

QelError RtfReaderFindFont(RtfReader* reader, int32_t number, VString* nameOut) {
    if (!reader || !nameOut)
        return generalErrNULLPointer;
    // Numbers need not be in order or without gaps: if the table's first entry is \f5, number 5
    // leads to index 0.
    const auto found = reader->fontByNumber.find(number);
    if (found != reader->fontByNumber.end())
        return RtfReaderGetFont(reader, found->second, nameOut);
    // A number that the table does not declare is tried as a plain index instead. Negative ones
    // are refused before the conversion to unsigned.
    if (number < 0)
        return generalErrIndexOutOfRange;
    return RtfReaderGetFont(reader, uint32_t(number), nameOut);
}

// Success can also deliver kRtfNoColour, for an entry that named no components, so callers must
// check for it before using the value as a colour.
QelError RtfReaderGetColour(RtfReader* reader, uint32_t index, uint32_t* colourOut) {
    if (!reader || !colourOut)
        return generalErrNULLPointer;
    if (index >= reader->colours.size())
        return generalErrIndexOutOfRange;
    *colourOut = reader->colours[index];
    return kQelOk;
}

uint32_t RtfReaderPosition(const RtfReader* reader) {
    return reader ? reader->position : 0;
}

void RtfReaderFree(RtfReader* reader) {
    if (!reader)
        return;
    // Swapping with an empty vector gives the memory back, which clear alone need not do.
    std::vector<std::string>().swap(reader->fonts);
    std::vector<int32_t>().swap(reader->fontNumbers);
    reader->fontByNumber.clear();
    std::vector<uint32_t>().swap(reader->colours);
    // The file is only let go, not closed. RtfReaderNextToken then returns
    // generalErrInvalidParameter until another file is attached.
    reader->file = nullptr;
}

}  // namespace scribon
