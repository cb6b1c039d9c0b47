// Names of the suite's error codes, for logs and for the programs that show a
// code by its name.
#include "foundation/ErrorCodes.h"

namespace {
struct ErrorName {
    QelError code;
    const char* name;
};

#define QEL_ERROR_NAME(n) {n, #n}
const ErrorName kErrorNames[] = {
    QEL_ERROR_NAME(generalErrMemoryError),
    QEL_ERROR_NAME(generalErrClassNotServed),
    QEL_ERROR_NAME(generalErrNULLPointer),
    QEL_ERROR_NAME(generalErrInvalidParameter),
    QEL_ERROR_NAME(generalErrIndexOutOfRange),
    QEL_ERROR_NAME(generalErrBufferTooSmall),
    QEL_ERROR_NAME(generalErrItemNotFound),
    QEL_ERROR_NAME(generalErrNotInitialized),
    QEL_ERROR_NAME(generalErrNotImplemented),
    QEL_ERROR_NAME(generalErrUnknownError),
    QEL_ERROR_NAME(vfileErrMemoryError),
    QEL_ERROR_NAME(vfileErrEOF),
    QEL_ERROR_NAME(vfileErrOutOfStorageSpace),
    QEL_ERROR_NAME(vfileErrFileAccesDenied),
    QEL_ERROR_NAME(vfileErrUnknown),
    QEL_ERROR_NAME(vstringErrMemoryError),
    QEL_ERROR_NAME(vstringErrWrongEncodingUsed),
    QEL_ERROR_NAME(vstringErrUnsupportedMBEncoding),
    QEL_ERROR_NAME(vstringErrWideToMBConversionErr),
    QEL_ERROR_NAME(vstringErrMBToWideConversionErr),
    QEL_ERROR_NAME(vstringErrSizeComputationErr),
    QEL_ERROR_NAME(vstringErrNoCodePageForEncoding),
    QEL_ERROR_NAME(vstringErrNoConversionPath),
    QEL_ERROR_NAME(vstringErrBufferTooSmall),
    QEL_ERROR_NAME(vstringErrInvalidParam),
    QEL_ERROR_NAME(vstringErrInvalidMBSequence),
    QEL_ERROR_NAME(vstringErrIncompleteMBSequence),
    QEL_ERROR_NAME(vstringErrUnknown),
    QEL_ERROR_NAME(timerErrMemoryError),
    QEL_ERROR_NAME(timerErrInvalidParam),
    QEL_ERROR_NAME(timerErrCouldNotCreate),
    QEL_ERROR_NAME(timerErrCouldNotStart),
    QEL_ERROR_NAME(timerErrCouldNotStop),
    QEL_ERROR_NAME(timerErrTooManyTimers),
    QEL_ERROR_NAME(sheetErrTooFewValues),
    QEL_ERROR_NAME(sheetErrDatabaseCondition),
    QEL_ERROR_NAME(sheetErrValue),
    QEL_ERROR_NAME(sheetErrDeletedSheet),
    QEL_ERROR_NAME(sheetErrErrorOperand),
    QEL_ERROR_NAME(sheetErrEmptySheetName),
    QEL_ERROR_NAME(sheetErrDuplicateSheetName),
    QEL_ERROR_NAME(sheetErrBadSheetName),
    QEL_ERROR_NAME(sheetErrSheetNameTooLong),
    QEL_ERROR_NAME(sheetErrMonthBefore1900),
    QEL_ERROR_NAME(sheetErrDateFieldRange),
    QEL_ERROR_NAME(sheetErrDayNumberZero),
    QEL_ERROR_NAME(sheetErrExternalWorkbook),
    QEL_ERROR_NAME(sheetErrNothingToPaste),
    QEL_ERROR_NAME(sheetErrPasteOffSheet),
    QEL_ERROR_NAME(sheetErrArrayFormulaCell),
    QEL_ERROR_NAME(sheetErrCircularReadOnly),
    QEL_ERROR_NAME(sheetErrInsertPushesCells),
    QEL_ERROR_NAME(sheetErrCircularReference),
    QEL_ERROR_NAME(sheetErrWholeColumnFormat),
    QEL_ERROR_NAME(sheetErrCellLocked),
    QEL_ERROR_NAME(sheetErrProtectedOperation),
    QEL_ERROR_NAME(sheetErrNothingToUndo),
    QEL_ERROR_NAME(sheetErrCannotUndo),
    QEL_ERROR_NAME(sheetErrNothingToRedo),
    QEL_ERROR_NAME(sheetErrOnlySheet),
    QEL_ERROR_NAME(sheetErrLastVisibleSheet),
    QEL_ERROR_NAME(sheetErrMergedOverlap),
    QEL_ERROR_NAME(sheetErrSortCircular),
    QEL_ERROR_NAME(sheetErrNoDocument),
    QEL_ERROR_NAME(sheetErrNoCellInput),
    QEL_ERROR_NAME(sheetErrEntryRefused),
    QEL_ERROR_NAME(sheetErrSortSingleRow),
    QEL_ERROR_NAME(sheetErrPassword),
    QEL_ERROR_NAME(sheetErrPasswordCancelled),
    QEL_ERROR_NAME(sheetErrChartDataTooLarge),
    QEL_ERROR_NAME(sheetErrWriteProtected),
    QEL_ERROR_NAME(sheetErrFormulaInCustomFormat),
    QEL_ERROR_NAME(sheetErrUsedRangeOffSheet),
    QEL_ERROR_NAME(sheetErrEncryptedPackage),
    QEL_ERROR_NAME(sheetErrGlyphTooLarge),
    QEL_ERROR_NAME(pdfDocErrLoadFailed),
    QEL_ERROR_NAME(pdfDocErrNoPassword),
    QEL_ERROR_NAME(pdfDocErrPasswordCanceled),
    QEL_ERROR_NAME(pdfViewErrBadPage),
    QEL_ERROR_NAME(pdfViewErrAtEdge),
    QEL_ERROR_NAME(pdfViewErrRenderFailed),
    QEL_ERROR_NAME(canvasErrMemoryError),
};
#undef QEL_ERROR_NAME
} // namespace

const char* QelErrorName(QelError e) {
    for (const ErrorName& n : kErrorNames)
        if (n.code == e) return n.name;
    return nullptr;
}
