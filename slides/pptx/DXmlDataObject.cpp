// Part objects: the edit buffer, the change store and the data object base.
#include "slides/pptx/DXmlDataObject.h"

#include "foundation/base/ByteOrder.h"
#include "foundation/io/IQelStream.h"
#include "foundation/io/VFile.h"
#include "slides/pptx/DXmlGenericChange.h"
#include "slides/pptx/PackagePartCache.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vistrel {

// ---- XmlEditBuffer ----

QelError XmlEditBuffer::Init(IQelShiftStream* s, uint32_t b, uint32_t end, uint32_t size, uint32_t percent) {
    // The borrowed stream is checked before anything is set, so a null stream leaves the buffer as
    // it was. base is the stream offset that counts as position 0 for every method below.
    if (!s)
        return generalErrNULLPointer;
    stream = s;
    base = b;
    logicalEnd = end;
    windowSize = std::clamp<uint32_t>(size, 512, 40960);
    fillPercent = std::min<uint32_t>(percent, 100);
    // A refill reads at most this share of the window: size 100000 is clamped to 40960, and 50
    // percent of that gives 20480. The floor of 1 keeps Read advancing even when the percentage is
    // 0.
    fillLimit = std::max<uint32_t>(1, windowSize * fillPercent / 100);
    try {
        window.assign(windowSize, 0);
    } catch (const std::bad_alloc&) {
        return ssdmErrMemoryError;
    }
    readStart = readCount = 0;
    edit.clear();
    editStart = editReplaces = 0;
    editing = 0;
    cursor = 0;
    movedBack = 0;
    return kQelOk;
}

// Size of the part as a reader sees it, with the pending edit counted in. A 1000-byte stream at
// base 0 whose edit window holds 30 bytes in place of 10 gives 1020.
QelError XmlEditBuffer::ContentSize(uint32_t* size) {
    uint32_t streamSize = 0;
    if (QelError e = stream->GetSize(&streamSize))
        return e;
    // Signed 64-bit arithmetic, because a base or a replaced range larger than the stream would
    // wrap around in 32 bits. The result is then held to 0 at the bottom and to the 32-bit maximum
    // at the top.
    const int64_t content = int64_t(streamSize) - base + int64_t(edit.size()) - editReplaces;
    *size = content > 0 ? uint32_t(std::min<int64_t>(content, 0xFFFFFFFFll)) : 0;
    return kQelOk;
}

// Either a fixed end, which Insert and Delete keep in step with the content, or the content size
// asked afresh on each call. If the stream cannot tell its size the answer is 0, and Read then
// returns no bytes.
uint32_t XmlEditBuffer::LogicalEnd() {
    if (logicalEnd != kEditBufferLogicalEndFollows)
        return logicalEnd;
    uint32_t size = 0;
    (void)ContentSize(&size);
    return size;
}

// Reads straight from the stream, past both windows, so from is a stream position relative to base
// and not a content position. A short read is an error here, unlike in Read, since callers fill a
// gap of exactly that length.
QelError XmlEditBuffer::ReadStream(uint32_t from, uint32_t count, uint8_t* out) {
    if (count == 0)
        return kQelOk;
    if (QelError e = stream->Seek(int32_t(base + from), kStreamSeekStart))
        return e;
    uint32_t got = 0;
    if (QelError e = stream->Read(count, out, &got))
        return e;
    return got == count ? kQelOk : wordErrSeekBeyondEnd;
}

// Brings the stream in line with the edit window and closes the window. Content positions stay the
// same, so the cursor needs no change: the window's gain or loss is now part of the stream itself.
QelError XmlEditBuffer::Flush() {
    if (editing) {
        // The stream's bytes behind the replaced range make room for, or close up after, what the edit
        // window gained or lost; then the window is written over the range.
        // Once the tail has moved, the window stands in for as many stream bytes as it holds, so that a
        // flush that fails after the move and is tried again does not move the tail a second time.
        const uint32_t held = uint32_t(edit.size());
        // With 30 bytes held for 10 replaced, the last 20 are inserted behind the replaced range,
        // and the write below then puts all 30 over the range, which by now has that length.
        if (held > editReplaces) {
            if (QelError e = stream->Seek(int32_t(base + editStart + editReplaces), kStreamSeekStart))
                return e;
            if (QelError e = stream->InsertBytes(held - editReplaces, edit.data() + editReplaces))
                return e;
            // The cached stream bytes are dropped here already, because an error in the write
            // below returns before the reset at the end.
            readCount = 0;
            editReplaces = held;
        } else if (held < editReplaces) {
            // With 4 bytes held for 10 replaced, the 6 surplus stream bytes from editStart + 4 on
            // are deleted and the write below covers the remaining 4.
            if (QelError e = stream->Seek(int32_t(base + editStart + held), kStreamSeekStart))
                return e;
            if (QelError e = stream->DeleteBytes(editReplaces - held))
                return e;
            readCount = 0;
            editReplaces = held;
        }
        // A window left empty by a pure deletion has nothing to write; closing up the stream was
        // the whole edit.
        if (held) {
            if (QelError e = stream->Seek(int32_t(base + editStart), kStreamSeekStart))
                return e;
            if (QelError e = stream->Write(held, edit.data(), nullptr))
                return e;
        }
        edit.clear();
        // clear() keeps the allocation, so a vector that outgrew the cap is swapped with an empty
        // one to give its memory back.
        if (edit.capacity() > kEditWindowCap)
            std::vector<uint8_t>().swap(edit);
        editStart = editReplaces = 0;
        editing = 0;
        readCount = 0; // the stream's bytes moved
    }
    return kQelOk;
}

// Origin 1 counts from the cursor and any other origin from the start of the content. The bound is
// the content size, not the logical end.
QelError XmlEditBuffer::Seek(uint32_t origin, int64_t position) {
    const int64_t target = origin == 1 ? int64_t(cursor) + position : position;
    if (target < 0)
        return wordErrSeekBeyondEnd;
    uint32_t size = 0;
    if (QelError e = ContentSize(&size))
        return e;
    // A target equal to the size is accepted: that is where an insert appends.
    if (target > int64_t(size))
        return wordErrSeekBeyondEnd;
    // Read uses this at its next refill to fetch some bytes before the cursor as well.
    if (uint32_t(target) < cursor)
        movedBack = 1;
    cursor = uint32_t(target);
    return kQelOk;
}

// On entry *count is the room in destination, on return the bytes copied, also when an error is
// returned. Each pass copies one run from a single source, the edit window or the cached stream
// bytes, so a read across the window's edges takes several passes. Reaching the end gives a short
// count without an error.
QelError XmlEditBuffer::Read(void* destination, uint32_t* count) {
    if (!count || (*count && !destination))
        return generalErrNULLPointer;
    auto* out = static_cast<uint8_t*>(destination);
    uint32_t done = 0;
    QelError e = kQelOk;
    const uint32_t end = LogicalEnd();
    const uint32_t held = uint32_t(edit.size());
    while (done < *count && cursor < end) {
        // The edit window hides the stream bytes it replaces, so it is asked first.
        if (editing && cursor >= editStart && cursor - editStart < held) {
            const uint32_t n = std::min({*count - done, held - (cursor - editStart), end - cursor});
            memcpy(out + done, edit.data() + (cursor - editStart), n);
            cursor += n;
            done += n;
            continue;
        }
        // Outside the edit window the bytes are the stream's: before it at the same position, behind it
        // moved by the window's balance.
        uint32_t at = cursor;
        uint32_t available = end - cursor;
        if (editing && cursor < editStart) {
            // The run stops where the edit window begins; from there on the stream holds outdated
            // bytes.
            available = std::min(available, editStart - cursor);
        } else if (editing) {
            // With the window at 100 holding 30 bytes for 10 replaced, content position 130 is
            // stream position 110, the first byte behind the replaced range.
            at = cursor - held + editReplaces;
        }
        // The cache is indexed by stream position, so changes in the edit window leave it valid.
        // It goes stale when the stream itself is changed, and the code that does so sets
        // readCount to 0.
        if (at < readStart || at >= readStart + readCount) {
            uint32_t streamSize = 0;
            if ((e = stream->GetSize(&streamSize)))
                break;
            const uint32_t streamEnd = streamSize > base ? streamSize - base : 0;
            if (at >= streamEnd)
                break; // the stream ends before its logical end
            uint32_t start = at;
            if (movedBack) {
                // Reading after a jump backwards tends to go on backwards: keep some bytes before the cursor.
                start -= std::min(start, fillLimit / 2);
            }
            // Even after stepping back by half the fill limit, the read still reaches the wanted
            // position, because the other half lies at and behind it.
            const uint32_t want = std::min(fillLimit, streamEnd - start);
            if ((e = stream->Seek(int32_t(base + start), kStreamSeekStart)))
                break;
            uint32_t got = 0;
            if ((e = stream->Read(want, window.data(), &got)))
                break;
            movedBack = 0;
            readStart = start;
            readCount = got;
            if (at >= readStart + readCount)
                break; // the stream ends before its logical end
        }
        // The run is bounded by the caller's room, by the distance to the edit window or the
        // logical end, and by what the cache holds from here on.
        const uint32_t n = std::min({*count - done, available, readStart + readCount - at});
        memcpy(out + done, window.data() + (at - readStart), n);
        cursor += n;
        done += n;
    }
    movedBack = 0;
    *count = done;
    return e;
}

// Stretches the edit window until position at lies in it or at one of its edges, loading the
// untouched stream bytes between. When the distance or the resulting size is too large, it returns
// kQelOk with *reached false and the window unchanged; the caller then flushes and calls again,
// and the second call opens a new window at that position.
QelError XmlEditBuffer::ReachEditWindow(uint32_t at, bool* reached) {
    *reached = false;
    if (!editing) {
        editStart = at;
        editReplaces = 0;
        edit.clear();
        editing = 1;
        *reached = true;
        return kQelOk;
    }
    const uint32_t held = uint32_t(edit.size());
    if (at < editStart) {
        // The window takes in the stream bytes between: before it, logical and stream positions agree.
        const uint32_t gap = editStart - at;
        // Both limits matter: the reach keeps a distant edit from loading a long stretch of
        // stream, and the cap bounds the window's total size.
        if (gap > kEditWindowReach || held + gap > kEditWindowCap)
            return kQelOk;
        try {
            edit.insert(edit.begin(), gap, 0);
        } catch (const std::bad_alloc&) {
            return ssdmErrMemoryError;
        }
        if (QelError e = ReadStream(at, gap, edit.data())) {
            // The zero bytes put in to make room are taken out again, so a failed read leaves the
            // window as it was.
            edit.erase(edit.begin(), edit.begin() + gap);
            return e;
        }
        // The loaded bytes now stand in for their stream originals, so the replaced range grows by
        // the same gap and the window's balance does not change.
        editStart = at;
        editReplaces += gap;
    } else if (at > editStart + held) {
        // A position exactly at the window's end does not get here: it already touches the window
        // and needs no gap.
        const uint32_t gap = at - editStart - held;
        if (gap > kEditWindowReach || held + gap > kEditWindowCap)
            return kQelOk;
        try {
            edit.resize(held + gap);
        } catch (const std::bad_alloc&) {
            return ssdmErrMemoryError;
        }
        // The window's end in the content, editStart + held, corresponds to editStart +
        // editReplaces in the stream, and the missing bytes are read from there.
        if (QelError e = ReadStream(editStart + editReplaces, gap, edit.data() + held)) {
            edit.resize(held);
            return e;
        }
        editReplaces += gap;
    }
    *reached = true;
    return kQelOk;
}

// Inserts at the cursor and leaves the cursor behind the new bytes, so successive inserts line up
// in order. Small inserts gather in the edit window, which spares the stream from moving its tail
// for each of them.
QelError XmlEditBuffer::Insert(uint32_t count, const void* bytes) {
    if (count == 0)
        return kQelOk;
    if (!bytes)
        return generalErrNULLPointer;
    const uint32_t at = cursor;
    bool reached = false;
    if (count < kEditWindowCap && edit.size() + count <= kEditWindowCap)
        if (QelError e = ReachEditWindow(at, &reached))
            return e;
    if (!reached) {
        // Far from the edit window, or past its cap: the window goes to the stream first.
        if (QelError e = Flush())
            return e;
        // A block this large would fill the window by itself, so it goes directly into the stream.
        // The flush above is needed first: with no window open, content and stream positions
        // agree.
        if (count >= kEditWindowCap) {
            if (QelError e = stream->Seek(int32_t(base + at), kStreamSeekStart))
                return e;
            if (QelError e = stream->InsertBytes(count, bytes))
                return e;
            // The stream behind the insertion has moved, so cached bytes no longer match their
            // positions.
            readCount = 0;
            cursor = at + count;
            if (logicalEnd != kEditBufferLogicalEndFollows)
                logicalEnd += count;
            return kQelOk;
        }
        // The flush closed the window, so this call opens an empty one at the cursor and always
        // reaches it.
        if (QelError e = ReachEditWindow(at, &reached))
            return e;
    }
    const auto* data = static_cast<const uint8_t*>(bytes);
    try {
        edit.insert(edit.begin() + (at - editStart), data, data + count);
    } catch (const std::bad_alloc&) {
        return ssdmErrMemoryError;
    }
    cursor = at + count;
    if (logicalEnd != kEditBufferLogicalEndFollows)
        logicalEnd += count;
    return kQelOk;
}

// Removes count bytes from the cursor on and leaves the cursor in place. The whole range must lie
// within the content, or nothing is deleted.
QelError XmlEditBuffer::Delete(uint32_t count) {
    if (count == 0)
        return kQelOk;
    const uint32_t at = cursor;
    uint32_t size = 0;
    if (QelError e = ContentSize(&size))
        return e;
    if (uint64_t(at) + count > size)
        return wordErrSeekBeyondEnd;
    bool reached = false;
    if (QelError e = ReachEditWindow(at, &reached))
        return e;
    if (!reached) {
        if (QelError e = Flush())
            return e;
        if (QelError e = ReachEditWindow(at, &reached))
            return e;
    }
    // The part of the range inside the window goes from it; the part behind it is taken off the stream
    // bytes the window stands in for, unread.
    const uint32_t held = uint32_t(edit.size());
    const uint32_t from = at - editStart;
    // With the window at 100 holding 30 bytes, deleting 20 at 120 erases the 10 held bytes from
    // 120 on and adds the other 10 to the replaced stream range. The stream itself is changed at
    // the next flush, so the read cache stays valid.
    const uint32_t inside = std::min(count, held - from);
    edit.erase(edit.begin() + from, edit.begin() + from + inside);
    editReplaces += count - inside;
    if (logicalEnd != kEditBufferLogicalEndFollows)
        logicalEnd = logicalEnd > count ? logicalEnd - count : 0;
    return kQelOk;
}

// ---- PartChangeStore ----

QelError PartChangeStore::ReadAt(uint32_t offset, void* data, uint32_t count) {
    // Running past the end of the change file means a damaged file, so both the end-of-file code
    // and a short read become ssdmErrInvalidChangeData; other errors pass through unchanged.
    if (QelError e = changeFile->SeekTo(offset))
        return e == vfileErrEOF ? ssdmErrInvalidChangeData : e;
    uint32_t got = 0;
    QelError e = changeFile->Read(count, data, &got);
    if (e == vfileErrEOF || (e == kQelOk && got != count))
        return ssdmErrInvalidChangeData;
    return e;
}

QelError PartChangeStore::WriteU32At(uint32_t offset, uint32_t value) {
    if (QelError e = changeFile->SeekTo(offset))
        return e;
    return changeFile->WriteU32(value);
}

// Reads and checks one chunk: a header of five little-endian words (marker, change number, stamp,
// next, previous), then records, then an end marker. *truncated tells a chunk cut off by the end
// of the file from one with wrong contents; CheckFile repairs the first and refuses the second.
QelError PartChangeStore::ParseChunk(uint32_t offset, Chunk* chunk, bool* truncated) {
    bool cut = false;
    if (!truncated)
        truncated = &cut;
    *truncated = false;
    uint32_t size = 0;
    if (QelError e = changeFile->GetSize(&size))
        return e;
    if (offset < kChangeFileFirstChunk)
        return ssdmErrInvalidChangeData;
    auto shortFile = [&]() {
        *truncated = true;
        return ssdmErrInvalidChangeData;
    };
    if (uint64_t(offset) + kChunkHeaderSize > size)
        return shortFile();
    uint8_t header[kChunkHeaderSize];
    if (QelError e = ReadAt(offset, header, kChunkHeaderSize))
        return e;
    if (ReadU32LE(header) != kChunkMarker)
        return ssdmErrInvalidChangeData;
    chunk->offset = offset;
    chunk->number = ReadU32LE(header + 4);
    chunk->stamp = ReadU32LE(header + 8);
    chunk->next = ReadU32LE(header + 12);
    chunk->previous = ReadU32LE(header + 16);
    chunk->records.clear();
    uint32_t at = offset + kChunkHeaderSize;
    for (;;) {
        if (uint64_t(at) + 4 > size)
            return shortFile(); // no end marker
        uint8_t record[kChangeRecordHeaderSize] = {};
        // The last thing in the file may be the 4-byte end marker alone, so a full record header
        // is read just when that many bytes remain. The rest of the array stays zero.
        const uint32_t n = size - at >= kChangeRecordHeaderSize ? kChangeRecordHeaderSize : 4;
        if (QelError e = ReadAt(at, record, n))
            return e;
        if (ReadU32LE(record) == kChunkEndMarker) {
            chunk->end = at + 4;
            break;
        }
        if (record[0] != 'I' && record[0] != 'D')
            return ssdmErrInvalidChangeData;
        // The kind byte is valid but the header does not fit in the file: the record was cut off.
        if (n < kChangeRecordHeaderSize)
            return shortFile();
        const uint32_t length = ReadU32LE(record + 5);
        // Empty records are not written, since RecordInsert and RecordDelete ignore a count of 0.
        // Bounding the length here also bounds the memory Replay takes for the record's data.
        if (length == 0 || length > capacity)
            return ssdmErrInvalidChangeData;
        if (uint64_t(at) + kChangeRecordHeaderSize + length > size)
            return shortFile();
        // Offsets alone are kept; Replay reads the data when it needs it.
        chunk->records.push_back(at);
        at += kChangeRecordHeaderSize + length;
    }
    // Chunks are only ever written one right behind the other: the previous one lies before, the next one
    // starts where this one ends.
    if ((chunk->previous && (chunk->previous < kChangeFileFirstChunk || chunk->previous >= offset)) ||
        (chunk->next && chunk->next != chunk->end))
        return ssdmErrInvalidChangeData;
    // From here on previous is 0 or lower than this chunk's offset, and next is 0 or higher, so a
    // walk along either link comes to an end.
    return kQelOk;
}

// Checks the whole chain once at load and repairs what an interrupted change leaves behind. The
// later methods rely on it when they follow the links from currentChunk.
QelError PartChangeStore::CheckFile() {
    uint32_t size = 0;
    if (QelError e = changeFile->GetSize(&size))
        return e;
    if (size < kChangeFileFirstChunk)
        return ssdmErrInvalidChangeData;
    uint8_t bytes[4];
    if (QelError e = ReadAt(0, bytes, 4))
        return e;
    // The file begins with the offset of the current chunk, the last one applied to the part; 0
    // means none is applied.
    currentChunk = ReadU32LE(bytes);
    if (currentChunk && (currentChunk < kChangeFileFirstChunk || currentChunk > size))
        return ssdmErrInvalidChangeData;
    // Walk the chain from the first chunk. A chunk the end of the file cuts short is the unfinished tail of
    // a change a crash interrupted (its change never reached the journal): it goes, and so does a current
    // chunk offset that pointed to it. Any other damage means the file cannot be trusted.
    bool currentSeen = currentChunk == 0;
    uint32_t previous = 0;
    for (uint32_t at = size > kChangeFileFirstChunk ? kChangeFileFirstChunk : 0; at;) {
        if (at >= size) { // the previous chunk links to one not written yet
            // Byte 12 of a chunk header is its next link. Clearing it makes the previous chunk the
            // last of the chain.
            if (QelError e = WriteU32At(previous + 12, 0))
                return e;
            break;
        }
        Chunk chunk;
        bool truncated = false;
        QelError e = ParseChunk(at, &chunk, &truncated);
        // The back link must name the chunk the walk just came from, as Undo follows it.
        if (e == kQelOk && chunk.previous != previous)
            e = ssdmErrInvalidChangeData;
        if (e) {
            if (!truncated)
                return e;
            if ((e = changeFile->SetSize(at)))
                return e;
            if (previous)
                if ((e = WriteU32At(previous + 12, 0)))
                    return e;
            // The current chunk was the one cut off, so the one before it takes over, or 0 when it
            // was the first.
            if (!currentSeen && currentChunk == at) {
                currentChunk = previous;
                currentSeen = true;
                if ((e = WriteU32At(0, currentChunk)))
                    return e;
            }
            break;
        }
        if (at == currentChunk)
            currentSeen = true;
        previous = at;
        at = chunk.next;
    }
    if (!currentSeen && currentChunk == size) { // it pointed to a chunk not written at all
        currentChunk = previous;
        currentSeen = true;
        if (QelError e = WriteU32At(0, currentChunk))
            return e;
    }
    // A current offset that no chunk of the chain starts at is damage and not an interrupted
    // write.
    return currentSeen ? kQelOk : ssdmErrInvalidChangeData;
}

// Takes over the request's borrowed objects and, if the part already has a change file, brings it
// in line with the request's change number. The order counts: CheckFile makes the chain walkable,
// LocateChunk picks the current chunk, and Validate then tests the one behind it.
QelError PartChangeStore::Load(const PartLoadRequest& request) {
    journal = request.journal;
    cache = request.cache;
    stream = request.stream;
    changeNumber = request.changeNumber;
    try {
        partName = request.partName ? request.partName : "";
    } catch (const std::bad_alloc&) {
        return ssdmErrMemoryError;
    }
    if (partName.size() > kPartNameMax)
        return generalErrInvalidParameter;
    // A part without a change file is normal: the pointer stays null until WriteChunkHeader
    // creates the file for the first record.
    changeFile = nullptr;
    if (cache) {
        VFile* file = nullptr;
        const QelError e = cache->GetChangeFile(stream, &file);
        if (e == kQelOk) {
            changeFile = file;
            if (QelError b = changeFile->SetBufferSize(2048))
                return b;
            if (QelError c = CheckFile())
                return c;
            if (QelError c = LocateChunk(changeNumber))
                return c;
            if (QelError c = Validate())
                return c;
        } else if (e != ssdmErrPartNoChangeFile) {
            return e;
        }
    }
    // The part is being loaded while a change is open and so has missed its StartChange; the same
    // steps are taken here.
    if (journal && journal->InChange() && journal->Direction() == 0) {
        inChange = 1;
        ++changeNumber;
        headerPending = 1;
    }
    return kQelOk;
}

// Makes the newest chunk with a number not above the given one current. A part has chunks just for
// the changes that touched it, so the numbers have gaps: with chunks 2, 5 and 9 and number 7,
// chunk 5 becomes current and 9 can be redone.
QelError PartChangeStore::LocateChunk(uint32_t number) {
    if (number != 0) {
        for (uint32_t at = currentChunk; at;) {
            Chunk chunk;
            if (QelError e = ParseChunk(at, &chunk))
                return e;
            if (chunk.number <= number) {
                currentChunk = at;
                changeNumber = number;
                return WriteU32At(0, at);
            }
            at = chunk.previous;
        }
    }
    // Number 0, or a file whose chunks up to the current one are all newer: nothing is applied,
    // and the first chunk is the next to redo.
    currentChunk = 0;
    return WriteU32At(0, 0);
}

// Compares the stamp of the chunk that a redo would replay next with the journal's stamp for that
// change number. A difference means the chunk belongs to another change that had the same number.
QelError PartChangeStore::Validate() {
    uint32_t next = 0;
    uint32_t size = 0;
    if (QelError e = changeFile->GetSize(&size))
        return e;
    if (currentChunk) {
        Chunk current;
        if (QelError e = ParseChunk(currentChunk, &current))
            return e;
        next = current.next;
    } else if (size > kChangeFileFirstChunk) {
        next = kChangeFileFirstChunk;
    }
    if (!next)
        return kQelOk;
    Chunk chunk;
    if (QelError e = ParseChunk(next, &chunk))
        return e;
    const uint32_t stamp = journal ? journal->GetStamp(chunk.number) : kGenericChangeNoStamp;
    if (stamp == chunk.stamp)
        return kQelOk;
    // A change the journal no longer holds: it and everything after it go.
    if (QelError e = changeFile->SetSize(next))
        return e;
    // With no current chunk there is no link to clear; the file then ends right behind its header.
    return currentChunk ? WriteU32At(currentChunk + 12, 0) : kQelOk;
}

// Counts the change even if this part stays untouched, so its number keeps pace with the journal.
// The chunk header is put off until the first record, so a change that leaves the part alone
// writes nothing. A second call within the same change does nothing.
QelError PartChangeStore::StartChange() {
    if (!inChange) {
        inChange = 1;
        ++changeNumber;
        headerPending = 1;
    }
    return kQelOk;
}

QelError PartChangeStore::RecordInsert(uint32_t position, uint32_t count, const uint8_t* bytes) {
    if (count == 0)
        return kQelOk;
    // Bytes that continue the pending insertion join it: 3 bytes at 10 followed by 2 at 13 become
    // one record of 5 at 10. Anything else writes the pending record first, which keeps the
    // records in the order of the edits.
    if (pendingKind == 'I' && pendingPosition + pendingData.size() == position &&
        pendingData.size() + count < capacity) {
        pendingData.insert(pendingData.end(), bytes, bytes + count);
        return kQelOk;
    }
    if (QelError e = WriteRecord())
        return e;
    pendingKind = 'I';
    pendingPosition = position;
    pendingData.assign(bytes, bytes + count);
    return kQelOk;
}

QelError PartChangeStore::RecordDelete(uint32_t position, uint32_t count, const uint8_t* bytes) {
    if (count == 0)
        return kQelOk;
    // A deletion that ends where the pending one begins joins it at the front: with one pending at
    // 20, deleting 5 at 15 gives a single record at 15. This is the pattern of deleting backwards,
    // and of the pieces DeleteWithRecord passes in.
    if (pendingKind == 'D' && pendingPosition == uint64_t(position) + count && pendingData.size() + count < capacity) {
        pendingData.insert(pendingData.begin(), bytes, bytes + count);
        pendingPosition = position;
        return kQelOk;
    }
    if (QelError e = WriteRecord())
        return e;
    pendingKind = 'D';
    pendingPosition = position;
    pendingData.assign(bytes, bytes + count);
    return kQelOk;
}

// Rewrites the whole file header: the current chunk's offset as four little-endian bytes, then the
// part name, padded with zeros and cut if it is too long for the header.
QelError PartChangeStore::WriteHeader() {
    uint8_t header[kChangeFileFirstChunk] = {};
    header[0] = uint8_t(currentChunk);
    header[1] = uint8_t(currentChunk >> 8);
    header[2] = uint8_t(currentChunk >> 16);
    header[3] = uint8_t(currentChunk >> 24);
    memcpy(header + 4, partName.data(), std::min<size_t>(partName.size(), kChangeFileFirstChunk - 4));
    if (QelError e = changeFile->SeekTo(0))
        return e;
    return changeFile->Write(kChangeFileFirstChunk, header, nullptr);
}

// Begins the chunk of the running change right behind the current chunk, creating the change file
// if the part has none yet. EndChange is what makes the new chunk current; until then the file
// header still names the last finished one.
QelError PartChangeStore::WriteChunkHeader() {
    if (!changeFile) {
        if (!cache)
            return ssdmErrPartNotFound;
        VFile* file = nullptr;
        if (QelError e = cache->CreateChangeFile(stream, &file))
            return e;
        changeFile = file;
        if (QelError e = changeFile->SetBufferSize(2048))
            return e;
        currentChunk = 0;
        if (QelError e = WriteHeader())
            return e;
    }
    uint32_t at = kChangeFileFirstChunk;
    Chunk current;
    if (currentChunk) {
        if (QelError e = ParseChunk(currentChunk, &current))
            return e;
        at = current.end;
    }
    // The new change starts from the current state, so the chunks behind it no longer apply.
    // Cutting here also keeps each chunk starting where the one before it ends, as ParseChunk
    // demands.
    if (QelError e = changeFile->SetSize(at)) // chunks that could have been redone go
        return e;
    uint8_t header[kChunkHeaderSize];
    // The order is the one ParseChunk reads: marker, number, stamp, next, previous. Next is 0
    // because this chunk is the last.
    const uint32_t values[5] = {kChunkMarker, changeNumber, journal ? journal->Stamp() : 0, 0, currentChunk};
    for (int i = 0; i < 5; ++i)
        for (int b = 0; b < 4; ++b)
            header[4 * i + b] = uint8_t(values[i] >> (8 * b));
    if (QelError e = changeFile->SeekTo(at))
        return e;
    if (QelError e = changeFile->Write(kChunkHeaderSize, header, nullptr))
        return e;
    // The previous chunk is linked before this one has its records and end marker. If the change
    // is interrupted, CheckFile finds the unfinished chunk through this link and cuts it off.
    if (currentChunk)
        if (QelError e = WriteU32At(currentChunk + 12, at))
            return e;
    newChunk = at;
    writeAt = at + kChunkHeaderSize;
    headerPending = 0;
    return kQelOk;
}

// Writes the pending record, if there is one, at the end of the open chunk. The first record of a
// change brings the chunk header with it.
QelError PartChangeStore::WriteRecord() {
    if (!pendingKind)
        return kQelOk;
    // Outside a change there is no chunk to write to, so the pending edit is dropped and cannot be
    // undone.
    if (!inChange) {
        pendingKind = 0;
        pendingData.clear();
        return kQelOk;
    }
    if (headerPending)
        if (QelError e = WriteChunkHeader())
            return e;
    std::vector<uint8_t> record(kChangeRecordHeaderSize + pendingData.size());
    // A record is the kind byte, the position at byte 1 and the length at byte 5, both
    // little-endian, and then the data.
    record[0] = pendingKind;
    const uint32_t length = uint32_t(pendingData.size());
    for (int b = 0; b < 4; ++b) {
        record[1 + b] = uint8_t(pendingPosition >> (8 * b));
        record[5 + b] = uint8_t(length >> (8 * b));
    }
    if (length)
        memcpy(record.data() + kChangeRecordHeaderSize, pendingData.data(), length);
    if (QelError e = changeFile->SeekTo(writeAt))
        return e;
    if (QelError e = changeFile->Write(uint32_t(record.size()), record.data(), nullptr))
        return e;
    // Position and pending record move on after a successful write, so a failed one can be tried
    // again at the same place.
    writeAt += uint32_t(record.size());
    pendingKind = 0;
    pendingData.clear();
    return kQelOk;
}

QelError PartChangeStore::EndChange() {
    if (QelError e = WriteRecord())
        return e;
    // If the header is still pending, nothing was recorded, so there is no chunk to close and the
    // current one stays.
    if (inChange && !headerPending && newChunk) {
        uint8_t end[4] = {uint8_t(kChunkEndMarker), uint8_t(kChunkEndMarker >> 8), uint8_t(kChunkEndMarker >> 16),
                          uint8_t(kChunkEndMarker >> 24)};
        if (QelError e = changeFile->SeekTo(writeAt))
            return e;
        if (QelError e = changeFile->Write(4, end, nullptr))
            return e;
        // The end marker is written before the file header names the chunk, so the header is not
        // pointed at a chunk without its end.
        currentChunk = newChunk;
        if (QelError e = WriteU32At(0, currentChunk))
            return e;
    }
    newChunk = 0;
    inChange = 0;
    headerPending = 0;
    return kQelOk;
}

// Applies one chunk to the buffer, forwards for Redo and backwards for Undo, and tells the object
// of each shift after the buffer has changed. All records are read and checked first, so a bad
// chunk is refused before the part is touched.
QelError PartChangeStore::Replay(DXmlDataObject* object, XmlEditBuffer* buffer, const Chunk& chunk, bool backwards,
                                 uint8_t* changed) {
    struct Step {
        uint8_t kind;
        uint32_t position;
        std::vector<uint8_t> data;
    };
    std::vector<Step> steps;
    for (uint32_t at : chunk.records) {
        uint8_t header[kChangeRecordHeaderSize];
        if (QelError e = ReadAt(at, header, kChangeRecordHeaderSize))
            return e;
        Step step{header[0], ReadU32LE(header + 1), std::vector<uint8_t>(ReadU32LE(header + 5))};
        if (QelError e = ReadAt(at + kChangeRecordHeaderSize, step.data.data(), uint32_t(step.data.size())))
            return e;
        steps.push_back(std::move(step));
    }
    // Each record's position counts from the state the records before it left, so undoing has to
    // start with the last one.
    if (backwards)
        std::reverse(steps.begin(), steps.end());
    // Every step must fit the part as the steps before it leave it, before the first is applied.
    uint64_t size = buffer->LogicalEnd();
    for (const Step& s : steps) {
        // Undoing an insertion and redoing a deletion take bytes out; the other two cases put them
        // in.
        const bool removes = (s.kind == 'I') == backwards;
        // Checked against the running size: in a part of 100 bytes, a step inserting 20 makes a
        // following removal of 10 at 105 valid, as 115 is within 120.
        if (s.position > size || (removes && s.position + s.data.size() > size))
            return ssdmErrInvalidChangeData;
        size = removes ? size - s.data.size() : size + s.data.size();
    }
    for (const Step& s : steps) {
        const uint32_t length = uint32_t(s.data.size());
        if (QelError e = buffer->Seek(0, s.position))
            return e;
        if ((s.kind == 'I') == backwards) {
            if (QelError e = buffer->Delete(length))
                return e;
            if (QelError e = object->OnShift(s.position, -int32_t(length), length))
                return e;
        } else {
            if (QelError e = buffer->Insert(length, s.data.data()))
                return e;
            if (QelError e = object->OnShift(s.position, int32_t(length), 0))
                return e;
        }
        // Set with the first applied step, so the caller learns that the part has changed even if
        // a later step fails.
        if (changed)
            *changed = 1;
    }
    return kQelOk;
}

// Steps back by one change number and replays the current chunk backwards if it belongs to that
// change.
QelError PartChangeStore::Undo(DXmlDataObject* object, XmlEditBuffer* buffer, uint8_t* changed) {
    if (changed)
        *changed = 0;
    const uint32_t number = changeNumber;
    // The number goes down even when this part has nothing to undo, so that it stays in step with
    // the other parts.
    if (changeNumber)
        --changeNumber;
    if (inChange || !changeFile || !currentChunk)
        return kQelOk;
    Chunk chunk;
    if (QelError e = ParseChunk(currentChunk, &chunk))
        return e;
    // The undone change did not touch this part. With the current chunk from change 5, undoing
    // change 7 leaves the content alone and just sets the number to 6.
    if (chunk.number != number)
        return kQelOk;
    if (QelError e = Replay(object, buffer, chunk, true, changed))
        return e;
    // The undone chunk stays in the file behind the new current one, where Redo finds it.
    currentChunk = chunk.previous;
    return WriteU32At(0, currentChunk);
}

// The counterpart of Undo: the number goes up in any case, and the chunk behind the current one is
// replayed if it carries exactly that number.
QelError PartChangeStore::Redo(DXmlDataObject* object, XmlEditBuffer* buffer, uint8_t* changed) {
    if (changed)
        *changed = 0;
    ++changeNumber;
    if (inChange || !changeFile)
        return kQelOk;
    uint32_t next = 0;
    if (currentChunk) {
        Chunk current;
        if (QelError e = ParseChunk(currentChunk, &current))
            return e;
        next = current.next;
    } else {
        uint32_t size = 0;
        (void)changeFile->GetSize(&size);
        // With nothing applied, the next chunk is the first in the file, if there is one.
        next = size > kChangeFileFirstChunk ? kChangeFileFirstChunk : 0;
    }
    if (!next)
        return kQelOk;
    Chunk chunk;
    if (QelError e = ParseChunk(next, &chunk))
        return e;
    // The next chunk belongs to a later change; it stays for the redo that reaches its number.
    if (chunk.number != changeNumber)
        return kQelOk;
    // A chunk left from a change that was undone and replaced while this part was not loaded carries the
    // old change's stamp: it and the chunks after it are dropped, not replayed as the new change.
    if (journal && journal->Direction() == -1 && journal->Stamp() != chunk.stamp) {
        if (QelError e = changeFile->SetSize(next))
            return e;
        return currentChunk ? WriteU32At(currentChunk + 12, 0) : kQelOk;
    }
    if (QelError e = Replay(object, buffer, chunk, false, changed))
        return e;
    currentChunk = next;
    return WriteU32At(0, currentChunk);
}

QelError PartChangeStore::FlushJournal() { return changeFile ? changeFile->FlushBuffer() : kQelOk; }

// Empties the history: numbering starts again at 0, and the change file shrinks to a header with
// no current chunk. The numbers are reset even when the part has no change file.
QelError PartChangeStore::ClearJournal() {
    currentChunk = 0;
    changeNumber = 0;
    if (!changeFile)
        return kQelOk;
    if (QelError e = changeFile->SetSize(0))
        return e;
    // The part name stays, so that a change made after this save can still be matched to its part.
    return WriteHeader();
}

// Drops the chunks behind the current one. With no current chunk, everything after the file header
// goes.
QelError PartChangeStore::DiscardRedo() {
    if (!changeFile)
        return kQelOk;
    uint32_t cut = kChangeFileFirstChunk;
    if (currentChunk) {
        Chunk current;
        if (QelError e = ParseChunk(currentChunk, &current))
            return e;
        // The link is cleared before the file is cut, so it does not point past the end if the cut
        // fails.
        if (QelError e = WriteU32At(currentChunk + 12, 0))
            return e;
        cut = current.end;
    }
    uint32_t size = 0;
    if (QelError e = changeFile->GetSize(&size))
        return e;
    return size > cut ? changeFile->SetSize(cut) : kQelOk;
}

// ---- DXmlDataObject ----

DXmlDataObject::DXmlDataObject() { XmlTokenizerInit(&tokenizer); }

DXmlDataObject::~DXmlDataObject() {
    // The tokenizer goes first, since its read context is the buffer deleted below.
    XmlTokenizerFree(&tokenizer);
    delete store;
    delete buffer;
}

// Builds a new edit buffer and change store over the request's stream. A request without a stream
// succeeds and changes nothing, which is why the methods below test for a null buffer or store.
QelError DXmlDataObject::Load(const PartLoadRequest& request) {
    if (!request.stream)
        return kQelOk;
    uint32_t size = 0;
    if (QelError e = request.stream->GetSize(&size))
        return e;
    delete buffer;
    delete store;
    // If allocating the buffer fails, the method returns with a null store and not a pointer to
    // the deleted one.
    store = nullptr;
    buffer = new (std::nothrow) XmlEditBuffer();
    if (!buffer)
        return ssdmErrMemoryError;
    // The stream's size is passed as a fixed logical end, which Insert and Delete then adjust with
    // each edit.
    if (QelError e = buffer->Init(request.stream, 0, size, windowSize, fillPercent))
        return e;
    store = new (std::nothrow) PartChangeStore();
    if (!store)
        return ssdmErrMemoryError;
    return store->Load(request);
}

// A part with nothing loaded takes part in a change without error: this call and the four like it
// below succeed and do nothing.
QelError DXmlDataObject::StartChange() { return store ? store->StartChange() : kQelOk; }
QelError DXmlDataObject::EndChange() { return store ? store->EndChange() : kQelOk; }
QelError DXmlDataObject::FlushJournal() { return store ? store->FlushJournal() : kQelOk; }
QelError DXmlDataObject::ClearJournal() { return store ? store->ClearJournal() : kQelOk; }
QelError DXmlDataObject::DiscardRedo() { return store ? store->DiscardRedo() : kQelOk; }

QelError DXmlDataObject::Undo(uint8_t* changed) {
    if (!store) {
        if (changed)
            *changed = 0;
        return kQelOk;
    }
    return store->Undo(this, buffer, changed);
}

QelError DXmlDataObject::Redo(uint8_t* changed) {
    if (!store) {
        if (changed)
            *changed = 0;
        return kQelOk;
    }
    return store->Redo(this, buffer, changed);
}

// Replay calls this after each step with the position, the signed change in length and the number
// of bytes removed. The base keeps no offsets into the part, so it has nothing to move.
QelError DXmlDataObject::OnShift(uint32_t, int32_t, uint32_t) { return kQelOk; }

QelError DXmlDataObject::FlushBuffer() { return buffer ? buffer->Flush() : kQelOk; }

// Inserts at the buffer's position in a way Undo can take back. Recording comes first, so if it
// fails the part is unchanged.
QelError DXmlDataObject::InsertWithRecord(const void* bytes, uint32_t count) {
    if (!buffer || !store)
        return generalErrInvalidParameter;
    if (count && !bytes)
        return generalErrNULLPointer;
    const auto* data = static_cast<const uint8_t*>(bytes);
    const uint32_t position = buffer->Position();
    for (uint32_t done = 0; done < count;) {
        // With a capacity of 4, inserting 10 bytes at 100 records pieces at 100, 104 and 108. Each
        // position is right on replay because the pieces before it are already in place.
        const uint32_t piece = std::min(count - done, kChangeRecordCapacity);
        if (QelError e = store->RecordInsert(position + done, piece, data + done))
            return e;
        done += piece;
    }
    return buffer->Insert(count, bytes);
}

// Deletes from the buffer's position in a way Undo can take back. The bytes about to go are read
// and recorded first, and the range is then deleted in one call.
QelError DXmlDataObject::DeleteWithRecord(uint32_t count) {
    if (!buffer || !store)
        return generalErrInvalidParameter;
    if (count == 0)
        return kQelOk;
    const uint32_t start = buffer->Position();
    if (uint64_t(start) + count > buffer->LogicalEnd())
        return wordErrSeekBeyondEnd;
    // Allocated at the first deletion and kept for later ones; it holds one piece at a time.
    if (scratch.empty()) {
        try {
            scratch.assign(kChangeRecordCapacity, 0);
        } catch (const std::bad_alloc&) {
            return ssdmErrMemoryError;
        }
    }
    // Pieces from the end of the range towards its start, so that they join into few records.
    for (uint32_t left = count; left > 0;) {
        const uint32_t piece = std::min(left, kChangeRecordCapacity);
        // With a capacity of 4, deleting 10 bytes at 100 records pieces at 106, 102 and 100. Going
        // backwards keeps each position true on replay, since the pieces already removed lie
        // behind it.
        const uint32_t at = start + left - piece;
        if (QelError e = buffer->Seek(0, at))
            return e;
        uint32_t got = piece;
        if (QelError e = buffer->Read(scratch.data(), &got))
            return e;
        if (got != piece)
            return wordErrSeekBeyondEnd;
        if (QelError e = store->RecordDelete(at, piece, scratch.data()))
            return e;
        left -= piece;
    }
    // Reading the pieces moved the cursor, and Delete works from the cursor.
    if (QelError e = buffer->Seek(0, start))
        return e;
    return buffer->Delete(count);
}

// The tokenizer's read callback, with the edit buffer as its context, so parsing sees edits not
// yet flushed. A failed read reports no bytes and hands on the buffer's own error code.
uint32_t DXmlDataObject::ReadFromEditBuffer(void* context, uint32_t maxBytes, uint8_t* out, uint32_t* bytesReadOut) {
    auto* b = static_cast<XmlEditBuffer*>(context);
    uint32_t count = maxBytes;
    const QelError e = b->Read(out, &count);
    if (bytesReadOut)
        *bytesReadOut = e ? 0 : count;
    return e;
}

// Starts reading at the beginning of the part. The tokenizer draws its input through the buffer's
// one cursor, so a Seek, Insert or Delete made while it runs can change what it reads next.
QelError DXmlDataObject::StartTokenizer() {
    if (!buffer)
        return generalErrInvalidParameter;
    if (QelError e = buffer->Seek(0, 0))
        return e;
    if (XmlTokenizerStart(&tokenizer, &DXmlDataObject::ReadFromEditBuffer, buffer) != 0)
        return ssdmErrMemoryError;
    return kQelOk;
}

}  // namespace vistrel
