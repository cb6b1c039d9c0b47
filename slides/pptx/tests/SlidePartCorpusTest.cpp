// Every slide, layout, master and notes part of the corpus packages: the shape list and the text index
// of each agree with an independent reader (zipfile and ElementTree); layouts and masters answer the
// placeholder lookups of their slides; a master chooses a layout for a new slide.
#include "slides/pptx/DXmlPowerPointFile.h"
#include "slides/pptx/DXmlSlidePart.h"
#include "slides/pptx/PackageRelationships.h"
#include "slides/pptx/testing/PptxDump.h"
#include "slides/pptx/tests/PptxWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

namespace vistrel {

namespace {

// The inheritance test follows these two relationship types in turn, from a slide to its layout
// and from that layout to its master.
const char kSlideLayoutRelationship[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slideLayout";
const char kSlideMasterRelationship[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slideMaster";

// Package name -> its "part ..." blocks keyed by part name.
std::map<std::string, std::map<std::string, std::string>> PythonSlideValues(const std::vector<std::string>& paths,
                                                                            std::string* why) {
    // Runs the script once for the whole list and splits its output by line prefix. Text before
    // the first newline is held back, so a line counts only when complete. On failure the map may
    // be empty or partial, so callers check why before they use it.
    std::map<std::string, std::map<std::string, std::string>> values;
    // Each path goes inside single quotes so that the shell passes a name with spaces as one
    // argument.
    std::string cmd = "/usr/bin/python3 '" + SourceDir() + "/slides/pptx/tests/pptx_slide_values.py'";
    for (const auto& p : paths)
        cmd += " '" + p + "'";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) {
        *why = "python3 not there";
        return values;
    }
    std::string package, part;
    std::string text;
    char buffer[65536];
    // fgets returns at most 65535 characters, so a longer line arrives in pieces. They are joined
    // in text until one ends in a newline.
    while (fgets(buffer, sizeof buffer, pipe)) {
        text += buffer;
        if (text.back() != '\n')
            continue;
        // The 9 taken off is the 8-character prefix plus the newline: "package a.pptx" with its
        // newline has 15 characters, so 6 are kept, "a.pptx".
        if (text.rfind("package ", 0) == 0) {
            package = text.substr(8, text.size() - 9);
            // Indexing alone creates the entry, so a package without part lines is still found by
            // the caller's at().
            values[package];
        } else {
            // The name ends at the next space: in "part a.xml x" that space is at 10, so 10 - 5 =
            // 5 characters are kept, "a.xml".
            if (text.rfind("part ", 0) == 0)
                part = text.substr(5, text.find(' ', 5) - 5);
            // The "part" line itself goes into the block too, and newlines are kept, because the
            // block is later compared as one string.
            values[package][part] += text;
        }
        text.clear();
    }
    if (pclose(pipe) != 0)
        *why = "pptx_slide_values.py failed";
    return values;
}

// Holds one package open for the length of a scope. Each package is copied over the same s.pptx,
// so one world serves many packages, but only one at a time. A failed open is kept in result,
// which the caller must test before using the model.
struct OpenModel {
    explicit OpenModel(PptxWorld* world, const std::string& path) {
        std::filesystem::copy_file(path, world->PackageHostPath("s.pptx"),
                                   std::filesystem::copy_options::overwrite_existing);
        (void)document.SetPath(u"\\My Documents\\s.pptx");
        model = new DXmlPowerPointFile();
        result = model->OpenWithServices(&document, &world->extender);
    }
    // This runs after a failed open as well. The model is closed before its reference is dropped,
    // and document, being a member, is destroyed only after this body, so it outlives the close.
    ~OpenModel() {
        (void)model->Close();
        model->Release();
    }
    VFile document;
    DXmlPowerPointFile* model = nullptr;
    QelError result = kQelOk;
};

// A missing corpus gives an empty list, which the tests turn into a skip and not a failure.
std::vector<std::string> CorpusPackages() {
    std::vector<std::string> paths;
    const std::string folder = CorpusPath("ooxml/pptx");
    if (folder.empty() || !std::filesystem::exists(folder))
        return paths;
    for (const auto& item : std::filesystem::directory_iterator(folder))
        if (item.path().filename().string()[0] != '.') // an office's lock file is no package
            paths.push_back(item.path().string());
    // Directory order is unspecified. Sorting makes runs repeatable, which matters because a
    // part's position decides how the first test loads it.
    std::sort(paths.begin(), paths.end());
    return paths;
}

TEST(SlidePartCorpusTest, ShapesAndTextAgreeWithPython) {
    const auto paths = CorpusPackages();
    if (paths.empty())
        GTEST_SKIP() << "no corpus";
    std::string why;
    const auto python = PythonSlideValues(paths, &why);
    ASSERT_TRUE(why.empty()) << why;
    PptxWorld world;
    int parts = 0, shapes = 0, texts = 0;
    for (const std::string& path : paths) {
        const std::string name = std::filesystem::path(path).filename().string();
        SCOPED_TRACE(name);
        OpenModel open(&world, path);
        if (open.result)
            continue; // the presentation corpus test names the packages the model refuses
        // The script's packages are keyed by file name, not by full path.
        const auto& expected = python.at(name);
        const auto names = PptxSlidePartNames(open.model);
        // Equal counts, together with the lookup of each name below, also catch parts that only
        // the script lists.
        EXPECT_EQ(names.size(), expected.size());
        for (const auto& [partName, kind] : names) {
            SCOPED_TRACE(partName);
            // Every other part keeps the indexes its load pass builds; the rest index their texts on demand.
            PptxSlidePartHandle handle;
            // The counter runs on across packages: part 0 passes false, part 1 true, part 2 false.
            ASSERT_EQ(PptxLoadSlidePart(open.model, partName, kind, &handle, parts % 2 == 1), kQelOk);
            const std::string ours = SlidePartValueLines(partName, handle.part.get());
            ASSERT_TRUE(expected.count(partName));
            EXPECT_EQ(ours, expected.at(partName));
            ++parts;
            shapes += int(handle.part->ShapeCount());
            // The unset marker is ruled out first so that it is not taken for a length.
            for (uint32_t i = 0; i < handle.part->ShapeCount(); ++i)
                texts += handle.part->Shape(i)->textLength != kSlideShapeUnset &&
                         handle.part->Shape(i)->textLength > 1;
        }
    }
    // Refused packages are skipped, so without these floors the test could pass having compared
    // nothing.
    EXPECT_GE(parts, 300);
    EXPECT_GE(shapes, 1500);
    EXPECT_GE(texts, 200);
}

TEST(SlidePartCorpusTest, MastersChooseALayoutForNewSlides) {
    const auto paths = CorpusPackages();
    if (paths.empty())
        GTEST_SKIP() << "no corpus";
    PptxWorld world;
    int masters = 0;
    for (const std::string& path : paths) {
        const std::string name = std::filesystem::path(path).filename().string();
        SCOPED_TRACE(name);
        OpenModel open(&world, path);
        if (open.result)
            continue;
        for (const auto& [partName, kind] : PptxSlidePartNames(open.model)) {
            if (kind != kSlidePartMaster)
                continue;
            SCOPED_TRACE(partName);
            PptxSlidePartHandle master;
            ASSERT_EQ(PptxLoadSlidePart(open.model, partName, kind, &master), kQelOk);
            ASSERT_FALSE(master.part->layoutIds.empty());
            std::string chosen;
            // The choice is made first; the loop then works out the expected answer from the
            // layout list on its own.
            ASSERT_EQ(master.part->ChooseLayoutForNewSlide(&chosen), kQelOk);
            // The choice is the first "obj" layout, else the second (or only) one.
            std::string firstObj, byPlace;
            // The loop doesn't stop once the expected layout is known, because the lookups are
            // checked for every layout.
            for (size_t i = 0; i < master.part->layoutIds.size(); ++i) {
                std::string layoutName;
                bool found = false;
                ASSERT_EQ(master.relationships->FindTargetById(master.part->layoutIds[i].relationshipId.c_str(),
                                                               &layoutName, true, &found),
                          kQelOk);
                ASSERT_TRUE(found);
                uint32_t type = kSlidePartUnset;
                // The type is read twice, by name through the master and from the fully loaded
                // layout, and both must agree.
                ASSERT_EQ(master.part->ReadLayoutTypeOfPart(layoutName.c_str(), &type), kQelOk);
                PptxSlidePartHandle layout;
                ASSERT_EQ(PptxLoadSlidePart(open.model, layoutName, kSlidePartLayout, &layout), kQelOk);
                EXPECT_EQ(type, layout.part->layoutType);
                if (type == kLayoutTypeObj && firstObj.empty())
                    firstObj = layoutName;
                // With three layouts this takes index 1, with a single one index 0. It counts only
                // if no layout has the "obj" type.
                if (i == (master.part->layoutIds.size() >= 2 ? 1u : 0u))
                    byPlace = layoutName;
                uint32_t id = 0;
                // This goes the other way: the name found through the relationship must lead back
                // to the same list entry's id.
                ASSERT_EQ(master.part->FindLayoutId(layoutName.c_str(), &id), kQelOk);
                EXPECT_EQ(id, master.part->layoutIds[i].id);
            }
            EXPECT_EQ(chosen, firstObj.empty() ? byPlace : firstObj);
            uint32_t id = 0;
            EXPECT_EQ(master.part->FindLayoutId("ppt/slideLayouts/none.xml", &id), ssdmErrSlideNotFound);
            ++masters;
        }
    }
    EXPECT_GE(masters, 30);
}

// The slide's placeholders without a frame of their own take it from the layout placeholder found by
// idx, or else from the master placeholder found by type: where LibreOffice shows them.
TEST(SlidePartCorpusTest, InheritedPlaceholdersSitWhereLibreOfficeShowsThem) {
    const std::string folder = CorpusPath("ooxml/pptx");
    if (folder.empty() || !std::filesystem::exists(folder))
        GTEST_SKIP() << "no corpus";
    std::string table;
    ASSERT_TRUE(ReadHostFile(SourceDir() + "/slides/pptx/tests/data/libreoffice_placeholders.tsv", table));
    std::map<std::string, std::vector<std::vector<std::string>>> rows;
    std::istringstream in(table);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::vector<std::string> row;
        for (std::string f; std::getline(fields, f, '\t');)
            row.push_back(f);
        // The fields are package, slide part, shape id, left, top, width and height, the last four
        // in hundredths of a millimetre.
        ASSERT_EQ(row.size(), 7u) << line;
        // Grouping by package lets each one be opened once for all its rows.
        rows[row[0]].push_back(row);
    }
    ASSERT_EQ(rows.size(), 2u);
    PptxWorld world;
    int checked = 0, fromMaster = 0;
    for (const auto& [package, lines] : rows) {
        SCOPED_TRACE(package);
        OpenModel open(&world, folder + "/" + package);
        ASSERT_EQ(open.result, kQelOk);
        for (const auto& row : lines) {
            SCOPED_TRACE(row[1] + " shape " + row[2]);
            PptxSlidePartHandle slide, layout, master;
            ASSERT_EQ(PptxLoadSlidePart(open.model, row[1], kSlidePartSlide, &slide), kQelOk);
            std::string layoutName, masterName;
            ASSERT_EQ(slide.relationships->FindTargetByType(kSlideLayoutRelationship, &layoutName, true), kQelOk);
            ASSERT_EQ(PptxLoadSlidePart(open.model, layoutName, kSlidePartLayout, &layout), kQelOk);
            ASSERT_EQ(layout.relationships->FindTargetByType(kSlideMasterRelationship, &masterName, true), kQelOk);
            ASSERT_EQ(PptxLoadSlidePart(open.model, masterName, kSlidePartMaster, &master), kQelOk);
            SlideShape* own = nullptr;
            for (uint32_t i = 0; i < slide.part->ShapeCount(); ++i)
                if (slide.part->Shape(i)->id == std::stoul(row[2]))
                    own = slide.part->Shape(i);
            ASSERT_NE(own, nullptr);
            ASSERT_TRUE(own->flags & kShapePlaceholder);
            // The nearest part whose placeholder has a frame gives it.
            SlideShape* found = nullptr;
            ShapeProperties frame{};
            // The lookup can succeed without a match, so found is tested apart from the result.
            ASSERT_EQ(layout.part->FindPlaceholder(own->placeholderIndex, own->placeholderType, &found), kQelOk);
            if (found)
                ASSERT_EQ(layout.part->ReadShapeProperties(found, &frame), kQelOk);
            // The master is asked in two cases: the layout has no matching placeholder, or it has
            // one without a frame.
            if (!found || !(frame.presence & kShapeHasAnchor)) {
                // A matched layout placeholder's type takes precedence over the slide's own. It
                // must be read here, before the next lookup overwrites found.
                const uint32_t type = found ? found->placeholderType : own->placeholderType;
                ASSERT_EQ(master.part->FindPlaceholder(own->placeholderIndex, type, &found), kQelOk);
                ASSERT_NE(found, nullptr);
                // Clearing the frame keeps values read from the layout out of the master's result.
                frame = ShapeProperties{};
                ASSERT_EQ(master.part->ReadShapeProperties(found, &frame), kQelOk);
                ++fromMaster;
            }
            ASSERT_TRUE(frame.presence & kShapeHasAnchor);
            // An inch is 2540 hundredths of a millimetre and 576 units here, so 1270 gives 288 and
            // 1000 gives 226.77, rounded to 227. The tolerance of 1 below absorbs rounding, also
            // where a width is the difference of two edges.
            auto units = [](const std::string& mm100) { return std::lround(std::stol(mm100) * 576.0 / 2540.0); };
            EXPECT_NEAR(frame.anchor.left, units(row[3]), 1);
            EXPECT_NEAR(frame.anchor.top, units(row[4]), 1);
            EXPECT_NEAR(frame.anchor.right - frame.anchor.left, units(row[5]), 1);
            EXPECT_NEAR(frame.anchor.bottom - frame.anchor.top, units(row[6]), 1);
            ++checked;
        }
    }
    // The table is fixed, so the count is exact; the second check proves that the fallback to the
    // master was used.
    EXPECT_EQ(checked, 28);
    EXPECT_GE(fromMaster, 1);
}

} // namespace

}  // namespace vistrel
