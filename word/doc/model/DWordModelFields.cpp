// Field values (hyperlinks, page references, tables of contents) and pictures of the .doc model. The
// hyperlink targets of embedded objects and the picture descriptors are read only inside the Data stream.
#include "word/doc/model/DWordModel.h"

#include "foundation/base/ByteOrder.h"
#include "foundation/io/IQelStream.h"
#include "foundation/text/VString.h"
#include "word/doc/drawing/DShapeMgr.h"
#include "word/model/bookmarks/DBkmkMgr.h"
#include "word/model/formats/DFieldValue.h"
#include "appshell/workfiles/IPlatformModelExtender.h"
#include "word/model/streams/DStream.h"
#include "word/model/streams/InflatedPicture.h"

#include <string>
#include <utility>
#include <vector>

namespace scribon {

namespace {

constexpr uint32_t kFieldsNone = 0x7ffe7ffe;
constexpr uint32_t kFieldsMaxCode = 1024;
constexpr uint32_t kPicfSize = 68;
constexpr uint32_t kFieldsNoPicture = 0x7fff7fff;

// Reads count bytes at offset of stream, only when they lie inside it.
QelError FieldsReadInside(DStream* stream, uint32_t offset, uint32_t count, void* out, bool* inside) {
    *inside = false;
    uint32_t size = 0;
    QelError e = stream->GetSize(&size);
    if (e != kQelOk) return e;
    if (offset > size || count > size - offset) return kQelOk;
    uint32_t got = 0;
    e = stream->Seek(int32_t(offset), kStreamSeekStart);
    if (e == kQelOk && count) e = stream->Read(count, out, &got);
    if (e == kQelOk) *inside = got == count;
    return e;
}

} // namespace

// The hyperlink target an embedded object keeps in the Data stream at offset; empty when there is none
// or any of its lengths leaves the object's block or the stream.
std::u16string DWordModel::EmbeddedHyperlinkTarget(uint32_t offset) {
    std::u16string target;
    if (!dataStream) return target;
    uint8_t word[4];
    bool inside = false;
    if (FieldsReadInside(dataStream, offset, 4, word, &inside) != kQelOk || !inside) return target;
    const uint64_t blockEnd = uint64_t(offset) + ReadU32LE(word);
    uint64_t at = uint64_t(offset) + 4 + 85;
    auto readU32 = [&](uint32_t* out) {
        if (at + 4 > blockEnd || FieldsReadInside(dataStream, uint32_t(at), 4, word, &inside) != kQelOk || !inside)
            return false;
        *out = ReadU32LE(word);
        at += 4;
        return true;
    };
    uint32_t kind = 0, n = 0, count = 0;
    if (!readU32(&kind)) return target;
    if (kind == 3) {
        at += 16;
        if (!readU32(&n)) return target;
    } else if (kind == 8) {
        if (!readU32(&count)) return target;
        n = 2 * count;
    } else if (kind == 23) {
        if (!readU32(&count)) return target;
        at += 2 * (uint64_t(count) + 8);
        if (!readU32(&n)) return target;
    } else {
        return target;
    }
    if (n < 1 || n > 2047 || at + n > blockEnd) return target;
    std::vector<uint8_t> bytes(n);
    if (FieldsReadInside(dataStream, uint32_t(at), n, bytes.data(), &inside) != kQelOk || !inside) return target;
    for (uint32_t i = 0; i + 1 < n; i += 2) target.push_back(char16_t(ReadU16LE(bytes.data() + i)));
    if (!target.empty()) target.pop_back(); // the terminator
    return target;
}

QelError DWordModel::GetFieldValue(uint32_t story, uint32_t position, DFieldValue* valueOut) {
    if (!valueOut) return generalErrInvalidParameter;
    valueOut->Reset();
    QelError e = SetActiveStory(story);
    if (e != kQelOk) return e;
    uint32_t type = 0, begin = 0, separator = 0, end = 0;
    uint8_t nested = 0;
    e = FindFieldBounds(position, &type, &begin, &separator, &end, &nested);
    if (e != kQelOk) return e;
    if (begin == kFieldsNone || separator == kFieldsNone || (type != 13 && type != 37 && type != 88)) return kQelOk;
    if (separator - begin > kFieldsMaxCode) return kQelOk;
    VString codeText;
    e = GetText(story, begin + 1, separator - begin - 1, &codeText);
    if (e != kQelOk) return e;
    std::u16string code;
    if (codeText.GetLength()) code.assign(reinterpret_cast<const char16_t*>(codeText.GetWideText()), codeText.GetLength());
    size_t i = 0;
    auto skipSpaces = [&]() {
        while (i < code.size() && code[i] == u' ') ++i;
    };
    skipSpaces();
    uint32_t keyword = 0;
    for (const auto& [word, number] : {std::pair<const char16_t*, uint32_t>{u"HYPERLINK", 88}, {u"PAGEREF", 37}, {u"TOC", 13}}) {
        const std::u16string w(word);
        if (code.compare(i, w.size(), w) == 0) {
            keyword = number;
            i += w.size();
            break;
        }
    }
    if (keyword == 0) return kQelOk;
    skipSpaces();
    std::u16string target;
    bool location = false, hyperlinkReference = false, haveArgument = false;
    auto readArgument = [&]() {
        std::u16string arg;
        if (i < code.size() && code[i] == u'"') {
            ++i;
            // Inside quotes a backslash keeps a quotation mark or a backslash as part of the text.
            while (i < code.size() && code[i] != u'"') {
                if (code[i] == u'\\' && i + 1 < code.size() && (code[i + 1] == u'"' || code[i + 1] == u'\\')) ++i;
                arg.push_back(code[i++]);
            }
            if (i < code.size()) ++i;
        } else {
            while (i < code.size() && code[i] != u' ' && code[i] != u'\\' && code[i] != 1) arg.push_back(code[i++]);
        }
        return arg;
    };
    if ((keyword == 88 || keyword == 37) && i < code.size() && code[i] != u'\\') {
        target = readArgument();
        haveArgument = true;
    }
    if (keyword == 37 || (keyword == 88 && !haveArgument)) {
        skipSpaces();
        while (i + 1 < code.size() && code[i] == u'\\') {
            const char16_t sw = code[i + 1];
            i += 2;
            skipSpaces();
            if (keyword == 88 && sw == u'l') {
                location = true;
                target = readArgument();
                skipSpaces();
            } else if (keyword == 37 && sw == u'h') {
                hyperlinkReference = true;
                break;
            }
        }
    }
    // An embedded object in the code brings the target it keeps. One that keeps none of the kinds read
    // here (a link to a place in the document keeps only its location, which the code names too) leaves
    // the code's own target: emptying it would lose a link the file plainly gives.
    for (size_t k = 0; k < code.size(); ++k) {
        if (code[k] != 1) continue;
        uint32_t global = 0;
        storyMapper->ToGlobalCp(begin + 1 + uint32_t(k), &global);
        CharacterProperties chp;
        if (GetCharacterPropsAt(global, nullptr, nullptr, &chp, 0) != kQelOk) continue;
        std::u16string kept = EmbeddedHyperlinkTarget(chp.pictureOffset);
        if (!kept.empty()) target = std::move(kept);
    }
    VString name;
    if ((location || hyperlinkReference) && !target.empty()) {
        e = name.SetWide(reinterpret_cast<const WCHAR*>(target.data()), uint32_t(target.size()), kVStringUtf16LE);
        uint32_t index = 0;
        const QelError found = (e == kQelOk && bookmarks) ? bookmarks->FindByName(&name, &index) : wpdmErrNotFound;
        if (e != kQelOk) return e;
        if (found == kQelOk) {
            e = location ? valueOut->SetBookmarkLink(index) : valueOut->SetPageReference(index);
        } else if (found != wpdmErrNotFound) {
            return found;
        }
    } else if (keyword == 88 && !target.empty()) {
        e = name.SetWide(reinterpret_cast<const WCHAR*>(target.data()), uint32_t(target.size()), kVStringUtf16LE);
        if (e == kQelOk) e = valueOut->SetAddress(&name);
    } else if (keyword == 13) {
        e = valueOut->SetTableOfContents();
    }
    if (e != kQelOk) return e;
    if (valueOut->kind != kFieldValueNone) {
        valueOut->fieldStart = begin;
        valueOut->resultStart = separator + 1;
        valueOut->resultEnd = end;
        valueOut->fieldEnd = end + 1;
        valueOut->nested = nested;
    }
    return kQelOk;
}

// ---- Pictures ----

// The blip record inside [start, end) of stream: containers are entered, a picture-store entry's
// embedded blip is taken. Gives the blip's offset, header word (version and instance) and length.
static QelError FieldsFindBlip(DStream* stream, uint32_t start, uint32_t end, uint32_t depth, uint32_t* at,
                               uint16_t* verInstance, uint16_t* type, uint32_t* length, bool* found) {
    for (uint32_t p = start; p + 8 <= end && !*found;) {
        uint8_t header[8];
        bool inside = false;
        QelError e = FieldsReadInside(stream, p, 8, header, &inside);
        if (e != kQelOk || !inside) return e;
        const uint16_t vi = ReadU16LE(header), t = ReadU16LE(header + 2);
        const uint32_t len = ReadU32LE(header + 4);
        if (len > end - p - 8) return kQelOk;
        if (t >= 0xF018 && t <= 0xF117) {
            *at = p;
            *verInstance = vi;
            *type = t;
            *length = len;
            *found = true;
            return kQelOk;
        }
        if (t == 0xF007 && len >= 36) {
            e = FieldsFindBlip(stream, p + 8 + 36, p + 8 + len, depth + 1, at, verInstance, type, length, found);
        } else if ((vi & 0x0F) == 0x0F && depth < 8) {
            e = FieldsFindBlip(stream, p + 8, p + 8 + len, depth + 1, at, verInstance, type, length, found);
        }
        if (e != kQelOk) return e;
        p += 8 + len;
    }
    return kQelOk;
}

QelError DWordModel::GetPictureData(uint32_t story, uint32_t position, uint8_t fromShape, PictureRecord* pictureOut) {
    if (!pictureOut) return generalErrInvalidParameter;
    *pictureOut = PictureRecord{};
    QelError e = SetActiveStory(story);
    if (e != kQelOk) return e;
    DStream* source = nullptr;
    uint32_t blipSearchStart = 0, blipSearchEnd = 0, key = 0;
    uint16_t picfKind = 0;
    if (fromShape) {
        const uint32_t anchorStory = (story == kStoryHeaders || story == kStoryHeaderTextBoxes) ? kStoryHeaders : kStoryMain;
        uint32_t offset = kFieldsNoPicture, width = 0, height = 0;
        if (!shapes || shapes->GetAnchorPictureOffset(anchorStory, position, &offset) != kQelOk ||
            offset == kFieldsNoPicture)
            return kQelOk;
        if (shapes->GetAnchorSize(anchorStory, position, &width, &height) == kQelOk) {
            pictureOut->nativeWidth = int32_t(width);
            pictureOut->nativeHeight = int32_t(height);
        }
        source = mainStream;
        uint32_t size = 0;
        if ((e = mainStream->GetSize(&size)) != kQelOk) return e;
        blipSearchStart = offset;
        blipSearchEnd = size;
        key = offset | 0x80000000u;
    } else {
        CharacterProperties chp;
        uint32_t global = 0;
        storyMapper->ToGlobalCp(position, &global);
        e = GetCharacterPropsAt(global, nullptr, nullptr, &chp, 0);
        if (e != kQelOk || !dataStream) return e;
        uint8_t picf[kPicfSize];
        bool inside = false;
        const uint32_t d = chp.pictureOffset;
        if ((e = FieldsReadInside(dataStream, d, kPicfSize, picf, &inside)) != kQelOk) return e;
        if (!inside) return kQelOk;
        const uint32_t lcb = ReadU32LE(picf);
        const uint32_t cbHeader = ReadU16LE(picf + 4);
        uint32_t size = 0;
        if ((e = dataStream->GetSize(&size)) != kQelOk) return e;
        // The descriptor and the records after it lie inside the Data stream, or there is no picture.
        if (cbHeader < kPicfSize || lcb < cbHeader || lcb > size - d) return kQelOk;
        const int32_t dxaGoal = int16_t(ReadU16LE(picf + 28)), dyaGoal = int16_t(ReadU16LE(picf + 30));
        const int32_t mx = ReadU16LE(picf + 32), my = ReadU16LE(picf + 34);
        pictureOut->nativeWidth = dxaGoal * mx / 1000;
        pictureOut->nativeHeight = dyaGoal * my / 1000;
        picfKind = ReadU16LE(picf + 14);
        source = dataStream;
        blipSearchStart = d + cbHeader;
        blipSearchEnd = d + lcb;
        key = d;
    }
    uint32_t blipAt = 0, blipLength = 0;
    uint16_t verInstance = 0, type = 0;
    bool found = false;
    e = FieldsFindBlip(source, blipSearchStart, blipSearchEnd, 0, &blipAt, &verInstance, &type, &blipLength, &found);
    if (e != kQelOk) return e;
    pictureOut->pictureKey = key;
    const uint16_t instance = uint16_t(verInstance >> 4);
    uint32_t kind = 0;
    switch (instance & ~1u) {
    case 0x542: kind = 1; break;
    case 0x216: kind = 2; break;
    case 0x3D4: kind = 6; break;
    case 0x46A: kind = 3; break;
    case 0x7A8: kind = 4; break;
    case 0x6E0: kind = 5; break;
    default: kind = picfKind == 6 ? 7 : 0; break;
    }
    if (!found && kind != 7) kind = 0;
    pictureOut->pictureType = kind;
    if (kind == 0 || kind == 7) return kQelOk;
    const bool bitmap = kind == 3 || kind == 4 || kind == 5;
    // Metafile records end their header with the compression and filter bytes.
    const uint32_t skip = bitmap ? ((instance & 1) ? 33 : 17) : ((instance & 1) ? 66 : 50);
    if (blipLength < skip) {
        pictureOut->pictureType = 0;
        return kQelOk;
    }
    const uint32_t dataStart = blipAt + 8 + skip, dataEnd = blipAt + 8 + blipLength;
    // 0xFE marks a metafile stored as it is; anything else is deflated.
    uint8_t compression = 0;
    if (!bitmap) {
        bool inside = false;
        if ((e = FieldsReadInside(source, dataStart - 2, 1, &compression, &inside)) != kQelOk)
            return e;
    }
    const bool deflated = !bitmap && compression != 0xFE;
    IQelFileStream* stream = nullptr;
    e = platform ? platform->CreateFileStream(&stream) : generalErrNotInitialized;
    // The work file is open for the model alone: the stream reads through the model's own file, and
    // lives no longer than the document.
    if (e == kQelOk) e = stream->AttachFileRange(&source->file, dataStart, dataEnd, 0);
    IQelStream* bytes = stream;
    if (e == kQelOk && deflated) {
        IQelStream* inflating = nullptr;
        e = platform->CreateZlibStream(&inflating);
        if (e == kQelOk && !inflating)
            e = generalErrUnknownProc;
        if (e == kQelOk)
            e = platform->SetZlibSource(inflating, stream);
        stream->Release(); // the zlib stream holds its own reference when it took the source
        stream = nullptr;
        bytes = inflating;
        // Inflated once through: a picture that does not inflate is none, and the metafile players learn
        // the size they read against (unknown before the end, so only one that fit a first block drew).
        if (e == kQelOk)
            e = InflatePictureThrough(inflating);
    }
    if (e != kQelOk) {
        if (bytes)
            bytes->Release();
        pictureOut->pictureType = 0;
        return platform && platform->IsStorageFullError(e) ? e : kQelOk;
    }
    pictureOut->pictureData = bytes;
    return kQelOk;
}

}  // namespace scribon
