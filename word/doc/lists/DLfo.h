// The list overrides of a .doc (the PlfLfo, FIB pair 74): each names a list definition by lsid and may
// override the start value or the whole record of single levels. Paragraphs name an override by its
// 1-based index (ilfo). Both the override array and the level-override area behind it are checked
// against the table at load.
#pragma once

#include "foundation/containers/LinkedList.h"
#include "foundation/containers/PairList.h"
#include "word/doc/lists/DLvl.h"

#include <cstdint>
#include <string>

namespace scribon {

constexpr uint32_t kLfoSize = 16;
constexpr uint8_t kLfoLevelStartGiven = 0x10;
constexpr uint8_t kLfoLevelWholeLevel = 0x20;

// One level override as stored, with the level record that follows it when it gives a whole level.
struct LfoLevelOverride {
    uint32_t ilfo;
    int32_t start;
    uint8_t flags; // bits 0-3 the level, 0x10 start given, 0x20 whole level
};

class DLfo : public DListObject {
public:
    DLfo();
    ~DLfo() override;

    [[nodiscard]] QelError Flush() override;
    [[nodiscard]] QelError OnStreamShift(uint32_t position, int32_t delta, IQelShiftStream* stream) override;
    // Kind 74 only. A table of 4 bytes or less counts as absent; a count whose records do not fit the
    // table, or level overrides that run past it, are refused (wordErrNotWordDocument).
    [[nodiscard]] QelError Init(const DataObjectContext* context, uint32_t kind) override;
    [[nodiscard]] QelError Load(const DataObjectContext* context) { return Init(context, kListKindListOverrides); }
    uint16_t GetCount() const override { return count; }
    [[nodiscard]] QelError Clear() override;
    [[nodiscard]] QelError RecreateEmpty(uint8_t recordType) override;
    // A 16-byte override record in, with its empty entry at the end of the level-override area; or out.
    [[nodiscard]] QelError InsertEntryBytes(uint32_t offset, uint32_t length, const uint8_t* bytes) override;
    [[nodiscard]] QelError RemoveEntryBytes(uint32_t offset, uint32_t length) override;
    [[nodiscard]] QelError InsertRecord(uint32_t offset, uint32_t length, const uint8_t* bytes) {
        return InsertEntryBytes(offset, length, bytes);
    }
    [[nodiscard]] QelError DeleteRecord(uint32_t offset, uint32_t length) { return RemoveEntryBytes(offset, length); }
    [[nodiscard]] QelError CreateEmpty();

    // wpdmErrIndexOutOfRange for an ilfo of 0 or past the count.
    [[nodiscard]] QelError GetListId(uint32_t ilfo, uint32_t* lsid);
    // A new override of lsid without level overrides; ilfoOut is its 1-based index.
    [[nodiscard]] QelError AddOverride(uint32_t lsid, uint32_t* ilfoOut);
    bool FindLevelOverride(uint32_t ilfo, uint32_t level);
    // Applies override ilfo's level override of level to a level read from the list: a whole level
    // replaces lvl (keeping its start value unless the override gives one), a start value replaces
    // the start. startGiven reports the start flag.
    [[nodiscard]] QelError ReadLevelOverride(uint32_t ilfo, uint32_t level, LvlRecord* lvl, uint8_t* papx,
                                             uint8_t* chpx, std::u16string* text, bool* startGiven);
    // Level override number index (in file order) as stored; lvl and the buffers receive its level
    // record when it gives a whole level.
    [[nodiscard]] QelError ReadLevelOverrideAt(uint32_t index, LfoLevelOverride* entry, LvlRecord* lvl,
                                               uint8_t* papx, uint8_t* chpx, std::u16string* text);
    uint32_t LevelOverrideCount() const { return levelOverrides.count; }

    DataStream* window = nullptr; // owned
    IFib* fib = nullptr;
    DStream* tableStream = nullptr;
    ListenerMap* listenerMap = nullptr;
    uint16_t count = 0;
    LinkedList levelCounts;  // clfolvl of each override
    PairList levelOverrides; // (window offset, override index | flags << 16), in file order

private:
    [[nodiscard]] QelError WriteCount(uint16_t newCount);
    [[nodiscard]] QelError ReadLevelCounts();
    [[nodiscard]] QelError IndexLevelOverrides();
    [[nodiscard]] QelError SeekLevelOverride(uint32_t overrideIndex, uint32_t level, uint32_t* pairIndex);
};

}  // namespace scribon
