// The class factory of QelPlatformLib: the one object the library's only export
// hands out, through which a program gets canvases, the font manager and
// streams. The order of the virtual operations is part of the library's contract.
#pragma once

#include "foundation/ErrorCodes.h"
#include "wince/WinTypes.h"

#include <cstdint>

class ICanvas;
struct CanvasRect;

// A class identifier: four ASCII characters, the first in the top byte.
constexpr uint32_t QelClassId(char a, char b, char c, char d) {
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) |
           uint32_t(uint8_t(d));
}
constexpr uint32_t kQelClassCanvas = QelClassId('c', 'n', 'v', 's');            // a new canvas, not initialised
constexpr uint32_t kQelClassFontManager = QelClassId('f', 'n', 't', 'm');       // the shared font manager
constexpr uint32_t kQelClassFileStream = QelClassId('f', 'l', 's', 't');        // a new file stream
constexpr uint32_t kQelClassZlibStream = QelClassId('z', 'l', 's', 't');        // a new inflating stream
constexpr uint32_t kQelClassOleStream = QelClassId('o', 'l', 's', 's');         // a new compound-file stream
constexpr uint32_t kQelClassCreateFunction = QelClassId('f', 'c', 'o', 'f');    // a creation function
constexpr uint32_t kQelClassStorageFunction = QelClassId('f', 'o', 'o', 'f');   // the storage creation function

// The version GetVersion answers.
constexpr uint32_t kQelClassFactoryVersion = 16;
// SetResolution's value that asks the font manager to measure the screen.
constexpr int32_t kQelMeasureResolution = 0x7fff7fff;

// Canvas kinds of CreateCanvasWithFonts (those of the canvas's Init).
constexpr int32_t kQelCanvasWindow = 0;
constexpr int32_t kQelCanvasOffscreen = 1;
constexpr int32_t kQelCanvasOffscreenNoGlyphCache = 3;

// The factory belongs to the caller of GetClassFactory, which destroys it with
// delete once everything made through it has been released.
class IQelClassFactory {
public:
    virtual ~IQelClassFactory() = default;
    // objectOut receives a new object with one reference for the caller (the
    // shared font manager with one more reference; a function address for the
    // two function identifiers).
    [[nodiscard]] virtual QelError CreateInstance(uint32_t classId, void** objectOut) = 0;
    // A canvas of the given kind and bounds, initialised with the shared font
    // manager and the main window; the canvas is handed out (one reference for
    // the caller) even when its initialisation failed.
    [[nodiscard]] virtual QelError CreateCanvasWithFonts(ICanvas** canvasOut, int32_t kind,
                                                         const CanvasRect* bounds) = 0;
    virtual uint32_t GetVersion() = 0;
    [[nodiscard]] virtual QelError SetMainWindow(HWND window) = 0;
    virtual void SetResolution(int32_t dotsPerInch) = 0;
};

// The library's export, by this undecorated name.
extern "C" typedef QelError (*GetClassFactoryProc)(IQelClassFactory** factoryOut);
constexpr char kGetClassFactoryExport[] = "GetClassFactory";
