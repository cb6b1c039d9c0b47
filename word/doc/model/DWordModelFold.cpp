// Folding the piece modifiers of fast-saved .doc files into the run tables, so that every piece carries
// its properties in the character and paragraph runs alone and the CLX keeps only its piece table.
#include "word/doc/model/DWordModel.h"

#include "foundation/base/ByteOrder.h"
#include "word/doc/DPieceTable.h"
#include "word/doc/runs/DChpx.h"
#include "word/doc/runs/DLvcx.h"
#include "word/doc/runs/DPapx.h"
#include "word/doc/sprm/SprmEngine.h"
#include "word/model/streams/DataStream.h"
#include "word/model/streams/DStream.h"

#include <cstring>
#include <vector>

namespace scribon {

namespace {

constexpr uint16_t kFoldStampRevisedByUs = 0x4432;
constexpr uint16_t kFoldFlagComplex = 0x0004;
constexpr uint32_t kFoldClxPair = 33;
constexpr uint32_t kFoldCharacterCapacity = 253; // character sprms a modifier may add to a run
constexpr uint32_t kFoldChpxCapacity = 255;
constexpr uint32_t kFoldPapxCapacity = 4096;
constexpr uint32_t kFoldCopyBuffer = 8192;
constexpr uint32_t kFoldMaxStepsPerRun = 8; // cuts and page splits before a run's change applies

// The sprm a single-sprm modifier names by its 7-bit index (the published format's Prm0 table); 0: none.
// Every one of them takes a one-byte operand, the modifier's high byte.
uint16_t FoldPrm0Sprm(uint32_t isprm) {
    switch (isprm) {
    case 0x00: return 0x2879; // line break clear (no effect with an operand of 0)
    case 0x04: return 0x2602; // paragraph level increment
    case 0x05: return 0x2461; // justification
    case 0x07: return 0x2405; // keep lines together
    case 0x08: return 0x2406; // keep with next
    case 0x09: return 0x2407; // page break before
    case 0x0C: return 0x260A; // list level
    case 0x0D: return 0x2470; // mirror indents
    case 0x0E: return 0x240C; // no line numbers
    case 0x18: return 0x2416; // in table
    case 0x19: return 0x2417; // table row end
    case 0x1D: return 0x261B; // frame position code
    case 0x25: return 0x2423; // frame wrapping
    case 0x2C: return 0x242A; // no hyphenation
    case 0x32: return 0x2430; // locked
    case 0x33: return 0x2431; // widow control
    case 0x35: return 0x2433; // kinsoku
    case 0x36: return 0x2434; // word wrap
    case 0x37: return 0x2435; // overflow punctuation
    case 0x38: return 0x2436; // top line punctuation
    case 0x39: return 0x2437; // auto space East Asian and Latin
    case 0x3A: return 0x2438; // auto space East Asian and digits
    case 0x41: return 0x0800; // deleted under revision marking
    case 0x42: return 0x0801; // inserted under revision marking
    case 0x43: return 0x0802; // field result hidden
    case 0x47: return 0x0806; // data
    case 0x4B: return 0x080A; // embedded object
    case 0x4D: return 0x2A0C; // highlight
    case 0x4E: return 0x0858; // emboss
    case 0x4F: return 0x2859; // text effect
    case 0x50: return 0x0811; // web hidden
    case 0x51: return 0x0818; // special hidden
    case 0x53: return 0x2A33; // plain
    case 0x55: return 0x0835; // bold
    case 0x56: return 0x0836; // italic
    case 0x57: return 0x0837; // strike
    case 0x58: return 0x0838; // outline
    case 0x59: return 0x0839; // shadow
    case 0x5A: return 0x083A; // small caps
    case 0x5B: return 0x083B; // caps
    case 0x5C: return 0x083C; // hidden
    case 0x5E: return 0x2A3E; // underline
    default: return 0;
    }
}

struct FoldClxEntry {
    uint32_t offset; // of the sprms, in the table stream
    uint32_t size;
};

// Splits a modifier's sprms into the paragraph and table ones and the character and picture ones.
QelError FoldSplitSprms(const uint8_t* sprms, uint32_t length, std::vector<uint8_t>* paragraph,
                        std::vector<uint8_t>* character) {
    for (uint32_t at = 0; at < length;) {
        uint32_t total = 0;
        QelError e = GetSprmLength(sprms + at, length - at, &total);
        if (e != kQelOk) return e;
        const uint32_t sgc = DecodeSprm(ReadU16LE(sprms + at)).sgc;
        std::vector<uint8_t>* to = (sgc == 1 || sgc == 5) ? paragraph : (sgc == 2 || sgc == 3) ? character : nullptr;
        if (to && !(to == character && character->size() + total > kFoldCharacterCapacity))
            to->insert(to->end(), sprms + at, sprms + at + total);
        at += total;
    }
    return kQelOk;
}

} // namespace

// Reads the CLX's grpprl entries from fcClx on, up to the piece table entry.
static QelError FoldReadClxEntries(DStream* table, uint32_t fcClx, uint32_t lcbClx, std::vector<FoldClxEntry>* out,
                                   uint32_t* grpprlBytes) {
    out->clear();
    *grpprlBytes = 0;
    uint32_t at = 0;
    while (at < lcbClx) {
        uint8_t head[3] = {};
        uint32_t got = 0;
        QelError e = table->Seek(int32_t(fcClx + at), kStreamSeekStart);
        if (e == kQelOk) e = table->Read(1, head, &got);
        if (e != kQelOk) return e;
        if (got != 1) return wpdmErrBadClx;
        if (head[0] == 2) break;
        if (head[0] != 1 || at + 3 > lcbClx) return wpdmErrBadClx;
        e = table->Read(2, head + 1, &got);
        if (e != kQelOk) return e;
        if (got != 2) return wpdmErrBadClx;
        const uint32_t size = ReadU16LE(head + 1);
        if (size > lcbClx - at - 3) return wpdmErrBadClx;
        out->push_back({fcClx + at + 3, size});
        at += 3 + size;
    }
    *grpprlBytes = at;
    return kQelOk;
}

// Gives piece index a copy of its text at the end of the main stream, with runs of the same properties
// over the copy, and moves the piece there.
QelError DWordModel::CopySharedPieceText(uint32_t index) {
    uint32_t cpStart = 0, cpEnd = 0, fcStart = 0, fcEnd = 0;
    PieceDescriptor pcd{};
    QelError e = pieces->GetPiece(index, &cpStart, &cpEnd, &fcStart, &fcEnd, &pcd);
    if (e != kQelOk) return e;
    uint32_t size = 0;
    e = mainStream->GetSize(&size);
    if (e == kQelOk && (size & 1)) {
        const uint8_t zero = 0;
        uint32_t written = 0;
        e = mainStream->Seek(int32_t(size), kStreamSeekStart);
        if (e == kQelOk) e = mainStream->Write(1, &zero, &written);
        if (e == kQelOk && written != 1) e = vfileErrOutOfStorageSpace;
        ++size;
    }
    if (e != kQelOk) return e;
    const uint32_t copyStart = size, delta = copyStart - fcStart;
    std::vector<uint8_t> buffer(kFoldCopyBuffer);
    for (uint32_t at = fcStart; e == kQelOk && at < fcEnd;) {
        const uint32_t n = fcEnd - at < kFoldCopyBuffer ? fcEnd - at : kFoldCopyBuffer;
        uint32_t got = 0, written = 0;
        e = mainStream->Seek(int32_t(at), kStreamSeekStart);
        if (e == kQelOk) e = mainStream->Read(n, buffer.data(), &got);
        if (e == kQelOk && got != n) e = wordErrNotWordDocument;
        if (e == kQelOk) e = mainStream->Seek(int32_t(size), kStreamSeekStart);
        if (e == kQelOk) e = mainStream->Write(n, buffer.data(), &written);
        if (e == kQelOk && written != n) e = vfileErrOutOfStorageSpace;
        at += n;
        size += n;
    }
    if (e != kQelOk) return e;

    // Character runs over the copy, each with its original's bytes exactly (nothing stripped).
    uint8_t bytes[kPxPropertyBuffer];
    auto appendCharacterRun = [&](uint32_t limit, const uint8_t* b, uint32_t length) -> QelError {
        QelError a = kQelOk;
        if (length) {
            a = characterRuns->SetSecondPendingProperty(b, length);
            if (a == kQelOk) a = characterRuns->AppendRunFrom(limit, 0);
        } else {
            characterRuns->pendingSet = 1;
            characterRuns->pendingLength = 0;
            a = characterRuns->AppendRunFrom(limit, 0);
        }
        characterRuns->secondPendingLength = 0;
        characterRuns->pendingSet = 0;
        return a;
    };
    uint32_t lastLimit = 0;
    e = characterRuns->LoadPageForFc(fcStart);
    {
        uint32_t lastPage = 0;
        if (e == kQelOk) e = characterRuns->GetBinEntry(characterRuns->binCount - 1, nullptr, &lastLimit, &lastPage);
    }
    if (e == kQelOk && lastLimit > copyStart) e = wordErrNotWordDocument;
    if (e == kQelOk && lastLimit < copyStart) e = appendCharacterRun(copyStart, nullptr, 0);
    for (uint32_t fc = fcStart; e == kQelOk && fc < fcEnd;) {
        uint32_t run = 0, first = 0, limit = 0, length = 0;
        e = characterRuns->LoadPageForFc(fc);
        if (e == kQelOk) e = characterRuns->FindRunInPage(fc, &run, &first, &limit);
        if (e == wpdmErrRunNotFound) {
            e = appendCharacterRun(fcEnd + delta, nullptr, 0);
            break;
        }
        if (e == kQelOk) e = characterRuns->GetPropertiesAtFc(fc, &run, &length, bytes);
        if (e != kQelOk) break;
        if (limit <= fc) {
            e = wordErrNotWordDocument;
            break;
        }
        const uint32_t stop = limit < fcEnd ? limit : fcEnd;
        if (length > kFoldChpxCapacity) length = kFoldChpxCapacity;
        e = appendCharacterRun(stop + delta, bytes, length);
        fc = stop;
    }

    // A paragraph run for every paragraph mark inside the piece; the text after the last mark belongs
    // to a paragraph whose mark lies in another piece.
    uint32_t papLastLimit = 0;
    if (e == kQelOk) {
        uint32_t lastPage = 0;
        e = paragraphRuns->GetBinEntry(paragraphRuns->binCount - 1, nullptr, &papLastLimit, &lastPage);
    }
    bool gapClosed = papLastLimit >= copyStart;
    if (e == kQelOk && papLastLimit > copyStart) e = wordErrNotWordDocument;
    for (uint32_t fc = fcStart; e == kQelOk && fc < fcEnd;) {
        uint32_t run = 0, first = 0, limit = 0, length = 0;
        e = paragraphRuns->LoadPageForFc(fc);
        if (e == kQelOk) e = paragraphRuns->FindRunInPage(fc, &run, &first, &limit);
        if (e == wpdmErrRunNotFound) {
            e = kQelOk;
            break;
        }
        if (e == kQelOk) e = paragraphRuns->GetPropertiesAtFc(fc, &run, &length, bytes);
        if (e != kQelOk) break;
        if (limit <= fc || limit > fcEnd) break;
        if (!gapClosed) {
            // The bytes between the last run and the copy hold no text: a run without properties.
            paragraphRuns->pendingLength = 0;
            e = paragraphRuns->AppendRunFrom(copyStart, fc);
            gapClosed = true;
            if (e != kQelOk) break;
        }
        if (length) e = paragraphRuns->SetPendingProperty(bytes, length);
        if (e == kQelOk) e = paragraphRuns->AppendRunFrom(limit + delta, fc);
        paragraphRuns->pendingLength = 0;
        fc = limit;
    }
    if (e == kQelOk && listLevelRuns) e = listLevelRuns->SetEndFc(size);
    if (e == kQelOk) e = pieces->SetPieceFc(index, copyStart);
    return e;
}

// Merges a modifier's sprms into the runs of piece index.
QelError DWordModel::ApplyPieceModifier(uint32_t index, const std::vector<uint8_t>& paragraph,
                                        const std::vector<uint8_t>& character) {
    uint32_t cpStart = 0, cpEnd = 0, fcStart = 0, fcEnd = 0;
    PieceDescriptor pcd{};
    QelError e = pieces->GetPiece(index, &cpStart, &cpEnd, &fcStart, &fcEnd, &pcd);
    if (e != kQelOk) return e;
    const uint32_t width = DPieceTable::IsWidePiece(pcd) ? 2 : 1;
    uint8_t oldBytes[kPxPropertyBuffer];
    std::vector<uint8_t> merged(kFoldPapxCapacity), stored(kFoldPapxCapacity);

    // Paragraphs whose mark lies in the piece.
    for (uint32_t fc = fcStart; e == kQelOk && !paragraph.empty() && fc < fcEnd;) {
        uint32_t run = 0, first = 0, limit = 0, length = 0;
        e = paragraphRuns->LoadPageForFc(fc);
        if (e == kQelOk) e = paragraphRuns->FindRunInPage(fc, &run, &first, &limit);
        if (e == wpdmErrRunNotFound) return kQelOk;
        if (e == kQelOk) e = paragraphRuns->GetPropertiesAtFc(fc, &run, &length, oldBytes);
        if (e != kQelOk) return e;
        if (limit <= fc || limit > fcEnd) break;
        const uint32_t mark = limit - width;
        uint32_t mergedLength = 0;
        const uint16_t istd = length >= 2 ? ReadU16LE(oldBytes) : 0;
        QelError m = MergeGrpprl(length >= 2 ? oldBytes + 2 : oldBytes, length >= 2 ? length - 2 : 0, paragraph.data(),
                                 uint32_t(paragraph.size()), merged.data() + 2, &mergedLength,
                                 kFoldPapxCapacity - 2, nullptr, 0);
        if (m == kQelOk) {
            WriteU16LE(merged.data(), istd);
            uint32_t storedLength = 0;
            // Longer than a page takes: kept in the Data stream behind a reference.
            e = StorePapx(&sprmProvider, true, merged.data(), mergedLength + 2, stored.data(), &storedLength,
                          kFoldPapxCapacity);
            if (e == kQelOk)
                e = paragraphRuns->ApplyParagraphProperties(mark, stored.data(), storedLength, oldBytes, length, false, 0);
        } else if (m != wpdmErrHugePapxInMerge && m != generalErrBufferTooSmall) {
            return m;
        }
        fc = limit;
    }

    // Character runs, cut to the piece.
    for (uint32_t fc = fcStart; e == kQelOk && !character.empty() && fc < fcEnd;) {
        uint32_t steps = 0, limit = 0;
        bool applied = false;
        while (e == kQelOk && !applied && steps++ < kFoldMaxStepsPerRun) {
            uint32_t run = 0, first = 0, length = 0;
            e = characterRuns->LoadPageForFc(fc);
            if (e == kQelOk) e = characterRuns->FindRunInPage(fc, &run, &first, &limit);
            if (e == wpdmErrRunNotFound) return kQelOk;
            if (e == kQelOk) e = characterRuns->GetPropertiesAtFc(fc, &run, &length, oldBytes);
            if (e != kQelOk) return e;
            if (limit <= fc) return wordErrNotWordDocument;
            uint8_t out[kFoldChpxCapacity];
            uint32_t outLength = 0;
            const QelError m = MergeGrpprl(oldBytes, length, character.data(), uint32_t(character.size()), out,
                                           &outLength, kFoldChpxCapacity, nullptr, 0);
            if (m != kQelOk) {
                // Longer than a run's properties may be: the run keeps what it has.
                applied = true;
                break;
            }
            e = characterRuns->ApplyCharacterProperties(fc, limit < fcEnd ? limit : fcEnd, out, outLength, oldBytes,
                                                        length, &applied);
        }
        if (e != kQelOk) return e;
        uint32_t run = 0, first = 0;
        e = characterRuns->LoadPageForFc(fc);
        if (e == kQelOk) e = characterRuns->FindRunInPage(fc, &run, &first, &limit);
        if (e != kQelOk) return e;
        if (limit <= fc) return wordErrNotWordDocument;
        fc = limit;
    }
    return e;
}

QelError DWordModel::FoldPieceModifiers() {
    const FibData* d = fib.data;
    if (!(d->flags & kFoldFlagComplex) || d->words[2] == kFoldStampRevisedByUs) return kQelOk;
    const uint32_t fcClx = fib.GetFc(kFoldClxPair), lcbClx = fib.GetLcb(kFoldClxPair);
    std::vector<FoldClxEntry> entries;
    uint32_t grpprlBytes = 0;
    QelError e = FoldReadClxEntries(tableStream, fcClx, lcbClx, &entries, &grpprlBytes);
    if (e != kQelOk) return e;

    const uint8_t characterJournaling = characterRuns->journaling, paragraphJournaling = paragraphRuns->journaling;
    characterRuns->journaling = 0;
    paragraphRuns->journaling = 0;
    // Pieces that start inside the text of an earlier piece get text of their own first.
    std::vector<std::pair<uint32_t, uint32_t>> seen;
    for (uint32_t i = 0; e == kQelOk && i < pieces->Count(); ++i) {
        uint32_t cpStart = 0, cpEnd = 0, fcStart = 0, fcEnd = 0;
        PieceDescriptor pcd{};
        e = pieces->GetPiece(i, &cpStart, &cpEnd, &fcStart, &fcEnd, &pcd);
        if (e != kQelOk) break;
        bool shared = false;
        for (const auto& [first, limit] : seen) shared = shared || (fcStart >= first && fcStart < limit);
        seen.emplace_back(fcStart, fcEnd);
        if (shared && fcEnd > fcStart) e = CopySharedPieceText(i);
    }
    // The modifiers, merged into the runs of their pieces.
    std::vector<uint8_t> sprms, paragraph, character;
    for (uint32_t i = 0; e == kQelOk && i < pieces->Count(); ++i) {
        PieceDescriptor pcd{};
        e = pieces->GetPiece(i, nullptr, nullptr, nullptr, nullptr, &pcd);
        if (e != kQelOk || pcd.prm == 0) continue;
        sprms.clear();
        if (pcd.prm & 1) {
            const uint32_t which = (pcd.prm >> 1) & 0x7FFF;
            if (which >= entries.size()) {
                // Meeting the piece table before the entry named.
                e = wpdmErrClxGrpprlNotFound;
                break;
            }
            sprms.resize(entries[which].size);
            uint32_t got = 0;
            e = tableStream->Seek(int32_t(entries[which].offset), kStreamSeekStart);
            if (e == kQelOk && !sprms.empty()) e = tableStream->Read(uint32_t(sprms.size()), sprms.data(), &got);
            if (e == kQelOk && got != sprms.size()) e = wpdmErrBadClx;
        } else {
            const uint16_t opcode = FoldPrm0Sprm((pcd.prm >> 1) & 0x7F);
            const uint8_t value = uint8_t(pcd.prm >> 8);
            if (opcode && !(opcode == 0x2879 && value == 0)) {
                sprms.push_back(uint8_t(opcode));
                sprms.push_back(uint8_t(opcode >> 8));
                sprms.push_back(value);
            }
        }
        paragraph.clear();
        character.clear();
        if (e == kQelOk) e = FoldSplitSprms(sprms.data(), uint32_t(sprms.size()), &paragraph, &character);
        if (e == kQelOk) e = ApplyPieceModifier(i, paragraph, character);
    }
    characterRuns->journaling = characterJournaling;
    paragraphRuns->journaling = paragraphJournaling;
    if (e != kQelOk) return e;

    // Every piece loses its modifier, also one that gave no sprms: the entries it named are about to go.
    for (uint32_t i = 0; e == kQelOk && i < pieces->Count(); ++i) {
        PieceDescriptor pcd{};
        e = pieces->GetPiece(i, nullptr, nullptr, nullptr, nullptr, &pcd);
        if (e == kQelOk && pcd.prm != 0) e = pieces->ClearPieceProperties(i);
    }
    if (e != kQelOk || grpprlBytes == 0) return e;
    DataStream window;
    e = window.Attach(tableStream, messageQueue, kFoldClxPair, fcClx, grpprlBytes, 4096, 100);
    if (e == kQelOk) e = window.Seek(0, int32_t(grpprlBytes));
    if (e == kQelOk) e = window.ShiftAtCursor(-int32_t(grpprlBytes));
    if (e == kQelOk) e = window.Flush();
    return e;
}

}  // namespace scribon
