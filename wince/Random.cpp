// CeGenRandom over the host kernel's random source.
#include "wince/Random.h"

#include <cerrno>
#include <sys/random.h>

// Fills the buffer in a loop, since getrandom may give fewer bytes than asked or be interrupted by
// a signal before giving any.
BOOL CeGenRandom(DWORD length, LPBYTE buffer) {
    if (!buffer && length) return FALSE;
    DWORD done = 0;
    while (done < length) {
        const ssize_t n = getrandom(buffer + done, length - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return FALSE;
        }
        done += DWORD(n);
    }
    return TRUE;
}
