// The committed python-docx/lxml property table's rows and the readers' resolution in the same
// columns, for the tests that compare resolved paragraphs and runs with it.
#pragma once

#include "word/model/records/PropertyRecords.h"
#include "word/docx/DXmlFontsPart.h"
#include "word/docx/DXmlStylesPart.h"
#include "word/docx/XmlPropertyReaders.h"
#include "word/docx/XmlPropertyValues.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace scribon {

struct PropertiesParagraph {
    ParagraphProperties pap{};
    ParagraphProperties valid{};
    uint32_t runs = 0;
    uint32_t index = 0;
};

struct PropertiesRun {
    CharacterProperties chp{};
    CharacterProperties valid{};
    uint32_t paragraph = 0; // index into the open paragraphs
    uint32_t index = 0;
};

// The resolved values of one row, as text, in the table's columns.
using PropertiesRow = std::vector<std::string>;

inline std::string PropertiesNumber(int64_t n)
{
    return std::to_string(n);
}

class PropertiesPackage {
public:
    PropertiesPackage(DXmlStylesPart* styles, DXmlFontsPart* fonts) : styles(styles), fonts(fonts) {}

    uint16_t ParagraphStyle(const PropertiesParagraph& p) const
    {
        return p.valid.istd ? uint16_t(p.pap.istd) : styles->defaultParagraphStyle;
    }
    std::string StyleId(uint32_t index) const
    {
        const char* id = nullptr;
        (void)styles->GetStyleId(index, &id);
        return id ? id : "";
    }

    PropertiesRow Paragraph(const PropertiesParagraph& p, QelError* error) const
    {
        ParagraphProperties pap = styles->paraDefaults;
        const uint16_t style = ParagraphStyle(p);
        *error = styles->GetStyleProperties(style, &pap, nullptr);
        PapMergeValid(&pap, &p.pap, &p.valid);
        return ParagraphRow(pap, style);
    }

    // A resolved paragraph in the table's columns.
    PropertiesRow ParagraphRow(const ParagraphProperties& pap, uint16_t style) const
    {
        std::string tabs;
        for (int32_t i = 0; i < pap.tabCount && i < kPapMaxTabStops; ++i) {
            if (!tabs.empty()) tabs += ",";
            tabs += PropertiesNumber(pap.tabPositions[i]) + ":" + PropertiesNumber(pap.tabDescriptors[i] & 7);
        }
        return {StyleId(style),
                PropertiesNumber(pap.jc),
                PropertiesNumber(pap.leftIndent),
                PropertiesNumber(pap.rightIndent),
                PropertiesNumber(pap.firstLineIndent),
                PropertiesNumber(pap.spaceBefore),
                PropertiesNumber(pap.spaceAfter),
                PropertiesNumber(std::abs(int32_t(pap.dyaLine))),
                PropertiesNumber(pap.fMultLinespace),
                tabs,
                PropertiesNumber(pap.ilfo),
                PropertiesNumber(pap.ilvl)};
    }

    PropertiesRow Run(const PropertiesParagraph& p, const PropertiesRun& r, QelError* error) const
    {
        CharacterProperties chp = styles->runDefaults;
        *error = styles->GetStyleProperties(ParagraphStyle(p), nullptr, &chp);
        if (!*error && r.valid.istd) *error = styles->GetStyleProperties(r.chp.istd, nullptr, &chp);
        ChpMergeValid(&chp, &r.chp, &r.valid);
        return RunRow(chp, r.valid.istd ? StyleId(r.chp.istd) : "");
    }

    // A resolved run in the table's columns.
    PropertiesRow RunRow(const CharacterProperties& chp, const std::string& runStyle) const
    {
        return {runStyle,
                PropertiesNumber((chp.flags & kChpBold) ? 1 : 0),
                PropertiesNumber((chp.flags & kChpItalic) ? 1 : 0),
                PropertiesNumber(chp.underline),
                PropertiesNumber((chp.flags & kChpStrike) ? 1 : 0),
                PropertiesNumber((chp.flags & kChpCaps) ? 1 : 0),
                PropertiesNumber(chp.halfPoints),
                PropertiesNumber(chp.textColor),
                PropertiesNumber(chp.highlight),
                PropertiesNumber(chp.ftcAscii)};
    }

    // The table's values in the same form: names through the value tables, fonts through the table.
    PropertiesRow ExpectedParagraph(const std::vector<std::string>& row) const
    {
        auto number = [](const std::string& s) { return s.empty() ? std::string("0") : PropertiesNumber(std::stoll(s)); };
        std::string tabs;
        for (size_t start = 0; start < row[12].size();) {
            size_t end = row[12].find(',', start);
            if (end == std::string::npos) end = row[12].size();
            const std::string stop = row[12].substr(start, end - start);
            const size_t colon = stop.find(':');
            const std::string kind = stop.substr(colon + 1);
            if (!tabs.empty()) tabs += ",";
            tabs += stop.substr(0, colon) + ":" + PropertiesNumber(XmlTabKindOf(kind.data(), uint32_t(kind.size())) & 7);
            start = end + 1;
        }
        const std::string& rule = row[11];
        return {row[3],
                PropertiesNumber(XmlAlignmentCodeOf(row[4].data(), uint32_t(row[4].size()))),
                number(row[5]),
                number(row[6]),
                number(row[7]),
                number(row[8]),
                number(row[9]),
                number(row[10]),
                (rule == "exact" || rule == "atLeast") ? "0" : "1",
                tabs,
                number(row[13]),
                number(row[14])};
    }

    PropertiesRow ExpectedRun(const std::vector<std::string>& row) const
    {
        auto number = [](const std::string& s) { return s.empty() ? std::string("0") : PropertiesNumber(std::stoll(s)); };
        const std::string& u = row[7];
        const std::string& color = row[11];
        const std::string& highlight = row[12];
        const std::string& font = row[13];
        const uint32_t fontIndex = font.empty() ? fonts->defaultFontIndex : fonts->GetFontIndex(font.c_str());
        return {row[4],
                row[5],
                row[6],
                PropertiesNumber(XmlUnderlineCodeOf(u.data(), uint32_t(u.size()))),
                row[8],
                row[9],
                number(row[10]),
                PropertiesNumber(color.empty() || color == "auto" ? 0 : XmlParseHexColor(color.c_str())),
                PropertiesNumber(highlight.empty() ? 0 : (XmlHighlightCodeOf(highlight.data(), uint32_t(highlight.size())) | 0x20)),
                PropertiesNumber(fontIndex)};
    }

    DXmlStylesPart* styles;
    DXmlFontsPart* fonts;
};

inline const char* const kParagraphFields[] = {"style",   "jc",     "left", "right", "firstLine", "before",
                                        "after",   "line",   "lineRule", "tabs", "numId", "ilvl"};
inline const char* const kRunFields[] = {"rStyle", "b", "i", "u", "strike", "caps", "sz", "color", "highlight", "font"};

}  // namespace scribon
