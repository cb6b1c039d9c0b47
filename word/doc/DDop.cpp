// The document properties: five values read from the DOP in the table work stream, and the revision
// marking bit rewritten in place.
#include "word/doc/DDop.h"

#include "word/model/records/DFib.h"
#include "word/model/streams/DStream.h"

namespace scribon {

QelError DDop::ReadWord(uint32_t offset, uint16_t* value, bool* present) {
    *present = false;
    const uint32_t fc = fib->GetFc(kDopFibPair), lcb = fib->GetLcb(kDopFibPair);
    if (lcb < 2 || offset > lcb - 2) return kQelOk;
    uint8_t bytes[2];
    uint32_t got = 0;
    QelError e = tableStream->Seek(int32_t(fc + offset), kStreamSeekStart);
    if (e == kQelOk) e = tableStream->Read(2, bytes, &got);
    if (e == kQelOk && got != 2) e = vfileErrEOF;
    if (e != kQelOk) return e;
    *value = uint16_t(bytes[0] | bytes[1] << 8);
    *present = true;
    return kQelOk;
}

QelError DDop::Init(const DataObjectContext* context) {
    if (!context || !context->fib || !context->tableStream) return generalErrInvalidParameter;
    tableStream = context->tableStream;
    fib = context->fib;
    const uint32_t fc = fib->GetFc(kDopFibPair), lcb = fib->GetLcb(kDopFibPair);
    uint32_t size = 0;
    QelError e = tableStream->GetSize(&size);
    if (e != kQelOk) return e;
    if (fc > size || lcb > size - fc) return wordErrNotWordDocument;
    uint16_t w = 0;
    bool present = false;
    if ((e = ReadWord(492, &w, &present)) != kQelOk) return e;
    if (present) nfcFtnRef = w;
    if ((e = ReadWord(2, &w, &present)) != kQelOk) return e;
    if (present) nFtn = uint16_t((w >> 2) & 0x3FFF);
    if ((e = ReadWord(494, &w, &present)) != kQelOk) return e;
    if (present) nfcEdnRef = w;
    if ((e = ReadWord(52, &w, &present)) != kQelOk) return e;
    if (present) nEdn = uint16_t((w >> 2) & 0x3FFF);
    if ((e = ReadWord(6, &w, &present)) != kQelOk) return e;
    if (present) hiddenText = (w & 0x0004) != 0;
    return kQelOk;
}

QelError DDop::SetRevisionMarking(bool on) {
    if (!fib || !tableStream) return generalErrInvalidParameter;
    uint16_t w = 0;
    bool present = false;
    QelError e = ReadWord(4, &w, &present);
    if (e != kQelOk || !present) return e;
    w = on ? uint16_t(w | 0x8000) : uint16_t(w & 0x7FFF);
    const uint8_t bytes[2] = {uint8_t(w), uint8_t(w >> 8)};
    uint32_t written = 0;
    e = tableStream->Seek(int32_t(fib->GetFc(kDopFibPair) + 4), kStreamSeekStart);
    if (e == kQelOk) e = tableStream->Write(2, bytes, &written);
    if (e == kQelOk && written != 2) e = vfileErrOutOfStorageSpace;
    return e;
}

}  // namespace scribon
