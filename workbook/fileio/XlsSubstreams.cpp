// Whole sheets in the workbook stream: removing a sheet's BOUNDSHEET record and its BOF..EOF
// substream (embedded chart substreams included), and adding a BOUNDSHEET with a new substream.
// Every byte count added or removed is reported to the position shift.
#include <cstring>

#include "foundation/base/ByteOrder.h"
#include "workbook/base/WStr.h"
#include "workbook/base/BiffString.h"
#include "workbook/fileio/XlsDocument.h"

namespace {

// The length of the BOF..EOF substream at position, nested substreams included; every header is
// checked against the stream's size.
QelError SubstreamSpan(BiffStream* stream, uint32_t position, uint32_t* length) {
    const uint64_t size = stream->getSize(stream->user);
    uint32_t depth = 0;
    for (uint64_t at = position; at + 4 <= size;) {
        uint16_t type = 0, body = 0;
        QelError e = BiffReadRecordHeader(stream, uint32_t(at), &type, &body);
        if (e != kQelOk) return e;
        if (at == position && type != kBiffRecBof) return generalErrUnknownError;
        at += 4 + uint64_t(body);
        if (at > size) return generalErrUnknownError;
        if (type == kBiffRecBof) ++depth;
        else if (type == kBiffRecEof && --depth == 0) {
            *length = uint32_t(at - position);
            return kQelOk;
        }
    }
    return generalErrUnknownError;
}

// A sheet whose substream goes keeps no stream positions: the shift must neither move them nor
// write through them.
void ForgetSheetPositions(XlsDocument* doc, uint32_t boundSheetPosition) {
    if (!doc) return;
    for (uint32_t i = 0; i < doc->sheetVec.count; ++i) {
        XlsSheet* sheet = doc->sheets[i];
        if (sheet->boundSheetPosition != boundSheetPosition) continue;
        sheet->bofPosition = sheet->boundSheetPosition = sheet->indexPosition = 0;
        sheet->window2Position = sheet->notePosition = 0;
        sheet->nameSize = 0;
        sheet->charts.count = 0;
    }
}

} // namespace

QelError XlsRemoveSheetSubstream(BiffStream* stream, uint32_t boundSheetPosition, XlsShiftCallback shift,
                                 XlsDocument* document) {
    ExtentStream* extent = BiffGetExtentStream(stream);
    if (!extent) return generalErrNotImplemented;
    uint16_t type = 0, length = 0;
    QelError e = BiffReadRecordHeader(stream, boundSheetPosition, &type, &length);
    if (e != kQelOk) return e;
    if (type != kBiffRecBoundSheet || length < 8) return generalErrUnknownError;
    uint32_t ply = 0;
    BiffSetRawRead(stream, 1);
    e = StreamReadU32(stream, boundSheetPosition + 4, &ply);
    BiffSetRawRead(stream, 0);
    if (e != kQelOk) return e;
    // The substream lies behind the globals, so removing it leaves the BOUNDSHEET where it is.
    if (ply <= boundSheetPosition) return generalErrUnknownError;
    uint32_t span = 0;
    if ((e = SubstreamSpan(stream, ply, &span)) != kQelOk) return e;
    ForgetSheetPositions(document, boundSheetPosition);
    if ((e = ExtentStreamDelete(extent, ply, span)) != kQelOk) return e;
    if (shift && (e = shift(document, ply + span, -int32_t(span))) != kQelOk) return e;
    const uint32_t size = 4u + length;
    if ((e = ExtentStreamDelete(extent, boundSheetPosition, size)) != kQelOk) return e;
    return shift ? shift(document, boundSheetPosition + size, -int32_t(size)) : kQelOk;
}

QelError XlsCreateSheetSubstream(BiffStream* stream, uint8_t* buffer, uint32_t boundSheetPosition,
                                 uint32_t substreamPosition, uint32_t* bofPosition, uint32_t* indexPosition,
                                 uint32_t* tailPosition, const WCHAR* name, uint32_t nameLength,
                                 XlsShiftCallback shift, XlsDocument* document, uint32_t sheetType) {
    ExtentStream* extent = BiffGetExtentStream(stream);
    if (!extent || !document) return generalErrNotImplemented;
    if (!name || nameLength == 0 || nameLength > 31) return generalErrInvalidParameter;
    if (substreamPosition < boundSheetPosition) return generalErrInvalidParameter;
    const uint64_t size = stream->getSize(stream->user);
    if (boundSheetPosition > size || substreamPosition > size) return generalErrInvalidParameter;
    // The new substream is made in a stream of its own and moved in whole.
    BiffStream* scratch = nullptr;
    QelError e = BiffStreamCreateEmpty(&document->host, &scratch);
    if (e != kQelOk) return e;
    uint32_t length = 0, index = 0, window2 = 0;
    e = XlsWriteNewSheetStream(&document->host, scratch, buffer, 0, 0x00B6, &length, &index, &window2, sheetType);
    uint8_t* bytes = nullptr;
    if (e == kQelOk && length == 0) e = generalErrInvalidParameter; // a type no substream is made for
    if (e == kQelOk && !(bytes = static_cast<uint8_t*>(document->host.allocator.alloc(document->host.allocator.user, length))))
        e = generalErrMemoryError;
    if (e == kQelOk) e = StreamReadExact(scratch, 0, bytes, length);
    BiffStreamClose(&scratch);
    // The BOUNDSHEET goes in front of the substream, which moves behind it by its size.
    uint8_t record[4 + 8 + 2 * 31];
    uint32_t recordSize = 0;
    if (e == kQelOk) {
        const uint32_t body = 6 + BiffPutString(record + 10, true, name, nameLength);
        recordSize = 4 + body;
        WriteU16LE(record, kBiffRecBoundSheet);
        WriteU16LE(record + 2, uint16_t(body));
        WriteU32LE(record + 4, substreamPosition + recordSize);
        record[8] = 0; // visible
        record[9] = uint8_t(sheetType);
        if (ExtentStreamInsert(extent, record, recordSize, boundSheetPosition, &e) != recordSize && e == kQelOk)
            e = generalErrUnknownError;
        if (e == kQelOk && shift) e = shift(document, boundSheetPosition, int32_t(recordSize));
    }
    const uint32_t bof = substreamPosition + recordSize;
    if (e == kQelOk) {
        // lbPlyPos is never enciphered: written raw over what the insertion put there.
        BiffSetRawWrite(stream, 1);
        e = StreamWriteU32(stream, boundSheetPosition + 4, bof);
        BiffSetRawWrite(stream, 0);
    }
    if (e == kQelOk && ExtentStreamInsert(extent, bytes, length, bof, &e) != length && e == kQelOk)
        e = generalErrUnknownError;
    if (bytes) document->host.allocator.free(document->host.allocator.user, bytes);
    if (e == kQelOk && shift) e = shift(document, bof, int32_t(length));
    if (e != kQelOk) return e;
    if (bofPosition) *bofPosition = bof;
    if (indexPosition) *indexPosition = sheetType == 0 ? bof + index : 0;
    if (tailPosition) *tailPosition = sheetType == 0 ? bof + window2 : 0;
    return kQelOk;
}
