// The style sheet: the header and the entries read through two windows on the table work stream, the
// entries indexed once at load, and the per-style cache of resolved properties.
#include "word/doc/DStsh.h"

#include "foundation/base/ByteOrder.h"
#include "foundation/text/VString.h"
#include "word/model/records/DFib.h"
#include "word/model/streams/DStream.h"
#include "word/model/streams/DataStream.h"

#include <cstring>
#include <new>
#include <vector>

namespace scribon {

namespace {

// The sheet a document without one gets: Normal (istd 0) and Default Paragraph Font (istd 10).
std::vector<uint8_t> StshDefaultSheet() {
    // Built byte by byte, low byte first. The total must stay equal to kStshDefaultSize, which
    // WriteDefaultStyleSheet stores as the sheet's length: 20 header bytes, 38 for Normal, 18 for
    // nine empty slots, 62 for the font style and 8 for four empty slots make 146.
    std::vector<uint8_t> b;
    auto u16 = [&](uint32_t v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    };
    // A wide name is a count of characters, the characters and a zero word that the count leaves
    // out.
    auto name = [&](const char* text) {
        const uint32_t n = uint32_t(strlen(text));
        u16(n);
        for (uint32_t i = 0; i < n; ++i) u16(uint8_t(text[i]));
        u16(0);
    };
    u16(18);
    // The first word is the number of slots (15), the second the size of an entry's fixed part
    // (10), which is where its name starts.
    for (uint32_t v : {15u, 10u, 1u, 91u, 15u, 2u, 0u, 0u, 0u}) u16(v);
    // The entry's length without this word: 10 fixed, 16 for the name, 4 for the PAPX and 6 for
    // the CHPX.
    u16(36);
    // 0xFFF1 packs base 0xFFF (none) over kind 1, and 0x0002 packs next style 0 over a count of 2
    // UPXs.
    for (uint32_t v : {0x6000u, 0xFFF1u, 0x0002u, 36u, 0u}) u16(v);
    name("Normal");
    u16(2), u16(0);                    // PAPX: istd 0
    u16(4), u16(0x486D), u16(0x0409);  // CHPX: language English (US)
    // A zero length word is an empty slot. Nine of them are needed because a style's istd is its
    // position in the sheet.
    for (int i = 1; i <= 9; ++i) u16(0);
    u16(60);
    for (uint32_t v : {0x4041u, 0xFFF2u, 0x00A1u, 60u, 0u}) u16(v);
    name("Default Paragraph Font");
    u16(0); // empty CHPX
    for (int i = 11; i <= 14; ++i) u16(0);
    return b;
}

// The offset counts from the window's start, not the stream's. A read that succeeds but comes up
// short is reported as a damaged document.
QelError StshReadExactly(DataStream* window, uint32_t offset, void* bytes, uint32_t count) {
    QelError e = window->Seek(0, int32_t(offset));
    uint32_t got = count;
    if (e == kQelOk) e = window->Read(bytes, &got);
    if (e == kQelOk && got != count) e = wordErrNotWordDocument;
    return e;
}

} // namespace

DStsh::DStsh() = default;

DStsh::~DStsh() { FreeAll(); }

// Also copes with an Init that stopped halfway: cacheCount stays 0 until both arrays exist, and
// deleting a null pointer does nothing.
void DStsh::FreeAll() {
    if (cache) {
        for (uint32_t i = 0; i < cacheCount; ++i) {
            delete cache[i].pap;
            delete cache[i].chp;
        }
        delete[] cache;
        cache = nullptr;
    }
    delete[] entryOffsets;
    entryOffsets = nullptr;
    DataStream* closing[2] = {headerWindow, entryWindow};
    // The members are cleared before the windows go, so that nothing reached during the deletes
    // finds a half-destroyed window here.
    headerWindow = entryWindow = nullptr;
    delete closing[0];
    delete closing[1];
}

QelError DStsh::Flush() {
    QelError e = headerWindow ? headerWindow->Flush() : kQelOk;
    // The second window is flushed even when the first fails; the first error is the one returned.
    const QelError f = entryWindow ? entryWindow->Flush() : kQelOk;
    return e != kQelOk ? e : f;
}

QelError DStsh::OnStreamShift(uint32_t position, int32_t delta, IQelShiftStream* stream) {
    for (DataStream* w : {headerWindow, entryWindow})
        if (w && w->stream == stream) {
            // Only the window's base moves. The values in entryOffsets count from the window's
            // start and stay as they are.
            const QelError e = w->AdjustBase(position, delta);
            if (e != kQelOk) return e;
        }
    return kQelOk;
}

// The FIB pairs are set only after the whole sheet is written, so a failed or short write leaves
// them as they were.
QelError DStsh::WriteDefaultStyleSheet(IQelStream* file, IFib* fib, FibData* fibData) {
    if (!file) return generalErrInvalidParameter;
    const std::vector<uint8_t> sheet = StshDefaultSheet();
    uint32_t fc = 0, written = 0;
    QelError e = file->Seek(0, kStreamSeekEnd);
    if (e == kQelOk) e = file->Tell(&fc);
    if (e == kQelOk) e = file->Write(uint32_t(sheet.size()), sheet.data(), &written);
    if (e == kQelOk && written != sheet.size()) e = vfileErrOutOfStorageSpace;
    if (e != kQelOk) return e;
    for (uint32_t pair : {kStshFibPairOriginal, kStshFibPair}) {
        if (fib) {
            fib->SetFc(pair, fc);
            fib->SetLcb(pair, kStshDefaultSize);
        }
        if (fibData) fibData->pairs[pair] = FibPair{fc, kStshDefaultSize};
    }
    return kQelOk;
}

// On failure the windows and arrays made so far stay for the destructor, and cstd stays
// kStshNotRead, so the lookups see no styles. Because headerWindow is then already set, a later
// call on the same object is refused.
QelError DStsh::Init(const DataObjectContext* context) {
    if (!context || !context->fib || !context->tableStream) return generalErrInvalidParameter;
    if (headerWindow) return generalErrInvalidParameter;
    DStream* table = context->tableStream;
    QelError e = kQelOk;
    // A length of zero means no sheet. The default is appended first and its place is then read
    // back from the FIB like that of any other.
    if (context->fib->GetLcb(kStshFibPair) == 0 &&
        (e = WriteDefaultStyleSheet(table, context->fib, nullptr)) != kQelOk)
        return e;
    const uint32_t fc = context->fib->GetFc(kStshFibPair), lcb = context->fib->GetLcb(kStshFibPair);
    uint32_t tableSize = 0;
    if ((e = table->GetSize(&tableSize)) != kQelOk) return e;
    // fc is tested first so that tableSize - fc cannot wrap.
    if (fc > tableSize || lcb > tableSize - fc || lcb < 2) return wordErrNotWordDocument;

    headerWindow = new (std::nothrow) DataStream();
    entryWindow = new (std::nothrow) DataStream();
    if (!headerWindow || !entryWindow) return wordErrMemoryError;
    // Only the size word is opened at first, as the header's length is not known until it is read;
    // the window is widened afterwards.
    if ((e = headerWindow->Attach(table, context->listenerMap, kStshStreamId, fc, 2, 2, 100)) != kQelOk) return e;
    uint16_t size = 0;
    if ((e = headerWindow->ReadU16(&size)) != kQelOk) return e;
    cbStshi = size;
    // The header and its size word must leave the entries inside the sheet (the difference wrapped).
    if (lcb < cbStshi + 2 || cbStshi < 4) return wordErrNotWordDocument;
    if ((e = headerWindow->SetEnd(fc + cbStshi + 2)) != kQelOk ||
        (e = headerWindow->SetBufferSize(cbStshi + 2)) != kQelOk)
        return e;
    // A header shorter than 18 bytes leaves the rest zero, and a longer one is read only this far.
    // At least 4 bytes are certain here, so the count and the fixed size always come from the
    // file.
    uint8_t stshi[18] = {};
    const uint32_t stshiRead = cbStshi < 18 ? cbStshi : 18;
    if ((e = StshReadExactly(headerWindow, 2, stshi, stshiRead)) != kQelOk) return e;
    const uint32_t count = ReadU16LE(stshi);
    cbSTDBaseInFile = ReadU16LE(stshi + 2);
    if (stshiRead >= 18)
        for (int i = 0; i < 3; ++i) defaultFonts[i] = uint16_t(ReadU16LE(stshi + 12 + 2 * i));

    const uint32_t entriesLength = lcb - cbStshi - 2;
    // Each entry takes at least its 2-byte length word, which bounds the count before anything is
    // allocated from it. The default sheet has 146 - 18 - 2 = 126 bytes of entries, room for 63,
    // and holds 15.
    if (count > entriesLength / 2) return wordErrNotWordDocument;
    if ((e = entryWindow->Attach(table, context->listenerMap, kStshStreamId, fc + cbStshi + 2, entriesLength,
                                 entriesLength, 90)) != kQelOk)
        return e;
    // At least one element is allocated, so an empty sheet still gets valid arrays.
    entryOffsets = new (std::nothrow) uint32_t[count ? count : 1];
    // The trailing parentheses zero the entries: a null pointer is how the getters know that
    // nothing is stored, and FreeAll deletes every slot.
    cache = new (std::nothrow) CacheEntry[count ? count : 1]();
    if (!entryOffsets || !cache) return wordErrMemoryError;
    cacheCount = count;
    uint32_t offset = 0;
    // Offsets point at the length words. In the default sheet slot 0 is at 0, slot 1 at 38, slot
    // 10 at 56 and slot 11 at 118, and the walk ends at 126.
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t cbStd = 0;
        // The offset never passes entriesLength, so the subtraction cannot wrap.
        if (entriesLength - offset < 2) return wordErrNotWordDocument;
        if ((e = entryWindow->Seek(0, int32_t(offset))) != kQelOk || (e = entryWindow->ReadU16(&cbStd)) != kQelOk)
            return e;
        entryOffsets[i] = offset;
        // An entry longer than the rest of the sheet is read as cut at its end; an entry after it would
        // start outside the sheet and is refused above.
        offset += 2 + (cbStd < entriesLength - offset - 2 ? cbStd : entriesLength - offset - 2);
        if (cbStd > entriesLength - entryOffsets[i] - 2 && i + 1 < count) return wordErrNotWordDocument;
    }
    // Set last: until now the lookups and the cache treat the sheet as not read.
    cstd = count;
    return kQelOk;
}

// An unknown, empty or too short slot is not an error: it returns kQelOk with present false. The
// other outputs can be relied on only when present is true.
QelError DStsh::ReadStdHeader(uint32_t istd, uint32_t* cbStd, uint16_t* word2, uint16_t* word4, bool* present) {
    *present = false;
    if (cstd == kStshNotRead || istd >= cstd) return kQelOk;
    uint8_t head[6];
    QelError e = StshReadExactly(entryWindow, entryOffsets[istd], head, 2);
    if (e != kQelOk) return e;
    *cbStd = ReadU16LE(head);
    // The same cut as in Init, so that callers can use cbStd as the bound for their reads.
    if (*cbStd > entryWindow->length - entryOffsets[istd] - 2) *cbStd = entryWindow->length - entryOffsets[istd] - 2;
    if (*cbStd == 0) return kQelOk;
    // An entry too short for its two style words is treated as empty.
    if (*cbStd < 6) return kQelOk;
    // Reads from the start of the entry's body, past the length word; the two style words lie at
    // bytes 2 and 4 of it.
    if ((e = StshReadExactly(entryWindow, entryOffsets[istd] + 2, head, 6)) != kQelOk) return e;
    *word2 = uint16_t(ReadU16LE(head + 2));
    *word4 = uint16_t(ReadU16LE(head + 4));
    *present = true;
    return kQelOk;
}

uint32_t DStsh::GetBaseStyle(uint32_t istd) {
    uint32_t cbStd = 0;
    uint16_t w2 = 0, w4 = 0;
    bool present = false;
    if (ReadStdHeader(istd, &cbStd, &w2, &w4, &present) != kQelOk || !present) return kStshNoStyle;
    // The upper 12 bits. A stored 0xFFF1 gives 0xFFF, so a style without a base answers the same
    // as an empty slot or a failed read.
    return w2 >> 4;
}

uint32_t DStsh::GetNextStyle(uint32_t istd) {
    uint32_t cbStd = 0;
    uint16_t w2 = 0, w4 = 0;
    bool present = false;
    if (ReadStdHeader(istd, &cbStd, &w2, &w4, &present) != kQelOk || !present) return istd;
    // The upper 12 bits of the other word: 0x00A1 gives style 10.
    return w4 >> 4;
}

bool DStsh::HasStyle(uint32_t istd) {
    uint32_t cbStd = 0;
    uint16_t w2 = 0, w4 = 0;
    bool present = false;
    return ReadStdHeader(istd, &cbStd, &w2, &w4, &present) == kQelOk && present;
}

uint32_t DStsh::GetStyleKind(uint32_t istd) {
    uint32_t cbStd = 0;
    uint16_t w2 = 0, w4 = 0;
    bool present = false;
    if (ReadStdHeader(istd, &cbStd, &w2, &w4, &present) != kQelOk || !present) return 0;
    // The lower 4 bits, returned unchecked, so a damaged entry can give a kind above 4.
    return w2 & 0xF;
}

// Needs an istd and a cbStd for which ReadStdHeader reported present. The result is an offset in
// the entry window, not in the entry; name may be null when only the place is wanted.
QelError DStsh::LocateUpxs(uint32_t istd, uint32_t cbStd, uint32_t* upxOffset, VString* name) {
    const uint32_t std = entryOffsets[istd] + 2;
    // Makes sure the name's first two bytes are inside the entry, and keeps the subtraction below
    // from wrapping.
    if (cbSTDBaseInFile + 2 > cbStd) return wordErrNotWordDocument;
    uint8_t lengthBytes[2];
    QelError e = StshReadExactly(entryWindow, std + cbSTDBaseInFile, lengthBytes, 2);
    if (e != kQelOk) return e;
    const uint32_t n = ReadU16LE(lengthBytes);
    uint32_t nameEnd = 0;
    // The form of the name is told by whether its first word can be a count that fits. With 26
    // bytes left, a wide "Normal" starts with 6 and fits; as bytes it starts with 06 4E, read as
    // 19974, which cannot.
    if (cbStd - cbSTDBaseInFile < n) {
        // A short name: a length byte, the characters and a terminating byte.
        const uint32_t l = lengthBytes[0];
        nameEnd = cbSTDBaseInFile + 1 + l + 1;
        if (nameEnd > cbStd) return wordErrNotWordDocument;
        if (name) {
            std::vector<char> text(l + 1);
            if ((e = StshReadExactly(entryWindow, std + cbSTDBaseInFile + 1, text.data(), l)) != kQelOk ||
                (e = name->SetBytes(text.data(), l, kVStringCp1252)) != kQelOk)
                return e;
        }
    } else {
        // Count word, characters and zero word: for "Normal" with a fixed part of 10 this is 10 +
        // 2 + 14 = 26.
        nameEnd = cbSTDBaseInFile + 2 + 2 * (n + 1);
        if (nameEnd > cbStd) return wordErrNotWordDocument;
        if (name) {
            std::vector<uint8_t> bytes(2 * n + 2);
            if ((e = StshReadExactly(entryWindow, std + cbSTDBaseInFile + 2, bytes.data(), 2 * n)) != kQelOk)
                return e;
            std::vector<char16_t> text(n + 1);
            for (uint32_t i = 0; i < n; ++i) text[i] = char16_t(ReadU16LE(bytes.data() + 2 * i));
            if ((e = name->SetWide(reinterpret_cast<const WCHAR*>(text.data()), n, kVStringUtf16LE)) != kQelOk)
                return e;
        }
    }
    uint32_t at = std + nameEnd;
    // UPXs start at an even offset. This may step one byte past the entry, which the loop in
    // GetStyleUpx tests for.
    at += at & 1;
    *upxOffset = at;
    return kQelOk;
}

QelError DStsh::GetStyleName(uint32_t istd, VString* name) {
    if (!name) return generalErrInvalidParameter;
    // Emptied first, so that a missing style does not leave the caller's old text.
    QelError e = name->SetBytes("", 0, kVStringCp1252);
    uint32_t cbStd = 0;
    uint16_t w2 = 0, w4 = 0;
    bool present = false;
    if (e == kQelOk) e = ReadStdHeader(istd, &cbStd, &w2, &w4, &present);
    if (e != kQelOk || !present) return e;
    uint32_t upx = 0;
    return LocateUpxs(istd, cbStd, &upx, name);
}

QelError DStsh::GetStyleUpx(uint32_t istd, uint32_t* cbPapx, uint8_t* papx, uint32_t papxCapacity, uint32_t* cbChpx,
                            uint8_t* chpx, uint32_t chpxCapacity, uint32_t* cbOther) {
    if (cbPapx) *cbPapx = 0;
    if (cbChpx) *cbChpx = 0;
    if (cbOther) *cbOther = 0;
    uint32_t cbStd = 0;
    uint16_t w2 = 0, w4 = 0;
    bool present = false;
    QelError e = ReadStdHeader(istd, &cbStd, &w2, &w4, &present);
    if (e != kQelOk || !present) return e;
    const uint32_t sgc = w2 & 0xF, cupx = w4 & 0xF;
    uint32_t at = 0;
    if ((e = LocateUpxs(istd, cbStd, &at, nullptr)) != kQelOk) return e;
    const uint32_t end = entryOffsets[istd] + 2 + cbStd;
    // Roles of the UPXs in order: 1 PAPX, 2 CHPX, 0 passed over.
    uint32_t roles[3] = {0, 0, 0};
    // The entry's own count of UPXs can reach 15; those past the roles known for its kind are
    // passed over and added to cbOther.
    uint32_t used = 0;
    switch (sgc) {
    case 1: roles[0] = 1, roles[1] = 2, used = 2; break;
    case 2: roles[0] = 2, used = 1; break;
    case 3: roles[0] = 0, roles[1] = 1, roles[2] = 2, used = 3; break;
    case 4: roles[0] = 1, used = 1; break;
    default: used = 0; break;
    }
    QelError tooSmall = kQelOk;
    // For Normal in the default sheet at starts at 28 and end is 38: the PAPX has length 2 with
    // data at 30, the CHPX length 4 with data at 34, and the walk ends at 38.
    for (uint32_t u = 0; u < cupx && at + 2 <= end; ++u) {
        uint8_t lengthBytes[2];
        if ((e = StshReadExactly(entryWindow, at, lengthBytes, 2)) != kQelOk) return e;
        uint32_t length = ReadU16LE(lengthBytes);
        at += 2;
        if (length > end - at) length = end - at; // clipped to the entry
        const uint32_t role = u < used ? roles[u] : 0;
        // A buffer is filled only if its count pointer is given too.
        uint32_t* count = role == 1 ? cbPapx : role == 2 ? cbChpx : nullptr;
        uint8_t* buffer = role == 1 ? papx : role == 2 ? chpx : nullptr;
        const uint32_t capacity = role == 1 ? papxCapacity : chpxCapacity;
        if (role == 0) {
            if (cbOther) *cbOther += length;
        } else if (count) {
            *count = length;
            // The error is kept and the walk goes on, so that one call reports the sizes needed
            // for both buffers.
            if (buffer && length > capacity) tooSmall = generalErrInvalidParameter;
            else if (buffer && length && (e = StshReadExactly(entryWindow, at, buffer, length)) != kQelOk) return e;
        }
        // An odd UPX is followed by a padding byte, which is not part of the reported length.
        at += length + (length & 1);
    }
    return tooSmall;
}

// Stores a copy in an object allocated at the first call for the style and reused by later ones;
// pap stays the caller's.
QelError DStsh::SetCachedPap(uint32_t istd, const ParagraphProperties* pap) {
    if (!cache || cstd == kStshNotRead || istd >= cstd || !pap) return generalErrInvalidParameter;
    if (!cache[istd].pap && !(cache[istd].pap = new (std::nothrow) ParagraphProperties())) return wordErrMemoryError;
    *cache[istd].pap = *pap;
    return kQelOk;
}

// A null pap just asks whether the style has properties stored.
bool DStsh::GetCachedPap(uint32_t istd, ParagraphProperties* pap) const {
    if (!cache || cstd == kStshNotRead || istd >= cstd || !cache[istd].pap) return false;
    if (pap) *pap = *cache[istd].pap;
    return true;
}

// Kept apart from the paragraph properties: a style can have either one stored without the other.
QelError DStsh::SetCachedChp(uint32_t istd, const CharacterProperties* chp) {
    if (!cache || cstd == kStshNotRead || istd >= cstd || !chp) return generalErrInvalidParameter;
    if (!cache[istd].chp && !(cache[istd].chp = new (std::nothrow) CharacterProperties())) return wordErrMemoryError;
    *cache[istd].chp = *chp;
    return kQelOk;
}

bool DStsh::GetCachedChp(uint32_t istd, CharacterProperties* chp) const {
    if (!cache || cstd == kStshNotRead || istd >= cstd || !cache[istd].chp) return false;
    if (chp) *chp = *cache[istd].chp;
    return true;
}

}  // namespace scribon
