// libFuzzer target of the device clipboard's reader: the input is what another program left in the
// clipboard's folder, as records of a 16-bit format number, a 16-bit length and that many bytes
// (format 0: the shared names file that numbers registered formats; 1: the owner file; any other: the
// file of that format). Every format is listed and read back whole, the count agrees with the list,
// the owner is asked for, and a format registered by name gives that name back. Each input gets a
// device folder of its own, since the names' numbers are remembered per device folder. Seeded with
// small clipboards of text, RTF, registered names and damaged files (make_clipboard_seeds.py).
#include "wince/fuzz/WinceFuzzDevice.h"

#include "wince/Clipboard.h"
#include "wince/Device.h"
#include "wince/Memory.h"

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

std::u16string Folded(std::u16string s) {
    for (char16_t& c : s)
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - u'a' + u'A');
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path& base = FuzzDevice("clipboard-fuzz-");
    static unsigned run = 0;
    std::error_code ec;
    std::filesystem::remove_all(base / ("run" + std::to_string(run)), ec);
    const std::filesystem::path root = base / ("run" + std::to_string(++run));
    const std::filesystem::path folder = root / "Windows" / "Clipboard";
    std::filesystem::create_directories(folder, ec);
    WinceSetDeviceRoot(root.string());

    std::vector<UINT> written;
    for (size_t at = 0; at + 4 <= size;) {
        const UINT format = data[at] | data[at + 1] << 8;
        size_t length = data[at + 2] | data[at + 3] << 8;
        at += 4;
        if (length > size - at)
            length = size - at;
        const std::filesystem::path path = format == 0   ? root / "Windows" / "WindowMessages"
                                           : format == 1 ? folder / ".owner"
                                                         : folder / std::to_string(format);
        if (!WriteDeviceFile(path, data + at, length))
            return 0;
        if (format > 1)
            written.push_back(format);
        at += length;
    }

    if (!OpenClipboard(nullptr))
        abort(); // nobody else holds this device's clipboard
    int listed = 0;
    for (UINT format = EnumClipboardFormats(0); format; format = EnumClipboardFormats(format)) {
        ++listed;
        if (!IsClipboardFormatAvailable(format))
            abort();
        HANDLE block = GetClipboardData(format);
        if (!block)
            abort(); // a listed format reads
        struct stat st {};
        if (stat((folder / std::to_string(format)).c_str(), &st) != 0)
            abort();
        const size_t bytes = LocalSize(block);
        if (bytes != (st.st_size ? size_t(st.st_size) : 1))
            abort(); // the block holds the file whole
        const auto* p = static_cast<const uint8_t*>(LocalLock(block));
        volatile uint32_t sum = 0;
        for (size_t i = 0; p && i < bytes; ++i)
            sum = sum + p[i];
        LocalUnlock(block);
        if (format >= 0xC000) {
            WCHAR name[256];
            const int n = GetClipboardFormatNameW(format, name, 256);
            if (n < 0 || n > 255 || (n && name[n] != 0))
                abort();
        }
    }
    if (listed != CountClipboardFormats())
        abort();
    (void)GetClipboardOwner();
    if (!CloseClipboard())
        abort();

    const UINT rtf = RegisterClipboardFormatW(u"Rich Text Format");
    if (rtf) {
        WCHAR name[64];
        const int n = GetClipboardFormatNameW(rtf, name, 64);
        if (n <= 0 || Folded(std::u16string(name, size_t(n))) != u"RICH TEXT FORMAT")
            abort(); // a registered name gives its number, and the number the name
    }
    return 0;
}
