// Which sprms change which fields of the paragraph, character and table row records, and how.
#include "word/doc/sprm/ApplySprm.h"
#include "word/model/records/CellBorders.h"

#include "word/doc/sprm/ISprmInfoProvider.h"
#include "word/doc/sprm/SprmEngine.h"
#include "word/model/model/ModelHelpers.h"

#include <algorithm>

namespace scribon {

namespace {

// Plays sprm lists onto up to three property records, which are changed in place. ApplyAtDepth
// walks a list from front to back, and ApplySprmAtDepth measures each sprm before its operand is
// read, then picks the paragraph, character or table function by the group bits of the opcode. A
// paragraph sprm that points into the Data stream has its block loaded and sent through the same
// walk one level deeper, where such pointers are passed over. Order counts: later sprms overwrite
// earlier ones, and toggles, indents and permutations start from what the record holds at that
// moment.
uint16_t ApplyU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
// The cast carries the sign: the bytes 94 FF read as 0xFF94 and come out as -108.
int16_t ApplyS16(const uint8_t* p) { return int16_t(ApplyU16(p)); }
uint32_t ApplyU32(const uint8_t* p) { return uint32_t(ApplyU16(p)) | uint32_t(ApplyU16(p + 2)) << 16; }
// Colours are stored red, green, blue, 0 and kept as 0xRRGGBB.
uint32_t ApplyColor(const uint8_t* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }

// 0 clears, 1 sets, 0x81 inverts what the record holds (the style's value); anything else leaves it.
void ApplyToggle(uint16_t* flags, uint16_t bit, uint8_t value) {
    // Bold text given 0x81 turns plain and plain text turns bold, so the style's value must be in
    // the record before its toggles are applied.
    if (value == 0) *flags = uint16_t(*flags & ~bit);
    else if (value == 1) *flags = uint16_t(*flags | bit);
    else if (value == 0x81) *flags = uint16_t(*flags ^ bit);
}

// Two states only: callers pass op[0] != 0, so a 0x81 here simply sets the bit instead of
// inverting it.
void ApplyFlag(uint16_t* flags, uint16_t bit, bool on) { *flags = on ? uint16_t(*flags | bit) : uint16_t(*flags & ~bit); }

// The style permutation of 0xC601 and 0xCA31: count, two bytes, first and last istd, then the new
// indexes of first + 1 ... last.
uint32_t ApplyPermutation(uint32_t istd, const uint8_t* op, uint32_t opLen) {
    // The count, the two bytes, first and last take 7 bytes; a shorter operand cannot name a
    // range, and the index stays as it is.
    if (opLen < 7) return istd;
    const uint32_t first = ApplyU16(op + 3), last = ApplyU16(op + 5);
    // An index equal to first is left alone as well. With first 10 and last 12, istd 11 reads its
    // new index at byte 9 and istd 12 at byte 11.
    if (istd <= first || istd > last) return istd;
    const uint32_t at = 7 + 2 * (istd - first);
    // The entry for istd must lie inside the operand.
    if (at + 2 > opLen) return istd;
    return ApplyU16(op + at);
}

// Declared ahead because it and ApplyParagraph call each other; depth is what ends that recursion.
QelError ApplyAtDepth(ISprmInfoProvider* provider, const uint8_t* grpprl, uint32_t length, ParagraphProperties* pap,
                      CharacterProperties* chp, TableRowProperties* tap, uint32_t depth);

// pap may be null when the caller wants only the table row. Errors come only from loading or
// applying a Data stream block; an opcode without a case is passed over.
QelError ApplyParagraph(ISprmInfoProvider* provider, uint16_t opcode, const uint8_t* op, uint32_t opLen,
                        ParagraphProperties* pap, TableRowProperties* tap, uint32_t depth) {
    // Without a provider the limit is above any 16-bit index, so no style is reset.
    const uint32_t styles = provider ? provider->GetStyleCount() : 0xFFFFFFFF;
    // The pointers into the Data stream are handled before the null check on pap, because their
    // blocks can hold table sprms meant for tap.
    switch (opcode) {
    case kSprmPHugePapx:
    case kSprmPTableProps: {
        // One level: a block that points at the Data stream again is not followed.
        if (depth > 0) return kQelOk;
        // Owns the block's bytes until return, which is after the nested walk has finished with
        // them.
        GrpprlBuffer block;
        // A missing provider or Data stream gives wpdmErrHugePapxMissing here and ends the whole
        // application.
        const QelError e = ReadDataBlock(provider, ApplyU32(op), &block);
        if (e != kQelOk) return e;
        // The character record is not passed on, so character sprms inside a block have no effect.
        return ApplyAtDepth(provider, block.bytes, block.length, pap, nullptr, tap, depth + 1);
    }
    default:
        break;
    }
    if (!pap) return kQelOk;
    switch (opcode) {
    case kSprmPIstd:
    case kSprmPIstdPermute: {
        // The stored index goes through uint16_t first; a negative value widened directly would
        // become a huge index and miss its permutation range.
        uint32_t istd = opcode == kSprmPIstd ? ApplyU16(op) : ApplyPermutation(uint16_t(pap->istd), op, opLen);
        // A style the document does not have falls back to index 0; ApplyCharacter falls back to
        // 10 instead.
        if (istd >= styles) istd = 0;
        pap->istd = int16_t(istd);
        break;
    }
    case kSprmPJc:
    case kSprmPJcLogical: pap->jc = op[0]; break;
    case 0x2404: pap->sideBySide = op[0]; break;
    case 0x2405: pap->keepLinesTogether = op[0]; break;
    case 0x2406: pap->keepWithNext = op[0]; break;
    case 0x2407: pap->pageBreakBefore = op[0]; break;
    case kSprmPIlvl:
        // Levels run from 0 to 8; a higher one leaves the earlier level standing.
        if (op[0] < 9) pap->ilvl = op[0];
        break;
    case kSprmPIlfo: {
        const uint32_t ilfo = ApplyU16(op);
        const uint32_t overrides = provider ? provider->GetListOverrideCount() : 0xFFFFFFFF;
        // Values from 0 up to and including the count are taken. Anything else keeps the list
        // reference set before.
        if (ilfo != kSprmNoListOverride && ilfo <= overrides) pap->ilfo = int16_t(ilfo);
        break;
    }
    case 0x240C: pap->noLineNumbering = op[0]; break;
    case kSprmPChgTabsPapx: {
        // count, deletions d, d positions, additions a, a positions, a descriptors: all inside the operand.
        uint32_t at = 1;
        // Byte 0 is the operand's own count, so reading starts at 1.
        if (at >= opLen) break;
        const uint32_t d = op[at++];
        // The extra 1 is the additions count behind the deleted positions: with d = 2 and at = 2
        // the operand needs 7 bytes.
        if (at + 2 * d + 1 > opLen) break;
        // Deletions come before additions, so a position named in both ends up as a tab stop.
        for (uint32_t i = 0; i < d; ++i) PapRemoveTabStop(ApplyS16(op + at + 2 * i), pap);
        at += 2 * d;
        const uint32_t a = op[at++];
        // Each addition takes 3 bytes, 2 for its position and 1 for its descriptor. If they do not
        // fit, none is added, though the deletions above stand.
        if (at + 3 * a > opLen) break;
        // The descriptors follow all the positions: with a = 2 the positions are at 0 and 2 from
        // here and the descriptors at 4 and 5.
        for (uint32_t i = 0; i < a; ++i) PapSetTabStop(ApplyS16(op + at + 2 * i), op[at + 2 * a + i], pap);
        break;
    }
    case kSprmPDxaRight:
    case kSprmPDxaRightLogical: pap->rightIndent = ApplyS16(op); break;
    case kSprmPDxaLeft:
    case kSprmPDxaLeftLogical: pap->leftIndent = ApplyS16(op); break;
    case kSprmPNest:
        // Relative to the indent reached so far, and not below 0: 300 with an operand of -720
        // gives 0.
        pap->leftIndent += ApplyS16(op);
        if (pap->leftIndent < 0) pap->leftIndent = 0;
        break;
    case kSprmPDxaLeft1:
    case kSprmPDxaLeft1Logical: pap->firstLineIndent = ApplyS16(op); break;
    case kSprmPDyaLine:
        // The sign must survive: ParaFormatToGrpprl writes exact spacing as a negative height
        // followed by 0, and multiple spacing as a positive one followed by 1.
        pap->dyaLine = ApplyS16(op);
        pap->fMultLinespace = ApplyU16(op + 2);
        break;
    case kSprmPDyaBefore: pap->spaceBefore = ApplyU16(op); break;
    case kSprmPDyaAfter: pap->spaceAfter = ApplyU16(op); break;
    case kSprmPFInTable:
        pap->inTable = op[0];
        // A depth given by an earlier sprm is kept; only 0 is raised to 1.
        if (pap->tableDepth == 0) pap->tableDepth = 1;
        break;
    case kSprmPFTtp: pap->tableRowEnd = op[0]; break;
    case 0x242A: pap->noAutoHyphenation = op[0]; break;
    case 0x2431: pap->widowControl = op[0]; break;
    case 0x246D: pap->contextualSpacing = op[0] ? 1 : 0; break;
    case kSprmPTableDepth: pap->tableDepth = ApplyU32(op); break;
    case kSprmPFInnerTableCell: pap->innerTableCell = op[0]; break;
    case kSprmPFInnerTtp: pap->innerTableRowEnd = op[0]; break;
    default: break;
    }
    return kQelOk;
}

// Needs a non-null chp, which ApplySprmAtDepth checks. It cannot fail: unknown opcodes and
// unusable operands leave the record unchanged.
void ApplyCharacter(ISprmInfoProvider* provider, uint16_t opcode, const uint8_t* op, uint32_t opLen,
                    CharacterProperties* chp) {
    const uint32_t styles = provider ? provider->GetStyleCount() : 0xFFFFFFFF;
    switch (opcode) {
    case 0x0800: ApplyFlag(&chp->flags, kChpDeletedRevision, op[0] != 0); break;
    case 0x0802: chp->flags |= kChpFieldResultHidden; break;
    case 0x6A03:
        // Here the offset also marks the character as special; 0x680E below sets the offset alone.
        chp->pictureOffset = ApplyU32(op);
        chp->flags |= kChpSpecial;
        break;
    case 0x0806: ApplyFlag(&chp->flags, kChpData, op[0] != 0); break;
    case 0x6A09:
        chp->symbolFont = ApplyS16(op);
        chp->symbolChar = ApplyU16(op + 2);
        chp->flags |= kChpSpecial;
        break;
    case 0x080A: ApplyFlag(&chp->flags, kChpOle2, op[0] != 0); break;
    // 0 takes the highlight away; any other index is kept with 0x20 added, so 7 is stored as 0x27.
    case kSprmCHighlight: chp->highlight = uint16_t(op[0] ? op[0] + 0x20 : 0); break;
    case 0x680E: chp->pictureOffset = ApplyU32(op); break;
    case kSprmCIstd:
    case kSprmCIstdPermute: {
        uint32_t istd = opcode == kSprmCIstd ? ApplyU16(op) : ApplyPermutation(chp->istd, op, opLen);
        // An index past the style count becomes style 10, not 0 as for paragraphs.
        if (istd >= styles) istd = 10;
        chp->istd = uint16_t(istd);
        break;
    }
    case 0x2A32:
        chp->underline = 0;
        chp->flags &= uint16_t(~(kChpBold | kChpItalic | kChpOutline | kChpSmallCaps | kChpCaps | kChpHidden |
                                 kChpStrike | kChpShadow));
        // The mask covers bits 3 to 6 and 8 to 12. The colour index from kSprmCIco goes back to 0,
        // while the value kSprmCIss keeps in bits 0 to 2 stays.
        chp->positionWord &= uint16_t(~0x1F78u);
        break;
    case kSprmCFBold: ApplyToggle(&chp->flags, kChpBold, op[0]); break;
    case kSprmCFItalic: ApplyToggle(&chp->flags, kChpItalic, op[0]); break;
    case kSprmCFStrike: ApplyToggle(&chp->flags, kChpStrike, op[0]); break;
    case 0x0838: ApplyToggle(&chp->flags, kChpOutline, op[0]); break;
    case 0x0839: ApplyToggle(&chp->flags, kChpShadow, op[0]); break;
    case kSprmCFSmallCaps: ApplyToggle(&chp->flags, kChpSmallCaps, op[0]); break;
    case kSprmCFCaps: ApplyToggle(&chp->flags, kChpCaps, op[0]); break;
    case 0x083C: ApplyToggle(&chp->flags, kChpHidden, op[0]); break;
    case kSprmCKul: chp->underline = op[0]; break;
    case 0xEA3F:
        // Only the first operand byte is used, and a size of 0 keeps the current one.
        if (op[0]) chp->halfPoints = op[0];
        break;
    case kSprmCIco:
        // The index sits in bits 8 to 12: an index of 6 sets 0x0600 and leaves the other bits
        // alone.
        chp->positionWord = uint16_t((chp->positionWord & ~0x1F00u) | (uint32_t(op[0] & 0x1F) << 8));
        // An earlier full colour is dropped in favour of the index. A list carrying both must
        // therefore put kSprmCCv after this sprm, as CharFormatToGrpprl does.
        chp->textColor = 0;
        break;
    case kSprmCHps: chp->halfPoints = ApplyU16(op); break;
    case kSprmCIss: chp->positionWord = uint16_t((chp->positionWord & ~7u) | (op[0] & 7u)); break;
    case kSprmCRgFtc0: chp->ftcAscii = ApplyS16(op); break;
    case 0x4A50: chp->ftcFarEast = ApplyS16(op); break;
    case kSprmCRgFtc2: chp->ftcOther = ApplyS16(op); break;
    case kSprmCFDStrike: ApplyToggle(&chp->moreFlags, kChpDoubleStrike, op[0]); break;
    case 0x0854: ApplyFlag(&chp->moreFlags, kChpImprint, op[0] != 0); break;
    case 0x0855: ApplyFlag(&chp->flags, kChpSpecial, op[0] != 0); break;
    case 0x0856: ApplyFlag(&chp->flags, kChpEmbeddedObject, op[0] != 0); break;
    case 0x0858: ApplyFlag(&chp->moreFlags, kChpEmboss, op[0] != 0); break;
    case kSprmCShd80: chp->shadingWord = ApplyU16(op); break;
    case kSprmCCv: chp->textColor = ApplyColor(op); break;
    case kSprmCShd:
        // Count byte 10, then two 4-byte colours and a 2-byte pattern, 11 bytes in all; any other
        // shape is ignored.
        if (op[0] == 10 && opLen >= 11) {
            chp->shadingForeground = ApplyColor(op + 1);
            chp->shadingBackground = ApplyColor(op + 5);
            chp->shadingPattern = ApplyU16(op + 9);
        }
        break;
    default: break;
    }
}

// A malformed row definition is an error, since its cells cannot be known; the other cases skip an
// operand too short for them or take the part that is there.
QelError ApplyTable(uint16_t opcode, const uint8_t* op, uint32_t opLen, TableRowProperties* tap) {
    switch (opcode) {
    case 0x5400: tap->jc = ApplyS16(op); break;
    case 0x3403: tap->cannotSplit = op[0]; break;
    case 0x3404: tap->headerRow = op[0]; break;
    case 0x9407: tap->rowHeight = ApplyS16(op); break;
    case kSprmTDefTable: {
        if (opLen < 3) return wordErrNotWordDocument;
        const uint32_t c = ApplyU16(op), itcMac = op[2];
        if (itcMac > kSprmMaxCells) return wpdmErrTooManyCells;
        // The bounds are one more than the cells: 3 cells have 4 bounds, ending at byte 11.
        const uint32_t boundEnd = 3 + 2 * (itcMac + 1);
        if (boundEnd > opLen) return wordErrNotWordDocument;
        // Written only after the checks above, so a refused definition leaves the record as it
        // was.
        tap->itcMac = int16_t(itcMac);
        for (uint32_t i = 0; i <= itcMac; ++i) tap->cellBoundaries[i] = ApplyS16(op + 3 + 2 * i);
        // Only the TCs the operand holds, and no more than the record has room for.
        uint32_t n = c >= 2 * itcMac + 3 ? (c - 2 * itcMac - 3) / kSprmTcSize : 0;
        // The count and the operand each limit the TCs. For 3 full cells c is 70 and (70 - 6 - 3)
        // / 20 gives 3, while the 71-byte operand has room for (71 - 11) / 20 = 3.
        const uint32_t room = (opLen - boundEnd) / kSprmTcSize;
        if (n > room) n = room;
        if (n > kSprmMaxCells) n = kSprmMaxCells;
        // A TC is ten words: flags, width, then four borders of two words each.
        for (uint32_t t = 0; t < n; ++t)
            for (uint32_t w = 0; w < 10; ++w) tap->cells[t].words[w] = ApplyU16(op + boundEnd + kSprmTcSize * t + 2 * w);
        // Each TC's borders, top, left, bottom, right, after its flags and width; a style of 0 leaves the
        // table's border standing.
        for (uint32_t t = 0; t < kSprmMaxCells; ++t)
            for (uint32_t side = 0; side < 4; ++side)
                tap->cellBorders[t][side] =
                    t < n ? BorderFromBrc80(op + boundEnd + kSprmTcSize * t + 4 + 4 * side, true) : 0;
        // A row that describes its cells draws no border its cells and table do not give.
        for (uint32_t k = 0; k < 6 && n > 0; ++k)
            if (!tap->tableBorders[k]) tap->tableBorders[k] = kBorderNone;
        break;
    }
    // The table's borders: top, left, bottom, right, between rows, between cells.
    case kSprmTTableBorders80:
        // Stops at the last border held in full: 17 bytes give four borders, and all six need 25.
        for (uint32_t k = 0; k < 6 && opLen >= 1 + 4 * (k + 1); ++k) tap->tableBorders[k] = BorderFromBrc80(op + 1 + 4 * k);
        break;
    case kSprmTTableBordersFull:
        for (uint32_t k = 0; k < 6 && opLen >= 1 + 8 * (k + 1); ++k) tap->tableBorders[k] = BorderFromBrc(op + 1 + 8 * k);
        break;
    // Borders set on a stretch of cells: first, limit, the sides (bit 0 top, 1 left, 2 bottom, 3 right), the
    // border.
    case kSprmTSetBrc80:
    case kSprmTSetBrc: {
        const bool full = opcode == kSprmTSetBrc;
        // Count, first, limit and sides take 4 bytes; the border adds 8 in the full form and 4 in
        // the short one.
        if (opLen < (full ? 12u : 8u)) break;
        const uint32_t border = full ? BorderFromBrc(op + 4) : BorderFromBrc80(op + 4);
        const uint32_t limit = std::min<uint32_t>(op[2], kSprmMaxCells);
        // A first at or past the limit changes nothing. Sides 5, bits 0 and 2, sets the top and
        // bottom of each cell in the stretch.
        for (uint32_t i = op[1]; i < limit; ++i)
            for (uint32_t side = 0; side < 4; ++side)
                if (op[3] & (1u << side)) tap->cellBorders[i][side] = border;
        break;
    }
    case kSprmTDefTableShd: {
        // The count is in bytes, two to a cell, so 6 means three cells.
        uint32_t n = op[0] / 2;
        if (n > kSprmMaxCells) n = kSprmMaxCells;
        for (uint32_t i = 0; i < n; ++i) tap->cellShading[i] = ApplyU16(op + 1 + 2 * i);
        break;
    }
    // The full-colour shadings, 10 bytes a cell, in three runs of cells: 0-21, 22-43 and 44-63.
    case kSprmTDefTableShd2:
    case kSprmTDefTableShd2nd:
    case kSprmTDefTableShd3rd: {
        const uint32_t first = opcode == kSprmTDefTableShd2 ? 0 : opcode == kSprmTDefTableShd2nd ? 22 : 44;
        // Limited by both the count byte and the bytes really there; 220 bytes make a full run of
        // 22 cells.
        const uint32_t given = opLen >= 1 ? std::min<uint32_t>(op[0], opLen - 1) / 10 : 0;
        // Taking first off the limit keeps the later runs inside the record's cells.
        const uint32_t n = std::min<uint32_t>(given, kSprmMaxCells - first);
        for (uint32_t i = 0; i < n; ++i) tap->cellFill[first + i] = CellFillEntry(ShadingRecordFill(op + 1 + 10 * i));
        break;
    }
    case kSprmTSetShd80: {
        if (opLen < 4) break;
        const uint32_t limit = std::min<uint32_t>(op[1], kSprmMaxCells);
        for (uint32_t i = op[0]; i < limit; ++i) {
            tap->cellShading[i] = ApplyU16(op + 2);
            // The older full-colour fill is cleared, so it does not remain beside the newer
            // shading.
            tap->cellFill[i] = 0;
        }
        break;
    }
    case kSprmTSetShd: {
        // The 13 bytes are the count, first, limit and a 10-byte shading; the count itself must
        // cover the last 12.
        if (opLen < 13 || op[0] < 12) break;
        const uint32_t limit = std::min<uint32_t>(op[2], kSprmMaxCells);
        for (uint32_t i = op[1]; i < limit; ++i) tap->cellFill[i] = CellFillEntry(ShadingRecordFill(op + 3));
        break;
    }
    default: break;
    }
    return kQelOk;
}

// The length is handed back as soon as it is measured, so the caller has it even when applying the
// sprm then fails.
QelError ApplySprmAtDepth(ISprmInfoProvider* provider, const uint8_t* sprm, uint32_t available, uint32_t* totalLength,
                          ParagraphProperties* pap, CharacterProperties* chp, TableRowProperties* tap, uint32_t depth) {
    uint32_t total = 0;
    const QelError e = GetSprmLength(sprm, available, &total);
    if (e != kQelOk) return e;
    *totalLength = total;
    const uint16_t opcode = uint16_t(sprm[0] | sprm[1] << 8);
    const uint8_t* op = sprm + 2;
    const uint32_t opLen = total - 2;
    switch (DecodeSprm(opcode).sgc) {
    case 1:
        // Without a paragraph record only the two Data stream pointers go on, since their blocks
        // may hold sprms for tap.
        if (pap || (tap && (opcode == kSprmPHugePapx || opcode == kSprmPTableProps)))
            return ApplyParagraph(provider, opcode, op, opLen, pap, tap, depth);
        return kQelOk;
    case 2:
        if (chp) ApplyCharacter(provider, opcode, op, opLen, chp);
        return kQelOk;
    case 5:
        return tap ? ApplyTable(opcode, op, opLen, tap) : kQelOk;
    default:
        // Sprms of other groups are passed over and still count as success, so the walk goes on
        // behind them.
        return kQelOk;
    }
}

QelError ApplyAtDepth(ISprmInfoProvider* provider, const uint8_t* grpprl, uint32_t length, ParagraphProperties* pap,
                      CharacterProperties* chp, TableRowProperties* tap, uint32_t depth) {
    uint32_t pos = 0;
    // A single byte left at the end is ignored. GetSprmLength gives at least 3, so the walk moves
    // forward on each round.
    while (pos + 2 <= length) {
        uint32_t total = 0;
        const QelError e = ApplySprmAtDepth(provider, grpprl + pos, length - pos, &total, pap, chp, tap, depth);
        if (e != kQelOk) return e;
        pos += total;
    }
    return kQelOk;
}

} // namespace

QelError ApplyGrpprl(ISprmInfoProvider* provider, const uint8_t* grpprl, uint32_t length, ParagraphProperties* pap,
                     CharacterProperties* chp, TableRowProperties* tap) {
    // A null list of length 0 counts as an empty one. The list must begin with a sprm; a PAPX's
    // leading style index has to be skipped by the caller.
    if (!grpprl) return length == 0 ? kQelOk : generalErrInvalidParameter;
    return ApplyAtDepth(provider, grpprl, length, pap, chp, tap, 0);
}

QelError ApplySprm(ISprmInfoProvider* provider, const uint8_t* sprm, uint32_t available, uint32_t* totalLength,
                   ParagraphProperties* pap, CharacterProperties* chp, TableRowProperties* tap) {
    if (!sprm || !totalLength) return generalErrInvalidParameter;
    return ApplySprmAtDepth(provider, sprm, available, totalLength, pap, chp, tap, 0);
}

}  // namespace scribon
