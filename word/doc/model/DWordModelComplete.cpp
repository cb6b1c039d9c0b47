// The last step of opening a .doc: the documents the model does not handle are refused, the main-text
// length of the files that need it is repaired, the data objects complete their load, and the
// paragraph plex the model keeps in the table stream is loaded or built. The source closes here.
#include "word/doc/model/DWordModel.h"

#include "foundation/base/ByteOrder.h"
#include "word/doc/DDop.h"
#include "word/doc/DPieceTable.h"
#include "word/doc/DStsh.h"
#include "word/doc/drawing/DShapeMgr.h"
#include "word/doc/lists/DLfo.h"
#include "word/doc/runs/DPapx.h"
#include "word/model/plex/DDataMessenger.h"
#include "word/model/plex/DLvc.h"
#include "word/model/streams/DStream.h"

#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <vector>

namespace scribon {

namespace {

constexpr uint16_t kDocStampRevisedByUs = 0x4432;
constexpr uint16_t kDocStampOldPlex = 0x4431;
constexpr uint16_t kDocStampRefused = 0x445A;
constexpr uint16_t kDocStampCreatedLengthShort = 0x9BAC;
constexpr uint16_t kDocFlagGlossary = 0x0002;
constexpr uint32_t kDocPlexBuffer = 40960;
constexpr uint32_t kDocExtraPair119 = 119 - kFibPairCount;

// The FIB's words after csw: wMagicCreated, wMagicRevised, wMagicCreatedPrivate, wMagicRevisedPrivate.
uint16_t DocMagicRevised(const FibData* d) { return d->words[2]; }
uint16_t DocMagicCreatedPrivate(const FibData* d) { return d->words[3]; }
uint16_t DocMagicRevisedPrivate(const FibData* d) { return d->words[4]; }

} // namespace

QelError DWordModel::CheckSupportedDocument() {
    const FibData* d = fib.data;
    if (!d) return generalErrNotInitialized;
    if (DocMagicRevised(d) == kDocStampRefused) return wpdmErrRevisedByUnknownProgram;
    if ((d->flags & kDocFlagGlossary) || fib.GetLcb(10) != 0) return wpdmErrGlossaryDocument;
    if (fib.GetLcb(54) != 0) return wpdmErrMasterDocument;
    if (fib.GetLcb(77) != 0 || (d->extraCount > kDocExtraPair119 && d->extra[kDocExtraPair119].lcb != 0))
        return wpdmErrUnsupportedFibEntry;
    if (d->pnNext != 0) return wpdmErrPageNumberNext;
    bool linked = false;
    QelError e = shapes ? shapes->HasLinkedTextBoxes(&linked) : kQelOk;
    if (e != kQelOk) return e;
    if (linked) return wpdmErrLinkedTextBoxes;
    return kQelOk;
}

// Files stamped 0x9BAC with no text outside the main story may give a main-text length short of the
// piece table's end. The missing characters are added once; a piece table that ends before the main text
// leaves the length as it is (counting up to it one by one never ended there).
QelError DWordModel::RepairMainTextLength() {
    const FibData* d = fib.data;
    if (DocMagicRevised(d) != 0 || DocMagicRevisedPrivate(d) != 0 ||
        DocMagicCreatedPrivate(d) != kDocStampCreatedLengthShort || fib.HasSubdocuments())
        return kQelOk;
    uint32_t firstCp = 0, lastCp = 0;
    QelError e = pieces->GetTextRange(&firstCp, &lastCp);
    if (e != kQelOk) return e;
    const uint32_t length = fib.GetCcpText();
    if (lastCp <= length) return kQelOk;
    e = SetActiveStory(kStoryMain);
    if (e == kQelOk) storyMapper->AdjustStoryLength(int32_t(lastCp - length));
    return e;
}

// Whether the character that ends at byte offset fc of the text stream ends a paragraph: a paragraph
// mark, a table's cell or row mark, or a section mark.
static QelError DocEndsParagraph(DStream* text, uint32_t fc, uint32_t width, bool* ends) {
    *ends = false;
    uint8_t bytes[2] = {};
    uint32_t got = 0;
    QelError e = text->Seek(int32_t(fc - width), kStreamSeekStart);
    if (e == kQelOk) e = text->Read(width, bytes, &got);
    if (e != kQelOk) return e;
    if (got != width) return kQelOk;
    const uint16_t ch = width == 2 ? ReadU16LE(bytes) : bytes[0];
    *ends = ch == 13 || ch == 7 || ch == 12;
    return kQelOk;
}

// The CP after every paragraph mark of the document, in CP order through all stories, from the paragraph
// runs as each piece's FCs reach them. The last end is the document's length. Fast-saved files have
// paragraph runs that end after an ordinary character (the properties of a paragraph changed part way
// through its text): such an end is no paragraph's, so a run's end counts only after a mark.
static QelError DocCollectParagraphEnds(DPieceTable* pieces, DPapx* runs, DStream* text, uint32_t total,
                                        std::vector<uint32_t>* ends) {
    ends->clear();
    for (uint32_t i = 0; i < pieces->Count(); ++i) {
        uint32_t cpStart = 0, cpEnd = 0, fcStart = 0, fcEnd = 0;
        PieceDescriptor pcd{};
        QelError e = pieces->GetPiece(i, &cpStart, &cpEnd, &fcStart, &fcEnd, &pcd);
        if (e != kQelOk) return e;
        if (cpStart >= total) break;
        const uint32_t width = DPieceTable::IsWidePiece(pcd) ? 2 : 1;
        uint32_t fc = fcStart;
        while (fc < fcEnd) {
            uint32_t run = 0, first = 0, limit = 0;
            e = runs->LoadPageForFc(fc);
            if (e == kQelOk) e = runs->FindRunInPage(fc, &run, &first, &limit);
            if (e == wpdmErrRunNotFound) break; // no paragraph run here: the paragraph goes on
            if (e != kQelOk) return e;
            if (limit <= fc || limit > fcEnd) break;
            const uint32_t cp = cpStart + (limit - fcStart + width - 1) / width;
            if (cp > total) break;
            bool mark = true;
            if (text && limit - fcStart >= width && (e = DocEndsParagraph(text, limit, width, &mark)) != kQelOk)
                return e;
            if (mark && (ends->empty() || cp > ends->back())) ends->push_back(cp);
            fc = limit;
        }
    }
    if (ends->empty() || ends->back() < total) ends->push_back(total);
    return kQelOk;
}

QelError DWordModel::BuildParagraphPlex() {
    if (!paragraphLevels) return generalErrNotInitialized;
    const uint16_t stamp = DocMagicRevised(fib.data);
    if (stamp == kDocStampRevisedByUs) {
        QelError e = paragraphLevels->Load(&loadContext);
        if (e != kQelOk || !paragraphLevels->rebuildNeeded) return e;
        // A stored plex that does not describe the document is built again, in an object of its own.
        e = paragraphLevels->CloseFiles(false);
        delete paragraphLevels;
        objects[kDocObjectLvc] = paragraphLevels = new (std::nothrow) DLvc();
        if (e != kQelOk) return e;
        if (!paragraphLevels) return wordErrMemoryError;
    }
    if (stamp == kDocStampOldPlex) {
        QelError e = DLvc::DeleteStoredData(&loadContext, kFibListPseudoPair);
        if (e != kQelOk) return e;
    }
    const uint32_t total = fib.GetCcpTotal();
    std::vector<uint32_t> ends;
    QelError e = pieces->BuildFcIndex(true);
    uint32_t textPosition = 0;
    if (e == kQelOk && mainStream) e = mainStream->Tell(&textPosition);
    if (e == kQelOk) e = DocCollectParagraphEnds(pieces, paragraphRuns, mainStream, total, &ends);
    if (e == kQelOk && mainStream) e = mainStream->Seek(int32_t(textPosition), kStreamSeekStart);
    const QelError cleared = pieces->BuildFcIndex(false);
    if (e == kQelOk) e = cleared;
    if (e != kQelOk) return e;
    ends.back() = total + 2;

    // The plex goes to the end of the table stream: the CPs, then a zeroed element per paragraph.
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kDocPlexBuffer]);
    if (!buffer) return wordErrMemoryError;
    uint32_t start = 0;
    e = tableStream->GetSize(&start);
    if (e == kQelOk) e = tableStream->Seek(int32_t(start), kStreamSeekStart);
    uint32_t filled = 0;
    auto put = [&](uint32_t value) -> QelError {
        if (filled + 4 > kDocPlexBuffer) {
            uint32_t written = 0;
            QelError w = tableStream->Write(filled, buffer.get(), &written);
            if (w == kQelOk && written != filled) w = vfileErrOutOfStorageSpace;
            filled = 0;
            if (w != kQelOk) return w;
        }
        WriteU32LE(buffer.get() + filled, value);
        filled += 4;
        return kQelOk;
    };
    if (e == kQelOk) e = put(0);
    for (size_t i = 0; e == kQelOk && i < ends.size(); ++i) e = put(ends[i]);
    for (size_t i = 0; e == kQelOk && i < 2 * ends.size(); ++i) e = put(0);
    if (e == kQelOk && filled) {
        uint32_t written = 0;
        e = tableStream->Write(filled, buffer.get(), &written);
        if (e == kQelOk && written != filled) e = vfileErrOutOfStorageSpace;
    }
    uint32_t end = 0;
    if (e == kQelOk) e = tableStream->GetSize(&end);
    if (e != kQelOk) return e;
    fib.SetFc(kFibListPseudoPair, start);
    fib.SetLcb(kFibListPseudoPair, end - start);
    e = paragraphLevels->Load(&loadContext);
    if (e == kQelOk && paragraphLevels->rebuildNeeded) e = wordErrNotWordDocument;
    if (e == kQelOk) e = FillParagraphLevels();
    return e;
}

QelError DWordModel::CompleteModelBuild(uint32_t, uint8_t) {
    QelError e = (fib.data && pieces && messenger) ? kQelOk : generalErrNotInitialized;
    if (e == kQelOk) {
        std::memset(defaultCharacter, 0, sizeof *defaultCharacter);
        defaultCharacter->halfPoints = 20;
        defaultCharacter->istd = 10;
        if (styles) {
            defaultCharacter->ftcAscii = int16_t(styles->defaultFonts[0]);
            defaultCharacter->ftcFarEast = int16_t(styles->defaultFonts[1]);
            defaultCharacter->ftcOther = int16_t(styles->defaultFonts[2]);
        }
        defaultCharacter->pictureOffset = 0xFFFFFFFFu;
    }
    if (e == kQelOk) e = CheckSupportedDocument();
    if (e == kQelOk) e = RepairMainTextLength();
    if (e == kQelOk) e = messenger->CompleteLoad();
    if (e == kQelOk) e = FoldPieceModifiers();
    if (e == kQelOk) e = BuildParagraphPlex();
    if (e == kQelOk && dop) e = dop->SetRevisionMarking(false);
    if (e == kQelOk) e = SetActiveStory(kStoryMain);
    ClearCaches();
    CloseSource();
    return e;
}

// A paragraph's entry in the paragraph plex, from its PAP: its table level and row end, and for a list
// paragraph the list, its level and its sequence key. Whether it heads its sequence is the caller's.
QelError DWordModel::ComputeListMembership(const ParagraphProperties& pap, uint32_t start, uint32_t end,
                                           LvcElement* out) {
    *out = LvcElement{};
    if (pap.inTable) {
        const uint32_t depth = pap.tableDepth ? pap.tableDepth : 1;
        // Nesting that deep is no real document's.
        if (depth >= 256) return wordErrNotWordDocument;
        out->level = uint8_t(depth);
    }
    if (pap.tableRowEnd || pap.innerTableRowEnd) out->flags |= kLvcRowEnd;
    if (pap.ilfo <= 0 || !overrides) return kQelOk;
    uint32_t lsid = 0;
    // An override the table does not have leaves the paragraph outside lists.
    if (uint32_t(pap.ilfo) > overrides->GetCount() || overrides->GetListId(uint32_t(pap.ilfo), &lsid) != kQelOk)
        return kQelOk;
    out->listId = uint16_t(pap.ilfo);
    out->sequenceKey = lsid;
    out->flags = uint8_t(out->flags | ((pap.ilvl & 0x0F) << 4));
    if (end == start + 1 && end < fib.GetCcpTotal()) {
        // A paragraph of nothing but a section mark, not the document's last.
        const uint32_t story = storyMapper->StoryOfGlobalCp(start);
        uint32_t storyCp = 0;
        uint16_t c = 0;
        if (story < kStoryNone && SetActiveStory(story) == kQelOk) {
            storyMapper->ToStoryCp(start, &storyCp, true);
            if (GetCharacter(storyCp, &c, 0) == kQelOk && c == 12) out->flags |= kLvcSectionMark;
        }
    }
    return kQelOk;
}

// The elements of the freshly built plex: every paragraph's entry, written where it is not all zero.
QelError DWordModel::FillParagraphLevels() {
    std::set<uint32_t> keysSeen;
    ParagraphProperties pap;
    QelError e = kQelOk;
    for (uint32_t i = 0; e == kQelOk && i < paragraphLevels->count; ++i) {
        uint32_t start = 0, end = 0;
        e = paragraphLevels->GetRange(i, &start, &end, nullptr);
        if (e == kQelOk) e = GetParagraphPropsAt(start, nullptr, nullptr, &pap);
        LvcElement element{};
        if (e == kQelOk) e = ComputeListMembership(pap, start, end, &element);
        if (e != kQelOk) break;
        if (element.listId && keysSeen.insert(element.sequenceKey).second) element.flags |= kLvcHead;
        if (element.level || element.flags || element.listId) e = paragraphLevels->SetRange(i, nullptr, nullptr, &element);
    }
    ClearCaches();
    return e;
}

}  // namespace scribon
