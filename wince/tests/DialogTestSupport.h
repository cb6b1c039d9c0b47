// Helpers for the dialog and control tests: dialog templates built byte by
// byte, a language file holding them, and a pump for the message queue.
#pragma once

#include "wince/Controls.h"
#include "wince/Dialog.h"
#include "wince/Input.h"
#include "wince/Kernel.h"
#include "wince/Message.h"
#include "wince/Modules.h"
#include "wince/Paths.h"
#include "wince/ResourceFormat.h"
#include "wince/Window.h"
#include "wince/testing/TestSupport.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// Fonts come from the tests' own fontconfig setup, whatever the machine has
// (and the system's setup keeps memory to the end, which the leak check sees).
inline const int kDialogTestFontConfig = [] {
    static std::string conf = SourceDir() + "/wince/tests/data/fonts.conf";
    setenv("FONTCONFIG_FILE", conf.c_str(), 1);
    return 0;
}();

// A DLGTEMPLATE with its controls, laid out as the resource compiler writes it.
class TemplateBytes {
public:
    TemplateBytes(uint32_t style, int x, int y, int cx, int cy, const std::u16string& title, int pointSize = -1,
                  const std::u16string& face = u"") {
        Put32(style | (pointSize >= 0 ? DS_SETFONT : 0));
        Put32(0);
        countAt_ = bytes_.size();
        Put16(0);
        for (int v : {x, y, cx, cy}) Put16(static_cast<uint16_t>(v));
        Put16(0); // no menu
        Put16(0); // the dialog class
        PutText(title);
        if (pointSize >= 0) {
            Put16(static_cast<uint16_t>(pointSize));
            PutText(face);
        }
    }
    // atom: 0x80 button ... 0x85 combo box; 0 with a class name.
    TemplateBytes& Item(uint32_t style, int x, int y, int cx, int cy, uint16_t id, uint16_t atom,
                        const std::u16string& text, const std::u16string& className = u"",
                        const std::vector<uint16_t>& creation = {}) {
        while (bytes_.size() % 4) bytes_.push_back(0);
        Put32(style | WS_CHILD);
        Put32(0);
        for (int v : {x, y, cx, cy}) Put16(static_cast<uint16_t>(v));
        Put16(id);
        if (atom) {
            Put16(0xFFFF);
            Put16(atom);
        } else {
            PutText(className);
        }
        PutText(text);
        if (creation.empty()) {
            Put16(0);
        } else {
            Put16(static_cast<uint16_t>(2 + 2 * creation.size()));
            for (uint16_t w : creation) Put16(w);
        }
        uint16_t count = static_cast<uint16_t>(bytes_[countAt_] | (bytes_[countAt_ + 1] << 8)) + 1;
        bytes_[countAt_] = static_cast<unsigned char>(count);
        bytes_[countAt_ + 1] = static_cast<unsigned char>(count >> 8);
        return *this;
    }
    const std::vector<unsigned char>& Bytes() const { return bytes_; }
    const DLGTEMPLATE* Template() const { return reinterpret_cast<const DLGTEMPLATE*>(bytes_.data()); }

private:
    void Put16(uint16_t v) {
        bytes_.push_back(static_cast<unsigned char>(v));
        bytes_.push_back(static_cast<unsigned char>(v >> 8));
    }
    void Put32(uint32_t v) {
        Put16(static_cast<uint16_t>(v));
        Put16(static_cast<uint16_t>(v >> 16));
    }
    void PutText(const std::u16string& s) {
        for (char16_t c : s) Put16(c);
        Put16(0);
    }
    std::vector<unsigned char> bytes_;
    size_t countAt_ = 0;
};

// A compiled resource block (a language file) holding the given dialogs.
inline std::string LanguageFileWith(const std::vector<std::pair<uint32_t, std::vector<unsigned char>>>& dialogs) {
    std::string out;
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
    };
    put32(kWinceResourceMagic);
    put32(kWinceResourceVersion);
    put32(static_cast<uint32_t>(dialogs.size()));
    put32(0);
    uint32_t offset = kWinceResourceHeaderSize + static_cast<uint32_t>(dialogs.size()) * kWinceResourceEntrySize;
    for (const auto& [id, bytes] : dialogs) {
        put32(5);
        put32(id);
        put32(0x0409);
        put32(offset);
        put32(static_cast<uint32_t>(bytes.size()));
        put32(0);
        offset += (static_cast<uint32_t>(bytes.size()) + 3) & ~3u;
    }
    for (const auto& entry : dialogs) {
        out.append(entry.second.begin(), entry.second.end());
        while (out.size() % 4) out.push_back(0);
    }
    return out;
}

// Loads a language file written into the test's device folder.
inline HMODULE LoadLanguageFile(const TestDevice& device, const std::string& bytes, const char* name = "/Temp/t.mui") {
    std::string path = device.HostPath(name);
    if (!WriteHostFile(path, bytes)) return nullptr;
    std::u16string devicePath = WinceDevicePath(path);
    return LoadLibraryExW(devicePath.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
}

// Runs everything waiting in the queue (painting too), through the dialog's
// keyboard handling when a dialog is given.
inline void PumpMessages(HWND dialog = nullptr) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) break;
        if (dialog && IsDialogMessageW(dialog, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// A key pressed and released, as the keyboard gives it.
inline void PressKey(UINT vk, WCHAR ch, HWND dialog) {
    WinceInputKey(vk, true, ch);
    WinceInputKey(vk, false, 0);
    PumpMessages(dialog);
}

// A tap at a point of a window's client area.
inline void TapAt(HWND hwnd, int x, int y, HWND dialog = nullptr) {
    POINT p{x, y};
    ClientToScreen(hwnd, &p);
    WinceInputPen(WincePenDown, p.x, p.y);
    PumpMessages(dialog);
    WinceInputPen(WincePenUp, p.x, p.y);
    PumpMessages(dialog);
}

inline std::string Narrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

inline std::string TextOfWindow(HWND hwnd) {
    WCHAR buffer[256];
    int n = GetWindowTextW(hwnd, buffer, 256);
    return Narrow(std::u16string(buffer, static_cast<size_t>(n)));
}
