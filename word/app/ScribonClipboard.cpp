// Scribon's clipboard: cut, copy and paste go through two exchange files the model reads and writes (the
// text, and the same as RTF). The text goes onto the device's clipboard after a cut or copy; at paste time
// a clipboard text that differs from the text file came from another program and is pasted plain,
// otherwise the RTF copy keeps the formatting.
#include "word/app/DScribonMainView.h"

#include "word/app/ScribonCommandParts.h"

#include "appshell/AppShellDevice.h"
#include "foundation/io/VFile.h"
#include "wince/Clipboard.h"
#include "wince/Memory.h"
#include "word/app/controller/DWordDocController.h"
#include "word/model/model/IModel.h"

#include <memory>
#include <new>

namespace {

constexpr const WCHAR* kExchangeNames[2] = {u"QELPlainTextClipboard.tmp", u"QELRTFClipboard.tmp"};

// Reads the whole file from its start: count characters (its size / 2).
QelError ReadAll(VFile* file, WCHAR* out, uint32_t count) {
    QelError e = file->SeekTo(0);
    uint32_t done = 0;
    auto* bytes = reinterpret_cast<uint8_t*>(out);
    while (!e && done < count * 2) {
        uint32_t got = 0;
        e = file->Read(count * 2 - done, bytes + done, &got);
        if (!e && got == 0)
            break;
        done += got;
    }
    return e;
}

struct ClipboardSession {
    bool open = false;
    explicit ClipboardSession(HWND owner) : open(OpenClipboard(owner) != FALSE) {}
    ~ClipboardSession() {
        if (open)
            CloseClipboard();
    }
};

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
    ClipboardSession clipboard(mainWindow);
    if (!clipboard.open)
        return kQelOk;
    EmptyClipboard();
    uint32_t size = 0;
    QelError e = plainText->GetSize(&size);
    if (e)
        return e;
    const uint32_t count = size / 2;
    std::unique_ptr<WCHAR[]> text(new (std::nothrow) WCHAR[count + 1]());
    if (!text)
        return generalErrMemoryError;
    e = ReadAll(plainText, text.get(), count);
    if (e)
        return e;
    // Every CR takes one more character: the block holds twice the text and its zero. Cleared, so that
    // a reader that takes the whole block finds zeros after the text.
    HLOCAL block = LocalAlloc(LHND, (size_t(count) * 2 + 1) * sizeof(WCHAR));
    if (!block)
        return generalErrMemoryError;
    auto* out = static_cast<WCHAR*>(LocalLock(block));
    const size_t written = ScribonAddLineFeeds(text.get(), count, out);
    out[written] = 0;
    LocalUnlock(block);
    if (!SetClipboardData(CF_UNICODETEXT, block))
        LocalFree(block);
    return kQelOk;
}

QelError DScribonMainView::SyncClipboardText(VFile* plainText, uint8_t* changed) {
    *changed = 0;
    ClipboardSession clipboard(mainWindow);
    if (!clipboard.open)
        return kQelOk;
    HANDLE block = GetClipboardData(CF_UNICODETEXT);
    if (!block)
        return kQelOk;
    // Another program's text need not end with a zero: it is read within its block.
    const size_t capacity = LocalSize(block) / sizeof(WCHAR);
    const auto* source = static_cast<const WCHAR*>(LocalLock(block));
    if (!source)
        return kQelOk;
    std::unique_ptr<WCHAR[]> text(new (std::nothrow) WCHAR[capacity + 1]());
    if (!text) {
        LocalUnlock(block);
        return generalErrMemoryError;
    }
    const size_t length = ScribonDropLineFeeds(source, capacity, text.get());
    LocalUnlock(block);
    uint32_t size = 0;
    QelError e = plainText->GetSize(&size);
    if (e)
        return e;
    bool differs = length != size / 2;
    if (!differs && length) {
        std::unique_ptr<WCHAR[]> kept(new (std::nothrow) WCHAR[length]);
        if (!kept)
            return generalErrMemoryError;
        e = ReadAll(plainText, kept.get(), uint32_t(length));
        if (e)
            return e;
        for (size_t i = 0; i < length && !differs; ++i)
            differs = kept[i] != text[i];
    }
    if (!differs)
        return kQelOk;
    *changed = 1;
    e = plainText->SetSize(0);
    if (!e)
        e = plainText->SeekTo(0);
    uint32_t wrote = 0;
    if (!e && length)
        e = plainText->Write(uint32_t(length * sizeof(WCHAR)), text.get(), &wrote);
    if (!e)
        e = plainText->FlushBuffer();
    return e;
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
