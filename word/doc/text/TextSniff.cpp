// The text tests of file-type detection and their shared line-end search.
#include "word/doc/text/TextSniff.h"

#include "foundation/io/VFile.h"
#include "foundation/text/VString.h"

#include <cstdlib>

namespace scribon {

namespace {

// Tells what kind of text a file holds and which line end comes first in it. The two UTF tests
// look for a byte-order mark at the file's start and, when they find it, let SearchAfterMark go on
// from the byte behind it; the plain-text test scans from the first byte. Both ways lead to
// SearchLineEnd, which reads block by block in units of the given kind and stops at the first CR
// or LF. Each test notes the position with Tell before its first seek, so that it can seek back at
// the end.
enum class UnitKind { Byte, Utf8, Utf16LE, Utf16BE };

uint32_t UnitSize(UnitKind kind) {
    return kind == UnitKind::Utf16LE || kind == UnitKind::Utf16BE ? 2 : 1;
}

uint32_t UnitAt(UnitKind kind, const uint8_t* p) {
    switch (kind) {
    case UnitKind::Utf16LE:
        return uint32_t(p[0]) | uint32_t(p[1]) << 8;
    case UnitKind::Utf16BE:
        return uint32_t(p[0]) << 8 | p[1];
    default:
        return p[0];
    }
}

// Searches the first line end from the file's position. A plain-text scan stops early, with
// controlOut set, at a control character before any line end (unless acceptControl).
QelError SearchLineEnd(VFile* file, UnitKind kind, bool acceptControl, uint8_t* buffer, uint32_t* lineEndOut,
                       bool* controlOut) {
    const uint32_t unitSize = UnitSize(kind);
    uint32_t owed = 0; // bytes of a UTF-8 sequence that began in the previous block
    for (;;) {
        uint32_t got = 0;
        // The end-of-file code is let through because bytes delivered along with it must still be
        // scanned. The loop ends at a read that delivers nothing, and lineEndOut then keeps the
        // caller's value.
        QelError e = file->Read(kTextSniffBlockSize, buffer, &got);
        if (e != kQelOk && e != vfileErrEOF)
            return e;
        if (got == 0)
            return kQelOk;
        const uint32_t units = got / unitSize;
        // If a three-byte sequence has its lead in the last byte of a 10240-byte block, step 3
        // exceeds the 1 unit left, owed becomes 2, and the next block is scanned from unit 2. A
        // block shorter than the debt pays off what it can and leaves the rest owed.
        uint32_t i = owed < units ? owed : units;
        owed -= i;
        while (i < units) {
            const uint32_t c = UnitAt(kind, buffer + i * unitSize);
            // Whole units are compared, so a UTF-16 character such as U+0A41, with 0x0A in just
            // one of its bytes, does not pass for a line feed.
            if (c == 0x0A) {
                *lineEndOut = kLineEndLF;
                return kQelOk;
            }
            if (c == 0x0D) {
                uint32_t next = 0;
                if (i + 1 < units) {
                    next = UnitAt(kind, buffer + (i + 1) * unitSize);
                } else {
                    // The CR ends its block: one more unit decides between CR and CR LF.
                    uint8_t extra[2] = {};
                    uint32_t more = 0;
                    e = file->Read(unitSize, extra, &more);
                    if (e != kQelOk && e != vfileErrEOF)
                        return e;
                    // At the end of the file next stays 0, so a closing CR counts as kLineEndCR.
                    if (more == unitSize)
                        next = UnitAt(kind, extra);
                }
                *lineEndOut = next == 0x0A ? kLineEndCRLF : kLineEndCR;
                return kQelOk;
            }
            // LF and CR have been dealt with above; what is left below 0x20, a zero byte included,
            // marks the file as not text.
            if (kind == UnitKind::Byte && c < 0x20 && c != 0x09 && !acceptControl) {
                *controlOut = true;
                return kQelOk;
            }
            uint32_t step = 1;
            if (kind == UnitKind::Utf8) {
                const char lead = char(c);
                step = VString::GetUtf8SequenceLength(&lead);
                if (step == 0)
                    step = 1; // a byte that begins no sequence stands alone
            }
            if (step > units - i) {
                owed = step - (units - i);
                i = units;
            } else {
                i += step;
            }
        }
    }
}

// Runs the line-end search after the mark; the UTF tests ignore its failures.
void SearchAfterMark(VFile* file, UnitKind kind, uint32_t* lineEndOut) {
    auto* buffer = static_cast<uint8_t*>(malloc(kTextSniffBlockSize));
    if (!buffer)
        return;
    bool control = false;
    (void)SearchLineEnd(file, kind, true, buffer, lineEndOut, &control);
    free(buffer);
}

} // namespace

QelError SniffUtf16Text(VFile* file, uint32_t* kindOut, uint32_t* lineEndOut) {
    if (!file || !kindOut || !lineEndOut)
        return generalErrNULLPointer;
    *kindOut = kTextKindNone;
    uint32_t start = 0;
    if (file->Tell(&start) != kQelOk || file->SeekTo(0) != kQelOk)
        return kQelOk;
    uint8_t mark[2] = {};
    uint32_t got = 0;
    // The read also leaves the position behind the mark, where the search has to begin.
    if (file->Read(2, mark, &got) == kQelOk && got == 2) {
        if (mark[0] == 0xFE && mark[1] == 0xFF)
            *kindOut = kTextKindUtf16BE;
        if (mark[0] == 0xFF && mark[1] == 0xFE)
            *kindOut = kTextKindUtf16LE;
    }
    if (*kindOut != kTextKindNone)
        SearchAfterMark(file, *kindOut == kTextKindUtf16BE ? UnitKind::Utf16BE : UnitKind::Utf16LE,
                        lineEndOut);
    (void)file->SeekTo(start);
    return kQelOk;
}

QelError SniffUtf8Text(VFile* file, uint32_t* kindOut, uint32_t* lineEndOut) {
    if (!file || !kindOut || !lineEndOut)
        return generalErrNULLPointer;
    *kindOut = kTextKindNone;
    uint32_t start = 0;
    if (file->Tell(&start) != kQelOk || file->SeekTo(0) != kQelOk)
        return kQelOk;
    uint8_t mark[3] = {};
    uint32_t got = 0;
    if (file->Read(3, mark, &got) == kQelOk && got == 3 && mark[0] == 0xEF && mark[1] == 0xBB &&
        mark[2] == 0xBF) {
        *kindOut = kTextKindUtf8;
        SearchAfterMark(file, UnitKind::Utf8, lineEndOut);
    }
    (void)file->SeekTo(start);
    return kQelOk;
}

QelError SniffPlainText(VFile* file, uint32_t* kindOut, uint32_t* lineEndOut, bool acceptControl) {
    if (!file || !kindOut || !lineEndOut)
        return generalErrNULLPointer;
    *kindOut = kTextKindPlain;
    auto* buffer = static_cast<uint8_t*>(malloc(kTextSniffBlockSize));
    if (!buffer)
        return docCtrlErrMemoryError;
    uint32_t start = 0;
    QelError e = file->Tell(&start);
    if (e == kQelOk)
        e = file->SeekTo(0);
    bool control = false;
    if (e == kQelOk) {
        e = SearchLineEnd(file, UnitKind::Byte, acceptControl, buffer, lineEndOut, &control);
        // The position is put back even after a failed search, whose error then takes precedence
        // over that of the seek.
        const QelError back = file->SeekTo(start);
        if (e == kQelOk)
            e = back;
    }
    free(buffer);
    if (control)
        *kindOut = kTextKindNone;
    return e;
}

}  // namespace scribon
