// The layout of our compiled resources, shared by the resource compiler and the
// loader. One layout serves both the language resource file
// ("Tessary.exe.0409.mui") and the resources built into each program:
//   header:  "TRES", version (u32), entry count (u32), reserved (u32)
//   entries: type (u32), id (u32), language (u16), reserved (u16), offset (u32),
//            size (u32), reserved (u32)  -- 24 bytes each
//   data:    each entry's bytes at its offset (from the start), 4-byte aligned.
// Every number is little-endian. String tables are blocks of 16 strings
// (id / 16 + 1), each string a 16-bit length and that many UTF-16 units; menus
// and dialogs are the platform's MENUTEMPLATE and DLGTEMPLATE; bitmaps are BMP
// files without their 14-byte file header.
#pragma once

#include <cstdint>

constexpr uint32_t kWinceResourceMagic = 0x53455254; // "TRES"
constexpr uint32_t kWinceResourceVersion = 1;
constexpr uint32_t kWinceResourceHeaderSize = 16;
constexpr uint32_t kWinceResourceEntrySize = 24;
