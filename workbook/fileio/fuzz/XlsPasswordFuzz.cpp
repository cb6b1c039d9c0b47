// libFuzzer target of opening a workbook with a password: the input is a password (a length byte, at
// most 63 UTF-16LE units) and then the file. DocumentOpen takes the password as the user typed it; an
// opened workbook answers a lookup of every cell. Seeded with encrypted workbooks of each scheme and
// their right passwords and near misses (make_password_seeds.py), so the runs start inside the key
// checks and the decryption. Any input gives an error code or a clean open.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "workbook/base/EngineLocale.h"
#include "workbook/fileio/fuzz/FuzzWorkbook.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const size_t units = data[0] & 63;
    if (size < 1 + 2 * units)
        return 0;
    std::vector<WCHAR> password;
    for (size_t i = 0; i < units; ++i)
        password.push_back(WCHAR(data[1 + 2 * i] | data[2 + 2 * i] << 8));
    password.push_back(0);
    data += 1 + 2 * units;
    size -= 1 + 2 * units;

    FuzzWorkbookHost in(data, size);
    // The locale a program opens with (made once): an encrypted workbook's open reads on with it.
    static EngineLocale locale{};
    static const bool localeMade = EngineLocaleInitEnglish(&locale) == kQelOk;
    Document* document = nullptr;
    if (DocumentOpen(&in.host, &document, 1, localeMade ? &locale : nullptr, 0, password.data()) == kQelOk)
        FuzzLookUpEveryCell(document);
    DocumentClose(document);
    return 0;
}
