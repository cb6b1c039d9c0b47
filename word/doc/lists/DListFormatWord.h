// The .doc list format: nine level records read from or written as LVL records, the three families of
// presets over the program's preset tables, and the number text of a level for previews.
#pragma once

#include "foundation/containers/LinkedList.h"
#include "word/model/lists/IListFormat.h"

#include <cstdint>
#include <string>
#include <vector>

namespace scribon {

class DataStream;
class IListInfoProvider;

// One level of a list format; owns its text, descriptors and property bytes.
struct ListFormatLevel {
    ListFormatLevel();
    ~ListFormatLevel();
    ListFormatLevel(const ListFormatLevel&) = delete;
    ListFormatLevel& operator=(const ListFormatLevel&) = delete;

    int32_t start = 0;
    uint8_t nfc = 0;
    uint8_t alignment = 0;
    uint8_t noRestart = 0;
    uint8_t follow = 0;
    uint16_t style = 0x0FFF;
    std::u16string text;
    DParaFormat* paraFormat = nullptr; // owned
    DCharFormat* charFormat = nullptr; // owned
    std::vector<uint8_t> chpx;
    std::vector<uint8_t> papx;
};

class DListFormatWord : public IListFormat {
public:
    // Reference count 1, kind 3 (a list of the document), no levels.
    DListFormatWord();

    IListFormat* AddRef() override;
    uint32_t Release() override;
    [[nodiscard]] QelError GetLevelNumberFormat(uint32_t level, uint8_t* nfc) override;
    bool IsSameFormat(IListFormat* other) override;
    // text must be given (wordErrMemoryError otherwise). Levels above 8 count as 8.
    [[nodiscard]] QelError BuildNumberText(uint32_t level, uint32_t count, VString* text) override;
    [[nodiscard]] QelError GetLevelParagraphFormat(uint32_t level, DParaFormat** format) override;
    [[nodiscard]] QelError GetLevelCharacterFormat(uint32_t level, DCharFormat** format) override;
    uint32_t GetKind() const override { return kind; }

    uint32_t LevelCount() const { return levels.count; }
    // The level record, or null past the count.
    ListFormatLevel* GetLevel(uint32_t level);
    // Replaces the levels by the nine LVL records at the window's position.
    [[nodiscard]] QelError LoadLevels(DataStream* window);
    // Every level as an LVL record, appended to out.
    [[nodiscard]] QelError WriteLevels(std::string* out);
    // One level as an LVL record. Property lists longer than a length byte can say are cut after the
    // last whole sprm that fits.
    [[nodiscard]] static QelError WriteLvl(const ListFormatLevel& level, std::string* out);
    [[nodiscard]] QelError GetLevelStyle(uint32_t level, uint16_t* style);
    [[nodiscard]] QelError SetLevelStyle(uint32_t level, uint16_t style);
    [[nodiscard]] QelError DecodeLevelFormats(IListInfoProvider* provider);
    [[nodiscard]] QelError EncodeLevelFormats(IListInfoProvider* provider);
    [[nodiscard]] QelError ApplyNumberedPreset(IListInfoProvider* provider, uint32_t preset);
    [[nodiscard]] QelError ApplyBulletPreset(IListInfoProvider* provider, uint32_t preset);
    [[nodiscard]] QelError ApplyOutlinePreset(IListInfoProvider* provider, uint32_t preset);
    // Takes ownership of a level record, appended after the others.
    [[nodiscard]] QelError AppendLevel(ListFormatLevel* level);
    void DeleteLevels();

    uint32_t presetFlag = 0;
    LinkedList levels; // ListFormatLevel*, owned, in level order
    uint32_t referenceCount = 1;
    uint32_t kind = kListFormatDocument;

protected:
    ~DListFormatWord() override;

private:
    [[nodiscard]] QelError ApplyPreset(IListInfoProvider* provider, uint32_t preset, uint32_t family);
};

}  // namespace scribon
