// word_viewer: the word view on its own, headless. It starts the platform object and the canvas manager
// as the main view does, fills the view environment as the document controller does, and shows a document
// of the test model's text format (or a generated story of ordinary paragraphs). Input scripts
// (TESSARY_INPUT) drive it: taps and drags are the pen; keys are commands. With TESSARY_VIEWER_LOG set it
// writes what it shows when it ends: panes, groups, thumbs, the caret and the lines drawn.
//
//   word_viewer <document.txt>        a document of the test model's format
//   word_viewer <document.doc>        a Word 97-2003 document through the .doc model
//   word_viewer <document.docx>       a Word Open XML document through the .docx model
//   word_viewer --paragraphs <n>      n paragraphs of 300 characters of ordinary words
//
// Keys: up, down, left, right move the caret; pagedown and pageup page; j and k scroll a line down and
// up; 0 to 9 set the vertical thumb to 0, 111, ..., 999, h to 500 and e to 1000; s splits, u unsplits, n
// opens the footnotes, c closes every sub-pane. The log also holds the wall time of showing the document and
// of each thumb position.
#include "appshell/AppShellSettings.h"
#include "foundation/base/CallbackList.h"
#include "foundation/messaging/DTimerManagerWin.h"
#include "foundation/messaging/ListenerMap.h"
#include "platformlib/factory/IQelClassFactory.h"
#include "wince/Display.h"
#include "wince/Modules.h"
#include "wince/Registry.h"
#include "wince/ResourceProgram.h"
#include "wince/WinError.h"
#include "wince/Window.h"
#include "word/layout/DCanvasManager.h"
#include "appshell/caret/DCursor.h"
#include "word/layout/DPlatformExtenderWin.h"
#include "word/layout/DRenderEngine.h"
#include "word/layout/DWinMobResourceManager.h"
#include "word/layout/tools/ViewerDocModel.h"
#include "word/layout/windows/DWordView.h"
#include "word/model/testing/TestWordModel.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace scribon;

namespace {

// The main view's scroll bars, kept in memory: the viewer draws none (the window shows the view only).
class ViewerScrollbars : public IScrollbarManager {
public:
    struct Bar {
        uint32_t type;
        CanvasRect rect;
        int32_t position;
    };
    QelError GetScrollbarWidth(int32_t* widthOut) override {
        *widthOut = 12;
        return kQelOk;
    }
    QelError CreateScrollbar(uint32_t type, const CanvasRect* r, uint32_t* handleOut) override {
        bars[next] = Bar{type, *r, 0};
        *handleOut = next++;
        return kQelOk;
    }
    QelError DestroyScrollbar(uint32_t handle) override {
        bars.erase(handle);
        return kQelOk;
    }
    QelError GetScrollbarRect(uint32_t handle, CanvasRect* rectOut) override {
        auto it = bars.find(handle);
        if (it == bars.end()) return generalErrInvalidParameter;
        *rectOut = it->second.rect;
        return kQelOk;
    }
    QelError SetScrollbarRect(uint32_t handle, const CanvasRect* r) override {
        auto it = bars.find(handle);
        if (it == bars.end()) return generalErrInvalidParameter;
        it->second.rect = *r;
        return kQelOk;
    }
    QelError SetScrollbarPosition(uint32_t handle, int32_t position, int32_t) override {
        auto it = bars.find(handle);
        if (it == bars.end()) return generalErrInvalidParameter;
        it->second.position = position;
        return kQelOk;
    }
    QelError RedrawScrollbar(uint32_t) override { return kQelOk; }
    int32_t GetMinimumScrollbarHeight() override { return 0; }
    QelError AdjustScrollbarRect(CanvasRect*) override { return kQelOk; }
    int32_t GetScrollPageValue() override { return 11; }
    std::map<uint32_t, Bar> bars;
    uint32_t next = 1;
};

struct Viewer {
    TestWordModel model;
    TestWordSelectionChanger changer{&model};
    // A .doc or .docx is shown through its real model, which keeps its text in the file.
    std::unique_ptr<ViewerDocModel> doc;
    IModel* shown = &model;
    ViewerScrollbars bars;
    DWinMobResourceManager resources;
    DTimerManagerWin timers;
    DPlatformExtenderWin platform;
    ViewEnvironment environment{};
    DWordView view;
    HWND window = nullptr;
    std::vector<uint32_t> drawnStarts;
    std::vector<std::string> errors;
    // Wall time of the view's operations, for the benchmark: (what, nanoseconds).
    std::vector<std::pair<std::string, int64_t>> timings;

    template <class Work> QelError Timed(const char* what, Work work) {
        const auto start = std::chrono::steady_clock::now();
        const QelError e = work();
        timings.emplace_back(what, std::chrono::duration_cast<std::chrono::nanoseconds>(
                                       std::chrono::steady_clock::now() - start).count());
        return e;
    }

    void Check(const char* what, QelError e) {
        if (e == kQelOk) return;
        char text[80];
        std::snprintf(text, sizeof text, "%s: 0x%08x", what, unsigned(e));
        errors.push_back(text);
        view.DiscardPendingMessages();
    }
};

Viewer* gViewer = nullptr;

int ViewerAllowDrawing(void*) { return 1; }

void ViewerRecordLine(void* context, uint32_t story, uint32_t start) {
    if (story == 0) static_cast<Viewer*>(context)->drawnStarts.push_back(start);
}

void ViewerKey(Viewer& v, WPARAM key) {
    DWordView& view = v.view;
    switch (key) {
    case VK_UP: v.Check("caret up", view.MoveCaret(kMoveUp, 0)); return;
    case VK_DOWN: v.Check("caret down", view.MoveCaret(kMoveDown, 0)); return;
    case VK_LEFT: v.Check("caret left", view.MoveCaret(kMoveLeft, 0)); return;
    case VK_RIGHT: v.Check("caret right", view.MoveCaret(kMoveRight, 0)); return;
    case VK_NEXT: v.Check("page down", view.PageScroll(kScrollDown, kNoScrollbar)); return;
    case VK_PRIOR: v.Check("page up", view.PageScroll(kScrollUp, kNoScrollbar)); return;
    default: break;
    }
    if (key >= '0' && key <= '9') {
        const int32_t position = int32_t(key - '0') * 111;
        v.Check("thumb", v.Timed("thumb", [&] { return view.ThumbPosition(kNoScrollbar, position); }));
        return;
    }
    switch (key) {
    case 'E': v.Check("thumb", view.ThumbPosition(kNoScrollbar, 1000)); break;
    case 'H': v.Check("thumb", v.Timed("thumb", [&] { return view.ThumbPosition(kNoScrollbar, 500); })); break;
    case 'J': v.Check("line down", view.ScrollLine(kScrollDown, kNoScrollbar)); break;
    case 'K': v.Check("line up", view.ScrollLine(kScrollUp, kNoScrollbar)); break;
    case 'S': v.Check("split", view.Split()); break;
    case 'U': v.Check("unsplit", view.Unsplit()); break;
    case 'N': v.Check("footnotes", view.OpenStoryWindow(kStoryFootnotes)); break;
    case 'C': {
        const QelError e = view.CloseAllSubPanes();
        v.Check("close", e == wordViewErrNothingToClose ? kQelOk : e);
        break;
    }
    default: break;
    }
}

LRESULT CALLBACK ViewerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Viewer* v = gViewer;
    if (!v || !v->view.environment) return DefWindowProcW(hwnd, message, wParam, lParam);
    const CanvasPoint point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    uint8_t handled = 0;
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(hwnd, &ps);
        const CanvasRect area{ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - ps.rcPaint.left,
                              ps.rcPaint.bottom - ps.rcPaint.top};
        if (area.width > 0 && area.height > 0) v->Check("paint", v->view.Paint(&area));
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_LBUTTONDOWN:
        SetCapture(hwnd);
        v->Check("pen down", v->view.PenDown(0, 1, 0, &point, &handled));
        return 0;
    case WM_MOUSEMOVE:
        if (wParam & MK_LBUTTON) v->Check("pen move", v->view.PenMove(0, 1, 0, &point, &handled));
        return 0;
    case WM_LBUTTONUP:
        ReleaseCapture();
        v->Check("pen up", v->view.PenUp(0, 1, 0, &point, &handled));
        return 0;
    case WM_KEYDOWN: ViewerKey(*v, wParam); return 0;
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

// What the view shows, for the scripts' checks.
void ViewerWriteLog(Viewer& v, const char* path) {
    std::ofstream out(path);
    DWordView& view = v.view;
    uint8_t split = 0;
    (void)view.IsSplit(&split);
    out << "children " << view.ChildCount() << " split " << int(split) << "\n";
    std::vector<DWindow*> panes;
    std::vector<int> groups;
    for (uint32_t i = 0; i < view.ChildCount(); ++i) {
        DWindowBase* c = view.Child(i);
        if (c->IsPane()) {
            panes.push_back(static_cast<DWindow*>(c));
            groups.push_back(-1);
            continue;
        }
        auto* group = static_cast<DWindowList*>(c);
        for (uint32_t k = 0; k < group->ChildCount(); ++k) {
            panes.push_back(static_cast<DWindow*>(group->Child(k)));
            groups.push_back(int(i));
        }
    }
    for (size_t i = 0; i < panes.size(); ++i) {
        DWindow* p = panes[i];
        out << "pane " << i << " group " << groups[i] << " story " << p->storyType << " rect " << p->rect.x << ","
            << p->rect.y << "," << p->rect.width << "," << p->rect.height << " title "
            << (p->titleBar ? p->titleBar->bar.height : 0);
        if (p->titleBar)
            out << " box " << p->titleBar->button.x << "," << p->titleBar->button.y << "," << p->titleBar->button.width
                << "," << p->titleBar->button.height;
        if (p->blocks)
            out << " range " << p->blocks->start << "," << p->blocks->end << " top " << p->blocks->screen.topPosition
                << "," << p->blocks->screen.topOffset;
        auto bar = v.bars.bars.find(p->verticalBar);
        if (bar != v.bars.bars.end()) out << " thumb " << bar->second.position;
        out << "\n";
    }
    const CanvasRect& caret = view.caret->caretRect;
    out << "caret " << caret.x << "," << caret.y << "," << caret.width << "," << caret.height << "\n";
    uint32_t story = 7, count = 0;
    const CpRange* ranges = nullptr;
    if (v.shown->GetSelectionStory(&story) == kQelOk && story != 7 &&
        v.shown->GetSelection(story, &count, &ranges) == kQelOk && count > 0)
        out << "selection " << story << " " << ranges[0].start << "," << ranges[0].end << "\n";
    out << "drawn";
    for (uint32_t s : v.drawnStarts) out << " " << s;
    out << "\n";
    for (const auto& [what, ns] : v.timings) out << "timing " << what << " " << ns << "\n";
    for (const std::string& e : v.errors) out << "error " << e << "\n";
}

// A DWORD of the word program's settings; fallback when it is missing.
int32_t ViewerSetting(const char16_t* name, int32_t fallback) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kAppShellScribonKey, 0, 0, &key) != ERROR_SUCCESS) return fallback;
    DWORD value = 0, size = sizeof value, type = 0;
    const LONG e = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    return e == ERROR_SUCCESS && type == REG_DWORD ? int32_t(value) : fallback;
}

std::u16string ViewerParagraphs(uint32_t count) {
    static const char16_t* kWords[] = {u"alpha ", u"be ", u"gamma ", u"delt ", u"epsilon ", u"ze "};
    std::u16string text;
    for (uint32_t p = 0; p < count; ++p) {
        std::u16string para;
        for (uint32_t i = p; para.size() < 300; ++i) para += kWords[i % 6];
        para.resize(300);
        text += para;
        if (p + 1 < count) text += u'\n';
    }
    return text;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: word_viewer <document.txt> | <document.doc> | <document.docx> | --paragraphs <n>\n");
        return 2;
    }
    std::unique_ptr<Viewer> owner(new Viewer());
    Viewer& v = *owner;
    if (std::strcmp(argv[1], "--paragraphs") == 0 && argc > 2) {
        const long n = std::strtol(argv[2], nullptr, 10);
        if (n < 1 || n > 100000 || !v.model.LoadPlain(ViewerParagraphs(uint32_t(n)))) {
            std::fprintf(stderr, "word_viewer: bad paragraph count\n");
            return 2;
        }
    } else if (ViewerDocModel::Handles(argv[1])) {
        // Opened once the platform object runs: the model works through it.
    } else {
        // One copy of the file: a story of a thousand pages is some megabytes.
        std::ifstream in(argv[1], std::ios::binary | std::ios::ate);
        std::string text;
        if (in) {
            text.resize(size_t(in.tellg()));
            in.seekg(0);
            in.read(text.data(), std::streamsize(text.size()));
        }
        const bool read = bool(in);
        if (read) in.close();
        if (!read || !v.model.Load(text)) {
            std::fprintf(stderr, "word_viewer: cannot read %s: %s\n", argv[1], v.model.parseError.c_str());
            return 2;
        }
        std::string().swap(text);
    }
    int width = 240, height = 320;
    WinceScreenSize(&width, &height);

    WNDCLASSW wc{};
    wc.lpfnWndProc = ViewerProc;
    wc.lpszClassName = u"WORDVIEWER";
    RegisterClassW(&wc);
    v.window = CreateWindowExW(0, u"WORDVIEWER", u"Viewer", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr,
                               nullptr, nullptr, nullptr);
    if (!v.window) return 3;

    // The main view's start-up: the language file beside the program, the platform object, its canvas manager
    // on the window, the draw gate.
    WCHAR programPath[600] = {};
    const DWORD pathLength = GetModuleFileNameW(nullptr, programPath, 600);
    std::u16string languagePath(programPath, pathLength);
    languagePath.erase(languagePath.find_last_of(u"\\/") + 1);
    languagePath += u"Tessary.exe.0409.mui";
    (void)WinceSetResourceProgram(u"SCRIBON"); // the word program's texts of the language file
    HMODULE language = LoadLibraryExW(languagePath.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    v.resources.Attach(v.window, language, nullptr);
    if (v.platform.Initialize(nullptr, &v.timers, &v.resources) != kQelOk) return 3;
    ListenerMapInit(v.platform.listenerMap);
    DWinCanvasManager* canvas = v.platform.canvasManager;
    const CanvasRect screen{0, 0, width, height};
    if (canvas->Initialize(v.platform.classFactory, &v.resources, &screen, v.window, width) != kQelOk) return 3;
    // The program's display settings go into the canvas manager before its metrics are computed.
    canvas->zoom = int16_t(ViewerSetting(u"Zoom1v2", kZoomNormal));
    canvas->compressTables = ViewerSetting(u"CompressTables", 0) != 0 ? 1 : 0;
    const int32_t percent = canvas->zoom == kZoomSmall ? 75 : canvas->zoom == kZoomNormal ? 100
                            : canvas->zoom == kZoomLarge ? 140 : canvas->zoom;
    v.resources.SetZoomPercent(uint32_t(std::max(percent, 1)));
    if (canvas->InitViewMetrics(width - 12, height - 12) != kQelOk) return 3;
    CallbackList* gate = v.platform.GetCallbackList();
    CallbackListInit(gate);
    (void)CallbackListAdd(gate, ViewerAllowDrawing);
    gate->state = 3;
    gate->enabled = 1;

    ISelectionChanger* changer = &v.changer;
    if (ViewerDocModel::Handles(argv[1])) {
        v.doc = std::make_unique<ViewerDocModel>();
        if (QelError e = v.doc->Open(argv[1], &v.platform)) {
            std::fprintf(stderr, "word_viewer: cannot open %s: 0x%08x\n", argv[1], unsigned(e));
            owner.reset();
            if (language) FreeLibrary(language);
            return 2;
        }
        v.shown = v.doc->Model();
        changer = v.doc->Changer();
    }

    // The document controller's part: the environment and the view.
    // The model posts its notices to the view: selection changes on 2004, edits on 2005.
    v.model.noticeMap = v.platform.listenerMap;
    v.environment = ViewEnvironment{v.platform.listenerMap, v.shown,   changer,      nullptr,      canvas, &v.timers,
                                    nullptr,                gate,      &v.resources, &v.platform, nullptr};
    if (v.view.Initialize(&v.environment, &v.bars) != kQelOk) return 3;
    v.view.renderEngine->drawnLineHook = ViewerRecordLine;
    v.view.renderEngine->drawnLineContext = &v;
    gViewer = &v;
    canvas->immediateDrawing = 0;
    v.Check("show", v.Timed("show", [&] { return v.view.ShowDocument(&screen); }));
    canvas->immediateDrawing = 1;
    InvalidateRect(v.window, nullptr, FALSE);
    SetFocus(v.window);
    // The main view starts the caret blinking when it has the focus.
    v.Check("caret", v.view.GetCaret()->Start(false));

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (const char* log = std::getenv("TESSARY_VIEWER_LOG")) ViewerWriteLog(v, log);
    gViewer = nullptr;
    (void)v.view.RemovePanesAndListeners();
    v.doc.reset();
    const int failed = v.errors.empty() ? 0 : 1;
    for (const std::string& e : v.errors) std::fprintf(stderr, "word_viewer: %s\n", e.c_str());
    // The view goes before the platform object that owns its canvas.
    owner.reset();
    if (language) FreeLibrary(language);
    return failed;
}
