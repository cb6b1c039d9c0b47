// The presentation part ("ppt/presentation.xml") of an open .pptx: the slide list, the master list, the
// slide size and where the default text style and the custom shows stand. Slides are added, deleted and
// reordered by editing the slide list's bytes in place; every edit is recorded in the part's change file,
// so a change of the model can be undone, redone and replayed after a crash.
#pragma once

#include "slides/model/IModel.h"
#include "slides/model/PresTextProperties.h"
#include "slides/pptx/DXmlCommonPart.h"
#include "slides/pptx/DXmlThemePart.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vistrel {

class DXmlRelationshipPart;
struct SavedStateFile;

constexpr uint32_t kPresentationNoOffset = 0x7FFE7FFE;
constexpr uint32_t kFirstSlideId = 256;
constexpr uint32_t kLastSlideId = 0x7FFFFFFF;
constexpr uint32_t kFirstMasterIdWithoutAttribute = 0x80000001;
constexpr uint32_t kDefaultTextStyleLevels = 9;

// The relationship types the model follows, compared whole.
constexpr const char kRelTypeOfficeDocument[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
constexpr const char kRelTypeSlide[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide";
constexpr const char kRelTypeTheme[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme";
constexpr const char kRelTypeThemeOverride[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/themeOverride";
constexpr const char kRelTypeTableStyles[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/tableStyles";
constexpr const char kRelTypePresProps[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/presProps";
constexpr const char kRelTypeViewProps[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/viewProps";

struct PresentationListEntry {
    uint32_t id = 0;
    std::string relationshipId;
};

class DXmlPresentationPart : public DXmlCommonPart, public IXmlSlideListSource {
public:
    // Loads the part and reads it; then, unless the document is being restored (saved states 4 and 8),
    // stores the next slide id in the saved state.
    [[nodiscard]] QelError LoadPresentation(const PartLoadRequest& request,
                                            DXmlRelationshipPart* relationships, FontTable* fonts,
                                            StringList* pictureNames, SavedStateFile* savedState);
    [[nodiscard]] QelError Parse();

    [[nodiscard]] QelError Undo(uint8_t* changed) override;
    [[nodiscard]] QelError Redo(uint8_t* changed) override;
    [[nodiscard]] QelError OnShift(uint32_t position, int32_t delta, uint32_t count) override;

    uint32_t SlideCount() const { return uint32_t(slides.size()); }
    const std::vector<PresentationListEntry>& Slides() const { return slides; }
    const std::vector<PresentationListEntry>& Masters() const { return masters; }
    // ssdmErrInvalidSlideIndex beyond the list.
    [[nodiscard]] QelError GetSlideEntry(uint32_t index, PresentationListEntry* out) const;
    // ssdmErrSlideNotFound for an id not listed.
    [[nodiscard]] QelError FindSlideIndex(uint32_t id, uint32_t* index) const;
    // The part the entry's relationship names (ssdmErrXmlRelationshipNotFound when it names none).
    [[nodiscard]] QelError GetSlideTarget(const PresentationListEntry& entry, std::string* partName);
    [[nodiscard]] QelError GetMasterTarget(uint32_t masterId, std::string* partName);
    [[nodiscard]] QelError FindMasterByTarget(const std::string& partName, uint32_t* masterId);
    [[nodiscard]] QelError GetPresPropsTarget(std::string* partName);
    [[nodiscard]] QelError GetViewPropsTarget(std::string* partName);
    // Level 0 to 8; nothing is written when the part has no default text style. Every master shares the
    // style, so its theme fonts (+mj-lt, +mn-lt) take the faces of `fontTheme`, the asking slide's theme
    // (the presentation's own theme when null).
    [[nodiscard]] QelError GetDefaultTextStyle(uint32_t level, ParagraphProperties* paragraph,
                                               CharacterProperties* character,
                                               const DXmlThemePart* fontTheme = nullptr);
    [[nodiscard]] QelError GetSlidePartName(uint32_t slideIndex, std::string* partName) override;

    // The slide list edits. Each inserts or deletes bytes with a record for undo.
    [[nodiscard]] QelError AddSlide(uint32_t position, const std::string& slidePartName);
    [[nodiscard]] QelError DeleteSlide(uint32_t index);
    // ids: every listed slide id once, in the wanted order (ssdmErrSlideNotFound otherwise, nothing done).
    [[nodiscard]] QelError ReorderSlides(const uint32_t* ids, uint32_t count);

    int32_t SlideWidth() const { return slideWidth; }
    int32_t SlideHeight() const { return slideHeight; }
    uint32_t SlideListOffset() const { return slideListOffset; }
    uint32_t DefaultTextStyleOffset() const { return defaultTextStyleOffset; }
    uint32_t CustomShowListOffset() const { return customShowListOffset; }
    DXmlRelationshipPart* Relationships() const { return relationships; }

private:
    struct ElementRange {
        uint32_t start = 0;
        uint32_t end = 0;
        uint32_t id = 0;
        bool idValid = false;
        std::string relationshipId;
    };
    [[nodiscard]] QelError ReadMasterList();
    // The slide list element at the kept offset: every p:sldId's byte range and attributes.
    [[nodiscard]] QelError LocateSlideElements(std::vector<ElementRange>* ranges);
    [[nodiscard]] QelError RereadSlideList();
    [[nodiscard]] QelError ListFromRanges(const std::vector<ElementRange>& ranges);
    [[nodiscard]] QelError InsertAt(uint32_t position, const std::string& bytes);
    [[nodiscard]] QelError DeleteAt(uint32_t position, uint32_t count);
    [[nodiscard]] QelError DeleteFromCustomShows(const std::string& slidePartName);
    [[nodiscard]] QelError NextSlideId(uint32_t* id);

    uint32_t slideListOffset = 0;
    uint32_t spareOffsets[2] = {kPresentationNoOffset, kPresentationNoOffset};
    std::vector<PresentationListEntry> slides;
    std::vector<PresentationListEntry> masters;
    int32_t slideWidth = 5760;
    int32_t slideHeight = 4320;
    uint32_t defaultTextStyleOffset = kPresentationNoOffset;
    struct StyleLevel {
        bool loaded = false;
        const DXmlThemePart* fontTheme = nullptr; // the theme the level was read for
        ParagraphProperties paragraph{};
        CharacterProperties character{};
    };
    StyleLevel styleLevels[kDefaultTextStyleLevels];
    SavedStateFile* savedState = nullptr;          // borrowed
    DXmlRelationshipPart* relationships = nullptr; // borrowed
    uint32_t customShowListOffset = kPresentationNoOffset;
    uint32_t nextMasterId = kFirstMasterIdWithoutAttribute;
};

// A decimal attribute value of 1 to 10 digits that fits 32 bits; false for anything else.
bool ReadStrictDecimal(const char* text, uint32_t length, uint32_t* value);

}  // namespace vistrel
