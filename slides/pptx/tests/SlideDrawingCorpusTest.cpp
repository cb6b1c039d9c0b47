// What every corpus slide hands the renderer, against LibreOffice (data/libreoffice_drawing.tsv, made by
// make_libreoffice_drawing.py): the placeholders, filled along master, layout and slide, sit where
// LibreOffice shows them; the background's kind is LibreOffice's; the master's and layout's shapes come
// before the slide's unless the slide hides them.
#include "slides/pptx/DXmlPowerPointFile.h"
#include "slides/pptx/DXmlPowerPointSlide.h"
#include "slides/pptx/DXmlPresentationPart.h"
#include "slides/pptx/DXmlSlidePart.h"
#include "slides/pptx/testing/PptxDumpDrawing.h"
#include "slides/pptx/tests/PptxWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <sstream>

namespace vistrel {

namespace {

struct PeerRow {
    std::vector<std::string> f;
};

std::map<std::string, std::vector<std::vector<std::string>>> ReadPeerTable() {
    std::map<std::string, std::vector<std::vector<std::string>>> rows;
    std::string table;
    if (!ReadHostFile(SourceDir() + "/slides/pptx/tests/data/libreoffice_drawing.tsv", table))
        return rows;
    std::istringstream in(table);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::vector<std::string> row;
        for (std::string f; std::getline(fields, f, '\t');)
            row.push_back(f);
        if (row.size() >= 2)
            rows[row[1]].push_back(row);
    }
    return rows;
}

// Where the program draws otherwise than LibreOffice on purpose: (package, slide part, shape id or
// "background") -> why.
const std::map<std::tuple<std::string, std::string, std::string>, std::string> kDeliberate = {};

int32_t MasterUnits(const std::string& mm100) {
    return int32_t(std::lround(std::stol(mm100) * 576.0 / 2540.0));
}

} // namespace

TEST(SlideDrawingCorpusTest, PlaceholdersBackgroundsAndOrderAgreeWithLibreOffice) {
    const std::string folder = CorpusPath("ooxml/pptx");
    if (folder.empty() || !std::filesystem::exists(folder))
        GTEST_SKIP() << "no corpus";
    const auto peer = ReadPeerTable();
    ASSERT_GE(peer.size(), 30u);
    PptxWorld world;
    int placeholders = 0, backgrounds = 0, slides = 0, hidden = 0, inherited = 0;
    for (const auto& [package, lines] : peer) {
        SCOPED_TRACE(package);
        std::filesystem::copy_file(folder + "/" + package, world.PackageHostPath("d.pptx"),
                                   std::filesystem::copy_options::overwrite_existing);
        VFile document;
        ASSERT_EQ(document.SetPath(u"\\My Documents\\d.pptx"), kQelOk);
        DXmlPowerPointFile* model = new DXmlPowerPointFile();
        ASSERT_EQ(model->OpenWithServices(&document, &world.extender), kQelOk);
        std::map<std::string, uint32_t> idOfPart;
        DXmlPresentationPart* presentation = model->GetPresentationPart();
        for (const PresentationListEntry& e : presentation->Slides()) {
            std::string name;
            if (presentation->GetSlideTarget(e, &name) == kQelOk)
                idOfPart[name] = e.id;
        }
        std::map<std::string, std::pair<std::vector<PptxDrawnRecord>, std::vector<PptxDrawnRecord>>> drawn;
        for (const auto& [part, id] : idOfPart) {
            SCOPED_TRACE(part);
            auto& [background, shapes] = drawn[part];
            ASSERT_EQ(PptxRecordSlide(model, id, &background, &shapes), kQelOk);
            ++slides;
            // The chain's shapes first: no record of another object after the slide's own.
            ISlide* slide = nullptr;
            ASSERT_EQ(model->GetSlide(id, &slide), kQelOk);
            auto* object = static_cast<DXmlPowerPointSlide*>(slide);
            bool ownSeen = false;
            for (const PptxDrawnRecord& d : shapes) {
                if (d.slideId == id)
                    ownSeen = true;
                else
                    EXPECT_FALSE(ownSeen) << "shape " << d.record.shapeId << " of " << d.slideId << " after the slide's";
            }
            if (object->SlidePart()->showMasterShapes == 0) {
                ++hidden;
                for (const PptxDrawnRecord& d : shapes)
                    EXPECT_EQ(d.slideId, id) << "shape " << d.record.shapeId;
            } else if (object->Parent()) {
                bool chain = false;
                for (DXmlPowerPointSlide* p = object->Parent(); p; p = p->Parent())
                    for (uint32_t i = 0; i < p->SlidePart()->ShapeCount(); ++i)
                        chain |= !(p->SlidePart()->Shape(i)->flags & kShapePlaceholder);
                bool drawnFromChain = false;
                for (const PptxDrawnRecord& d : shapes)
                    drawnFromChain |= d.slideId != id;
                EXPECT_EQ(drawnFromChain, chain);
            }
            slide->Release();
        }
        for (const auto& row : lines) {
            if (row[0] == "unreadable")
                continue;
            SCOPED_TRACE(row[2]);
            auto it = drawn.find(row[2]);
            ASSERT_NE(it, drawn.end());
            if (row[0] == "background") {
                ASSERT_EQ(row.size(), 4u);
                const auto& background = it->second.first;
                const std::string ours =
                    background.empty() ? "NONE" : PptxBackgroundKindName(background[0].backgroundKind);
                auto why = kDeliberate.find({package, row[2], "background"});
                if (why == kDeliberate.end())
                    EXPECT_EQ(ours, row[3]);
                ++backgrounds;
                continue;
            }
            ASSERT_EQ(row[0], "placeholder");
            ASSERT_EQ(row.size(), 8u);
            SCOPED_TRACE("shape " + row[3]);
            const uint32_t id = uint32_t(std::stoul(row[3]));
            const PptxDrawnRecord* ours = nullptr;
            for (const PptxDrawnRecord& d : it->second.second)
                if (d.slideId == idOfPart[row[2]] && d.record.shapeId == id && (d.record.presence & kShapeHasPlaceholder))
                    ours = &d;
            if (kDeliberate.count({package, row[2], row[3]}))
                continue;
            ASSERT_NE(ours, nullptr);
            const PresShapeRect16& a = ours->record.anchor;
            const int32_t x = MasterUnits(row[4]), y = MasterUnits(row[5]);
            const int32_t w = MasterUnits(row[6]), h = MasterUnits(row[7]);
            EXPECT_NEAR(a.left, x, 1);
            EXPECT_NEAR(a.top, y, 1);
            EXPECT_NEAR(a.right - a.left, w, 1);
            EXPECT_NEAR(a.bottom - a.top, h, 1);
            ++placeholders;
        }
        (void)model->Close();
        model->Release();
        for (const auto& [part, records] : drawn)
            for (const PptxDrawnRecord& d : records.second)
                inherited += d.operation == 1;
    }
    RecordProperty("placeholders", placeholders);
    RecordProperty("backgrounds", backgrounds);
    EXPECT_GE(placeholders, 100);
    EXPECT_GE(backgrounds, 100);
    EXPECT_GE(slides, 100);
    EXPECT_GE(inherited, 50);
    (void)hidden;
}

}  // namespace vistrel
