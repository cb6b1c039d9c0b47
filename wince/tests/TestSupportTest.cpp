// The suite's child-process helpers: how a child ended reaches the test as one number (its exit
// code, or 128 + the signal), a child tells its parent when it is ready, a hung child is ended at
// its time, and a failed start never turns into a wait or a kill of some other process.
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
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
