// The theme part (and a theme override part): its twelve scheme colours, the Latin typefaces of its major
// and minor fonts and where the style lists of its format scheme stand; it answers the scheme-colour
// lookups of colour resolution and reads a shape's line from its line reference. And the view-properties
// part, read only as far as the outline view's slide list, so that a deleted slide's entry can go.
#pragma once

#include "slides/pptx/DXmlCommonPart.h"

#include <string>

namespace vistrel {

class DXmlRelationshipPart;

constexpr uint32_t kPositionUnset = 0x7FFE7FFE;
constexpr uint32_t kUnknownSchemeColor = 0xCCCCCC;

class DXmlThemePart : public DXmlCommonPart {
public:
    DXmlThemePart();
    // The base's load, then Parse.
    [[nodiscard]] QelError LoadPart(const PartLoadRequest& request, FontTable* fonts, StringList* pictureNames) override;
    // Reads the theme: ssdmErrFileNotRecognized without a:theme or a:themeOverride.
    [[nodiscard]] QelError Parse();
    // 0x00BBGGRR of a scheme colour number; kUnknownSchemeColor for phClr and numbers outside the scheme.
    uint32_t GetSchemeColor(uint32_t number) const;
    // The idx-th a:ln (from 1) of the line style list into the record; nothing for idx 0 or no list.
    [[nodiscard]] QelError ReadLineStyle(uint32_t idx, ShapeProperties* shape);
    // The idx-th fill (from 1) of the background fill style list: *kind gets its kBackground* bit (0 for
    // no fill or none found), the record and colours what a solid or gradient fill gives.
    [[nodiscard]] QelError ReadBackgroundStyle(uint32_t idx, ShapeProperties* shape, ColorSpec* first,
                                               ColorSpec* second, uint32_t* kind);

    uint32_t majorFont = 0;
    uint32_t minorFont = 0;
    bool hasMajorFont = false;
    bool hasMinorFont = false;
    uint32_t bgFillStyleListPosition = kPositionUnset;
    uint32_t effectStyleListPosition = kPositionUnset;
    uint32_t fillStyleListPosition = kPositionUnset;
    uint32_t lineStyleListPosition = kPositionUnset;
    uint32_t dk1 = 0, lt1 = 0, dk2 = 0, lt2 = 0;
    uint32_t accent[6] = {};
    uint32_t hlink = 0, folHlink = 0;

private:
    [[nodiscard]] QelError ReadThemeElements(const XmlToken& element);
    [[nodiscard]] QelError ReadFontScheme(const XmlToken& element);
    [[nodiscard]] QelError ReadFormatScheme(const XmlToken& element);
    [[nodiscard]] QelError ReadColorScheme(const XmlToken& element);
};

// What the view-properties part needs of the presentation: a slide's part name by its index.
class IXmlSlideListSource {
public:
    [[nodiscard]] virtual QelError GetSlidePartName(uint32_t slideIndex, std::string* partName) = 0;

protected:
    ~IXmlSlideListSource() = default;
};

class DXmlViewPropsPart : public DXmlCommonPart {
public:
    // Keeps the relationships and the slide list source (both borrowed), loads the part, then Parse.
    [[nodiscard]] QelError Open(const PartLoadRequest& request, DXmlRelationshipPart* relationships,
                                IXmlSlideListSource* slides, FontTable* fonts, StringList* pictureNames);
    // Finds the outline view's slide list; an unreadable part or one without p:viewPr has none (success).
    [[nodiscard]] QelError Parse();
    // Removes that slide's entry from the outline slide list (recorded for undo); nothing when absent.
    [[nodiscard]] QelError OnSlideDeleted(uint32_t slideIndex);
    // The same for a slide known by its part name.
    [[nodiscard]] QelError RemoveSlideEntry(const std::string& slidePartName);
    [[nodiscard]] QelError OnShift(uint32_t position, int32_t delta, uint32_t count) override;

    uint32_t OutlineSlideListPosition() const { return outlineSlideListPosition; }

private:
    DXmlRelationshipPart* relationshipPart = nullptr; // borrowed
    IXmlSlideListSource* slides = nullptr;            // borrowed
    uint32_t outlineSlideListPosition = kPositionUnset;
};

}  // namespace vistrel
