// Opening, creating, saving and closing presentations, and the recovery values.
#include "slides/app/DVistrelMainView.h"

#include "appshell/AppShellDevice.h"
#include "appshell/AppShellSettings.h"
#include "foundation/io/VFile.h"
#include "slides/app/controller/DPresDocController.h"
#include "slides/app/viewstate/ViewState.h"
#include "slides/views/DWinCanvasManager.h"
#include "wince/Files.h"
#include "wince/Registry.h"
#include "wince/Window.h"

#include <new>
#include <string>

namespace {

// Until the zoom settings come: the slide fits the view at 72 dpi, the text is laid out at 72 dpi.
QelError OpenWithDefaults(DVistrelMainView& view, VFile* file, uint32_t number[2], uint32_t kind) {
    if (view.objects.canvas) {
        view.objects.canvas->SetFontResolution(72);
        (void)view.objects.canvas->SetZoom(0, 1);
        view.objects.canvas->directDrawing = 0;
    }
    QelError e = view.controller->OpenDocument(file, nullptr, kViewCodeSlide, number, kind, 0);
    if (view.objects.canvas)
        view.objects.canvas->directDrawing = 1;
    return e;
}

} // namespace

QelError DVistrelMainView::OnOpenFileMessage(uint8_t* consumed) {
    if (consumed)
        *consumed = 1;
    return OpenFileToOpen();
}

QelError DVistrelMainView::OpenFileToOpen() {
    WCHAR path[260] = {};
    (void)AppShellGetFileToOpen(kAppShellVistrelKey, path, 260);
    if (path[0] == 0 || (path[0] == u' ' && path[1] == 0)) {
        if (!startWithNew)
            return kQelOk;
        startWithNew = 0;
        return NewPresentation();
    }
    return OpenFile(path);
}

QelError DVistrelMainView::OpenFile(const WCHAR* path) {
    if (!path)
        return generalErrNULLPointer;
    QelError e = SetupViews();
    if (e != kQelOk)
        return e;
    uint8_t cancelled = 0;
    e = CloseDocument(&cancelled, 1);
    if (e != kQelOk || cancelled)
        return e;
    VFile* file = new (std::nothrow) VFile();
    if (!file)
        return generalErrMemoryError;
    e = file->SetPath(path);
    uint32_t kind = kPresKindNone;
    if (e == kQelOk)
        e = controller->DetectFileType(file, &kind);
    fileKind = kind;
    if (e == kQelOk && kind == kPresKindNone)
        e = ssdmErrFileNotRecognized;
    if (e == kQelOk && kind == kPresKindEncrypted)
        e = ssdmErrPasswordProtected;
    uint32_t number[2] = {};
    if (e == kQelOk)
        e = OpenWithDefaults(*this, file, number, kind);
    if (e != kQelOk) {
        delete file;
        return e;
    }
    delete currentFile;
    currentFile = file;
    documentId = number[0];
    documentChecksum = number[1];
    newDocument = 0;
    e = UpdateLayout();
    Redraw(false);
    return e;
}

QelError DVistrelMainView::OpenCommand() { return kQelOk; }

QelError DVistrelMainView::NewPresentation() {
    QelError e = SetupViews();
    if (e != kQelOk)
        return e;
    WCHAR* folder = nullptr;
    AppShellCreateAppDataFolder(u"Vistrel\\", &folder);
    if (!folder)
        return kQelOk;
    DWORD format = 0;
    const bool pptx = AppShellGetNewFileFormat(&format) == 0 && format == 2;
    std::u16string path(folder);
    delete[] folder;
    path += pptx ? u"Presentation.pptx" : u"Presentation.ppt";
    VFile* file = new (std::nothrow) VFile();
    if (!file)
        return generalErrMemoryError;
    const uint32_t kind = pptx ? kPresKindPptx : kPresKindPpt;
    e = file->SetPath(path.c_str());
    if (e == kQelOk)
        e = controller->CreateBlankDocument(file, kind);
    uint32_t number[2] = {};
    if (e == kQelOk)
        e = OpenWithDefaults(*this, file, number, kind);
    if (e != kQelOk) {
        delete file;
        return e;
    }
    delete currentFile;
    currentFile = file;
    fileKind = kind;
    newDocument = 1;
    e = UpdateLayout();
    Redraw(false);
    return e;
}

QelError DVistrelMainView::SaveCommand() { return kQelOk; }
QelError DVistrelMainView::SaveAs(uint8_t, uint8_t* cancelled) {
    if (cancelled)
        *cancelled = 0;
    return kQelOk;
}
QelError DVistrelMainView::Save() { return kQelOk; }

QelError DVistrelMainView::CloseDocument(uint8_t* cancelled, uint8_t) {
    if (cancelled)
        *cancelled = 0;
    if (!controller)
        return kQelOk;
    bool has = false;
    if (controller->HasDocument(&has) != kQelOk || !has)
        return kQelOk;
    QelError e = controller->CloseDocument();
    delete currentFile;
    currentFile = nullptr;
    return e;
}

QelError DVistrelMainView::CloseKeepingState(uint8_t* kept) {
    if (kept)
        *kept = 0;
    uint8_t cancelled = 0;
    return CloseDocument(&cancelled, 1);
}

QelError DVistrelMainView::RestoreFromRecovery(uint32_t* answer) {
    if (answer)
        *answer = 0;
    return kQelOk;
}
QelError DVistrelMainView::EnsureSaved(uint8_t* cancelled) {
    if (cancelled)
        *cancelled = 0;
    return kQelOk;
}
QelError DVistrelMainView::ShowProperties() { return kQelOk; }
QelError DVistrelMainView::CheckStorage() { return kQelOk; }
QelError DVistrelMainView::ReadRecoveryValues() { return kQelOk; }
QelError DVistrelMainView::WriteRecoveryValues() { return kQelOk; }
QelError DVistrelMainView::ClearRecoveryValues() { return kQelOk; }
bool DVistrelMainView::IsRecoveryPending() { return false; }
bool DVistrelMainView::IsReadOnlyFile() { return false; }
