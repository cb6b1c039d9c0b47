// libFuzzer target of the clipboard's text as Scribon and Vistrel take it (appshell/AppShellClipboardText):
// the input is another program's CF_UNICODETEXT block, of any length (odd, without a terminating zero),
// behind one byte that says whether the program's exchange file already holds the block's text. The
// text is read within the block, up to its first zero and without line feeds; it goes into the exchange
// file (rewritten only when it differs), from there back to the clipboard with CR LF line ends, and is
// read again: the same text each time. The clipboard is emptied and the exchange file written afresh
// for every input, so that what a run does depends on its input alone.
#include "wince/fuzz/WinceFuzzDevice.h"

#include "appshell/AppShellClipboardText.h"
#include "appshell/fuzz/ClipboardBlock.h"
#include "foundation/io/VFile.h"
#include "wince/Clipboard.h"
#include "wince/Memory.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The block's text as the readers must give it: up to its first zero, without line feeds.
std::vector<WCHAR> Expected(const uint8_t* data, size_t size) {
    std::vector<WCHAR> text;
    for (size_t i = 0; i + 1 < size; i += 2) {
        const WCHAR unit = WCHAR(data[i] | data[i + 1] << 8);
        if (unit == 0)
            break;
        if (unit != 10)
            text.push_back(unit);
    }
    return text;
}

bool Same(const std::unique_ptr<WCHAR[]>& text, size_t length, const std::vector<WCHAR>& want) {
    return text && length == want.size() && text[length] == 0 &&
           (length == 0 || std::memcmp(text.get(), want.data(), length * sizeof(WCHAR)) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const std::filesystem::path& root = FuzzDevice("clipboard-text-fuzz-");
    const bool fileHoldsIt = data[0] & 1;
    const uint8_t* block = data + 1;
    const size_t blockSize = size - 1;
    const std::vector<WCHAR> want = Expected(block, blockSize);
    if (!PutClipboardBlock(block, blockSize))
        return 0;

    std::unique_ptr<WCHAR[]> text;
    size_t length = 0;
    bool present = false;
    if (AppShellReadClipboardText(nullptr, &text, &length, &present) != kQelOk)
        abort();
    if (present != (blockSize != 0) || (present && !Same(text, length, want)))
        abort(); // the text read is the block's, within the block

    // The exchange file: the text already there, or bytes of its own.
    const std::string before = fileHoldsIt ? std::string(reinterpret_cast<const char*>(want.data()), want.size() * 2)
                                           : std::string(reinterpret_cast<const char*>(block), blockSize / 3);
    if (!WriteDeviceFile(root / "Temp" / "exchange.qel", reinterpret_cast<const uint8_t*>(before.data()),
                         before.size()))
        return 0;
    VFile file;
    if (file.SetPath(u"\\Temp\\exchange.qel") != kQelOk || file.Open(kVFileReadWrite) != kQelOk)
        return 0;
    uint8_t changed = 0;
    if (AppShellClipboardToExchangeFile(nullptr, &file, &changed) != kQelOk)
        abort();
    if (present && fileHoldsIt && changed)
        abort(); // a file that holds the text already is left as it is
    std::unique_ptr<WCHAR[]> kept;
    uint32_t count = 0;
    if (AppShellReadExchangeFile(&file, &kept, &count) != kQelOk)
        abort();
    if (present && !Same(kept, count, want))
        abort(); // the file holds the clipboard's text

    // Back to the clipboard with CR LF, and read again: the same text.
    if (AppShellExchangeFileToClipboard(nullptr, &file) != kQelOk)
        abort();
    (void)file.Close();
    std::unique_ptr<WCHAR[]> again;
    size_t againLength = 0;
    if (AppShellReadClipboardText(nullptr, &again, &againLength, &present) != kQelOk || !present)
        abort();
    std::vector<WCHAR> back;
    for (uint32_t i = 0; i < count && kept[i]; ++i)
        if (kept[i] != 10)
            back.push_back(kept[i]);
    if (!Same(again, againLength, back))
        abort();
    return 0;
}
