// The test-side walker of .xls workbook streams (see the header). It reads the bytes itself and
// shares nothing with the back-end's record code but the document's list of stored positions.
#include "workbook/fileio/testing/XlsStreamWalker.h"

#include <cstdio>
#include <set>

#include "workbook/fileio/BiffRecord.h"
#include "workbook/fileio/XlsDocument.h"

namespace {

uint32_t WalkerU16(const std::vector<uint8_t>& s, uint64_t at) {
    return at + 2 <= s.size() ? uint32_t(s[at] | (s[at + 1] << 8)) : 0xFFFFFFFFu;
}

uint32_t WalkerU32(const std::vector<uint8_t>& s, uint64_t at) {
    if (at + 4 > s.size()) return 0xFFFFFFFFu;
    return uint32_t(s[at]) | (uint32_t(s[at + 1]) << 8) | (uint32_t(s[at + 2]) << 16) | (uint32_t(s[at + 3]) << 24);
}

std::string WalkerSay(const char* format, uint64_t a = 0, uint64_t b = 0, uint64_t c = 0) {
    char line[256];
    snprintf(line, sizeof(line), format, (unsigned long long)a, (unsigned long long)b, (unsigned long long)c);
    return std::string(line) + "\n";
}

bool WalkerIsCell(uint32_t type) {
    switch (type) {
    case 0x0006: case 0x0206: case 0x0406: case 0x00BD: case 0x00BE: case 0x00D6: case 0x00FD: case 0x0201:
    case 0x0203: case 0x0204: case 0x0205: case 0x027E:
        return true;
    default:
        return false;
    }
}

bool WalkerIsEndMarker(uint32_t type) {
    return type == 0x023E || type == 0x00EC || type == 0x01C2 || type == 0x00B0 || type == 0x00B1;
}

// One worksheet: the records of its substream (nested substreams passed over whole).
std::string WalkerCheckSheet(const std::vector<uint8_t>& s, const XlsWalkerSheet& sheet) {
    std::string out;
    std::set<uint32_t> starts;
    std::vector<uint32_t> rows; // positions of ROW records in the cell table
    uint32_t dimensions = 0, tableEnd = 0;
    for (uint64_t at = sheet.bof; at < sheet.end;) {
        const uint32_t type = WalkerU16(s, at), length = WalkerU16(s, at + 2);
        starts.insert(uint32_t(at));
        if (at != sheet.bof && type == 0x0809) {
            // A chart's substream: up to its own EOF.
            int depth = 0;
            for (; at + 4 <= sheet.end;) {
                const uint32_t t = WalkerU16(s, at);
                at += 4 + WalkerU16(s, at + 2);
                if (t == 0x0809) ++depth;
                if (t == 0x000A && --depth == 0) break;
            }
            continue;
        }
        if (type == 0x0200 && !dimensions) dimensions = uint32_t(at);
        if (dimensions && !tableEnd && WalkerIsEndMarker(type)) tableEnd = uint32_t(at);
        if (dimensions && !tableEnd && type == 0x0208) rows.push_back(uint32_t(at));
        at += 4 + uint64_t(length);
    }
    if (!sheet.index) return WalkerSay("sheet at %llu: no INDEX", sheet.bof);
    if (sheet.index != sheet.afterBof)
        out += WalkerSay("sheet at %llu: INDEX at %llu, not after BOF (or UNCALCED) at %llu", sheet.bof, sheet.index,
                         sheet.afterBof);
    if (!dimensions || !tableEnd) return out + WalkerSay("sheet at %llu: no cell table", sheet.bof);
    const uint32_t length = WalkerU16(s, sheet.index + 2);
    const uint32_t mic = WalkerU32(s, sheet.index + 8), mac = WalkerU32(s, sheet.index + 12);
    if (mac > 0x10000 || mic > mac) return out + WalkerSay("INDEX at %llu: rows %llu to %llu", sheet.index, mic, mac);
    const uint32_t blocks = (mac - mic + 31) / 32;
    if (length != (blocks + 4) * 4)
        return out + WalkerSay("INDEX at %llu: length %llu for %llu blocks", sheet.index, length, blocks);
    std::set<uint32_t> reached;
    uint32_t previous = 0;
    for (uint32_t k = 0; k < blocks; ++k) {
        const uint32_t d = WalkerU32(s, sheet.index + 20 + 4 * k);
        if (!starts.count(d) || WalkerU16(s, d) != 0x00D7 || d < dimensions || d > tableEnd) {
            out += WalkerSay("INDEX at %llu: block %llu leads to %llu, no DBCELL of the cell table", sheet.index, k, d);
            continue;
        }
        if (d <= previous) out += WalkerSay("INDEX at %llu: block %llu not behind the one before", sheet.index, k);
        previous = d;
        const uint32_t dl = WalkerU16(s, d + 2), back = WalkerU32(s, d + 4);
        const uint32_t entries = dl >= 4 ? (dl - 4) / 2 : 0;
        if (dl < 4 || dl % 2 || entries > 32) {
            out += WalkerSay("DBCELL at %llu: length %llu", d, dl);
            continue;
        }
        if (back > d || !starts.count(d - back) || d - back < dimensions) {
            out += WalkerSay("DBCELL at %llu: back distance %llu leads to no record of the table", d, back);
            continue;
        }
        uint32_t at = d - back, count = 0;
        int64_t last = -1;
        while (at < d && WalkerU16(s, at) == 0x0208) {
            const uint32_t row = WalkerU16(s, at + 4);
            if (row < mic + 32 * k || row >= mic + 32 * k + 32)
                out += WalkerSay("ROW at %llu: row %llu outside block %llu", at, row, k);
            if (int64_t(row) <= last) out += WalkerSay("ROW at %llu: row %llu out of order", at, row);
            last = row;
            reached.insert(at);
            ++count;
            at += 20;
        }
        if (count > entries) out += WalkerSay("DBCELL at %llu: %llu ROW records, %llu entries", d, count, entries);
        while (at < d) {
            if (WalkerU16(s, at) == 0x0208) out += WalkerSay("ROW at %llu: among the block's cells", at);
            at += 4 + WalkerU16(s, at + 2);
        }
        if (at != d) out += WalkerSay("DBCELL at %llu: its block's records end at %llu", d, at);
    }
    for (uint32_t r : rows) {
        if (!reached.count(r)) out += WalkerSay("ROW at %llu (row %llu): no DBCELL leads to it", r, WalkerU16(s, r + 4));
        const uint32_t row = WalkerU16(s, r + 4);
        if (row < mic || row >= mac) out += WalkerSay("ROW at %llu: row %llu outside the INDEX", r, row);
    }
    return out;
}

} // namespace

std::vector<uint8_t> XlsWalkerReadStream(BiffStream* stream) {
    std::vector<uint8_t> bytes(size_t(stream->getSize(stream->user)));
    QelError e = kQelOk;
    if (!bytes.empty()) bytes.resize(stream->read(stream->user, bytes.data(), uint32_t(bytes.size()), 0, &e));
    // An enciphered stream keeps its record headers (and the records kept in clear) raw: they are
    // read again as stored.
    if (!BiffStreamIsEnciphered(stream)) return bytes;
    for (uint64_t at = 0; at + 4 <= bytes.size();) {
        uint16_t type = 0, length = 0;
        if (BiffReadRecordHeader(stream, uint32_t(at), &type, &length) != kQelOk) break;
        bytes[at] = uint8_t(type);
        bytes[at + 1] = uint8_t(type >> 8);
        bytes[at + 2] = uint8_t(length);
        bytes[at + 3] = uint8_t(length >> 8);
        if (BiffRecordIsClear(type) && at + 4 + length <= bytes.size()) {
            BiffSetRawRead(stream, 1);
            (void)StreamReadExact(stream, uint32_t(at + 4), bytes.data() + at + 4, length);
            BiffSetRawRead(stream, 0);
        }
        at += 4 + uint64_t(length);
    }
    // BOUNDSHEET positions are raw too.
    for (uint64_t at = 0; at + 8 <= bytes.size();) {
        const uint32_t type = WalkerU16(bytes, at), length = WalkerU16(bytes, at + 2);
        if (type == 0x0085) {
            BiffSetRawRead(stream, 1);
            (void)StreamReadExact(stream, uint32_t(at + 4), bytes.data() + at + 4, 4);
            BiffSetRawRead(stream, 0);
        }
        if (type == 0x000A) break;
        at += 4 + uint64_t(length);
    }
    return bytes;
}

std::vector<XlsWalkerSheet> XlsWalkerSheets(const std::vector<uint8_t>& s) {
    std::vector<XlsWalkerSheet> sheets;
    for (uint64_t at = 0; at + 4 <= s.size();) {
        const uint32_t type = WalkerU16(s, at), length = WalkerU16(s, at + 2);
        if (type == 0x0085) {
            XlsWalkerSheet sheet;
            sheet.bof = WalkerU32(s, at + 4);
            sheets.push_back(sheet);
        }
        at += 4 + uint64_t(length);
        if (type == 0x000A) break;
    }
    for (XlsWalkerSheet& sheet : sheets) {
        if (uint64_t(sheet.bof) + 4 > s.size() || WalkerU16(s, sheet.bof) != 0x0809) continue;
        sheet.type = uint16_t(WalkerU16(s, sheet.bof + 6));
        uint64_t at = sheet.bof + 4 + uint64_t(WalkerU16(s, sheet.bof + 2));
        sheet.afterBof = uint32_t(at);
        if (WalkerU16(s, at) == 0x005E) sheet.afterBof = uint32_t(at + 4 + WalkerU16(s, at + 2));
        int depth = 0;
        for (at = sheet.bof; at + 4 <= s.size();) {
            const uint32_t type = WalkerU16(s, at);
            if (type == 0x020B && depth == 1 && !sheet.index) sheet.index = uint32_t(at);
            at += 4 + uint64_t(WalkerU16(s, at + 2));
            if (type == 0x0809) ++depth;
            if (type == 0x000A && --depth == 0) break;
        }
        sheet.end = uint32_t(at < s.size() ? at : s.size());
    }
    return sheets;
}

std::string XlsWalkWorkbookStream(const std::vector<uint8_t>& s) {
    std::string out;
    for (const XlsWalkerSheet& sheet : XlsWalkerSheets(s)) {
        if (uint64_t(sheet.bof) + 4 > s.size() || WalkerU16(s, sheet.bof) != 0x0809) {
            out += WalkerSay("BOUNDSHEET leads to %llu, no BOF", sheet.bof);
            continue;
        }
        if (sheet.type == 0x0010) out += WalkerCheckSheet(s, sheet);
    }
    return out;
}

namespace {

// Records that close a worksheet's cell table for the readers: none of its records may follow them.
bool PeerClosesCellTable(uint32_t type) {
    switch (type) {
    case 0x00EC:
    case 0x00ED:
    case 0x005D:
    case 0x01B6:
    case 0x001C:
    case 0x01B2:
    case 0x01BE:
    case 0x023E:
    case 0x003D:
    case 0x007D:
    case 0x0080:
        return true;
    default:
        return false;
    }
}

// ROW, the cell records and those a formula brings along.
bool PeerIsTableRecord(uint32_t type) {
    return type == 0x0208 || WalkerIsCell(type) || type == 0x04BC || type == 0x0221 || type == 0x0236 ||
           type == 0x0207;
}

// The strings of the SST at sst, walked across its CONTINUE records.
std::string PeerCheckSst(const std::vector<uint8_t>& s, uint64_t sst) {
    std::string out;
    uint64_t record = sst;     // header of the record being read
    uint64_t at = sst + 4 + 8; // next byte
    uint64_t end = sst + 4 + WalkerU16(s, sst + 2);
    auto next = [&]() {
        // The next CONTINUE's body; false at anything else.
        if (end + 4 > s.size() || WalkerU16(s, end) != 0x003C)
            return false;
        record = end;
        at = end + 4;
        end = at + WalkerU16(s, end + 2);
        return end <= s.size();
    };
    const uint32_t unique = WalkerU32(s, sst + 8);
    for (uint32_t i = 0; i < unique; ++i) {
        if (at == end && !next())
            return out + WalkerSay("SST at %llu: string %llu missing", sst, i);
        if (at + 3 > end)
            return out + WalkerSay("SST at %llu: string %llu's header split", sst, i);
        uint32_t count = WalkerU16(s, at);
        const uint32_t flags = s[at + 2];
        uint64_t head = 3 + ((flags & 0x08) ? 2 : 0) + ((flags & 0x04) ? 4 : 0);
        if (at + head > end)
            return out + WalkerSay("SST at %llu: string %llu's header split", sst, i);
        const uint32_t runs = (flags & 0x08) ? WalkerU16(s, at + 3) : 0;
        const uint32_t ext = (flags & 0x04) ? WalkerU32(s, at + 3 + ((flags & 0x08) ? 2 : 0)) : 0;
        at += head;
        bool wide = flags & 0x01;
        while (count) {
            if (at == end) {
                if (!next())
                    return out + WalkerSay("SST at %llu: string %llu cut", sst, i);
                wide = s[at++] & 0x01;
            }
            const uint64_t fit = (end - at) / (wide ? 2 : 1);
            if (!fit)
                return out + WalkerSay("SST at %llu: string %llu splits a character", sst, i);
            const uint32_t take = uint32_t(fit < count ? fit : count);
            at += uint64_t(take) * (wide ? 2 : 1);
            count -= take;
        }
        for (uint64_t left = 4ull * runs, done = 0; left;) {
            if (at == end && !next())
                return out + WalkerSay("SST at %llu: string %llu cut", sst, i);
            const uint64_t take = end - at < left ? end - at : left;
            if ((done + take) % 4 && take < left)
                out += WalkerSay(
                    "SST at %llu: string %llu's formatting runs break inside a run (record at %llu)", sst, i,
                    record);
            at += take, done += take, left -= take;
        }
        for (uint64_t left = ext, done = 0; left;) {
            if (at == end && !next())
                return out + WalkerSay("SST at %llu: string %llu cut", sst, i);
            const uint64_t take = end - at < left ? end - at : left;
            if ((done + take) % 2 && take < left)
                out += WalkerSay(
                    "SST at %llu: string %llu's phonetic block breaks at an odd offset (record at %llu)", sst,
                    i, record);
            at += take, done += take, left -= take;
        }
    }
    return out;
}

} // namespace

std::string XlsWalkPeerRules(const std::vector<uint8_t>& s) {
    std::string out;
    bool encrypted = false;
    for (uint64_t at = 0; at + 4 <= s.size();) {
        const uint32_t type = WalkerU16(s, at);
        if (type == 0x002F)
            encrypted = true;
        if (type == 0x00FC && !encrypted)
            out += PeerCheckSst(s, at);
        at += 4 + uint64_t(WalkerU16(s, at + 2));
        if (type == 0x000A)
            break;
    }
    for (const XlsWalkerSheet& sheet : XlsWalkerSheets(s)) {
        if (sheet.type == 0x0020 && uint64_t(sheet.bof) + 4 <= s.size()) {
            // A chart sheet, read as a sheet, needs its window settings.
            bool window2 = false;
            int depth = 0;
            for (uint64_t at = sheet.bof; at + 4 <= sheet.end;) {
                const uint32_t type = WalkerU16(s, at);
                if (type == 0x0809)
                    ++depth;
                if (type == 0x023E && depth == 1)
                    window2 = true;
                if (type == 0x000A)
                    --depth;
                at += 4 + uint64_t(WalkerU16(s, at + 2));
            }
            if (!window2)
                out += WalkerSay("chart sheet at %llu: no WINDOW2", sheet.bof);
        }
        if (sheet.type != 0x0010 || uint64_t(sheet.bof) + 4 > s.size())
            continue;
        bool inTable = false, closed = false;
        uint32_t closer = 0;
        std::set<uint64_t> cells; // row << 16 | column of every cell record met
        for (uint64_t at = sheet.bof + 4 + uint64_t(WalkerU16(s, sheet.bof + 2)); at + 4 <= sheet.end;) {
            const uint32_t type = WalkerU16(s, at), length = WalkerU16(s, at + 2);
            if (type == 0x0809) {
                // An embedded chart's substream, passed over whole.
                for (int depth = 0; at + 4 <= sheet.end;) {
                    const uint32_t t = WalkerU16(s, at);
                    at += 4 + uint64_t(WalkerU16(s, at + 2));
                    if (t == 0x0809)
                        ++depth;
                    if (t == 0x000A && --depth == 0)
                        break;
                }
                continue;
            }
            if (WalkerIsCell(type) && !encrypted && length >= 6) {
                // Readers differ over which of a cell's two records holds: after an edit of the
                // cell, some would show the old value.
                const uint64_t row = WalkerU16(s, at + 4), first = WalkerU16(s, at + 6);
                uint64_t last = first;
                if (type == 0x00BD || type == 0x00BE)
                    last = WalkerU16(s, at + 4 + length - 2);
                for (uint64_t column = first; column <= last && column < first + 256; ++column)
                    if (!cells.insert(row << 16 | column).second)
                        out += WalkerSay("cell R%lluC%llu written again at %llu", row + 1, column + 1, at);
            }
            if (PeerIsTableRecord(type)) {
                if (closed)
                    out += WalkerSay("sheet at %llu: cell table record at %llu behind record %04llx",
                                     sheet.bof, at, closer);
                inTable = true;
            } else if (inTable && !closed && PeerClosesCellTable(type)) {
                closed = true;
                closer = type;
            }
            if (type == 0x0006 && !encrypted && length >= 22 && s[at + 4 + 6] == 0 &&
                WalkerU16(s, at + 4 + 12) == 0xFFFF) {
                uint64_t after = at + 4 + length;
                const uint32_t group = WalkerU16(s, after);
                if (group == 0x04BC || group == 0x0221 || group == 0x0236)
                    after += 4 + uint64_t(WalkerU16(s, after + 2));
                if (WalkerU16(s, after) != 0x0207)
                    out += WalkerSay("sheet at %llu: FORMULA at %llu with a text result has no STRING",
                                     sheet.bof, at);
            }
            at += 4 + uint64_t(length);
        }
    }
    return out;
}

std::string XlsWalkDocument(Document* document) {
    XlsDocument* doc = DocumentAsXls(document);
    if (!doc) return "not an .xls document\n";
    const std::vector<uint8_t> s = XlsWalkerReadStream(doc->stream);
    std::string out = XlsWalkWorkbookStream(s);
    struct Visit {
        const std::vector<uint8_t>* s;
        std::string* out;
    } v{&s, &out};
    XlsDocVisitPositions(doc, [](void* user, uint32_t* slot, uint32_t kind) {
        auto* v = static_cast<Visit*>(user);
        if (kind == kXlsPositionInside) {
            if (*slot >= v->s->size()) *v->out += WalkerSay("stored position %llu past the stream", *slot);
        } else if (WalkerU16(*v->s, *slot) != kind) {
            *v->out += WalkerSay("stored position %llu holds record 0x%llx, not 0x%llx", *slot, WalkerU16(*v->s, *slot), kind);
        }
    }, &v);
    const std::vector<XlsWalkerSheet> sheets = XlsWalkerSheets(s);
    for (uint32_t i = 0; i < doc->sheetVec.count && i < sheets.size(); ++i) {
        const XlsSheet* sheet = doc->sheets[i];
        if (sheet->bofPosition != sheets[i].bof)
            out += WalkerSay("sheet %llu: BOF kept at %llu, BOUNDSHEET says %llu", i, sheet->bofPosition, sheets[i].bof);
        if (sheets[i].type == 0x0010 && sheet->type == 0 && sheet->indexPosition != sheets[i].index)
            out += WalkerSay("sheet %llu: INDEX kept at %llu, found at %llu", i, sheet->indexPosition, sheets[i].index);
    }
    return out;
}
