// Kernel services: the last-error value is per thread, as on the device.
#include "wince/Kernel.h"

#include "wince/WideString.h"

#include <cerrno>
#include <cstdio>

namespace {
// Keeps the last-error value, translates host errno codes into it, and offers a rounded
// multiply-and-divide and a debug log. Each thread has its own value, starting at 0, so a failure
// on one thread does not overwrite what another is about to read.
thread_local DWORD tLastError = 0;
}

DWORD GetLastError() { return tLastError; }

int MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0) return -1;
    long long product = (long long)number * numerator;
    long long d = denominator;
    // The rounding below adds half the divisor, so the divisor is made positive and its sign moves
    // to the product.
    if (d < 0) {
        d = -d;
        product = -product;
    }
    // Adding half the divisor before dividing rounds halves away from zero: 7 * 1 / 2 gives (7 +
    // 1) / 2 = 4, and -7 * 1 / 2 gives -4.
    long long q = product >= 0 ? (product + d / 2) / d : -((-product + d / 2) / d);
    if (q > 2147483647LL || q < -2147483647LL - 1) return -1;
    return (int)q;
}
void SetLastError(DWORD error) { tLastError = error; }

DWORD WinceErrorFromErrno(int error) {
    switch (error) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ELOOP: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_OUTOFMEMORY;
    // A file that outgrows the host's size limit is as full as a full disk to
    // the programs: they answer both the same way.
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return ERROR_DISK_FULL;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EBUSY:
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    case EAGAIN: return ERROR_LOCK_VIOLATION;
    case EIO: return ERROR_IO_DEVICE;
    case ENOSYS:
    case EOPNOTSUPP: return ERROR_NOT_SUPPORTED;
    }
    // An errno value without a case becomes the general failure, so it cannot pass for success.
    return ERROR_GEN_FAILURE;
}

void WinceSetLastErrorFromErrno(int error) { SetLastError(WinceErrorFromErrno(error)); }

void OutputDebugStringW(const WCHAR* text) {
    if (!text) return;
    const std::string line = WideToUtf8(text);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}
