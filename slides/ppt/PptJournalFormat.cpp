// Writing and reading the change journal's groups.
#include "slides/ppt/PptJournalFormat.h"

#include "foundation/base/ByteOrder.h"
#include "foundation/io/VFile.h"
#include "slides/model/PptRecordIO.h"

#include <algorithm>

namespace vistrel {

namespace {

// Turns the change journal's groups into little-endian bytes and back. Writing goes through
// Encode, which builds a group in memory with the Put helpers so that its size can be appended
// behind it. Reading loads a span of the file with ReadSpan and runs Decode over it with a Cursor.
// Encode and Decode must handle the same fields in the same order, since nothing in the bytes
// names them. PptJournalCheck repeats the forward read from offset 0 up to the undo point.
void Put8(std::vector<uint8_t>* b, uint32_t v) {
    b->push_back(uint8_t(v));
}
void Put16(std::vector<uint8_t>* b, uint32_t v) {
    Put8(b, v);
    Put8(b, v >> 8);
}
void Put32(std::vector<uint8_t>* b, uint32_t v) {
    Put16(b, v);
    Put16(b, v >> 16);
}
// Takes 2 + 2 + 4 + 4 = 12 bytes; two of these and the state byte make the 25 of
// kJournalGroupFixedBytes.
void PutSelection(std::vector<uint8_t>* b, const PptJournalSelection& s) {
    Put16(b, s.slide);
    Put16(b, s.text);
    Put32(b, s.anchor);
    Put32(b, s.active);
}
// A length of 0 or kJournalNoRecord stands alone, with no bytes behind it. Encode, Decode and
// PptJournalWriteGroup all ask here, so the marker is not taken for a byte count.
bool HasBytes(uint32_t length) {
    return length != 0 && length != kJournalNoRecord;
}

// The bytes of one group with entries [first, last) of the given state.
std::vector<uint8_t> Encode(const PptJournalGroup& g, uint8_t state, size_t first, size_t last) {
    std::vector<uint8_t> b;
    Put8(&b, state);
    PutSelection(&b, g.start);
    PutSelection(&b, g.end);
    if ((state & kJournalKindMask) == kJournalKindSlideOrder) {
        // One count serves both id lists, which is why PptJournalWriteGroup refuses lists of
        // different lengths. Three ids give 25 + 8 + 24 = 57 bytes, followed by a size field
        // holding 57.
        Put32(&b, uint32_t(g.oldIds.size()));
        Put32(&b, g.orderFirst);
        for (uint32_t id : g.oldIds)
            Put32(&b, id);
        for (uint32_t id : g.newIds)
            Put32(&b, id);
    } else {
        // The count has one byte, so a caller may pass at most 255 entries at a time.
        Put8(&b, uint32_t(last - first));
        for (size_t i = first; i < last; ++i) {
            const PptJournalEntry& e = g.entries[i];
            Put32(&b, e.offset);
            Put32(&b, e.dataStart);
            Put8(&b, e.flags);
            if (e.flags & kJournalHeaderBefore) {
                Put16(&b, e.typeBefore);
                Put16(&b, e.versionInstanceBefore);
            }
            Put32(&b, e.lengthBefore);
            // The vector may be longer than lengthBefore, and the surplus is not written. A
            // shorter one would be read past its end; PptJournalWriteGroup rules that out
            // beforehand.
            if (HasBytes(e.lengthBefore))
                b.insert(b.end(), e.before.begin(), e.before.begin() + e.lengthBefore);
            if (e.flags & kJournalHeaderAfter) {
                Put16(&b, e.typeAfter);
                Put16(&b, e.versionInstanceAfter);
            }
            if (e.flags & kJournalPersistId)
                Put32(&b, e.persistId);
            Put32(&b, e.lengthAfter);
            if (HasBytes(e.lengthAfter))
                b.insert(b.end(), e.after.begin(), e.after.begin() + e.lengthAfter);
        }
    }
    // The argument is evaluated before its four bytes are added, so the size leaves itself out: a
    // record group without entries stores 26 and occupies 30 bytes.
    Put32(&b, uint32_t(b.size()));
    return b;
}

// A cursor over a group's bytes with a sticky failure: read everything, check once.
struct Cursor {
    const std::vector<uint8_t>& bytes;
    size_t at = 0;
    bool failed = false;
    // Checks without moving on; the caller advances. Since at never passes bytes.size(), the
    // subtraction cannot wrap, whereas at + n could. After one failure each later read yields 0 or
    // leaves its output alone.
    bool Take(size_t n) {
        if (failed || bytes.size() - at < n) {
            failed = true;
            return false;
        }
        return true;
    }
    uint32_t U8() { return Take(1) ? bytes[at++] : 0; }
    uint32_t U16() {
        if (!Take(2))
            return 0;
        at += 2;
        return ReadU16LE(&bytes[at - 2]);
    }
    uint32_t U32() {
        if (!Take(4))
            return 0;
        at += 4;
        return ReadU32LE(&bytes[at - 4]);
    }
    void Bytes(uint32_t n, std::vector<uint8_t>* out) {
        if (!Take(n))
            return;
        out->assign(bytes.begin() + at, bytes.begin() + at + n);
        at += n;
    }
};

// Decodes the group at the start of bytes, which may run on behind it; consumed := the group's length.
QelError Decode(const std::vector<uint8_t>& bytes, PptJournalGroup* out, size_t* consumed) {
    Cursor c{bytes};
    PptJournalGroup g;
    // On empty input this reads 0, which the kind check below turns into an error.
    g.state = uint8_t(c.U8());
    for (PptJournalSelection* s : {&g.start, &g.end}) {
        s->slide = uint16_t(c.U16());
        s->text = uint16_t(c.U16());
        s->anchor = c.U32();
        s->active = c.U32();
    }
    const uint32_t kind = g.state & kJournalKindMask;
    if (kind == 0 || kind > kJournalKindSlideOrder)
        return ssdmErrInvalidChangeData;
    if (kind == kJournalKindSlideOrder) {
        const uint32_t count = c.U32();
        g.orderFirst = c.U32();
        // Each position needs an old and a new id, 8 bytes together. Testing the count against
        // what is left keeps a damaged one from driving the two resizes below.
        if (c.failed || count > (bytes.size() - c.at) / 8)
            return ssdmErrInvalidChangeData;
        g.oldIds.resize(count);
        g.newIds.resize(count);
        for (uint32_t& id : g.oldIds)
            id = c.U32();
        for (uint32_t& id : g.newIds)
            id = c.U32();
    } else {
        const uint32_t count = c.U8();
        // Stops at the first failed read, so a cut-off group does not go on adding entries of
        // zeros.
        for (uint32_t i = 0; i < count && !c.failed; ++i) {
            PptJournalEntry e;
            e.offset = c.U32();
            e.dataStart = c.U32();
            e.flags = uint8_t(c.U8());
            // The flags decide which fields follow, so an unknown bit would leave the layout of
            // the rest in doubt.
            if (e.flags & ~(kJournalHeaderBefore | kJournalHeaderAfter | kJournalPersistId))
                return ssdmErrInvalidChangeData;
            if (e.flags & kJournalHeaderBefore) {
                e.typeBefore = uint16_t(c.U16());
                e.versionInstanceBefore = uint16_t(c.U16());
            }
            e.lengthBefore = c.U32();
            if (HasBytes(e.lengthBefore))
                c.Bytes(e.lengthBefore, &e.before);
            if (e.flags & kJournalHeaderAfter) {
                e.typeAfter = uint16_t(c.U16());
                e.versionInstanceAfter = uint16_t(c.U16());
            }
            if (e.flags & kJournalPersistId)
                e.persistId = c.U32();
            e.lengthAfter = c.U32();
            if (HasBytes(e.lengthAfter))
                c.Bytes(e.lengthAfter, &e.after);
            g.entries.push_back(std::move(e));
        }
    }
    // The size field behind the body names everything before it.
    const size_t body = c.at;
    // U32 runs before failed is looked at, so a size field that is itself cut off is caught too.
    // Until this passes, neither output has been touched.
    if (c.U32() != body || c.failed)
        return ssdmErrInvalidChangeData;
    *out = std::move(g);
    *consumed = c.at;
    return kQelOk;
}

// Reads count bytes at offset, which must lie inside the file.
QelError ReadSpan(VFile* journal, uint32_t offset, uint32_t count, std::vector<uint8_t>* out) {
    uint32_t size = 0;
    QelError e = journal->GetSize(&size);
    if (e != kQelOk)
        return e;
    // Added in 64 bits, as a 32-bit sum could wrap round and pass the test.
    if (uint64_t(offset) + count > size)
        return ssdmErrInvalidChangeData;
    out->resize(count);
    if ((e = journal->SeekTo(offset)))
        return e;
    return count ? journal->Read(count, out->data(), nullptr) : kQelOk;
}

} // namespace

QelError PptJournalWriteGroup(VFile* journal, const PptJournalGroup& group) {
    if (!journal)
        return ssdmErrNULLPointer;
    const bool order = (group.state & kJournalKindMask) == kJournalKindSlideOrder;
    if (order && group.oldIds.size() != group.newIds.size())
        return generalErrInvalidParameter;
    for (const PptJournalEntry& e : group.entries)
        if ((HasBytes(e.lengthBefore) && e.before.size() < e.lengthBefore) ||
            (HasBytes(e.lengthAfter) && e.after.size() < e.lengthAfter))
            return generalErrInvalidParameter;
    // A slide order group is not split: with total 0 it goes out in one pass, whatever entries
    // holds.
    const size_t total = order ? 0 : group.entries.size();
    size_t first = 0;
    // The test comes last so that a group without entries is still written once. With 600 entries
    // the passes cover 0 to 255, 255 to 510 and 510 to 600.
    do {
        const size_t last = std::min(total, first + kJournalMaxEntriesPerGroup);
        // Both step bits are cleared and given back only to the outer pieces; otherwise each piece
        // would look like a step of its own. Kind and selections are repeated in each piece.
        uint8_t state = group.state & uint8_t(~(kJournalFirstOfStep | kJournalLastOfStep));
        if (first == 0)
            state |= group.state & kJournalFirstOfStep;
        if (last == total)
            state |= group.state & kJournalLastOfStep;
        const std::vector<uint8_t> bytes = Encode(group, state, first, last);
        if (QelError e = journal->Write(uint32_t(bytes.size()), bytes.data(), nullptr))
            return e;
        first = last;
    } while (first < total);
    return kQelOk;
}

QelError PptJournalReadGroupBefore(VFile* journal, uint32_t end, PptJournalGroup* group, uint32_t* start) {
    if (!journal || !group)
        return ssdmErrNULLPointer;
    std::vector<uint8_t> sizeField;
    // Also keeps end - 4 below from wrapping.
    if (end < kJournalGroupFixedBytes + 4)
        return ssdmErrInvalidChangeData;
    QelError e = ReadSpan(journal, end - 4, 4, &sizeField);
    if (e != kQelOk)
        return e;
    const uint32_t size = ReadU32LE(sizeField.data());
    // A size above end - 4 would put the group's start before the beginning of the file. With end
    // 61 and a stored size of 57, the group starts at 0.
    if (size < kJournalGroupFixedBytes || size > end - 4)
        return ssdmErrInvalidChangeData;
    std::vector<uint8_t> bytes;
    if ((e = ReadSpan(journal, end - 4 - size, size + 4, &bytes)))
        return e;
    size_t consumed = 0;
    if ((e = Decode(bytes, group, &consumed)))
        return e;
    // Decode accepts a shorter group with further bytes behind it; here the group must end exactly
    // at end.
    if (consumed != bytes.size())
        return ssdmErrInvalidChangeData;
    if (start)
        *start = end - 4 - size;
    return kQelOk;
}

QelError PptJournalReadGroup(VFile* journal, uint32_t offset, PptJournalGroup* group, uint32_t* next) {
    if (!journal || !group)
        return ssdmErrNULLPointer;
    // The size stands behind the body, so the body is walked to find it; a group is never larger than
    // what is left of the file.
    uint32_t fileSize = 0;
    QelError e = journal->GetSize(&fileSize);
    if (e != kQelOk)
        return e;
    // Guards the unsigned subtraction below. An offset equal to the file size passes, but leaves
    // no bytes and fails in Decode.
    if (offset > fileSize)
        return ssdmErrInvalidChangeData;
    std::vector<uint8_t> rest;
    if ((e = ReadSpan(journal, offset, fileSize - offset, &rest)))
        return e;
    size_t consumed = 0;
    if ((e = Decode(rest, group, &consumed)))
        return e;
    if (next)
        *next = offset + uint32_t(consumed);
    return kQelOk;
}

// An undo point of 0 succeeds without touching the journal. Each group read moves at forward by at
// least 30 bytes, so the loop ends.
QelError PptJournalCheck(VFile* journal, uint32_t undoPoint) {
    uint32_t at = 0;
    while (at < undoPoint) {
        PptJournalGroup group;
        uint32_t next = 0;
        if (QelError e = PptJournalReadGroup(journal, at, &group, &next))
            return e;
        // The group was decoded from all that follows in the file, so it can be well formed and
        // still run across the undo point.
        if (next > undoPoint)
            return ssdmErrInvalidChangeData;
        at = next;
    }
    return at == undoPoint ? kQelOk : ssdmErrInvalidChangeData;
}

}  // namespace vistrel
