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

TEST(ErrorCodes, SlideshowDataCodesByNumber) {
    // The slideshow shows its data errors by these names; a shifted constant would show the wrong one.
    const struct {
        QelError code;
        const char* name;
    } named[] = {
        {0x07372C01, "ssdmErrFileNotRecognized"},       {0x07372C0C, "ssdmErrCorruptPersistDirectory"},
        {0x07372C10, "ssdmErrInvalidChangeData"},       {0x07372C15, "ssdmErrPasswordProtected"},
        {0x07372C16, "ssdmErrLowStorageCannotSave"},    {0x07372C1C, "ssdmErrXmlMissingShapeProperties"},
        {0x07372CF7, "ssdmErrOpenErrorAlreadyHandled"}, {0x07372CF8, "ssdmErrNotImplemented"},
        {0x07372CFD, "ssdmErrNULLPointer"},             {0x07372CFF, "ssdmErrUnknownError"},
        {0x07372C2E, "ssdmErrOlderFileVersion"},
    };
    for (const auto& c : named) {
        EXPECT_STREQ(QelErrorName(c.code), c.name) << std::hex << c.code;
        EXPECT_EQ(QelErrorModule(c.code), 0x2Cu);
    }
    // Codes of the module without a shown name: the program prints them as an undefined data error.
    for (QelError code : {ssdmErrSlideNoAutoAdvance, ssdmErrSavedStateUnknownVersion, ssdmErrPartNotFound,
                          ssdmErrNoLayoutForNewSlide, QelError(0x07372C1D)})
        EXPECT_EQ(QelErrorName(code), nullptr) << std::hex << code;
    EXPECT_EQ(ssdmErrSlideNoAutoAdvance, 0x07372C2Du);
    EXPECT_EQ(ssdmErrSavedStateUnknownVersion, 0x07372CF6u);
    EXPECT_EQ(ssdmErrPartNotFound, 0x07372C1Fu);
    EXPECT_EQ(ssdmErrNoLayoutForNewSlide, 0x07372C2Cu);
    EXPECT_EQ(ssdmErrOlderFileVersion, 0x07372C2Eu);
}
