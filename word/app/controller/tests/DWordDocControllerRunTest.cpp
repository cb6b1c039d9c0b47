// The scripted run end to end: every step on a new document through the controller and the real view,
// then the save read back by a fresh controller and, as the committed peer readings show, by antiword and
// LibreOffice; a suspended run restored with its view; a run cut off in a child process recovered.
#include "word/app/controller/tests/ControllerRun.h"

#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace scribon {

namespace {

std::string PeerFile(const char* name) {
    std::string bytes;
    if (!ReadHostFile(SourceDir() + "/word/app/controller/tests/data/" + name, bytes))
        return "";
    return bytes;
}

// The work files of the temporary folder without the run's own exchange files.
std::vector<std::string> ModelWorkFiles(ControllerViewWorld& w) {
    std::vector<std::string> names;
    for (const std::string& name : w.WorkFiles())
        if (name.rfind("$QL", 0) != 0)
            names.push_back(name);
    return names;
}

// A new .doc made by the controller, loaded, with the first count steps of the run done.
QelError RunSteps(ControllerViewWorld& w, ControllerRun& run, size_t count, DocumentId* id,
                  const char* name = "run.doc") {
    VFile file;
    QelError e = file.SetPath(ControllerViewWorld::DevicePath(name).c_str());
    if (e == kQelOk)
        e = w.controller.CreateBlankDocument(&file, kFileKindDoc);
    if (e == kQelOk)
        e = w.Load(name, id);
    const auto steps = run.Steps();
    for (size_t i = 0; i < count && i < steps.size() && e == kQelOk; ++i) {
        e = steps[i].run(w.controller);
        EXPECT_EQ(e, kQelOk) << steps[i].what;
    }
    return e;
}

TEST(DWordDocControllerRun, ScriptedRunSavesWhatTheModelShows) {
    ControllerViewWorld w;
    ControllerRun run;
    DocumentId id{};
    ASSERT_EQ(RunSteps(w, run, run.Steps().size(), &id), kQelOk);
    ASSERT_EQ(w.HasDocument(), 1);
    const std::string shown = RunMainText(w.controller);
    // Every step left its mark.
    EXPECT_EQ(shown.find("Quarterly report Sales\r"), 0u) << shown;
    EXPECT_NE(shown.find("Sales rose in the north and in the "), std::string::npos) << shown;
    EXPECT_NE(shown.find("southern shops"), std::string::npos);
    EXPECT_NE(shown.find("HYPERLINK"), std::string::npos);
    EXPECT_EQ(shown.find('X'), std::string::npos) << "backspace took the X";
    EXPECT_NE(shown.find("cell\x07"), std::string::npos);
    uint32_t bookmarks = 0;
    ASSERT_EQ(w.controller.GetBookmarkCount(&bookmarks), kQelOk);
    EXPECT_EQ(bookmarks, 1u);

    ASSERT_EQ(w.controller.Save(&id), kQelOk);
    EXPECT_EQ(w.HasDocument(), 1);
    if (const char* keep = std::getenv("TESSARY_CONTROLLER_RUN_OUT")) {
        std::string bytes;
        ASSERT_TRUE(ReadHostFile(w.HostPath("run.doc"), bytes));
        ASSERT_TRUE(WriteHostFile(keep, bytes));
    }
    ASSERT_EQ(w.controller.Close(), kQelOk);
    EXPECT_TRUE(ModelWorkFiles(w).empty()) << ::testing::PrintToString(w.WorkFiles());

    // A fresh load reads what was shown, with the bold title, the list and the bookmark.
    ASSERT_EQ(w.Load("run.doc"), kQelOk);
    EXPECT_EQ(RunMainText(w.controller), shown);
    ASSERT_EQ(w.controller.GetBookmarkCount(&bookmarks), kQelOk);
    EXPECT_EQ(bookmarks, 1u);
    ASSERT_EQ(ControllerRun::Select(w.controller, 0, 16), kQelOk);
    DCharFormat format;
    ASSERT_EQ(w.controller.GetCharacterFormat(&format), kQelOk);
    EXPECT_EQ(format.bold, 1);
    ASSERT_EQ(ControllerRun::SelectWord(w.controller, "rose"), kQelOk);
    uint8_t hasList = 0;
    IListFormat* list = nullptr;
    ASSERT_EQ(w.controller.GetListFormat(&list, nullptr, &hasList), kQelOk);
    EXPECT_EQ(hasList, 1);
    if (list)
        list->Release();

    // The peers read the same words (their readings of this run's file are committed beside the test).
    const std::vector<std::string> words = RunVisibleWords(shown);
    const std::string antiword = PeerFile("run_antiword.txt"), office = PeerFile("run_libreoffice.txt");
    ASSERT_FALSE(antiword.empty());
    ASSERT_FALSE(office.empty());
    EXPECT_EQ(RunVisibleWords(antiword), words) << antiword;
    EXPECT_EQ(RunVisibleWords(office), words) << office;
}

TEST(DWordDocControllerRun, SuspendedRunComesBackWithItsView) {
    ControllerViewWorld w;
    ControllerRun run;
    DocumentId id{};
    ASSERT_EQ(RunSteps(w, run, run.Steps().size(), &id), kQelOk);
    ASSERT_EQ(ControllerRun::SelectWord(w.controller, "north"), kQelOk);
    const std::string shown = RunMainText(w.controller);
    const std::vector<uint32_t> pixels = w.Pixels();
    ASSERT_EQ(w.controller.Suspend(), kQelOk);
    ASSERT_EQ(w.HasDocument(), 0);

    ASSERT_EQ(w.Open("run.doc", &id, 1), kQelOk);
    ASSERT_EQ(w.HasDocument(), 1);
    EXPECT_EQ(RunMainText(w.controller), shown);
    VString selected;
    ASSERT_EQ(w.controller.GetModel()->GetSelectedText(&selected), kQelOk);
    ASSERT_EQ(selected.ConvertTo(kVStringCp1252), kQelOk);
    EXPECT_EQ(std::string(selected.GetNarrowText(), selected.GetByteLength()), "north");
    EXPECT_EQ(w.Pixels(), pixels) << "the view shows what it showed";
    // Undo still reaches back into the run.
    ASSERT_EQ(w.controller.Undo(), kQelOk);
    EXPECT_NE(RunMainText(w.controller), shown);
}

TEST(DWordDocControllerRun, RunCutOffInAChildIsRecovered) {
    ControllerRun run;
    const size_t total = run.Steps().size();
    for (size_t done : {size_t(3), size_t(7), total - 1, total}) {
        SCOPED_TRACE(done);
        // What the first steps give, in a run of our own.
        std::string expected;
        {
            ControllerViewWorld w;
            ControllerRun mine;
            ASSERT_EQ(RunSteps(w, mine, done, nullptr), kQelOk);
            expected = RunMainText(w.controller);
        }
        ControllerViewWorld w;
        const std::string idFile = w.device.HostPath("/id.txt");
        double seconds = 0;
        long peak = 0;
        // The child does the steps and ends without closing anything, as a killed program does.
        const bool ran = RunInChildMeasured(
            [&]() {
                ControllerRun theirs;
                DocumentId id{};
                if (RunSteps(w, theirs, done, &id) != kQelOk)
                    return 1;
                std::ofstream out(idFile);
                out << id.id << " " << id.checksum;
                return out ? 0 : 2;
            },
            &seconds, &peak);
        ASSERT_TRUE(ran);
        std::ifstream in(idFile);
        DocumentId id{};
        in >> id.id >> id.checksum;
        ASSERT_TRUE(in);
        ASSERT_FALSE(ModelWorkFiles(w).empty()) << "the cut-off run left its work files";
        ASSERT_EQ(w.Open("run.doc", &id, 1), kQelOk);
        ASSERT_EQ(w.HasDocument(), 1);
        EXPECT_EQ(RunMainText(w.controller), expected);
        ASSERT_EQ(w.controller.Close(), kQelOk);
    }
}

TEST(DWordDocControllerRun, ScriptedRunOnADocxSavesWhatTheModelShows) {
    ControllerViewWorld w;
    ControllerRun run;
    VFile file;
    ASSERT_EQ(file.SetPath(ControllerViewWorld::DevicePath("run.docx").c_str()), kQelOk);
    ASSERT_EQ(w.controller.CreateBlankDocument(&file, kFileKindDocx), kQelOk);
    ASSERT_EQ(w.Load("run.docx"), kQelOk);
    ASSERT_EQ(w.controller.GetModelKind(), kModelKindDocx);
    for (const auto& step : run.Steps())
        ASSERT_EQ(step.run(w.controller), kQelOk) << step.what;
    const std::string shown = RunMainText(w.controller);
    EXPECT_EQ(shown.find("Quarterly report Sales\r"), 0u) << shown;
    EXPECT_NE(shown.find("Sales rose in the north"), std::string::npos) << shown;
    ASSERT_EQ(w.controller.Save(nullptr), kQelOk);
    if (const char* keep = std::getenv("TESSARY_CONTROLLER_RUN_DOCX_OUT")) {
        std::string bytes;
        ASSERT_TRUE(ReadHostFile(w.HostPath("run.docx"), bytes));
        ASSERT_TRUE(WriteHostFile(keep, bytes));
    }
    ASSERT_EQ(w.controller.Close(), kQelOk);
    EXPECT_TRUE(ModelWorkFiles(w).empty()) << ::testing::PrintToString(w.WorkFiles());

    ASSERT_EQ(w.Load("run.docx"), kQelOk);
    EXPECT_EQ(RunMainText(w.controller), shown);
    // python-docx and LibreOffice read the same words from this run's file.
    const std::vector<std::string> words = RunVisibleWords(shown);
    const std::string pythonDocx = PeerFile("run_docx_python.txt"),
                      office = PeerFile("run_docx_libreoffice.txt");
    ASSERT_FALSE(pythonDocx.empty());
    ASSERT_FALSE(office.empty());
    EXPECT_EQ(RunVisibleWords(pythonDocx), words) << pythonDocx;
    EXPECT_EQ(RunVisibleWords(office), words) << office;
}

} // namespace

}  // namespace scribon
