// The package of an Open XML workbook: the zip archive read through minizip over a one-page
// PagedStore on the host's file, the sorted map of its entries, the streaming read of a part for
// the tokenizer, the reopen after a save, the sheet part records, and the open itself.
#include "workbook/fileio/XlsxPackage.h"

#include <algorithm>
#include <cstring>

#include "workbook/engine/DocumentCalls.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/MemSheet.h"
#include "workbook/engine/Workbook.h"
#include "workbook/fileio/PagedStore.h"
#include "workbook/fileio/XlsxSave.h"

namespace {

// The stream the zip library holds: a store over one file, with its own position and last error.
struct XlsxZipStream {
    PagedStore* store;
    uint32_t position;
    QelError lastError;
    uint8_t readOnly;
    const EngineAllocator* allocator;
};

XlsxPartEntry* XlsxEntryAt(const XlsxPackage* package, uint32_t index) {
    return static_cast<XlsxPartEntry*>(ChunkArrayAt(&package->parts, index));
}

voidpf ZCALLBACK XlsxZipOpenFile(voidpf opaque, const char*, int) {
    auto* package = static_cast<XlsxPackage*>(opaque);
    const EngineFileIo* file = package->opening;
    const EngineAllocator* allocator = &package->host.allocator;
    auto* stream = static_cast<XlsxZipStream*>(allocator->alloc(allocator->user, sizeof(XlsxZipStream)));
    package->openError = stream ? kQelOk : generalErrMemoryError;
    if (!stream) return nullptr;
    std::memset(stream, 0, sizeof *stream);
    stream->allocator = allocator;
    PagedStoreConfig config{};
    config.lower = BiffStreamFromFileIo(*file);
    config.allocator = package->host.allocator;
    config.pageCount = 1;
    // The store writes back only where the host can both write and resize the file.
    stream->readOnly = !(file->WriteAt && file->SetSize);
    if ((package->openError = PagedStoreOpen(&config, &stream->store)) != kQelOk) {
        allocator->free(allocator->user, stream);
        return nullptr;
    }
    return stream;
}

uLong ZCALLBACK XlsxZipReadFile(voidpf, voidpf handle, void* buffer, uLong size) {
    auto* stream = static_cast<XlsxZipStream*>(handle);
    const uint32_t count = size > UINT32_MAX ? UINT32_MAX : uint32_t(size);
    QelError error = kQelOk;
    uint32_t got = PagedStoreRead(stream->store, buffer, count, stream->position, &error);
    if (got < count && error != kQelOk && error != vfileErrEOF) {
        stream->lastError = error;
        return got;
    }
    stream->lastError = kQelOk;
    stream->position += got;
    return got;
}

uLong ZCALLBACK XlsxZipWriteFile(voidpf, voidpf handle, const void* buffer, uLong size) {
    auto* stream = static_cast<XlsxZipStream*>(handle);
    if (size > UINT32_MAX) return 0;
    const uint32_t count = uint32_t(size);
    if (stream->readOnly) {
        stream->lastError = vfileErrReadOnly;
        return 0;
    }
    QelError error = kQelOk;
    uint32_t put = PagedStoreWrite(stream->store, buffer, count, stream->position, &error);
    if (put < count && error != kQelOk) {
        stream->lastError = error;
        return put;
    }
    stream->lastError = kQelOk;
    stream->position += put;
    return put;
}

long ZCALLBACK XlsxZipTellFile(voidpf, voidpf handle) { return long(static_cast<XlsxZipStream*>(handle)->position); }

long ZCALLBACK XlsxZipSeekFile(voidpf, voidpf handle, uLong step, int origin) {
    auto* stream = static_cast<XlsxZipStream*>(handle);
    // A relative step back arrives as the two's complement of the distance.
    const long offset = long(step);
    int64_t base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_SET) base = 0;
    else if (origin == ZLIB_FILEFUNC_SEEK_CUR) base = stream->position;
    else if (origin == ZLIB_FILEFUNC_SEEK_END) base = PagedStoreGetSize(stream->store);
    else return -1;
    const int64_t target = base + int64_t(offset);
    // The store addresses 32 bits; a seek outside it is refused instead of wrapping.
    if (target < 0 || target > int64_t(UINT32_MAX)) return -1;
    stream->position = uint32_t(target);
    return 0;
}

int ZCALLBACK XlsxZipCloseFile(voidpf, voidpf handle) {
    auto* stream = static_cast<XlsxZipStream*>(handle);
    int result = 0;
    if (!stream->readOnly && PagedStoreFlush(stream->store) != kQelOk) result = -1;
    PagedStoreClose(&stream->store);
    const EngineAllocator* allocator = stream->allocator;
    allocator->free(allocator->user, stream);
    return result;
}

int ZCALLBACK XlsxZipTestError(voidpf, voidpf handle) {
    return static_cast<XlsxZipStream*>(handle)->lastError != kQelOk ? -1 : 0;
}

// The zip library's file table over the package: every archive it opens is a store over the file
// the package names as the one to open.
void XlsxInstallZipFunctions(XlsxPackage* package) {
    zlib_filefunc_def& t = package->zipTable;
    t = zlib_filefunc_def{};
    t.zopen_file = XlsxZipOpenFile;
    t.zread_file = XlsxZipReadFile;
    t.zwrite_file = XlsxZipWriteFile;
    t.ztell_file = XlsxZipTellFile;
    t.zseek_file = XlsxZipSeekFile;
    t.zclose_file = XlsxZipCloseFile;
    t.zerror_file = XlsxZipTestError;
    t.opaque = package;
}

// Insertion index of name in the sorted map (after any entries of the same name) and whether it
// is there.
uint32_t XlsxPartMapSearch(const XlsxPackage* package, const char* name, bool* found) {
    uint32_t lo = 0, hi = package->parts.count;
    *found = false;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        const int cmp = std::strcmp(XlsxEntryAt(package, mid)->name, name);
        if (cmp == 0) *found = true;
        if (cmp <= 0) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

void XlsxPartMapClear(XlsxPackage* package) {
    for (uint32_t i = 0; i < package->parts.count; ++i) EngineFree(XlsxEntryAt(package, i)->name);
    ChunkArrayFree(&package->parts);
    package->openEntry = -1;
    package->reached = 0;
}

void XlsxForgetOpenEntry(XlsxPackage* package) {
    if (package->openEntry >= 0 && package->zip) unzCloseCurrentFile(package->zip);
    package->openEntry = -1;
    package->reached = 0;
}

} // namespace

QelError XlsxZipErrorToCode(int result) {
    if (result == 0) return kQelOk;
    if (result == UNZ_END_OF_LIST_OF_FILE) return generalErrItemNotFound;
    return zlibErrUnknownError;
}

QelError XlsxPackageCreate(const EngineHost* host, XlsxPackage** out) {
    *out = nullptr;
    auto* package = static_cast<XlsxPackage*>(host->allocator.alloc(host->allocator.user, sizeof(XlsxPackage)));
    if (!package) return generalErrMemoryError;
    std::memset(package, 0, sizeof *package);
    package->host = *host;
    package->file = host->sourceFile;
    package->opening = &package->file;
    package->parts.allocator = &package->host.allocator;
    package->parts.elementSize = sizeof(XlsxPartEntry);
    package->parts.chunkSize = 10;
    package->openEntry = -1;
    package->nextSheetId = 1;
    package->tokenizer = static_cast<XmlTokenizer*>(EngineAlloc(sizeof(XmlTokenizer)));
    QelError e = package->tokenizer ? kQelOk : generalErrMemoryError;
    if (e == kQelOk) {
        XmlTokenizerInit(package->tokenizer);
        // Worksheet parts run to a hundred megabytes; inflating them a kilobyte at a time costs
        // more than the parse.
        XmlTokenizerSetWindow(package->tokenizer, kXlsxReadWindow);
    }
    if (e == kQelOk) e = WBufInit(&package->input.text);
    if (e == kQelOk) e = WBufInit(&package->input.format);
    if (e == kQelOk && package->file.ReadAt) {
        XlsxInstallZipFunctions(package);
        package->zip = unzOpen2("", &package->zipTable);
        if (!package->zip) e = generalErrUnknownError;
    }
    if (e != kQelOk) {
        XlsxPackageFree(&package);
        return e;
    }
    *out = package;
    return kQelOk;
}

QelError XlsxPackageBuildPartMap(XlsxPackage* package) {
    if (!package->zip) return generalErrItemNotFound;
    int r = unzGoToFirstFile(package->zip);
    if (r != UNZ_OK) return XlsxZipErrorToCode(r);
    do {
        unz_file_info info{};
        r = unzGetCurrentFileInfo(package->zip, &info, nullptr, 0, nullptr, 0, nullptr, 0);
        if (r != UNZ_OK) return XlsxZipErrorToCode(r);
        // Names of any length: the directory says how long this one is.
        char* name = static_cast<char*>(EngineAlloc(size_t(info.size_filename) + 1));
        if (!name) return generalErrMemoryError;
        r = unzGetCurrentFileInfo(package->zip, &info, name, info.size_filename + 1, nullptr, 0, nullptr, 0);
        name[info.size_filename] = 0;
        XlsxPartEntry entry{name, 0, {}};
        if (r == UNZ_OK) r = unzGetFilePos(package->zip, &entry.position);
        QelError e = XlsxZipErrorToCode(r);
        bool found = false;
        if (e == kQelOk) e = ChunkArrayInsertAt(&package->parts, XlsxPartMapSearch(package, name, &found), &entry);
        if (e != kQelOk) {
            EngineFree(name);
            return e;
        }
    } while (unzGoToNextFile(package->zip) == UNZ_OK);
    return kQelOk;
}

int32_t XlsxPackageFindPart(const XlsxPackage* package, const char* name) {
    if (!package || !name) return -1;
    bool found = false;
    const uint32_t after = XlsxPartMapSearch(package, name, &found);
    return found ? int32_t(after) - 1 : -1;
}

uint32_t XlsxPackageReadPart(XlsxPackage* package, const char* name, uint8_t* buffer, uint32_t n,
                             uint32_t position, QelError* error) {
    *error = kQelOk;
    if (!package || !package->zip) return 0;
    const int32_t index = XlsxPackageFindPart(package, name);
    if (index < 0) return 0;
    unzFile zip = package->zip;
    if (index != package->openEntry || position < package->reached) {
        XlsxForgetOpenEntry(package);
        int r = unzGoToFilePos(zip, &XlsxEntryAt(package, uint32_t(index))->position);
        if (r == UNZ_OK) r = unzOpenCurrentFile(zip);
        if (r != UNZ_OK) {
            *error = zlibErrUnknownError;
            return 0;
        }
        package->openEntry = index;
        package->reached = 0;
    }
    uint8_t scratch[4095];
    while (package->reached < position) {
        const int got =
            unzReadCurrentFile(zip, scratch, unsigned(std::min<uint32_t>(position - package->reached, sizeof scratch)));
        if (got <= 0) {
            // A negative result is damage, never a count.
            *error = got < 0 ? zlibErrUnknownError : vfileErrEOF;
            XlsxForgetOpenEntry(package);
            return 0;
        }
        package->reached += uint32_t(got);
    }
    const int got = unzReadCurrentFile(zip, buffer, n);
    if (got < 0) {
        *error = zlibErrUnknownError;
        XlsxForgetOpenEntry(package);
        return 0;
    }
    if (uint32_t(got) < n) {
        // The entry was read to its end: closing it checks its CRC.
        const int r = unzCloseCurrentFile(zip);
        package->openEntry = -1;
        package->reached = 0;
        if (r != UNZ_OK) {
            *error = zlibErrUnknownError;
            return 0;
        }
        *error = vfileErrEOF;
        return uint32_t(got);
    }
    package->reached += n;
    return n;
}

const XmlCanonicalPrefix kXlsxCanonicalPrefixes[] = {
    {"http://schemas.openxmlformats.org/spreadsheetml/2006/main", ""},
    {"http://schemas.openxmlformats.org/officeDocument/2006/relationships", "r"},
    {"http://schemas.openxmlformats.org/package/2006/relationships", ""},
    {"http://schemas.openxmlformats.org/package/2006/content-types", ""},
    {"http://schemas.openxmlformats.org/drawingml/2006/main", "a"},
    {"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing", "xdr"},
    {"http://schemas.openxmlformats.org/drawingml/2006/chart", "c"},
    {"http://schemas.openxmlformats.org/markup-compatibility/2006", "mc"},
};
const uint32_t kXlsxCanonicalPrefixCount = sizeof kXlsxCanonicalPrefixes / sizeof kXlsxCanonicalPrefixes[0];

QelError XlsxPackageRestartRaw(XlsxPackage* package, const char* partName) {
    XmlTokenizerSetCanonicalPrefixes(package->tokenizer, nullptr, 0);
    package->readContext = XmlZipReadContext{package, partName, 0};
    return XmlTokenizerStart(package->tokenizer, &XmlZipReadCallback, &package->readContext) == 0
               ? kQelOk
               : generalErrMemoryError;
}

QelError XlsxPackageRestart(XlsxPackage* package, const char* partName) {
    XmlTokenizerSetCanonicalPrefixes(package->tokenizer, kXlsxCanonicalPrefixes, kXlsxCanonicalPrefixCount);
    package->readContext = XmlZipReadContext{package, partName, 0};
    return XmlTokenizerStart(package->tokenizer, &XmlZipReadCallback, &package->readContext) == 0
               ? kQelOk
               : generalErrMemoryError;
}

namespace {

enum : uint32_t {
    kPrologStart = 0, // the first byte: a byte order mark or the first character
    kPrologMarkEf,    // EF of UTF-8's mark seen
    kPrologMarkEfBb,  // EF BB seen
    kPrologMarkFf,    // FF of UTF-16LE's mark seen
    kPrologMarkFe,    // FE of UTF-16BE's mark seen
    kPrologSpace,     // between the prolog's items
    kPrologOpen,      // after '<'
    kPrologBang,      // after "<!"
    kPrologBangDash,  // after "<!-"
    kPrologComment,   // inside a comment
    kPrologPi,        // inside the XML declaration or a processing instruction
};

// One character of the prolog (a byte of UTF-8 or a UTF-16 unit; only ASCII ones matter).
XlsxPrologVerdict XlsxPrologStep(XlsxPrologScan* scan, uint32_t c) {
    switch (scan->state) {
    case kPrologSpace:
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            return kXlsxPrologMore;
        if (c != '<')
            return kXlsxPrologClean; // text before the root: the parser's to refuse
        scan->state = kPrologOpen;
        return kXlsxPrologMore;
    case kPrologOpen:
        if (c == '?') {
            scan->state = kPrologPi;
            scan->run = 0;
            return kXlsxPrologMore;
        }
        if (c == '!') {
            scan->state = kPrologBang;
            return kXlsxPrologMore;
        }
        return kXlsxPrologClean; // the root element's start tag
    case kPrologBang:
        if (c == '-') {
            scan->state = kPrologBangDash;
            return kXlsxPrologMore;
        }
        // A declaration (DOCTYPE, or ENTITY and the like standing on their own) in any case.
        if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')
            return kXlsxPrologDeclared;
        return kXlsxPrologClean;
    case kPrologBangDash:
        if (c != '-')
            return kXlsxPrologClean;
        scan->state = kPrologComment;
        scan->run = 0;
        return kXlsxPrologMore;
    case kPrologComment:
        if (c == '>' && scan->run >= 2)
            scan->state = kPrologSpace;
        else
            scan->run = c == '-' ? scan->run + 1 : 0;
        return kXlsxPrologMore;
    case kPrologPi:
        if (c == '>' && scan->run)
            scan->state = kPrologSpace;
        else
            scan->run = c == '?';
        return kXlsxPrologMore;
    default:
        return kXlsxPrologClean;
    }
}

// Parts whose names say they hold XML: every part the reader parses has one of these endings.
bool XlsxIsXmlPartName(const char* name) {
    const size_t length = std::strlen(name);
    for (const char* ending : {".xml", ".rels", ".vml"}) {
        const size_t n = std::strlen(ending);
        if (length < n)
            continue;
        bool same = true;
        for (size_t i = 0; i < n && same; ++i) {
            char c = name[length - n + i];
            if (c >= 'A' && c <= 'Z')
                c = char(c + 32);
            same = c == ending[i];
        }
        if (same)
            return true;
    }
    return false;
}

} // namespace

void XlsxPrologScanStart(XlsxPrologScan* scan) {
    *scan = XlsxPrologScan{};
    scan->state = kPrologStart;
    scan->unitBytes = 1;
}

XlsxPrologVerdict XlsxPrologFeed(XlsxPrologScan* scan, const uint8_t* bytes, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        if (++scan->bytes > kXlsxMaxPrologBytes)
            return kXlsxPrologTooLong;
        const uint8_t b = bytes[i];
        uint32_t c = b;
        switch (scan->state) {
        case kPrologStart:
            scan->state = b == 0xEF   ? kPrologMarkEf
                          : b == 0xFF ? kPrologMarkFf
                          : b == 0xFE ? kPrologMarkFe
                                      : kPrologSpace;
            if (scan->state != kPrologSpace)
                continue;
            break;
        case kPrologMarkEf:
            if (b != 0xBB)
                return kXlsxPrologClean;
            scan->state = kPrologMarkEfBb;
            continue;
        case kPrologMarkEfBb:
            if (b != 0xBF)
                return kXlsxPrologClean;
            scan->state = kPrologSpace;
            continue;
        case kPrologMarkFf:
        case kPrologMarkFe:
            if (b != (scan->state == kPrologMarkFf ? 0xFE : 0xFF))
                return kXlsxPrologClean;
            scan->bigEndian = scan->state == kPrologMarkFe;
            scan->unitBytes = 2;
            scan->state = kPrologSpace;
            continue;
        default:
            if (scan->unitBytes == 2) {
                if (!scan->half) {
                    scan->half = 0x100u | b;
                    continue;
                }
                const uint32_t first = scan->half & 0xFF;
                scan->half = 0;
                c = scan->bigEndian ? (first << 8 | b) : (uint32_t(b) << 8 | first);
            }
            break;
        }
        const XlsxPrologVerdict verdict = XlsxPrologStep(scan, c);
        if (verdict != kXlsxPrologMore)
            return verdict;
    }
    return kXlsxPrologMore;
}

QelError XlsxPackageCheckDeclarations(XlsxPackage* package) {
    if (!package || !package->zip)
        return kQelOk;
    // The head is enough: a declaration can only stand before the root element, and most parts
    // reach their root within the first few dozen bytes.
    uint8_t buffer[1024];
    QelError result = kQelOk;
    for (uint32_t i = 0; i < package->parts.count && result == kQelOk; ++i) {
        const char* name = XlsxEntryAt(package, i)->name;
        if (!XlsxIsXmlPartName(name))
            continue;
        XlsxPrologScan scan;
        XlsxPrologScanStart(&scan);
        XlsxPrologVerdict verdict = kXlsxPrologMore;
        uint32_t position = 0;
        while (verdict == kXlsxPrologMore) {
            QelError error = kQelOk;
            const uint32_t got = XlsxPackageReadPart(package, name, buffer, sizeof buffer, position, &error);
            // A damaged entry is reported by the reader that needs it; a part nobody reads stays
            // as harmless as it was.
            if (error != kQelOk && error != vfileErrEOF)
                break;
            verdict = XlsxPrologFeed(&scan, buffer, got);
            position += got;
            if (error == vfileErrEOF || got < sizeof buffer)
                break;
        }
        if (verdict == kXlsxPrologDeclared || verdict == kXlsxPrologTooLong)
            result = sheetErrUnsupportedFeatures;
    }
    XlsxForgetOpenEntry(package);
    return result;
}

QelError XlsxPackageReopen(XlsxPackage* package, const EngineFileIo* file) {
    if (!package || !file) return generalErrInvalidParameter;
    XlsxInstallZipFunctions(package);
    package->opening = file;
    package->openError = kQelOk;
    unzFile fresh = unzOpen2("", &package->zipTable);
    package->opening = &package->file;
    // The old archive stays until the new one is open and mapped: the next save copies its parts.
    if (!fresh)
        return package->openError != kQelOk ? package->openError : generalErrUnknownError;
    XlsxForgetOpenEntry(package);
    unzFile oldZip = package->zip;
    ChunkArray oldParts = package->parts;
    package->parts.count = 0;
    package->parts.capacity = 0;
    package->parts.data = nullptr;
    package->zip = fresh;
    const QelError e = XlsxPackageBuildPartMap(package);
    if (e != kQelOk) {
        // A map half built would hide parts from the next save, which would then drop them.
        XlsxPartMapClear(package);
        unzClose(fresh);
        package->zip = oldZip;
        package->parts = oldParts;
        return e;
    }
    if (oldZip)
        unzClose(oldZip);
    std::swap(package->parts, oldParts);
    XlsxPartMapClear(package);
    package->parts = oldParts;
    package->file = *file;
    package->host.sourceFile = *file;
    return kQelOk;
}

void XlsxPackageFree(XlsxPackage** pointer) {
    if (!pointer || !*pointer) return;
    XlsxPackage* package = *pointer;
    for (char*& path : package->partPaths) {
        EngineFree(path);
        path = nullptr;
    }
    XlsxForgetOpenEntry(package);
    XlsxPartMapClear(package);
    if (package->zip) unzClose(package->zip);
    if (package->tokenizer) {
        XmlTokenizerFree(package->tokenizer);
        EngineFree(package->tokenizer);
    }
    WBufFree(&package->input.text);
    WBufFree(&package->input.format);
    EngineAllocator allocator = package->host.allocator;
    allocator.free(allocator.user, package);
    *pointer = nullptr;
}

QelError XlsxSheetPartNew(XlsxPackage* package, XlsxSheetPart** out, uint32_t chartsheet) {
    *out = nullptr;
    auto* part = static_cast<XlsxSheetPart*>(EngineAlloc(sizeof(XlsxSheetPart)));
    if (!part) return generalErrMemoryError;
    std::memset(part, 0, sizeof *part);
    part->package = package;
    part->sheetId = package->nextSheetId++;
    part->kind = chartsheet ? kXlsxSheetChartsheet : kXlsxSheetWorksheet;
    part->drawingIds.allocator = &package->host.allocator;
    part->drawingIds.elementSize = sizeof(char*);
    part->drawingIds.chunkSize = 10;
    *out = part;
    return kQelOk;
}

bool XlsxSheetHasNoPart(const XlsxSheetPart* part) {
    // Parts made in the program are worksheets or chart sheets from the start.
    return part && !part->path && part->kind == kXlsxSheetOther;
}

void XlsxCommentSetSaved(CommentEntry* entry, uint32_t column, uint32_t row) {
    entry->reader[0] = reinterpret_cast<void*>(uintptr_t(column) + 1);
    entry->reader[1] = reinterpret_cast<void*>(uintptr_t(row) + 1);
}

bool XlsxCommentSaved(const CommentEntry* entry, uint32_t* column, uint32_t* row) {
    const uintptr_t c = reinterpret_cast<uintptr_t>(entry->reader[0]);
    const uintptr_t r = reinterpret_cast<uintptr_t>(entry->reader[1]);
    if (!c || !r) return false;
    *column = uint32_t(c - 1);
    *row = uint32_t(r - 1);
    return true;
}

bool XlsxSheetPartSameId(const XlsxSheetPart* a, const XlsxSheetPart* b) {
    return a && b && a->sheetId == b->sheetId;
}

void* StoreWord(void** pointer, void* value) {
    *pointer = value;
    return pointer;
}

void XlsxSheetPartFree(void** pointer) {
    if (!pointer || !*pointer) return;
    auto* part = static_cast<XlsxSheetPart*>(*pointer);
    RcStrRelease(&part->path);
    RcStrRelease(&part->relId);
    RcStrRelease(&part->commentsPath);
    RcStrRelease(&part->vmlDrawingPath);
    for (uint32_t i = 0; i < part->drawingIds.count; ++i)
        EngineFree(*static_cast<char**>(ChunkArrayAt(&part->drawingIds, i)));
    ChunkArrayFree(&part->drawingIds);
    EngineFree(part);
    *pointer = nullptr;
}

QelError DocumentOpenXlsx(const EngineHost* host, const EngineLocale* locale, Document** out,
                          const XlsxChartPartCallbacks* charts) {
    if (!out) return generalErrInvalidParameter;
    *out = nullptr;
    if (!host || !host->allocator.alloc || !host->allocator.free) return generalErrInvalidParameter;
    auto* document = static_cast<Document*>(host->allocator.alloc(host->allocator.user, sizeof(Document)));
    if (!document) return generalErrMemoryError;
    std::memset(document, 0, sizeof *document);
    document->backEnd = kBackEndInMemory;
    document->host = *host;
    XlsxPackage* package = nullptr;
    QelError e = XlsxPackageCreate(&document->host, &package);
    if (e == kQelOk) e = XlsxPackageBuildPartMap(package);
    // Before any part is parsed: a package whose XML declares a document type is refused whole.
    if (e == kQelOk)
        e = XlsxPackageCheckDeclarations(package);
    if (e == kQelOk) {
        if (charts) package->charts = *charts;
        document->packageStore = package;
        WorkbookLoaderRecord loader{package,          kWorkbookMaxColumns, kWorkbookMaxRows, XlsxLoadWorkbook,
                                    XlsxSaveWorkbook, reinterpret_cast<void*>(&XlsxSheetPartSameId)};
        SheetCallbacks callbacks{};
        callbacks.words[1] = reinterpret_cast<void*>(&XlsxLoadWorksheet);
        callbacks.words[2] = reinterpret_cast<void*>(&XlsxSheetPartNew);
        callbacks.words[3] = reinterpret_cast<void*>(&StoreWord);
        callbacks.words[4] = reinterpret_cast<void*>(&XlsxSheetPartFree);
        callbacks.words[5] = reinterpret_cast<void*>(&XlsxLoadChartsheetDrawing);
        callbacks.words[6] = reinterpret_cast<void*>(&XlsxLoadWorksheetDrawings);
        callbacks.words[7] = package->charts.loadChart;
        callbacks.words[8] = package->charts.chartCreated;
        callbacks.words[9] = reinterpret_cast<void*>(&XlsxNewDrawingRelId);
        Workbook* book = nullptr;
        e = WorkbookCreate(&document->host, locale, document, kWorkbookLoad, &loader, &callbacks, &book);
    }
    if (e != kQelOk) {
        document->packageStore = nullptr;
        XlsxPackageFree(&package);
        host->allocator.free(host->allocator.user, document);
        return e;
    }
    *out = document;
    return kQelOk;
}
