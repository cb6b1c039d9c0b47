// The shared words for error codes: the kind each code stands for, and every code of the suite's table
// with words of its kind in the language file; only the codes of a cancel or of a failure already
// shown say nothing.
#include "appshell/AppShellErrorWords.h"
#include "appshell/AppShellDevice.h"
#include "appshell/testing/ErrorWordsCheck.h"
#include "wince/DiskFull.h"

#include <set>

namespace {

using K = AppShellErrorKind;

TEST(AppShellErrorWords, EachCodeStandsForItsKindOfFailure) {
    const struct {
        QelError code;
        K kind;
    } cases[] = {
        // The platform's own codes, as file calls pass them up.
        {112, K::kStorageFull},
        {39, K::kStorageFull},
        {2, K::kNotFound},
        {3, K::kNotFound},
        {5, K::kInUse},
        {32, K::kInUse},
        {19, K::kReadOnly},
        {14, K::kMemory},
        {0x8007000E, K::kMemory},
        {1223, K::kNothing},
        {87, K::kFailed},
        {0x80004005, K::kFailed},
        // Storage full wherever the suite met it: the file layer, a save's copy, a restore, the clipboard.
        {vfileErrOutOfStorageSpace, K::kStorageFull},
        {vfileErrCantCreateFile, K::kStorageFull},
        {wpdmErrNoStorageForCopy, K::kStorageFull},
        {wpdmErrNoStorageForRestore, K::kStorageFull},
        {wpdmErrClipboardFull, K::kStorageFull},
        {docCtrlErrLowStorage, K::kStorageFull},
        {ssdmErrLowStorageCannotSave, K::kStorageFull},
        {presCtrlErrLowStorage, K::kStorageFull},
        // Memory: each module's own code for it, not the 01 of modules where 01 is something else.
        {generalErrMemoryError, K::kMemory},
        {vfileErrMemoryError, K::kMemory},
        {oleErrMemoryAllocationErr, K::kMemory},
        {wordErrMemoryError, K::kMemory},
        {ssdmErrMemoryError, K::kMemory},
        {toolbarErrMemoryError, K::kMemory},
        {vfileErrInitError, K::kFailed},
        {fontErrInitError, K::kFailed},
        {oleErrCorruptFile, K::kDamaged},
        {wordErrNotWordDocument, K::kCannotOpen},
        {ssdmErrFileNotRecognized, K::kCannotOpen},
        // The rest.
        {vfileErrFileNotFound, K::kNotFound},
        {vfileErrFileAccesDenied, K::kInUse},
        {wpdmErrReadOnly, K::kReadOnly},
        {vfileErrEOF, K::kDamaged},
        {zlibErrInflateError, K::kDamaged},
        {0x07371C05, K::kDamaged}, // a load failure of the PDF kit's range
        {pdfDocErrUnsupportedProtection, K::kCannotOpen},
        {sheetErrPassword, K::kPassword},
        {sheetErrPasswordCancelled, K::kNothing},
        {ssdmErrOpenErrorAlreadyHandled, K::kNothing},
        {generalErrInvalidParameter, K::kFailed},
        {0x0737EE01, K::kFailed}, // a module the suite does not have
    };
    for (const auto& c : cases)
        EXPECT_EQ(int(AppShellClassifyError(c.code)), int(c.kind)) << std::hex << c.code;
    EXPECT_TRUE(AppShellIsStorageFullError(wpdmErrNoStorageForCopy));
    EXPECT_FALSE(AppShellIsStorageFullError(generalErrMemoryError));
    EXPECT_TRUE(AppShellIsMemoryError(ssViewErrMemoryError));
    EXPECT_FALSE(AppShellIsMemoryError(kQelOk));
}

// Every code of the suite's table and every platform code has words in the shared table; silence is
// kept for the cancels and the failures already shown, and a code that would newly say nothing fails
// here until it is listed.
TEST(AppShellErrorWords, EveryCodeOfTheSuiteHasWords) {
    const ErrorWordsCheck check(nullptr);
    const std::set<QelError> silent{generalErrCanceled,        wpdmErrPasswordNotGiven,
                                    wpdmErrPasswordCancelled,  sheetErrPasswordCancelled,
                                    pdfDocErrPasswordCanceled, ssResourcesErrUserCancelled,
                                    ssdmErrOpenErrorAlreadyHandled, 1223};
    const std::vector<SuiteErrorCode> codes = EverySuiteErrorCode();
    ASSERT_GT(codes.size(), 300u) << "the header was not read";
    for (const SuiteErrorCode& c : codes) {
        const UINT text = AppShellErrorWordsText(c.code);
        if (!text) {
            EXPECT_TRUE(silent.count(c.code)) << c.name << " says nothing";
            continue;
        }
        EXPECT_FALSE(silent.count(c.code)) << c.name << " should say nothing";
        check.ExpectWords(text, c.name);
    }
}

// The free room of the file system a path lies on: a file's is its folder's, a file not there yet
// too; what cannot be asked gives no limit, so a check never refuses on a guess.
TEST(AppShellErrorWords, FreeStorageIsTheRoomOfThePathsFileSystem) {
    TestDevice device;
    ASSERT_TRUE(WriteHostFile(device.HostPath("/My Documents/a.doc"), "x"));
    WinceInjectDiskFull(5000);
    EXPECT_EQ(AppShellFreeStorage(u"\\My Documents\\a.doc"), 5000u);
    EXPECT_EQ(AppShellFreeStorage(u"\\My Documents\\not yet.doc"), 5000u);
    EXPECT_EQ(AppShellFreeStorage(u"\\My Documents"), 5000u);
    EXPECT_EQ(AppShellFreeStorage(nullptr), 5000u);
    EXPECT_EQ(AppShellFreeStorage(u"\\No Such Folder\\a.doc"), 0xFFFFFFFFu);
    WinceInjectDiskFull(kWinceDiskUnlimited);
    EXPECT_GT(AppShellFreeStorage(u"\\My Documents"), 5000u);
}

} // namespace
