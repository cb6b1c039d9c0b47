#include "slides/ppt/PptTextState.h"

#include "foundation/base/ByteOrder.h"
#include "foundation/io/IQelStream.h"
#include "foundation/io/VFile.h"
#include "foundation/ole/Ole.h"
#include "slides/model/IModel.h"
#include "slides/model/PptRecordIO.h"
#include "slides/ppt/IPowerPointParentFile.h"
#include "slides/ppt/PptStructure.h"

#include <zlib.h>

#include <algorithm>
#include <new>
#include <cstring>

namespace vistrel {

namespace {

// A bounded cursor over a master record's data.
struct MasterReader {
    const uint8_t* data;
    uint32_t size;
    uint32_t pos = 0;
    bool ok = true;
    bool Has(uint32_t n) const { return ok && pos <= size && size - pos >= n; }
    uint16_t U16() {
        if (!Has(2)) {
            ok = false;
            return 0;
        }
        pos += 2;
        return ReadU16LE(data + pos - 2);
    }
    uint32_t U32() {
        if (!Has(4)) {
            ok = false;
            return 0;
        }
        pos += 4;
        return ReadU32LE(data + pos - 4);
    }
};

QelError ReadWholeRecord(VFile* stream, uint32_t offset, std::vector<uint8_t>* body, uint16_t* instance) {
    uint16_t vi = 0;
    uint32_t length = 0;
    QelError e = PptReadRecordHeader(stream, offset, &vi, nullptr, &length);
    if (e != kQelOk)
        return e;
    uint32_t size = 0;
    if ((e = stream->GetSize(&size)) != kQelOk)
        return e;
    if (uint64_t(offset) + kPptRecordHeaderSize + length > size)
        return oleErrCorruptFile;
    body->assign(length, 0);
    if (length && (e = stream->SeekTo(offset + kPptRecordHeaderSize)) == kQelOk)
        e = stream->Read(length, body->data(), nullptr);
    if (instance)
        *instance = uint16_t(vi >> 4);
    return e;
}

} // namespace

QelError PptSetMasterStyleOffset(PptTextState* state, uint32_t textType, uint32_t offset) {
    if (textType > 8)
        return ssdmErrInvalidStyleIndex;
    state->styleOffsets[textType] = offset;
    return kQelOk;
}

QelError PptGetMasterStyleOffset(const PptTextState* state, uint32_t textType, uint32_t* offset) {
    if (textType > 8)
        return ssdmErrInvalidStyleIndex;
    if (offset)
        *offset = state->styleOffsets[textType];
    return kQelOk;
}

QelError PptSetMasterStyle9Offset(PptTextState* state, uint32_t textType, uint32_t offset) {
    if (textType > 8)
        return ssdmErrInvalidStyleIndex;
    state->style9Offsets[textType] = offset;
    return kQelOk;
}

uint32_t PptParseMasterParagraphLevel(const uint8_t* data, uint32_t size, uint32_t level, ParagraphProperties* p,
                                      bool* stop) {
    MasterReader r{data, size};
    const uint32_t m = r.U32();
    if (m & 0xF) {
        p->bulletFlags = r.U16();
        p->flags |= kParaBulletFlags;
    }
    if (m & 0x80) {
        p->bulletChar = r.U16();
        p->flags |= kParaBulletChar;
    }
    if (m & 0x10) {
        p->bulletFont = r.U16();
        p->flags |= kParaBulletFont;
    }
    if (m & 0x40) {
        p->bulletSize = int16_t(r.U16());
        p->flags |= kParaBulletSize;
    }
    if (m & 0x20) {
        p->bulletColor = r.U32();
        p->flags |= kParaBulletColor;
    }
    if (m & 0x800) {
        p->alignment = r.U16();
        p->flags |= kParaAlignment;
    }
    if (m & 0x1000) {
        p->lineSpacing = int16_t(r.U16());
        p->flags |= kParaLineSpacing;
    }
    if (m & 0x2000) {
        p->spaceBefore = int16_t(r.U16());
        p->flags |= kParaSpaceBefore;
    }
    if (m & 0x4000) {
        p->spaceAfter = int16_t(r.U16());
        p->flags |= kParaSpaceAfter;
    }
    if (m & 0x100) {
        p->leftMargin = int16_t(r.U16());
        p->flags |= kParaLeftMargin;
    }
    if (m & 0x400) {
        p->indent = int16_t(r.U16());
        p->flags |= kParaIndent;
    }
    if (m & 0x8000) {
        const uint16_t tab = r.U16();
        if (level == 0) {
            p->defaultTabSize = int16_t(tab);
            p->flags |= kParaDefaultTab;
        }
    }
    if (m & 0x100000) {
        const uint16_t count = r.U16();
        uint16_t kept = 0;
        for (uint32_t i = 0; i < count && r.Has(4); ++i) {
            const uint32_t stop32 = r.U32();
            if (kept < kParaMaxTabStops)
                p->tabStops[kept++] = stop32;
        }
        p->tabStopCount = kept;
        p->flags |= kParaTabStops;
        if (level > 0 && count >= 32 && stop)
            *stop = true;
    }
    if (m & 0x10000)
        (void)r.U16();
    if (m & 0xE0000)
        (void)r.U16();
    if (m & 0x200000)
        (void)r.U16();
    return r.ok ? r.pos : 0;
}

uint32_t PptParseMasterCharacterLevel(const uint8_t* data, uint32_t size, uint32_t, CharacterProperties* c) {
    MasterReader r{data, size};
    const uint32_t m = r.U32();
    if (m & 0x3FFF) {
        c->styleBits = r.U16();
        c->flags |= kCharStyle;
    }
    if (m & 0x10000) {
        c->font = int16_t(r.U16());
        c->flags |= kCharFont;
    }
    if (m & 0x200000) {
        c->eastAsianFont = int16_t(r.U16());
        c->flags |= kCharEastAsianFont;
    }
    if (m & 0x400000)
        (void)r.U16();
    if (m & 0x800000) {
        c->symbolFont = int16_t(r.U16());
        c->flags |= kCharSymbolFont;
    }
    if (m & 0x20000) {
        c->fontSize = int16_t(r.U16());
        c->flags |= kCharSize;
    }
    if (m & 0x40000) {
        c->color = r.U32();
        c->flags |= kCharColor;
    }
    if (m & 0x80000)
        (void)r.U16();
    if (m & 0x100000)
        (void)r.U16();
    return r.ok ? r.pos : 0;
}

namespace {

QelError ReadMasterTextStyle(PptTextState* s, VFile* stream, uint32_t offset, uint32_t textType) {
    std::vector<uint8_t> body;
    QelError e = ReadWholeRecord(stream, offset, &body, nullptr);
    if (e != kQelOk)
        return e;
    const uint32_t length = uint32_t(body.size());
    if (length < 2)
        return kQelOk;
    const uint32_t count = std::min<uint32_t>(ReadU16LE(body.data()), 5);
    uint32_t p = 2;
    const bool keepBase = textType == 6 || textType == 7 || textType == 8;
    for (uint32_t i = 0; i < count && p < length; ++i) {
        if (i > 0 && !keepBase) {
            s->paragraphs[i] = s->paragraphs[i - 1];
            s->characters[i] = s->characters[i - 1];
        }
        if (textType > 4)
            p += 2;
        bool stop = false;
        if (p < length) {
            const uint32_t took = PptParseMasterParagraphLevel(body.data() + p, length - p, i, &s->paragraphs[i], &stop);
            if (took == 0)
                break;
            p += took;
        }
        if (stop)
            break;
        if (p < length) {
            const uint32_t took = PptParseMasterCharacterLevel(body.data() + p, length - p, i, &s->characters[i]);
            if (took == 0)
                break;
            p += took;
        }
    }
    return kQelOk;
}

// The extended master style record, laid out as the published format's TextMasterStyle9Atom: a level
// count, then per level (a level number for types above 4) a paragraph exception and a character
// exception of the extended kind.
QelError ReadMasterBulletStyle(PptTextState* s, VFile* stream, uint32_t offset) {
    std::vector<uint8_t> body;
    uint16_t instance = 0;
    QelError e = ReadWholeRecord(stream, offset, &body, &instance);
    if (e != kQelOk)
        return e;
    MasterReader r{body.data(), uint32_t(body.size())};
    const uint16_t count = r.U16();
    if (!r.ok || count > 5)
        return kQelOk;
    for (uint32_t i = 0; i < count && r.Has(4); ++i) {
        if (instance > 4)
            (void)r.U16();
        const uint32_t m = r.U32();
        BulletProperties& b = s->bullets[i];
        if (m & 0x800000) {
            b.pictureIndex = int16_t(r.U16());
            b.flags |= kBulletPictureIndex;
        }
        uint16_t hasNumber = 0;
        if (m & 0x2000000)
            hasNumber = r.U16();
        uint16_t scheme = 0, start = 0;
        if (m & 0x1000000) {
            scheme = r.U16();
            start = r.U16();
        }
        if (!r.ok)
            break;
        if (m & 0x3000000) {
            b.numbering = (hasNumber & 1) | uint32_t(scheme) << 16;
            b.flags |= kBulletNumbering;
        }
        if (m & 0x1000000) {
            b.startNumber = start;
            b.flags |= kBulletStartNumber;
            if (start == 0) {
                b.pictureIndex = 0;
                b.flags &= ~kBulletPictureIndex;
            }
        }
        // The character exception of the level.
        const uint32_t cm = r.U32();
        if (cm & 0x100000)
            (void)r.U32();
        if (!r.ok)
            break;
    }
    return kQelOk;
}

QelError LoadOne(PptTextState* s, VFile* stream, uint32_t type) {
    QelError e = kQelOk;
    if (s->styleOffsets[type] && (e = ReadMasterTextStyle(s, stream, s->styleOffsets[type], type)) != kQelOk)
        return e;
    if (s->style9Offsets[type] && (e = ReadMasterBulletStyle(s, stream, s->style9Offsets[type])) != kQelOk)
        return e;
    return kQelOk;
}

} // namespace

QelError PptLoadMasterStyles(PptTextState* s, VFile* stream, uint32_t t) {
    if (t > 8)
        return ssdmErrInvalidStyleIndex;
    if (s->cacheValid && s->cacheType == t && s->cacheOffset == s->styleOffsets[t] &&
        s->cache9Offset == s->style9Offsets[t])
        return kQelOk;
    std::memset(s->paragraphs, 0, sizeof s->paragraphs);
    std::memset(s->characters, 0, sizeof s->characters);
    std::memset(s->bullets, 0, sizeof s->bullets);
    s->cacheValid = false;
    QelError e = kQelOk;
    if (t == 5 || t == 7 || t == 8)
        e = LoadOne(s, stream, 1);
    else if (t == 6)
        e = LoadOne(s, stream, 0);
    if (e == kQelOk)
        e = LoadOne(s, stream, t);
    if (e != kQelOk)
        return e;
    s->cacheValid = true;
    s->cacheType = t;
    s->cacheOffset = s->styleOffsets[t];
    s->cache9Offset = s->style9Offsets[t];
    return kQelOk;
}

QelError PptGetMasterParagraphStyle(PptTextState* s, VFile* stream, uint32_t t, uint32_t level,
                                    ParagraphProperties* out) {
    if (t > 8 || level > 4)
        return ssdmErrInvalidStyleIndex;
    const QelError e = PptLoadMasterStyles(s, stream, t);
    if (e == kQelOk && out)
        *out = s->paragraphs[level];
    return e;
}

QelError PptGetMasterCharacterStyle(PptTextState* s, VFile* stream, uint32_t t, uint32_t level,
                                    CharacterProperties* out) {
    if (t > 8 || level > 4)
        return ssdmErrInvalidStyleIndex;
    const QelError e = PptLoadMasterStyles(s, stream, t);
    if (e == kQelOk && out)
        *out = s->characters[level];
    return e;
}

QelError PptGetMasterBulletStyle(PptTextState* s, VFile* stream, uint32_t t, uint32_t level, BulletProperties* out) {
    if (t > 8 || level > 4)
        return ssdmErrInvalidStyleIndex;
    const QelError e = PptLoadMasterStyles(s, stream, t);
    if (e == kQelOk && out)
        *out = s->bullets[level];
    return e;
}

// ---- Fonts ----

QelError PptAddFontEntity(PptTextState* s, VFile* stream, uint32_t offset) {
    std::vector<uint8_t> body;
    QelError e = ReadWholeRecord(stream, offset, &body, nullptr);
    if (e != kQelOk)
        return e;
    PptFontEntry f{};
    const uint32_t chars = std::min<uint32_t>(34, uint32_t(body.size() / 2));
    for (uint32_t i = 0; i < chars; ++i) {
        const uint16_t c = ReadU16LE(body.data() + 2 * i);
        f.name16[i] = c;
        f.name8[i] = uint8_t(c);
        if (c == 0)
            break;
    }
    // An atom shorter than its 68 bytes has no character set, flags, type or pitch.
    if (body.size() >= 68) {
        f.charset = body[64];
        f.flags = body[65];
        f.fontType = body[66];
        f.pitchAndFamily = body[67];
    }
    s->fonts.push_back(f);
    return kQelOk;
}

QelError PptGetFont(const PptTextState* s, uint32_t index, uint16_t* charset, uint16_t* pitch, uint16_t* family,
                    uint16_t* name, uint16_t bytes) {
    if (index >= s->fonts.size())
        return ssdmErrInvalidFontIndex;
    if (!name)
        return ssdmErrNULLPointer;
    const PptFontEntry& f = s->fonts[index];
    std::memcpy(name, f.name16, std::min<uint32_t>(bytes, sizeof f.name16));
    if (charset)
        *charset = f.charset;
    if (pitch)
        *pitch = f.pitchAndFamily & 3;
    if (family)
        *family = f.pitchAndFamily >> 4;
    return bytes < sizeof f.name16 ? ssdmErrBufferTooSmall : kQelOk;
}

// ---- Pictures ----

namespace {

QelError WalkBlips(PptTextState* s, VFile* stream, OleStreamState* pictures, uint32_t offset, uint64_t end,
                   uint32_t depth) {
    if (depth > kPptMaxWalkDepth)
        return oleErrCorruptFile;
    uint64_t pos = offset;
    while (pos + kPptRecordHeaderSize <= end) {
        uint16_t vi = 0, type = 0;
        uint32_t length = 0;
        QelError e = PptReadRecordHeader(stream, uint32_t(pos), &vi, &type, &length);
        if (e != kQelOk)
            return e;
        if (type == 0 || type == 1 || type == 4)
            return oleErrCorruptFile;
        const uint64_t bodyAt = pos + kPptRecordHeaderSize;
        const uint32_t clamped = uint32_t(std::min<uint64_t>(length, end - bodyAt));
        switch (type) {
        case kPptEnvironment:
        case kPptExternalObjectList:
        case kPptDrawingGroup:
        case 0xF000:
            if ((e = WalkBlips(s, stream, pictures, uint32_t(bodyAt), bodyAt + clamped, depth + 1)) != kQelOk)
                return e;
            break;
        case 0xF001:
            s->pictures.clear();
            if ((e = WalkBlips(s, stream, pictures, uint32_t(bodyAt), bodyAt + clamped, depth + 1)) != kQelOk)
                return e;
            break;
        case 0xF007: {
            if (clamped < 24)
                return ssdmErrBadContainerLength;
            uint8_t entry[36] = {};
            const uint32_t n = std::min<uint32_t>(clamped, 36);
            if ((e = stream->SeekTo(uint32_t(bodyAt))) == kQelOk)
                e = stream->Read(n, entry, nullptr);
            if (e != kQelOk)
                return e;
            if (pictures && n >= 32 && (e = PptAddPictureEntry(s, pictures, ReadU32LE(entry + 28), ReadU32LE(entry + 20))) != kQelOk)
                return e;
            if (pictures && n < 32 && (e = PptAddPictureEntry(s, pictures, 0, 0)) != kQelOk)
                return e;
            break;
        }
        default:
            break;
        }
        pos = bodyAt + clamped;
    }
    return kQelOk;
}

} // namespace

QelError PptWalkBlipStore(PptTextState* s, VFile* stream, OleStreamState* pictures, uint32_t offset, uint32_t length) {
    if (length < 9)
        return kQelOk;
    uint32_t size = 0;
    QelError e = stream->GetSize(&size);
    if (e != kQelOk)
        return e;
    return WalkBlips(s, stream, pictures, offset, std::min<uint64_t>(uint64_t(offset) + length, size), 0);
}

QelError PptAddPictureEntry(PptTextState* s, OleStreamState* pictures, uint32_t offset, uint32_t size) {
    PptPictureEntry p{offset, 0, 0};
    const uint32_t streamSize = OleStreamGetSize(pictures);
    // A picture whose record would leave "Pictures" is not located.
    if (offset < streamSize && size != 0 && uint64_t(offset) + size <= streamSize) {
        int16_t vi = 0, type = 0;
        int32_t length = 0;
        const QelError e = PptReadStreamRecordHeader(pictures, offset, &vi, &type, &length);
        if (e != kQelOk)
            return e;
        // A record reaching past "Pictures" is not located.
        if (uint64_t(offset) + kPptRecordHeaderSize + uint32_t(length) <= streamSize)
            p = {offset, uint32_t(uint16_t(type)) | uint32_t(uint16_t(vi)) << 16, uint32_t(length)};
    }
    s->pictures.push_back(p);
    return kQelOk;
}

QelError PptPictureSpan(const PptTextState* s, OleStreamState*, uint32_t index, uint16_t* kind, uint32_t* start,
                        uint32_t* length, bool* deflated) {
    *kind = 0;
    if (index >= s->pictures.size())
        return ssdmErrInvalidPictureIndex;
    const PptPictureEntry& p = s->pictures[index];
    const uint16_t instance = uint16_t((p.typeInstance >> 16) >> 4);
    uint16_t k = 0;
    switch (instance & ~1u) {
    case 0x216:
        k = kPictureWmf;
        break;
    case 0x3D4:
        k = kPictureEmf;
        break;
    case 0x542:
        k = kPicturePict;
        break;
    case 0x46A:
        k = kPictureJpeg;
        break;
    case 0x6E0:
        k = kPicturePng;
        break;
    case 0x7A8:
        k = kPictureDib;
        break;
    default:
        return generalErrInvalidParameter;
    }
    const uint32_t ids = (instance & 1) ? 32 : 16;
    const uint32_t header = k >= kPictureWmf ? ids + 34 : ids + 1;
    // A record too short for its own identifiers and header would underflow the length.
    if (p.length < header)
        return generalErrInvalidParameter;
    *kind = k;
    *start = p.offset + kPptRecordHeaderSize + header;
    *length = p.length - header;
    *deflated = k >= kPictureWmf;
    return kQelOk;
}

QelError PptReadPictureBytes(const PptTextState* s, OleStreamState* pictures, uint32_t index, uint16_t* kind,
                             std::vector<uint8_t>* out) {
    out->clear();
    uint32_t start = 0, length = 0;
    bool deflated = false;
    uint16_t k = 0;
    QelError e = PptPictureSpan(s, pictures, index, &k, &start, &length, &deflated);
    if (e != kQelOk)
        return e;
    if (!pictures)
        return generalErrNULLPointer;
    std::vector<uint8_t> data(length);
    uint32_t got = 0;
    if ((e = OleStreamSeek(pictures, 0, int32_t(start))) == kQelOk && length)
        e = OleStreamRead(pictures, length, data.data(), &got);
    if (e == kQelOk && got != length)
        e = oleErrUnexpectedEOF;
    if (e != kQelOk)
        return e;
    if (deflated) {
        // The metafile header before the data: uncompressed size first, the compression byte at 32
        // (0xFE: stored as it is).
        uint8_t meta[34];
        if ((e = OleStreamSeek(pictures, 0, int32_t(start - 34))) == kQelOk)
            e = OleStreamRead(pictures, 34, meta, &got);
        if (e == kQelOk && got != 34)
            e = oleErrUnexpectedEOF;
        if (e != kQelOk)
            return e;
        if (meta[32] != 0xFE) {
            z_stream z{};
            if (inflateInit(&z) != Z_OK)
                return generalErrMemoryError;
            std::vector<uint8_t> inflated;
            uint8_t chunk[16384];
            z.next_in = data.data();
            z.avail_in = uInt(data.size());
            int rc = Z_OK;
            while (rc == Z_OK) {
                z.next_out = chunk;
                z.avail_out = sizeof chunk;
                rc = inflate(&z, Z_NO_FLUSH);
                inflated.insert(inflated.end(), chunk, chunk + (sizeof chunk - z.avail_out));
                if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0)
                    break;
                if (rc == Z_BUF_ERROR)
                    break;
            }
            inflateEnd(&z);
            if (rc != Z_STREAM_END && rc != Z_OK)
                return zlibErrInflateError;
            data.swap(inflated);
        }
    }
    *kind = k;
    out->swap(data);
    return kQelOk;
}

namespace {

// A read-only window onto part of the "Pictures" stream, read in place.
class PptPictureWindow final : public IQelStream {
public:
    PptPictureWindow(OleStreamState* stream, uint32_t start, uint32_t length)
        : stream_(stream), start_(start), length_(length) {}
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        const uint32_t left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }
    QelError Read(uint32_t count, void* destination, uint32_t* countOut) override {
        if (countOut)
            *countOut = 0;
        const uint32_t n = std::min(count, length_ - std::min(position_, length_));
        if (n == 0)
            return kQelOk;
        uint32_t got = 0;
        QelError e = OleStreamSeek(stream_, 0, int32_t(start_ + position_));
        if (e == kQelOk)
            e = OleStreamRead(stream_, n, destination, &got);
        if (e != kQelOk)
            return e;
        position_ += got;
        if (countOut)
            *countOut = got;
        return kQelOk;
    }
    QelError Write(uint32_t, const void*, uint32_t* countOut) override {
        if (countOut)
            *countOut = 0;
        return generalErrNotImplemented;
    }
    QelError Seek(int32_t offset, uint32_t origin) override {
        int64_t base = origin == 0 ? 0 : origin == 1 ? int64_t(position_) : int64_t(length_);
        const int64_t target = base + offset;
        if (target < 0 || target > int64_t(length_))
            return generalErrInvalidParameter;
        position_ = uint32_t(target);
        return kQelOk;
    }
    QelError Tell(uint32_t* positionOut) override {
        if (!positionOut)
            return generalErrNULLPointer;
        *positionOut = position_;
        return kQelOk;
    }
    QelError GetSize(uint32_t* sizeOut) override {
        if (!sizeOut)
            return generalErrNULLPointer;
        *sizeOut = length_;
        return kQelOk;
    }
    QelError SetSize(uint32_t) override { return generalErrNotImplemented; }

private:
    ~PptPictureWindow() = default;
    OleStreamState* stream_;
    uint32_t start_, length_;
    uint32_t position_ = 0;
    uint32_t refs_ = 1;
};

} // namespace

QelError PptOpenPictureWindow(const PptTextState* s, OleStreamState* pictures, uint32_t index, uint16_t* kind,
                              IQelStream** out, bool* deflatedOut) {
    *out = nullptr;
    *deflatedOut = false;
    uint32_t start = 0, length = 0;
    bool deflated = false;
    QelError e = PptPictureSpan(s, pictures, index, kind, &start, &length, &deflated);
    if (e != kQelOk)
        return e;
    if (!pictures)
        return generalErrInvalidParameter;
    if (uint64_t(start) + length > OleStreamGetSize(pictures))
        return generalErrInvalidParameter;
    if (deflated) {
        uint8_t meta[34];
        uint32_t got = 0;
        if ((e = OleStreamSeek(pictures, 0, int32_t(start - 34))) == kQelOk)
            e = OleStreamRead(pictures, 34, meta, &got);
        if (e == kQelOk && got != 34)
            e = oleErrUnexpectedEOF;
        if (e != kQelOk)
            return e;
        *deflatedOut = meta[32] != 0xFE;
    }
    auto* window = new (std::nothrow) PptPictureWindow(pictures, start, length);
    if (!window)
        return ssdmErrMemoryError;
    *out = window;
    return kQelOk;
}

}  // namespace vistrel
