// The in-memory test model: the text format's reader and the queries the views make.
#include "word/model/testing/TestWordModel.h"

#include "foundation/io/IQelStream.h"
#include "wince/WideString.h"
#include "word/model/formats/DFieldValue.h"
#include "word/model/formats/FontDesc.h"
#include "foundation/messaging/ListenerMap.h"
#include "foundation/messaging/MessageChannels.h"
#include "word/model/messages/DDataChangeMessage.h"
#include "word/model/messages/SelectionMessages.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace scribon {

namespace {

uint8_t TestWordClassOf(char16_t c) {
    switch (c) {
    case 0x20:
    case 0x2005: return 2;
    case 13: return 3;
    case 11: return 4;
    case 7: return 5;
    case 9: return 6;
    case 12: return 8;
    case 14: return 9;
    case 31:
    case 0x200C:
    case 0x200D: return 10;
    case 30: return 11;
    case 0x2014: return 12;
    case 0x2013: return 13;
    case 160: return 14;
    default: return 1;
    }
}

uint32_t TestWordFlagsOf(uint32_t cls) {
    switch (cls) {
    case 3:
    case 4:
    case 5: return 3;
    case 2:
    case 6: return 2;
    case 8:
    case 9: return 4;
    default: return 0;
    }
}

std::vector<std::string> TestWordSplit(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == sep) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

long TestWordNumber(const std::string& s, int base = 10) { return std::strtol(s.c_str(), nullptr, base); }

CharacterProperties TestWordDefaultChp() {
    CharacterProperties chp{};
    chp.halfPoints = 20;
    return chp;
}

ParagraphProperties TestWordDefaultPap() {
    ParagraphProperties pap{};
    pap.dyaLine = 240;
    pap.fMultLinespace = 1;
    return pap;
}

QelError TestWordSetText(VString* out, const std::u16string& text) {
    if (!out) return generalErrInvalidParameter;
    if (text.empty()) {
        const WCHAR none = 0;
        return out->SetWide(&none, 0, kVStringUtf16LE);
    }
    return out->SetWide(reinterpret_cast<const WCHAR*>(text.data()), uint32_t(text.size()), kVStringUtf16LE);
}

std::string TestWordRoman(uint32_t n) {
    static const char* kUnits[] = {"", "i", "ii", "iii", "iv", "v", "vi", "vii", "viii", "ix"};
    return n < 10 ? kUnits[n] : "x";
}

} // namespace

const TestWordStory* TestWordModel::Find(uint32_t story) const {
    auto it = stories.find(story);
    return it == stories.end() ? nullptr : &it->second;
}

const TestWordObject* TestWordModel::Object(uint32_t story, uint32_t position) const {
    const TestWordStory* s = Find(story);
    if (!s) return nullptr;
    auto it = s->objects.find(position);
    return it == s->objects.end() ? nullptr : &it->second;
}

bool TestWordModel::LoadPlain(const std::u16string& text, uint32_t story) {
    TestWordStory& s = stories[story];
    s = TestWordStory{};
    if (fonts.empty()) {
        fonts[0] = {1, u"Times New Roman"};
        fonts[1] = {5, u"Symbol"};
        fonts[2] = {2, u"Arial"};
    }
    size_t begin = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != u'\n') continue;
        if (i == text.size() && i == begin && i != 0) break;
        const uint32_t start = uint32_t(s.text.size());
        for (size_t k = begin; k < i; ++k) {
            s.text += text[k];
            s.classes.push_back(TestWordClassOf(text[k]));
        }
        s.text += char16_t(13);
        s.classes.push_back(3);
        const uint32_t end = uint32_t(s.text.size());
        s.runs.push_back({start, end, TestWordDefaultChp(), 1, 0});
        s.paragraphs.push_back({start, end, TestWordDefaultPap(), u"", 0, 0, TestWordDefaultChp()});
        begin = i + 1;
    }
    return true;
}

bool TestWordModel::Load(const std::string& source) {
    if (fonts.empty()) {
        fonts[0] = {1, u"Times New Roman"};
        fonts[1] = {5, u"Symbol"};
        fonts[2] = {2, u"Arial"};
    }
    uint32_t current = 0;
    TestWordStory* story = &stories[0];
    bool paragraphOpen = false;
    CharacterProperties lastChp = TestWordDefaultChp();
    uint32_t footnotes = 0, endnotes = 0, comments = 0;
    auto closeParagraph = [&](char16_t mark = 13, uint8_t shown = 1) {
        if (!paragraphOpen)
            return;
        TestWordParagraph& p = story->paragraphs.back();
        const uint32_t at = uint32_t(story->text.size());
        story->text += mark;
        story->classes.push_back(TestWordClassOf(mark));
        story->runs.push_back({at, at + 1, lastChp, shown, 0});
        p.end = at + 1;
        paragraphOpen = false;
    };
    // A story holds at most one character for each byte of its source: reserved once, a long story is not
    // copied while it grows (a thousand pages would briefly need three times their size).
    story->text.reserve(source.size());
    story->classes.reserve(source.size());
    // The rows being read, innermost last.
    std::vector<TestWordRow> openRows;
    std::vector<uint8_t> openRowHidden;
    // Lines are taken from the source itself, not from a copy of it in a stream.
    std::string line;
    int lineNumber = 0;
    for (size_t at = 0; at < source.size();) {
        const size_t newline = std::min(source.find('\n', at), source.size());
        line.assign(source, at, newline - at);
        at = newline + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        line = line.substr(first);
        std::istringstream words(line);
        std::string verb;
        words >> verb;
        auto fail = [&](const std::string& why) {
            parseError = "line " + std::to_string(lineNumber) + ": " + why;
            return false;
        };
        if (verb == "font") {
            uint32_t index = 0;
            std::string family, name;
            words >> index >> family;
            std::getline(words, name);
            name.erase(0, name.find_first_not_of(' '));
            static const char* kFamilies[] = {"other", "roman", "swiss", "modern", "script", "decorative"};
            uint32_t value = 0;
            for (uint32_t k = 0; k < 6; ++k)
                if (family == kFamilies[k]) value = k;
            fonts[index] = {value, std::u16string(Utf8ToWide(name))};
        } else if (verb == "story") {
            closeParagraph();
            words >> current;
            story = &stories[current];
        } else if (verb == "para") {
            closeParagraph();
            TestWordParagraph p{uint32_t(story->text.size()), 0, TestWordDefaultPap(), u"", 0, 0, TestWordDefaultChp()};
            std::string kv;
            while (words >> kv) {
                const size_t eq = kv.find('=');
                const std::string key = kv.substr(0, eq), value = eq == std::string::npos ? "1" : kv.substr(eq + 1);
                ParagraphProperties& pap = p.pap;
                if (key == "align") pap.jc = uint8_t(TestWordNumber(value));
                else if (key == "left") pap.leftIndent = int32_t(TestWordNumber(value));
                else if (key == "right") pap.rightIndent = int32_t(TestWordNumber(value));
                else if (key == "first") pap.firstLineIndent = int32_t(TestWordNumber(value));
                else if (key == "before") pap.spaceBefore = int32_t(TestWordNumber(value));
                else if (key == "after") pap.spaceAfter = int32_t(TestWordNumber(value));
                else if (key == "line") pap.dyaLine = int16_t(TestWordNumber(value));
                else if (key == "mult") pap.fMultLinespace = uint16_t(TestWordNumber(value));
                else if (key == "pagebefore") pap.pageBreakBefore = uint8_t(TestWordNumber(value));
                else if (key == "style") pap.istd = int16_t(TestWordNumber(value));
                else if (key == "contextual") pap.contextualSpacing = uint8_t(TestWordNumber(value));
                else if (key == "tabcount") pap.tabCount = int16_t(TestWordNumber(value));
                else if (key == "tabs") {
                    for (const std::string& tab : TestWordSplit(value, ',')) {
                        if (tab.empty() || pap.tabCount >= kPapMaxTabStops) continue;
                        size_t k = 0;
                        while (k < tab.size() && (isdigit(uint8_t(tab[k])) || tab[k] == '-')) ++k;
                        const int16_t pos = int16_t(TestWordNumber(tab.substr(0, k)));
                        const char kind = k < tab.size() ? tab[k] : 'L';
                        const uint8_t alignment = kind == 'C' ? 1 : kind == 'R' ? 2 : kind == 'D' ? 3 : kind == 'B' ? 4 : 0;
                        const size_t dot = tab.find('.');
                        const uint8_t leader = dot == std::string::npos ? 0 : uint8_t(TestWordNumber(tab.substr(dot + 1)));
                        pap.tabPositions[pap.tabCount] = pos;
                        pap.tabDescriptors[pap.tabCount] = uint8_t(alignment | (leader << 3));
                        ++pap.tabCount;
                    }
                } else if (key == "list") pap.ilfo = int16_t(TestWordNumber(value));
                else if (key == "level") pap.ilvl = uint8_t(TestWordNumber(value));
                else if (key == "number") {
                    // {u:XXXX} gives a unit by its code; anything else as it stands.
                    std::u16string text;
                    for (size_t k = 0; k < value.size();) {
                        if (value.compare(k, 3, "{u:") == 0) {
                            const size_t close = value.find('}', k);
                            text += char16_t(TestWordNumber(value.substr(k + 3, close - k - 3), 16));
                            k = close + 1;
                        } else if (value[k] == '_') {
                            text += u' ';
                            ++k;
                        } else {
                            text += char16_t(uint8_t(value[k++]));
                        }
                    }
                    p.number = text;
                } else if (key == "numalign") p.numberAlignment = uint32_t(TestWordNumber(value));
                else if (key == "follow") p.numberFollow = uint32_t(TestWordNumber(value));
                else if (key == "numfont") p.numberChp.ftcAscii = p.numberChp.ftcFarEast = p.numberChp.ftcOther =
                    int16_t(TestWordNumber(value));
                else if (key == "numsize") p.numberChp.halfPoints = uint16_t(TestWordNumber(value));
                else return fail("unknown paragraph key " + key);
            }
            story->paragraphs.push_back(p);
            paragraphOpen = true;
        } else if (verb == "run") {
            if (!paragraphOpen) return fail("a run outside a paragraph");
            const size_t colon = line.find(" :");
            if (colon == std::string::npos) return fail("a run without ' : '");
            std::string text = line.substr(colon + 2);
            if (!text.empty() && text[0] == ' ') text.erase(0, 1);
            std::istringstream keys(line.substr(3, colon - 3));
            CharacterProperties chp = TestWordDefaultChp();
            uint8_t shown = 1;
            uint32_t tag = 0;
            std::string kv;
            while (keys >> kv) {
                const size_t eq = kv.find('=');
                const std::string key = kv.substr(0, eq), value = eq == std::string::npos ? "1" : kv.substr(eq + 1);
                if (key == "font") chp.ftcAscii = chp.ftcFarEast = chp.ftcOther = int16_t(TestWordNumber(value));
                else if (key == "size") chp.halfPoints = uint16_t(TestWordNumber(value));
                else if (key == "b") chp.flags |= kChpBold;
                else if (key == "i") chp.flags |= kChpItalic;
                else if (key == "caps") chp.flags |= kChpCaps;
                else if (key == "smallcaps") chp.flags |= kChpSmallCaps;
                else if (key == "strike") chp.flags |= kChpStrike;
                else if (key == "outline") chp.flags |= kChpOutline;
                else if (key == "shadow") chp.flags |= kChpShadow;
                else if (key == "dstrike") chp.moreFlags |= kChpDoubleStrike;
                else if (key == "emboss") chp.moreFlags |= kChpEmboss;
                else if (key == "engrave") chp.moreFlags |= kChpImprint;
                else if (key == "super") chp.positionWord = uint16_t((chp.positionWord & ~7u) | 1);
                else if (key == "sub") chp.positionWord = uint16_t((chp.positionWord & ~7u) | 2);
                else if (key == "color") chp.positionWord = uint16_t((chp.positionWord & 0xE0FF) | ((TestWordNumber(value) & 31) << 8));
                else if (key == "rgb") chp.textColor = uint32_t(TestWordNumber(value, 16));
                else if (key == "hl") chp.highlight = uint16_t(0x20 | (TestWordNumber(value) & 31));
                else if (key == "shade") chp.shadingWord = uint16_t(TestWordNumber(value, 16));
                else if (key == "under") chp.underline = uint16_t(TestWordNumber(value));
                else if (key == "hidden") shown = 0;
                else if (key == "tag") tag = uint32_t(TestWordNumber(value));
                else return fail("unknown run key " + key);
            }
            const std::u16string units = Utf8ToWide(text);
            const uint32_t start = uint32_t(story->text.size());
            for (size_t k = 0; k < units.size(); ++k) {
                char16_t c = units[k];
                uint8_t cls = TestWordClassOf(c);
                if (c == u'{') {
                    const size_t close = units.find(u'}', k);
                    if (close == std::u16string::npos) return fail("an escape without '}'");
                    const std::string esc = WideToUtf8(units.substr(k + 1, close - k - 1));
                    k = close;
                    const std::vector<std::string> parts = TestWordSplit(esc, ':');
                    const std::string& name = parts[0];
                    TestWordObject object;
                    bool isObject = false;
                    if (name == "tab") c = 9;
                    else if (name == "br") c = 11;
                    else if (name == "cell") c = 7;
                    else if (name == "page") c = 12;
                    else if (name == "col") c = 14;
                    else if (name == "opt") c = 31;
                    else if (name == "nbh") c = 30;
                    else if (name == "nbsp") c = 160;
                    else if (name == "mdash") c = 0x2014;
                    else if (name == "ndash") c = 0x2013;
                    else if (name == "lb") c = u'{';
                    else if (name == "u" && parts.size() > 1) c = char16_t(TestWordNumber(parts[1], 16));
                    else if (name == "fn") {
                        c = 2, isObject = true;
                        object.mark = Utf8ToWide(std::to_string(++footnotes));
                    } else if (name == "en") {
                        c = 2, isObject = true;
                        object.mark = Utf8ToWide(TestWordRoman(++endnotes));
                    } else if (name == "cm") {
                        c = 5, isObject = true;
                        object.mark = Utf8ToWide("[C" + std::to_string(++comments) + "]");
                    } else if (name == "special") c = 3, isObject = true;
                    else if (name == "pic" && parts.size() >= 4) {
                        c = 1, isObject = true;
                        object.picture = PictureRecord{uint32_t(TestWordNumber(parts[1])), 3,
                                                       int32_t(TestWordNumber(parts[2])),
                                                       int32_t(TestWordNumber(parts[3])), nullptr};
                    } else if (name == "obj" && parts.size() >= 2) {
                        c = 8, isObject = true;
                        object.anchorKind = uint32_t(TestWordNumber(parts[1]));
                        object.picture = PictureRecord{900 + uint32_t(story->text.size()), 3, 1440, 1440, nullptr};
                    } else if (name == "sym" && parts.size() >= 3) {
                        c = 40, isObject = true;
                        object.symbol = WCHAR(TestWordNumber(parts[1], 16));
                        object.symbolFont = uint32_t(TestWordNumber(parts[2]));
                    } else if (name == "ptab" && parts.size() >= 3) {
                        c = 9, isObject = true;
                        object.tabAlignment = uint32_t(TestWordNumber(parts[1]));
                        object.tabLeader = uint32_t(TestWordNumber(parts[2]));
                    } else {
                        return fail("unknown escape " + esc);
                    }
                    cls = TestWordClassOf(c);
                    if (name == "fn") cls = 18;
                    else if (name == "en") cls = 19;
                    else if (name == "cm") cls = 20;
                    else if (name == "special") cls = 21;
                    else if (name == "pic") cls = 15;
                    else if (name == "obj") cls = 16;
                    else if (name == "sym") cls = 17;
                    else if (name == "ptab") cls = 7;
                    if (isObject) story->objects[uint32_t(story->text.size())] = object;
                }
                story->text += c;
                story->classes.push_back(cls);
            }
            const uint32_t end = uint32_t(story->text.size());
            if (end > start) story->runs.push_back({start, end, chp, shown, tag});
            lastChp = chp;
        } else if (verb == "field") {
            uint32_t s = 0;
            TestWordField f{};
            std::string kind, value;
            words >> s >> f.start >> f.resultStart >> f.resultEnd >> f.end >> kind;
            static const char* kKinds[] = {"address", "bookmark", "page", "toc", "none"};
            f.kind = 5;
            for (uint32_t k = 0; k < 5; ++k)
                if (kind == kKinds[k]) f.kind = k;
            if (f.kind == 5) return fail("unknown field kind " + kind);
            std::string word;
            while (words >> word) {
                if (word == "nested") f.nested = 1;
                else if (f.kind == 0) f.address = Utf8ToWide(word);
                else f.number = uint32_t(TestWordNumber(word));
            }
            stories[s].fields.push_back(f);
        } else if (verb == "table") {
            uint32_t st = 0;
            TestWordTable t{0, 0, 0};
            words >> st >> t.start >> t.end;
            if (!(words >> t.level)) t.level = 0;
            if (t.start >= t.end) return fail("empty table");
            stories[st].tables.push_back(t);
        } else if (verb == "row") {
            closeParagraph();
            TestWordRow row{uint32_t(story->text.size()), 0, uint32_t(openRows.size() + 1), {}, {}};
            uint8_t hidden = 0;
            bool countGiven = false;
            std::string kv;
            while (words >> kv) {
                const size_t eq = kv.find('=');
                const std::string key = kv.substr(0, eq),
                                  value = eq == std::string::npos ? "1" : kv.substr(eq + 1);
                if (key == "bounds") {
                    const std::vector<std::string> b = TestWordSplit(value, ',');
                    if (b.empty() || b.size() > 65)
                        return fail("bad bounds");
                    for (size_t k = 0; k < b.size(); ++k)
                        row.properties.cellBoundaries[k] = int16_t(TestWordNumber(b[k]));
                    if (!countGiven)
                        row.properties.itcMac = int16_t(b.size() - 1);
                } else if (key == "jc")
                    row.properties.jc = int16_t(TestWordNumber(value));
                else if (key == "itc") {
                    row.properties.itcMac = int16_t(TestWordNumber(value));
                    countGiven = true;
                } else if (key == "tc") {
                    const std::vector<std::string> f = TestWordSplit(value, ',');
                    for (size_t k = 0; k < f.size() && k < 64; ++k)
                        row.properties.cells[k].words[0] = uint16_t(strtol(f[k].c_str(), nullptr, 0));
                } else if (key == "shd") {
                    const std::vector<std::string> f = TestWordSplit(value, ',');
                    for (size_t k = 0; k < f.size() && k < 64; ++k)
                        row.properties.cellShading[k] = uint16_t(strtol(f[k].c_str(), nullptr, 0));
                } else if (key == "hidden")
                    hidden = 1;
                else
                    return fail("unknown row key " + key);
            }
            openRows.push_back(row);
            openRowHidden.push_back(hidden);
        } else if (verb == "cell") {
            if (openRows.empty())
                return fail("a cell outside a row");
            if (!paragraphOpen) {
                story->paragraphs.push_back(
                    {uint32_t(story->text.size()), 0, TestWordDefaultPap(), u"", 0, 0, TestWordDefaultChp()});
                paragraphOpen = true;
            }
            story->paragraphs.back().pap.innerTableCell = openRows.size() > 1;
            closeParagraph(7);
            openRows.back().cellEnds.push_back(uint32_t(story->text.size()));
        } else if (verb == "endrow") {
            if (openRows.empty() || paragraphOpen)
                return fail("endrow without a row or after an open cell");
            TestWordRow row = openRows.back();
            const uint8_t hidden = openRowHidden.back();
            openRows.pop_back();
            openRowHidden.pop_back();
            story->paragraphs.push_back(
                {uint32_t(story->text.size()), 0, TestWordDefaultPap(), u"", 0, 0, TestWordDefaultChp()});
            story->paragraphs.back().pap.tableRowEnd = row.level == 1;
            story->paragraphs.back().pap.innerTableRowEnd = row.level > 1;
            paragraphOpen = true;
            closeParagraph(7, hidden ? 0 : 1);
            row.end = uint32_t(story->text.size());
            for (TestWordParagraph& para : story->paragraphs) {
                if (para.start < row.start || para.end > row.end)
                    continue;
                para.pap.inTable = 1;
                para.pap.tableDepth = std::max<uint32_t>(para.pap.tableDepth, row.level);
            }
            bool joined = false;
            for (TestWordTable& t : story->tables) {
                if (t.level + 1 == row.level && t.end == row.start) {
                    t.end = row.end;
                    joined = true;
                }
            }
            if (!joined)
                story->tables.push_back({row.start, row.end, row.level - 1});
            story->rows.push_back(row);
        } else if (verb == "select") {
            uint32_t s = 0;
            words >> s;
            std::vector<CpRange> ranges;
            uint32_t a = 0, b = 0;
            while (words >> a >> b) ranges.push_back({a, b});
            SetSelection(s, ranges);
        } else if (verb == "bookmark") {
            TestWordBookmark b{};
            words >> b.story >> b.start >> b.end;
            if (b.start > b.end) return fail("bad bookmark");
            bookmarks.push_back(b);
        } else {
            return fail("unknown line " + verb);
        }
    }
    if (!openRows.empty()) {
        parseError = "a row left open";
        return false;
    }
    closeParagraph();
    // Rows in order of their start: the outer row of a nested one comes first.
    for (auto& [number, st] : stories)
        std::sort(st.rows.begin(), st.rows.end(), [](const TestWordRow& a, const TestWordRow& b) {
            return a.start != b.start ? a.start < b.start : a.level < b.level;
        });
    return true;
}

QelError TestWordModel::GetStoryRange(uint32_t story, uint32_t* startOut, uint32_t* endOut) {
    if (failAll) return failAll;
    const TestWordStory* s = Find(story);
    if (!s || !startOut || !endOut) return generalErrInvalidParameter;
    *startOut = 0;
    *endOut = uint32_t(s->text.size());
    return kQelOk;
}

QelError TestWordModel::GetText(uint32_t story, uint32_t position, uint32_t count, VString* textOut) {
    ++counters.getText;
    if (failAll) return failAll;
    const TestWordStory* s = Find(story);
    if (!s || !textOut) return generalErrInvalidParameter;
    if (position > s->text.size()) return generalErrIndexOutOfRange;
    const uint32_t n = std::min<uint32_t>(count, uint32_t(s->text.size()) - position);
    counters.getTextUnits += n;
    return TestWordSetText(textOut, s->text.substr(position, n));
}

namespace {

// Runs are kept in order: the one that holds a position is found by halving, or by a walk when the
// halving lands on a run that does not hold it.
const TestWordRun* TestWordRunAt(const TestWordStory& s, uint32_t position) {
    auto it = std::upper_bound(s.runs.begin(), s.runs.end(), position,
                               [](uint32_t p, const TestWordRun& run) { return p < run.start; });
    if (it != s.runs.begin() && position < (it - 1)->end && position >= (it - 1)->start) return &*(it - 1);
    for (const TestWordRun& run : s.runs)
        if (position >= run.start && position < run.end) return &run;
    return nullptr;
}

} // namespace

QelError TestWordModel::GetCharacterProperties(uint32_t story, uint32_t position, uint32_t* runStartOut,
                                               uint32_t* runEndOut, CharacterProperties* propertiesOut) {
    ++counters.getCharacterProperties;
    if (failAll) return failAll;
    const TestWordStory* s = Find(story);
    if (!s || !propertiesOut) return generalErrInvalidParameter;
    const TestWordRun* run = TestWordRunAt(*s, position);
    if (!run) return generalErrIndexOutOfRange;
    if (runStartOut) *runStartOut = run->start;
    if (runEndOut) *runEndOut = run->end;
    *propertiesOut = run->chp;
    return kQelOk;
}

QelError TestWordModel::GetParagraphProperties(uint32_t story, uint32_t position, uint32_t* startOut,
                                               uint32_t* endOut, ParagraphProperties* propertiesOut) {
    ++counters.getParagraphProperties;
    if (failAll) return failAll;
    const TestWordStory* s = Find(story);
    if (!s || !propertiesOut) return generalErrInvalidParameter;
    // Paragraphs are in order: the one that holds the position is the last that starts at or before it.
    auto it = std::upper_bound(s->paragraphs.begin(), s->paragraphs.end(), position,
                               [](uint32_t p, const TestWordParagraph& para) { return p < para.start; });
    if (it == s->paragraphs.begin()) return generalErrIndexOutOfRange;
    const TestWordParagraph& p = *(it - 1);
    if (position >= p.end) return generalErrIndexOutOfRange;
    if (startOut) *startOut = p.start;
    if (endOut) *endOut = p.end;
    *propertiesOut = p.pap;
    return kQelOk;
}

QelError TestWordModel::GetTextRun(uint32_t story, uint32_t position, uint32_t* runStartOut, uint32_t* runEndOut,
                                   uint8_t* isTextOut, uint32_t* runFlagsOut) {
    ++counters.getTextRun;
    if (failAll) return failAll;
    const TestWordStory* s = Find(story);
    if (!s || !runEndOut || !isTextOut || !runFlagsOut) return generalErrInvalidParameter;
    const TestWordRun* run = TestWordRunAt(*s, position);
    if (!run) return generalErrIndexOutOfRange;
    if (runStartOut) *runStartOut = run->start;
    *runEndOut = position == badRunAt ? badRunEnd : run->end;
    *isTextOut = run->shown;
    *runFlagsOut = run->tag;
    return kQelOk;
}

QelError TestWordModel::GetFieldAt(uint32_t story, uint32_t position, uint32_t* startOut, uint32_t* endOut,
                                   uint8_t* shownOut) {
    uint8_t shown = 0;
    uint32_t tag = 0;
    if (QelError e = GetTextRun(story, position, startOut, endOut, &shown, &tag)) return e;
    if (position == badFieldAt) {
        if (startOut) *startOut = badFieldStart;
        if (endOut) *endOut = badFieldEnd;
    }
    // The stretch around the position and whether it is shown (hidden runs stand for field codes).
    if (shownOut) *shownOut = shown;
    return kQelOk;
}

QelError TestWordModel::GetParagraphBounds(uint32_t story, uint32_t position, uint32_t* startOut, uint32_t* endOut) {
    ParagraphProperties pap{};
    return GetParagraphProperties(story, position, startOut, endOut, &pap);
}

QelError TestWordModel::GetCharClass(uint32_t story, uint32_t position, uint32_t* classOut, uint32_t* breakKindOut) {
    ++counters.getCharClass;
    if (failAll) return failAll;
    const TestWordStory* s = Find(story);
    if (!s || !classOut || !breakKindOut) return generalErrInvalidParameter;
    if (position >= s->classes.size()) return generalErrIndexOutOfRange;
    *classOut = s->classes[position];
    *breakKindOut = TestWordFlagsOf(*classOut);
    return kQelOk;
}

QelError TestWordModel::GetFontCount(uint32_t* countOut) {
    if (!countOut) return generalErrInvalidParameter;
    *countOut = fonts.empty() ? 0 : fonts.rbegin()->first + 1;
    return kQelOk;
}

QelError TestWordModel::GetFontName(uint32_t index, FontDesc* fontOut) {
    ++counters.getFontName;
    if (failAll) return failAll;
    auto it = fonts.find(index);
    if (it == fonts.end() || !fontOut) return generalErrIndexOutOfRange;
    fontOut->family = it->second.family;
    return TestWordSetText(&fontOut->name, it->second.name);
}

QelError TestWordModel::GetSelection(uint32_t story, uint32_t* countOut, const CpRange** rangesOut) {
    ++counters.getSelection;
    if (failAll) return failAll;
    if (!countOut || !rangesOut) return generalErrInvalidParameter;
    if (story != selectionStory || selection.empty()) {
        *countOut = 0;
        *rangesOut = nullptr;
        return kQelOk;
    }
    *countOut = uint32_t(selection.size());
    *rangesOut = selection.data();
    return kQelOk;
}

QelError TestWordModel::GetSelectionStory(uint32_t* storyOut) {
    if (!storyOut) return generalErrInvalidParameter;
    *storyOut = selection.empty() ? 7 : selectionStory;
    return kQelOk;
}

QelError TestWordModel::GetListNumberText(uint32_t story, uint32_t position, VString* textOut, uint32_t* alignmentOut,
                                          uint32_t* followerOut) {
    ++counters.getListNumberText;
    if (failAll) return failAll;
    const TestWordStory* s = Find(story);
    if (!s || !textOut || !alignmentOut || !followerOut) return generalErrInvalidParameter;
    for (const TestWordParagraph& p : s->paragraphs) {
        if (position >= p.start && position < p.end) {
            *alignmentOut = p.numberAlignment;
            *followerOut = p.numberFollow;
            return TestWordSetText(textOut, p.number);
        }
    }
    return generalErrIndexOutOfRange;
}

QelError TestWordModel::GetListInfoAt(uint32_t story, uint32_t position, uint32_t, uint32_t,
                                      CharacterProperties* propertiesOut) {
    if (failAll) return failAll;
    const TestWordStory* s = Find(story);
    if (!s || !propertiesOut) return generalErrInvalidParameter;
    for (const TestWordParagraph& p : s->paragraphs) {
        if (position >= p.start && position < p.end) {
            *propertiesOut = p.numberChp;
            return kQelOk;
        }
    }
    return generalErrIndexOutOfRange;
}

QelError TestWordModel::GetFootnoteMarkText(uint32_t story, uint32_t position, VString* textOut) {
    const TestWordObject* o = Object(story, position);
    if (failAll) return failAll;
    if (!o) return generalErrItemNotFound;
    return TestWordSetText(textOut, o->mark);
}

QelError TestWordModel::GetEndnoteMarkText(uint32_t story, uint32_t position, VString* textOut) {
    return GetFootnoteMarkText(story, position, textOut);
}

QelError TestWordModel::GetCommentMarkText(uint32_t story, uint32_t position, VString* textOut) {
    return GetFootnoteMarkText(story, position, textOut);
}

QelError TestWordModel::GetSymbolCharacter(uint32_t story, uint32_t position, VString* characterOut,
                                           uint32_t* fontIndexOut) {
    if (failAll) return failAll;
    const TestWordObject* o = Object(story, position);
    if (!o || !characterOut || !fontIndexOut) return generalErrItemNotFound;
    *fontIndexOut = o->symbolFont;
    return characterOut->SetWide(&o->symbol, 1, kVStringUtf16LE);
}

QelError TestWordModel::GetPositionalTab(uint32_t story, uint32_t position, uint32_t* alignmentOut,
                                         uint32_t* leaderOut) {
    if (failAll) return failAll;
    const TestWordObject* o = Object(story, position);
    if (!o || !alignmentOut || !leaderOut) return generalErrItemNotFound;
    *alignmentOut = o->tabAlignment;
    *leaderOut = o->tabLeader;
    return kQelOk;
}

QelError TestWordModel::GetPictureData(uint32_t story, uint32_t position, uint8_t, PictureRecord* pictureOut) {
    if (failAll) return failAll;
    const TestWordObject* o = Object(story, position);
    if (!o || !pictureOut) return generalErrItemNotFound;
    *pictureOut = o->picture;
    if (pictureOut->pictureData) pictureOut->pictureData->AddRef();
    return kQelOk;
}

QelError TestWordModel::GetAnchorKind(uint32_t story, uint32_t position, uint32_t* kindOut) {
    if (failAll) return failAll;
    if (!kindOut) return generalErrInvalidParameter;
    const TestWordObject* o = Object(story, position);
    *kindOut = o ? o->anchorKind : kAnchorOther;
    return kQelOk;
}

// ---- words, fields, notes and text boxes ----------------------------------------------------------------

namespace {

bool TestWordIsSeparator(char16_t c) {
    return c == u' ' || c == 13 || c == 11 || c == 7 || c == 9 || c == 12 || c == 14 || c == u'.' || c == u',' ||
           c == u';' || c == u':' || c == u'!' || c == u'?' || c == 160;
}

} // namespace

QelError TestWordModel::GetWordBounds(uint32_t story, uint32_t position, uint8_t takeTrailingSpaces,
                                      uint32_t* startOut, uint32_t* endOut) {
    if (failAll) return failAll;
    const TestWordStory* s = Find(story);
    if (!s || !startOut || !endOut) return generalErrInvalidParameter;
    const uint32_t n = uint32_t(s->text.size());
    if (position > n) return generalErrIndexOutOfRange;
    uint32_t p = position == n && n > 0 ? n - 1 : position;
    uint32_t a = p, b = p;
    if (n == 0) {
        *startOut = *endOut = 0;
        return kQelOk;
    }
    if (TestWordIsSeparator(s->text[p])) {
        b = p + 1;
    } else {
        while (a > 0 && !TestWordIsSeparator(s->text[a - 1])) --a;
        while (b < n && !TestWordIsSeparator(s->text[b])) ++b;
    }
    if (takeTrailingSpaces)
        while (b < n && s->text[b] == u' ') ++b;
    *startOut = a;
    *endOut = b;
    return kQelOk;
}

QelError TestWordModel::GetFieldValue(uint32_t story, uint32_t position, DFieldValue* valueOut) {
    if (failAll) return failAll;
    const TestWordStory* s = Find(story);
    if (!s || !valueOut) return generalErrInvalidParameter;
    valueOut->Reset();
    const TestWordField* best = nullptr;
    for (const TestWordField& f : s->fields)
        if (position >= f.start && position < f.end && (!best || f.end - f.start <= best->end - best->start)) best = &f;
    if (!best) return kQelOk;
    valueOut->fieldStart = best->start;
    valueOut->resultStart = best->resultStart;
    valueOut->resultEnd = best->resultEnd;
    valueOut->fieldEnd = best->end;
    valueOut->nested = best->nested;
    switch (best->kind) {
    case kFieldValueAddress: {
        VString text;
        if (QelError e = TestWordSetText(&text, best->address)) return e;
        return valueOut->SetAddress(&text);
    }
    case kFieldValueBookmarkLink: return valueOut->SetBookmarkLink(best->number);
    case kFieldValuePageReference: return valueOut->SetPageReference(best->number);
    case kFieldValueTableOfContents: return valueOut->SetTableOfContents();
    default: return kQelOk;
    }
}

QelError TestWordModel::FindField(uint32_t story, uint32_t from, uint32_t to, uint32_t kind, uint32_t* beginOut) {
    if (failAll) return failAll;
    const TestWordStory* s = Find(story);
    if (!s || !beginOut) return generalErrInvalidParameter;
    *beginOut = kQelNone;
    for (const TestWordField& f : s->fields) {
        const bool matches = kind == 1   ? (f.kind == kFieldValueAddress || f.kind == kFieldValueBookmarkLink)
                             : kind == 2 ? f.kind == kFieldValuePageReference
                                         : f.kind == kFieldValueTableOfContents;
        if (matches && f.start >= from && f.start < to && f.start < *beginOut) *beginOut = f.start;
    }
    return kQelOk;
}

uint32_t TestWordModel::NthOfClass(uint32_t story, uint8_t cls, uint32_t n) const {
    const TestWordStory* s = Find(story);
    if (!s) return kQelUnknown;
    for (uint32_t i = 0; i < s->classes.size(); ++i)
        if (s->classes[i] == cls && n-- == 0) return i;
    return kQelUnknown;
}

uint32_t TestWordModel::CountOfClassBefore(uint32_t story, uint8_t cls, uint32_t position) const {
    const TestWordStory* s = Find(story);
    uint32_t count = 0;
    for (uint32_t i = 0; s && i < s->classes.size() && i < position; ++i)
        if (s->classes[i] == cls) ++count;
    return count;
}

QelError TestWordModel::NoteTextRange(uint32_t story, uint32_t position, uint8_t cls, uint32_t noteStory,
                                      uint32_t* startOut, uint32_t* endOut) {
    if (failAll) return failAll;
    const TestWordStory* s = Find(story);
    if (!s || !startOut || !endOut || position >= s->classes.size() || s->classes[position] != cls)
        return generalErrItemNotFound;
    const uint32_t mark = NthOfClass(noteStory, cls, CountOfClassBefore(story, cls, position));
    if (mark == kQelUnknown) return generalErrItemNotFound;
    *startOut = mark;
    uint32_t paraStart = 0;
    return GetParagraphBounds(noteStory, mark, &paraStart, endOut);
}

QelError TestWordModel::NoteReference(uint32_t story, uint32_t position, uint8_t cls, uint32_t* referenceOut) {
    if (failAll) return failAll;
    if (!referenceOut) return generalErrInvalidParameter;
    // The note holding the position is the last mark at or before it.
    const uint32_t n = CountOfClassBefore(story, cls, position + 1);
    if (n == 0) return generalErrItemNotFound;
    const uint32_t reference = NthOfClass(0, cls, n - 1);
    if (reference == kQelUnknown) return generalErrItemNotFound;
    *referenceOut = reference;
    return kQelOk;
}

QelError TestWordModel::GetFootnoteTextRange(uint32_t story, uint32_t position, uint32_t* startOut, uint32_t* endOut) {
    return NoteTextRange(story, position, 18, 1, startOut, endOut);
}
QelError TestWordModel::GetFootnoteReference(uint32_t story, uint32_t position, uint32_t* referenceOut) {
    return NoteReference(story, position, 18, referenceOut);
}
QelError TestWordModel::GetEndnoteTextRange(uint32_t story, uint32_t position, uint32_t* startOut, uint32_t* endOut) {
    return NoteTextRange(story, position, 19, 4, startOut, endOut);
}
QelError TestWordModel::GetEndnoteReference(uint32_t story, uint32_t position, uint32_t* referenceOut) {
    return NoteReference(story, position, 19, referenceOut);
}
QelError TestWordModel::GetCommentTextRange(uint32_t story, uint32_t position, uint32_t* startOut, uint32_t* endOut) {
    return NoteTextRange(story, position, 20, 3, startOut, endOut);
}
QelError TestWordModel::GetCommentReference(uint32_t story, uint32_t position, uint32_t* referenceOut) {
    return NoteReference(story, position, 20, referenceOut);
}

QelError TestWordModel::GetTextBoxStoryRange(uint32_t story, uint32_t anchorPosition, uint32_t* startOut,
                                             uint32_t* endOut) {
    if (failAll) return failAll;
    const TestWordStory* s = Find(story);
    const TestWordStory* boxes = Find(5);
    if (!s || !boxes || !startOut || !endOut) return generalErrItemNotFound;
    uint32_t n = 0;
    bool found = false;
    for (const auto& [at, object] : s->objects) {
        if (object.anchorKind != kAnchorTextBox) continue;
        if (at == anchorPosition) {
            found = true;
            break;
        }
        ++n;
    }
    if (!found || n >= boxes->paragraphs.size()) return generalErrItemNotFound;
    *startOut = boxes->paragraphs[n].start;
    *endOut = boxes->paragraphs[n].end;
    return kQelOk;
}

QelError TestWordModel::GetTextBoxCount(uint32_t story, uint32_t* countOut) {
    if (failAll) return failAll;
    if (!countOut || (story != 5 && story != 6)) return generalErrInvalidParameter;
    const TestWordStory* s = Find(story);
    *countOut = s ? uint32_t(s->paragraphs.size()) : 0;
    return kQelOk;
}

QelError TestWordModel::GetTextBoxIndex(uint32_t story, uint32_t position, uint32_t* idOut) {
    if (failAll) return failAll;
    const TestWordStory* s = Find(story);
    if (!s || !idOut || (story != 5 && story != 6)) return generalErrInvalidParameter;
    for (uint32_t i = 0; i < s->paragraphs.size(); ++i)
        if (position >= s->paragraphs[i].start && position < s->paragraphs[i].end) {
            *idOut = i;
            return kQelOk;
        }
    return generalErrItemNotFound;
}

QelError TestWordModel::GetTextBoxRangeAt(uint32_t story, uint32_t id, uint32_t* startOut, uint32_t* endOut) {
    if (failAll) return failAll;
    const TestWordStory* s = Find(story);
    if (!s || !startOut || !endOut || (story != 5 && story != 6) || id >= s->paragraphs.size())
        return generalErrItemNotFound;
    *startOut = s->paragraphs[id].start;
    *endOut = s->paragraphs[id].end;
    return kQelOk;
}

QelError TestWordModel::HasTextBoxText(uint32_t story, uint32_t id, uint8_t* flagOut) {
    uint32_t from = 0, to = 0;
    if (QelError e = GetTextBoxRangeAt(story, id, &from, &to)) return e;
    if (!flagOut) return generalErrInvalidParameter;
    *flagOut = to > from + 1 ? 1 : 0; // more than the box's paragraph mark
    return kQelOk;
}

QelError TestWordModel::GetBookmarkRange(uint32_t index, uint32_t* storyOut, uint32_t* startOut, uint32_t* endOut) {
    if (failAll) return failAll;
    if (!storyOut || !startOut || !endOut || index >= bookmarks.size()) return generalErrItemNotFound;
    *storyOut = bookmarks[index].story;
    *startOut = bookmarks[index].start;
    *endOut = bookmarks[index].end;
    return kQelOk;
}

QelError TestWordModel::GetBookmarkCount(uint32_t* countOut) {
    if (!countOut) return generalErrInvalidParameter;
    *countOut = uint32_t(bookmarks.size());
    return kQelOk;
}

// ---- edits --------------------------------------------------------------------------------------------------

namespace {

// A story taken apart into characters, each with the run and paragraph it came from.
struct TestWordCharacters {
    std::u16string text;
    std::vector<uint8_t> classes;
    std::vector<uint32_t> run, paragraph;
};

TestWordCharacters TestWordExplode(const TestWordStory& s) {
    TestWordCharacters c;
    c.text = s.text;
    c.classes = s.classes;
    c.run.assign(s.text.size(), 0);
    c.paragraph.assign(s.text.size(), 0);
    for (uint32_t r = 0; r < s.runs.size(); ++r)
        for (uint32_t i = s.runs[r].start; i < s.runs[r].end && i < s.text.size(); ++i) c.run[i] = r;
    for (uint32_t p = 0; p < s.paragraphs.size(); ++p)
        for (uint32_t i = s.paragraphs[p].start; i < s.paragraphs[p].end && i < s.text.size(); ++i) c.paragraph[i] = p;
    return c;
}

void TestWordRebuild(TestWordStory* s, const TestWordCharacters& c, const std::vector<TestWordParagraph>& oldParas,
                     const std::vector<TestWordRun>& oldRuns) {
    s->text = c.text;
    s->classes = c.classes;
    s->runs.clear();
    for (uint32_t i = 0; i < c.text.size(); ++i) {
        if (!s->runs.empty() && c.run[i - 1] == c.run[i] && s->runs.back().end == i) {
            s->runs.back().end = i + 1;
        } else {
            TestWordRun r = oldRuns[c.run[i]];
            r.start = i;
            r.end = i + 1;
            s->runs.push_back(r);
        }
    }
    s->paragraphs.clear();
    uint32_t begin = 0;
    for (uint32_t i = 0; i < c.text.size(); ++i) {
        // Paragraph marks end paragraphs, and so do the cell and row marks that end a paragraph read as one.
        const bool cellMark = c.classes[i] == 5 && oldParas[c.paragraph[i]].end > 0 && c.text[i] == 7 &&
                              (i + 1 == c.text.size() || c.paragraph[i + 1] != c.paragraph[i]);
        if (c.classes[i] != 3 && !cellMark)
            continue;
        TestWordParagraph p = oldParas[c.paragraph[i]];
        p.start = begin;
        p.end = i + 1;
        s->paragraphs.push_back(p);
        begin = i + 1;
    }
}

} // namespace

bool TestWordModel::InsertText(uint32_t story, uint32_t position, const std::u16string& text,
                               DDataChangeEntry* changeOut) {
    auto it = stories.find(story);
    if (it == stories.end() || position > it->second.text.size() || text.empty()) return false;
    TestWordStory& s = it->second;
    TestWordCharacters c = TestWordExplode(s);
    const uint32_t from = position > 0 ? position - 1 : 0;
    const uint32_t run = c.text.empty() ? 0 : c.run[std::min<uint32_t>(from, uint32_t(c.text.size()) - 1)];
    const uint32_t para = c.text.empty() ? 0 : c.paragraph[std::min<uint32_t>(position, uint32_t(c.text.size()) - 1)];
    for (uint32_t k = 0; k < text.size(); ++k) {
        const char16_t ch = text[k] == u'\r' ? char16_t(13) : text[k];
        c.text.insert(c.text.begin() + position + k, ch);
        c.classes.insert(c.classes.begin() + position + k, TestWordClassOf(ch));
        c.run.insert(c.run.begin() + position + k, run);
        c.paragraph.insert(c.paragraph.begin() + position + k, para);
    }
    const std::vector<TestWordParagraph> paras = s.paragraphs;
    const std::vector<TestWordRun> runs = s.runs;
    TestWordRebuild(&s, c, paras, runs);
    const uint32_t n = uint32_t(text.size());
    std::map<uint32_t, TestWordObject> moved;
    for (auto& [at, object] : s.objects) moved[at >= position ? at + n : at] = object;
    s.objects = moved;
    for (TestWordRow& r : s.rows) {
        // Text at a row's start goes into its first cell, unless the row starts its table.
        bool firstOfTable = false;
        for (const TestWordTable& t : s.tables)
            if (t.level + 1 == r.level && t.start == r.start)
                firstOfTable = true;
        if (r.start > position || (r.start == position && firstOfTable && position > 0))
            r.start += n;
        if (r.end > position)
            r.end += n;
        for (uint32_t& e : r.cellEnds)
            if (e > position)
                e += n;
    }
    for (TestWordTable& t : s.tables) {
        // Text at a table's start joins the paragraph before it.
        if (t.start > position || (t.start == position && position > 0)) t.start += n;
        if (t.end > position) t.end += n;
    }
    lastChangeKind = text.find(u'\r') != std::u16string::npos ? 3 : 0;
    for (TestWordField& f : s.fields) {
        for (uint32_t* p : {&f.start, &f.resultStart, &f.resultEnd, &f.end})
            if (*p > position || (*p == position && p != &f.start)) *p += n;
    }
    if (changeOut) {
        int32_t lowest = 0, highest = 0;
        TableLevels(s, position, position + n, &lowest, &highest);
        *changeOut = DDataChangeEntry{int32_t(story), int32_t(position), int32_t(position), int32_t(position),
                                      int32_t(position + n), int32_t(n), 0, lowest, highest};
    }
    if (noticeMap) {
        int32_t lowest = 0, highest = 0;
        TableLevels(s, position, position + n, &lowest, &highest);
        PostChange(DDataChangeEntry{int32_t(story), int32_t(position), int32_t(position), int32_t(position),
                                    int32_t(position + n), int32_t(n), 0, lowest, highest});
    }
    return true;
}

bool TestWordModel::ClearStory(uint32_t story, DDataChangeEntry* changeOut) {
    auto it = stories.find(story);
    if (it == stories.end()) return false;
    const int32_t length = int32_t(it->second.text.size());
    it->second = TestWordStory{};
    lastChangeKind = 3;
    const DDataChangeEntry entry{int32_t(story), 0, length, 0, 0, -length, 0, 0, 0};
    if (changeOut) *changeOut = entry;
    PostChange(entry);
    return true;
}

void TestWordModel::PostChange(const DDataChangeEntry& entry) {
    if (!noticeMap) return;
    auto* message = new DDataChangeMessage();
    if (message->entries && uint32_t(entry.story) < message->entryCount) message->entries[entry.story] = entry;
    message->changeKind = lastChangeKind;
    lastNoticeError = ListenerMapNotify(noticeMap, kChannelDataChange, message);
    message->Release();
}

QelError TestWordSelectionChanger::SetSelection(uint32_t story, uint32_t count, const CpRange* ranges,
                                                uint32_t caretArgument, uint32_t, uint32_t) {
    uint32_t oldStory = 7, oldCount = 0;
    const CpRange* old = nullptr;
    std::vector<CpRange> before;
    if (model->GetSelectionStory(&oldStory) == kQelOk && oldStory != 7 &&
        model->GetSelection(oldStory, &oldCount, &old) == kQelOk && old)
        before.assign(old, old + oldCount);
    const std::vector<CpRange> after(ranges, ranges + count);
    model->SetSelection(story, after);
    ListenerMap* map = model->noticeMap;
    if (!map) return kQelOk;
    auto spans = [&](uint32_t s, const std::vector<CpRange>& list) -> QelError {
        auto* message = new DSelectionChangeMessage(s, caretArgument);
        QelError e = kQelOk;
        for (const CpRange& r : list)
            if (e == kQelOk && r.start != r.end)
                e = message->AddSpan(std::min(r.start, r.end), std::max(r.start, r.end), 1000);
        if (e == kQelOk && message->rangeCount > 0) e = ListenerMapNotify(map, kChannelSelection, message);
        message->Release();
        return e;
    };
    if (QelError e = spans(oldStory, before)) return e;
    if (QelError e = spans(story, after)) return e;
    if (count == 1 && ranges[0].start == ranges[0].end) {
        auto* caret = new DCursorChangeMessage(story, ranges[0].start, 1, caretArgument);
        const QelError e = ListenerMapNotify(map, kChannelSelection, caret);
        caret->Release();
        return e;
    }
    return kQelOk;
}

bool TestWordModel::DeleteText(uint32_t story, uint32_t from, uint32_t to, DDataChangeEntry* changeOut) {
    auto it = stories.find(story);
    if (it == stories.end() || from >= to || to > it->second.text.size()) return false;
    TestWordStory& s = it->second;
    // The story's last paragraph mark stays.
    if (to == s.text.size()) return false;
    TestWordCharacters c = TestWordExplode(s);
    const std::u16string removed = c.text.substr(from, to - from);
    c.text.erase(from, to - from);
    c.classes.erase(c.classes.begin() + from, c.classes.begin() + to);
    c.run.erase(c.run.begin() + from, c.run.begin() + to);
    c.paragraph.erase(c.paragraph.begin() + from, c.paragraph.begin() + to);
    const std::vector<TestWordParagraph> paras = s.paragraphs;
    const std::vector<TestWordRun> runs = s.runs;
    TestWordRebuild(&s, c, paras, runs);
    const uint32_t n = to - from;
    std::map<uint32_t, TestWordObject> moved;
    for (auto& [at, object] : s.objects) {
        if (at >= from && at < to) continue;
        moved[at >= to ? at - n : at] = object;
    }
    s.objects = moved;
    for (TestWordField& f : s.fields)
        for (uint32_t* p : {&f.start, &f.resultStart, &f.resultEnd, &f.end})
            *p = *p >= to ? *p - n : std::min(*p, from);
    for (TestWordTable& t : s.tables)
        for (uint32_t* p : {&t.start, &t.end}) *p = *p >= to ? *p - n : std::min(*p, from);
    for (TestWordRow& r : s.rows) {
        for (uint32_t* p : {&r.start, &r.end})
            *p = *p >= to ? *p - n : std::min(*p, from);
        for (uint32_t& e : r.cellEnds)
            e = e >= to ? e - n : std::min(e, from);
    }
    lastChangeKind = 0;
    for (uint32_t k = 0; k < n; ++k)
        if (removed[k] == char16_t(13)) lastChangeKind = 3;
    if (changeOut) {
        int32_t lowest = 0, highest = 0;
        TableLevels(s, from, from, &lowest, &highest);
        *changeOut = DDataChangeEntry{int32_t(story), int32_t(from), int32_t(to), int32_t(from), int32_t(from),
                                      -int32_t(n), 0, lowest, highest};
    }
    if (noticeMap) {
        int32_t lowest = 0, highest = 0;
        TableLevels(s, from, from, &lowest, &highest);
        PostChange(DDataChangeEntry{int32_t(story), int32_t(from), int32_t(to), int32_t(from), int32_t(from),
                                    -int32_t(n), 0, lowest, highest});
    }
    return true;
}

void TestWordModel::TableLevels(const TestWordStory& s, uint32_t from, uint32_t to, int32_t* lowestOut,
                                int32_t* highestOut) const {
    int32_t lowest = INT32_MAX, highest = 0;
    for (uint32_t p = from; p <= to; ++p) {
        int32_t depth = 0;
        for (const TestWordTable& t : s.tables)
            if (p >= t.start && p < t.end) depth = std::max(depth, int32_t(t.level) + 1);
        lowest = std::min(lowest, depth);
        highest = std::max(highest, depth);
        if (to - from > 4096) break; // long stretches: their first position stands for them
    }
    *lowestOut = lowest == INT32_MAX ? 0 : lowest;
    *highestOut = highest;
}

QelError TestWordModel::GetTableRangeAtLevel(uint32_t story, uint32_t position, uint32_t level, uint32_t* startOut,
                                             uint32_t* endOut, uint8_t* inTableOut) {
    ++counters.getTableRange;
    if (failAll) return failAll;
    if (!startOut || !endOut || !inTableOut) return generalErrInvalidParameter;
    if (badTableFrom != kQelUnknown && position >= badTableFrom) {
        if (tableError) return tableError;
        *startOut = badTableStart;
        *endOut = badTableEnd;
        *inTableOut = badTableFlag;
        return kQelOk;
    }
    const TestWordStory* s = Find(story);
    if (!s) return generalErrInvalidParameter;
    for (const TestWordTable& t : s->tables) {
        if (t.level == level && position >= t.start && position < t.end) {
            *startOut = t.start;
            *endOut = t.end;
            *inTableOut = 1;
            return kQelOk;
        }
    }
    *inTableOut = 0;
    return GetParagraphBounds(story, position, startOut, endOut);
}

const TestWordRow* TestWordModel::RowAt(uint32_t story, uint32_t position, uint32_t level,
                                        QelError* errorOut) {
    *errorOut = kQelOk;
    if (failAll)
        return *errorOut = failAll, nullptr;
    if (rowCallsLeft != kQelUnknown) {
        if (rowCallsLeft == 0)
            return *errorOut = rowError, nullptr;
        --rowCallsLeft;
    }
    const TestWordStory* s = Find(story);
    if (!s)
        return *errorOut = generalErrInvalidParameter, nullptr;
    // The row of that depth whose range holds the position; rows are sorted by start.
    auto it = std::upper_bound(s->rows.begin(), s->rows.end(), position,
                               [](uint32_t p, const TestWordRow& r) { return p < r.start; });
    while (it != s->rows.begin()) {
        --it;
        if (it->level == level && position < it->end)
            return &*it;
        if (it->level == 1 && it->end <= position)
            break; // body rows do not overlap: nothing earlier holds it
    }
    *errorOut = generalErrIndexOutOfRange;
    return nullptr;
}

QelError TestWordModel::GetTableRowRange(uint32_t story, uint32_t position, uint32_t level,
                                         uint32_t* startOut, uint32_t* endOut, TableRowProperties* rowOut) {
    ++counters.getTableRow;
    if (!startOut || !endOut)
        return generalErrInvalidParameter;
    QelError e = kQelOk;
    const TestWordRow* r = RowAt(story, position, level, &e);
    if (!r)
        return e;
    *startOut = r->start;
    *endOut = r->end;
    if (rowOut)
        *rowOut = r->properties;
    return kQelOk;
}

QelError TestWordModel::CellAt(uint32_t story, uint32_t position, uint32_t level, uint32_t* startOut,
                               uint32_t* endOut, uint32_t* indexOut) {
    ++counters.getTableCell;
    QelError e = kQelOk;
    const TestWordRow* r = RowAt(story, position, level, &e);
    if (!r)
        return e;
    uint32_t from = r->start;
    uint32_t index = 0;
    for (uint32_t cellEnd : r->cellEnds) {
        if (position < cellEnd)
            break;
        from = cellEnd;
        ++index;
    }
    if (startOut)
        *startOut = from;
    if (endOut)
        *endOut = index < r->cellEnds.size() ? r->cellEnds[index] : r->end;
    if (indexOut)
        *indexOut = index;
    return kQelOk;
}

QelError TestWordModel::GetTableCellRange(uint32_t story, uint32_t position, uint32_t level,
                                          uint32_t* startOut, uint32_t* endOut) {
    if (!startOut || !endOut)
        return generalErrInvalidParameter;
    return CellAt(story, position, level, startOut, endOut, nullptr);
}

QelError TestWordModel::GetTableCellIndex(uint32_t story, uint32_t position, uint32_t level,
                                          uint32_t* indexOut) {
    if (!indexOut)
        return generalErrInvalidParameter;
    return CellAt(story, position, level, nullptr, nullptr, indexOut);
}

}  // namespace scribon
