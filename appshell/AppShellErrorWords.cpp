// The shared words for error codes: the kind of failure each code stands for, and the text of each
// kind. The lists name codes whose kind is not the one of their module's rule; each module's rule
// covers the rest, so a code added to the suite's table later still gets words.
#include "appshell/AppShellErrorWords.h"

#include "appshell/AppShellStrings.h"
#include "wince/Dialog.h"
#include "wince/WinError.h"

#include <cstdlib>

namespace {

using K = AppShellErrorKind;

struct CodeKind {
    QelError code;
    K kind;
};

// Codes of the suite whose kind their module's rule would not give.
const CodeKind kSuiteCodes[] = {
    // Cancelled by the user, or already shown: nothing more to say.
    {generalErrCanceled, K::kNothing},
    {wpdmErrPasswordNotGiven, K::kNothing},
    {wpdmErrPasswordCancelled, K::kNothing},
    {sheetErrPasswordCancelled, K::kNothing},
    {pdfDocErrPasswordCanceled, K::kNothing},
    {ssResourcesErrUserCancelled, K::kNothing},
    {ssdmErrOpenErrorAlreadyHandled, K::kNothing},
    // No room on the storage.
    {vfileErrOutOfStorageSpace, K::kStorageFull},
    {vfileErrCantCreateFile, K::kStorageFull},
    {wpdmErrNoStorageForCopy, K::kStorageFull},
    {wpdmErrNoStorageForRestore, K::kStorageFull},
    {wpdmErrClipboardFull, K::kStorageFull},
    {docCtrlErrLowStorage, K::kStorageFull},
    {ssdmErrLowStorageCannotSave, K::kStorageFull},
    {presCtrlErrLowStorage, K::kStorageFull},
    {fileDBErrStorageError, K::kStorageFull},
    // The file is not there.
    {vfileErrFileNotFound, K::kNotFound},
    // Held by another program, or refused.
    {vfileErrFileAlreadyOpen, K::kInUse},
    {vfileErrFileAccesDenied, K::kInUse},
    // Not to be changed.
    {vfileErrReadOnly, K::kReadOnly},
    {wpdmErrReadOnly, K::kReadOnly},
    {docCtrlErrFileReadOnly, K::kReadOnly},
    {sheetErrWriteProtected, K::kReadOnly},
    {presCtrlErrCannotWrite, K::kReadOnly},
    // The file's own data does not read.
    {vfileErrEOF, K::kDamaged},
    {oleErrCorruptFile, K::kDamaged},
    {oleErrUnexpectedEOF, K::kDamaged},
    {oleErrNotAStream, K::kDamaged},
    {oleErrEOF, K::kDamaged},
    {oleErrSeekBounds, K::kDamaged},
    {oleErrNotAStorage, K::kDamaged},
    {oleErrNotFound, K::kDamaged},
    {oleErrDifChainNotSupported, K::kDamaged},
    {oleErrNoDirChain, K::kDamaged},
    {wordErrCorruptData, K::kDamaged},
    {wordErrCorruptJournal, K::kDamaged},
    {wordErrNumberingNotFound, K::kDamaged},
    {wordErrStoryMismatch, K::kDamaged},
    {wpdmErrPieceNotFound, K::kDamaged},
    {wpdmErrNoPieceTable, K::kDamaged},
    {wpdmErrNoChpxTable, K::kDamaged},
    {wpdmErrNoPapxTable, K::kDamaged},
    {wpdmErrClxGrpprlNotFound, K::kDamaged},
    {wpdmErrHugePapxMissing, K::kDamaged},
    {wpdmErrRecordPastWindow, K::kDamaged},
    {zlibErrInflateError, K::kDamaged},
    {zlibErrUnknownError, K::kDamaged},
    {fileStreamErrBeyondEnd, K::kDamaged},
    {sheetErrNoWorkbookStream, K::kDamaged},
    {ssdmErrBadContainerLength, K::kDamaged},
    {ssdmErrInvalidTextLength, K::kDamaged},
    {ssdmErrNoSlidePersistInfo, K::kDamaged},
    {ssdmErrCorruptPersistDirectory, K::kDamaged},
    {ssdmErrInvalidChangeData, K::kDamaged},
    {ssdmErrNoNotePersistInfo, K::kDamaged},
    {ssdmErrInvalidXml, K::kDamaged},
    {ssdmErrXmlRelationshipNotFound, K::kDamaged},
    {ssdmErrXmlNoShapeDimensions, K::kDamaged},
    {ssdmErrXmlShapeNotFound, K::kDamaged},
    {ssdmErrXmlMissingShapeProperties, K::kDamaged},
    {ssdmErrBadSnapshotsNotFound, K::kDamaged},
    {ssdmErrBadSnapshotLengths, K::kDamaged},
    {ssdmErrBadSnapshotData, K::kDamaged},
    {ssdmErrPackageOpenFailed, K::kDamaged},
    {pdfDocErrLoadFailed, K::kDamaged},
    {fileDBErrCorruptDatabase, K::kDamaged},
    {lzwErrExpandError, K::kDamaged},
    {ascii85ErrExpandError, K::kDamaged},
    // A kind or version of file, or a feature of it, that is not read.
    {wordErrNotWordDocument, K::kCannotOpen},
    {wpdmErrEncryptionVersion, K::kCannotOpen},
    {wpdmErrGlossaryDocument, K::kCannotOpen},
    {wpdmErrMasterDocument, K::kCannotOpen},
    {wpdmErrUnsupportedFibEntry, K::kCannotOpen},
    {wpdmErrPageNumberNext, K::kCannotOpen},
    {wpdmErrLinkedTextBoxes, K::kCannotOpen},
    {wpdmErrRevisedByUnknownProgram, K::kCannotOpen},
    {wpdmErrWorkingFileIsTooNew, K::kCannotOpen},
    {docCtrlErrWorkingFileIsTooNew, K::kCannotOpen},
    {wordViewErrUnknownPictureType, K::kCannotOpen},
    {graphicsErrUnsupportedDepth, K::kCannotOpen},
    {graphicsErrUnsupportedColorSpace, K::kCannotOpen},
    {graphicsErrUnsupportedFormat, K::kCannotOpen},
    {graphicsErrPictUnknownOpcode, K::kCannotOpen},
    {sheetErrUnsupportedFeatures, K::kCannotOpen},
    {sheetErrNewerOfficeFormat, K::kCannotOpen},
    {sheetErrUnsupportedEncryption, K::kCannotOpen},
    {sheetErrEncryptedPackage, K::kCannotOpen},
    {ssdmErrFileNotRecognized, K::kCannotOpen},
    {ssdmErrWorkingFileIsTooNew, K::kCannotOpen},
    {ssdmErrSavedStateUnknownVersion, K::kCannotOpen},
    {pdfDocErrUnsupportedProtection, K::kCannotOpen},
    {fileDBErrWrongVersion, K::kCannotOpen},
    // A password that does not open the file.
    {sheetErrPassword, K::kPassword},
    {ssdmErrPasswordProtected, K::kPassword},
    {pdfDocErrNoPassword, K::kPassword},
};

// Platform codes a file call passes up as they are.
const CodeKind kPlatformCodes[] = {
    {ERROR_FILE_NOT_FOUND, K::kNotFound},     {ERROR_PATH_NOT_FOUND, K::kNotFound},
    {ERROR_BAD_PATHNAME, K::kNotFound},       {ERROR_INVALID_NAME, K::kNotFound},
    {ERROR_ACCESS_DENIED, K::kInUse},         {ERROR_SHARING_VIOLATION, K::kInUse},
    {ERROR_LOCK_VIOLATION, K::kInUse},        {19 /* the medium is write-protected */, K::kReadOnly},
    {ERROR_NOT_ENOUGH_MEMORY, K::kMemory},    {ERROR_OUTOFMEMORY, K::kMemory},
    {ERROR_HANDLE_DISK_FULL, K::kStorageFull}, {ERROR_DISK_FULL, K::kStorageFull},
    {ERROR_DIRECTORY, K::kCannotOpen},         {1223 /* cancelled by the user */, K::kNothing},
};

} // namespace

AppShellErrorKind AppShellClassifyError(QelError code) {
    if (code == kQelOk) return K::kNothing;
    if ((code >> 16) != 0x0737) {
        for (const CodeKind& c : kPlatformCodes)
            if (c.code == code) return c.kind;
        // A failure code of the platform's other form carries the same number in its low word.
        if (int32_t(code) < 0 && (code & 0xFFFF) == ERROR_OUTOFMEMORY) return K::kMemory;
        return K::kFailed;
    }
    for (const CodeKind& c : kSuiteCodes)
        if (c.code == code) return c.kind;
    // Most modules number their memory failure 01; the file, compound-file, word and slideshow data modules
    // have numbers of their own for it.
    static const uint8_t kMemoryIsOne[] = {0x00, 0x06, 0x09, 0x0A, 0x13, 0x14, 0x15, 0x19, 0x1A,
                                           0x1B, 0x1E, 0x21, 0x23, 0x24, 0x28, 0x29, 0x2A};
    const uint32_t module = QelErrorModule(code);
    if ((code & 0xFF) == 0x01)
        for (uint8_t m : kMemoryIsOne)
            if (module == m) return K::kMemory;
    if (code == vfileErrMemoryError || code == oleErrMemoryAllocationErr || code == wordErrMemoryError ||
        code == ssdmErrMemoryError)
        return K::kMemory;
    // The PDF loader's failures between its first and last are all a file that does not read.
    if (code >= pdfDocErrFirstLoadError && code <= pdfDocErrLastLoadError) return K::kDamaged;
    return K::kFailed;
}

UINT AppShellErrorKindText(AppShellErrorKind kind) {
    switch (kind) {
    case K::kNothing: return 0;
    case K::kStorageFull: return 45460;
    case K::kMemory: return 45461;
    case K::kNotFound: return 45462;
    case K::kInUse: return 45463;
    case K::kReadOnly: return 45464;
    case K::kDamaged: return 45465;
    case K::kCannotOpen: return 45466;
    case K::kPassword: return 45467;
    case K::kFailed: return 45468;
    }
    return 45468;
}

UINT AppShellErrorWordsText(QelError code) { return AppShellErrorKindText(AppShellClassifyError(code)); }

bool AppShellIsStorageFullError(QelError code) { return AppShellClassifyError(code) == K::kStorageFull; }

bool AppShellIsMemoryError(QelError code) { return AppShellClassifyError(code) == K::kMemory; }

BOOL AppShellShowErrorWords(HMODULE module, HWND owner, UINT captionId, QelError code) {
    const UINT text = AppShellErrorWordsText(code);
    if (!text) return FALSE;
    int button = 0;
    return AppShellMessageBox(module, owner, captionId, text, MB_ICONHAND, &button) == kQelOk && button != -1;
}
