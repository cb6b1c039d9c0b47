// The document action manager: the open, password, page, parse, zoom and render steps of the viewer.
#include "pdfviewer/DFoxitActionManager.h"

#include "foundation/io/VFile.h"
#include "foundation/text/VString.h"
#include "foundation/messaging/DPasswordMessage.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t kMaxPageCount = 0xFFFF;

// What a kit failure means to the viewer.
QelError KitError(int answer) {
    switch (answer) {
    case kPdfKitOk:
        return kQelOk;
    case kPdfKitErrMemory:
        return generalErrMemoryError;
    case kPdfKitErrFormat:
        return pdfDocErrLoadFailed;
    case kPdfKitErrFile:
        return vfileErrFileAccesDenied;
    default:
        return generalErrUnknownError;
    }
}

// Truncation toward zero into the range of a pixel size; a size the bitmap cannot hold is refused
// there, so it only needs to stay a valid int here.
int32_t ToPixels(double v) {
    if (!(v > 0)) return 0;
    return v >= 2147483647.0 ? 2147483647 : int32_t(v);
}

// a x b / c, rounded, as the platform's MulDiv; 0 for c = 0.
int64_t MulDiv64(int64_t a, int64_t b, int64_t c) {
    if (c == 0) return 0;
    int64_t p = a * b;
    return (p >= 0 ? p + c / 2 : p - c / 2) / c;
}

}  // namespace

void FoxitWipeBytes(void* data, size_t size) {
    volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
    while (size--) *p++ = 0;
}

DFoxitActionManager::~DFoxitActionManager() {
    if (canvas) (void)canvas->DestroyBitmap();
    // Closing always goes through the kit, so its objects never outlive the manager.
    (void)ClosePage();
    if (document) PdfKitCloseDocument(document);
    document = nullptr;
    delete canvas;
    delete progress;
    delete search;
}

QelError DFoxitActionManager::Init(const QelRect& rect, IListener* newListener, IFoxitCanvasManager* newCanvas,
                                   IFoxitProgressManager* newProgress, IFoxitSearchManager* newSearch) {
    listener = newListener;
    viewRect = rect;
    PdfMemCallbacksInit(&memory);
    PdfFileAccessInit(&fileAccess, nullptr);
    PdfPauseInit(&pause);
    delete canvas;
    delete progress;
    delete search;
    canvas = newCanvas;
    progress = newProgress;
    search = newSearch;
    if (!canvas || !progress || !search) return generalErrMemoryError;
    search->SetListener(listener);
    return kQelOk;
}

QelError DFoxitActionManager::Open(VFile* file) {
    if (!file) return generalErrInvalidParameter;
    if (document) {
        QelError err = Close();
        if (err) return err;
    }
    QelError err = KitError(PdfKitInit(&memory));
    if (err) return err;
    err = file->Open(kVFileReadOnly);
    if (err) return err;
    PdfFileAccessInit(&fileAccess, file);
    return OpenWithPassword(nullptr);
}

QelError DFoxitActionManager::OpenWithPassword(const char* password) {
    char buffer[kFoxitPasswordBufferSize] = {};
    // The copy of the password is wiped whichever way the loop ends.
    struct Wiper {
        char* bytes;
        ~Wiper() { FoxitWipeBytes(bytes, kFoxitPasswordBufferSize); }
    } wiper{buffer};
    // A refused password is asked for again until one works or the user cancels: a loop, so that
    // many wrong tries do not nest.
    for (;;) {
        int answer = PdfKitLoadDocument(&fileAccess, password, &document, 0);
        if (answer != kPdfKitErrPassword) {
            if (answer != kPdfKitOk) document = nullptr;
            return KitError(answer);
        }
        document = nullptr;
        QelError err = RequestPassword(password ? 1 : 0, buffer);
        if (err) return err;
        password = buffer;
    }
}

QelError DFoxitActionManager::RequestPassword(uint32_t retry, char* passwordOut) {
    DPasswordMessage* message = new (std::nothrow) DPasswordMessage;
    if (!message) return generalErrMemoryError;
    // The message is released on every path below: one was lost per wrong password otherwise.
    QelError err = message->InitBuffers();
    if (!err) {
        message->retry = retry;
        *message->answered = 0;
        *message->cancelled = 0;
        err = listener ? listener->ReceiveMessage(kFoxitStatusKey, message) : generalErrNULLPointer;
    }
    if (!err) {
        if (*message->cancelled) err = pdfDocErrPasswordCanceled;
        else if (!*message->answered) err = pdfDocErrNoPassword;
    }
    // A password longer than the buffer fails here, before the kit sees it.
    if (!err) err = message->password->GetBytes(passwordOut, kFoxitPasswordBufferSize);
    // The answer's text is wiped before the message frees it.
    if (message->password && message->password->text)
        FoxitWipeBytes(message->password->text, message->password->GetByteLength());
    message->Release();
    return err;
}

QelError DFoxitActionManager::Close() {
    if (!document) return kQelOk;
    (void)ClosePage();
    PdfKitCloseDocument(document);
    document = nullptr;
    // The next document starts without a current page, so its first page is not taken for the
    // page already shown.
    currentPage = kFoxitNoPage;
    QelError err = canvas ? canvas->DestroyBitmap() : kQelOk;
    if (!err) {
        PdfKitTrimMemory();
        PdfKitReleaseMemory();
    }
    return err;
}

QelError DFoxitActionManager::ResetBitmap() { return canvas ? canvas->DestroyBitmap() : kQelOk; }

QelError DFoxitActionManager::ClosePage() {
    parseRunning = 0;
    renderRunning = 0;
    if (!page) return kQelOk;
    int answer = PdfKitClosePage(page);
    page = nullptr;
    return KitError(answer);
}

QelError DFoxitActionManager::GetPageCount(uint16_t* count) const {
    if (!count) return generalErrNULLPointer;
    *count = 0;
    if (!document) return kQelOk;
    int n = PdfKitGetPageCount(document);
    // Clamped, not cut to 16 bits: a document of 65,536 pages must not look empty.
    *count = n <= 0 ? 0 : uint16_t(uint32_t(n) > kMaxPageCount ? kMaxPageCount : uint32_t(n));
    return kQelOk;
}

QelError DFoxitActionManager::GoToPage(uint16_t n) {
    if (!document) return kQelOk;
    uint16_t count = 0;
    (void)GetPageCount(&count);
    // 0xFFFF stands for "no page" until one is loaded, and is also a valid last page.
    if (n > count || n < 1 || (page && n == currentPage)) return pdfViewErrBadPage;
    if (!progress) return generalErrNotInitialized;
    // The new page is loaded before the old one goes, so a failure leaves the current page as it was.
    PdfKitPage* loaded = nullptr;
    int answer = PdfKitLoadPage(document, n - 1, &loaded, 0);
    if (answer != kPdfKitOk) return KitError(answer);
    QelError err = ClosePage();
    page = loaded;
    currentPage = n;
    if (err) return err;

    (void)progress->Begin(100);
    parseRunning = 1;
    answer = PdfKitStartParse(page, 0, &pause);
    if (answer != kPdfKitToBeContinued) parseRunning = 0;
    if (answer != kPdfKitOk && answer != kPdfKitToBeContinued) return generalErrUnknownError;
    return PostStatus(kParseStatusMessageKind);
}

QelError DFoxitActionManager::ContinueParse() {
    // The kit is only asked when a parse is running.
    if (!parseRunning || !page) return generalErrUnknownError;
    int answer = PdfKitContinueParse(page, &pause);
    if (answer != kPdfKitToBeContinued) parseRunning = 0;
    if (answer != kPdfKitOk && answer != kPdfKitToBeContinued) return generalErrUnknownError;
    return PostStatus(kParseStatusMessageKind);
}

QelError DFoxitActionManager::PostStatus(uint32_t kind) {
    bool parse = kind == kParseStatusMessageKind;
    int value = parse ? PdfKitGetParseProgress(page) : PdfKitGetRenderProgress(page);
    uint16_t v = uint16_t(value < 0 ? 0 : value > 100 ? 100 : value);
    DFoxitStatusMessage* message = parse ? static_cast<DFoxitStatusMessage*>(new (std::nothrow) DParseStatusMessage(v))
                                         : new (std::nothrow) DRenderStatusMessage(v);
    if (!message) {
        // Nobody would be told to continue: the step ends here.
        if (parse) parseRunning = 0;
        else renderRunning = 0;
        return generalErrMemoryError;
    }
    QelError err = UpdateProgress(kind, v);
    if (err && parse) {
        message->Release();
        return err;
    }
    err = listener ? listener->ReceiveMessage(kFoxitStatusKey, message) : generalErrNULLPointer;
    // The sender's reference goes whatever the listener answered.
    message->Release();
    return err;
}

QelError DFoxitActionManager::UpdateProgress(uint32_t kind, uint16_t value) {
    uint32_t percent;
    if (kind == kParseStatusMessageKind) {
        percent = uint32_t(value * 0.4);
    } else if (kind == kRenderStatusMessageKind) {
        if (value == lastRenderValue) {
            ++renderRepeatCount;
        } else {
            lastRenderValue = value;
            renderRepeatCount = 0;
        }
        uint16_t v = renderRepeatCount % 40 != 0 ? value : uint16_t(renderRepeatCount / 40 * 2);
        percent = uint32_t(v * 0.6 + 40.0);
    } else {
        return kQelOk;
    }
    return progress ? progress->Update(percent, false) : kQelOk;
}

QelError DFoxitActionManager::SetZoom(uint16_t z, bool resetPosition, uint32_t resolution) {
    if (!document || !page) return pdfViewErrBadPage;
    if (!canvas || !progress) return generalErrNotInitialized;
    // A view too small for its margins still divides by at least 1.
    int32_t W = viewRect.width - 10, H = viewRect.height - 10;
    if (W < 1) W = 1;
    if (H < 1) H = 1;
    int pageWidth = 0, pageHeight = 0;
    QelError err = KitError(PdfKitGetPageSize(page, &pageWidth, &pageHeight));
    if (err) {
        PdfKitTrimMemory();
        return err;
    }
    // A page below one point is taken as one point: the sizes below divide by it.
    int32_t pw = pageWidth / 100, ph = pageHeight / 100;
    if (pw < 1) pw = 1;
    if (ph < 1) ph = 1;
    zoom = z;

    int32_t width = 0, height = 0;
    switch (z) {
    case 1:
        width = W;
        height = ToPixels(float(W) / float(pw) * float(ph));
        break;
    case 0:
        if (ph / H >= pw / W) {
            height = H;
            width = ToPixels(float(H) / float(ph) * float(pw));
            if (width > W) width = W;
        } else {
            width = W;
            height = ToPixels(float(W) / float(pw) * float(ph));
            if (height > H) height = H;
        }
        break;
    case 25:
    case 50:
    case 75:
    case 100:
    case 125:
    case 150:
    case 200: {
        double factor = z * 0.005;
        width = ToPixels(double(MulDiv64(pw, resolution, 72)) * factor);
        height = ToPixels(double(MulDiv64(ph, resolution, 72)) * factor);
        break;
    }
    default:
        break;
    }

    err = canvas->SetPageSize(width, height, resetPosition);
    if (!err) {
        (void)progress->Begin(100);
        renderRunning = 1;
        int answer = canvas->StartRender(page, &pause);
        if (answer != kPdfKitToBeContinued) renderRunning = 0;
        if (answer != kPdfKitOk && answer != kPdfKitToBeContinued) err = canvasErrMemoryError;
        else err = PostStatus(kRenderStatusMessageKind);
    }
    if (err && err != pdfViewErrBadPage) PdfKitTrimMemory();
    return err;
}

QelError DFoxitActionManager::ContinueRender() {
    if (!renderRunning || !page || !canvas || !progress) return generalErrUnknownError;
    int answer = canvas->ContinueRender(page, &pause);
    if (answer == kPdfKitToBeContinued) return PostStatus(kRenderStatusMessageKind);
    renderRunning = 0;
    QelError err = progress->End();
    if (answer != kPdfKitOk) return canvasErrMemoryError;
    if (err) return err;
    return PostStatus(kRenderStatusMessageKind);
}

QelError DFoxitActionManager::CopyPageToScreen() { return canvas ? canvas->CopyToScreen() : generalErrNULLPointer; }

QelError DFoxitActionManager::Paint() { return OnPaint(viewRect); }

QelError DFoxitActionManager::OnPaint(const QelRect&) {
    int w = 0, h = 0;
    if (page) {
        int answer = PdfKitGetPageSize(page, &w, &h);
        if (answer != kPdfKitOk && !canvas) return KitError(answer);
    }
    if (!canvas) return generalErrNULLPointer;
    return canvas->Draw(document != nullptr, currentPage, search, w, h, overlayAlpha);
}

QelError DFoxitActionManager::OnScroll(uint32_t direction, uint32_t) {
    return canvas ? canvas->OnScroll(direction) : generalErrNULLPointer;
}

QelError DFoxitActionManager::OnPenDown(uint32_t a, uint32_t b, uint32_t c, const POINT* point, uint8_t* handled) {
    return canvas ? canvas->OnPenDown(a, b, c, point, handled) : generalErrNULLPointer;
}

QelError DFoxitActionManager::OnPenUp(uint32_t a, uint32_t b, uint32_t c, const POINT* point, uint8_t* handled) {
    return canvas ? canvas->OnPenUp(a, b, c, point, handled) : generalErrNULLPointer;
}

QelError DFoxitActionManager::OnPenMove(uint32_t a, uint32_t b, uint32_t c, const POINT* point, uint8_t* handled) {
    return canvas ? canvas->OnPenMove(a, b, c, point, handled) : generalErrNULLPointer;
}

QelError DFoxitActionManager::SetScrollStep(uint32_t mode) {
    return canvas ? canvas->SetScrollStep(mode) : generalErrNULLPointer;
}

uint32_t DFoxitActionManager::GetScrollStep() { return canvas ? canvas->GetScrollStep() : 0; }
