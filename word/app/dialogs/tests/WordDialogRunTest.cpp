// The dialogs as a user drives them with input scripts: scribon_dialog_run opens a corpus document
// through the real controller, runs one dialog over the selection, and prints what the controller
// reports afterwards; each row's script is typed on the headless screen.
#include "wince/testing/TestSupport.h"
#include "word/app/dialogs/tests/WordDialogTestSupport.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace scribon {

namespace {

// What one run of the program leaves for checking. exit starts at -1, so a value that WaitChild
// doesn't replace fails the check for 0.
struct DialogRun {
    int exit = -1;
    std::string out, dump;
};

DialogRun RunDialog(const std::string& folder, const std::vector<std::string>& args,
                    const std::string& script) {
    // The dump command goes in front of the row's own script, so the dump shows the controls as
    // the dialog opened, before the row's keys and taps. What those change has to be looked for in
    // the report instead.
    DialogRun r;
    const std::string scriptPath = folder + "/script.txt", outPath = folder + "/out.txt";
    std::string withDump = "wait 50\ndump \"" + folder + "/dump.txt\"\n" + script;
    EXPECT_TRUE(WriteHostFile(scriptPath, withDump));
    const std::string program = BinaryDir() + "/bin/scribon_dialog_run";
    // The environment and the streams are set inside the child, before the exec, so the program
    // inherits them while the test process keeps its own.
    const int pid = StartInChild([&] {
        // A device of its own: runs of tests side by side never share their registry or windows.
        setenv("TESSARY_DEVICE", (folder + "/device").c_str(), 1);
        setenv("TESSARY_DISPLAY", "headless", 1);
        setenv("TESSARY_SCREEN", "240x320", 1);
        setenv("TESSARY_INPUT", scriptPath.c_str(), 1);
        setenv("TESSARY_INPUT_CLOCK", "skip", 1);
        // A value inherited from the environment of the test run would otherwise pass on to the
        // program.
        unsetenv("TESSARY_SCREENSHOT");
        // The redirected streams carry over the exec. Errors get a file of their own and stay out
        // of the report the rows are matched against.
        FILE* out = freopen(outPath.c_str(), "w", stdout);
        FILE* err = freopen((folder + "/stderr.txt").c_str(), "w", stderr);
        (void)out;
        (void)err;
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), args.begin(), args.end());
        ExecInChild(argv);
    });
    // Both files are read after the wait, when the program has finished writing them.
    r.exit = WaitChild(pid, 60000);
    ReadHostFile(outPath, r.out);
    ReadHostFile(folder + "/dump.txt", r.dump);
    return r;
}

struct Case {
    const char* dialog;
    const char* document;
    const char* script;
    std::vector<std::string> want; // lines of the report, and control lines of the dump
};

void RunCases(const std::vector<Case>& cases, const std::string& name) {
    int row = 0;
    for (const Case& c : cases) {
        // Name and row number keep the script, output and device of each run apart: sheets0 to
        // sheets4 for the first test.
        const std::string folder = ScratchDir() + "/" + name + std::to_string(row++);
        std::filesystem::create_directories(folder);
        DialogRun r = RunDialog(folder, {c.dialog, c.document, "0", "5"}, c.script);
        EXPECT_EQ(r.exit, 0) << c.dialog << "\n" << r.out;
        // Each wanted text is looked up as a substring, in the report or the dump, without regard
        // to order. EXPECT lets the remaining texts and rows run after a miss.
        for (const std::string& w : c.want)
            EXPECT_TRUE(r.out.find(w) != std::string::npos || r.dump.find(w) != std::string::npos)
                << c.dialog << " on " << c.document << ": no \"" << w << "\" in\n"
                << r.out << r.dump;
    }
}

TEST(WordDialogRun, ScriptedSheetsAndCountsChangeWhatTheControllerReports) {
    if (CorpusPath("ole2/doc/simple.doc").empty())
        GTEST_SKIP() << "no corpus";
    // In the wordcount row the Static and softkey texts come from the dump, the result line from
    // the report. Rows ending in softkey1 expect result 1, the one ending in softkey2 expects 2
    // with bold still 0.
    RunCases(
        {
            {"wordcount",
             "ole2/doc/simple.doc",
             "key softkey1\n",
             {"result: 1 run 00000000 error 00000000", "Static id=1131 text=\"1\"",
              "Static id=1128 text=\"5\"", "softkey 1 id=40005"}},
            {"font",
             "ole2/doc/simple.doc",
             "tap 30 137\nkey softkey1\n",
             {"result: 1 run 00000000 error 00000000", "characters: bold 1 italic 0 size 20"}},
            {"font",
             "ooxml/docx/SampleDoc.docx",
             "key softkey2\n",
             {"result: 2 run 00000000 error 00000000", "characters: bold 0"}},
            {"paragraph",
             "ole2/doc/simple.doc",
             "key down\nkey softkey1\n",
             {"result: 1 run 00000000 error 00000000", "paragraph: alignment 1 left 0"}},
            {"bullets",
             "ole2/doc/simple.doc",
             "key softkey1\n",
             {"result: 1 run 00000000 error 00000000", "list: 0"}},
        },
        "sheets");
}

TEST(WordDialogRun, ScriptedDialogsWithFieldsChangeWhatTheControllerReports) {
    if (CorpusPath("ole2/doc/simple.doc").empty())
        GTEST_SKIP() << "no corpus";
    RunCases(
        {
            {"bookmark",
             "ooxml/docx/SampleDoc.docx",
             "text \"Intro\"\nkey back\nkey softkey1\n",
             {"result: 1 run 00000000 error 00000000", "bookmarks: Intr"}},
            {"bookmarks", "ole2/doc/simple.doc", "key back\n", {"result: 2 run 00000000 error 00000000"}},
            {"hyperlink",
             "ole2/doc/simple.doc",
             "key tab\nkey end\ntext \"example.org\"\nkey softkey1\n",
             {"result: 1 run 00000000 error 00000000", "address \"http://example.org\""}},
            {"find",
             "ole2/doc/simple.doc",
             "key end\ntext \"is\"\nkey softkey1\n",
             {"result: 45211", "find: \"This", "is\" replace \"\" case 0 words 0"}},
            {"table", "ole2/doc/simple.doc", "key softkey1\n", {"result: 1 run 00000000 error 00000000"}},
        },
        "fields");
}

} // namespace

}  // namespace scribon
