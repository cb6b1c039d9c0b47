// The presentation's table styles: the records a table style is kept in (which the slide tables apply to
// their cells), and the table-style part, which reads every a:tblStyle of its a:tblStyleLst after one
// built-in style and lets tables find their style by id. The part is read only.
#pragma once

#include "slides/pptx/DXmlCommonPart.h"

#include <string>
#include <vector>

namespace vistrel {

constexpr char kBuiltInTableStyleId[] = "{5940675A-B579-460E-94D1-54222C63F5DA}";
constexpr uint32_t kTableStyleBorderWidth = 50800; // EMU, the width of a border a style supplies

struct TableStylePart {
    bool bold;
    bool italic;
    ColorSpec fill;
    ColorSpec textColour;
    ColorSpec left;
    ColorSpec right;
    ColorSpec top;
    ColorSpec bottom;
};

// The thirteen parts, in the record's order.
enum TableStylePartIndex : uint32_t {
    kTsNeCell = 0,
    kTsSeCell,
    kTsNwCell,
    kTsSwCell,
    kTsFirstCol,
    kTsLastCol,
    kTsFirstRow,
    kTsLastRow,
    kTsBand1H,
    kTsBand2H,
    kTsBand1V,
    kTsBand2V,
    kTsWholeTbl,
    kTableStylePartCount
};

struct TableStyle {
    std::string styleId; // kept whole, however long, and compared whole
    TableStylePart parts[kTableStylePartCount]{};
    ColorSpec background{};
};

bool TableStylePartHasProperties(const TableStylePart& part);
// The built-in style: wholeTbl with text colour tx1 and dk1 borders, everything else empty.
void MakeBuiltInTableStyle(TableStyle* style);
// The element name of a part ("a:wholeTbl"), or null past the last.
const char* TableStylePartElement(uint32_t index);

class DXmlTableStylePart : public DXmlCommonPart {
public:
    // Puts the built-in style first, then the base's load.
    [[nodiscard]] QelError LoadPart(const PartLoadRequest& request, FontTable* fonts, StringList* pictureNames) override;
    // Reads the part's styles into the list: ssdmErrFileNotRecognized without a:tblStyleLst (the list keeps
    // the built-in style alone); a reading error ends it with the styles read so far kept.
    [[nodiscard]] QelError ReadStyleList();
    // The style of that id; with an out-argument and no match (or no id), the first style of the list.
    bool FindStyle(const char* id, const TableStyle** out) const;

    const std::vector<TableStyle>& Styles() const { return styles; }

private:
    [[nodiscard]] QelError ReadTableStyle(TableStyle* style);
    [[nodiscard]] QelError ReadCellStyle(TableStylePart* part);
    [[nodiscard]] QelError ReadCellTextStyle(const XmlToken& element, TableStylePart* part);
    [[nodiscard]] QelError ReadBorder(ColorSpec* colour);
    [[nodiscard]] QelError ReadFillColour(const XmlToken& element, ColorSpec* colour);
    // a:fillRef or a:lnRef (start tag): its colour into colour when idx is not 0.
    [[nodiscard]] QelError ReadThemeReferenceColour(const XmlToken& element, ColorSpec* colour);
    [[nodiscard]] QelError Append(const TableStyle& style);

    std::vector<TableStyle> styles;
};

}  // namespace vistrel
