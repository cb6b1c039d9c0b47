// Temporary siblings a killed run left: the files a program names "<prefix><hex>.tmp" (GetTempFileNameW)
// beside a document while it saves, which a kill in the middle of the save never removed.
#pragma once

#include "wince/WinTypes.h"

#include <cstdint>

// Deletes every "<prefix><1-4 hex digits>.tmp" in folder (a device path, with or without its trailing
// backslash) that no one holds open: each is opened exclusively first, so a sibling another program is
// writing stays. The prefix is the program's own, up to 3 characters. Answers how many went.
uint32_t RemoveLeftTemporaries(LPCWSTR folder, LPCWSTR prefix);
// The same for the folder of a file's path (everything up to its last backslash).
uint32_t RemoveLeftTemporariesBeside(LPCWSTR filePath, LPCWSTR prefix);
