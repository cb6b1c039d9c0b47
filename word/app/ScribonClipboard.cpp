// Scribon's clipboard: cut, copy and paste go through two exchange files the model reads and writes (the
// text, and the same as RTF). The text goes onto the device's clipboard after a cut or copy; at paste time
// a clipboard text that differs from the text file came from another program and is pasted plain,
// otherwise the RTF copy keeps the formatting.
#include "word/app/DScribonMainView.h"

#include "word/app/ScribonCommandParts.h"

#include "appshell/AppShellClipboardText.h"
#include "appshell/AppShellDevice.h"
#include "foundation/io/VFile.h"
#include "word/app/controller/DWordDocController.h"
#include "word/model/interface/IModel.h"

#include <memory>
#include <new>

namespace scribon {

namespace {

constexpr const WCHAR* kExchangeNames[2] = {u"QELPlainTextClipboard.tmp", u"QELRTFClipboard.tmp"};

} // namespace

QelError DScribonMainView::OpenClipboardFiles() {
    if (clipboardFiles[0] && clipboardFiles[1])
        return kQelOk;
    WCHAR* folder = nullptr;
    AppShellCreateAppDataFolder(u"Scribon\\", &folder);
    if (!folder)
        return generalErrMemoryError;
    std::u16string base(folder);
    delete[] folder;
    for (int kind = 0; kind < 2; ++kind) {
        if (clipboardFiles[kind])
            continue;
        auto* file = new (std::nothrow) VFile;
        if (!file)
            return generalErrMemoryError;
        const std::u16string path = base + kExchangeNames[kind];
        QelError e = file->SetPath(path.c_str());
        bool exists = false;
        if (!e)
            e = file->Exists(&exists);
        if (!e && !exists)
            e = file->Create();
        if (!e)
            e = file->Open(kVFileReadWrite);
        if (e) {
            delete file;
            return e;
        }
        clipboardFiles[kind] = file;
    }
    return kQelOk;
}

void DScribonMainView::CloseClipboardFiles() {
    for (VFile*& file : clipboardFiles) {
        if (file)
            (void)file->Close();
        delete file;
        file = nullptr;
    }
}

QelError DScribonMainView::CutOrCopy(bool copy) {
    if (!controller)
        return kQelOk;
    QelError e = OpenClipboardFiles();
    if (e)
        return e;
    ExchangeFileEntry entries[2] = {{0, clipboardFiles[0]}, {1, clipboardFiles[1]}};
    ExchangeFileList list{entries, 2};
    ShowBusy();
    e = copy ? controller->CopySelection(&list) : controller->CutSelection(&list);
    if (!e)
        e = PutTextOnClipboard(clipboardFiles[0]);
    EndBusy();
    return e;
}

QelError DScribonMainView::PutTextOnClipboard(VFile* plainText) {
    return AppShellExchangeFileToClipboard(mainWindow, plainText);
}

QelError DScribonMainView::SyncClipboardText(VFile* plainText, uint8_t* changed) {
    return AppShellClipboardToExchangeFile(mainWindow, plainText, changed);
}

QelError DScribonMainView::PasteFromClipboard() {
    if (!controller)
        return kQelOk;
    QelError e = OpenClipboardFiles();
    if (e)
        return e;
    uint8_t changed = 0;
    e = SyncClipboardText(clipboardFiles[0], &changed);
    if (e)
        return e;
    if (changed) {
        e = clipboardFiles[1]->SetSize(0);
        if (e)
            return e;
    }
    uint32_t rtfSize = 0;
    if (clipboardFiles[1]->GetSize(&rtfSize) != kQelOk)
        rtfSize = 0;
    ExchangeFileEntry entry =
        rtfSize ? ExchangeFileEntry{1, clipboardFiles[1]} : ExchangeFileEntry{0, clipboardFiles[0]};
    ShowBusy();
    e = controller->Paste(&entry);
    EndBusy();
    return e;
}

}  // namespace scribon
