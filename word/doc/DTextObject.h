// The characters of every story of a .doc document, in the "WordDocument" work stream. Text is
// addressed by byte offset (FC); the piece table says where each CP's character lies. Typed text is
// never written over old text: it is appended in blocks reserved at the end of the stream. Three
// windows read the stream, and no byte is buffered in two of them: one over the main text the file
// came with, one over the current append block, and a general one moved over the rest on demand.
#pragma once

#include "word/model/records/DDataObject.h"

#include <cstdint>
#include <vector>

class VString;

namespace scribon {

class DataStream;

constexpr uint32_t kTextStreamId = 93;
constexpr uint32_t kTextNotPlaced = 0x7fff7fff;
constexpr uint32_t kTextBlockAlignment = 512;
constexpr uint32_t kTextGeneralWindow = 4096;
constexpr uint32_t kTextAppendBuffer = 1024;
constexpr uint32_t kTextScratchSize = 1024;

class DTextObject : public DDataObject {
public:
    DTextObject();
    ~DTextObject() override;
    DTextObject(const DTextObject&) = delete;
    DTextObject& operator=(const DTextObject&) = delete;

    // FlushJournal, then the append block is closed (the next text starts a block at the stream's end);
    // its unused end is given back when it ends the stream.
    [[nodiscard]] QelError Flush() override;
    // The three windows are written through, so typed text reaches the stream at the end of a change.
    [[nodiscard]] QelError FlushJournal() override;
    [[nodiscard]] QelError OnStreamShift(uint32_t position, int32_t delta, IQelShiftStream* stream) override;
    // Each change record notes where appending stood when it began. Once undone records are dropped
    // (a new change after Undo), text they appended at the end of the current block is dead, and the
    // block takes new text from where the first of them began, so typing and undoing over and over does
    // not grow the document. Undo and redo write the windows through and close the block: the model's
    // byte journal of the stream gives its end back or puts it again, and the next text opens a block
    // at the end as it then stands.
    [[nodiscard]] QelError StartChange() override;
    [[nodiscard]] QelError Undo() override;
    [[nodiscard]] QelError Redo() override;
    [[nodiscard]] QelError ClearJournal() override;
    [[nodiscard]] QelError DiscardRedo() override;

    // textStream is borrowed. fcMin <= fcMac <= the stream's size, else wordErrNotWordDocument.
    [[nodiscard]] QelError Init(const DataObjectContext* context, DStream* textStream, uint32_t fcMin,
                                uint32_t fcMac);
    // Appends from the front of text (brought to UTF-16LE; an odd byte length is refused) as much as the
    // current block takes, cut after the first paragraph or cell mark; what was not written stays in
    // text. fc and bytesAppended say where the chunk went.
    [[nodiscard]] QelError AppendText(VString* text, uint32_t* fc, uint32_t* bytesAppended, bool* complete,
                                      bool* endsWithMark);
    // The last character appended, at fc, is given back when nothing was appended after it.
    [[nodiscard]] QelError UnappendLastCharacter(uint32_t fc);
    // out gets the bytes [fc, fc + byteCount) as UTF-16LE (wide) or cp1252 text; U+F0xx becomes U+00xx
    // and a zero character "_". A range that leaves the stream is refused (wordErrSeekBeyondEnd) and
    // out keeps what was read before a failure.
    [[nodiscard]] QelError GetText(uint32_t fc, uint32_t byteCount, bool wide, VString* out);
    // In UTF-16LE bytes, every character U+F0xx becomes U+00xx.
    static void MapSymbolCharacters(uint8_t* buffer, uint32_t byteLength);

    // Fields.
    DStream* textStream = nullptr;    // borrowed
    DataStream* mainWindow = nullptr; // owned; [fcMin, fcMac)
    uint32_t fcMin = 0;
    uint32_t fcMac = 0;
    DataStream* generalWindow = nullptr; // owned
    uint32_t generalStart = kTextNotPlaced;
    uint32_t generalEnd = kTextNotPlaced;
    DataStream* appendWindow = nullptr; // owned
    uint32_t blockStart = kTextNotPlaced;
    uint32_t blockEnd = kTextNotPlaced;
    uint32_t blockSize = 0;
    uint32_t appendCursor = kTextNotPlaced;
    uint8_t* scratch = nullptr; // owned, kTextScratchSize bytes
    // Per change record since the journals were last cleared: block start and append cursor at its
    // start. recordsDone are applied; undoneUnknown counts undone records begun before this object
    // (a reopened document), whose starts are not known.
    struct RecordStart {
        uint32_t blockStart;
        uint32_t cursor;
    };
    std::vector<RecordStart> recordStarts;
    uint32_t recordsDone = 0;
    uint32_t undoneUnknown = 0;

private:
    [[nodiscard]] QelError CloseAppendBlock();
    [[nodiscard]] QelError ReserveBlock();
    // Writes the windows through and closes the append block; the general window reads afresh.
    [[nodiscard]] QelError LetGoOfBlock();
    void DropUndoneRecords();
    [[nodiscard]] QelError PlaceGeneralWindow(uint32_t fc, uint32_t streamSize);
};

}  // namespace scribon
