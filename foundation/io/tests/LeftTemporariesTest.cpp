// Removal of the temporary siblings a killed save left: only the program's own pattern, only in the
// folder named, and never a sibling that another handle still holds open.
#include "foundation/io/LeftTemporaries.h"

#include "wince/Files.h"
#include "wince/Kernel.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

namespace {

std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

TEST(LeftTemporariesTest, OnlyTheOwnPatternGoesAndAnOpenSiblingStays) {
    TestDevice device;
    const std::string docs = device.HostPath("/My Documents");
    const std::string other = device.HostPath("/Temp");
    std::filesystem::create_directories(docs);
    std::filesystem::create_directories(other);
    for (const char* name : {"$QS1A2B.tmp", "$qs7.TMP", "$QSFFFF.tmp", "$QS12345.tmp", "$QSXY.tmp", "$QT1.tmp",
                             "tsy12.tmp", "letter.doc", "$QS1.doc", "$QS.tmp"})
        ASSERT_TRUE(WriteHostFile(docs + "/" + name, "left"));
    ASSERT_TRUE(WriteHostFile(other + "/$QS99.tmp", "elsewhere"));
    // A save in progress in another program holds its sibling open.
    ASSERT_TRUE(WriteHostFile(docs + "/$QS5.tmp", "being written"));
    HANDLE held = CreateFileW(u"\\My Documents\\$QS5.tmp", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);

    EXPECT_EQ(RemoveLeftTemporariesBeside(u"\\My Documents\\letter.doc", u"$QS"), 3u);
    EXPECT_EQ(Names(docs), (std::set<std::string>{"$QS12345.tmp", "$QSXY.tmp", "$QT1.tmp", "tsy12.tmp",
                                                  "letter.doc", "$QS1.doc", "$QS.tmp", "$QS5.tmp"}));
    EXPECT_EQ(Names(other), (std::set<std::string>{"$QS99.tmp"}));
    CloseHandle(held);
    EXPECT_EQ(RemoveLeftTemporaries(u"\\My Documents", u"$QS"), 1u);
    EXPECT_EQ(RemoveLeftTemporaries(u"\\My Documents\\", u"tsy"), 1u);
    EXPECT_EQ(Names(docs).count("tsy12.tmp"), 0u);
    // Nothing to do, a missing folder and missing arguments are no error.
    EXPECT_EQ(RemoveLeftTemporaries(u"\\No Such Folder", u"$QS"), 0u);
    EXPECT_EQ(RemoveLeftTemporaries(nullptr, u"$QS"), 0u);
    EXPECT_EQ(RemoveLeftTemporariesBeside(u"letter.doc", u"$QS"), 0u);
}

} // namespace
