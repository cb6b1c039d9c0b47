// What the shell's files share inside the host layer: the input panel, the
// full-screen state, the menu bars' share of the keys and the dump. Nothing
// outside wince/ includes this.
#pragma once

#include "wince/Message.h"
#include "wince/WinTypes.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The maker's string and the platform type (ShellInfo.cpp).
bool WinceShellInfoParameter(UINT action, UINT param, LPVOID data, BOOL* result);

// The input panel (ShellInput.cpp).
bool WinceSipShown();
// Shows or hides the panel; on a change the program's top-level windows hear
// WM_SETTINGCHANGE (SPI_SETSIPINFO).
void WinceSipSet(bool on);
// The input-method context's strings (ShellInput.cpp): a composition step sets
// the composition string; the end makes it the result and empties it.
void WinceImeSetComposition(const std::u16string& text);
void WinceImeEndComposition();
bool WinceImeComposing();
// The full-screen state that SHFullScreen set: the display leaves out the task
// bar, the menu bars their input-panel button.
bool WinceTaskBarHidden();
// What the task bar shows: the text the active window set with SHSetNavBarText (ShellDialog.cpp).
std::u16string WinceTaskBarText();
bool WinceSipButtonHidden();

// Menu bars (MenuBar.cpp): the soft keys (F1, F2) and the keys a bar was asked
// to hand over become messages of the active window's bar. True when the key
// belongs to a bar; `msg` is then the message to hand out.
bool WinceMenuBarTakesKey(UINT vk, bool down, UINT modifiers, MSG* msg);
// Draws every bar again (the input panel's button came or went).
void WinceMenuBarRedraw();
// A bar the host makes for its own dialogs: up to two command soft keys
// (id, text) whose WM_COMMAND goes to `parent`.
HWND WinceCreateSoftKeyBar(HWND parent, const std::vector<std::pair<int, std::u16string>>& keys, DWORD flags);

// Menus (Menu.cpp): true while a pop-up menu is being tracked.
bool WinceMenuTracking();
// A pop-up menu from menu-template items (no header) up to the MF_END of the
// first level; `used` gets the bytes read. Null (ERROR_INVALID_DATA) when the
// items run past `size` or nest too deep.
HMENU WinceMenuFromItems(const BYTE* data, size_t size, size_t* used);
// TrackPopupMenuEx with the position WM_INITMENUPOPUP gives the top menu (a
// soft key's id) and WINCE_TPM_BYKEY when a key opened it (its first item
// is then highlighted).
#define WINCE_TPM_BYKEY 0x8000
INT_PTR WinceTrackMenu(HMENU menu, UINT flags, int x, int y, HWND owner, WORD position);
// A menu's items for the dump, indented by level.
void WinceDumpMenu(HMENU menu, int depth, std::vector<std::string>* lines);

// An icon or cursor handle: the resource's bytes (an icon file: its directory
// and images), or pixels the shell made itself (ShellIcons.cpp).
constexpr uint32_t kWinceIconMagic = 0x4e4f4349; // "ICON"
struct WinceIconRecord {
    uint32_t magic = kWinceIconMagic;
    bool stock = false;
    std::vector<unsigned char> bytes;
    int width = 0, height = 0;
    std::vector<uint32_t> argb; // straight alpha, rows top first; empty until decoded
};
