// The style sheet of a Word 97-2003 document, read in place in the table work stream: each style's base
// and next style and its paragraph and character property exceptions (UPXs), which the sprm engine
// applies, and a cache of the properties the model resolves per style. A document without a style
// sheet gets the default one appended to its table stream. The program edits no style.
#pragma once

#include "word/model/records/DDataObject.h"
#include "word/model/records/PropertyRecords.h"

#include <cstdint>

class IQelStream;
class VString;

namespace scribon {

class DataStream;
struct FibData;

constexpr uint32_t kStshFibPairOriginal = 0;
constexpr uint32_t kStshFibPair = 1;
constexpr uint32_t kStshStreamId = 1;
constexpr uint32_t kStshNotRead = 0x7FFE7FFE;
constexpr uint32_t kStshNoStyle = 0xFFF;
constexpr uint32_t kStshDefaultSize = 146;

class DStsh : public DDataObject {
public:
    DStsh();
    ~DStsh() override;
    DStsh(const DStsh&) = delete;
    DStsh& operator=(const DStsh&) = delete;

    [[nodiscard]] QelError Flush() override;
    [[nodiscard]] QelError OnStreamShift(uint32_t position, int32_t delta, IQelShiftStream* stream) override;

    // A sheet that does not fit its FIB pair or the table stream, or a count of entries that do not fit
    // (an entry starting outside the sheet) is refused with wordErrNotWordDocument. A last entry longer
    // than the sheet is read as cut at the sheet's end.
    [[nodiscard]] QelError Init(const DataObjectContext* context);
    // Appends the 146-byte default sheet at the end of file and points FIB pairs 0 and 1 at it in fib
    // and/or fibData (either may be null).
    [[nodiscard]] static QelError WriteDefaultStyleSheet(IQelStream* file, IFib* fib, FibData* fibData);

    uint32_t GetStyleCount() const { return cstd == kStshNotRead ? 0 : cstd; }
    // 0xFFF for an empty or unknown style.
    uint32_t GetBaseStyle(uint32_t istd);
    // istd itself for an empty or unknown style.
    uint32_t GetNextStyle(uint32_t istd);
    // False for an empty slot (or one too short for its style words) and past the count.
    bool HasStyle(uint32_t istd);
    // The style's kind: 1 paragraph, 2 character, 3 table, 4 list; 0 for an empty or unknown style.
    uint32_t GetStyleKind(uint32_t istd);
    // The style's name; empty for an empty slot. wordErrNotWordDocument when it runs past its entry.
    [[nodiscard]] QelError GetStyleName(uint32_t istd, VString* name);
    // Copies the style's PAPX and CHPX (each buffer may be null; counts are set to 0 first); cbOther
    // gets the bytes of the UPXs passed over. A UPX is clipped to its entry; one larger than its buffer
    // is refused (generalErrInvalidParameter) with its count set to the size needed.
    [[nodiscard]] QelError GetStyleUpx(uint32_t istd, uint32_t* cbPapx, uint8_t* papx, uint32_t papxCapacity,
                                       uint32_t* cbChpx, uint8_t* chpx, uint32_t chpxCapacity, uint32_t* cbOther);

    // The cache of resolved properties; the getters answer false when the style has none stored.
    [[nodiscard]] QelError SetCachedPap(uint32_t istd, const ParagraphProperties* pap);
    bool GetCachedPap(uint32_t istd, ParagraphProperties* pap) const;
    [[nodiscard]] QelError SetCachedChp(uint32_t istd, const CharacterProperties* chp);
    bool GetCachedChp(uint32_t istd, CharacterProperties* chp) const;

    DataStream* headerWindow = nullptr; // owned; cbStshi and the STSHI
    DataStream* entryWindow = nullptr;  // owned; the style entries
    uint32_t cstd = kStshNotRead;
    uint32_t cbStshi = 0;
    uint32_t cbSTDBaseInFile = 0;
    uint16_t defaultFonts[3] = {};
    uint32_t* entryOffsets = nullptr; // owned, cstd offsets inside entryWindow
    struct CacheEntry {
        ParagraphProperties* pap; // owned
        CharacterProperties* chp; // owned
        void* reserved;
    };
    CacheEntry* cache = nullptr; // owned, cacheCount entries
    uint32_t cacheCount = 0;

private:
    // The entry's cbStd and its first two words; false for an empty or unknown slot.
    [[nodiscard]] QelError ReadStdHeader(uint32_t istd, uint32_t* cbStd, uint16_t* word2, uint16_t* word4, bool* present);
    // Where the UPXs start inside the entry window, after the name.
    [[nodiscard]] QelError LocateUpxs(uint32_t istd, uint32_t cbStd, uint32_t* upxOffset, VString* name);
    void FreeAll();
};

}  // namespace scribon
