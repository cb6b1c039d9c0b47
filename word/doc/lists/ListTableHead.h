// The head of a list table in the table stream, shared by the list definitions and the overrides: the
// FIB's place for it, checked against the stream, and the record count it starts with.
#pragma once

#include "foundation/ErrorCodes.h"
#include "foundation/base/ByteOrder.h"
#include "word/model/records/DFib.h"
#include "word/model/streams/DStream.h"

#include <cstdint>

namespace scribon {

// Reads fc and lcb of kind from the FIB. A table no longer than its count (countBytes, 2 or 4) is no
// table: the FIB's entry is set to 0, 0. A table outside the stream answers wordErrNotWordDocument;
// otherwise *stored is the count at its start (0 without a table). The caller checks the count
// against lcb, since only it knows its records' sizes.
[[nodiscard]] inline QelError ReadListTableHead(IFib* fib, DStream* tableStream, uint32_t kind, uint32_t countBytes,
                                                uint32_t* fc, uint32_t* lcb, uint32_t* stored) {
    *fc = fib->GetFc(kind);
    *lcb = fib->GetLcb(kind);
    *stored = 0;
    if (*lcb <= countBytes) {
        fib->SetFc(kind, 0);
        fib->SetLcb(kind, 0);
        *fc = *lcb = 0;
        return kQelOk;
    }
    uint32_t tableSize = 0;
    QelError e = tableStream->GetSize(&tableSize);
    if (e != kQelOk)
        return e;
    if (*fc > tableSize || *lcb > tableSize - *fc)
        return wordErrNotWordDocument;
    uint8_t b[4] = {};
    uint32_t got = 0;
    e = tableStream->Seek(int32_t(*fc), 0);
    if (e == kQelOk)
        e = tableStream->Read(countBytes, b, &got);
    if (e == kQelOk && got != countBytes)
        e = wordErrNotWordDocument;
    if (e != kQelOk)
        return e;
    *stored = countBytes == 2 ? ReadU16LE(b) : ReadU32LE(b);
    return kQelOk;
}

}  // namespace scribon
