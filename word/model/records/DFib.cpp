// File information block: reading, checking, notices and writing back.
#include "word/model/records/DFib.h"

#include "foundation/base/ByteOrder.h"
#include "foundation/io/IQelStream.h"
#include "word/model/streams/StreamNotices.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace scribon {

namespace {

// Keeps the document's file information block in memory as a FibData, holds it in step with the
// streams, and writes it back where it was read. Read must come first: until it has filled data,
// the getters answer 0 and the setters do nothing. CheckAgainstStreams then compares the stored
// places with the real stream sizes. After that ReceiveMessage turns stream notices into Shift,
// which moves fc values, or Grow, which lengthens the structure around a position. Save encodes
// the same record at the remembered offset and puts the extra pairs behind it.
constexpr uint32_t kPairsOffset = 154;
constexpr uint32_t kExtraKeptPair = 26; // pair 119: its fc and lcb are left alone
constexpr QelError kUnknownNotice = wpdmErrUnknownNotice;

// Pairs that do not locate a structure of the table stream: 63 and 64 carry the program's own list plex
// (and older files' undo data), 77 to 79 point into the document stream.
bool IsFixedPair(uint32_t index) { return index == 63 || index == 64 || (index >= 77 && index <= 79); }

// The pairs whose structures the model reads from the table stream.
constexpr uint8_t kReadPairs[] = {1,  2,  3,  4,  5,  6,  8,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 21,
                                  22, 23, 30, 31, 33, 40, 41, 46, 47, 48, 50, 54, 55, 56, 57, 58, 59, 73,
                                  74, 75, 76, 85, 86, 88, 89, 90, 91};

// A short read counts as an error, so callers do not decode a buffer that was filled only in part.
QelError ReadExactly(IQelStream* stream, uint32_t count, void* destination) {
    uint32_t got = 0;
    if (QelError e = stream->Read(count, destination, &got)) return e;
    return got == count ? 0 : vfileErrEOF;
}

QelError WriteExactly(IQelStream* stream, uint32_t count, const void* source) {
    uint32_t put = 0;
    if (QelError e = stream->Write(count, source, &put)) return e;
    return put == count ? 0 : vfileErrEOF;
}

} // namespace

// Matches the calloc in Read. The streams are borrowed and stay untouched.
DFib::~DFib() { free(data); }

// Fields are decoded into a local record and copied to data only at the end, so a failed read
// leaves the earlier contents, or an all-zero record on the first call. The stream and offset are
// replaced before that, whatever the outcome.
QelError DFib::Read(IQelStream* source, uint32_t at) {
    if (source == nullptr) return generalErrNULLPointer;
    stream = source;
    offset = at;
    std::vector<uint8_t> buffer;
    if (data == nullptr) {
        data = static_cast<FibData*>(calloc(1, sizeof(FibData)));
        if (data == nullptr) return wordErrMemoryError;
    }
    buffer.resize(kFibSize);
    if (QelError e = stream->Seek(int32_t(offset), kStreamSeekStart)) return e;
    if (QelError e = ReadExactly(stream, kFibSize, buffer.data())) return e;

    FibData f{};
    const uint8_t* b = buffer.data();
    f.wIdent = uint16_t(ReadU16LE(b + 0));
    f.nFib = uint16_t(ReadU16LE(b + 2));
    f.nProduct = uint16_t(ReadU16LE(b + 4));
    f.lid = uint16_t(ReadU16LE(b + 6));
    f.pnNext = int16_t(ReadS16LE(b + 8));
    f.flags = uint16_t(ReadU16LE(b + 10));
    f.nFibBack = uint16_t(ReadU16LE(b + 12));
    f.lKey = ReadU32LE(b + 14);
    f.envr = b[18];
    f.flagByte = b[19];
    f.chs = uint16_t(ReadU16LE(b + 20));
    f.chsTables = uint16_t(ReadU16LE(b + 22));
    f.fcMin = ReadU32LE(b + 24);
    f.fcMac = ReadU32LE(b + 28);
    for (uint32_t i = 0; i < 16; ++i) f.words[i] = uint16_t(ReadU16LE(b + 32 + 2 * i));
    for (uint32_t i = 0; i < 22; ++i) f.rglw[i] = ReadU32LE(b + 64 + 4 * i);
    f.cfclcb = uint16_t(ReadU16LE(b + 152));
    // The pairs fill the rest of the fixed part: 154 + 93 * 8 = 898 bytes.
    for (uint32_t i = 0; i < kFibPairCount; ++i) {
        f.pairs[i].fc = ReadU32LE(b + kPairsOffset + 8 * i);
        f.pairs[i].lcb = ReadU32LE(b + kPairsOffset + 8 * i + 4);
    }
    // Must be tested before the second read. At the limit of 93 + 112 = 205 pairs the extras take
    // 112 * 8 = 896 bytes, which still fit both the 898-byte buffer and the extra array.
    if (f.cfclcb > kFibPairCount + kFibMaxExtraPairs) return wordErrNotWordDocument;
    // A count of 108 gives 15 extra pairs; a count of 93 or less gives none.
    f.extraCount = f.cfclcb > kFibPairCount ? f.cfclcb - kFibPairCount : 0;
    if (f.extraCount != 0) {
        // The extra pairs follow the fixed part directly, so the stream already stands at them.
        // The buffer is reused, which is possible because its fields have all been decoded into f.
        if (QelError e = ReadExactly(stream, f.extraCount * 8, buffer.data())) return e;
        for (uint32_t i = 0; i < f.extraCount; ++i) {
            f.extra[i].fc = ReadU32LE(b + 8 * i);
            f.extra[i].lcb = ReadU32LE(b + 8 * i + 4);
        }
    }
    *data = f;
    return 0;
}

QelError DFib::CheckAgainstStreams(uint32_t wordDocumentSize, uint32_t tableSize) const {
    if (data == nullptr || data->wIdent != kFibIdent) return wordErrNotWordDocument;
    // An empty structure passes whatever its fc says. Comparing lcb with the space left avoids a
    // sum that could wrap: with a table of 1000 bytes, fc 900 and lcb 200 fail because only 100
    // bytes remain.
    auto inside = [tableSize](const FibPair& p) {
        return p.lcb == 0 || (p.fc <= tableSize && p.lcb <= tableSize - p.fc);
    };
    for (uint8_t i : kReadPairs)
        if (!inside(data->pairs[i])) return wordErrNotWordDocument;
    for (uint32_t i = 0; i < data->extraCount; ++i)
        if (i != kExtraKeptPair && !inside(data->extra[i])) return wordErrNotWordDocument;
    // Every character takes at least one byte of the document stream.
    uint64_t total = 0;
    // Eight 32-bit lengths are added in 64 bits, so huge values cannot wrap round to a small total
    // and pass.
    for (uint32_t i = kFibCcpText; i <= kFibCcpHdrTxbx; ++i) total += data->rglw[i];
    if (total > wordDocumentSize) return wordErrNotWordDocument;
    return 0;
}

// Unlike GetFc and GetLcb, this reports a bad index as an error and does not accept the pseudo
// pair 95. Either output may be null.
QelError DFib::GetFcLcb(uint32_t index, uint32_t* fcOut, uint32_t* lcbOut) const {
    if (data == nullptr || index >= kFibPairCount) return generalErrInvalidParameter;
    if (fcOut) *fcOut = data->pairs[index].fc;
    if (lcbOut) *lcbOut = data->pairs[index].lcb;
    return 0;
}

uint32_t DFib::GetCcpTotal() const {
    if (data == nullptr) return 0;
    uint32_t total = 0;
    for (uint32_t i = kFibCcpText; i <= kFibCcpHdrTxbx; ++i) total += data->rglw[i];
    return total;
}

// Index 95 lies past the 93 stored pairs and is redirected to the fc of pair 63. Other indexes out
// of range give 0, which a caller cannot tell from a stored 0.
uint32_t DFib::GetFc(uint32_t index) const {
    if (data == nullptr) return 0;
    if (index == kFibListPseudoPair) return data->pairs[63].fc;
    return index < kFibPairCount ? data->pairs[index].fc : 0;
}

// The pseudo pair's length sits in the fc field of pair 64, not in an lcb. Save clears the lcb of
// pairs 63 and 64, so a length kept there would be lost.
uint32_t DFib::GetLcb(uint32_t index) const {
    if (data == nullptr) return 0;
    if (index == kFibListPseudoPair) return data->pairs[64].fc;
    return index < kFibPairCount ? data->pairs[index].lcb : 0;
}

void DFib::SetFc(uint32_t index, uint32_t value) {
    if (data == nullptr) return;
    if (index == kFibListPseudoPair) data->pairs[63].fc = value;
    else if (index < kFibPairCount) data->pairs[index].fc = value;
}

// Mirrors GetLcb, including the pseudo pair; an index out of range is ignored without notice.
void DFib::SetLcb(uint32_t index, uint32_t value) {
    if (data == nullptr) return;
    if (index == kFibListPseudoPair) data->pairs[64].fc = value;
    else if (index < kFibPairCount) data->pairs[index].lcb = value;
}

bool DFib::HasSubdocuments() const {
    if (data == nullptr) return false;
    const uint32_t* r = data->rglw;
    // Widening the first operand makes the whole sum 64-bit, so it cannot wrap to 0. The main text
    // length is left out.
    return uint64_t(r[kFibCcpFtn]) + r[kFibCcpHdd] + r[kFibCcpMcr] + r[kFibCcpAtn] + r[kFibCcpEdn] +
               r[kFibCcpTxbx] + r[kFibCcpHdrTxbx] >
           0;
}

void DFib::Shift(uint32_t position, int32_t delta, uint32_t oldSize) {
    if (data == nullptr || delta == 0) return;
    // A structure that starts exactly at position stays. With position 100 and delta 8, fc 100 is
    // kept and fc 101 becomes 109. Adding a negative delta as unsigned wraps modulo 2^32 and so
    // subtracts.
    auto moves = [&](uint32_t fc) { return fc > position && fc <= oldSize; };
    for (uint32_t i = 0; i < kFibPairCount; ++i)
        if (!IsFixedPair(i) && moves(data->pairs[i].fc)) data->pairs[i].fc += uint32_t(delta);
    for (uint32_t i = 0; i < data->extraCount; ++i)
        if (i != kExtraKeptPair && moves(data->extra[i].fc)) data->extra[i].fc += uint32_t(delta);
    // The loop passes over pair 63 as fixed, so the pseudo pair's place is moved here. Pair 64 is
    // left out because its fc holds a length.
    if (moves(data->pairs[63].fc)) data->pairs[63].fc += uint32_t(delta);
}

void DFib::Grow(uint32_t position, int32_t delta) {
    if (data == nullptr || delta == 0) return;
    // The range is half open: fc 100 with lcb 20 holds positions 100 to 119, not 120. An empty
    // structure holds nothing, so it does not grow here.
    auto holds = [position](uint32_t fc, uint32_t lcb) {
        return fc <= position && uint64_t(position) < uint64_t(fc) + lcb;
    };
    for (uint32_t i = 0; i < kFibPairCount; ++i)
        if (!IsFixedPair(i) && holds(data->pairs[i].fc, data->pairs[i].lcb)) data->pairs[i].lcb += uint32_t(delta);
    for (uint32_t i = 0; i < data->extraCount; ++i)
        if (i != kExtraKeptPair && holds(data->extra[i].fc, data->extra[i].lcb))
            data->extra[i].lcb += uint32_t(delta);
    if (holds(data->pairs[63].fc, data->pairs[64].fc)) data->pairs[64].fc += uint32_t(delta);
}

QelError DFib::ReceiveMessage(uint32_t, IMessage* message) {
    if (message == nullptr) return generalErrNULLPointer;
    const uint32_t type = message->GetType();
    // The cast below depends on this test, since only these two types are treated as stream
    // notices.
    if (type != kShiftNotifyType && type != kSizeNotifyType) return kUnknownNotice;
    auto* notice = static_cast<DStreamNotifyMessage*>(message);
    // Another stream's notice is accepted but changes nothing. With no tableStream set, notices
    // from any stream are applied.
    if (tableStream && notice->stream != tableStream) return 0;
    if (type == kShiftNotifyType) {
        // The notice comes once the stream has moved: it was delta bytes shorter before.
        uint32_t size = 0xFFFFFFFFu;
        // If the stream now has 1008 bytes after a delta of 8, the old size is 1000. When the size
        // is unknown the limit becomes the largest 32-bit value, which excludes no fc.
        if (tableStream && tableStream->GetSize(&size) == kQelOk) size -= uint32_t(notice->delta);
        else size = 0xFFFFFFFFu;
        Shift(notice->position, notice->delta, size);
    } else {
        Grow(notice->position, notice->delta);
    }
    return 0;
}

// The offsets here must stay equal to those in Read; a field changed in one needs the same change
// in the other.
void DFib::Encode(const FibData& f, uint8_t* b) {
    memset(b, 0, kFibSize);
    WriteU16LE(b + 0, f.wIdent);
    WriteU16LE(b + 2, f.nFib);
    WriteU16LE(b + 4, f.nProduct);
    WriteU16LE(b + 6, f.lid);
    WriteU16LE(b + 8, uint16_t(f.pnNext));
    WriteU16LE(b + 10, f.flags);
    WriteU16LE(b + 12, f.nFibBack);
    WriteU32LE(b + 14, f.lKey);
    b[18] = f.envr;
    b[19] = f.flagByte;
    WriteU16LE(b + 20, f.chs);
    WriteU16LE(b + 22, f.chsTables);
    WriteU32LE(b + 24, f.fcMin);
    WriteU32LE(b + 28, f.fcMac);
    for (uint32_t i = 0; i < 16; ++i) WriteU16LE(b + 32 + 2 * i, f.words[i]);
    for (uint32_t i = 0; i < 22; ++i) WriteU32LE(b + 64 + 4 * i, f.rglw[i]);
    WriteU16LE(b + 152, f.cfclcb);
    for (uint32_t i = 0; i < kFibPairCount; ++i) {
        WriteU32LE(b + kPairsOffset + 8 * i, f.pairs[i].fc);
        WriteU32LE(b + kPairsOffset + 8 * i + 4, f.pairs[i].lcb);
    }
}

QelError DFib::Save() {
    if (data == nullptr || stream == nullptr) return generalErrInvalidParameter;
    FibData& f = *data;
    // These changes are made in the live record, not in a copy, so after Save GetLcb gives 0 for
    // such a pair until a new length is set. The fc fields keep their values.
    for (uint32_t i : {8u, 14u, 30u, 63u, 64u, 88u}) f.pairs[i].lcb = 0;
    for (uint32_t i = 0; i < f.extraCount; ++i)
        if (i != kExtraKeptPair) f.extra[i].lcb = 0;
    f.words[2] = kFibRevisionStamp; // wMagicRevised, offset 36
    f.words[4] = kFibRevisionStamp; // wMagicRevisedPrivate, offset 40
    f.flags |= kFibFlagComplex;

    std::vector<uint8_t> buffer(kFibSize, 0);
    uint8_t* b = buffer.data();
    Encode(f, b);
    if (QelError e = stream->Seek(int32_t(offset), kStreamSeekStart)) return e;
    if (QelError e = WriteExactly(stream, kFibSize, b)) return e;
    if (f.extraCount == 0) return 0;
    // Written without another seek, because the extras belong right behind the 898 bytes. The
    // count was limited in Read, so they fit the same buffer.
    for (uint32_t i = 0; i < f.extraCount; ++i) {
        WriteU32LE(b + 8 * i, f.extra[i].fc);
        WriteU32LE(b + 8 * i + 4, f.extra[i].lcb);
    }
    return WriteExactly(stream, f.extraCount * 8, b);
}

}  // namespace scribon
