// Plain text between the device's clipboard and a program's exchange file.
#include "appshell/AppShellClipboardText.h"

#include "foundation/io/VFile.h"
#include "wince/Clipboard.h"
#include "wince/Memory.h"

#include <new>

namespace {

// Holds the clipboard open for one exchange; a clipboard another program holds is simply not used.
struct ClipboardSession {
    bool open = false;
    explicit ClipboardSession(HWND owner) : open(OpenClipboard(owner) != FALSE) {}
    ~ClipboardSession() {
        // Close only what this session opened. The destructor runs on every return path, so no
        // early error exit leaves the clipboard locked against other programs.
        if (open)
            CloseClipboard();
    }
    // A copy would close the same clipboard a second time, so copying is ruled out.
    ClipboardSession(const ClipboardSession&) = delete;
    ClipboardSession& operator=(const ClipboardSession&) = delete;
};

// Reads count characters from the file's start into out.
QelError ReadCharacters(VFile* file, WCHAR* out, uint32_t count) {
    QelError e = file->SeekTo(0);
    uint32_t done = 0;
    auto* bytes = reinterpret_cast<uint8_t*>(out);
    // Read may deliver less than asked for, so the loop goes on from done, which counts bytes, not
    // characters. A read of zero bytes ends it without an error, and the rest of out then keeps
    // what it held before.
    while (e == kQelOk && done < count * 2) {
        uint32_t got = 0;
        e = file->Read(count * 2 - done, bytes + done, &got);
        if (e == kQelOk && got == 0)
            break;
        done += got;
    }
    return e;
}

// The clipboard's text without line feeds, the clipboard already open.
QelError TakeText(std::unique_ptr<WCHAR[]>* textOut, size_t* lengthOut, bool* presentOut) {
    *lengthOut = 0;
    *presentOut = false;
    HANDLE block = GetClipboardData(CF_UNICODETEXT);
    if (!block)
        return kQelOk;
    // The block's own size bounds the text; a last odd byte is no character.
    const size_t capacity = LocalSize(block) / sizeof(WCHAR);
    const auto* source = static_cast<const WCHAR*>(LocalLock(block));
    if (!source)
        return kQelOk;
    // The extra zeroed element ends the text, since AppShellDropLineFeeds writes no terminator and
    // can fill all capacity elements. The copy is needed because the block stays the clipboard's
    // own.
    std::unique_ptr<WCHAR[]> text(new (std::nothrow) WCHAR[capacity + 1]());
    if (!text) {
        LocalUnlock(block);
        return generalErrMemoryError;
    }
    *lengthOut = AppShellDropLineFeeds(source, capacity, text.get());
    LocalUnlock(block);
    *textOut = std::move(text);
    *presentOut = true;
    return kQelOk;
}

} // namespace

size_t AppShellAddLineFeeds(const WCHAR* text, size_t count, WCHAR* out) {
    size_t n = 0;
    for (size_t i = 0; i < count && text[i]; ++i) {
        out[n++] = text[i];
        // The input is expected to end paragraphs with CR alone: a, CR, b becomes a, CR, LF, b and
        // the answer is 4. No zero is written, so the caller ends the text itself.
        if (text[i] == 13)
            out[n++] = 10;
    }
    return n;
}

size_t AppShellDropLineFeeds(const WCHAR* text, size_t count, WCHAR* out) {
    size_t n = 0;
    for (size_t i = 0; i < count && text[i]; ++i)
        if (text[i] != 10)
            out[n++] = text[i];
    return n;
}

QelError AppShellReadExchangeFile(VFile* file, std::unique_ptr<WCHAR[]>* textOut, uint32_t* countOut) {
    if (!file || !textOut || !countOut)
        return generalErrInvalidParameter;
    *countOut = 0;
    uint32_t size = 0;
    QelError e = file->GetSize(&size);
    if (e != kQelOk)
        return e;
    const uint32_t count = size / 2;
    // A file of 7 bytes gives count 3 and a buffer of 4 zeroed characters. The zeros end the text
    // and also stand in for characters that a short read did not deliver.
    std::unique_ptr<WCHAR[]> text(new (std::nothrow) WCHAR[size_t(count) + 1]());
    if (!text)
        return generalErrMemoryError;
    if ((e = ReadCharacters(file, text.get(), count)) != kQelOk)
        return e;
    *textOut = std::move(text);
    *countOut = count;
    return kQelOk;
}

QelError AppShellExchangeFileToClipboard(HWND owner, VFile* file) {
    if (!file)
        return generalErrInvalidParameter;
    ClipboardSession clipboard(owner);
    if (!clipboard.open)
        return kQelOk;
    // Emptying also makes the opener the clipboard's owner and must come before SetClipboardData.
    // As it precedes the file read too, a failed read leaves the clipboard empty.
    EmptyClipboard();
    std::unique_ptr<WCHAR[]> text;
    uint32_t count = 0;
    QelError e = AppShellReadExchangeFile(file, &text, &count);
    if (e != kQelOk)
        return e;
    // Every CR takes one more character: the block holds twice the text and its zero. Cleared, so that a
    // reader that takes the whole block finds zeros after the text.
    HLOCAL block = LocalAlloc(LHND, (size_t(count) * 2 + 1) * sizeof(WCHAR));
    if (!block)
        return generalErrMemoryError;
    auto* out = static_cast<WCHAR*>(LocalLock(block));
    if (!out) {
        LocalFree(block);
        return generalErrMemoryError;
    }
    const size_t written = AppShellAddLineFeeds(text.get(), count, out);
    out[written] = 0;
    LocalUnlock(block);
    // Once SetClipboardData succeeds the system owns the block, and it must not be freed or
    // written here again. Only a refused block is still ours to free. It is unlocked before being
    // handed over.
    if (!SetClipboardData(CF_UNICODETEXT, block))
        LocalFree(block);
    return kQelOk;
}

QelError AppShellReadClipboardText(HWND owner, std::unique_ptr<WCHAR[]>* textOut, size_t* lengthOut,
                                   bool* presentOut) {
    if (!textOut || !lengthOut || !presentOut)
        return generalErrInvalidParameter;
    *lengthOut = 0;
    *presentOut = false;
    ClipboardSession clipboard(owner);
    if (!clipboard.open)
        return kQelOk;
    return TakeText(textOut, lengthOut, presentOut);
}

QelError AppShellClipboardToExchangeFile(HWND owner, VFile* file, uint8_t* changedOut) {
    if (!file || !changedOut)
        return generalErrInvalidParameter;
    *changedOut = 0;
    ClipboardSession clipboard(owner);
    if (!clipboard.open)
        return kQelOk;
    std::unique_ptr<WCHAR[]> text;
    size_t length = 0;
    bool present = false;
    QelError e = TakeText(&text, &length, &present);
    if (e != kQelOk || !present)
        return e;
    uint32_t size = 0;
    if ((e = file->GetSize(&size)) != kQelOk)
        return e;
    // Lengths are compared in characters first, so the file is read back only when they agree. An
    // odd last byte does not count: 7 bytes match a text of 3 characters.
    bool differs = length != size / 2;
    if (!differs && length) {
        std::unique_ptr<WCHAR[]> kept(new (std::nothrow) WCHAR[length]);
        if (!kept)
            return generalErrMemoryError;
        if ((e = ReadCharacters(file, kept.get(), uint32_t(length))) != kQelOk)
            return e;
        for (size_t i = 0; i < length && !differs; ++i)
            differs = kept[i] != text[i];
    }
    if (!differs)
        return kQelOk;
    *changedOut = 1;
    // *changedOut is already 1 here, so a failure from now on still reports the file as touched.
    // Cutting it to nothing first keeps no tail of a longer old text, and the seek is needed
    // because the comparison moved the file position.
    e = file->SetSize(0);
    if (e == kQelOk)
        e = file->SeekTo(0);
    uint32_t wrote = 0;
    // An empty clipboard text is valid and leaves an empty file, with nothing to write.
    if (e == kQelOk && length)
        e = file->Write(uint32_t(length * sizeof(WCHAR)), text.get(), &wrote);
    if (e == kQelOk)
        e = file->FlushBuffer();
    return e;
}
