// The document action manager: holds the open PDF document and its current page, runs the kit's
// parse and render one step per call, computes the page's pixel size for a zoom value, keeps the
// progress bar moving and reports every step to its listener (the main view) under key 2002.
#pragma once

#include "pdfkit/PdfKit.h"
#include "pdfviewer/FoxitCallbacks.h"
#include "pdfviewer/FoxitManagers.h"
#include "foundation/messaging/DMessage.h"

#include "foundation/ErrorCodes.h"
#include "foundation/base/Rect.h"

#include <cstddef>
#include <cstdint>

constexpr uint32_t kFoxitStatusKey = 2002;
constexpr uint32_t kParseStatusMessageKind = 5;
constexpr uint32_t kRenderStatusMessageKind = 6;
constexpr uint16_t kFoxitNoPage = 0xFFFF;
constexpr uint16_t kFoxitNoZoom = 0xFFFF;
// The longest password the viewer hands to the kit, terminator included.
constexpr uint32_t kFoxitPasswordBufferSize = 32;

// Overwrites size bytes with zeros in a way the compiler keeps (passwords before their memory goes).
void FoxitWipeBytes(void* data, size_t size);

// A parse (kind 5) or render (kind 6) step's report: the step's progress, 0-100.
class DFoxitStatusMessage : public DMessage {
public:
    DFoxitStatusMessage(uint32_t kind, uint16_t value) : DMessage(kind), progress(value) {}
    uint16_t progress;
};

class DParseStatusMessage : public DFoxitStatusMessage {
public:
    explicit DParseStatusMessage(uint16_t value) : DFoxitStatusMessage(kParseStatusMessageKind, value) {}
};

class DRenderStatusMessage : public DFoxitStatusMessage {
public:
    explicit DRenderStatusMessage(uint16_t value) : DFoxitStatusMessage(kRenderStatusMessageKind, value) {}
};

class DFoxitActionManager {
public:
    DFoxitActionManager() = default;
    // Closes the page and document through the kit and destroys the managers it owns.
    virtual ~DFoxitActionManager();
    DFoxitActionManager(const DFoxitActionManager&) = delete;
    DFoxitActionManager& operator=(const DFoxitActionManager&) = delete;

    // Takes ownership of the three managers (also on failure); the listener is borrowed.
    [[nodiscard]] QelError Init(const QelRect& viewRect, IListener* listener, IFoxitCanvasManager* canvas,
                                IFoxitProgressManager* progress, IFoxitSearchManager* search);

    // The file is borrowed and must outlive the open document.
    [[nodiscard]] QelError Open(VFile* file);
    [[nodiscard]] QelError Close();
    [[nodiscard]] QelError ResetBitmap();

    [[nodiscard]] QelError GoToPage(uint16_t page);
    [[nodiscard]] QelError ContinueParse();
    [[nodiscard]] QelError SetZoom(uint16_t zoom, bool resetPosition, uint32_t resolution);
    [[nodiscard]] QelError ContinueRender();
    [[nodiscard]] QelError CopyPageToScreen();
    [[nodiscard]] QelError Paint();

    bool HasDocument() const { return document != nullptr; }
    [[nodiscard]] QelError GetPageCount(uint16_t* count) const;
    uint16_t GetCurrentPage() const { return currentPage; }
    uint16_t GetZoom() const { return zoom; }
    void SetViewRect(const QelRect& rect) { viewRect = rect; }

    // Event handler operations; scrolling and the pen go to the canvas manager.
    [[nodiscard]] virtual QelError OnScroll(uint32_t direction, uint32_t ignored);
    [[nodiscard]] virtual QelError OnPaint(const QelRect& rect);
    [[nodiscard]] virtual QelError OnPenDown(uint32_t a, uint32_t b, uint32_t c, const POINT* point, uint8_t* handled);
    [[nodiscard]] virtual QelError OnPenUp(uint32_t a, uint32_t b, uint32_t c, const POINT* point, uint8_t* handled);
    [[nodiscard]] virtual QelError OnPenMove(uint32_t a, uint32_t b, uint32_t c, const POINT* point, uint8_t* handled);
    [[nodiscard]] virtual QelError SetScrollStep(uint32_t mode);
    virtual uint32_t GetScrollStep();

    // Fields; the main view reads the running flags and writes the overlay alpha.
    uint16_t currentPage = kFoxitNoPage;
    uint16_t zoom = kFoxitNoZoom;
    uint16_t overlayAlpha = 255;
    uint16_t lastRenderValue = 0;
    uint16_t renderRepeatCount = 0;
    uint8_t parseRunning = 0;
    uint8_t renderRunning = 0;
    PdfMemCallbacks memory{};
    PdfFileAccess fileAccess{};
    PdfPause pause{};
    PdfKitDocument* document = nullptr;
    PdfKitPage* page = nullptr;
    IListener* listener = nullptr;
    IFoxitCanvasManager* canvas = nullptr;
    IFoxitProgressManager* progress = nullptr;
    IFoxitSearchManager* search = nullptr;
    QelRect viewRect{};

private:
    [[nodiscard]] QelError OpenWithPassword(const char* password);
    [[nodiscard]] QelError RequestPassword(uint32_t retry, char* passwordOut);
    [[nodiscard]] QelError PostStatus(uint32_t kind);
    [[nodiscard]] QelError UpdateProgress(uint32_t kind, uint16_t value);
    // Closes the loaded page through the kit; its render and parse state go with it.
    [[nodiscard]] QelError ClosePage();
};
