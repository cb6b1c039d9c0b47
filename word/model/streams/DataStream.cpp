// The buffered window on a shift stream. The buffer stands for `loadedLength` stream bytes starting at
// base + bufferStart; insertions and removals inside it change only `bufferedLength`, and the flush
// settles the difference with one tail move and one pair of notices.
#include "word/model/streams/DataStream.h"

#include "foundation/base/ByteOrder.h"
#include "foundation/io/IQelStream.h"
#include "foundation/messaging/ListenerMap.h"
#include "word/model/streams/StreamNotices.h"

#include <cstring>
#include <memory>
#include <new>

namespace scribon {

DataStream::DataStream() = default;

DataStream::~DataStream() {
    // This flush still uses the buffer, both notices and the borrowed stream and listener map, so
    // it runs before anything is released; the stream and the map must outlive the window.
    if (stream && dirty) (void)Flush();
    delete[] buffer;
    if (sizeNotice) sizeNotice->Release();
    if (shiftNotice) shiftNotice->Release();
}

QelError DataStream::Attach(IQelShiftStream* newStream, ListenerMap* map, uint32_t id, uint32_t newBase,
                            uint32_t newLength, uint32_t newBufferSize, uint32_t percent) {
    // A buffer that is already there marks an attached window, and a second attach is refused
    // before anything changes.
    if (!newStream || buffer) return generalErrInvalidParameter;
    if (newBufferSize == kDataStreamUnbounded) newBufferSize = largestBufferSize;
    if (newBufferSize < kDataStreamSmallestBuffer) newBufferSize = kDataStreamSmallestBuffer;
    if (newBufferSize > largestBufferSize) newBufferSize = largestBufferSize;
    if (percent > 100) percent = 100;
    // All three allocations are made before any member is set, so running out of memory leaves the
    // window unattached and Attach can be called again.
    auto* newBuffer = new (std::nothrow) uint8_t[newBufferSize];
    auto* size = new (std::nothrow) DSizeNotifyMessage();
    auto* shift = new (std::nothrow) DShiftNotifyMessage();
    if (!newBuffer || !size || !shift) {
        delete[] newBuffer;
        delete size;
        delete shift;
        return wordErrMemoryError;
    }
    stream = newStream;
    listenerMap = map;
    streamId = id;
    base = newBase;
    length = newLength;
    buffer = newBuffer;
    bufferSize = newBufferSize;
    readAheadPercent = percent;
    // With a 512-byte buffer and 90 percent this gives 460 bytes. A result of 0 is raised to 1,
    // because Read would otherwise ask the stream for nothing and deliver nothing.
    readAheadSize = bufferSize * readAheadPercent / 100;
    if (readAheadSize == 0) readAheadSize = 1;
    sizeNotice = size;
    shiftNotice = shift;
    sizeNotice->stream = shiftNotice->stream = stream;
    sizeNotice->streamId = shiftNotice->streamId = streamId;
    return kQelOk;
}

// The two message objects are used again for each send, so their fields are filled in every time.
// The position told is the window's base, not the place of the edit. Size goes before shift, and
// the first listener error ends the sending; without a listener map nobody is told and the call
// succeeds.
QelError DataStream::SendNotices(int32_t delta, bool sizeToo, bool shiftToo) {
    if (!listenerMap) return kQelOk;
    DStreamNotifyMessage* notices[2] = {sizeToo ? static_cast<DStreamNotifyMessage*>(sizeNotice) : nullptr,
                                        shiftToo ? static_cast<DStreamNotifyMessage*>(shiftNotice) : nullptr};
    for (DStreamNotifyMessage* notice : notices) {
        if (!notice) continue;
        notice->position = base;
        notice->delta = delta;
        notice->stream = stream;
        notice->streamId = streamId;
        QelError e = ListenerMapNotify(listenerMap, kStreamNoticeKey, notice);
        if (e != kQelOk) return e;
    }
    return kQelOk;
}

// Settles the buffer with the stream and leaves the window empty just past the bytes the buffer
// stood for, not at the old cursor. Callers that need their place again save bufferStart + cursor
// first, as Insert, Delete and ShiftAtCursor do.
QelError DataStream::Flush() {
    if (!stream) return kQelOk;
    QelError e = kQelOk;
    if (dirty) {
        if (bufferedLength != loadedLength) {
            // With base 1000, bufferStart 200, 100 bytes loaded and 130 now held, d is 30: the
            // stream from 1300 on moves to 1330, and the write below then fills 1200 to 1330. With
            // 60 held, d is -40 and the rest moves down to 1260.
            int32_t d = int32_t(bufferedLength - loadedLength);
            e = SendNotices(d, true, false);
            if (e != kQelOk) return e;
            e = stream->Seek(int32_t(base + uint32_t(bufferStart) + loadedLength), 0);
            if (e == kQelOk) e = MoveStreamTail(d);
            if (e != kQelOk) {
                // The rest of the stream did not move: the size told stays as it was, and the buffer
                // keeps what it holds for a later flush.
                (void)SendNotices(-d, true, false);
                return e;
            }
            // Moving the tail down leaves its last |d| old bytes behind at the end of the stream,
            // so they are cut off here, after the move has read them.
            if (d < 0) {
                uint32_t size = 0;
                e = stream->GetSize(&size);
                if (e == kQelOk) e = stream->SetSize(size + uint32_t(d));
            }
            if (e == kQelOk) e = SendNotices(d, false, true);
            if (e != kQelOk) return e;
            // The buffer now stands for exactly the bytes it holds.
            loadedLength = bufferedLength;
        }
        e = stream->Seek(int32_t(base + uint32_t(bufferStart)), 0);
        // A buffer emptied by deletions has nothing to write, but its missing bytes were already
        // closed up by the tail move above.
        if (e == kQelOk && bufferedLength) {
            uint32_t written = 0;
            e = stream->Write(bufferedLength, buffer, &written);
            if (e == kQelOk && written != bufferedLength) e = vfileErrOutOfStorageSpace;
        }
        if (e != kQelOk) return e;
    } else {
        // Only positioning: never past the end, where a work file would grow.
        uint32_t at = base + uint32_t(bufferStart) + bufferedLength, size = 0;
        e = stream->GetSize(&size);
        if (e == kQelOk) e = stream->Seek(int32_t(at < size ? at : size), 0);
        if (e != kQelOk) return e;
    }
    uint32_t position = 0;
    e = stream->Tell(&position);
    if (e != kQelOk) return e;
    // The new start comes from where the stream really stands, which after a write is the end of
    // the written bytes, so sequential reading or writing carries on from there.
    bufferStart = int32_t(position - base);
    cursor = 0;
    bufferedLength = loadedLength = 0;
    dirty = movedBackwards = 0;
    return kQelOk;
}

QelError DataStream::Seek(uint32_t origin, int32_t offset) {
    if (!stream) return generalErrInvalidParameter;
    int32_t target = offset;
    if (origin == 0 || origin == 1) {
        // The relative target is worked out before Flush, which changes both bufferStart and
        // cursor. Origins other than 0 and 1 also count from the window start, but they skip the
        // shortcut below and always give up the buffer.
        if (origin == 1) target = bufferStart + cursor + offset;
        // The end of what the buffer holds counts as inside it: typing seeks there before each key, and
        // a flush at every key would move the rest of the stream once per character.
        if (bufferStart <= target && int64_t(target) <= int64_t(bufferStart) + int64_t(bufferedLength) &&
            bufferedLength > 0) {
            cursor = target - bufferStart;
            return kQelOk;
        }
    }
    // Flush moves bufferStart, so the old value is kept to tell below whether the target lies
    // before the old buffer; that makes the next fill in Read begin ahead of the target.
    const int32_t previousStart = bufferStart;
    QelError e = Flush();
    // What could not be written stays in the buffer, and the window where it was.
    if (e != kQelOk) return e;
    {
        uint32_t size = 0;
        e = stream->GetSize(&size);
        if (e == kQelOk) {
            // The limit is the end of the whole stream, not of the window, and a target exactly at
            // the stream's end is allowed. When the target is refused, the window stays where the
            // flush left the stream.
            if (target < 0 || uint64_t(base) + uint32_t(target) > size)
                e = wordErrSeekBeyondEnd;
            else
                e = stream->Seek(int32_t(base + uint32_t(target)), 0);
        }
    }
    uint32_t position = 0;
    QelError t = stream->Tell(&position);
    if (e == kQelOk) e = t;
    bufferStart = int32_t(position - base);
    cursor = 0;
    bufferedLength = loadedLength = 0;
    if (target < previousStart) movedBackwards = 1;
    jumped = 1;
    return e;
}

QelError DataStream::SetBase(uint32_t offset) {
    if (!stream) return generalErrInvalidParameter;
    // Pending bytes belong to the old base, so they are written before it changes. The length is
    // kept, so a bounded window's end moves along with its base.
    QelError e = Flush();
    if (e == kQelOk) e = stream->Seek(int32_t(offset), 0);
    if (e != kQelOk) return e;
    bufferStart = 0;
    base = offset;
    return kQelOk;
}

QelError DataStream::SetEnd(uint32_t end) {
    // The end is a stream offset: with base 1000, an end of 1500 gives a length of 500. A bounded
    // window is flushed and sent back to its start, while an unbounded one keeps its buffer and
    // position.
    if (IsBounded() && stream) {
        QelError e = Flush();
        if (e == kQelOk) e = stream->Seek(int32_t(base), 0);
        if (e != kQelOk) return e;
        bufferStart = 0;
    }
    length = end == kDataStreamUnbounded ? kDataStreamUnbounded : end - base;
    return kQelOk;
}

QelError DataStream::SetBufferSize(uint32_t size) {
    if (size > largestBufferSize) size = largestBufferSize;
    if (size == 0) size = 1;
    QelError e = kQelOk;
    if (size != bufferSize || !buffer) {
        // The old buffer is deleted below, so its changes are written first; if that fails, the
        // buffer and its size stay as they are.
        e = Flush();
        if (e == kQelOk) {
            auto* replacement = new (std::nothrow) uint8_t[size];
            if (!replacement) {
                e = wordErrMemoryError; // the old buffer stays, with its size
            } else {
                delete[] buffer;
                buffer = replacement;
                bufferSize = size;
            }
        }
    }
    // This runs even when the size did not change, so a new readAheadPercent takes effect here
    // too; 4096 bytes at 90 percent give 3686.
    readAheadSize = bufferSize * readAheadPercent / 100;
    if (readAheadSize == 0) readAheadSize = 1;
    return e;
}

QelError DataStream::FillBuffer() {
    if (!stream) return generalErrInvalidParameter;
    // Reloading over unwritten changes would lose them: they are written first.
    const int32_t start = bufferStart + cursor;
    QelError e = dirty ? Flush() : kQelOk;
    if (e != kQelOk) return e;
    (void)start;
    uint32_t size = 0;
    e = stream->GetSize(&size);
    if (e == kQelOk) e = stream->Seek(int32_t(base + uint32_t(bufferStart)), 0);
    if (e != kQelOk) return e;
    uint32_t available = size > base + uint32_t(bufferStart) ? size - base - uint32_t(bufferStart) : 0;
    uint32_t n = available < readAheadSize ? available : readAheadSize;
    uint32_t got = 0;
    e = stream->Read(n, buffer, &got);
    bufferedLength = loadedLength = got;
    cursor = 0;
    return e;
}

QelError DataStream::AdjustBase(uint32_t position, int32_t delta) {
    // Only a change strictly before the base moves it: with base 1000, a change of -40 at 400
    // gives 960, while one at 1000 leaves it alone. bufferStart is relative to the base, so the
    // buffer moves along.
    if (position < base) base += uint32_t(delta);
    return kQelOk;
}

// Copies from the buffer and refills it whenever the cursor reaches its end. The count given back
// is what was delivered, also when an error stops the loop part way.
QelError DataStream::Read(void* destination, uint32_t* count) {
    if (!count) return generalErrInvalidParameter;
    uint32_t wanted = *count;
    *count = 0;
    if (!stream) return generalErrInvalidParameter;
    if (wanted && !destination) return generalErrInvalidParameter;
    auto* out = static_cast<uint8_t*>(destination);
    uint32_t delivered = 0;
    QelError e = kQelOk;
    while (delivered < wanted) {
        if (uint32_t(cursor) >= bufferedLength) {
            uint32_t windowEnd = 0;
            if (IsBounded()) {
                windowEnd = base + length;
            } else {
                e = stream->GetSize(&windowEnd);
                if (e != kQelOk) break;
            }
            if (uint64_t(base) + uint32_t(bufferStart + cursor) >= windowEnd) break;
            // Flush clears movedBackwards, so it is read before the flush.
            const bool backwards = movedBackwards != 0;
            uint32_t fill = readAheadSize;
            if (jumped && jumpReadAhead && jumpReadAhead < fill)
                fill = jumpReadAhead;
            jumped = 0;
            e = Flush();
            if (e != kQelOk) break;
            // After a backward seek about half of the fill is placed before the target, so further
            // steps back are found in the buffer. With a fill of 3686 and a target of 5000 the
            // buffer starts at 3157 and the cursor is 1843; with a target of 100 it starts at 0.
            if (backwards && bufferStart > 0) {
                int32_t back = int32_t(fill / 2);
                if (bufferStart < back) back = bufferStart;
                cursor = back;
                bufferStart -= back;
                e = stream->Seek(int32_t(base + uint32_t(bufferStart)), 0);
                if (e != kQelOk) break;
            }
            uint32_t room = windowEnd - base - uint32_t(bufferStart);
            uint32_t n = room < fill ? room : fill;
            uint32_t got = 0;
            e = stream->Read(n, buffer, &got);
            bufferedLength = loadedLength = got;
            if (e != kQelOk) break;
            // A stream shorter than its window ends the read instead of looping.
            if (uint32_t(cursor) >= bufferedLength) break;
        }
        uint32_t n = bufferedLength - uint32_t(cursor);
        if (n > wanted - delivered) n = wanted - delivered;
        memcpy(out + delivered, buffer + cursor, n);
        cursor += int32_t(n);
        delivered += n;
    }
    *count = delivered;
    movedBackwards = 0;
    return e;
}

QelError DataStream::ReadBytes(void* destination, uint32_t count) { return Read(destination, &count); }

// Inside a bounded window bytes are replaced, and at its end they are inserted. With length 100
// and position 90, writing 30 bytes replaces 10 and inserts 20, and length becomes 120.
QelError DataStream::Write(const void* source, uint32_t* count) {
    if (!count) return generalErrInvalidParameter;
    uint32_t wanted = *count;
    *count = 0;
    if (!stream) return generalErrInvalidParameter;
    if (wanted && !source) return generalErrInvalidParameter;
    const auto* in = static_cast<const uint8_t*>(source);
    for (uint32_t i = 0; i < wanted;) {
        if (IsBounded() && uint32_t(bufferStart + cursor) == length) {
            // At the end of a bounded window a write inserts: the flush moves the rest of the stream.
            if (bufferedLength >= bufferSize) {
                // The flag is otherwise set only after the loop; without it here Flush would
                // merely position the stream and drop the bytes already taken.
                dirty = 1;
                QelError e = Flush();
                if (e != kQelOk) return e;
            }
            buffer[cursor] = in[i];
            // loadedLength stays behind on purpose: the difference is how far the next flush moves
            // the rest of the stream.
            ++bufferedLength;
            ++cursor;
            ++length;
            ++i;
        } else {
            if (uint32_t(cursor) >= bufferSize) {
                dirty = 1;
                QelError e = Flush();
                if (e != kQelOk) return e;
            }
            // As many bytes as the buffer takes and the window holds before its end, at once; bytes
            // past what the buffer held stand for the stream bytes they replace.
            uint32_t n = wanted - i;
            if (n > bufferSize - uint32_t(cursor)) n = bufferSize - uint32_t(cursor);
            const uint32_t at = uint32_t(bufferStart + cursor);
            if (IsBounded() && at < length && n > length - at) n = length - at;
            if (IsBounded() && at > length) n = 1;
            memcpy(buffer + cursor, in + i, n);
            if (uint32_t(cursor) + n > bufferedLength) {
                // Both lengths grow by the same amount, so replacing bytes adds nothing to the
                // tail move. With cursor 10, 12 bytes held and n 8, each grows by 6.
                const uint32_t grown = uint32_t(cursor) + n - bufferedLength;
                bufferedLength += grown;
                loadedLength += grown;
            }
            cursor += int32_t(n);
            i += n;
        }
        *count = i;
    }
    movedBackwards = 0;
    dirty = 1;
    return kQelOk;
}

QelError DataStream::WriteBytes(const void* source, uint32_t count) { return Write(source, &count); }

QelError DataStream::Insert(uint32_t count, const void* bytes) {
    if (count == 0 || !bytes) return kQelOk;
    if (!stream) return generalErrInvalidParameter;
    // When the result fits, the bytes go into the buffer and only bufferedLength grows, which
    // leaves the stream move and the notices to the next flush. Otherwise the stream inserts them
    // itself and the notices go out at once. Either way the cursor ends after the inserted bytes.
    if (uint64_t(bufferedLength) + count <= bufferSize) {
        memmove(buffer + cursor + count, buffer + cursor, bufferedLength - uint32_t(cursor));
        memcpy(buffer + cursor, bytes, count);
        bufferedLength += count;
        cursor += int32_t(count);
        dirty = 1;
    } else {
        const int32_t p = bufferStart + cursor;
        QelError e = Flush();
        if (e == kQelOk) e = stream->Seek(int32_t(base + uint32_t(p)), 0);
        if (e == kQelOk) e = stream->InsertBytes(count, bytes);
        if (e == kQelOk) e = SendNotices(int32_t(count), true, true);
        if (e == kQelOk && IsBounded()) length += count;
        if (e == kQelOk) {
            bufferStart = p;
            e = Seek(0, p + int32_t(count));
        }
        movedBackwards = 0;
        return e;
    }
    if (IsBounded()) length += count;
    movedBackwards = 0;
    return kQelOk;
}

QelError DataStream::Delete(uint32_t count) {
    if (count == 0) return kQelOk;
    if (!stream) return generalErrInvalidParameter;
    // Bytes wholly inside the buffer are closed up there; if the range runs past what is held, the
    // pending changes are flushed and the stream does the deletion.
    if (uint64_t(uint32_t(cursor)) + count <= bufferedLength) {
        memmove(buffer + cursor, buffer + cursor + count, bufferedLength - uint32_t(cursor) - count);
        bufferedLength -= count;
        dirty = 1;
    } else {
        const int32_t p = bufferStart + cursor;
        QelError e = Flush();
        if (e == kQelOk) e = stream->Seek(int32_t(base + uint32_t(p)), 0);
        if (e == kQelOk) e = stream->DeleteBytes(count);
        if (e == kQelOk) e = SendNotices(-int32_t(count), true, true);
        if (e != kQelOk) return e;
        if (IsBounded()) length -= count;
        // Seek compares its target with bufferStart; setting it to the edit point first keeps this
        // from counting as a backward move.
        bufferStart = p;
        return Seek(0, p);
    }
    if (bufferedLength == 0) cursor = 0;
    if (IsBounded()) length -= count;
    return kQelOk;
}

QelError DataStream::ShiftAtCursor(int32_t delta) {
    if (delta == 0) return kQelOk;
    if (!stream) return generalErrInvalidParameter;
    // Negating in 64 bits keeps the smallest int32_t value from overflowing.
    const uint32_t magnitude = delta < 0 ? uint32_t(-int64_t(delta)) : uint32_t(delta);
    // Closing works in the buffer only when the bytes to remove lie in it before the cursor: with
    // cursor 50, 80 bytes held and delta -20, bytes 50 to 79 move to 30, leaving 60 held and
    // cursor 30. The second test keeps the unsigned subtraction below from wrapping.
    if (delta < 0 && cursor + delta >= 0 && uint32_t(cursor) <= bufferedLength) {
        memmove(buffer + cursor + delta, buffer + cursor, bufferedLength - uint32_t(cursor));
        bufferedLength -= magnitude;
        cursor += delta;
        dirty = 1;
    } else if (delta > 0 && uint64_t(bufferedLength) + magnitude < bufferSize &&
               uint32_t(cursor) <= bufferedLength) {
        // The gap is not cleared and still holds old buffer bytes, so the caller has to write over
        // it. The cursor stays at its start.
        memmove(buffer + cursor + delta, buffer + cursor, bufferedLength - uint32_t(cursor));
        bufferedLength += magnitude;
        dirty = 1;
    } else {
        const int32_t p = bufferStart + cursor;
        QelError e = Flush();
        if (e == kQelOk) e = stream->Seek(int32_t(base + uint32_t(p)), 0);
        if (e == kQelOk) e = MoveStreamTail(delta);
        if (e == kQelOk && delta < 0) {
            uint32_t size = 0;
            e = stream->GetSize(&size);
            if (e == kQelOk) e = stream->SetSize(size - magnitude);
        }
        if (e == kQelOk) e = SendNotices(delta, true, true);
        if (e != kQelOk) return e;
        if (IsBounded()) length += uint32_t(delta);
        // The old buffer start may now lie past the shortened stream: restart the window at the edit.
        bufferStart = delta < 0 ? p + delta : p;
        return Seek(0, bufferStart);
    }
    if (bufferedLength == 0) cursor = 0;
    if (IsBounded()) length += uint32_t(delta);
    return kQelOk;
}

// Works from the stream's own position and leaves the buffer alone, so Flush can call it while its
// bytes are still held. Callers seek the stream to the start of the tail first. Moving down does
// not shorten the stream; they do that afterwards.
QelError DataStream::MoveStreamTail(int32_t delta) {
    if (delta == 0) return kQelOk;
    if (!stream) return generalErrInvalidParameter;
    uint32_t position = 0, size = 0;
    QelError e = stream->Tell(&position);
    if (e == kQelOk) e = stream->GetSize(&size);
    if (e != kQelOk) return e;
    if (position >= size) return kQelOk;
    if (int64_t(position) + delta < 0) return wordErrSeekBeyondEnd;
    // Stream positions pass through Seek as int32_t, so a size above 0x7fffffff could not be
    // reached.
    if (int64_t(size) + delta > 0x7fffffffll) return vfileErrOutOfStorageSpace;
    std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[kDataStreamTailChunk]);
    if (!scratch) return wordErrMemoryError;
    if (delta > 0) {
        // The stream takes its final size (written bytes, not a hole) before any old byte is moved: a
        // full disk then refuses here, with nothing touched, and never half way through the move.
        e = stream->SetSize(size + uint32_t(delta));
        if (e != kQelOk) {
            (void)stream->SetSize(size);
            (void)stream->Seek(int32_t(position), 0);
            return e;
        }
    }
    const uint32_t tail = size - position;
    uint32_t done = 0;
    while (done < tail && e == kQelOk) {
        uint32_t n = tail - done < kDataStreamTailChunk ? tail - done : kDataStreamTailChunk;
        // Moving up copies the last chunk first, moving down the first, so nothing is overwritten unread.
        uint32_t from = delta > 0 ? position + tail - done - n : position + done;
        uint32_t got = 0;
        e = stream->Seek(int32_t(from), 0);
        if (e == kQelOk) e = stream->Read(n, scratch.get(), &got);
        // A short read stops the move before stale scratch bytes are written as stream data.
        if (e == kQelOk && got != n) e = vfileErrEOF;
        if (e == kQelOk) e = stream->Seek(int32_t(int64_t(from) + delta), 0);
        if (e == kQelOk) e = stream->Write(n, scratch.get(), nullptr);
        done += n;
    }
    QelError back = stream->Seek(int32_t(position), 0);
    return e != kQelOk ? e : back;
}

QelError DataStream::MoveBytes(int32_t delta, uint32_t count) {
    if (delta == 0 || count == 0) return kQelOk;
    if (!stream) return generalErrInvalidParameter;
    // The copy goes through Seek, Read and Write, which may refill the buffer at any step, so each
    // chunk is held in its own memory.
    std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[bufferSize]);
    if (!scratch) return wordErrMemoryError;
    const int32_t start = bufferStart + cursor;
    QelError e = kQelOk;
    uint32_t done = 0;
    while (done < count && e == kQelOk) {
        uint32_t n = count - done < bufferSize ? count - done : bufferSize;
        // Chunks run from the far end when moving up, so overlapping ranges are read before they
        // are overwritten. With start 100, count 10000 and a 4096-byte buffer they begin at 6004,
        // 1908 and 100.
        int32_t from = delta > 0 ? start + int32_t(count - done - n) : start + int32_t(done);
        uint32_t got = n;
        e = Seek(0, from);
        if (e == kQelOk) e = Read(scratch.get(), &got);
        if (e == kQelOk) e = Seek(0, from + delta);
        if (e == kQelOk) e = WriteBytes(scratch.get(), got);
        if (e == kQelOk && got != n) e = vfileErrEOF;
        done += n;
    }
    QelError back = Seek(0, start);
    return e != kQelOk ? e : back;
}

// Turns Read's short count into an error. The cursor has still moved past the bytes that were
// delivered.
QelError DataStream::ReadTyped(void* out, uint32_t size) {
    uint32_t got = size;
    QelError e = Read(out, &got);
    if (e == kQelOk && got != size) e = vfileErrEOF;
    return e;
}

QelError DataStream::ReadU8(uint8_t* out) {
    uint8_t v = 0;
    QelError e = ReadTyped(&v, 1);
    if (e == kQelOk && out) *out = v;
    return e;
}

QelError DataStream::ReadU16(uint16_t* out) {
    uint8_t b[2] = {};
    QelError e = ReadTyped(b, 2);
    if (e == kQelOk && out) *out = uint16_t(ReadU16LE(b));
    return e;
}

QelError DataStream::ReadU32(uint32_t* out) {
    uint8_t b[4] = {};
    QelError e = ReadTyped(b, 4);
    if (e == kQelOk && out) *out = ReadU32LE(b);
    return e;
}

QelError DataStream::ReadU32Pair(uint32_t* first, uint32_t* second) {
    // Both values are read as one 8-byte unit, so a short window changes neither of them.
    uint8_t b[8] = {};
    QelError e = ReadTyped(b, 8);
    if (e == kQelOk) {
        if (first) *first = ReadU32LE(b);
        if (second) *second = ReadU32LE(b + 4);
    }
    return e;
}

QelError DataStream::WriteU8(uint8_t value) { return WriteBytes(&value, 1); }

QelError DataStream::WriteU16(uint16_t value) {
    uint8_t b[2];
    WriteU16LE(b, value);
    return WriteBytes(b, 2);
}

QelError DataStream::WriteU32(uint32_t value) {
    uint8_t b[4];
    WriteU32LE(b, value);
    return WriteBytes(b, 4);
}

}  // namespace scribon
