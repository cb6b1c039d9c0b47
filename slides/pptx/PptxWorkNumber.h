// The number that names a .pptx document's work files in the device's temp folder.
//
// Several programs share that folder (two viewers, or a viewer beside the editor), so a number is taken by
// making a claim file that did not exist before (the make fails where one exists); the claim stays while
// the document is open or suspended and goes with the document's other work files.
#pragma once

#include "foundation/ErrorCodes.h"

#include <cstddef>
#include <cstdint>

class IPlatformModelExtender;

namespace vistrel {

// The claim file's name after the number.
constexpr const char kPptxWorkClaim[] = "PptxInUse.qel";

// Numbers stay below this: a restore names its document by the number modulo it.
constexpr uint32_t kPptxWorkNumberLimit = 100000;

// Takes the first free number, 1 when it is free, else numbers drawn at random, and writes it as text into
// prefix. Without a number taken prefix is left empty and the answer is an error (vfileErrCantCreateFile
// when every number tried was taken).
[[nodiscard]] QelError PptxClaimWorkNumber(IPlatformModelExtender* services, char* prefix, size_t prefixSize);

// Lets the number go (its claim file is removed; none there is no error).
[[nodiscard]] QelError PptxReleaseWorkNumber(IPlatformModelExtender* services, const char* prefix);

}  // namespace vistrel
