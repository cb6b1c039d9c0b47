// Chart records read and written in place in the workbook stream: the BRAI record that links a
// series to its data, an axis value, the fill of a GELFRAME's drawing properties, and the check for
// chart kinds the chart engine does not draw. Every count is bounded by the body it lies in.
#include <cmath>
#include <cstring>

#include "foundation/base/ByteOrder.h"
#include "workbook/fileio/XlsDocument.h"

namespace {

constexpr uint16_t kXlsChartSeriesRec = 0x1003, kXlsChartBarRec = 0x1017, kXlsChartLineRec = 0x1018, kXlsChartScatterRec = 0x101B,
                   kXlsChartCrtLineRec = 0x101C, kXlsChartRadarRec = 0x103E, kXlsChartSurfRec = 0x103F, kXlsChartRadarAreaRec = 0x1040,
                   kXlsChartBopPopRec = 0x1061;

} // namespace

QelError XlsReadBraiRecord(BiffStream* stream, uint8_t* buffer, uint32_t position, XlsBraiRecord* out) {
    *out = XlsBraiRecord{};
    QelError e = BiffReadRecord(stream, position, buffer, kBiffWholeBody);
    if (e != kQelOk) return e;
    const uint32_t length = ReadU16LE(buffer + 2);
    if (ReadU16LE(buffer) != kBiffRecBrai || length < 8) return generalErrUnknownError;
    const uint8_t* b = buffer + 4;
    out->id = b[0];
    out->rt = b[1];
    out->grbit = uint16_t(ReadU16LE(b + 2));
    out->ifmt = uint16_t(ReadU16LE(b + 4));
    out->cce = uint16_t(ReadU16LE(b + 6));
    if (out->rt == 2) {
        // The formula's length is bounded by the record's body.
        if (out->cce > length - 8) return generalErrUnknownError;
        out->formula = b + 8;
    }
    return kQelOk;
}

QelError XlsWriteBraiRecord(const XlsBraiRecord* brai, uint8_t* buffer, BiffStream* stream, uint32_t position,
                            XlsShiftCallback shift, XlsDocument* document) {
    const uint32_t cce = brai->rt == 2 ? brai->cce : 0;
    if (8 + cce > kBiffMaxBody || (cce && !brai->formula)) return generalErrInvalidParameter;
    uint16_t type = 0, oldLength = 0;
    QelError e = BiffReadRecordHeader(stream, position, &type, &oldLength);
    if (e != kQelOk) return e;
    if (type != kBiffRecBrai) return generalErrUnknownError;
    // The formula may lie in the buffer already (a record read and written back).
    if (cce) memmove(buffer + 12, brai->formula, cce);
    WriteU16LE(buffer, kBiffRecBrai);
    WriteU16LE(buffer + 2, uint16_t(8 + cce));
    buffer[4] = brai->id;
    buffer[5] = brai->rt;
    WriteU16LE(buffer + 6, brai->grbit);
    WriteU16LE(buffer + 8, brai->ifmt);
    WriteU16LE(buffer + 10, uint16_t(cce));
    if ((e = BiffRewriteRecord(stream, position, buffer, oldLength, nullptr)) != kQelOk) return e;
    const int32_t delta = int32_t(8 + cce) - int32_t(oldLength);
    // A record rewritten with another length is reported at its old end.
    return delta && shift ? shift(document, position + 4 + oldLength, delta) : kQelOk;
}

QelError XlsReadAxisValue(BiffStream* stream, uint32_t position, double* out, uint32_t powerOfTen) {
    uint8_t bytes[8];
    QelError e = StreamReadDouble(stream, position, bytes);
    if (e != kQelOk) return e;
    double v = 0;
    memcpy(&v, bytes, 8);
    *out = powerOfTen ? std::pow(10.0, v) : v;
    return kQelOk;
}

QelError XlsReadFillProperties(BiffStream* stream, uint32_t position, uint32_t length, XlsFillProperties* out) {
    *out = XlsFillProperties{2, 255, 0, 0, 0};
    if (length > kBiffMaxBody) return generalErrUnknownError;
    uint8_t body[kBiffMaxBody];
    QelError e = StreamReadExact(stream, position + 4, body, length);
    if (e != kQelOk) return e;
    for (uint32_t at = 0; at + 8 <= length;) {
        const uint32_t instance = ReadU16LE(body + at) >> 4;
        const uint32_t type = ReadU16LE(body + at + 2);
        const uint32_t size = ReadU32LE(body + at + 4);
        if (size == 0) break;
        // A drawing record is bounded by the GELFRAME's body.
        if (size > length - at - 8) return generalErrUnknownError;
        if (type == 0xF00B) {
            const uint8_t* p = body + at + 8;
            const uint32_t count = instance < size / 6 ? instance : size / 6;
            for (uint32_t i = 0; i < count; ++i, p += 6) {
                const uint16_t id = uint16_t(ReadU16LE(p));
                const uint32_t value = ReadU32LE(p + 2);
                if (id & 0x8000) continue; // complex data lies behind the table
                const uint16_t pid = id & 0x3FFF;
                if (pid == 0x0180) {
                    out->kind = value == 0 ? 2 : 0;
                } else if (pid == 0x0181) {
                    out->red = uint8_t(value);
                    out->green = uint8_t(value >> 8);
                    out->blue = uint8_t(value >> 16);
                    out->mode = uint8_t(value >> 24);
                } else {
                    break;
                }
            }
        }
        at += 8 + size;
    }
    return kQelOk;
}

QelError XlsChartHasUnsupportedType(BiffStream* stream, uint32_t position, uint8_t* flag) {
    *flag = 0;
    const uint64_t size = stream->getSize(stream->user);
    uint32_t series = 0;
    bool bar = false, line = false;
    for (uint64_t at = position; at + 4 <= size;) {
        uint16_t type = 0, length = 0;
        QelError e = BiffReadRecordHeader(stream, uint32_t(at), &type, &length);
        if (e != kQelOk) return e;
        if (length > kBiffMaxBody || at + 4 + length > size) return generalErrUnknownError;
        const uint32_t body = uint32_t(at) + 4;
        at += 4 + uint64_t(length);
        switch (type) {
        case kBiffRecEof: return kQelOk;
        case kXlsChartSeriesRec: ++series; break;
        case kXlsChartBarRec: bar = true; break;
        case kXlsChartLineRec: line = true; break;
        case kXlsChartScatterRec: {
            uint16_t bubbles = 0;
            if (length >= 6 && (e = StreamReadU16(stream, body + 4, &bubbles)) != kQelOk) return e;
            if (bubbles) *flag = 1;
            break;
        }
        case kXlsChartRadarRec:
        case kXlsChartSurfRec:
        case kXlsChartRadarAreaRec:
        case kXlsChartBopPopRec: *flag = 1; break;
        case kXlsChartCrtLineRec: {
            uint16_t id = 0;
            if (length >= 2 && (e = StreamReadU16(stream, body, &id)) != kQelOk) return e;
            // High-low lines over bars and lines with four or five series: a stock chart with volume.
            if (id == 1 && bar && line && (series == 4 || series == 5)) *flag = 1;
            break;
        }
        default: break;
        }
        if (*flag) return kQelOk;
    }
    return kQelOk;
}
