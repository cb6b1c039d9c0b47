// The suite's child-process helpers: how a child ended reaches the test as one number (its exit
// code, or 128 + the signal), a child tells its parent when it is ready, a hung child is ended at
// its time, and a failed start never turns into a wait or a kill of some other process.
#include "wince/testing/TestSupport.h"
#include "wince/testing/PythonPeer.h"
#include "wince/testing/SmallDisk.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

TEST(TestSupportChildren, RunInChildAnswersHowTheChildEnded) {
    const struct {
        const char* name;
        std::function<void()> child;
        int end;
    } cases[] = {
        {"ran to its end", [] {}, 7},
        {"ended itself", [] { EndChild(5); }, 5},
        {"ended itself with 0", [] { EndChild(0); }, 0},
        {"killed", [] { std::raise(SIGKILL); }, 128 + SIGKILL},
        {"terminated", [] { std::raise(SIGTERM); }, 128 + SIGTERM},
        {"a program",
         [] {
             ExecInChild({"/bin/sh", "-c", "exit 3"});
         },
         3},
        {"a program that is not there", [] { ExecInChild({"/nonexistent/program"}); }, 127},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RunInChild(c.child), c.end) << c.name;
}

TEST(TestSupportChildren, AChildTellsItsParentAndIsKilled) {
    const int child = StartInChild([] {
        if (!TellParent('y'))
            EndChild(3);
        WaitToBeKilled();
    });
    ASSERT_GT(child, 0);
    EXPECT_EQ(ChildMessage(child), 'y');
    int end = 0;
    EXPECT_FALSE(ChildEnded(child, &end)) << "it waits to be killed";
    EXPECT_EQ(KillChild(child), 128 + SIGKILL);

    // A child that ends without a word: the parent hears nothing and gets its code.
    const int silent = StartInChild([] { EndChild(4); });
    ASSERT_GT(silent, 0);
    EXPECT_EQ(ChildMessage(silent), -1);
    EXPECT_EQ(WaitChild(silent), 4);
}

TEST(TestSupportChildren, EndsAreSeenWhicheverWayTheyCome) {
    // Ended by itself before the kill: the kill answers the child's own code.
    const int early = StartInChild([] { EndChild(6); });
    ASSERT_GT(early, 0);
    int end = -5;
    while (!ChildEnded(early, &end)) {
    }
    EXPECT_EQ(end, 6);
    const int ended = StartInChild([] { EndChild(9); });
    ASSERT_GT(ended, 0);
    EXPECT_EQ(ChildMessage(ended), -1); // it has ended once its pipe closes
    EXPECT_EQ(KillChild(ended), 9);

    // Still running at the time: ended, and -1.
    const int hung = StartInChild([] { WaitToBeKilled(); });
    ASSERT_GT(hung, 0);
    EXPECT_EQ(WaitChild(hung, 50), -1);

    // A start that failed is never waited for or killed as some other process.
    EXPECT_EQ(WaitChild(-1), -1);
    EXPECT_EQ(KillChild(-1), -1);
    EXPECT_TRUE(ChildEnded(-1, &end));
    EXPECT_EQ(end, -1);
}

TEST(TestSupportChildren, HostCommandsGiveTheirOutputAndCode) {
    std::string out = "kept ";
    EXPECT_EQ(RunHostCommand("printf 'a\\tb'; exit 4", &out), 4);
    EXPECT_EQ(out, "kept a\tb");
    out.clear();
    EXPECT_EQ(RunHostCommand("kill -9 $$", &out), -1);
    EXPECT_TRUE(HostCanRun("/bin/sh"));
    EXPECT_FALSE(HostCanRun("/nonexistent/program"));
    EXPECT_FALSE(TestProgramFolder().empty());
}

// With the start log asked for, each start through the helpers is one line naming the test program,
// the test and what was started; without it nothing is written.
TEST(TestSupportChildren, StartsAreLoggedWhenAsked) {
    const std::string log = ScratchDir() + "/starts.log";
    std::filesystem::remove(log);
    setenv("TESSARY_TEST_START_LOG", log.c_str(), 1);
    std::string out;
    double seconds = 0;
    long peakKb = 0;
    EXPECT_EQ(RunInChild([] { ExecInChild({"/bin/sh", "-c", "exit 0"}); }), 0);
    EXPECT_EQ(RunHostCommand("echo one; echo two", &out), 0);
    EXPECT_TRUE(RunProgramMeasured({"true"}, {}, "", &seconds, &peakKb));
    unsetenv("TESSARY_TEST_START_LOG");
    EXPECT_EQ(RunHostCommand("exit 0", &out), 0);

    const std::string self = std::filesystem::read_symlink("/proc/self/exe").filename().string();
    const std::string test = "TestSupportChildren.StartsAreLoggedWhenAsked";
    const std::vector<std::vector<std::string>> expected = {
        {self, test, "/bin/sh -c exit 0"},
        {self, test, "echo one; echo two"},
        {self, test, "true"},
    };
    std::vector<std::vector<std::string>> lines;
    for (const std::string& line : HostFileLines(log))
        lines.push_back(SplitTabs(line));
    EXPECT_EQ(lines, expected);
}

TEST(TestSupportTables, TextsSplitIntoLinesAndFields) {
    const struct {
        const char* text;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"\n", {""}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\n\nb", {"a", "", "b"}},
        {"a\r\nb\n", {"a\r", "b"}},
    };
    TestDevice device;
    for (const auto& c : cases) {
        EXPECT_EQ(TextLines(c.text), c.lines) << c.text;
        ASSERT_TRUE(WriteHostFile(device.HostPath("/lines.txt"), c.text));
        EXPECT_EQ(HostFileLines(device.HostPath("/lines.txt")), c.lines) << c.text;
    }
    EXPECT_TRUE(HostFileLines(device.HostPath("/missing.txt")).empty());
    EXPECT_EQ(SplitTabs("a\t\tb"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(SplitTabs(""), (std::vector<std::string>{""}));
    // A committed table: comments and empty lines are no rows; a row keeps its empty fields.
    EXPECT_EQ(TableRows("# a\theader\n\nx\ty\n#\n\tz\t\nlast"),
              (std::vector<std::vector<std::string>>{{"x", "y"}, {"", "z", ""}, {"last"}}));
    EXPECT_TRUE(TableRows("").empty());
}

// The full-disk tests' words check: a code the program shows in place of words is found however it is
// written, and the words and numbers the storage messages hold are not taken for one.
TEST(TestSupportTables, BareErrorCodesAreFoundAndWordsAreNot) {
    const struct {
        const char* text;
        bool code;
    } cases[] = {
        {"The storage is full. Delete some files and try again.", false},
        {"There is not enough storage space.", false},
        {"Entry w07. was not kept: the workbook formats.xls stays as saved on 12/05/2024.", false},
        {"A facade, defaced and effaced: 12345 words, 0x1F, Book1.xls, cafe.", false},
        {"Error 7370107", true},
        {"Error 07372C0B", true},
        {"Error 07372c0b.", true},
        {"(0x07372c0b)", true},
        {"code 0xDEADBEEF", true},
        {"failed:0737020a", true},
        {"item123456", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SmallDiskHasCode(c.text), c.code) << c.text;
}

// The kept python process answers as "python3 args..." would: a failing script is never taken for a
// passing one, the output is the script's own bytes, and no script sees what an earlier one left.
TEST(TestSupportPython, ScriptsRunAsTheirOwnInterpreterWould) {
    const std::string script = ScratchDir() + "/peer_case.py";
    ASSERT_TRUE(WriteHostFile(script, "import sys\n"
                                      "assert 'left' not in globals(), 'globals of an earlier script'\n"
                                      "left = 1\n"
                                      "mode = sys.argv[1]\n"
                                      "if mode == 'echo': print('|'.join(sys.argv[2:]))\n"
                                      "if mode == 'bytes': sys.stdout.buffer.write(b'a\\x00\\xff\\n')\n"
                                      "if mode == 'both': print('out'); print('err', file=sys.stderr)\n"
                                      "if mode == 'exit': sys.exit(int(sys.argv[2]))\n"
                                      "if mode == 'message': sys.exit('refused')\n"
                                      "if mode == 'raise': raise ValueError('broken')\n"));
    const struct {
        std::vector<std::string> args;
        bool merge;
        int status;
        std::string output;
    } cases[] = {
        {{"echo", "a b", "it's", "two\nlines", ""}, true, 0, "a b|it's|two\nlines|\n"},
        {{"bytes"}, true, 0, std::string("a\0\xff\n", 4)},
        {{"both"}, true, 0, "out\nerr\n"},
        {{"both"}, false, 0, "out\n"},
        {{"exit", "0"}, true, 0, ""},
        {{"exit", "3"}, true, 3, ""},
        {{"message"}, true, 1, "refused\n"},
        {{"message"}, false, 1, ""},
        {{"raise"}, false, 1, ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {script};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.args[0] + (c.merge ? " merged" : ""));
        std::string output;
        EXPECT_EQ(RunPython(args, &output, c.merge), c.status);
        EXPECT_EQ(output, c.output);
    }
    std::string output;
    EXPECT_EQ(RunPython({script, "raise"}, &output), 1);
    EXPECT_NE(output.find("ValueError: broken"), std::string::npos) << output;
    EXPECT_EQ(RunPython({"-c", "import sys; print(sys.argv[1:])", "x"}, &output), 0);
    EXPECT_EQ(output, "['x']\n");
    EXPECT_EQ(RunPython({"-c", "raise SystemExit(2)"}, &output), 2);
    EXPECT_EQ(RunPython({ScratchDir() + "/no_such_script.py"}, &output), 2);
    // A script run in a folder sees it as its working folder; the next script is back where python began.
    const std::string where = "import os; print(os.getcwd())";
    EXPECT_EQ(RunPythonIn(ScratchDir(), {"-c", where}, &output), 0);
    EXPECT_EQ(output, std::filesystem::canonical(ScratchDir()).string() + "\n");
    EXPECT_EQ(RunPython({"-c", where}, &output), 0);
    EXPECT_EQ(output, std::filesystem::current_path().string() + "\n");
    EXPECT_NE(RunPythonIn(ScratchDir() + "/no/such/folder", {"-c", "pass"}, &output), 0);
    EXPECT_TRUE(PythonImports("zipfile"));
    EXPECT_FALSE(PythonImports("no_such_module_here"));
    const std::string listing = ScratchDir() + "/peer_case.txt";
    EXPECT_EQ(RunPythonTo({script, "echo", "x"}, listing), 0);
    std::string written;
    ASSERT_TRUE(ReadHostFile(listing, written));
    EXPECT_EQ(written, "x\n");
    EXPECT_EQ(RunPythonTo({script, "echo", "x"}, ScratchDir() + "/no/such/folder/out.txt"), -1);
}

// A child forked from the test (as a kill sweep forks) runs its scripts without taking its parent's
// answers, and the parent's scripts go on after it.
TEST(TestSupportPython, AForkedChildAndItsParentEachGetTheirOwnAnswers) {
    std::string output;
    ASSERT_EQ(RunPython({"-c", "print('parent')"}, &output), 0);
    const int end = RunInChild([] {
        std::string childOutput;
        const int status = RunPython({"-c", "import sys; print('child'); sys.exit(4)"}, &childOutput);
        EndChild(status == 4 && childOutput == "child\n" ? 0 : 1);
    });
    EXPECT_EQ(end, 0);
    EXPECT_EQ(RunPython({"-c", "print('parent again')"}, &output), 0);
    EXPECT_EQ(output, "parent again\n");
}
