// The font table: reading font descriptions, the default table of a new document, and the rule for
// adding the fonts the program itself asks for.
#include "word/model/lists/DSttbfffn.h"

#include "foundation/base/ByteOrder.h"
#include "foundation/io/IQelStream.h"
#include "foundation/text/VString.h"
#include "word/model/records/DFib.h"
#include "word/model/formats/FontDesc.h"
#include "word/model/streams/DStream.h"
#include "word/model/streams/DataStream.h"

#include <cstring>
#include <string>
#include <vector>

namespace scribon {

namespace {

constexpr uint16_t kFfnDefaultWeight = 190;
constexpr uint16_t kFfnAddedWeight = 400;
constexpr const char* kFfnDefaultNames[] = {"Times New Roman", "Symbol", "Arial", "Courier"};

// An FFN of an ASCII name: header bytes zero but for the length byte, which counts the bytes after it.
std::vector<uint8_t> FfnWithName(const char* name) {
    const size_t length = strlen(name);
    std::vector<uint8_t> ffn(kFfnNameOffset + 2 * length + 2, 0);
    ffn[0] = uint8_t(ffn.size() - 1);
    for (size_t i = 0; i < length; ++i)
        WriteU16LE(ffn.data() + kFfnNameOffset + 2 * i, uint16_t(uint8_t(name[i])));
    return ffn;
}

} // namespace

QelError DSttbfffn::WriteDefaultFontTable(IQelStream* file, IFib* fileInfo, uint32_t* fcOut,
                                          uint32_t* lcbOut) {
    if (!file)
        return generalErrInvalidParameter;
    std::vector<uint8_t> table(4, 0);
    WriteU16LE(table.data(), 4);
    for (const char* name : kFfnDefaultNames) {
        std::vector<uint8_t> ffn = FfnWithName(name);
        WriteU16LE(ffn.data() + 2, kFfnDefaultWeight);
        table.insert(table.end(), ffn.begin(), ffn.end());
    }
    uint32_t fc = 0, written = 0;
    QelError e = file->Seek(0, kStreamSeekEnd);
    if (e == kQelOk)
        e = file->Tell(&fc);
    if (e == kQelOk)
        e = file->Write(uint32_t(table.size()), table.data(), &written);
    if (e == kQelOk && written != table.size())
        e = vfileErrOutOfStorageSpace;
    if (e != kQelOk)
        return e;
    if (fileInfo) {
        fileInfo->SetFc(kListKindFonts, fc);
        fileInfo->SetLcb(kListKindFonts, uint32_t(table.size()));
    }
    if (fcOut)
        *fcOut = fc;
    if (lcbOut)
        *lcbOut = uint32_t(table.size());
    return kQelOk;
}

QelError DSttbfffn::Init(const DataObjectContext* context) {
    if (!context || !context->fib || !context->tableStream)
        return generalErrInvalidParameter;
    if (context->fib->GetLcb(kListKindFonts) == 0) {
        QelError e = WriteDefaultFontTable(context->tableStream, context->fib, nullptr, nullptr);
        if (e != kQelOk)
            return e;
    }
    return DSttbf::Init(context, kListKindFonts);
}

QelError DSttbfffn::GetFont(uint32_t index, FontDesc* out) {
    if (!out)
        return generalErrInvalidParameter;
    uint32_t at = 0, entry = 0, characters = 0;
    QelError e = SeekEntry(index, &at);
    if (e == kQelOk)
        e = ReadEntrySize(at, &entry, &characters);
    if (e != kQelOk)
        return e;
    // The FFN is the length byte and the characters it counts; nothing past it is read.
    const uint32_t ffnBytes = 1 + characters;
    std::vector<uint8_t> ffn(ffnBytes);
    uint32_t got = ffnBytes;
    e = window->Seek(0, int32_t(at));
    if (e == kQelOk)
        e = window->Read(ffn.data(), &got);
    if (e == kQelOk && got != ffnBytes)
        e = wordErrNotWordDocument;
    if (e != kQelOk)
        return e;
    out->family = ffnBytes > 1 ? uint32_t((ffn[1] >> 4) & 7) : uint32_t(kFontFamilyDontCare);
    std::vector<WCHAR> name;
    for (uint32_t i = kFfnNameOffset; i + 1 < ffnBytes; i += 2) {
        const WCHAR unit = WCHAR(ReadU16LE(ffn.data() + i));
        if (unit == 0)
            break;
        name.push_back(unit);
    }
    return out->name.SetWide(name.empty() ? nullptr : name.data(), uint32_t(name.size()), kVStringUtf16LE);
}

QelError DSttbfffn::AddFont(const char* name, uint8_t flags, uint8_t charset, const uint8_t panose[10],
                            const uint8_t signature[24], uint32_t* indexOut) {
    std::vector<uint8_t> ffn = FfnWithName(name);
    ffn[1] = flags;
    WriteU16LE(ffn.data() + 2, kFfnAddedWeight);
    ffn[4] = charset;
    memcpy(ffn.data() + 6, panose, 10);
    memcpy(ffn.data() + 16, signature, 24);
    // The length byte is the entry's prefix; the rest of the FFN its bytes.
    QelError e = InsertString(count, uint32_t(ffn.size() - 1), ffn.data() + 1, true);
    if (e == kQelOk && indexOut)
        *indexOut = uint32_t(count) - 1;
    return e;
}

QelError DSttbfffn::FindOrAddFont(const VString* name, uint32_t* indexOut) {
    if (!name || !indexOut)
        return generalErrInvalidParameter;
    VString wanted;
    QelError e = wanted.Assign(name);
    if (e == kQelOk)
        e = wanted.ConvertTo(kVStringCp1252);
    if (e != kQelOk)
        return e;
    const std::string asked(wanted.GetNarrowText(), wanted.GetByteLength());
    uint32_t courier = kQelNone;
    for (uint32_t i = 0; i < count; ++i) {
        FontDesc font;
        e = GetFont(i, &font);
        if (e == kQelOk)
            e = font.name.ConvertTo(kVStringCp1252);
        if (e != kQelOk)
            return e;
        const std::string have(font.name.GetNarrowText(), font.name.GetByteLength());
        if (have == "Courier" && courier == kQelNone)
            courier = i;
        if (have == asked) {
            *indexOut = i;
            return kQelOk;
        }
    }
    static const uint8_t kSymbolPanose[10] = {5, 5, 1, 2, 1, 7, 6, 2, 5, 7};
    static const uint8_t kWingdingsPanose[10] = {5, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    static const uint8_t kCourierPanose[10] = {2, 7, 3, 9, 2, 2, 5, 2, 4, 4};
    static const uint8_t kSymbolSignature[24] = {0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0, 0, 0,
                                                 0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0};
    static const uint8_t kCourierSignature[24] = {0x87, 0x7A, 0, 0x20, 0,    0,    0, 0x80, 0x08, 0, 0, 0,
                                                  0,    0,    0, 0,    0xFF, 0x01, 0, 0,    0,    0, 0, 0};
    if (asked == "Symbol")
        return AddFont("Symbol", 0x16, 2, kSymbolPanose, kSymbolSignature, indexOut);
    if (asked == "Wingdings")
        return AddFont("Wingdings", 0x06, 2, kWingdingsPanose, kSymbolSignature, indexOut);
    if (courier == kQelNone)
        return AddFont("Courier", 0x35, 0, kCourierPanose, kCourierSignature, indexOut);
    *indexOut = courier;
    return kQelOk;
}

}  // namespace scribon
