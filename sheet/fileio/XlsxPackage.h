// The zip package of an Open XML workbook, as the XML readers see it: parts read by name and
// position. The package itself (part map, unzip handle, reopen after a save) is the workbook
// reader's.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"

struct XlsxPackage;

// Reads up to n bytes of the named part from position into buffer; returns the count. *error is 0,
// vfileErrEOF when the part ended before n bytes, or the zip reader's error (then nothing was
// read). A part the package lacks reads as 0 bytes with error 0.
uint32_t XlsxPackageReadPart(XlsxPackage* package, const char* name, uint8_t* buffer, uint32_t n,
                             uint32_t position, QelError* error);
