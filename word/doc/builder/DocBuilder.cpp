// The new document writer: a FIB, the text as one 16-bit piece, one PAPX shared by all paragraphs, one
// character run and one list-level run, and the default style sheet, font table, DOP and section.
#include "word/doc/builder/DocBuilder.h"

#include "foundation/base/ByteOrder.h"
#include "foundation/containers/ValueArray.h"
#include "foundation/io/VFile.h"
#include "foundation/io/VFileStream.h"
#include "foundation/ole/Ole.h"
#include "foundation/text/VString.h"
#include "word/model/records/DFib.h"
#include "word/doc/DStsh.h"
#include "word/model/lists/DSttbfffn.h"
#include "appshell/workfiles/TempFiles.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace scribon {

namespace {

// Turns a plain text source into a binary Word document. WriteDocFile decodes the source into a
// temporary document stream and notes the file offset after each paragraph mark; from these
// offsets and the character count it then writes the property pages, the tables and the default
// structures. The FIB is written twice: first to reserve its place before the text, and at the end
// with the offsets and sizes that the steps between have filled in. Both temporary streams are
// then packed into a compound file beside the target, which replaces the target last.
constexpr uint32_t kTextStart = 2048;
// 1536, which is 512 bytes before the text itself. The first paragraph boundary and the single-run
// pages start here, so their ranges also cover the bytes just ahead of the text.
constexpr uint32_t kFcMin = 0x600;
constexpr uint32_t kPage = 512;
// Compound files keep streams shorter than 4096 bytes in the mini stream; padding both streams to
// this size keeps them in ordinary sectors.
constexpr uint32_t kMinStreamSize = 4096;
constexpr uint32_t kIoBuffer = 32 * 1024;
constexpr uint16_t kParagraphMark = 13;
constexpr uint16_t kReplacement = 0xFFFD;

// FIB pairs the writer sets.
enum : uint32_t {
    kPairSections = 6,
    kPairCharacterBins = 12,
    kPairParagraphBins = 13,
    kPairFonts = 15,
    kPairDop = 31,
    kPairPieces = 33,
    kPairListLevelBins = 86,
};

// The character run's CHPX (length byte and sprms) and the list-level run's, each ending in the page's
// run count.
constexpr uint8_t kChpxPageTail[30] = {0x1C, 0x15, 0x68, 0x5C, 0x25, 0xE8, 0x00, 0x16, 0x68, 0x29,
                                       0x7A, 0x27, 0x00, 0x43, 0x4A, 0x18, 0x00, 0x4F, 0x4A, 0x00,
                                       0x00, 0x51, 0x4A, 0x00, 0x00, 0x61, 0x4A, 0x18, 0x00, 0x01};
constexpr uint8_t kLvcPageTail[4] = {0x02, 0x01, 0x01, 0x01};

// Clears the whole structure first, because WriteDocFile keeps one FIB across calls and pairs from
// an earlier document must not survive.
void InitFib(FibData* f) {
    memset(f, 0, sizeof(*f));
    f->wIdent = kFibIdent;
    f->nFib = 0x00C1;
    f->nProduct = 0x0047;
    f->lid = 0x0409;
    // The 0x0200 bit names 1Table as the table stream, so it has to agree with the stream name
    // used in WriteDocFile.
    f->flags = 0x1200;
    f->nFibBack = 0x00BF;
    f->flagByte = 0x10;
    f->fcMin = kFcMin;
    // 2050 and the count of 1 below describe a text of one paragraph mark. WriteDocFile replaces
    // both once the text is counted.
    f->fcMac = 0x802;
    f->words[0] = 14;      // csw
    f->words[1] = 0x4430;  // wMagicCreated
    f->words[2] = 0x4430;  // wMagicRevised
    f->words[3] = 0xD98E;  // wMagicCreatedPrivate
    f->words[4] = 0xD98E;  // wMagicRevisedPrivate
    f->words[14] = 0x0409; // lidFE
    f->words[15] = 22;     // clw
    f->rglw[1] = f->rglw[2] = 0x0001B3EC;
    f->rglw[kFibCcpText] = 1;
    f->rglw[11] = f->rglw[14] = f->rglw[17] = 0x000FFFFF; // no fast-saved pages
    f->cfclcb = kFibPairCount;
}

// A write can succeed and still store fewer bytes than asked; that is reported as a full disk.
QelError WriteAll(VFile* file, const void* data, uint32_t count) {
    uint32_t put = 0;
    QelError e = file->Write(count, data, &put);
    if (e == kQelOk && put != count)
        e = vfileErrOutOfStorageSpace;
    return e;
}

// Fills up to kTextStart with zeros, so the first call leaves the file position where the text
// begins and the second call does not touch the text.
QelError WriteFib(VFile* wordDocument, const FibData* fib) {
    uint8_t bytes[kFibSize];
    DFib::Encode(*fib, bytes);
    QelError e = wordDocument->SeekTo(0);
    if (e == kQelOk)
        e = WriteAll(wordDocument, bytes, kFibSize);
    if (e == kQelOk)
        e = wordDocument->WriteFill(kTextStart - kFibSize, 0);
    return e;
}

// The offset handed back is the size before the append, which is what a FIB pair needs as its fc.
QelError AppendBytes(VFile* file, const std::vector<uint8_t>& bytes, uint32_t* fcOut) {
    uint32_t size = 0;
    QelError e = file->GetSize(&size);
    if (e == kQelOk)
        e = file->SeekTo(size);
    if (e == kQelOk)
        e = WriteAll(file, bytes.data(), uint32_t(bytes.size()));
    if (fcOut)
        *fcOut = size;
    return e;
}

// The next free page of the stream: its size rounded up to whole pages.
QelError NextPage(VFile* file, uint32_t* pageOut) {
    uint32_t size = 0;
    // A size of 2050 gives page 5, at offset 2560, and a size of exactly 2560 also gives 5.
    QelError e = file->GetSize(&size);
    *pageOut = (size + kPage - 1) / kPage;
    return e;
}

// Fills the gap up to the page's offset and then writes at the end of the file. The page must come
// from NextPage with nothing added to this file in between, or the bytes would not land at the
// number recorded in the bin table.
QelError WritePage(VFile* file, uint32_t page, const uint8_t* bytes) {
    uint32_t size = 0;
    QelError e = file->GetSize(&size);
    if (e == kQelOk)
        e = file->SeekTo(size);
    if (e == kQelOk && size < page * kPage)
        e = file->WriteFill(page * kPage - size, 0);
    if (e == kQelOk)
        e = WriteAll(file, bytes, kPage);
    return e;
}

QelError PadTo(VFile* file, uint32_t minimum) {
    uint32_t size = 0;
    QelError e = file->GetSize(&size);
    if (e == kQelOk && size < minimum) {
        e = file->SeekTo(size);
        if (e == kQelOk)
            e = file->WriteFill(minimum - size, 0);
    }
    return e;
}

// Turns the source's characters into the document's text: line ends become paragraph marks, other
// control characters (which the document would read as cell marks, fields or objects) become spaces.
class TextSink {
public:
    // Both objects are borrowed and must outlive the sink.
    TextSink(VFile* out, ValueArrayOf<uint32_t>* boundaries) : out(out), boundaries(boundaries) {}

    QelError Put(uint32_t c) {
        // The line feed of a CR LF pair is dropped, since the CR already made the mark. The flag
        // is a member, so the pair is recognised even when a chunk ends between the two. LF
        // followed by CR makes two marks.
        if (c == 0x0A && afterCr) {
            afterCr = false;
            return kQelOk;
        }
        afterCr = c == 0x0D;
        if (c == 0x0D || c == 0x0A)
            return PutUnit(kParagraphMark, true);
        if (c < 0x20 && c != 0x09 && c != 0x0B && c != 0x0C)
            c = 0x20;
        // The UTF-16 branch of ReadSource joins pairs into one code point before calling; a
        // surrogate unit passed by itself becomes U+FFFD.
        if (c >= 0xD800 && c < 0xE000)
            c = kReplacement; // surrogates come paired through PutPair only
        if (c > 0x10FFFF)
            c = kReplacement;
        if (c >= 0x10000) {
            // U+1F600 leaves 0xF600, which gives the units D83D and DE00. Both count as
            // characters, because the document counts 16-bit units.
            c -= 0x10000;
            if (QelError e = PutUnit(uint16_t(0xD800 | (c >> 10)), false))
                return e;
            return PutUnit(uint16_t(0xDC00 | (c & 0x3FF)), false);
        }
        return PutUnit(uint16_t(c), false);
    }

    // Writes what is gathered; called at the end of each chunk.
    QelError Flush() {
        if (units.empty())
            return kQelOk;
        QelError e = WriteAll(out, units.data(), uint32_t(units.size()));
        // Cleared after a failed write too; the error returned makes ReadSource stop.
        units.clear();
        return e;
    }

    // UTF-16 units put so far, paragraph marks included. The closing mark that WriteDocFile adds
    // is not counted here.
    uint32_t characters = 0;

private:
    QelError PutUnit(uint16_t unit, bool mark) {
        units.push_back(uint8_t(unit));
        units.push_back(uint8_t(unit >> 8));
        ++characters;
        // The count already includes the mark, so the boundary is the offset just after it: "ab"
        // and a line end give 2048 + 2 * 3 = 2054, where the next paragraph starts.
        if (mark)
            return boundaries->AppendItem(kTextStart + 2 * characters);
        return kQelOk;
    }

    VFile* out;
    ValueArrayOf<uint32_t>* boundaries;
    std::vector<uint8_t> units;
    // Set while the last character put was a CR.
    bool afterCr = false;
};

// Decodes one UTF-8 sequence of at most `available` bytes: its length (0 when the chunk cuts it) and
// code point; a malformed sequence reads as U+FFFD.
uint32_t DecodeUtf8(const uint8_t* p, uint32_t available, bool atEnd, uint32_t* codeOut) {
    const uint8_t lead = p[0];
    uint32_t length = 0, code = 0, minimum = 0;
    if (lead < 0x80) {
        *codeOut = lead;
        return 1;
    } else if (lead >= 0xC2 && lead < 0xE0) {
        // The minimum is the smallest code point that needs this length; anything below it is an
        // overlong form. C0 and C1 could only start such forms, so they fall through to the
        // replacement.
        length = 2, code = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead < 0xF0) {
        length = 3, code = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead < 0xF5) {
        length = 4, code = lead & 0x07, minimum = 0x10000;
    } else {
        *codeOut = kReplacement;
        return 1;
    }
    // A malformed sequence is replaced as a whole up to the byte that breaks it.
    *codeOut = kReplacement;
    for (uint32_t k = 1; k < length; ++k) {
        // Zero asks the caller for more bytes. At the end of the source none will come, so the cut
        // sequence is used up as one U+FFFD.
        if (k >= available)
            return atEnd ? k : 0;
        // The breaking byte is left for the next call: E2 82 41 reads as one U+FFFD and then the
        // letter A.
        if ((p[k] & 0xC0) != 0x80)
            return k;
        code = code << 6 | (p[k] & 0x3F);
    }
    const bool valid = code >= minimum && code <= 0x10FFFF && !(code >= 0xD800 && code < 0xE000);
    if (valid)
        *codeOut = code;
    // A sequence of full length with a bad value uses up only its lead byte, and its trail bytes
    // are then replaced one by one: E0 80 80 gives three U+FFFD.
    return valid ? length : 1;
}

// Reads the whole source into the sink, chunk by chunk; bytes of a character cut by a chunk's end are
// kept for the next chunk.
QelError ReadSource(VFile* source, uint32_t encoding, uint32_t narrow, TextSink* sink) {
    const bool utf16 = encoding == kDocBuilderUtf16LE || encoding == kDocBuilderUtf16BE;
    // Narrow text in UTF-8 takes the decoder above and not the code page branch.
    const bool utf8 = encoding == kDocBuilderUtf8 || (!utf16 && narrow == kVStringUtf8);
    uint32_t markLength = 0;
    {
        uint8_t mark[3] = {};
        uint32_t got = 0;
        QelError e = source->SeekTo(0);
        if (e == kQelOk)
            e = source->Read(3, mark, &got);
        // A source shorter than three bytes may report the end of the file here, which is no
        // failure; got tells how much of the mark can be compared.
        if (e != kQelOk && e != vfileErrEOF)
            return e;
        // A mark is skipped only when it matches the encoding the caller named. Otherwise its
        // bytes are read as text.
        if (encoding == kDocBuilderUtf8 && got >= 3 && mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF)
            markLength = 3;
        if (encoding == kDocBuilderUtf16LE && got >= 2 && mark[0] == 0xFF && mark[1] == 0xFE)
            markLength = 2;
        if (encoding == kDocBuilderUtf16BE && got >= 2 && mark[0] == 0xFE && mark[1] == 0xFF)
            markLength = 2;
        if ((e = source->SeekTo(markLength)) != kQelOk)
            return e;
    }
    // The 8 spare bytes hold what the previous chunk left over: at most 1 byte for UTF-16 and 3
    // for UTF-8.
    std::vector<uint8_t> buffer(kDocBuilderChunkSize + 8);
    uint32_t kept = 0;     // bytes carried over from the previous chunk
    uint32_t highUnit = 0; // a UTF-16 high surrogate waiting for its partner
    VString narrowText;
    for (;;) {
        uint32_t got = 0;
        QelError e = source->Read(kDocBuilderChunkSize, buffer.data() + kept, &got);
        if (e != kQelOk && e != vfileErrEOF)
            return e;
        // Only an empty read counts as the end. Bytes that arrive together with an end-of-file
        // result are still decoded, and a last pass then settles what was kept.
        const bool atEnd = got == 0;
        const uint32_t available = kept + got;
        if (available == 0)
            break;
        const uint8_t* p = buffer.data();
        uint32_t i = 0;
        if (utf16) {
            for (; i + 1 < available; i += 2) {
                const uint32_t unit = encoding == kDocBuilderUtf16LE ? uint32_t(p[i]) | p[i + 1] << 8
                                                                     : uint32_t(p[i]) << 8 | p[i + 1];
                // The waiting half outlives the chunk, so a pair split between two reads is still
                // joined: D83D and DE00 give 0x1F600. If no low half follows, the high one becomes
                // U+FFFD and the current unit is handled by itself.
                if (highUnit) {
                    const uint32_t high = highUnit;
                    highUnit = 0;
                    if (unit >= 0xDC00 && unit < 0xE000) {
                        if ((e = sink->Put(0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00))) != kQelOk)
                            return e;
                        continue;
                    }
                    if ((e = sink->Put(kReplacement)) != kQelOk)
                        return e;
                }
                if (unit >= 0xD800 && unit < 0xDC00) {
                    highUnit = unit;
                    continue;
                }
                if ((e = sink->Put(unit)) != kQelOk)
                    return e;
            }
            if (atEnd)
                i = available; // a last odd byte belongs to no character
        } else if (utf8) {
            while (i < available) {
                uint32_t code = 0;
                const uint32_t n = DecodeUtf8(p + i, available - i, atEnd, &code);
                if (n == 0)
                    break;
                if ((e = sink->Put(code)) != kQelOk)
                    return e;
                i += n;
            }
        } else {
            // Complete characters of the code page; a lead byte whose trail bytes are in the next chunk
            // waits for them.
            uint32_t end = 0;
            while (end < available) {
                uint32_t n = VString::GetMultiByteCharSize(p[end], narrow);
                // Guarantees progress when no size is known for the byte.
                if (n == 0)
                    n = 1;
                if (end + n > available && !atEnd)
                    break;
                // At the end of the source a cut character is passed on with the bytes it has.
                end = end + n > available ? available : end + n;
            }
            if (end) {
                if ((e = narrowText.SetBytes(reinterpret_cast<const char*>(p), end, narrow)) != kQelOk)
                    return e;
                if ((e = narrowText.ConvertTo(kVStringUtf16LE)) != kQelOk)
                    return e;
                const WCHAR* wide = narrowText.GetWideText();
                const uint32_t units = narrowText.GetByteLength() / 2;
                for (uint32_t k = 0; k < units; ++k)
                    if ((e = sink->Put(wide[k])) != kQelOk)
                        return e;
            }
            i = end;
        }
        // Writing per chunk keeps the gathered text from growing with the source.
        if ((e = sink->Flush()) != kQelOk)
            return e;
        if (atEnd)
            break;
        kept = available - i;
        // The leftover goes to the front, where the next read appends to it.
        memmove(buffer.data(), p + i, kept);
    }
    if (highUnit) {
        if (QelError e = sink->Put(kReplacement))
            return e;
    }
    return sink->Flush();
}

// The paragraph bin table at the end of the table stream and its pages in the document stream.
QelError WriteParagraphPages(VFile* wordDocument, VFile* table, const ValueArrayOf<uint32_t>& fcs,
                             FibData* fib) {
    // The boundaries are one more than the paragraphs. WriteDocFile adds the first and the closing
    // one, so n is at least 2 and there is at least one page.
    const uint32_t n = fcs.count;
    const uint32_t pages = (n - 1 + kDocBuilderParagraphsPerPage - 1) / kDocBuilderParagraphsPerPage;
    std::vector<uint8_t> bins;
    auto put32 = [&bins](uint32_t v) {
        for (int k = 0; k < 4; ++k)
            bins.push_back(uint8_t(v >> (8 * k)));
    };
    // A bin table is pages + 1 offsets followed by the page numbers that the loop below adds. The
    // last offset is capped at the final boundary, since the last page may be only partly filled.
    for (uint32_t j = 0; j <= pages; ++j) {
        const uint32_t index = j * kDocBuilderParagraphsPerPage;
        put32(fcs[index < n - 1 ? index : n - 1]);
    }
    uint8_t page[kPage];
    for (uint32_t j = 0; j < pages; ++j) {
        uint32_t pn = 0;
        // Asked for again on each round, after the previous page was written, so the numbers move
        // on.
        QelError e = NextPage(wordDocument, &pn);
        if (e != kQelOk)
            return e;
        put32(pn);
        // Neighbouring pages share a boundary: the offset that ends one page also starts the next.
        const uint32_t first = j * kDocBuilderParagraphsPerPage;
        const uint32_t last =
            first + kDocBuilderParagraphsPerPage < n - 1 ? first + kDocBuilderParagraphsPerPage : n - 1;
        const uint32_t runs = last - first;
        memset(page, 0, sizeof page);
        // The offsets and the 13-byte entries must end before byte 506. With 29 paragraphs they
        // take 120 + 377 = 497 bytes; 30 would need 514, so the count per page may not exceed 29.
        for (uint32_t k = 0; k <= runs; ++k)
            WriteU32LE(page + 4 * k, fcs[first + k]);
        // The entry's first byte is a word offset: 0xFD * 2 = 506, the one PAPX that all runs of
        // the page share.
        for (uint32_t k = 0; k < runs; ++k)
            page[4 * (runs + 1) + 13 * k] = 0xFD;
        page[507] = 0x01; // 506: a PAPX of style 0 without properties
        page[511] = uint8_t(runs);
        if ((e = WritePage(wordDocument, pn, page)) != kQelOk)
            return e;
    }
    uint32_t fc = 0;
    if (QelError e = AppendBytes(table, bins, &fc))
        return e;
    fib->pairs[kPairParagraphBins] = FibPair{fc, uint32_t(bins.size())};
    return kQelOk;
}

// A one-run page (character or list-level properties) and its bin table.
QelError WriteSingleRunPage(VFile* wordDocument, VFile* table, const FibData* fib, const uint8_t* tail,
                            uint32_t tailLength, FibPair* pairOut) {
    // The number stays valid until WritePage, because the bin table in between goes to the other
    // file. fcMac must already hold its final value.
    uint32_t pn = 0;
    QelError e = NextPage(wordDocument, &pn);
    if (e != kQelOk)
        return e;
    std::vector<uint8_t> bins(12);
    WriteU32LE(bins.data(), fib->fcMin);
    WriteU32LE(bins.data() + 4, fib->fcMac);
    WriteU32LE(bins.data() + 8, pn);
    uint32_t fc = 0;
    if ((e = AppendBytes(table, bins, &fc)) != kQelOk)
        return e;
    *pairOut = FibPair{fc, 12};
    uint8_t page[kPage] = {};
    WriteU32LE(page, fib->fcMin);
    WriteU32LE(page + 4, fib->fcMac);
    // Also a word offset, so the tail must have an even length. The 30-byte tail gives 241, byte
    // 482, and puts its last byte, the run count, at 511.
    page[8] = uint8_t((kPage - tailLength) / 2);
    memcpy(page + kPage - tailLength, tail, tailLength);
    return WritePage(wordDocument, pn, page);
}

// The size has to match the length of 500 that WriteDocFile records for this pair.
std::vector<uint8_t> DefaultDop() {
    std::vector<uint8_t> dop(500, 0);
    uint8_t* d = dop.data();
    d[0] = 0x22;
    WriteU16LE(d + 2, 4);
    d[4] = 0x31;
    d[5] = 0x08;
    d[6] = 0x0C;
    d[7] = 0x18;
    WriteU16LE(d + 10, 720); // default tab width
    WriteU16LE(d + 14, 360);
    WriteU16LE(d + 32, 1);
    WriteU16LE(d + 52, 4);
    WriteU16LE(d + 54, 0x1003);
    WriteU16LE(d + 82, 0x0321);
    WriteU16LE(d + 400, 1800);
    WriteU16LE(d + 402, 1440);
    WriteU16LE(d + 404, 180);
    WriteU16LE(d + 406, 180);
    WriteU16LE(d + 408, 0x8181);
    WriteU16LE(d + 410, 0x3012);
    WriteU16LE(d + 492, 0); // footnote marks in arabic numbers
    WriteU16LE(d + 494, 2); // endnote marks in lower-case roman numbers
    return dop;
}

// Two CPs, 0 and the text length, and one 12-byte section descriptor make 20 bytes; the descriptor
// starts at 8, so its fcSepx is at 10.
std::vector<uint8_t> SectionPlex(uint32_t ccpText) {
    std::vector<uint8_t> plex(20, 0);
    WriteU32LE(plex.data() + 4, ccpText);
    WriteU32LE(plex.data() + 10, 0xFFFFFFFF); // fcSepx: no section properties
    WriteU32LE(plex.data() + 16, 0xFFFFFFFF); // fcMpr
    return plex;
}

// A type byte, a length of 16, two CPs and one 8-byte piece descriptor make 21 bytes. The piece's
// offset is stored as it is, since a set bit 30 would mark 8-bit text.
std::vector<uint8_t> PieceTable(uint32_t ccpText) {
    std::vector<uint8_t> clx(21, 0);
    clx[0] = 2;
    WriteU32LE(clx.data() + 1, 16);
    WriteU32LE(clx.data() + 9, ccpText);
    WriteU16LE(clx.data() + 13, 0x0040);
    WriteU32LE(clx.data() + 15, kTextStart); // 16-bit text
    return clx;
}

// The table stream as an IQelStream for the shared writers of the default structures.
QelError AppendWithStream(VFile* table, QelError (*write)(IQelStream*, FibData*), FibData* fib) {
    VFileStream* stream = new (std::nothrow) VFileStream();
    if (!stream)
        return wordErrMemoryError;
    QelError e = stream->AttachFile(table, 0);
    if (e == kQelOk)
        e = write(stream, fib);
    // Released on the failing path as well.
    stream->Release();
    return e;
}

} // namespace

DocBuilder::~DocBuilder() {
    ReleaseFiles();
    // Matches the calloc in WriteDocFile.
    free(fib);
}

// Clearing the dirty flag drops unwritten data, as the files are deleted anyway. The pointers are
// nulled, so calling this again does nothing.
void DocBuilder::ReleaseFiles() {
    for (VFile** file : {&wordDocument, &table}) {
        if (*file) {
            (*file)->bufferDirty = 0;
            (void)(*file)->CloseAndDelete();
            delete *file;
            *file = nullptr;
        }
    }
}

// Runs the steps in order and returns the first error. The target is not replaced until everything
// else has succeeded; temporary files left by an early return go with the next call or the
// destructor.
QelError DocBuilder::WriteDocFile(VFile* target, VFile* source, uint32_t sourceEncoding,
                                  uint32_t narrowEncoding) {
    if (!target || !target->Path())
        return generalErrNULLPointer;
    ReleaseFiles();
    wordDocument = new (std::nothrow) VFile();
    table = new (std::nothrow) VFile();
    if (!fib)
        fib = static_cast<FibData*>(calloc(1, sizeof(FibData)));
    if (!wordDocument || !table || !fib)
        return wordErrMemoryError;
    QelError e = wordDocument->CreateTemporary();
    if (e == kQelOk)
        e = table->CreateTemporary();
    if (e == kQelOk && source)
        e = source->SetBufferSize(kIoBuffer);
    if (e == kQelOk)
        e = wordDocument->SetBufferSize(kIoBuffer);
    if (e != kQelOk)
        return e;

    InitFib(fib);
    // Reserves the space before the text, so that the sink can simply write on from kTextStart.
    if ((e = WriteFib(wordDocument, fib)) != kQelOk)
        return e;

    ValueArrayOf<uint32_t> boundaries;
    // Frees the boundary array on every return path below.
    struct FreeOnExit {
        ValueArrayHeader* array;
        ~FreeOnExit() { array->Free(); }
    } freeBoundaries{&boundaries};
    if ((e = boundaries.AppendItem(kFcMin)) != kQelOk)
        return e;
    TextSink sink(wordDocument, &boundaries);
    // Without a source the document is the closing paragraph mark alone.
    if (source)
        e = ReadSource(source, sourceEncoding, narrowEncoding, &sink);
    if (e == kQelOk) {
        // The final paragraph mark closes the document whatever the source ended with.
        const uint8_t mark[2] = {uint8_t(kParagraphMark), 0};
        // ReadSource has flushed the sink by now, so the mark lands after all the text. A source
        // of "ab" gives 3 characters and an end of 2054; one that already ends in a line end gets
        // an empty last paragraph.
        e = WriteAll(wordDocument, mark, 2);
        if (e == kQelOk)
            e = boundaries.AppendItem(kTextStart + 2 * (sink.characters + 1));
    }
    if (e != kQelOk)
        return e;
    const uint32_t ccpText = sink.characters + 1;
    fib->rglw[kFibCcpText] = ccpText;
    // Must be set before the single-run pages are written, which take their range from the FIB.
    fib->fcMac = kTextStart + 2 * ccpText;

    if ((e = WriteParagraphPages(wordDocument, table, boundaries, fib)) != kQelOk)
        return e;
    e = AppendWithStream(
        table, [](IQelStream* s, FibData* f) { return DStsh::WriteDefaultStyleSheet(s, nullptr, f); }, fib);
    if (e == kQelOk)
        e = AppendWithStream(
            table,
            [](IQelStream* s, FibData* f) {
                return DSttbfffn::WriteDefaultFontTable(s, nullptr, &f->pairs[kPairFonts].fc,
                                                        &f->pairs[kPairFonts].lcb);
            },
            fib);
    if (e == kQelOk)
        e = AppendBytes(table, DefaultDop(), &fib->pairs[kPairDop].fc);
    // Set even if the append failed; the error then keeps the FIB from being written.
    fib->pairs[kPairDop].lcb = 500;
    if (e == kQelOk)
        e = AppendBytes(table, SectionPlex(ccpText), &fib->pairs[kPairSections].fc);
    fib->pairs[kPairSections].lcb = 20;
    if (e == kQelOk)
        e = WriteSingleRunPage(wordDocument, table, fib, kChpxPageTail, sizeof kChpxPageTail,
                               &fib->pairs[kPairCharacterBins]);
    if (e == kQelOk)
        e = WriteSingleRunPage(wordDocument, table, fib, kLvcPageTail, sizeof kLvcPageTail,
                               &fib->pairs[kPairListLevelBins]);
    if (e == kQelOk)
        e = AppendBytes(table, PieceTable(ccpText), &fib->pairs[kPairPieces].fc);
    fib->pairs[kPairPieces].lcb = 21;
    if (e == kQelOk)
        e = PadTo(table, kMinStreamSize);
    if (e == kQelOk)
        e = PadTo(wordDocument, kMinStreamSize);
    // By now all pairs are filled in, so this copy replaces the provisional one.
    if (e == kQelOk)
        e = WriteFib(wordDocument, fib);
    if (e == kQelOk)
        e = wordDocument->FlushBuffer();
    if (e == kQelOk)
        e = table->FlushBuffer();
    if (e != kQelOk)
        return e;

    // The compound file is built beside the target, which it replaces only once complete.
    VFile sibling;
    if ((e = SiblingFileCreate(target, &sibling)) != kQelOk)
        return e;
    OleStorageState* storage = nullptr;
    e = sibling.Open(kVFileReadWrite);
    if (e == kQelOk)
        e = OleCreateCompoundFile(&sibling, &storage);
    if (e == kQelOk)
        e = OleStorageAddStreamFromFile(storage, "WordDocument", wordDocument);
    if (e == kQelOk)
        e = OleStorageAddStreamFromFile(storage, "1Table", table);
    if (storage) {
        // The storage is closed after a failure too, and an earlier error wins over the one from
        // closing.
        const QelError closed = OleStorageClose(storage);
        if (e == kQelOk)
            e = closed;
    }
    // The temporary streams are deleted only after the storage that was built from them is closed.
    ReleaseFiles();
    if (e == kQelOk)
        return SiblingFileReplace(&sibling, target);
    // The half-built sibling is discarded, and the target keeps its old content.
    sibling.bufferDirty = 0;
    (void)sibling.CloseAndDelete();
    return e;
}

}  // namespace scribon
