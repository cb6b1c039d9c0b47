// Scribon as a process under the headless display: documents named on the command line are shown with
// the toolbar at the bottom, and files it cannot open end the program with their message.
#include "word/app/tests/ScribonTestSupport.h"

#include <fstream>

TEST_F(ScribonProcessTest, ADocumentOnTheCommandLineIsShownAboveTheToolbar) {
    const std::string doc = CopyCorpus("ole2/doc/simple.doc");
    if (doc.empty())
        GTEST_SKIP() << "no corpus";
    ASSERT_EQ(Run("open", "wait 1000\nshot @/open.png\nquit\n", {HostOf(doc)}), 0) << Errors("open");
    ScribonShot shot;
    ASSERT_TRUE(shot.Read(Path("open.png"))) << Errors("open");
    // The first line of text stands in the band just below the title bar.
    EXPECT_GT(shot.Count(2, 26, 220, 46, ScribonDark), 40) << Errors("open");
    // Below the first lines the page is empty.
    EXPECT_EQ(shot.Count(2, 60, 220, 250, ScribonDark), 0);
    // The toolbar fills the rows above the menu bar across the window.
    EXPECT_GT(shot.Count(0, 274, 240, 292, ScribonToolbarGrey), 240 * 18 / 3);
    EXPECT_EQ(ScribonDword(u"ErrorOccurred"), 0);
}
