// The text side of DPowerPointFile: the slide objects and their cache, titles and timings, the master
// styles, fonts and pictures. The text commands are in DPowerPointFileEdit.cpp.
#include "slides/ppt/DPowerPointFile.h"

#include "foundation/base/ByteOrder.h"
#include "foundation/io/IQelStream.h"
#include "foundation/text/VString.h"
#include "slides/model/PptRecordIO.h"
#include "slides/ppt/DPowerPointSlide.h"
#include "slides/ppt/PptTextState.h"
#include "appshell/workfiles/IPlatformModelExtender.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace vistrel {

// On success the caller owns the new state and gives it back through PptTextStateFree. On failure
// past the null check, *state stays null, so a half-filled state is not handed out.
QelError PptTextStateBuild(DPowerPointFile* file, PptTextState** state) {
    if (!state)
        return generalErrNULLPointer;
    *state = nullptr;
    auto* s = new (std::nothrow) PptTextState;
    if (!s)
        return ssdmErrMemoryError;
    const PptDocumentStructure& structure = file->Structure();
    VFile* stream = file->DocumentStream();
    QelError e = kQelOk;
    // Fonts go in by the order of fontEntityOffsets. The first failure ends the loop and, through
    // e, also skips the picture walk below.
    for (uint32_t offset : structure.fontEntityOffsets)
        if ((e = PptAddFontEntity(s, stream, offset)) != kQelOk)
            break;
    uint16_t type = 0;
    uint32_t length = 0;
    // A record of another type than kPptDocument is not an error here: the picture walk is skipped
    // and the state is returned with its fonts. The walk starts just past the record header and is
    // given the length read from it.
    if (e == kQelOk && (e = PptReadRecordHeader(stream, structure.documentOffset, nullptr, &type, &length)) == kQelOk &&
        type == kPptDocument)
        e = PptWalkBlipStore(s, stream, file->Pictures(), structure.documentOffset + kPptRecordHeaderSize, length);
    if (e != kQelOk) {
        delete s;
        return e;
    }
    *state = s;
    return kQelOk;
}

// Deleting null does nothing, so this may also be called with the null that a failed build leaves
// behind.
void PptTextStateFree(PptTextState* state) {
    delete state;
}

// Ids from kPresMasterIdBase upwards are looked up among the masters, lower ones among the slides.
// The caller receives its own reference and must release it, while the cache keeps the one that
// came from Create.
QelError DPowerPointFile::GetSlide(uint32_t id, ISlide** out) {
    if (!out)
        return ssdmErrNULLPointer;
    *out = nullptr;
    // A pair with a null pointer is an empty slot whose id may be left over, so the id alone does
    // not count as a hit.
    for (auto& cached : slideCache)
        if (cached.first == id && cached.second) {
            *out = cached.second->AddRef();
            return kQelOk;
        }
    const PptSlideList& list = id >= kPresMasterIdBase ? structure.masters : structure.slides;
    if (list.entries.empty())
        return ssdmErrNoSlidePersistInfo;
    for (const PptSlideEntry& entry : list.entries) {
        if (entry.slideId != id)
            continue;
        DPowerPointSlide* slide = nullptr;
        const QelError e = DPowerPointSlide::Create(this, listeners, entry.atomOffset, entry.textProps, &slide);
        if (e != kQelOk)
            return e;
        bool placed = false;
        // Empty slots are refilled before the vector grows. Create has already succeeded by now,
        // so a failed load leaves the cache as it was.
        for (auto& cached : slideCache)
            if (!cached.second) {
                cached = {id, slide};
                placed = true;
                break;
            }
        if (!placed)
            slideCache.push_back({id, slide});
        *out = slide->AddRef();
        return kQelOk;
    }
    return ssdmErrSlideNotFound;
}

// A slide with no title yields an empty string and kQelOk, not an error.
QelError DPowerPointFile::GetSlideTitle(uint32_t id, VString* out) {
    if (!out)
        return ssdmErrNULLPointer;
    ISlide* slide = nullptr;
    QelError e = GetSlide(id, &slide);
    if (e != kQelOk)
        return e;
    uint32_t index = 0;
    uint16_t* chars = nullptr;
    uint32_t length = 0;
    // The result of FindTitleText is deliberately kept out of e: when no title is found, e is
    // still kQelOk from GetSlide and the branch below sets the empty string. A GetText failure
    // does land in e, so neither branch touches out.
    if (slide->FindTitleText(&index) == kQelOk && (e = slide->GetText(index, &chars, &length)) == kQelOk)
        e = chars ? out->SetWide(reinterpret_cast<const WCHAR*>(chars), length, kVStringUtf16LE)
                  : out->SetBytes("", 0, kVStringCp1252);
    else if (e == kQelOk)
        e = out->SetBytes("", 0, kVStringCp1252);
    // Every path after GetSlide succeeds comes through here; free accepts the null left when there
    // was no title.
    std::free(chars);
    slide->Release();
    return e;
}

// The time is written only on success. A slide without show info and one whose flag is clear give
// the same error, ssdmErrSlideNoAutoAdvance.
QelError DPowerPointFile::GetSlideTiming(uint32_t id, uint32_t* milliseconds) {
    if (!milliseconds)
        return ssdmErrNULLPointer;
    ISlide* slide = nullptr;
    QelError e = GetSlide(id, &slide);
    if (e != kQelOk)
        return e;
    uint8_t info[16] = {};
    bool has = false;
    // GetShowInfo fills a local buffer, so the slide can be released before the bytes are read.
    // The flags are little-endian at offset 10: bytes 00 04 there read as 0x0400.
    e = static_cast<DPowerPointSlide*>(slide)->GetShowInfo(info, &has);
    slide->Release();
    if (e != kQelOk)
        return e;
    // Flag 0x0400: the slide advances after its time.
    if (!has || !(ReadU16LE(info + 10) & 0x0400))
        return ssdmErrSlideNoAutoAdvance;
    *milliseconds = ReadU32LE(info);
    return kQelOk;
}

QelError DPowerPointFile::GetFont(uint32_t index, uint16_t* charset, uint16_t* pitch, uint16_t* family,
                                  uint16_t* nameBuffer, uint16_t bufferBytes) {
    if (!text)
        return ssdmErrInvalidFontIndex;
    return PptGetFont(text, index, charset, pitch, family, nameBuffer, bufferBytes);
}

// On success the caller owns one reference to *out; on failure past the null check, *out stays
// null and *kind stays 0.
QelError DPowerPointFile::GetPicture(uint32_t index, uint16_t* kind, IQelStream** out) {
    if (!kind || !out)
        return ssdmErrNULLPointer;
    *kind = 0;
    *out = nullptr;
    if (!text)
        return ssdmErrInvalidPictureIndex;
    IQelStream* window = nullptr;
    bool deflated = false;
    uint16_t k = 0;
    QelError e = PptOpenPictureWindow(text, pictures, index, &k, &window, &deflated);
    if (e != kQelOk)
        return e;
    // Data that is not deflated needs no wrapper, so the window's reference passes straight to the
    // caller.
    if (!deflated) {
        *kind = k;
        *out = window;
        return kQelOk;
    }
    // Metafiles are read through an inflating stream that holds its own reference to the window.
    IQelStream* inflating = nullptr;
    // This error travels through e instead of returning at once, so that the window is still
    // released below.
    if (!services)
        e = generalErrNotInitialized;
    if (e == kQelOk)
        e = services->CreateZlibStream(&inflating);
    if (e == kQelOk)
        e = services->SetZlibSource(inflating, window);
    window->Release();
    // An inflating stream knows its size only once it has reached the end of the data, and the metafile
    // players size their buffer from it: without this pass every compressed metafile failed to draw
    // (fileStreamErrSizeUnknown). Metafiles are small; the pass also refuses one that does not inflate.
    char scratch[4096];
    uint32_t got = 0;
    // The guard bounds the loop at 2^20 reads of 4096 bytes, 4 GiB in total. With full reads,
    // 10000 bytes of output arrive as 4096, 4096 and 1808, and a fourth read of 0 ends the loop.
    for (uint32_t guard = 0; e == kQelOk && guard < (1u << 20); ++guard) {
        e = inflating->Read(sizeof scratch, scratch, &got);
        if (got == 0)
            break;
    }
    uint32_t size = 0;
    if (e == kQelOk)
        e = inflating->GetSize(&size);
    // The pass above left the stream at its end; the caller expects to read from the first byte.
    if (e == kQelOk)
        e = inflating->Seek(0, kStreamSeekStart);
    // inflating is still null if services was missing, hence the check before the release.
    if (e != kQelOk) {
        if (inflating)
            inflating->Release();
        return e;
    }
    *kind = k;
    *out = inflating;
    return kQelOk;
}

namespace {

// The master style offsets live in the structure, which the walks and data shifts keep current.
void SyncStyleOffsets(PptTextState* text, const PptDocumentStructure& structure) {
    // The sizes are those of the destination arrays, so the arrays in the structure must be at
    // least as large.
    std::memcpy(text->styleOffsets, structure.masterStyleOffsets, sizeof text->styleOffsets);
    std::memcpy(text->style9Offsets, structure.masterStyle9Offsets, sizeof text->style9Offsets);
}

} // namespace

// Valid text types are 0 to 8 and levels 0 to 4, so level 4 passes and level 5 is refused. The
// range is checked first, so a bad index is reported as such even when there is no text state.
QelError DPowerPointFile::GetMasterParagraphStyle(uint32_t textType, uint32_t level, ParagraphProperties* out) {
    if (textType > 8 || level > 4)
        return ssdmErrInvalidStyleIndex;
    if (!text)
        return ssdmErrNULLPointer;
    // The text state holds its own copy of the offsets. Without this refresh, a read after a data
    // shift would use the old positions in the document stream.
    SyncStyleOffsets(text, structure);
    return PptGetMasterParagraphStyle(text, &documentStream, textType, level, out);
}

QelError DPowerPointFile::GetMasterCharacterStyle(uint32_t textType, uint32_t level, CharacterProperties* out) {
    if (textType > 8 || level > 4)
        return ssdmErrInvalidStyleIndex;
    if (!text)
        return ssdmErrNULLPointer;
    SyncStyleOffsets(text, structure);
    return PptGetMasterCharacterStyle(text, &documentStream, textType, level, out);
}

QelError DPowerPointFile::GetMasterBulletStyle(uint32_t textType, uint32_t level, BulletProperties* out) {
    if (textType > 8 || level > 4)
        return ssdmErrInvalidStyleIndex;
    if (!text)
        return ssdmErrNULLPointer;
    // Each of the three style getters refreshes the offsets itself, so they can be called in any
    // order.
    SyncStyleOffsets(text, structure);
    return PptGetMasterBulletStyle(text, &documentStream, textType, level, out);
}

}  // namespace vistrel
