// The list definitions of a .doc (the LSTF array at the head of the PlcfLst, FIB pair 73), edited in
// place in the table work stream and journalled for undo and redo. Each definition names its list by
// an lsid, carries the style of each of its nine levels and says whether it is a simple (one-level) list.
#pragma once

#include "word/model/lists/DListObject.h"

#include <cstdint>

struct ListenerMap;

namespace scribon {

class DataStream;
class DListFormatWord;
class DStream;
class IFib;

constexpr uint32_t kLstfSize = 28;
constexpr uint32_t kListLevelCount = 9;
constexpr uint16_t kListNoStyle = 0x0FFF;
constexpr uint8_t kLstfSimpleList = 0x01;

struct LstfRecord {
    uint32_t lsid;
    uint32_t tplc;
    uint16_t styles[kListLevelCount];
    uint8_t flags;
    uint8_t reserved;
};

class DLst : public DListObject {
public:
    DLst();
    ~DLst() override;

    [[nodiscard]] QelError Flush() override;
    [[nodiscard]] QelError OnStreamShift(uint32_t position, int32_t delta, IQelShiftStream* stream) override;

    // Kind 73 only. A table of 2 bytes or less counts as absent (its pair becomes 0, 0); a count whose
    // array does not fit the table is refused (wordErrNotWordDocument). When the override table
    // follows the table directly, the table is cut after its array: the level records behind it
    // belong to the level table.
    [[nodiscard]] QelError Init(const DataObjectContext* context, uint32_t kind) override;
    [[nodiscard]] QelError Load(const DataObjectContext* context) { return Init(context, kListKindListDefinitions); }
    uint16_t GetCount() const override { return count; }
    [[nodiscard]] QelError Clear() override;
    [[nodiscard]] QelError RecreateEmpty(uint8_t recordType) override;
    [[nodiscard]] QelError InsertEntryBytes(uint32_t offset, uint32_t length, const uint8_t* bytes) override;
    [[nodiscard]] QelError RemoveEntryBytes(uint32_t offset, uint32_t length) override;
    [[nodiscard]] QelError InsertRecord(uint32_t offset, uint32_t length, const uint8_t* bytes) {
        return InsertEntryBytes(offset, length, bytes);
    }
    [[nodiscard]] QelError DeleteRecord(uint32_t offset, uint32_t length) { return RemoveEntryBytes(offset, length); }

    // A 2-byte table of count 0 in a new block of the table stream.
    [[nodiscard]] QelError CreateEmpty();
    // An index at or past the count answers success and leaves the record untouched (false in found).
    [[nodiscard]] QelError ReadListRecord(uint32_t index, LstfRecord* record, bool* found = nullptr);
    // The window stands at the definition of lsid, or after the last one when none has it (indexOut
    // then equals the count).
    [[nodiscard]] QelError FindList(uint32_t lsid, uint32_t* indexOut = nullptr);
    // wpdmErrListNotFound when no definition has lsid; generalErrIndexOutOfRange for a level past 8.
    [[nodiscard]] QelError GetLevelStyle(uint32_t lsid, uint32_t level, uint16_t* style);
    // Appends a definition with the nine level styles under an lsid no definition has yet; lsidOut is 0
    // when the table could not be made.
    [[nodiscard]] QelError AddList(const uint16_t styles[kListLevelCount], uint32_t* lsidOut);
    // The same with the format's level styles.
    [[nodiscard]] QelError AddList(DListFormatWord* format, uint32_t* lsidOut);
    // Rewrites a simple definition as a nine-level one (every level takes the first level's style).
    [[nodiscard]] QelError ConvertSimpleList(uint32_t index);
    // The window offset of definition index.
    static uint32_t RecordOffset(uint32_t index) { return 2 + kLstfSize * index; }

    DataStream* window = nullptr;   // owned
    IFib* fib = nullptr;            // borrowed
    DStream* tableStream = nullptr; // borrowed
    ListenerMap* listenerMap = nullptr;
    uint16_t count = 0;

private:
    [[nodiscard]] QelError WriteCount(uint16_t newCount);
};

// Reads and writes an LSTF record in its stored form.
void LstfDecode(const uint8_t bytes[kLstfSize], LstfRecord* record);
void LstfEncode(const LstfRecord& record, uint8_t bytes[kLstfSize]);

}  // namespace scribon
