// Small steps both programs take on text that reaches the document from the keyboard or an input method.
#pragma once

#include "foundation/ErrorCodes.h"
#include "wince/WinTypes.h"

#include <cstdint>

class VString;

// Makes text UTF-16 and turns every character below 32 (line and paragraph breaks, tabs) into a space, so
// that an input method's context reads as one line. generalErrNULLPointer without a string; a conversion's
// failure is returned.
[[nodiscard]] QelError ControlCharsToSpaces(VString* text);

// A character above U+FFFF arrives as two UTF-16 units, one message each: the first half waits in *pending
// for the second; a half alone becomes U+FFFD. Writes the units to insert now into out (0, 1 or 2) and
// answers their count.
uint32_t JoinSurrogateUnit(WCHAR* pending, WCHAR unit, WCHAR out[2]);
