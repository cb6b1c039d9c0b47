// Random bytes from the host's generator, for keys and salts.
#pragma once

#include "wince/WinTypes.h"

// Fills the buffer with cryptographically random bytes; FALSE when the host has none to give.
BOOL CeGenRandom(DWORD length, LPBYTE buffer);
