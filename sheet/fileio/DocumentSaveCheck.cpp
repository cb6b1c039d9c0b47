// The check a saved file passes before it may replace the document: the file is opened again as an
// open would begin, cheaply. An .xls: the compound file's directory, the workbook stream's globals
// up to their EOF, and at each sheet's recorded position a BOF record. An .xlsx: the zip directory,
// the content types and the part map. A save that fails it never replaces the original.
#include <cstring>

#include "foundation/base/ByteOrder.h"
#include "sheet/fileio/CfbFile.h"
#include "sheet/engine/DocumentServices.h"
#include "sheet/fileio/XlsDocument.h"
#include "sheet/fileio/XlsxPackage.h"

namespace {

constexpr uint16_t kCheckBof = 0x0809, kCheckEof = 0x000A, kCheckBoundSheet = 0x0085;

QelError CheckRead(CfbStream* stream, uint64_t size, uint64_t at, void* buffer, uint32_t count) {
    if (at > size || count > size - at) return sheetErrSaveNotReadable;
    QelError e = kQelOk;
    if (CfbStreamRead(stream, buffer, count, at, &e) != count) return sheetErrSaveNotReadable;
    return e == kQelOk ? kQelOk : sheetErrSaveNotReadable;
}

QelError CheckWorkbookStream(CfbStream* stream) {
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
            ++sheets;
        }
        at += 4 + length;
        if (type == kCheckEof) break;
    }
    return sheets ? kQelOk : sheetErrSaveNotReadable;
}

QelError CheckXls(const EngineHost* host, const BiffStream* file) {
    CfbConfig config{*file, host->allocator, 0};
    CfbFile* cfb = nullptr;
    CfbStorage* root = nullptr;
    CfbStream* stream = nullptr;
    QelError e = CfbOpen(&config, &cfb, &root);
    if (e == kQelOk) e = XlsDocOpenWorkbookStream(root, &stream);
    if (e == kQelOk) e = CheckWorkbookStream(stream);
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
