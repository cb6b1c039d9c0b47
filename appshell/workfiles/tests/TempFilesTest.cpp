// Work files through a test double of the platform extender.
#include "appshell/workfiles/TempFiles.h"
#include "appshell/workfiles/IPlatformModelExtender.h"
#include "appshell/workfiles/testing/TestModelExtender.h"

#include "foundation/io/VFile.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using FakeExtender = TestModelExtender;

// Runs the work file helpers on a test device and checks both the returned codes and the bytes
// left on the host's disk. OnDisk reads a file of the Temp folder by its full name, prefix
// included, and tells whether it was there. The device is declared before the extender, so it is
// destroyed after it and still exists while the extender clears its lists.
class TempFilesTest : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directories(device.HostPath("/Temp")); }
    bool OnDisk(const std::string& name, std::string* content = nullptr) {
        std::string s;
        const bool ok = ReadHostFile(device.HostPath("/Temp/" + name), s);
        if (content)
            *content = s;
        return ok;
    }
    TestDevice device;
    FakeExtender extender;
};

TEST_F(TempFilesTest, OpenMissingWithoutCreateStaysClosed) {
    VFile f;
    ASSERT_EQ(TempFileOpen(&extender, &f, "GChange.qel", "17", false), 0u);
    // Starts as true, so the check below passes only if IsOpen really wrote false.
    bool open = true;
    ASSERT_EQ(f.IsOpen(&open), 0u);
    EXPECT_FALSE(open);
    EXPECT_FALSE(OnDisk("17GChange.qel"));
    EXPECT_EQ(TempFileClose(&extender, &f, true), 0u); // nothing to close
}

TEST_F(TempFilesTest, CreateWriteTrimAndDiscard) {
    VFile f;
    ASSERT_EQ(TempFileCreate(&extender, &f, "Work.qel", "3"), 0u);
    EXPECT_TRUE(OnDisk("3Work.qel"));
    ASSERT_EQ(TempFileOpen(&extender, &f, "Work.qel", "3", false), 0u);
    ASSERT_EQ(f.Write(10, "0123456789", nullptr), 0u);
    // From position 4 the trim drops 456789 and keeps the first four bytes.
    ASSERT_EQ(f.SeekTo(4), 0u);
    ASSERT_EQ(TempFileTrimAtPosition(&f), 0u);
    ASSERT_EQ(TempFileTrimAtPosition(nullptr), 0u);
    ASSERT_EQ(TempFileClose(&extender, &f, false), 0u);
    std::string content;
    ASSERT_TRUE(OnDisk("3Work.qel", &content));
    EXPECT_EQ(content, "0123");

    // Opened without create, which would have emptied the file. keeps is 0 in this test, so the
    // discard deletes it.
    ASSERT_EQ(TempFileOpen(&extender, &f, "Work.qel", "3", false), 0u);
    ASSERT_EQ(TempFileClose(&extender, &f, true), 0u);
    EXPECT_FALSE(OnDisk("3Work.qel"));
}

TEST_F(TempFilesTest, DiscardKeepsAnEmptyFileWhenAsked) {
    extender.keeps = 1;
    VFile f;
    ASSERT_EQ(TempFileOpen(&extender, &f, "Sel.qel", "5", true), 0u);
    ASSERT_EQ(f.Write(3, "abc", nullptr), 0u);
    // Closing first leads TempFileClose into the branch that has to open the file again before it
    // can cut it.
    ASSERT_EQ(f.Close(), 0u);
    ASSERT_EQ(TempFileClose(&extender, &f, true), 0u); // opened again, emptied, closed
    // Starts as x, so the empty string has to come from reading the file.
    std::string content = "x";
    ASSERT_TRUE(OnDisk("5Sel.qel", &content));
    EXPECT_EQ(content, "");
}

TEST_F(TempFilesTest, UnavailableNotice) {
    EXPECT_EQ(ShowUnavailableNotice(&extender, 0), 0u);
    EXPECT_EQ(extender.resources.shown, 1);
    EXPECT_EQ(extender.resources.lastCaption, "Unavailable");
    EXPECT_EQ(extender.resources.lastText, "This functionality is currently not available");
    extender.withResources = false;
    EXPECT_EQ(ShowUnavailableNotice(&extender, 0), 0u);
    // Still 1: without a resource manager the notice returns 0 and shows nothing.
    EXPECT_EQ(extender.resources.shown, 1);
}

} // namespace
