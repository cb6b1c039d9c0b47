// Every corpus presentation package opens (or answers a named error, listed with its reason), and its
// presentation values agree with an independent reader (zipfile and ElementTree) and with LibreOffice's
// slide count and page size (a committed table).
#include "slides/pptx/DXmlPowerPointFile.h"
#include "slides/pptx/DXmlPresentationPart.h"
#include "slides/pptx/PresentationPackage.h"
#include "slides/pptx/testing/PptxDump.h"
#include "slides/pptx/tests/PptxWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

namespace vistrel {

namespace {

// Packages the model refuses, with the reason.
const std::map<std::string, std::pair<QelError, const char*>> kRefused = {};

// Runs the script once for all the paths and cuts its output into one block per package: a line
// starting with "package " opens a block, and the lines after it are gathered unchanged until the
// next one. A failure is told through why; the map may then be empty or partial, so why has to be
// checked before the map is used.
std::map<std::string, std::string> PythonValues(const std::vector<std::string>& paths, std::string* why) {
    std::map<std::string, std::string> values;
    std::string cmd = "/usr/bin/python3 '" + SourceDir() + "/slides/pptx/tests/pptx_values.py'";
    for (const auto& p : paths)
        cmd += " '" + p + "'";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) {
        *why = "python3 not there";
        return values;
    }
    char line[4096];
    std::string current;
    while (fgets(line, sizeof line, pipe)) {
        std::string text = line;
        if (text.rfind("package ", 0) == 0) {
            // Eight characters for "package " and one for the line end are dropped: the line for
            // a.pptx is 15 characters long, and 15 - 9 = 6 leaves the bare name.
            current = text.substr(8, text.size() - 9);
            // Makes the entry at once, so that a package without value lines is still found by
            // at() and compares as empty text.
            values[current];
        } else {
            values[current] += text;
        }
    }
    if (pclose(pipe) != 0)
        *why = "pptx_values.py failed";
    return values;
}

std::map<std::string, std::vector<long>> LibreOfficeTable() {
    std::map<std::string, std::vector<long>> table;
    std::string text;
    ReadHostFile(SourceDir() + "/slides/pptx/tests/data/libreoffice_decks.tsv", text);
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string name;
        // A row holding a name alone leaves slides at -1, and the test compares nothing for a row
        // whose slide count is negative.
        long slides = -1, width = 0, height = 0;
        fields >> name >> slides >> width >> height;
        table[name] = {slides, width, height};
    }
    return table;
}

TEST(PresentationCorpusTest, EveryPackageOpensAndAgreesWithPythonAndLibreOffice) {
    const std::string folder = CorpusPath("ooxml/pptx");
    if (folder.empty() || !std::filesystem::exists(folder))
        GTEST_SKIP() << "no corpus";
    std::vector<std::string> paths;
    for (const auto& item : std::filesystem::directory_iterator(folder))
        paths.push_back(item.path().string());
    // A directory iterator promises no order; sorting makes the run and its failure messages
    // repeatable.
    std::sort(paths.begin(), paths.end());
    std::string why;
    const auto python = PythonValues(paths, &why);
    // The loop below looks names up with at(), which throws for a missing one, so a failed script
    // run has to stop the test here.
    ASSERT_TRUE(why.empty()) << why;
    const auto office = LibreOfficeTable();
    PptxWorld world;
    int opened = 0, compared = 0;
    for (const std::string& path : paths) {
        const std::string name = std::filesystem::path(path).filename().string();
        SCOPED_TRACE(name);
        std::filesystem::copy_file(path, world.PackageHostPath("c.pptx"),
                                   std::filesystem::copy_options::overwrite_existing);
        VFile document;
        ASSERT_EQ(document.SetPath(u"\\My Documents\\c.pptx"), kQelOk);
        auto* m = new DXmlPowerPointFile();
        const QelError e = m->OpenWithServices(&document, &world.extender);
        const auto refused = kRefused.find(name);
        // Both readers must refuse a listed package. With kRefused empty nothing takes this
        // branch, and each package has to open.
        if (refused != kRefused.end()) {
            EXPECT_EQ(e, refused->second.first) << refused->second.second;
            EXPECT_EQ(python.at(name), "refused\n");
        } else if (e == kQelOk) {
            ++opened;
            EXPECT_EQ(PptxValueLines(m), python.at(name));
            ++compared;
            const auto lo = office.find(name);
            if (lo != office.end() && lo->second[0] >= 0) {
                EXPECT_EQ(long(m->GetPresentationPart()->SlideCount()), lo->second[0]);
                // 1/100 mm -> 1/576 inch: within the rounding of both conversions.
                EXPECT_NEAR(m->GetPresentationPart()->SlideWidth(),
                            std::lround(lo->second[1] * 576.0 / 2540.0), 2);
                // A page 19050 hundredths of a millimetre high is 7.5 inches: 19050 * 576 / 2540 =
                // 4320.
                EXPECT_NEAR(m->GetPresentationPart()->SlideHeight(),
                            std::lround(lo->second[2] * 576.0 / 2540.0), 2);
            }
        } else {
            // Recorded without leaving the test, so that the model is still closed and released
            // and the remaining packages are tried.
            ADD_FAILURE() << "error 0x" << std::hex << e;
        }
        (void)m->Close();
        m->Release();
    }
    // Without this floor an empty or thinned-out folder would pass with nothing compared.
    EXPECT_GE(opened, 35);
    EXPECT_EQ(compared, opened);
}

TEST(PresentationCorpusTest, HostilePackagesAnswerErrorsOrAreListed) {
    const std::string folder = CorpusPath("hostile");
    if (folder.empty() || !std::filesystem::exists(folder))
        GTEST_SKIP() << "no corpus";
    // Opens at the presentation level: its overlap is a slide that relates to another slide, which only
    // the slide objects read.
    const std::set<std::string> opens = {"OverlappingRelations.pptx"};
    PptxWorld world;
    int seen = 0;
    for (const auto& item : std::filesystem::directory_iterator(folder)) {
        const std::string name = item.path().filename().string();
        // Other files are passed over before seen counts them, so the floor at the end speaks of
        // presentations alone.
        if (item.path().extension() != ".pptx")
            continue;
        SCOPED_TRACE(name);
        ++seen;
        std::filesystem::copy_file(item.path(), world.PackageHostPath("h.pptx"),
                                   std::filesystem::copy_options::overwrite_existing);
        VFile document;
        ASSERT_EQ(document.SetPath(u"\\My Documents\\h.pptx"), kQelOk);
        auto* m = new DXmlPowerPointFile();
        const QelError e = m->OpenWithServices(&document, &world.extender);
        if (opens.count(name)) {
            EXPECT_EQ(e, kQelOk);
        } else {
            EXPECT_NE(e, kQelOk);
            // The mask leaves the low byte free: 0x07372C05 would pass, while a code from another
            // range differs in its upper bytes and fails.
            EXPECT_EQ(e & 0xFFFFFF00u, 0x07372C00u) << std::hex << e; // one of the model's named codes
        }
        (void)m->Close();
        m->Release();
    }
    EXPECT_GE(seen, 3);
}

TEST(PresentationCorpusTest, ShowSettingsOfThePropertiesDeck) {
    const std::string path = CorpusPath("ooxml/pptx/prProps.pptx");
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "no corpus";
    PptxWorld world;
    std::filesystem::copy_file(path, world.PackageHostPath("p.pptx"),
                               std::filesystem::copy_options::overwrite_existing);
    VFile document;
    ASSERT_EQ(document.SetPath(u"\\My Documents\\p.pptx"), kQelOk);
    auto* m = new DXmlPowerPointFile();
    ASSERT_EQ(m->OpenWithServices(&document, &world.extender), kQelOk);
    // Neither -1 can pass for the expected first slide, so an output left unwritten shows up.
    int16_t first = -1, last = -1;
    EXPECT_EQ(m->GetShowSlideRange(&first, &last), kQelOk);
    EXPECT_EQ(first, 0);
    // The range counts from 0 and includes its last slide: a deck of ten gives 0 to 9.
    EXPECT_EQ(last, int16_t(m->GetPresentationPart()->SlideCount() - 1));
    EXPECT_TRUE(m->UsesSlideTimings());
    (void)m->Close();
    m->Release();
}

} // namespace

}  // namespace vistrel
