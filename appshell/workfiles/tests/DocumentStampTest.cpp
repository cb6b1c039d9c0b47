// The document stamp: a document replaced behind the work files is told apart from the one stamped, even
// when the new one has the same size, and a stamp that was never finished counts as none.
#include "appshell/workfiles/DocumentStamp.h"
#include "appshell/workfiles/testing/TestModelExtender.h"

#include "foundation/io/VFile.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace {

// Stamps a document on the test device, alters it from the host's side and checks what
// StampMatches then reports. The fixture makes the two folders and gives document its device path
// but does not create the file; the tests write it through DocHost, the host path of that same
// file. Stamps land in the device's Temp folder under prefix plus name, so different prefixes keep
// them apart.
class DocumentStampTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(device.HostPath("/Temp"));
        std::filesystem::create_directories(device.HostPath("/Docs"));
        ASSERT_EQ(document.SetPath(u"\\Docs\\deck.ppt"), 0u);
    }
    std::string DocHost() const { return device.HostPath("/Docs/deck.ppt"); }
    TestDevice device;
    TestModelExtender extender;
    VFile document;
};

TEST_F(DocumentStampTest, ChangesBehindTheWorkFilesAreSeen) {
    // Longer than the 64 KiB that the checksum covers: of 200000 bytes, those from offset 134464
    // on count. The edit in the tail case, at offset 199990, lies among them.
    const std::string big(200000, 'x');
    struct Case {
        const char* what;
        void (*change)(const std::string& path, const std::string& original);
        bool matches;
    } cases[] = {
        {"untouched", [](const std::string&, const std::string&) {}, true},
        {"same size, changed in the tail",
         [](const std::string& p, const std::string& o) {
             std::string s = o;
             s[s.size() - 10] = 'y';
             WriteHostFile(p, s);
         },
         false},
        {"same bytes, touched later",
         [](const std::string& p, const std::string&) {
             // Size and bytes stay equal, so the time alone has to break the match.
             std::filesystem::last_write_time(p, std::filesystem::last_write_time(p) + std::chrono::hours(3));
         },
         false},
        {"grown", [](const std::string& p, const std::string& o) { WriteHostFile(p, o + "z"); }, false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteHostFile(DocHost(), big));
        const auto stampedAt = std::filesystem::last_write_time(DocHost());
        ASSERT_EQ(WriteStamp(&extender, &document, "DocStamp.qel", "1"), 0u) << c.what;
        c.change(DocHost(), big);
        // The case is picked by the word "tail" in its label. Without that word the new
        // modification time would stay and could break the match by itself, leaving the checksum
        // untested.
        if (std::string(c.what).find("tail") != std::string::npos)
            std::filesystem::last_write_time(DocHost(), stampedAt); // only the bytes tell it apart
        // Both start as the wrong answer, so a call that left them unset would fail the checks.
        bool matches = !c.matches, present = false;
        ASSERT_EQ(StampMatches(&extender, &document, "DocStamp.qel", "1", &matches, &present), 0u) << c.what;
        EXPECT_TRUE(present) << c.what;
        EXPECT_EQ(matches, c.matches) << c.what;
    }
}

TEST_F(DocumentStampTest, MissingOrCutStampIsNone) {
    ASSERT_TRUE(WriteHostFile(DocHost(), "abc"));
    bool matches = false, present = true;
    ASSERT_EQ(StampMatches(&extender, &document, "DocStamp.qel", "2", &matches, &present), 0u);
    EXPECT_FALSE(present);
    // matches is true without a stamp too, so only present tells "unchanged" from "nothing to
    // compare with".
    EXPECT_TRUE(matches);

    ASSERT_EQ(WriteStamp(&extender, &document, "DocStamp.qel", "2"), 0u);
    std::string stamp;
    ASSERT_TRUE(ReadHostFile(device.HostPath("/Temp/2DocStamp.qel"), stamp));
    ASSERT_EQ(stamp.size(), kDocumentStampBytes);
    // 39 of 40 bytes: a single missing byte makes the stamp count as none.
    ASSERT_TRUE(WriteHostFile(device.HostPath("/Temp/2DocStamp.qel"), stamp.substr(0, 39)));
    present = true;
    ASSERT_EQ(StampMatches(&extender, &document, "DocStamp.qel", "2", &matches, &present), 0u);
    EXPECT_FALSE(present);

    // A document that is gone cannot be stamped: the error comes back, no stamp is written.
    std::filesystem::remove(DocHost());
    // Prefix 3 has not been used before, so a stamp file found under it could only come from this
    // call.
    EXPECT_NE(WriteStamp(&extender, &document, "DocStamp.qel", "3"), 0u);
    EXPECT_FALSE(std::filesystem::exists(device.HostPath("/Temp/3DocStamp.qel")));
}

} // namespace
