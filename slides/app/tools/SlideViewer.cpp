// slides_viewer: a presentation on its own, headless, through the document controller. It plays the main
// view's part: the platform extender with the canvas manager, whose fonts are at 72 dpi in the slide view
// (the slide fitting the window) and at the screen's resolution in the outline and notes (at the program's
// default text zoom, both set when the views announce a switch), the resource and timer managers, the
// listener map and the callback list (ready and enabled), direct drawing off around a full redraw. Input
// scripts (TESSARY_INPUT) drive it; with TESSARY_VIEWER_LOG set it writes, when it ends, the view and slide
// shown, the font resolution, the selection, the slide count, the texts drawn since the last key ("page"
// before the texts of each page the end key turned, with how far the window's content had moved up by then:
// a text's place in the content is its y plus that) and the errors met.
//
//   slides_viewer <deck.ppt | deck.pptx> [--find TEXT]
//
// Keys: F1 slide view, F2 outline, F3 notes; pageup and pagedown page (a slide in the slide view); end pages
// down to the end (the last slide in the slide view), each page drawn by the view itself, which copies what
// stays and draws only what comes in, so the texts drawn before it and on every page are logged once; up, down,
// left, right move the caret; return is Enter, back deletes backward; typed characters are inserted; F5
// finds TEXT (the question to go on in the next view is answered by the message box's own key). Taps and
// drags are the pen.
#include "appshell/AppShellDevice.h"
#include "appshell/IScrollbarManager.h"
#include "foundation/base/CallbackList.h"
#include "foundation/io/VFile.h"
#include "foundation/messaging/DTimerManagerWin.h"
#include "foundation/messaging/ListenerMap.h"
#include "foundation/text/VString.h"
#include "slides/app/PresPlatformSetup.h"
#include "slides/app/commands/VistrelCommandParts.h"
#include "slides/app/controller/DPresDocController.h"
#include "slides/model/viewstate/ViewState.h"
#include "slides/views/DWinCanvasManager.h"
#include "slides/views/DWinPlatformExtender.h"
#include "slides/views/DWinResourceManager.h"
#include "slides/views/blocks/DViewBlock.h"
#include "slides/views/manager/DPresViewMgr.h"
#include "wince/Display.h"
#include "wince/Modules.h"
#include "wince/Paths.h"
#include "wince/ResourceProgram.h"
#include "wince/Window.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace vistrel;

namespace {

struct SlideViewer;

// The views' notices under key 2004: a switch about to happen, with the new view's code, whoever asked for
// it (a key, a tap on a slide number, a find going on in the next view).
struct SlideViewerNotices final : IListener {
    SlideViewer* viewer = nullptr;
    QelError ReceiveMessage(uint32_t key, IMessage* message) override;
};

struct SlideViewer {
    // The viewer draws no scroll bars.
    PresMemoryScrollbars bars;
    PresPlatformObjects objects;
    DPresDocController controller;
    HWND window = nullptr;
    std::string findText;
    std::vector<std::string> errors;
    // The texts drawn since the last key, in drawing order (logged as "drawn x y text").
    std::vector<std::string> drawn;
    // Where each page the end key turned begins in drawn, and how far the window's pixels had moved up by
    // then (logged as "page" and that distance before its first text).
    std::vector<std::pair<size_t, int64_t>> pageStarts;
    int64_t scrolled = 0;
    // The next paint repeats what the view drew itself: its texts are not logged again.
    bool quietPaint = false;
    SlideViewerNotices notices;

    void Check(const char* what, QelError e) {
        if (e == kQelOk)
            return;
        char text[96];
        std::snprintf(text, sizeof text, "%s: 0x%08x", what, unsigned(e));
        errors.push_back(text);
    }
    // A full redraw: drawing straight to the window is held back until the view has drawn everything.
    void Redraw() { InvalidateRect(window, nullptr, FALSE); }
};

SlideViewer* gSlideViewer = nullptr;

int SlideViewerAllowDrawing(void*) { return 1; }

// Pages the end key turns at most: far more than the longest outline needs, so a view that kept bringing
// something in cannot hold the viewer for ever.
constexpr int kSlideViewerMostPages = 100000;

// The text views' zoom in tenths of a percent: the default entry of the program's own default list.
uint32_t SlideViewerTextZoom() {
    WORD* values = nullptr;
    WORD count = 0;
    uint32_t zoom = 1000;
    if (AppShellParseZoomList(kVistrelTextZoomDefaults, &values, &count) == 0 && values &&
        kVistrelTextZoomDefaultEntry < count)
        zoom = uint32_t(values[kVistrelTextZoomDefaultEntry]) * 10;
    std::free(values);
    return zoom;
}

// The font resolution and zoom for a view, as the main view sets them with its first zoom settings: 72 dpi
// and the slide fitting the window in the slide view, where the renderer's point sizes are pixels; the
// screen's resolution and the text views' default zoom in the outline and notes. They are set before a view
// is laid out, since the text views measure their lines then.
void SlideViewerFonts(SlideViewer& v, uint32_t code) {
    DWinCanvasManager* canvas = v.objects.canvas;
    int32_t dpi = 0;
    if (code == kViewCodeSlide) {
        canvas->SetFontResolution(72);
        (void)canvas->SetZoom(0, 1);
    } else if (code != 0xFFFFFFFF) {
        canvas->SetFontResolution(canvas->RefreshScreenDpi(&dpi) == kQelOk && dpi > 0 ? uint32_t(dpi) : 96);
        const uint32_t zoom = SlideViewerTextZoom();
        (void)canvas->SetZoom(zoom, 0);
        v.objects.resources->sizeClass = VistrelImageSizeClass(zoom);
    }
}

QelError SlideViewerNotices::ReceiveMessage(uint32_t key, IMessage* message) {
    if (key == kPresKeyViewNotice && viewer && message && message->GetType() == DSwitchViewMessage::kAboutToSwitch)
        if (const auto* about = dynamic_cast<const DSwitchViewMessage*>(message))
            SlideViewerFonts(*viewer, about->viewCode);
    return kQelOk;
}

// After a request that may have switched the view (or failed to): the resolution of the view shown.
void SlideViewerFontsForCurrentView(SlideViewer& v) {
    uint32_t code = 0xFFFFFFFF;
    bool has = false;
    if (v.controller.HasDocument(&has) == kQelOk && has && v.controller.GetCurrentViewCode(&code) == kQelOk)
        SlideViewerFonts(v, code);
}

void SlideViewerSwitch(SlideViewer& v, const char* what, uint32_t code) {
    bool switched = false;
    SlideViewerFonts(v, code);
    v.Check(what, v.controller.EnsureView(code, &switched));
}

void SlideViewerKey(SlideViewer& v, WPARAM key) {
    DPresDocController& c = v.controller;
    // The end key adds its pages to what was drawn before it.
    if (key != VK_END) {
        v.drawn.clear();
        v.pageStarts.clear();
        v.scrolled = 0;
    }
    switch (key) {
    case VK_F1: SlideViewerSwitch(v, "slide view", kViewCodeSlide); break;
    case VK_F2: SlideViewerSwitch(v, "outline", kViewCodeOutline); break;
    case VK_F3: SlideViewerSwitch(v, "notes", kViewCodeNotes); break;
    case VK_END: {
        uint32_t code = 0;
        uint16_t count = 0;
        (void)c.GetCurrentViewCode(&code);
        (void)c.GetSlideCount(&count);
        if (code == kViewCodeSlide) {
            if (count > 0)
                v.Check("last slide", c.GoToSlide(count - 1u));
            break;
        }
        // The view copies what stays on screen and draws what a page brings in; a page that draws nothing
        // found the end.
        for (int page = 0; page < kSlideViewerMostPages; ++page) {
            const size_t before = v.drawn.size();
            const QelError e = c.ScrollByPage(1, kPresNoValue);
            v.pageStarts.emplace_back(before, v.scrolled);
            v.Check("page down", e);
            if (e != kQelOk || v.drawn.size() == before) {
                v.pageStarts.pop_back();
                break;
            }
        }
        v.quietPaint = true;
        break;
    }
    case VK_NEXT: {
        uint32_t code = 0, slide = 0;
        (void)c.GetCurrentViewCode(&code);
        (void)c.GetCurrentSlideIndex(&slide);
        uint16_t count = 0;
        (void)c.GetSlideCount(&count);
        if (code == kViewCodeSlide) {
            if (slide + 1 < count)
                v.Check("next slide", c.GoToSlide(slide + 1));
        } else {
            v.Check("page down", c.ScrollByPage(1, kPresNoValue));
        }
        break;
    }
    case VK_PRIOR: {
        uint32_t code = 0, slide = 0;
        (void)c.GetCurrentViewCode(&code);
        (void)c.GetCurrentSlideIndex(&slide);
        if (code == kViewCodeSlide) {
            if (slide > 0 && slide != 0xFFFFFFFF)
                v.Check("previous slide", c.GoToSlide(slide - 1));
        } else {
            v.Check("page up", c.ScrollByPage(0, kPresNoValue));
        }
        break;
    }
    case VK_UP: v.Check("caret up", c.MoveCaret(0, 0)); break;
    case VK_DOWN: v.Check("caret down", c.MoveCaret(1, 0)); break;
    case VK_LEFT: v.Check("caret left", c.MoveCaret(2, 0)); break;
    case VK_RIGHT: v.Check("caret right", c.MoveCaret(3, 0)); break;
    case VK_RETURN: v.Check("enter", c.InsertBreak()); break;
    case VK_BACK: v.Check("backspace", c.DeleteBackward()); break;
    case VK_F5: {
        VString text;
        bool done = false;
        QelError e = text.SetBytes(v.findText.data(), uint32_t(v.findText.size()), kVStringUtf8);
        if (e == kQelOk)
            e = c.Find(&text, &done);
        v.Check("find", e);
        break;
    }
    default: return;
    }
    SlideViewerFontsForCurrentView(v);
    v.Redraw();
}

void SlideViewerChar(SlideViewer& v, WPARAM ch) {
    if (ch < 32 || ch == 127)
        return; // Enter and backspace come as keys
    VString text;
    const WCHAR unit = WCHAR(ch);
    bool inserted = false;
    QelError e = text.SetWide(&unit, 1, kVStringUtf16LE);
    if (e == kQelOk)
        e = v.controller.InsertText(&text, &inserted);
    v.Check("type", e);
}

LRESULT CALLBACK SlideViewerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    SlideViewer* v = gSlideViewer;
    if (!v)
        return DefWindowProcW(hwnd, message, wParam, lParam);
    const int32_t x = static_cast<short>(LOWORD(lParam)), y = static_cast<short>(HIWORD(lParam));
    // The pen's place travels in the point; the three words before it are the pen request's own (0, 1, 0),
    // as the controller's synthetic pen-up sends them.
    const PresPoint point{x, y};
    bool handled = false;
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(hwnd, &ps);
        const QelRect area{ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - ps.rcPaint.left,
                           ps.rcPaint.bottom - ps.rcPaint.top};
        bool has = false;
        std::vector<std::string>* logged = v->objects.canvas->drawnTexts;
        if (v->quietPaint)
            v->objects.canvas->drawnTexts = nullptr;
        if (area.width > 0 && area.height > 0 && v->controller.HasDocument(&has) == kQelOk && has)
            v->Check("paint", v->controller.Paint(&area));
        v->objects.canvas->drawnTexts = logged;
        v->quietPaint = false;
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_LBUTTONDOWN:
        SetCapture(hwnd);
        v->Check("pen down", v->controller.OnPenDown(0, 1, 0, &point, &handled));
        return 0;
    case WM_MOUSEMOVE:
        if (wParam & MK_LBUTTON)
            v->Check("pen move", v->controller.OnPenMove(0, 1, 0, &point, &handled));
        return 0;
    case WM_LBUTTONUP:
        ReleaseCapture();
        v->Check("pen up", v->controller.OnPenUp(0, 1, 0, &point, &handled));
        // A tap on a slide number opens that slide in the slide view.
        SlideViewerFontsForCurrentView(*v);
        v->Redraw();
        return 0;
    case WM_KEYDOWN: SlideViewerKey(*v, wParam); return 0;
    case WM_CHAR:
        SlideViewerChar(*v, wParam);
        v->Redraw();
        return 0;
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

std::string SlideViewerCode(uint32_t code) {
    if (code == 0xFFFFFFFF)
        return "none";
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8)
        s += char((code >> shift) & 0xFF);
    return s;
}

void SlideViewerWriteLog(SlideViewer& v, const char* path) {
    std::ofstream out(path);
    DPresDocController& c = v.controller;
    bool has = false;
    (void)c.HasDocument(&has);
    out << "document " << (has ? 1 : 0) << "\n";
    out << "zoom " << v.objects.canvas->zoom << " dpi " << v.objects.canvas->screenDpi << " fonts " << v.objects.canvas->GetFontResolution() << "\n";
    if (has) {
        uint32_t code = 0, slide = 0;
        uint16_t count = 0;
        (void)c.GetCurrentViewCode(&code);
        (void)c.GetCurrentSlideIndex(&slide);
        (void)c.GetSlideCount(&count);
        out << "view " << SlideViewerCode(code) << " slide " << slide << " slides " << count << "\n";
        PresSelection s{};
        if (c.GetModel()->GetSelection(&s) == kQelOk)
            out << "selection " << s.anchorSlide << " " << s.anchorText << " " << s.anchorPosition << " "
                << s.activeSlide << " " << s.activeText << " " << s.activePosition << "\n";
        for (uint16_t i = 0; i < count; ++i) {
            VString title;
            if (c.GetSlideTitle(i, &title) == kQelOk && title.ConvertTo(kVStringUtf8) == kQelOk)
                out << "title " << i << " " << (title.GetNarrowText() ? title.GetNarrowText() : "") << "\n";
        }
    }
    size_t page = 0;
    for (size_t i = 0; i < v.drawn.size(); ++i) {
        for (; page < v.pageStarts.size() && v.pageStarts[page].first == i; ++page)
            out << "page " << v.pageStarts[page].second << "\n";
        out << "drawn " << v.drawn[i] << "\n";
    }
    for (const std::string& e : v.errors)
        out << "error " << e << "\n";
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: slides_viewer <deck.ppt | deck.pptx> [--find TEXT]\n");
        return 2;
    }
    std::unique_ptr<SlideViewer> owner(new SlideViewer());
    SlideViewer& v = *owner;
    for (int i = 2; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--find") == 0)
            v.findText = argv[i + 1];
    int width = 240, height = 320;
    WinceScreenSize(&width, &height);

    WNDCLASSW wc{};
    wc.lpfnWndProc = SlideViewerProc;
    wc.lpszClassName = u"SLIDESVIEWER";
    RegisterClassW(&wc);
    v.window = CreateWindowExW(0, u"SLIDESVIEWER", u"Viewer", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr,
                               nullptr, nullptr, nullptr);
    if (!v.window)
        return 3;

    // The main view's start-up: the language file beside the program, the platform object and its services,
    // the canvas manager on the window at 72 dpi, the draw gate ready and enabled.
    WCHAR programPath[600] = {};
    const DWORD pathLength = GetModuleFileNameW(nullptr, programPath, 600);
    std::u16string languagePath(programPath, pathLength);
    languagePath.erase(languagePath.find_last_of(u"\\/") + 1);
    languagePath += u"Tessary.exe.0409.mui";
    (void)WinceSetResourceProgram(u"VISTREL");
    HMODULE language = LoadLibraryExW(languagePath.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    const CanvasRect client{0, 0, width, height};
    if (PresCreatePlatform(&v.objects, &v.bars, v.window, language, client) != kQelOk) {
        PresReleasePlatform(&v.objects);
        return 3;
    }
    // The first view is the slide view.
    SlideViewerFonts(v, kViewCodeSlide);
    v.notices.viewer = &v;
    if (ListenerMapAdd(v.objects.listeners, kPresKeyViewNotice, &v.notices) != kQelOk) {
        PresReleasePlatform(&v.objects);
        return 3;
    }
    // Kept also without a log: the end key knows the end by a page that draws nothing.
    v.objects.canvas->drawnTexts = &v.drawn;
    v.objects.canvas->windowScrolled = &v.scrolled;
    (void)v.objects.canvas->SetZoom(0, 1); // the slide fits the window
    (void)CallbackListAdd(v.objects.callbacks, SlideViewerAllowDrawing);
    v.objects.callbacks->state = 3;
    v.objects.callbacks->enabled = 1;

    int status = 0;
    const QelRect rect{0, 0, width, height};
    VFile deck;
    uint32_t kind = kPresKindNone;
    QelError e = v.controller.Initialize(&rect, v.objects.platform);
    if (e == kQelOk)
        e = deck.SetPath(WinceDevicePath(std::filesystem::absolute(argv[1]).string()).c_str());
    if (e == kQelOk)
        e = v.controller.DetectFileType(&deck, &kind);
    if (e == kQelOk && kind == kPresKindNone)
        e = ssdmErrFileNotRecognized;
    if (e == kQelOk && kind == kPresKindEncrypted)
        e = ssdmErrPasswordProtected;
    gSlideViewer = &v;
    if (e == kQelOk) {
        v.objects.canvas->directDrawing = 0;
        e = v.controller.OpenDocument(&deck, nullptr, kViewCodeSlide, nullptr, kind, 0);
        v.objects.canvas->directDrawing = 1;
    }
    if (e != kQelOk) {
        std::fprintf(stderr, "slides_viewer: cannot open %s: 0x%08x\n", argv[1], unsigned(e));
        status = 2;
    } else {
        v.Redraw();
        SetFocus(v.window);
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (const char* log = std::getenv("TESSARY_VIEWER_LOG"))
            SlideViewerWriteLog(v, log);
        for (const std::string& error : v.errors)
            std::fprintf(stderr, "slides_viewer: %s\n", error.c_str());
        status = v.errors.empty() ? 0 : 1;
    }
    gSlideViewer = nullptr;
    (void)v.controller.CloseDocument();
    v.controller.Destroy();
    (void)ListenerMapRemove(v.objects.listeners, kPresKeyViewNotice, &v.notices);
    PresReleasePlatform(&v.objects);
    owner.reset();
    if (language)
        FreeLibrary(language);
    return status;
}
