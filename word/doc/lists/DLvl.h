// The level records of a .doc's lists (the LVL records behind the LSTF array of the PlcfLst, up to the
// override table), nine per list once loaded: simple lists get default levels 1 to 8, and a level area
// too short for its lists (or one that is not where the override table says) is replaced by default
// levels for every list. Levels are found through an index sorted by lsid; an override of the override
// table (DLfo) may replace a level's start value or the whole level.
#pragma once

#include "foundation/containers/PairList.h"
#include "word/doc/lists/DLst.h"

#include <cstdint>
#include <string>

namespace scribon {

class DLfo;
class DListFormatWord;

constexpr uint32_t kLvlFixedSize = 28;
constexpr uint32_t kLvlDefaultSize = 50;
constexpr uint32_t kLvlMaxGrpprl = 255;
constexpr uint8_t kLvlNoRestart = 0x08;
constexpr uint8_t kLvlWrittenByProgram = 0x10;

// The fixed part of an LVL record, as stored.
struct LvlRecord {
    int32_t start;
    uint8_t nfc;
    uint8_t flags; // bits 0-1 alignment, bit 3 no restart
    uint8_t placeholders[9];
    uint8_t follow;
    int32_t indent;
    uint32_t reserved;
    uint8_t cbChpx;
    uint8_t cbPapx;
    uint16_t restart; // low 4 bits: the restart limit
};

// What GetLevelInfo reports of a level.
struct ListLevelInfo {
    int32_t start;
    uint8_t nfc;
    uint8_t flags;
    uint16_t restart;
    bool startGiven;
};

void LvlDecodeFixed(const uint8_t bytes[kLvlFixedSize], LvlRecord* record);
void LvlEncodeFixed(const LvlRecord& record, uint8_t bytes[kLvlFixedSize]);
// Moves the window past one LVL record; wordErrNumberingNotFound when the window's rest is too short.
[[nodiscard]] QelError SkipLvl(DataStream* window);
// Reads one LVL record at the window's position: papx and chpx (kLvlMaxGrpprl bytes each) and text
// may be null to skip them. wordErrNumberingNotFound when the record runs past the window.
[[nodiscard]] QelError ReadLvl(DataStream* window, LvlRecord* record, uint8_t* papx, uint8_t* chpx,
                               std::u16string* text);
// The program's default levels first .. first + n - 1, 50 bytes each, appended to out.
void BuildDefaultLevels(uint32_t first, uint32_t n, std::string* out);

class DLvl : public DListObject {
public:
    // The definitions and overrides are borrowed; the definitions are loaded first.
    DLvl(DLst* lists, DLfo* overrides);
    ~DLvl() override;

    [[nodiscard]] QelError Flush() override;
    [[nodiscard]] QelError OnStreamShift(uint32_t position, int32_t delta, IQelShiftStream* stream) override;
    // Kind 94 only.
    [[nodiscard]] QelError Init(const DataObjectContext* context, uint32_t kind) override;
    [[nodiscard]] QelError Load(const DataObjectContext* context) { return Init(context, kListKindCustomLevels); }
    uint16_t GetCount() const override { return count; }
    [[nodiscard]] QelError Clear() override;
    [[nodiscard]] QelError RecreateEmpty(uint8_t recordType) override;
    // One list's nine levels in, or out; the index is built again.
    [[nodiscard]] QelError InsertEntryBytes(uint32_t offset, uint32_t length, const uint8_t* bytes) override;
    [[nodiscard]] QelError RemoveEntryBytes(uint32_t offset, uint32_t length) override;
    [[nodiscard]] QelError InsertRecord(uint32_t offset, uint32_t length, const uint8_t* bytes) {
        return InsertEntryBytes(offset, length, bytes);
    }
    [[nodiscard]] QelError DeleteRecord(uint32_t offset, uint32_t length) { return RemoveEntryBytes(offset, length); }
    // A new 4-byte block of the table stream becomes the (empty) level area.
    [[nodiscard]] QelError CreateEmpty();

    // The window stands at level of the list override ilfo names; wpdmErrListNotFound when no list has
    // the override's lsid.
    [[nodiscard]] QelError SeekLevel(uint32_t ilfo, uint32_t level);
    // The same for the list with lsid itself.
    [[nodiscard]] QelError SeekListLevel(uint32_t lsid, uint32_t level);
    // The level of override ilfo with the override's own level override applied. papx and chpx hold
    // kLvlMaxGrpprl bytes; every out-argument but lvl may be null.
    [[nodiscard]] QelError ReadLevel(uint32_t ilfo, uint32_t level, LvlRecord* lvl, uint8_t* papx, uint8_t* chpx,
                                     std::u16string* text, bool* startGiven);
    // The level of the list itself (no override applied).
    [[nodiscard]] QelError ReadListLevel(uint32_t lsid, uint32_t level, LvlRecord* lvl, uint8_t* papx,
                                         uint8_t* chpx, std::u16string* text);
    [[nodiscard]] QelError GetLevelInfo(uint32_t ilfo, uint32_t level, ListLevelInfo* info);
    // The level's paragraph or character property bytes, copied into bytes (kLvlMaxGrpprl bytes).
    [[nodiscard]] QelError GetLevelPapx(uint32_t ilfo, uint32_t level, uint8_t* bytes, uint32_t* length);
    [[nodiscard]] QelError GetLevelChpx(uint32_t ilfo, uint32_t level, uint8_t* bytes, uint32_t* length);
    // The lowest level whose items restart the numbering of level.
    static uint32_t GetRestartLevel(uint32_t level, const ListLevelInfo& info);
    // Nine LVL records of a new list (the list the definitions added last), journalled as one record.
    [[nodiscard]] QelError AppendLevelBytes(const uint8_t* bytes, uint32_t length);
    // The format's levels written as LVL records and appended.
    [[nodiscard]] QelError AppendLevels(DListFormatWord* format);
    // Loads the nine levels of override ilfo's list into the format (no level override applied).
    [[nodiscard]] QelError LoadListLevels(uint32_t ilfo, DListFormatWord* format);

    // Rebuilds the lsid index; a level area too short for the lists is replaced by default levels.
    [[nodiscard]] QelError IndexLevels();

    DLst* lists = nullptr;      // borrowed
    DLfo* overrides = nullptr;  // borrowed
    DataStream* window = nullptr; // owned
    DStream* tableStream = nullptr;
    ListenerMap* listenerMap = nullptr;
    uint16_t count = 0;
    // (window offset of a list's first level, lsid), ascending by lsid.
    PairList levelIndex;
    // True when the level area was rebuilt from default levels at load.
    bool rebuiltAtLoad = false;
    // The window offset after the last list's levels (surplus bytes may follow).
    uint32_t levelsEnd = 0;

private:
    [[nodiscard]] QelError IndexOnce();
    [[nodiscard]] QelError RebuildWithDefaults();
};

}  // namespace scribon
