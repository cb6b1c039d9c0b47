// Character runs: applying properties to ranges, appends at the end of the text, pending sets.
#include "word/doc/runs/DChpx.h"

#include "foundation/base/ByteOrder.h"
#include "word/doc/sprm/SprmEngine.h"
#include "word/model/journals/GChangeJournal.h"

#include <cstring>
#include <new>

namespace scribon {

namespace {

// Keeps runs in pages, each run tying a span of file positions (FCs) to a property exception, with
// a bin table that points at the pages. Changes inside the text go in small steps that cut runs to
// the range first, while growth and trimming work at the last page. An appended run takes a
// pending set if there is one, else the properties of a source run. The opcodes listed here are
// dropped on the way, unless the second pending set supplies the bytes.
constexpr uint16_t kChpxNotInherited[] = {0x0800, 0x0801, 0x0802, 0x080A, 0x083C, 0x0855, 0x0856, 0x4804, 0x4807,
                                          0x4863, 0x4867, 0x6805, 0x680E, 0x6864, 0x6A03, 0x6A09, 0xCA57, 0xCA62};

} // namespace

// Compacts in place: kept entries slide down over dropped ones, so a 3-byte 0x0800 entry, a kept
// 3-byte entry and one pad byte shrink from 7 bytes to 4. On an error the length is unchanged
// though bytes may have moved, so the buffer is no longer usable.
QelError ChpxStripForAppend(uint8_t* grpprl, uint32_t* length, bool* stripped) {
    *stripped = false;
    if (*length < 2) return kQelOk;
    uint32_t read = 0, write = 0;
    while (read < *length) {
        uint32_t size = 0;
        // A last byte that makes no sprm pads the exception: it goes on as it is.
        if (*length - read < 2) {
            grpprl[write++] = grpprl[read];
            break;
        }
        QelError e = GetSprmLength(grpprl + read, *length - read, &size);
        if (e != kQelOk) return e;
        const uint16_t opcode = ReadU16LE(grpprl + read);
        bool drop = false;
        for (uint16_t o : kChpxNotInherited)
            drop = drop || o == opcode;
        if (drop) {
            *stripped = true;
        } else {
            memmove(grpprl + write, grpprl + read, size);
            write += size;
        }
        read += size;
    }
    *length = write;
    return kQelOk;
}

DChpx::DChpx() : DPx(1) {}

DChpx::~DChpx() {
    delete[] pending;
    delete[] secondPending;
}

QelError DChpx::CompleteLoad() { return DPx::CompleteLoad(); }

QelError DChpx::CreateEmpty(DStream*, DStream*) { return wpdmErrNoChpxTable; }

// Does one step per call, and applied stays false after a mere cut. With a run [100,200) and the
// range [120,150), the first call cuts at 120, the second at 150, and the third changes [120,150).
QelError DChpx::ApplyCharacterProperties(uint32_t firstFc, uint32_t limitFc, const uint8_t* newBytes,
                                         uint32_t newLength, const uint8_t* oldBytes, uint32_t oldLength,
                                         bool* applied) {
    *applied = false;
    uint32_t run = 0, runFirst = 0, runLimit = 0;
    QelError e = RestartAppendTracking();
    if (e == kQelOk) e = LoadPageForFc(firstFc);
    if (e == kQelOk) e = FindRunInPage(firstFc, &run, &runFirst, &runLimit);
    if (e != kQelOk) return e;
    if (firstFc != runFirst || limitFc < runLimit) {
        // A boundary costs five bytes, a four-byte FC and a one-byte offset. A page without that
        // room is split instead, and the cut is left to a later call.
        if (GetFreeBytes() > 4 && GetRunCount() < MaxRunsPerPage())
            e = InsertRunBoundary(run, firstFc != runFirst ? firstFc : limitFc);
        else
            e = SplitFkpPage(loadedPage, kPxInvalid);
    } else {
        e = ApplyPropertyChangeStep(run, newBytes, newLength, oldBytes, oldLength, applied);
    }
    DropCaches();
    return e;
}

QelError DChpx::AppendRunFrom(uint32_t limitFc, uint32_t sourceFc) {
    uint8_t bytes[kPxPropertyBuffer];
    uint32_t length = 0, sourcePage = kPxInvalid, sourceOffset = 0;
    bool pendingChosen = false, secondChosen = false;
    QelError e = kQelOk;
    if (secondPendingLength) {
        memcpy(bytes, secondPending, secondPendingLength);
        length = secondPendingLength;
        pendingChosen = secondChosen = true;
    } else if (pendingSet) {
        // A set of length zero still counts: the new run then gets no properties instead of the
        // source run's.
        length = pendingLength;
        if (length) memcpy(bytes, pending, length);
        pendingChosen = true;
    } else {
        uint32_t run = 0;
        if ((e = FindRunForFc(sourceFc, &run)) != kQelOk) return e;
        if ((e = GetRun(run, nullptr, nullptr, &sourceOffset, &length, bytes)) != kQelOk) return e;
        if (length > kChpxPendingCapacity) length = kChpxPendingCapacity;
        // Property offsets count within one page, so the page is noted before LoadLastPage can
        // replace it.
        sourcePage = loadedPage;
    }
    bool stripped = false;
    if (!secondChosen && (e = ChpxStripForAppend(bytes, &length, &stripped)) != kQelOk) return e;
    if (length > MaxPropertyLength()) return generalErrInvalidParameter;
    if ((e = LoadLastPage()) != kQelOk) return e;
    const bool hadProperties = sourceOffset != 0 && length != 0;
    // Stored bytes can be shared by offset only on the same page and when nothing was stripped;
    // other non-empty properties need their own copy.
    const bool newBytes =
        (pendingChosen && length != 0) || (hadProperties && (sourcePage != loadedPage || stripped));
    // New properties add a count byte to the five: a length of 10 asks for 16.
    const uint32_t room = newBytes ? length + 6 : 5;
    uint32_t lastLimit = 0;
    if ((e = GetRun(GetRunCount() - 1, nullptr, &lastLimit, nullptr, nullptr, nullptr)) != kQelOk) return e;
    // A new page is given the bytes even where an offset would have served, since it cannot point
    // into the old page.
    if (room >= GetFreeBytes() || GetRunCount() >= MaxRunsPerPage())
        e = InitFkpPage(kPxInvalid, lastLimit, limitFc, length, bytes);
    else if (newBytes)
        e = AppendRun(limitFc, length, bytes, kPxInvalid);
    else if (hadProperties)
        e = AppendRun(limitFc, 0, nullptr, sourceOffset);
    else
        e = AppendRun(limitFc, 0, nullptr, 0);
    DropCaches();
    return e;
}

QelError DChpx::SetEndFc(uint32_t fc) {
    QelError e = LoadLastPage();
    // A page of n runs holds n + 1 FCs, so index n is the last run's end, which the last bin entry
    // must match.
    if (e == kQelOk) e = SetRunFc(GetRunCount(), fc);
    if (e == kQelOk) e = SetBinEntry(binCount - 1, nullptr, &fc, nullptr);
    DropCaches();
    return e;
}

QelError DChpx::TrimEnd(uint32_t fc) {
    QelError e = LoadLastPage();
    if (e != kQelOk) return e;
    const uint32_t count = GetRunCount();
    uint32_t first = 0, limit = 0;
    if ((e = GetRun(count - 1, &first, &limit, nullptr, nullptr, nullptr)) != kQelOk) return e;
    // Acts only when the text ends exactly two bytes past fc, as with fc 1000 and a limit of 1002.
    if (limit != fc + 2) return kQelOk;
    if (changeJournal && changeJournal->insertedCount == 1) {
        // A page losing its only run goes together with its bin entry, but the table's sole page
        // stays.
        if (count == 1) {
            if (binCount < 2) return kQelOk;
            const uint32_t page = loadedPage;
            if ((e = RemoveBinEntry(binCount, binCount - 1)) != kQelOk) return e;
            e = ReleasePage(page);
        } else {
            e = RemoveLastRun();
        }
    } else {
        if ((e = SetRunFc(count, fc)) == kQelOk) e = SetBinEntry(binCount - 1, nullptr, &fc, nullptr);
    }
    DropCaches();
    return e;
}

QelError DChpx::SetPendingProperty(const uint8_t* bytes, uint32_t length, bool keep) {
    if (length > kChpxPendingCapacity) return generalErrInvalidParameter;
    if (!pending && !(pending = new (std::nothrow) uint8_t[kChpxPendingCapacity])) return wordErrMemoryError;
    if (length) memcpy(pending, bytes, length);
    pendingSet = 1;
    if (keep) pendingKeep = 1;
    pendingLength = length;
    return kQelOk;
}

QelError DChpx::GetPendingProperty(uint8_t* bytes, uint32_t* length) {
    if (!pending) {
        if (length) *length = 0;
        return kQelOk;
    }
    if (bytes && pendingLength) memcpy(bytes, pending, pendingLength);
    if (length) *length = pendingLength;
    return kQelOk;
}

// The keep flag shields the set from one unforced clear and falls with it, so the next clear
// empties the set.
void DChpx::ClearPendingProperty(bool force) {
    if (!pendingKeep || force) {
        pendingSet = 0;
        pendingLength = 0;
    }
    pendingKeep = 0;
}

QelError DChpx::SetSecondPendingProperty(const uint8_t* bytes, uint32_t length) {
    // The limit equals the size of the local buffer AppendRunFrom copies this set into.
    if (length > kPxPropertyBuffer) return generalErrInvalidParameter;
    if (!secondPending && !(secondPending = new (std::nothrow) uint8_t[kPxPropertyBuffer])) return wordErrMemoryError;
    if (length == 0) return kQelOk;
    memcpy(secondPending, bytes, length);
    secondPendingLength = length;
    return kQelOk;
}

}  // namespace scribon
