// vistrel_make_sample: writes the .ppt sample the run command can open, the way a user of Vistrel would make
// it: a blank presentation from the controller, filled as a new one is, the words typed into the outline
// (levels by demote and promote), a third slide inserted, the notes typed in the notes view, then saved
// under its name. Runs headless inside a device folder (TESSARY_DEVICE) and leaves the presentation as
// "\My Documents\sample.ppt" there.
//
// The words match the .pptx sample made by make_samples.py.
#include "appshell/AppShellStrings.h"
#include "foundation/base/CallbackList.h"
#include "foundation/io/VFile.h"
#include "foundation/text/VString.h"
#include "slides/app/PresPlatformSetup.h"
#include "slides/app/controller/DPresDocController.h"
#include "slides/model/viewstate/ViewState.h"
#include "slides/views/DWinCanvasManager.h"
#include "slides/views/DWinPlatformExtender.h"
#include "wince/Files.h"
#include "wince/Modules.h"
#include "wince/ResourceProgram.h"
#include "wince/WinMain.h"
#include "wince/Window.h"

#include <cstdio>
#include <cstring>

using namespace vistrel;

namespace {

constexpr WCHAR kSampleFolder[] = u"\\My Documents";
constexpr WCHAR kNewPath[] = u"\\My Documents\\new sample.ppt";
constexpr WCHAR kSamplePath[] = u"\\My Documents\\sample.ppt";

QelError Text(VString* v, const char* text) {
    return v->SetBytes(text, uint32_t(std::strlen(text)), kVStringUtf8);
}

QelError Type(DPresDocController& c, const char* text) {
    VString v;
    QelError e = Text(&v, text);
    bool inserted = false;
    return e == kQelOk ? c.InsertText(&v, &inserted) : e;
}

// Each step runs only while the ones before it worked.
#define SAMPLE_STEP(x)                                                                                         \
    do {                                                                                                       \
        if (e == kQelOk)                                                                                       \
            e = (x);                                                                                           \
    } while (0)
QelError WriteSample(DPresDocController& c) {
    CreateDirectoryW(kSampleFolder, nullptr);
    VFile fresh, sample;
    QelError e = fresh.SetPath(kNewPath);
    SAMPLE_STEP(sample.SetPath(kSamplePath));
    SAMPLE_STEP(c.CreateBlankDocument(&fresh, kPresKindPpt));
    uint32_t number[2] = {};
    SAMPLE_STEP(c.OpenDocument(&fresh, nullptr, kViewCodeSlide, number, kPresKindPpt, 0));
    bool switched = false;
    SAMPLE_STEP(c.EnsureView(kViewCodeOutline, &switched));
    VString title, subtitle, second, body;
    SAMPLE_STEP(Text(&title, "Tessary sample"));
    SAMPLE_STEP(Text(&subtitle, "Slides made at build time"));
    SAMPLE_STEP(Text(&second, "Agenda"));
    SAMPLE_STEP(Text(&body, "Welcome"));
    // The outline: the title slide, then "Agenda" with its first point, typed from the first slide's start;
    // the caret ends in the subtitle.
    const PresSelection start{0, 0, 0, 0, 0, 0};
    SAMPLE_STEP(c.GetModel() ? c.GetModel()->SetSelection(&start) : presCtrlErrInvalidRequest);
    SAMPLE_STEP(c.FillNewPresentation(&title, &subtitle, &second, &body, number));
    // To the end of "Welcome", then the other points, two of them one level down.
    const PresSelection welcome{1, 1, 7, 1, 1, 7};
    SAMPLE_STEP(c.GetModel()->SetSelection(&welcome));
    const char* points[] = {"Plans", "This year", "Next year", "Questions"};
    for (const char* point : points) {
        SAMPLE_STEP(c.InsertBreak());
        if (e == kQelOk && std::strcmp(point, "This year") == 0)
            e = c.DemoteParagraph();
        if (e == kQelOk && std::strcmp(point, "Questions") == 0)
            e = c.PromoteParagraph();
        SAMPLE_STEP(Type(c, point));
    }
    // The third slide, after the second; the caret goes to its title.
    SAMPLE_STEP(c.InsertNewSlide());
    SAMPLE_STEP(Type(c, "Shapes"));
    // The speaker notes of the first two slides.
    SAMPLE_STEP(c.EnsureView(kViewCodeNotes, &switched));
    const char* notes[] = {"Greet the audience.", "Keep the agenda short."};
    for (uint32_t slide = 0; slide < 2 && e == kQelOk; ++slide) {
        e = c.GoToSlide(slide);
        SAMPLE_STEP(Type(c, notes[slide]));
    }
    SAMPLE_STEP(c.EnsureView(kViewCodeSlide, &switched));
    SAMPLE_STEP(c.SaveAs(&sample, number, true));
    const QelError closed = c.CloseDocument();
    return e == kQelOk ? closed : e;
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = instance;
    wc.lpszClassName = u"VISTRELSAMPLE";
    RegisterClassW(&wc);
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    HWND window = CreateWindowExW(0, u"VISTRELSAMPLE", u"Sample", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr, nullptr,
                                  instance, nullptr);
    // The views take their texts (the placeholders' prompts among them) from Vistrel's table of the language
    // file.
    (void)WinceSetResourceProgram(u"VISTREL");
    HMODULE language = AppShellLoadMuiLibrary();
    PresMemoryScrollbars bars;
    PresPlatformObjects objects;
    QelError e = PresCreatePlatform(&objects, &bars, window, language, CanvasRect{0, 0, width, height});
    if (e == kQelOk) {
        objects.canvas->SetFontResolution(72);
        (void)objects.canvas->SetZoom(0, 1);
        // Typing and the editing commands act only once the draw gate is ready and enabled.
        objects.callbacks->state = 3;
        objects.callbacks->enabled = 1;
        DPresDocController controller;
        const QelRect rect{0, 0, width, height};
        e = controller.Initialize(&rect, objects.platform);
        SAMPLE_STEP(WriteSample(controller));
        controller.Destroy();
    }
    PresReleasePlatform(&objects);
    if (e != kQelOk)
        std::fprintf(stderr, "vistrel_make_sample: failed with 0x%08x\n", unsigned(e));
    DestroyWindow(window);
    if (language)
        FreeLibrary(language);
    return e == kQelOk ? 0 : 1;
}
