// Plain text between the device's clipboard and a program's exchange file. The document models cut, copy
// and paste through a file that holds UTF-16 little-endian text without a terminator, paragraphs ended by
// a CR alone; the clipboard holds CF_UNICODETEXT with CR LF line ends. Scribon and Vistrel both move their
// text this way.
#pragma once

#include "foundation/ErrorCodes.h"
#include "wince/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class VFile;

// Both read at most count characters and stop at a zero (a clipboard block need not end with one). out
// holds room for 2 * count characters (with LFs) or count (without); the answer is the number written.
size_t AppShellAddLineFeeds(const WCHAR* text, size_t count, WCHAR* out);
size_t AppShellDropLineFeeds(const WCHAR* text, size_t count, WCHAR* out);

// The whole exchange file from its start: its size / 2 characters (an odd last byte is no character),
// followed by a zero in the new buffer. generalErrMemoryError when the buffer cannot be had.
[[nodiscard]] QelError AppShellReadExchangeFile(VFile* file, std::unique_ptr<WCHAR[]>* textOut, uint32_t* countOut);

// Empties the clipboard and puts the file's text there with CR LF line ends. A clipboard that cannot be
// opened is not an error: nothing happens.
[[nodiscard]] QelError AppShellExchangeFileToClipboard(HWND owner, VFile* file);

// The clipboard's Unicode text without its line feeds, read within its block: another program's text need
// not end with a zero. *presentOut is false (and the text empty) when the clipboard cannot be opened or
// holds no Unicode text.
[[nodiscard]] QelError AppShellReadClipboardText(HWND owner, std::unique_ptr<WCHAR[]>* textOut, size_t* lengthOut,
                                                 bool* presentOut);

// Writes the clipboard's text (without line feeds) into the exchange file unless the file holds that text
// already, so a paste right after a copy reads the file as the model wrote it. *changedOut tells whether
// the file was rewritten. Without Unicode text on the clipboard nothing happens.
[[nodiscard]] QelError AppShellClipboardToExchangeFile(HWND owner, VFile* file, uint8_t* changedOut);
