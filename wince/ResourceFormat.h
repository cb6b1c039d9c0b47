// The layout of our compiled resources, shared by the resource compiler and the
// loader. One layout serves both the language resource file
// ("Tessary.exe.0409.mui") and the resources built into each program:
//   header:   "TRES", version (u32), entry count (u32), program count (u32)
//   entries:  type (u32), id (u32), language (u16), program (u16), offset (u32),
//             size (u32), reserved (u32)  -- 24 bytes each
//   programs: each program's name (its main window class, "SCRIBON"), ASCII,
//             padded with zeros to 16 bytes
//   data:     each entry's bytes at its offset (from the start), 4-byte aligned.
// An entry's program is 0 for the resources every program shares, else n for
// the n-th name: the programs number their resources independently, so one
// file holds a table per program, searched before the shared one by the
// program that runs. Every number is little-endian. String tables are blocks
// of 16 strings (id / 16 + 1), each string a 16-bit length and that many
// UTF-16 units; menus and dialogs are the platform's MENUTEMPLATE and
// DLGTEMPLATE; bitmaps are BMP files without their 14-byte file header.
// Version 1 blocks, without program tables (their program words are zero),
// are still read.
#pragma once

#include <cstdint>

constexpr uint32_t kWinceResourceMagic = 0x53455254; // "TRES"
constexpr uint32_t kWinceResourceVersion = 2;
constexpr uint32_t kWinceResourceHeaderSize = 16;
constexpr uint32_t kWinceResourceEntrySize = 24;
constexpr uint32_t kWinceResourceProgramNameSize = 16;
