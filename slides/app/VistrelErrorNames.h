// Names of error codes for Vistrel's error messages: the suite's table of names, with texts made up for
// codes it lacks ("Undefined VFile Error (254)", "Windows Error (-2147467259)"). The buffer's size is
// given; a longer text is cut to fit and always terminated.
#pragma once

#include "foundation/ErrorCodes.h"

#include <cstddef>

namespace vistrel {

// Longest text the functions make, terminator included (the slideshow data fallback with 255).
constexpr size_t kErrorNameMaxSize = 45;

// The slideshow's own modules first; any other code as ModuleErrorName names it.
void VistrelErrorName(char* buffer, size_t bufferSize, QelError code);
// Every code of the suite's table; codes outside the suite's range are taken for system errors.
void ModuleErrorName(char* buffer, size_t bufferSize, QelError code);
// "Windows Error (" + code as a signed decimal + ")"; answers 0.
int WindowsErrorName(char* buffer, size_t bufferSize, QelError code);

}  // namespace vistrel
