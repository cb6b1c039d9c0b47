// Shapes, crops, backgrounds and table cells of corpus decks as the slide part reads them (through the
// pptdump sections) against LibreOffice's reading of the same decks (a committed table made by
// make_libreoffice_shapes.py). Lengths compare in master units within one unit. The differences that are
// the program's own rules are listed with their reason; everything else must agree.
#include "slides/pptx/testing/PptxDump.h"
#include "slides/pptx/tests/PptxWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace vistrel {

namespace {

std::vector<std::string> Split(const std::string& line, char separator) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, separator))
        if (!(separator == ' ' && field.empty()))
            fields.push_back(field);
    return fields;
}

// 1/100 mm -> master units (576 per inch).
double Units(const std::string& hundredthsOfMm) { return std::stod(hundredthsOfMm) * 576.0 / 2540.0; }

struct OurShape {
    uint32_t id = 0, group = 0, kind = 0;
    bool hasGroup = false;
    std::string props; // the "props" line
    std::vector<std::string> fields;
    int Field(const std::string& name, int offset = 1) const {
        for (size_t i = 0; i + offset < fields.size(); ++i)
            if (fields[i] == name)
                return std::stoi(fields[i + offset], nullptr, 0);
        return 0;
    }
    bool HasAnchor() const { return Field("presence") & 0x2; }
    uint32_t Entry(int index) const {
        const std::string key = "e" + std::to_string(index) + "=";
        for (const std::string& f : fields)
            if (f.rfind(key, 0) == 0)
                return uint32_t(std::stoul(f.substr(key.size()), nullptr, 16));
        return 0;
    }
};

struct OurSlide {
    std::map<uint32_t, OurShape> byOrder;
    std::map<uint32_t, uint32_t> orderById;
    std::string background = "none";
    std::vector<std::vector<std::string>> cells; // "cell" lines of the slide's tables, split
};

// The dump of one package, by slide number.
std::map<int, OurSlide> ParseDump(const std::string& dump) {
    std::map<std::string, int> slideByPart;
    std::map<int, OurSlide> slides;
    OurSlide* current = nullptr;
    std::map<uint32_t, uint32_t> orderByIndex;
    int tableIndex = -1;
    std::istringstream in(dump);
    std::string line;
    while (std::getline(in, line)) {
        const auto f = Split(line, ' ');
        if (f.empty())
            continue;
        if (f[0] == "slide" && f.size() == 3) {
            const int number = int(slideByPart.size()) + 1;
            slideByPart[f[2]] = number;
        } else if (f[0] == "part" && f.size() >= 2) {
            const auto s = slideByPart.find(f[1]);
            current = s == slideByPart.end() ? nullptr : &slides[s->second];
            orderByIndex.clear();
            tableIndex = -1;
        } else if (!current) {
            continue;
        } else if (f[0] == "shape" && f.size() > 20) {
            const uint32_t index = uint32_t(std::stoul(f[1]));
            OurShape shape;
            shape.kind = uint32_t(std::stoul(f[5]));
            shape.id = uint32_t(std::stoul(f[7]));
            shape.hasGroup = f[17] != "-";
            shape.group = shape.hasGroup ? uint32_t(std::stoul(f[17])) : 0;
            const uint32_t order = uint32_t(std::stoul(f[19]));
            orderByIndex[index] = order;
            current->orderById[shape.id] = order;
            current->byOrder[order] = shape;
        } else if (f[0] == "props" && f.size() > 2) {
            const auto o = orderByIndex.find(uint32_t(std::stoul(f[1])));
            if (o != orderByIndex.end()) {
                current->byOrder[o->second].props = line;
                current->byOrder[o->second].fields = f;
            }
        } else if (f[0] == "background") {
            current->background = f.size() > 2 && f[1] == "kind" ? f[2] : "none";
        } else if (f[0] == "table") {
            ++tableIndex;
        } else if (f[0] == "cell") {
            auto fields = f;
            fields.insert(fields.begin() + 1, std::to_string(tableIndex));
            current->cells.push_back(fields);
        }
    }
    return slides;
}

// Our anchor in slide space: members of groups are mapped through their groups' child spaces, as the
// renderer maps them.
bool SlideRect(const OurSlide& slide, const OurShape& shape, double rect[4]) {
    rect[0] = shape.Field("anchor", 1);
    rect[1] = shape.Field("anchor", 2);
    rect[2] = shape.Field("anchor", 3);
    rect[3] = shape.Field("anchor", 4);
    const OurShape* member = &shape;
    for (int depth = 0; member->hasGroup && depth < 16; ++depth) {
        const auto order = slide.orderById.find(member->group);
        if (order == slide.orderById.end())
            return false;
        const OurShape& group = slide.byOrder.at(order->second);
        const double cl = group.Field("child", 1), ct = group.Field("child", 2), cr = group.Field("child", 3),
                     cb = group.Field("child", 4);
        const double gl = group.Field("anchor", 1), gt = group.Field("anchor", 2), gr = group.Field("anchor", 3),
                     gb = group.Field("anchor", 4);
        if (cr == cl || cb == ct)
            return false;
        const double sx = (gr - gl) / (cr - cl), sy = (gb - gt) / (cb - ct);
        rect[0] = gl + (rect[0] - cl) * sx;
        rect[2] = gl + (rect[2] - cl) * sx;
        rect[1] = gt + (rect[1] - ct) * sy;
        rect[3] = gt + (rect[3] - ct) * sy;
        member = &group;
    }
    return true;
}

std::string BackgroundKind(const std::string& ours) {
    if (ours == "none")
        return "NONE";
    const uint32_t kind = uint32_t(std::stoul(ours, nullptr, 16));
    if (kind & 0x100)
        return "SOLID";
    if (kind & 0x10)
        return "GRADIENT";
    if (kind & 0x1)
        return "BITMAP";
    if (kind & 0x80)
        return "HATCH";
    return "?";
}

// Where the program reads a deck otherwise than LibreOffice does, on purpose or by a rule of another part:
// (package, what) -> reason. "what" is a comparison's kind, or "shape SLIDE ORDER".
const std::map<std::pair<std::string, std::string>, const char*> kDeliberate = {
    {{"table_test.pptx", "fill"},
     "the program's tint rule: a style's tint works on the 0-240 luminance scale, lighter in LibreOffice"},
    {{"table-with-theme.pptx", "border"},
     "the whole table's bottom border reaches every cell (a style's inside lines are not read); LibreOffice "
     "draws the first row's bottom edge as the style's inside line, which has no fill"},
    {{"table-with-theme.pptx", "bold"}, "LibreOffice leaves the first row's tcTxStyle b=\"on\" unapplied"},
    {{"table-with-theme.pptx", "text"},
     "LibreOffice gives every row the first row's text colour; the style gives it to row 0 only"},
    {{"shapes.pptx", "shape 1 0"}, "a text box with spAutoFit: LibreOffice fits the frame to its text"},
    {{"shapes.pptx", "fill"},
     "the program's tint rule: a style's tint works on the 0-240 luminance scale, lighter in LibreOffice"},
    {{"shapes.pptx", "bold"},
     "the header runs carry b=\"1\" themselves: a cell's bold is what the style gives, the runs' own bold is "
     "their text's (LibreOffice reports the text's weight)"},
    {{"shapes.pptx", "text"},
     "runs carry their own colour: a cell's text colour is what the style gives (LibreOffice reports the text's)"},
    {{"layouts.pptx", "shape 7 1"}, "a text box with spAutoFit: LibreOffice fits the frame to its text"},
    {{"layouts.pptx", "shape 7 2"}, "a text box with spAutoFit: LibreOffice fits the frame to its text"},
    {{"backgrounds.pptx", "shape 4 1"}, "a text box with spAutoFit: LibreOffice fits the frame to its text"},
};

TEST(SlideShapesPeerTest, ShapesCropsBackgroundsAndCellsAgreeWithLibreOffice) {
    const std::string folder = CorpusPath("ooxml/pptx");
    if (folder.empty() || !std::filesystem::exists(folder))
        GTEST_SKIP() << "no corpus";
    std::string table;
    ASSERT_TRUE(ReadHostFile(SourceDir() + "/slides/pptx/tests/data/libreoffice_shapes.tsv", table));
    std::map<std::string, std::vector<std::vector<std::string>>> peer;
    std::set<std::string> unreadable;
    {
        std::istringstream in(table);
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#')
                continue;
            auto f = Split(line, '\t');
            if (f[0] == "unreadable")
                unreadable.insert(f[1]);
            else if (f.size() > 2)
                peer[f[1]].push_back(f);
        }
    }
    PptxWorld world;
    int shapes = 0, lines = 0, crops = 0, backgrounds = 0, cells = 0, deliberate = 0;
    std::set<std::string> usedDifferences;
    for (const auto& entry : peer) {
        // Named apart: the lambdas below capture it, and clang 14 cannot capture a structured binding.
        const std::string& package = entry.first;
        const auto& rows = entry.second;
        SCOPED_TRACE(package);
        std::string dump;
        const std::string own = SourceDir() + "/slides/pptx/tests/data/" + package;
        const std::string path = std::filesystem::exists(own) ? own : folder + "/" + package;
        ASSERT_EQ(PptxDumpFile(&world.extender, path, package, &dump), kQelOk);
        const auto ours = ParseDump(dump);
        auto differs = [&](const std::string& what) {
            const auto d = kDeliberate.find({package, what});
            if (d == kDeliberate.end())
                return false;
            usedDifferences.insert(package + "/" + what);
            ++deliberate;
            return true;
        };
        for (const auto& f : rows) {
            const int slideNumber = std::stoi(f[2]);
            const auto slide = ours.find(slideNumber);
            ASSERT_NE(slide, ours.end()) << "slide " << slideNumber;
            SCOPED_TRACE("slide " + f[2]);
            if (f[0] == "background") {
                EXPECT_EQ(BackgroundKind(slide->second.background), f[3]);
                ++backgrounds;
            } else if (f[0] == "shape" || f[0] == "crop" || f[0] == "line") {
                const auto shape = slide->second.byOrder.find(uint32_t(std::stoul(f[3])));
                ASSERT_NE(shape, slide->second.byOrder.end()) << "order " << f[3];
                const OurShape& s = shape->second;
                SCOPED_TRACE(s.props);
                if (f[0] == "line") {
                    // The end points, rotated by the reader; flips are the renderer's, applied after: a
                    // flipped line runs between the other two corners of the same box.
                    // A bent or curved connector is no line to the reader: its frame compares instead.
                    if (s.Field("type") != 20)
                        continue;
                    double a[2] = {double(s.Field("anchor", 1)), double(s.Field("anchor", 2))};
                    double b[2] = {double(s.Field("anchor", 3)), double(s.Field("anchor", 4))};
                    const int flags = s.Field("flags");
                    if (flags & 0x40)
                        std::swap(a[0], b[0]);
                    if (flags & 0x80)
                        std::swap(a[1], b[1]);
                    const double p[2] = {Units(f[4]), Units(f[5])}, q[2] = {Units(f[6]), Units(f[7])};
                    auto near = [](const double* u, const double* v) {
                        return std::fabs(u[0] - v[0]) <= 1.0 && std::fabs(u[1] - v[1]) <= 1.0;
                    };
                    const bool same = (near(a, p) && near(b, q)) || (near(a, q) && near(b, p));
                    if (!same && !differs("line " + f[2] + " " + f[3]))
                        ADD_FAILURE() << "line ends (" << a[0] << "," << a[1] << ")-(" << b[0] << "," << b[1]
                                      << "), LibreOffice (" << p[0] << "," << p[1] << ")-(" << q[0] << "," << q[1]
                                      << ")";
                    ++lines;
                    continue;
                }
                if (f[0] == "crop") {
                    const int entries[4] = {37, 38, 39, 40}; // top, bottom, left, right
                    for (int i = 0; i < 4; ++i)
                        EXPECT_NEAR(double(int32_t(s.Entry(entries[i]))), std::stod(f[4 + i]), 66.0) << i;
                    ++crops;
                    continue;
                }
                // Placeholders without a frame of their own take it from the layout (the slide object's
                // part); rotated shapes are given by LibreOffice as their rotated bounds.
                // Lines compare by their end points (their anchor holds them, rotated).
                if (!s.HasAnchor() || f[9] != "0" || s.Field("type") == 20)
                    continue;
                // LibreOffice gives a group the bounds of its members; its members compare instead.
                if (f[4] == "GroupShape" || differs("shape " + f[2] + " " + f[3]))
                    continue;
                double rect[4];
                if (!SlideRect(slide->second, s, rect))
                    continue;
                const double x = Units(f[5]), y = Units(f[6]);
                const double w = Units(f[7]), h = Units(f[8]);
                EXPECT_NEAR(rect[0], x, 1.0);
                EXPECT_NEAR(rect[1], y, 1.0);
                EXPECT_NEAR(rect[2], x + w, 1.0 + (s.hasGroup ? 1.0 : 0.0));
                EXPECT_NEAR(rect[3], y + h, 1.0 + (s.hasGroup ? 1.0 : 0.0));
                ++shapes;
            } else if (f[0] == "cell") {
                // cell PACKAGE SLIDE TABLE ROW COLUMN X Y W H FILL L R T B BOLD ITALIC TEXT
                const std::vector<std::string>* mine = nullptr;
                for (const auto& c : slide->second.cells)
                    if (c[1] == f[3] && c[2] == f[4] && c[3] == f[5])
                        mine = &c;
                ASSERT_NE(mine, nullptr) << "cell " << f[4] << " " << f[5];
                // ours: cell TABLE R C span RS GS rect L T R B fill F borders L R T B bold B italic I text T
                const auto& m = *mine;
                SCOPED_TRACE("cell " + f[4] + " " + f[5]);
                const double left = std::stod(m[8]), top = std::stod(m[9]), right = std::stod(m[10]),
                             bottom = std::stod(m[11]);
                // Each grid width and height is converted and truncated on its own: an edge may lie up to
                // one unit per grid line before it short of LibreOffice's sum.
                const int row = std::stoi(f[4]), column = std::stoi(f[5]);
                const int rowSpan = std::stoi(m[5]), columnSpan = std::stoi(m[6]);
                EXPECT_NEAR(left, Units(f[6]), 1.0 + column);
                EXPECT_NEAR(right, Units(f[6]) + Units(f[8]), 1.0 + column + columnSpan);
                EXPECT_NEAR(top, Units(f[7]), 1.0 + row);
                EXPECT_NEAR(bottom - top, Units(f[9]), 1.0 + rowSpan);
                if (m[13] != f[10] && !differs("fill"))
                    EXPECT_EQ(m[13], f[10]) << "fill";
                const char* sides[4] = {"left", "right", "top", "bottom"};
                for (int i = 0; i < 4; ++i) {
                    const std::string ourBorder = m[15 + i], peerBorder = f[11 + i];
                    // LibreOffice keeps widths in 1/100 mm: only whether a border is there and its colour
                    // compare.
                    const bool same = (ourBorder == "-") == (peerBorder == "-") &&
                                      (ourBorder == "-" || ourBorder.substr(ourBorder.find(':')) ==
                                                               peerBorder.substr(peerBorder.find(':')));
                    if (!same && !differs("border"))
                        ADD_FAILURE() << sides[i] << " border: ours " << ourBorder << ", LibreOffice " << peerBorder;
                }
                if (m[20] != f[15] && !differs("bold"))
                    EXPECT_EQ(m[20], f[15]) << "bold";
                EXPECT_EQ(m[22], f[16]) << "italic";
                const std::string text = m[24] == "-" ? "000000" : m[24];
                if (text != f[17] && !differs("text"))
                    EXPECT_EQ(text, f[17]) << "text colour";
                ++cells;
            }
        }
    }
    // The comparison must have found something of each kind.
    EXPECT_GT(shapes, 20);
    EXPECT_GT(crops, 0);
    EXPECT_GE(lines, 6);
    EXPECT_GT(backgrounds, 5);
    EXPECT_GT(cells, 20);
    // Every listed difference still occurs.
    for (const auto& [key, reason] : kDeliberate)
        EXPECT_TRUE(usedDifferences.count(key.first + "/" + key.second)) << key.first << " " << key.second
                                                                         << " no longer differs: " << reason;
    RecordProperty("compared", std::to_string(shapes + lines + crops + backgrounds + cells));
    RecordProperty("deliberate", std::to_string(deliberate));
}

} // namespace

}  // namespace vistrel
