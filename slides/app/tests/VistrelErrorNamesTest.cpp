// Error-code names: the slideshow's modules, the suite's shared ones, the fallback texts for codes no
// table holds, system codes, and buffers too small for the text.
#include "slides/app/VistrelErrorNames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace vistrel {

namespace {

// Each row runs one code through both namers. In the 0x0737 rows the third byte selects the module
// and the last byte is the number within it: 0x0737020C gives "Undefined OLE Error (12)". The
// Morvane fallback prints the low 16 bits instead, so 0x07372C20 is 32 to VistrelErrorName but
// 11296 (0x2C20) to ModuleErrorName. System codes print as signed decimals, hence the negative
// number for 0x80004005.
TEST(VistrelErrorNames, NamesAndFallbacks) {
    struct Case {
        QelError code;
        const char* vistrel; // VistrelErrorName
        const char* module;  // ModuleErrorName, when it differs (null: the same)
    } cases[] = {
        {0, "NO_ERROR", nullptr},
        {0x07370107, "vfileErrOutOfStorageSpace", nullptr},
        {0x07372C16, "ssdmErrLowStorageCannotSave", nullptr},
        {0x07372CFF, "ssdmErrUnknownError", nullptr},
        {0x07372801, "ssPlatformExtenderErrMemoryError", nullptr},
        {0x07372904, "ssResourcesErrUserCancelled", nullptr},
        {0x07372A08, "ssViewErrRedrawEndedAboveWindow", nullptr},
        {0x07370008, "generalErrItemAlreadyExists", nullptr},
        {0x07370207, "oleErrNotAStorage", nullptr},
        {0x0737060C, "vstringErrIncompleteMBSequence", nullptr},
        {0x0737140A, "toolbarErrIllegalFunctionCalled", nullptr},
        {0x07371B09, "zlibErrNotInitialized", nullptr},
        {0x07371E02, "canvasErrBadCanvasType", nullptr},
        {0x073721FE, "fileDBErrWrongVersion", nullptr},
        {0x073723FE, "lzwErrNotImplemented", nullptr},
        {0x07372403, "ascii85ErrGoingBackwards", nullptr},
        {0x07373008, "dbVariableSizeHeaderSerializeInError", nullptr},
        {0x0737FFFF, "customErrUnknown", nullptr},
        // Codes no table holds.
        {0x0737000B, "Undefined General Error (11)", nullptr},
        {0x073701FE, "Undefined VFile Error (254)", nullptr},
        {0x0737020C, "Undefined OLE Error (12)", nullptr},
        {0x073706F0, "Undefined VString Error (240)", nullptr},
        {0x0737F012, "Undefined Custom Error (18)", nullptr},
        {0x07372C20, "Undefined Slideshow Data Manager Error (32)", "Undefined Morvane Error (11296)"},
        {0x07372C00, "Undefined Slideshow Data Manager Error (0)", "Undefined Morvane Error (11264)"},
        {0x07372804, "Undefined Morvane Error (10244)", nullptr},
        {0x07372AFE, "Undefined Morvane Error (11006)", nullptr},
        // The suite's own name wins over the fallback.
        {0x07371F01, "fileStreamErrSizeUnknown", nullptr},
        // System codes.
        {0x80004005, "Windows Error (-2147467259)", nullptr},
        {5, "Windows Error (5)", nullptr},
        {0x07380001, "Windows Error (121110529)", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code);
        char buffer[kErrorNameMaxSize];
        // The 0xAA fill holds no zero byte, so a namer that forgot its terminator could not pass
        // by luck.
        std::memset(buffer, 0xAA, sizeof buffer);
        VistrelErrorName(buffer, sizeof buffer, c.code);
        EXPECT_STREQ(buffer, c.vistrel);
        // Filled again so that ModuleErrorName cannot pass on the text VistrelErrorName left
        // behind.
        std::memset(buffer, 0xAA, sizeof buffer);
        ModuleErrorName(buffer, sizeof buffer, c.code);
        EXPECT_STREQ(buffer, c.module ? c.module : c.vistrel);
    }
    // The longest text fits the stated size exactly.
    char longest[kErrorNameMaxSize];
    // The last byte 0xF0 is 240, a three-digit number after the longest module title: 44
    // characters plus the terminator make 45. A smaller kErrorNameMaxSize would cut the text and
    // fail both checks.
    VistrelErrorName(longest, sizeof longest, 0x07372CF0);
    EXPECT_EQ(std::strlen(longest) + 1, 45u);
    EXPECT_STREQ(longest, "Undefined Slideshow Data Manager Error (240)");
}

// The size passed counts the terminator, so size 10 keeps nine characters, "Windows E". All three
// namers can share that expectation because 0x80004005 is a system code to each.
TEST(VistrelErrorNames, ShortBuffersGetACutTerminatedText) {
    using Namer = void (*)(char*, size_t, QelError);
    // WindowsErrorName returns a value, so a captureless lambda fits it to Namer and checks that
    // the result is 0 on every call, the zero-size and null ones included.
    const Namer namers[] = {VistrelErrorName, ModuleErrorName,
                            [](char* b, size_t n, QelError c) { EXPECT_EQ(WindowsErrorName(b, n, c), 0); }};
    for (Namer namer : namers) {
        char buffer[16];
        std::memset(buffer, 0xAA, sizeof buffer);
        namer(buffer, 10, 0x80004005);
        EXPECT_STREQ(buffer, "Windows E");
        EXPECT_EQ(uint8_t(buffer[10]), 0xAA); // nothing past the stated size
        // Refilled because the ten-byte call has overwritten buffer[1], which must read 0xAA
        // below.
        std::memset(buffer, 0xAA, sizeof buffer);
        namer(buffer, 1, 0x80004005);
        EXPECT_EQ(buffer[0], '\0');
        EXPECT_EQ(uint8_t(buffer[1]), 0xAA);
        namer(buffer, 0, 0x80004005); // nothing written, no crash
        EXPECT_EQ(buffer[0], '\0');
        namer(nullptr, 10, 5);
    }
    char buffer[10];
    // A name taken from a table is cut like a formatted text.
    VistrelErrorName(buffer, sizeof buffer, 0x07372C16);
    EXPECT_STREQ(buffer, "ssdmErrLo");
}

} // namespace

}  // namespace vistrel
