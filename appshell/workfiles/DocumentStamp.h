// The stamp of a document file: size, modification time and CRC-32 of its last 64 KiB, kept in a work
// file so that resuming or saving notices a document that was replaced behind the work files, even by
// one of the same size.
#pragma once

#include "foundation/ErrorCodes.h"

#include <cstdint>

class IPlatformModelExtender;
class VFile;

constexpr uint32_t kDocumentStampBytes = 40;

// The stamp of file as it is now; file is opened read-only for it when closed, and left as it was.
[[nodiscard]] QelError FileStamp(VFile* file, uint8_t stamp[kDocumentStampBytes]);
// Writes document's stamp into the work file prefix + stampName (created or replaced).
[[nodiscard]] QelError WriteStamp(IPlatformModelExtender* extender, VFile* document, const char* stampName,
                                  const char* prefix);
// Compares the stored stamp with document as it is now. present is false (and matches true) when no
// complete stamp is stored: a stamp cut short was never finished.
[[nodiscard]] QelError StampMatches(IPlatformModelExtender* extender, VFile* document, const char* stampName,
                                    const char* prefix, bool* matches, bool* present);
