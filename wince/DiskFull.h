// Test hook for a small disk that fills: from the call on, the disk takes `freeBytes` more bytes of file
// growth. Bytes written over a file's existing ones take none, as on a real disk; a file made longer
// without writing takes its new length at once. A write that does not fit writes what does and fails
// with ENOSPC, as a full disk does, and GetDiskFreeSpaceExW reports what is left. Bytes freed by
// truncating or deleting are not given back. kWinceDiskUnlimited ends it.
//
// A program a test starts gets the same small disk from the file the environment variable
// TESSARY_DISK_FREE_FILE names: it holds the free bytes in decimal ("unlimited" or nothing: none),
// and each change of the file sets the disk anew, so the test fills the disk or makes room while the
// program runs.
#pragma once

#include <cstdint>

constexpr uint64_t kWinceDiskUnlimited = ~uint64_t(0);

void WinceInjectDiskFull(uint64_t freeBytes);
