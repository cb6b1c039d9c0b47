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
    QEL_ERROR_NAME(vfileErrInitError),
    QEL_ERROR_NAME(vfileErrMemoryError),
    QEL_ERROR_NAME(vfileErrFileNotFound),
    QEL_ERROR_NAME(vfileErrEOF),
    QEL_ERROR_NAME(vfileErrInvalidOpenMode),
    QEL_ERROR_NAME(vfileErrInvalidSeekMode),
    QEL_ERROR_NAME(vfileErrOutOfStorageSpace),
    QEL_ERROR_NAME(vfileErrReadOnly),
    QEL_ERROR_NAME(vfileErrCantCreateFile),
    QEL_ERROR_NAME(vfileErrFileAlreadyOpen),
    QEL_ERROR_NAME(vfileErrFileAccesDenied),
    QEL_ERROR_NAME(vfileErrUnknown),
    QEL_ERROR_NAME(oleErrCorruptFile),
    QEL_ERROR_NAME(oleErrUnexpectedEOF),
    QEL_ERROR_NAME(oleErrOpenMode),
    QEL_ERROR_NAME(oleErrNotAStream),
    QEL_ERROR_NAME(oleErrEOF),
    QEL_ERROR_NAME(oleErrSeekBounds),
    QEL_ERROR_NAME(oleErrMemoryAllocationErr),
    QEL_ERROR_NAME(oleErrNotFound),
    QEL_ERROR_NAME(oleErrNoDirChain),
    QEL_ERROR_NAME(oleErrStreamWithSameNameExists),
    QEL_ERROR_NAME(oleErrInternal),
    QEL_ERROR_NAME(oleErrNotImplemented),
    QEL_ERROR_NAME(fileStreamErrReadOnlyRange),
    QEL_ERROR_NAME(fileStreamErrNotRange),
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
};
#undef QEL_ERROR_NAME
} // namespace

const char* QelErrorName(QelError e) {
    for (const ErrorName& n : kErrorNames)
        if (n.code == e) return n.name;
    return nullptr;
}
