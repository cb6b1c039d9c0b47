// The .docx list formats and list manager: nine levels held in memory, filled from the built-in presets
// or from a list of the numbering part, handed to the bullets-and-numbering gallery and written back
// into the numbering part as a new list when the user applies one.
#pragma once

#include "word/docx/DXmlNumbersPart.h"
#include "word/model/lists/DListManagerBase.h"
#include "word/model/lists/IListFormat.h"

#include <cstdint>
#include <string>

namespace scribon {

class DXmlFontsPart;
class DXmlStylesPart;

constexpr uint32_t kXmlListLevels = 9;

struct XmlListLevel {
    XmlListLevel() = default;
    ~XmlListLevel();
    XmlListLevel(const XmlListLevel&) = delete;
    XmlListLevel& operator=(const XmlListLevel&) = delete;

    int32_t start = 0;
    uint8_t format = 0;                // 0 decimal .. 5 ordinal, 23 bullet, 255 none
    uint8_t justification = 0;         // 0 left, 1 centre, 2 right
    uint8_t follower = 0;              // 0 tab, 1 space, 2 nothing
    uint8_t restart = 0;               // the level after which the numbering starts again
    std::u16string text;               // units 0 to 8 stand for the numbers of those levels
    DParaFormat* paraFormat = nullptr; // owned
    DCharFormat* charFormat = nullptr; // owned
};

class DXmlListFormat : public IListFormat, public IXmlListDefinition {
public:
    // One reference, a list of the document, levels empty.
    DXmlListFormat(DXmlStylesPart* styles, DXmlFontsPart* fonts, DXmlNumbersPart* numbers);

    IListFormat* AddRef() override;
    uint32_t Release() override;
    [[nodiscard]] QelError GetLevelNumberFormat(uint32_t level, uint8_t* format) override;
    // Same levels: start, number format, justification, follower, restart level, text, the number's
    // paragraph look and character look (font names aside: the font index decides).
    bool IsSameFormat(IListFormat* other) override;
    // The level's text with every placeholder numbered with count; levels above 8 count as 8;
    // wordErrMemoryError without a string or when the level has no text.
    [[nodiscard]] QelError BuildNumberText(uint32_t level, uint32_t count, VString* text) override;
    [[nodiscard]] QelError GetLevelParagraphFormat(uint32_t level, DParaFormat** format) override;
    [[nodiscard]] QelError GetLevelCharacterFormat(uint32_t level, DCharFormat** format) override;
    uint32_t GetKind() const override { return kind; }

    uint32_t GetListKind() const override { return kind; }
    uint32_t GetSourceListId() const override { return sourceListId; }
    [[nodiscard]] QelError GetLevelDefinition(uint32_t level, XmlListLevelDefinition* out) const override;

    // Fills every level from a preset (kind 0 bullets, 1 numbered, 2 multilevel; preset 0 to 4).
    [[nodiscard]] QelError LoadPreset(uint32_t presetKind, uint32_t preset);
    // Fills every level from the numbering part's list of that numbering id.
    [[nodiscard]] QelError LoadDocumentList(uint32_t numId);

    uint32_t referenceCount = 1;
    uint32_t kind = kListFormatDocument;
    XmlListLevel levels[kXmlListLevels];
    uint32_t sourceListId = 0;
    DXmlStylesPart* styles = nullptr;   // borrowed
    DXmlFontsPart* fonts = nullptr;     // borrowed
    DXmlNumbersPart* numbers = nullptr; // borrowed

protected:
    ~DXmlListFormat() override = default;

private:
    // New paragraph and character formats of a level from the document defaults.
    [[nodiscard]] QelError ResetLevelFormats(XmlListLevel* level, const ParagraphProperties* pap,
                                             const CharacterProperties* chp);
};

class DXmlListManager : public DListManagerBase {
public:
    // The model keeps ownership of all four.
    [[nodiscard]] QelError Init(DRangePlex* listSource, DXmlNumbersPart* numbers, DXmlStylesPart* styles,
                                DXmlFontsPart* fonts);
    IListFormat* CreateListFormat() override;
    [[nodiscard]] QelError ApplyNumberedPreset(IListFormat* format, uint32_t index) override;
    [[nodiscard]] QelError ApplyBulletPreset(IListFormat* format, uint32_t index) override;
    [[nodiscard]] QelError ApplyOutlinePreset(IListFormat* format, uint32_t index) override;
    [[nodiscard]] QelError LoadList(IListFormat* format, uint32_t listId) override;

    DXmlNumbersPart* numbers = nullptr; // borrowed
    DXmlStylesPart* styles = nullptr;   // borrowed
    DXmlFontsPart* fonts = nullptr;     // borrowed
};

}  // namespace scribon
