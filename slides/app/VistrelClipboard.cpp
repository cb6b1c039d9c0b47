// Vistrel's clipboard: the models cut, copy and paste through the exchange file "QELClipboard.tmp" (UTF-16
// text, paragraphs ended by a CR alone), which the main view keeps open while the platform objects live and
// moves to and from the device's clipboard (CR LF line ends). The find dialog takes its start text the same
// way.
#include "slides/app/DVistrelMainView.h"

#include "appshell/AppShellClipboardText.h"
#include "appshell/AppShellDevice.h"
#include "foundation/io/VFile.h"
#include "slides/app/controller/DPresDocController.h"

#include <memory>
#include <new>
#include <string>

namespace vistrel {

namespace {

constexpr WCHAR kClipboardFolder[] = u"Vistrel\\";
constexpr WCHAR kClipboardFileName[] = u"QELClipboard.tmp";

} // namespace

QelError DVistrelMainView::CreateClipboardFile() {
    if (clipboardFile)
        return kQelOk;
    WCHAR* folder = nullptr;
    AppShellCreateAppDataFolder(kClipboardFolder, &folder);
    if (!folder)
        return generalErrMemoryError;
    const std::u16string path = std::u16string(folder) + kClipboardFileName;
    delete[] folder;
    auto* file = new (std::nothrow) VFile;
    if (!file)
        return generalErrMemoryError;
    QelError e = file->SetPath(path.c_str());
    bool exists = false;
    if (e == kQelOk)
        e = file->Exists(&exists);
    if (e == kQelOk && !exists)
        e = file->Create();
    if (e == kQelOk)
        e = file->Open(kVFileReadWrite);
    if (e != kQelOk) {
        delete file;
        return e;
    }
    clipboardFile = file;
    return kQelOk;
}

QelError DVistrelMainView::CopyToClipboard(uint8_t copy) {
    if (!controller)
        return kQelOk;
    QelError e = CreateClipboardFile();
    if (e != kQelOk)
        return e;
    BeginWaitCursor();
    e = copy ? controller->Copy(clipboardFile) : controller->Cut(clipboardFile);
    if (e == kQelOk)
        e = FileToClipboard(clipboardFile);
    EndWaitCursor();
    return e;
}

QelError DVistrelMainView::PasteFromClipboard() {
    if (!controller)
        return kQelOk;
    QelError e = CreateClipboardFile();
    if (e != kQelOk)
        return e;
    BeginWaitCursor();
    e = ClipboardToFile(clipboardFile);
    if (e == kQelOk)
        e = controller->Paste(clipboardFile);
    EndWaitCursor();
    return e;
}

QelError DVistrelMainView::FileToClipboard(VFile* file) {
    return AppShellExchangeFileToClipboard(mainWindow, file);
}

QelError DVistrelMainView::ClipboardToFile(VFile* file) {
    uint8_t changed = 0;
    return AppShellClipboardToExchangeFile(mainWindow, file, &changed);
}

QelError DVistrelMainView::ClipboardText(VString* textOut) {
    if (!textOut)
        return generalErrInvalidParameter;
    std::unique_ptr<WCHAR[]> text;
    size_t length = 0;
    bool present = false;
    QelError e = AppShellReadClipboardText(mainWindow, &text, &length, &present);
    if (e != kQelOk)
        return e;
    // When the exchange file holds the same text it is that text: the clipboard's copy serves either way.
    // An empty clipboard gives an empty text.
    if (!present || length == 0) {
        textOut->Clear();
        return kQelOk;
    }
    return textOut->SetWide(text.get(), uint32_t(length), kVStringUtf16LE);
}

}  // namespace vistrel
