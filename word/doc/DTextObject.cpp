// Story text: appending in reserved blocks, reading through the three windows, and the clean-ups of
// extracted text.
#include "word/doc/DTextObject.h"

#include "foundation/base/ByteOrder.h"
#include "foundation/text/VString.h"
#include "word/model/streams/DStream.h"
#include "word/model/streams/DataStream.h"

#include <cstring>
#include <new>
#include <vector>

namespace scribon {

DTextObject::DTextObject() = default;

DTextObject::~DTextObject() {
    delete mainWindow;
    delete generalWindow;
    delete appendWindow;
    delete[] scratch;
}

void DTextObject::MapSymbolCharacters(uint8_t* buffer, uint32_t byteLength) {
    if (!buffer)
        return;
    for (uint32_t i = 0; i + 1 < byteLength; i += 2)
        if (buffer[i + 1] == 0xF0)
            buffer[i + 1] = 0;
}

QelError DTextObject::Init(const DataObjectContext* context, DStream* stream, uint32_t min, uint32_t mac) {
    if (!stream || mainWindow)
        return generalErrInvalidParameter;
    uint32_t size = 0;
    QelError e = stream->GetSize(&size);
    if (e != kQelOk)
        return e;
    // The FIB is outside input: its main-text range must lie inside the stream.
    if (min > mac || mac > size)
        return wordErrNotWordDocument;
    textStream = stream;
    fcMin = min;
    fcMac = mac;
    ListenerMap* map = context ? context->listenerMap : nullptr;
    mainWindow = new (std::nothrow) DataStream();
    generalWindow = new (std::nothrow) DataStream();
    appendWindow = new (std::nothrow) DataStream();
    scratch = new (std::nothrow) uint8_t[kTextScratchSize];
    if (!mainWindow || !generalWindow || !appendWindow || !scratch)
        return wordErrMemoryError;
    e = mainWindow->Attach(stream, map, kTextStreamId, fcMin, fcMac - fcMin, fcMac - fcMin, 100);
    if (e == kQelOk)
        e = generalWindow->Attach(stream, map, kTextStreamId, 0, kDataStreamUnbounded, kTextGeneralWindow,
                                  100);
    if (e == kQelOk)
        e = appendWindow->Attach(stream, map, kTextStreamId, 0, kDataStreamUnbounded, kTextAppendBuffer, 100);
    return e;
}

QelError DTextObject::OnStreamShift(uint32_t, int32_t, IQelShiftStream*) {
    return kQelOk;
}

QelError DTextObject::FlushJournal() {
    QelError e = kQelOk;
    for (DataStream* w : {mainWindow, generalWindow, appendWindow}) {
        if (!w)
            continue;
        QelError f = w->Flush();
        if (e == kQelOk)
            e = f;
    }
    // Journals name the appended text by its place in the work file, and a restore after a crash reads
    // it from there: at a step's end the text must be in the file, not in the file object's buffer.
    if (e == kQelOk && textStream)
        e = textStream->file.FlushBuffer();
    return e;
}

void DTextObject::DropUndoneRecords() {
    if (undoneUnknown) {
        // What the unknown records appended is not known: nothing is taken back.
        undoneUnknown = 0;
    } else if (recordsDone < recordStarts.size()) {
        const RecordStart first = recordStarts[recordsDone];
        // Only inside the block still open, and only backwards: later blocks may lie behind data of
        // other objects, and a flush (a save) closed the block that the saved stream holds.
        if (first.blockStart != kTextNotPlaced && first.blockStart == blockStart &&
            first.cursor <= appendCursor && appendCursor != kTextNotPlaced)
            appendCursor = first.cursor;
    }
    recordStarts.resize(recordsDone < recordStarts.size() ? recordsDone : recordStarts.size());
}

QelError DTextObject::StartChange() {
    DropUndoneRecords();
    recordStarts.push_back({blockStart, appendCursor});
    recordsDone = uint32_t(recordStarts.size());
    return kQelOk;
}

QelError DTextObject::Undo() {
    if (recordsDone > 0)
        --recordsDone;
    else
        ++undoneUnknown;
    return LetGoOfBlock();
}

QelError DTextObject::Redo() {
    if (undoneUnknown > 0)
        --undoneUnknown;
    else if (recordsDone < recordStarts.size())
        ++recordsDone;
    return LetGoOfBlock();
}

QelError DTextObject::LetGoOfBlock() {
    // Only the windows: the file's own flush answers a full disk, which must not stop an undo.
    QelError e = kQelOk;
    for (DataStream* w : {mainWindow, generalWindow, appendWindow}) {
        const QelError f = w ? w->Flush() : kQelOk;
        if (e == kQelOk)
            e = f;
    }
    if (e != kQelOk || !appendWindow)
        return e;
    // Undo and redo give the stream's end back or put it again as a change left it: the block may be
    // gone or hold other bytes, and the next text starts a block at the end as it then stands.
    if (blockStart != kTextNotPlaced && (e = CloseAppendBlock()) != kQelOk)
        return e;
    generalStart = generalEnd = kTextNotPlaced;
    return kQelOk;
}

// The append window goes back to the whole stream and no block is open: the next text opens one at the
// stream's end as it then stands.
QelError DTextObject::CloseAppendBlock() {
    QelError e = appendWindow->SetBase(0);
    if (e == kQelOk)
        e = appendWindow->SetEnd(kDataStreamUnbounded);
    if (e == kQelOk)
        e = appendWindow->SetBufferSize(kTextAppendBuffer);
    if (e != kQelOk)
        return e;
    blockStart = blockEnd = kTextNotPlaced;
    blockSize = 0;
    appendCursor = kTextNotPlaced;
    return kQelOk;
}

QelError DTextObject::ClearJournal() {
    recordStarts.clear();
    recordsDone = 0;
    undoneUnknown = 0;
    return kQelOk;
}

QelError DTextObject::DiscardRedo() {
    DropUndoneRecords();
    return kQelOk;
}

QelError DTextObject::Flush() {
    QelError e = FlushJournal();
    if (e != kQelOk || blockStart == kTextNotPlaced || !textStream)
        return e;
    uint32_t size = 0;
    e = textStream->GetSize(&size);
    if (e != kQelOk)
        return e;
    // The block is closed either way. A save writes the stream as it stands, and a restore after a
    // crash keeps only what lies past the saved stream's end: text typed later into the rest of a block
    // that the save already wrote would come back as the zeros the file holds there.
    const uint32_t used = blockStart + appendCursor;
    const bool trimmed = size == blockEnd;
    if (trimmed)
        e = textStream->SetSize(used);
    if (e == kQelOk)
        e = CloseAppendBlock();
    if (e != kQelOk)
        return e;
    // The general window must not keep bytes past the new end.
    if (trimmed && generalEnd != kTextNotPlaced && generalEnd > used)
        generalStart = generalEnd = kTextNotPlaced;
    return kQelOk;
}

QelError DTextObject::ReserveBlock() {
    QelError e = appendWindow->Flush();
    uint32_t size = 0;
    if (e == kQelOk)
        e = textStream->GetSize(&size);
    if (e != kQelOk)
        return e;
    // The block starts at the stream's end and ends on a multiple of 512, so that the next block
    // continues it and typed text goes on growing the same piece.
    uint32_t newSize = size % kTextBlockAlignment ? 2 * kTextBlockAlignment - size % kTextBlockAlignment
                                                  : kTextBlockAlignment;
    uint32_t offset = 0;
    e = textStream->AllocateBlock(newSize, false, true, &offset);
    if (e != kQelOk)
        return e;
    // Wide text starts at an even offset.
    if (offset & 1) {
        ++offset;
        --newSize;
    }
    e = appendWindow->SetBase(offset);
    if (e == kQelOk)
        e = appendWindow->SetBufferSize(newSize);
    if (e == kQelOk)
        e = appendWindow->SetEnd(offset + newSize);
    if (e != kQelOk)
        return e;
    blockStart = offset;
    blockEnd = offset + newSize;
    blockSize = newSize;
    appendCursor = 0;
    // A record that began with no block open appends from this block's start.
    if (!recordStarts.empty() && recordsDone == recordStarts.size() &&
        recordStarts.back().blockStart == kTextNotPlaced)
        recordStarts.back() = {offset, 0};
    // The general window may hold bytes of the region the block now covers.
    if (generalStart != kTextNotPlaced && generalStart < blockEnd && blockStart < generalEnd)
        generalStart = generalEnd = kTextNotPlaced;
    return kQelOk;
}

QelError DTextObject::AppendText(VString* text, uint32_t* fc, uint32_t* bytesAppended, bool* complete,
                                 bool* endsWithMark) {
    if (!text || !appendWindow)
        return generalErrInvalidParameter;
    if (complete)
        *complete = false;
    if (endsWithMark)
        *endsWithMark = false;
    if (bytesAppended)
        *bytesAppended = 0;
    QelError e = text->ConvertTo(kVStringUtf16LE);
    if (e != kQelOk)
        return e;
    const uint32_t total = text->GetByteLength();
    if (total & 1)
        return generalErrInvalidParameter;
    if (total == 0) {
        if (complete)
            *complete = true;
        return kQelOk;
    }
    if (appendCursor == kTextNotPlaced || appendCursor + 1 >= blockSize) {
        e = ReserveBlock();
        if (e != kQelOk)
            return e;
    }
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text->GetWideText());
    const uint32_t room = blockSize - appendCursor;
    uint32_t length = (total < room ? total : room) & ~1u;
    bool mark = false;
    for (uint32_t i = 0; i < length; i += 2) {
        const uint16_t unit = uint16_t(ReadU16LE(bytes + i));
        if (unit == 13 || unit == 7) {
            length = i + 2;
            mark = true;
            break;
        }
    }
    e = appendWindow->Seek(0, int32_t(appendCursor));
    if (e == kQelOk)
        e = appendWindow->WriteBytes(bytes, length);
    if (e != kQelOk)
        return e;
    if (fc)
        *fc = blockStart + appendCursor;
    if (bytesAppended)
        *bytesAppended = length;
    if (endsWithMark)
        *endsWithMark = mark;
    appendCursor += length;
    if (length == total) {
        if (complete)
            *complete = true;
        return kQelOk;
    }
    VString rest;
    e = rest.SetWide(reinterpret_cast<const WCHAR*>(text->GetWideText()) + length / 2, (total - length) / 2,
                     kVStringUtf16LE);
    if (e == kQelOk)
        e = text->Assign(&rest);
    return e;
}

QelError DTextObject::UnappendLastCharacter(uint32_t fc) {
    if (appendCursor == kTextNotPlaced || appendCursor < 2)
        return kQelOk;
    if (uint64_t(blockStart) + appendCursor == uint64_t(fc) + 2)
        appendCursor -= 2;
    return kQelOk;
}

QelError DTextObject::PlaceGeneralWindow(uint32_t fc, uint32_t streamSize) {
    if (generalStart != kTextNotPlaced && generalStart <= fc && fc < generalEnd)
        return kQelOk;
    uint32_t start = fc > kTextGeneralWindow / 2 ? fc - kTextGeneralWindow / 2 : 0;
    uint32_t end = streamSize - start < kTextGeneralWindow ? streamSize : start + kTextGeneralWindow;
    // Cut at the main text and at the append block, which other windows buffer.
    const uint32_t ranges[2][2] = {{fcMin, fcMac}, {blockStart, blockEnd}};
    for (const auto& r : ranges) {
        if (r[0] == kTextNotPlaced || r[0] >= r[1])
            continue;
        if (r[1] <= fc) {
            if (r[1] > start)
                start = r[1];
        } else if (r[0] > fc) {
            if (r[0] < end)
                end = r[0];
        }
    }
    QelError e = generalWindow->SetBase(start);
    if (e == kQelOk)
        e = generalWindow->SetEnd(end);
    if (e != kQelOk) {
        generalStart = generalEnd = kTextNotPlaced;
        return e;
    }
    generalStart = start;
    generalEnd = end;
    return kQelOk;
}

QelError DTextObject::GetText(uint32_t fc, uint32_t byteCount, bool wide, VString* out) {
    if (!out || !textStream)
        return generalErrInvalidParameter;
    const uint32_t encoding = wide ? kVStringUtf16LE : kVStringCp1252;
    QelError e = wide ? out->SetWide(nullptr, 0, encoding) : out->SetBytes(nullptr, 0, encoding);
    if (e != kQelOk)
        return e;
    if (wide && (byteCount & 1))
        return generalErrInvalidParameter;
    uint32_t size = 0;
    e = textStream->GetSize(&size);
    if (e != kQelOk)
        return e;
    if (uint64_t(fc) + byteCount > size)
        return wordErrSeekBeyondEnd;

    // Collected whole and handed to out once: appending chunk by chunk would copy the text again for
    // every chunk.
    std::vector<uint8_t> collected;
    collected.reserve(byteCount);
    uint32_t at = fc, remaining = byteCount;
    while (remaining > 0 && e == kQelOk) {
        DataStream* window = nullptr;
        uint32_t base = 0, end = 0;
        if (fcMin <= at && at < fcMac) {
            window = mainWindow;
            base = fcMin;
            end = fcMac;
        } else if (blockStart != kTextNotPlaced && blockStart <= at && at < blockEnd) {
            window = appendWindow;
            base = blockStart;
            end = blockEnd;
        } else {
            e = PlaceGeneralWindow(at, size);
            if (e != kQelOk)
                break;
            window = generalWindow;
            base = generalStart;
            end = generalEnd;
        }
        uint32_t n = end - at < remaining ? end - at : remaining;
        e = window->Seek(0, int32_t(at - base));
        while (e == kQelOk && n > 0) {
            // Whole characters per chunk, so that a wide chunk never splits one.
            const uint32_t chunk = n < kTextScratchSize - 2 ? n : kTextScratchSize - 2;
            uint32_t got = chunk;
            e = window->Read(scratch, &got);
            if (e == kQelOk && got != chunk)
                e = vfileErrEOF;
            if (e != kQelOk)
                break;
            if (wide) {
                MapSymbolCharacters(scratch, chunk);
                for (uint32_t i = 0; i + 1 < chunk; i += 2)
                    if (scratch[i] == 0 && scratch[i + 1] == 0)
                        scratch[i] = '_';
            } else {
                for (uint32_t i = 0; i < chunk; ++i)
                    if (scratch[i] == 0)
                        scratch[i] = '_';
            }
            collected.insert(collected.end(), scratch, scratch + chunk);
            at += chunk;
            remaining -= chunk;
            n -= chunk;
        }
    }
    // An odd tail cannot be a wide character: it is left out.
    const uint32_t usable = uint32_t(wide ? collected.size() & ~size_t(1) : collected.size());
    QelError set = kQelOk;
    if (usable) {
        if (wide) {
            std::vector<WCHAR> units(usable / 2);
            memcpy(units.data(), collected.data(), usable);
            set = out->SetWide(units.data(), usable / 2, encoding);
        } else {
            set = out->SetBytes(reinterpret_cast<const char*>(collected.data()), usable, encoding);
        }
    }
    return e != kQelOk ? e : set;
}

}  // namespace scribon
