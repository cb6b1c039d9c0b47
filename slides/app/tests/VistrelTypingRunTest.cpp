// Typing in Vistrel as a process of its own, killed in the middle, for a .ppt and a .pptx: the script types
// into the outline of a copy of the sample deck, pauses (a pause ends the typing's open change) and takes a
// marker shot, and types on; the test kills it. A start without a file brings the text back up to the
// marker at least (and never more than was typed), the document file stays as it was until a save writes
// it, and the save holds the restored text. Each run's steps follow the program's idle state on the skipped
// clock: no real sleeps.
#include "slides/app/tests/VistrelRunSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <ostream>
#include <string>

namespace vistrel {

namespace {

constexpr int kFileMenu = 0;

struct KilledCase {
    const char* name;
    const char* sample; // made at build time, in the build's run folder
};

void PrintTo(const KilledCase& c, std::ostream* out) {
    *out << c.name;
}

class VistrelTypingRunTest : public VistrelProcessTest, public ::testing::WithParamInterface<KilledCase> {
protected:
    // The sample made at build time, copied into "\My Documents"; its device path.
    std::string CopySample(const std::string& sample, const std::string& name) {
        std::string bytes;
        if (!ReadHostFile(BinaryDir() + "/run/" + sample, bytes))
            return "";
        WriteHostFile(device_.Root() + "/My Documents/" + name, bytes);
        return "\\My Documents\\" + name;
    }
};

} // namespace

TEST_P(VistrelTypingRunTest, AKillMidTypingKeepsTheTextUpToTheMarkerAndASaveWritesIt) {
    const std::string sample = GetParam().sample;
    const std::string deck = CopySample(sample, "typed" + sample.substr(sample.rfind('.')));
    ASSERT_FALSE(deck.empty()) << "no sample at " << BinaryDir() << "/run/" << sample;
    std::string original;
    ASSERT_TRUE(ReadHostFile(HostOf(deck), original));
    const std::string title = VistrelTitle(HostOf(deck));
    ASSERT_EQ(title, "Tessary sample");

    const std::string before = "Typed first ";
    std::string after;
    for (int i = 0; i < 12; ++i)
        after += "then more words ";
    // The view key goes slide -> notes -> outline; the caret stands at the start of the first title.
    const int killed = Start("killed",
                             "wait 1500\nkey softkey1\nwait 300\nkey softkey1\nwait 300\ndump @/outline.dump\n"
                             "text \"" + before + "\"\nwait 1500\nshot @/marker.png\ntext \"" + after + "\"\nstay\n",
                             {HostOf(deck)});
    ASSERT_TRUE(WaitForFile(Path("marker.png"), 60000)) << Errors("killed");
    EXPECT_EQ(KillChild(killed), 128 + SIGKILL) << Errors("killed");
    EXPECT_NE(Dump("outline.dump").find("softkey 1 id=45252 \"Outline\""), std::string::npos) << Dump("outline.dump");
    EXPECT_NE(VistrelDword(u"CurrentId"), 0);
    std::string now;
    ASSERT_TRUE(ReadHostFile(HostOf(deck), now));
    EXPECT_TRUE(now == original) << "the document is written only by a save";

    // Restored and closed without a save: the file stays as it was and the state stays recorded.
    ASSERT_EQ(Run("restored", "wait 1500\ndump @/notice.dump\nkey enter\nwait 500\nquit\n"), 0) << Errors("restored");
    EXPECT_NE(Dump("notice.dump").find("Dialog text=\"Recover Changes\""), std::string::npos) << Dump("notice.dump");
    ASSERT_TRUE(ReadHostFile(HostOf(deck), now));
    EXPECT_TRUE(now == original) << "a restore alone writes nothing";
    EXPECT_NE(VistrelDword(u"CurrentId"), 0);

    // Restored again and saved from the menu: the file now holds what was typed up to the marker, and at
    // most what was typed after it, before the old title.
    ASSERT_EQ(Run("saved", "wait 1500\nkey enter\nwait 500\n" + VistrelMenuKeys({kFileMenu, 2}) + "wait 500\nquit\n"),
              0)
        << Errors("saved");
    ASSERT_TRUE(ReadHostFile(HostOf(deck), now));
    EXPECT_FALSE(now == original) << "the save wrote nothing";
    const std::string saved = VistrelTitle(HostOf(deck));
    ASSERT_GE(saved.size(), before.size() + title.size()) << saved;
    EXPECT_EQ(saved.substr(0, before.size()), before) << saved;
    EXPECT_EQ(saved.substr(saved.size() - title.size()), title) << saved;
    const std::string between = saved.substr(before.size(), saved.size() - before.size() - title.size());
    EXPECT_EQ(after.substr(0, between.size()), between) << saved;
    EXPECT_EQ(VistrelDword(u"ErrorOccurred"), 0);
}

INSTANTIATE_TEST_SUITE_P(Samples, VistrelTypingRunTest,
                         ::testing::Values(KilledCase{"Ppt", "sample.ppt"}, KilledCase{"Pptx", "sample.pptx"}),
                         [](const ::testing::TestParamInfo<KilledCase>& info) { return info.param.name; });

}  // namespace vistrel
