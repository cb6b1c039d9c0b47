// The picture sniffer's signature table, and the corpus's pictures sniffed as their kinds.
#include "platformlib/pictures/GraphicSniff.h"
#include "platformlib/pictures/tests/PictureTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Checks GraphicSniffType against two tables, one of short byte strings built in place and one of
// corpus picture files. At() puts a signature behind filler bytes, so the kinds whose mark lies
// deep in the data (offset 40 for EMF, 522 for PICT) need no whole file. Both tests read through
// an OwnedPointerStream and name the failing row in the message.
std::string At(size_t offset, const std::string& bytes) { return std::string(offset, '\x55') + bytes; }

// Rows that hold zero bytes pass an explicit length, because a std::string made from a bare
// literal stops at the first zero: without the 4, the packed DIB row would shrink to the single
// byte 0x28.
TEST(GraphicSniff, SignatureTable) {
    struct Case {
        const char* what;
        std::string bytes;
        uint32_t want;
    } cases[] = {
        {"BM", "BMxxxxxx", kGraphicKindBmp},
        {"BA", "BA", kGraphicKindBmp},
        {"CI", "CI", kGraphicKindBmp},
        {"CP", "CP", kGraphicKindBmp},
        {"IC", "IC", kGraphicKindBmp},
        {"PI", "PI", kGraphicKindBmp},
        {"packed DIB", std::string("\x28\x00\x00\x00", 4), kGraphicKindPackedDib},
        {"EMF", At(40, std::string(" EMF\x00\x00\x01\x00", 8)), kGraphicKindEmf},
        {"EMF of another version", At(40, std::string(" EMF\x00\x00\x02\x00", 8)), kGraphicKindNone},
        {"JPEG", "\xFF\xD8\xFF\xE0", kGraphicKindJpeg},
        {"PICT", At(522, std::string("\x00\x11\x02\xFF\x0C\x00", 6)), kGraphicKindPict},
        {"PNG", "\x89PNG\r\n\x1A\n", kGraphicKindPng},
        {"PNG cut short", "\x89PNG\r\n\x1A", kGraphicKindNone},
        {"placeable WMF", "\xD7\xCD\xC6\x9A", kGraphicKindWmf},
        {"WMF", std::string("\x01\x00\x09\x00", 4), kGraphicKindWmf},
        {"empty", "", kGraphicKindNone},
        {"GIF", "GIF89a", kGraphicKindNone},
        {"TIFF", "II*\0", kGraphicKindNone},
    };
    for (const Case& c : cases) {
        OwnedPointerStream stream(c.bytes);
        EXPECT_EQ(GraphicSniffType(stream.get()), c.want) << c.what;
    }
    // No stream at all has to be answered as no picture, just like an empty one.
    EXPECT_EQ(GraphicSniffType(nullptr), kGraphicKindNone);
}

TEST(GraphicSniff, CorpusPictures) {
    struct Case {
        const char* file;
        uint32_t want;
    } cases[] = {
        {"pictures/clock.dib", kGraphicKindBmp}, {"pictures/clock.jpg", kGraphicKindJpeg},
        {"pictures/tomcat.png", kGraphicKindPng},      {"pictures/santa.wmf", kGraphicKindWmf},
        {"pictures/wrench.emf", kGraphicKindEmf},      {"pictures/cow.pict", kGraphicKindPict},
        {"pictures/nature1.gif", kGraphicKindNone},    {"pictures/testtiff.tif", kGraphicKindNone},
    };
    for (const Case& c : cases) {
        std::string bytes;
        // The skip leaves the test at the first file that cannot be read, so the rows after it are
        // not checked.
        if (!ReadHostFile(CorpusPath(c.file), bytes)) GTEST_SKIP() << "no corpus";
        OwnedPointerStream stream(bytes);
        EXPECT_EQ(GraphicSniffType(stream.get()), c.want) << c.file;
    }
}

} // namespace
