// The running program's table of a resource block: the suite's language file
// holds a table per program beside the shared one (ResourceFormat.h), and the
// programs tell the host at start-up which of them is running.
#pragma once

#include "wince/WinTypes.h"

// Names the running program (its main window class, "SCRIBON"; letters, digits
// and '_', at most 15, any case) so that lookups in a block with a table per
// program take that program's resources before the shared ones and never
// another program's. Null or empty: the shared ones only. FALSE
// (ERROR_INVALID_PARAMETER) for a name no block can hold; the name is kept.
BOOL WinceSetResourceProgram(LPCWSTR name);

// The bytes of resource NAME of TYPE (both numbers) in MODULE's block (the program's own for none): false, with
// the last error set, when there is none. The bytes stay valid while the block is loaded.
bool WinceResourceData(HMODULE module, LPCWSTR name, LPCWSTR type, const unsigned char** data, size_t* size);
