// Paragraph runs: PAPX framing, paragraph property changes, appended paragraphs and huge PAPXs.
#include "word/doc/runs/DPapx.h"

#include "foundation/base/ByteOrder.h"
#include "word/doc/sprm/ISprmInfoProvider.h"
#include "word/doc/sprm/SprmEngine.h"
#include "word/model/streams/DStream.h"

#include <cstring>
#include <memory>
#include <new>

namespace scribon {

namespace {

// Changes paragraph runs by reading a run's PAPX, altering it and storing it through the base
// class. Short properties pass through ApplyStep, which repeats until the run has really changed;
// long ones are rewritten in their Data block or stored anew, after which ApplyStep updates the
// page. AppendRunFrom and TrimEnd work on the last page only, adding or removing a run at the end
// of the text. Methods that alter runs drop the caches afterwards. The opcodes below are left out
// when a new paragraph copies the properties of another.
constexpr uint16_t kPapxNotInherited[] = {0x2443, 0x244B, 0xC63F};
// Bounds the repeats in ApplyStep, so a page that can't be split far enough ends in an error and
// not in an endless loop.
constexpr uint32_t kPapxMaxSteps = 8;

// What StorePapx needs of the model: the Data stream the runs were given.
class PapxDataProvider : public ISprmInfoProvider {
public:
    explicit PapxDataProvider(DStream* s) : data(s) {}
    DStream* GetOrCreateDataStream() override { return data; }
    DStream* GetDataStream() override { return data; }
    uint32_t GetListOverrideCount() override { return 0xFFFF; }
    uint32_t GetStyleCount() override { return 0xFFFF; }
    QelError FindFontIndex(const VString*, uint16_t*) override { return wpdmErrNotFound; }
    DStream* data;
};

} // namespace

DPapx::DPapx() : DPx(13) {}

DPapx::~DPapx() { delete[] pending; }

// The frame makes the total even. Five bytes get the single prefix 3, six bytes in all; six bytes
// get the prefixes 0 and 3, eight in all. A length of 0 is written as two zero bytes.
void DPapx::WriteFramed(uint8_t* image, uint32_t offset, uint32_t length, const uint8_t* bytes) const {
    if (length & 1) {
        image[offset] = uint8_t((length + 1) / 2);
        memcpy(image + offset + 1, bytes, length);
    } else {
        image[offset] = 0;
        image[offset + 1] = uint8_t(length / 2);
        if (length) memcpy(image + offset + 2, bytes, length);
    }
}

// Reverses WriteFramed: a first byte of 3 means 2 * 3 - 1 = 5 bytes, while 0 followed by 3 means
// 6. On false the outputs are left unset.
bool DPapx::ReadFramed(const uint8_t* image, uint32_t offset, uint32_t* length, uint32_t* start) const {
    if (offset >= 510) return false;
    const uint32_t cb = image[offset];
    uint32_t n = 0, at = 0;
    if (cb) {
        n = 2 * cb - 1;
        at = offset + 1;
    } else {
        n = 2u * image[offset + 1];
        at = offset + 2;
    }
    // Byte 511 lies outside the property area, so the last property byte may be at 510 at most.
    if (at + n > 511) return false;
    *length = n;
    *start = at;
    return true;
}

QelError DPapx::CompleteLoad() { return DPx::CompleteLoad(); }
// A document without paragraph runs can't be given an empty table here; the caller gets an error
// instead.
QelError DPapx::CreateEmpty(DStream*, DStream*) { return wpdmErrNoPapxTable; }
QelError DPapx::InsertRunBoundary(uint32_t, uint32_t) { return generalErrNotImplemented; }
QelError DPapx::RemoveRun(uint32_t, uint32_t) { return generalErrNotImplemented; }
QelError DPapx::SetEndFc(uint32_t) { return kQelOk; }

QelError DPapx::SetPendingProperty(const uint8_t* bytes, uint32_t length) {
    if (length > kPxPropertyBuffer) return generalErrInvalidParameter;
    // The buffer is made at the first call, even for length 0, and reused from then on.
    if (!pending && !(pending = new (std::nothrow) uint8_t[kPxPropertyBuffer])) return wordErrMemoryError;
    if (length == 0) return kQelOk;
    memcpy(pending, bytes, length);
    pendingLength = length;
    return kQelOk;
}

QelError DPapx::ApplyStep(uint32_t fc, const uint8_t* newBytes, uint32_t newLength) {
    if (QelError e = RestartAppendTracking()) return e;
    for (uint32_t step = 0; step < kPapxMaxSteps; ++step) {
        uint32_t run = 0, length = 0;
        uint8_t current[kPxPropertyBuffer];
        // The run is looked up and read again in each round, since a step that was not applied may
        // have moved it to another index or page.
        QelError e = FindRunForFc(fc, &run);
        if (e == kQelOk) e = GetRun(run, nullptr, nullptr, nullptr, &length, current);
        bool applied = false;
        if (e == kQelOk) e = ApplyPropertyChangeStep(run, newBytes, newLength, current, length, &applied);
        if (e != kQelOk || applied) return e;
    }
    return wpdmErrCannotSplitPage;
}

QelError DPapx::ApplyParagraphProperties(uint32_t fc, const uint8_t* newBytes, uint32_t newLength,
                                         const uint8_t* oldBytes, uint32_t oldLength, bool huge,
                                         uint32_t dataOffset) {
    QelError e = kQelOk;
    if (!huge) {
        if (newLength > MaxPropertyLength()) return generalErrInvalidParameter;
        (void)oldBytes;
        (void)oldLength;
        e = ApplyStep(fc, newBytes, newLength);
        DropCaches();
        return e;
    }
    if (!dataStream) return wpdmErrHugePapxMissing;
    if (newLength == oldLength) {
        e = RewriteHugeProperty(dataOffset, newLength, oldBytes, newBytes);
        DropCaches();
        // Only a block that doesn't fit the expected length falls through to the new-block path.
        // Success and other errors end here.
        if (e != wpdmErrHugePapxMissing) return e;
    }
    // Another length: a new block (or the page, when the properties became short) and the page's PAPX
    // pointed at it; the istd comes from the paragraph's present PAPX.
    uint32_t run = 0, length = 0;
    uint8_t current[kPxPropertyBuffer];
    if ((e = FindRunForFc(fc, &run)) != kQelOk || (e = GetRun(run, nullptr, nullptr, nullptr, &length, current)) != kQelOk)
        return e;
    // The two istd bytes are added to the length, and the sum must still fit 16 bits, so at most
    // 65533 bytes are accepted.
    if (newLength > 0xFFFF - 2) return generalErrInvalidParameter;
    std::unique_ptr<uint8_t[]> papx(new (std::nothrow) uint8_t[newLength + 2]);
    if (!papx) return wordErrMemoryError;
    // A present PAPX too short to hold an istd counts as istd 0.
    papx[0] = length >= 2 ? current[0] : 0;
    papx[1] = length >= 2 ? current[1] : 0;
    if (newLength) memcpy(papx.get() + 2, newBytes, newLength);
    PapxDataProvider provider(dataStream);
    uint8_t stored[kPxPropertyBuffer];
    uint32_t storedLength = 0;
    // The stored result is what goes into the page: the properties themselves or a short form that
    // refers to the Data stream.
    if ((e = StorePapx(&provider, true, papx.get(), newLength + 2, stored, &storedLength, sizeof stored)) != kQelOk)
        return e;
    e = ApplyStep(fc, stored, storedLength);
    DropCaches();
    return e;
}

// The block is a 16-bit length followed by the bytes. The caller has to make sure that the room at
// dataOffset is large enough.
QelError DPapx::WriteHugeBlock(uint32_t dataOffset, uint32_t length, const uint8_t* bytes) {
    uint8_t word[2];
    WriteU16LE(word, uint16_t(length));
    uint32_t written = 0;
    QelError e = dataStream->Seek(int32_t(dataOffset), 0);
    if (e == kQelOk) e = dataStream->Write(2, word, &written);
    if (e == kQelOk && length) e = dataStream->Write(length, bytes, &written);
    // The variable holds the count of the last write, which is the length word itself when there
    // are no bytes.
    if (e == kQelOk && written != (length ? length : 2)) e = vfileErrOutOfStorageSpace;
    return e;
}

QelError DPapx::RewriteHugeProperty(uint32_t dataOffset, uint32_t length, const uint8_t* oldBytes,
                                    const uint8_t* newBytes) {
    if (!dataStream || length > 0xFFFF) return wpdmErrHugePapxMissing;
    // Only a block that holds exactly this many bytes is rewritten: anything longer would run over the
    // Data bytes behind it, and the journal's two images share one length.
    uint32_t size = 0, got = 0;
    uint8_t word[2] = {};
    QelError e = dataStream->GetSize(&size);
    if (e != kQelOk) return e;
    // The sum is taken in 64 bits, because an offset close to the 32-bit limit would otherwise
    // wrap round and pass.
    if (uint64_t(dataOffset) + 2 + length > size) return wpdmErrHugePapxMissing;
    if ((e = dataStream->Seek(int32_t(dataOffset), 0)) != kQelOk || (e = dataStream->Read(2, word, &got)) != kQelOk)
        return e;
    if (got != 2 || ReadU16LE(word) != length) return wpdmErrHugePapxMissing;
    if ((e = WriteHugeBlock(dataOffset, length, newBytes)) != kQelOk) return e;
    if (!journaling) return kQelOk;
    // The journal image is the offset, the old bytes and the new bytes, so 600 property bytes make
    // 1204.
    const uint32_t m = 2 * length + 4;
    std::unique_ptr<uint8_t[]> image(new (std::nothrow) uint8_t[m]);
    if (!image) return wordErrMemoryError;
    WriteU32LE(image.get(), dataOffset);
    if (length) {
        memcpy(image.get() + 4, oldBytes, length);
        memcpy(image.get() + 4 + length, newBytes, length);
    }
    return JournalHuge(image.get(), m);
}

QelError DPapx::RewriteHugePropertyIfSameSize(uint32_t dataOffset, const uint8_t* newBytes, uint32_t newLength,
                                              const uint8_t* oldBytes, uint32_t oldLength) {
    // Different lengths count as success with nothing written, so the caller can't tell this case
    // from a rewrite by the result.
    if (newLength != oldLength) return kQelOk;
    return RewriteHugeProperty(dataOffset, newLength, oldBytes, newBytes);
}

QelError DPapx::UndoHugeProperty(uint8_t flag, uint32_t length, const uint8_t* bytes) {
    if (flag || length < 4) return kQelOk;
    // Takes the shared length back out of the image: 1204 bytes give 600, with the old bytes at 4
    // and the new ones at 604. The halves are passed in swapped roles, so the old bytes are
    // written.
    const uint32_t n = (length - 4) / 2;
    return RewriteHugeProperty(ReadU32LE(bytes), n, bytes + 4 + n, bytes + 4);
}

QelError DPapx::RedoHugeProperty(uint8_t flag, uint32_t length, const uint8_t* bytes) {
    if (flag || length < 4) return kQelOk;
    const uint32_t n = (length - 4) / 2;
    return RewriteHugeProperty(ReadU32LE(bytes), n, bytes + 4, bytes + 4 + n);
}

QelError DPapx::AppendRunFrom(uint32_t limitFc, uint32_t sourceFc) {
    uint8_t bytes[kPxPropertyBuffer];
    uint32_t length = 0, sourcePage = kPxInvalid, sourceOffset = 0;
    bool pendingChosen = false, stripped = false;
    QelError e = kQelOk;
    // A pending set wins over the source paragraph and is taken as it is, without the filter
    // below.
    if (pendingLength) {
        memcpy(bytes, pending, pendingLength);
        length = pendingLength;
        pendingChosen = true;
    } else {
        uint32_t run = 0;
        if ((e = FindRunForFc(sourceFc, &run)) != kQelOk) return e;
        if ((e = GetRun(run, nullptr, nullptr, &sourceOffset, &length, bytes)) != kQelOk) return e;
        // Noted before LoadLastPage replaces the loaded page, as sourceOffset is valid only within
        // the page it came from.
        sourcePage = loadedPage;
        if (length >= 4) {
            // Both positions start behind the istd. The kept sprms are moved down in place, and
            // write never passes read, so unread bytes are not overwritten.
            uint32_t read = 2, write = 2;
            while (read < length) {
                uint32_t size = 0;
                // A last byte that makes no sprm pads the exception to an even length: it goes on as it is.
                if (length - read < 2) {
                    bytes[write++] = bytes[read];
                    break;
                }
                if ((e = GetSprmLength(bytes + read, length - read, &size)) != kQelOk) return e;
                const uint16_t opcode = ReadU16LE(bytes + read);
                bool drop = false;
                for (uint16_t o : kPapxNotInherited)
                    drop = drop || o == opcode;
                if (drop) stripped = true;
                else memmove(bytes + write, bytes + read, size), write += size;
                read += size;
            }
            length = write;
        }
    }
    if ((e = LoadLastPage()) != kQelOk) return e;
    const bool hadProperties = sourceOffset != 0;
    // Unchanged properties already on the last page are shared by offset. Bytes are stored again
    // only when they are pending, were filtered or lie on another page.
    const bool newBytes = pendingChosen || stripped || (hadProperties && sourcePage != loadedPage);
    // A run costs 4 bytes for its FC and 13 for its entry, 17 in all. New bytes add their length
    // and up to 2 for the frame: 20 bytes need 22 + 17 = 39.
    const uint32_t room = newBytes ? length + 19 : 17;
    uint32_t lastLimit = 0;
    if ((e = GetRun(GetRunCount() - 1, nullptr, &lastLimit, nullptr, nullptr, nullptr)) != kQelOk) return e;
    // The new page begins at the last run's limit, which leaves no gap between the runs. It gets
    // the bytes themselves, since an offset into the old page would mean nothing there.
    if (GetFreeBytes() < room || GetRunCount() >= MaxRunsPerPage())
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

QelError DPapx::TrimEnd(uint32_t fc) {
    QelError e = LoadLastPage();
    if (e != kQelOk) return e;
    const uint32_t count = GetRunCount();
    uint32_t limit = 0;
    if ((e = GetRun(count - 1, nullptr, &limit, nullptr, nullptr, nullptr)) != kQelOk) return e;
    // Only a last run that ends exactly two bytes after fc is removed, such as one ending at 3002
    // for fc 3000. Any other end leaves the table as it is.
    if (limit != fc + 2) return kQelOk;
    if (count == 1) {
        // The table's only page keeps its only run, so the table never becomes empty.
        if (binCount < 2) return kQelOk;
        const uint32_t page = loadedPage;
        // The bin entry goes before the page is released, so the table doesn't name a free page.
        if ((e = RemoveBinEntry(binCount, binCount - 1)) == kQelOk) e = ReleasePage(page);
    } else {
        e = RemoveLastRun();
    }
    DropCaches();
    return e;
}

}  // namespace scribon
