// The check a saved file passes before it may replace the document: the file is opened again as an
// open would begin, cheaply. An .xls: the compound file's directory, the workbook stream's globals
// up to their EOF, and each sheet from the BOF at its recorded position record by record to its EOF. An .xlsx: the zip directory,
// the content types and the part map. A save that fails it never replaces the original.
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/base/ByteOrder.h"
#include "workbook/fileio/CfbFile.h"
#include "workbook/engine/DocumentCalls.h"
#include "workbook/fileio/DocumentSave.h"
#include "workbook/fileio/XlsDocument.h"
#include "workbook/fileio/XlsxPackage.h"

namespace {

constexpr uint16_t kCheckBof = 0x0809, kCheckEof = 0x000A, kCheckBoundSheet = 0x0085;

QelError CheckRead(CfbStream* stream, uint64_t size, uint64_t at, void* buffer, uint32_t count) {
    if (at > size || count > size - at) return sheetErrSaveNotReadable;
    QelError e = kQelOk;
    if (CfbStreamRead(stream, buffer, count, at, &e) != count) return sheetErrSaveNotReadable;
    return e == kQelOk ? kQelOk : sheetErrSaveNotReadable;
}

QelError CheckWorkbookStream(CfbStream* stream, std::vector<uint64_t>* bofs) {
    const uint64_t size = CfbStreamGetSize(stream);
    uint8_t head[8];
    if (CheckRead(stream, size, 0, head, 4) != kQelOk || ReadU16LE(head) != kCheckBof) return sheetErrSaveNotReadable;
    uint32_t sheets = 0;
    // The globals, record by record: every length inside the stream, an EOF before its end.
    for (uint64_t at = 0;;) {
        if (CheckRead(stream, size, at, head, 4) != kQelOk) return sheetErrSaveNotReadable;
        const uint16_t type = ReadU16LE(head), length = ReadU16LE(head + 2);
        if (length > kBiffMaxBody || at + 4 + length > size) return sheetErrSaveNotReadable;
        if (type == kCheckBoundSheet) {
            // The position is never encrypted, nor is a BOF's header.
            uint8_t position[4];
            if (length < 8 || CheckRead(stream, size, at + 4, position, 4) != kQelOk) return sheetErrSaveNotReadable;
            const uint64_t bof = ReadU32LE(position);
            uint8_t sheetHead[4];
            if (CheckRead(stream, size, bof, sheetHead, 4) != kQelOk || ReadU16LE(sheetHead) != kCheckBof ||
                ReadU16LE(sheetHead + 2) < 8 || bof + 4 + ReadU16LE(sheetHead + 2) > size)
                return sheetErrSaveNotReadable;
            bofs->push_back(bof);
            ++sheets;
        }
        at += 4 + length;
        if (type == kCheckEof) break;
    }
    return sheets ? kQelOk : sheetErrSaveNotReadable;
}

// Record headers read through a window of the stream, so a walk over every record costs a few
// large reads rather than one per record.
struct CheckWindow {
    CfbStream* stream;
    uint64_t size;
    uint64_t start = 0;
    uint32_t count = 0;
    uint8_t bytes[65536];

    QelError Header(uint64_t at, uint16_t* type, uint16_t* length) {
        if (at < start || at + 4 > start + count) {
            if (at > size || size - at < 4) return sheetErrSaveNotReadable;
            start = at;
            count = uint32_t(size - at < sizeof bytes ? size - at : sizeof bytes);
            if (CheckRead(stream, size, start, bytes, count) != kQelOk) return sheetErrSaveNotReadable;
        }
        *type = ReadU16LE(bytes + (at - start));
        *length = ReadU16LE(bytes + (at - start) + 2);
        return kQelOk;
    }
};

// Each sheet, from the BOF its BOUNDSHEET names, record by record to its EOF inside the stream: a
// write the device lost inside a sheet leaves the globals and the sheet's first record whole, and
// the next open would stop on the gap.
QelError CheckSheetRecords(CfbStream* stream, const std::vector<uint64_t>& bofs) {
    auto window = std::make_unique<CheckWindow>();
    window->stream = stream;
    window->size = CfbStreamGetSize(stream);
    uint16_t type = 0, length = 0;
    for (const uint64_t bof : bofs) {
        // Nested BOF..EOF pairs (a chart inside a sheet) end before the sheet's own EOF.
        uint32_t depth = 0;
        for (uint64_t at = bof;; at += 4 + length) {
            if (window->Header(at, &type, &length) != kQelOk) return sheetErrSaveNotReadable;
            if (length > kBiffMaxBody || at + 4 + length > window->size) return sheetErrSaveNotReadable;
            if (type == kCheckBof) ++depth;
            if (type == kCheckEof && --depth == 0) break;
        }
    }
    return kQelOk;
}

QelError CheckXls(const EngineHost* host, const BiffStream* file) {
    CfbConfig config{*file, host->allocator, 0};
    CfbFile* cfb = nullptr;
    CfbStorage* root = nullptr;
    CfbStream* stream = nullptr;
    QelError e = CfbOpen(&config, &cfb, &root);
    if (e == kQelOk) e = XlsDocOpenWorkbookStream(root, &stream);
    std::vector<uint64_t> bofs;
    if (e == kQelOk) e = CheckWorkbookStream(stream, &bofs);
    if (e == kQelOk) e = CheckSheetRecords(stream, bofs);
    if (stream) CfbStreamClose(stream);
    if (root) CfbStorageClose(root);
    if (cfb) CfbClose(cfb);
    return e == kQelOk || e == generalErrMemoryError ? e : sheetErrSaveNotReadable;
}

QelError CheckXlsx(const EngineHost* documentHost, const BiffStream* file) {
    EngineHost host = *documentHost;
    host.sourceFile = EngineFileIo{file->read, nullptr, file->getSize, nullptr, nullptr, file->user};
    XlsxPackage* package = nullptr;
    QelError e = XlsxPackageCreate(&host, &package);
    if (e == kQelOk && !package->zip) e = sheetErrSaveNotReadable;
    if (e == kQelOk && package->parts.count == 0) e = XlsxPackageBuildPartMap(package);
    const char* workbook = nullptr;
    if (e == kQelOk) e = XlsxGetPartByKind(package, kXlsxPartWorkbook, &workbook);
    if (e == kQelOk && !workbook) e = sheetErrSaveNotReadable;
    XlsxPackageFree(&package);
    return e == kQelOk || e == generalErrMemoryError ? e : sheetErrSaveNotReadable;
}

} // namespace

QelError DocumentCheckSaved(Document* document, const BiffStream* file) {
    if (!document || !file || !file->read || !file->getSize) return generalErrInvalidParameter;
    if (XlsDocument* xls = DocumentAsXls(document)) return CheckXls(&xls->host, file);
    return CheckXlsx(&document->host, file);
}
