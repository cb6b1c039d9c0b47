#include "foundation/ErrorCodes.h"

#include <gtest/gtest.h>

TEST(ErrorCodes, NamesAndModules) {
    EXPECT_STREQ(QelErrorName(generalErrMemoryError), "generalErrMemoryError");
    EXPECT_STREQ(QelErrorName(vfileErrEOF), "vfileErrEOF");
    EXPECT_EQ(QelErrorName(0x0737ABCD), nullptr);
    EXPECT_EQ(QelErrorModule(vfileErrEOF), 0x01u);
    EXPECT_EQ(QelErrorModule(generalErrNotImplemented), 0x00u);
}

TEST(ErrorCodes, DocModelRefusalsHaveNames) {
    // The refusals a .doc open reports to the user are looked up by code, not by symbol.
    const struct {
        QelError code;
        const char* name;
    } cases[] = {
        {0x073703FB, "wpdmErrRevisedByUnknownProgram"}, {0x07370312, "wpdmErrGlossaryDocument"},
        {0x07370313, "wpdmErrMasterDocument"},          {0x07370314, "wpdmErrUnsupportedFibEntry"},
        {0x07370315, "wpdmErrPageNumberNext"},          {0x07370316, "wpdmErrLinkedTextBoxes"},
        {0x07370307, "wpdmErrClxGrpprlNotFound"},       {0x07370324, "wpdmErrNoStorageForRestore"},
        {0x0737030C, "wpdmErrPositionOutOfRange"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(QelErrorName(c.code), c.name) << std::hex << c.code;
        EXPECT_EQ(QelErrorModule(c.code), 0x03u);
    }
}
