// Copy, cut and paste through the exchange files: the selection written as UTF-16 plain text and as RTF,
// and either file inserted at the selection as one undo step. Pasted RTF may come from any program, so
// its numbers and table indexes are checked before use and its nesting is bounded.
#include "word/model/model/DWordModelBase.h"

#include "foundation/containers/LinkedList.h"
#include "foundation/io/VFile.h"
#include "foundation/text/VString.h"
#include "word/model/formats/DCharFormat.h"
#include "word/model/formats/DParaFormat.h"
#include "word/model/journals/GChangeJournal.h"
#include "word/model/journals/SelChangeJournal.h"
#include "word/model/journals/SelectionList.h"
#include "word/model/messages/DDataChangeMessage.h"
#include "word/model/model/DWordState.h"
#include "appshell/workfiles/IPlatformModelExtender.h"
#include "word/model/model/ModelHelpers.h"
#include "word/model/interface/StoryCpMapper.h"
#include "word/model/rtf/RtfReader.h"
#include "word/model/rtf/RtfWriter.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace scribon {

namespace {

constexpr uint32_t kCopyPiece = 512;
constexpr uint32_t kPasteBytes = 1022; // 511 UTF-16 units a piece
constexpr uint32_t kNoStoryPosition = 0x7ffe7ffe;
constexpr uint32_t kLargePaste = 10000;
constexpr uint32_t kProgressEvery = 100;
// Deeper groups still balance their braces but keep no formats of their own.
constexpr uint32_t kRtfMaxDepth = 256;
constexpr uint32_t kPasteInsertBackward = 2;
// Pasted text of one look waits for at most this many units before it goes in.
constexpr uint32_t kPasteWaitingUnits = 4096;
// Looks applied within one pasted paragraph unless the model takes more; later text there keeps the
// last one (as deeper groups keep no formats of their own).
constexpr uint32_t kPasteLooksPerParagraph = 128;

// The ranges of the selection in document order.
std::vector<CpRange> RangesInOrder(const SelectionList* selection) {
    std::vector<CpRange> ranges;
    for (uint32_t i = 0; i < selection->count; ++i)
        ranges.push_back(OrderedRange(selection->ranges[i]));
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const CpRange& a, const CpRange& b) { return a.start < b.start; });
    return ranges;
}

uint16_t MapExchangeUnit(uint16_t unit) {
    switch (unit) {
    case 7:
    case 10:
    case 11:
    case 12:
    case 14:
    case 0x2029:
        return 13;
    case 9:
    case 13:
    case 30:
        return unit;
    default:
        return unit < 32 ? 95 : unit;
    }
}

QelError ToUtf16(VString* text) {
    return text->encoding == kVStringUtf16LE ? kQelOk : text->ConvertTo(kVStringUtf16LE);
}

// The state paste keeps per group: the character format and the paragraph format in force. Indents are
// kept as RTF gives them (left indent and a signed first-line indent) until they are applied.
struct PasteFormats {
    DCharFormat chars;
    DParaFormat paragraph;
};

constexpr uint32_t kPasteCharProperties[] = {kCharPropSize,       kCharPropUnderline,    kCharPropColor,
                                             kCharPropBackground, kCharPropBold,         kCharPropItalic,
                                             kCharPropStrike,     kCharPropDoubleStrike, kCharPropSmallCaps,
                                             kCharPropAllCaps,    kCharPropSuperscript,  kCharPropSubscript};

void MarkCharsValid(DCharFormat* f) {
    for (uint32_t p : kPasteCharProperties)
        f->SetValid(p, true);
}

void MarkParagraphValid(DParaFormat* f) {
    for (uint32_t p = kParaPropAlignment; p <= kParaPropLineSpacing; ++p)
        f->SetValid(p, true);
}

QelError CopyFormats(const PasteFormats* from, PasteFormats* to) {
    to->paragraph = from->paragraph;
    return to->chars.CopyFrom(&from->chars);
}

// Indents, spaces and line spacing from outside kept within 22 inches, the most a page is given: the
// model adds indents together, and numbers near the 32-bit limits would overflow there.
int32_t Twips(int32_t value) { return std::clamp(value, -31680, 31680); }

// The paragraph format in the model's terms: a negative first-line indent is a hanging indent.
DParaFormat ModelParagraph(const DParaFormat& rtf) {
    DParaFormat f = rtf;
    if (rtf.firstLineIndent < 0) {
        f.leftIndent = rtf.leftIndent + rtf.firstLineIndent;
        f.hangingIndent = -rtf.firstLineIndent;
        f.firstLineIndent = 0;
    } else {
        f.hangingIndent = 0;
    }
    return f;
}

// Whether two formats of a paste give text the same look (the fields the paste sets).
bool SameChars(const DCharFormat& a, const DCharFormat& b) {
    return a.validBits == b.validBits && a.bold == b.bold && a.italic == b.italic && a.strike == b.strike &&
           a.doubleStrike == b.doubleStrike && a.smallCaps == b.smallCaps && a.allCaps == b.allCaps &&
           a.verticalPosition == b.verticalPosition && a.underline == b.underline && a.color == b.color &&
           a.highlightColor == b.highlightColor && a.shadingForeground == b.shadingForeground &&
           a.shadingBackground == b.shadingBackground && a.shadingPattern == b.shadingPattern &&
           a.size == b.size && a.fontIndex == b.fontIndex && a.fontAllScripts == b.fontAllScripts &&
           a.fontName.IsEqual(&b.fontName, true);
}

bool SameParagraph(const DParaFormat& a, const DParaFormat& b) {
    return a.validBits == b.validBits && a.alignment == b.alignment && a.leftIndent == b.leftIndent &&
           a.rightIndent == b.rightIndent && a.firstLineIndent == b.firstLineIndent &&
           a.hangingIndent == b.hangingIndent && a.spaceBefore == b.spaceBefore &&
           a.spaceAfter == b.spaceAfter && a.lineSpacing == b.lineSpacing &&
           a.lineSpacingExact == b.lineSpacingExact && a.lineSpacingAtLeast == b.lineSpacingAtLeast &&
           a.listLevel == b.listLevel && a.listOverride == b.listOverride &&
           a.paragraphStyle == b.paragraphStyle;
}

// Groups whose content is no text of the document.
bool IsSkippedDestination(const char* word) {
    static const char* const kSkipped[] = {"stylesheet",
                                           "info",
                                           "pict",
                                           "header",
                                           "headerl",
                                           "headerr",
                                           "headerf",
                                           "footer",
                                           "footerl",
                                           "footerr",
                                           "footerf",
                                           "footnote",
                                           "annotation",
                                           "listtable",
                                           "listoverridetable",
                                           "revtbl",
                                           "rsidtbl",
                                           "generator",
                                           "xmlnstbl",
                                           "pntext",
                                           "listtext",
                                           "pgdsctbl",
                                           "object",
                                           "shp",
                                           "shppict",
                                           "nonshppict",
                                           "fldinst",
                                           "themedata",
                                           "colorschememapping",
                                           "latentstyles",
                                           "datastore",
                                           "xe",
                                           "tc",
                                           "bkmkstart",
                                           "bkmkend",
                                           "filetbl",
                                           "template",
                                           "docvar",
                                           "userprops",
                                           "ftnsep",
                                           "ftnsepc",
                                           "aftnsep",
                                           "aftnsepc",
                                           "pn",
                                           "pnseclvl",
                                           "operator",
                                           "author",
                                           "title",
                                           "company"};
    for (const char* s : kSkipped)
        if (std::strcmp(s, word) == 0)
            return true;
    return false;
}

} // namespace

QelError DWordModelBase::SanitizeExchangeText(VString* text, uint32_t storyPosition) {
    if (!text)
        return generalErrInvalidParameter;
    QelError e = ToUtf16(text);
    if (e != kQelOk)
        return e;
    WCHAR* units = text->GetWideText();
    const uint32_t count = text->GetByteLength() / 2;
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t unit = MapExchangeUnit(uint16_t(units[i]));
        if (storyPosition != kNoStoryPosition && unit >= 33 && unit <= 41) {
            // A symbol character is stored as one of these units with a symbol font: no text of its own.
            uint32_t charClass = 1, breakKind = 0;
            if (GetCharClass(storyMapper->activeStory, storyPosition + i, &charClass, &breakKind) == kQelOk &&
                charClass != 1)
                unit = 95;
        }
        units[i] = WCHAR(unit);
    }
    return kQelOk;
}

QelError DWordModelBase::WritePlainText(VFile* target) {
    const uint32_t story = selection->story;
    QelError e = kQelOk;
    for (const CpRange& range : RangesInOrder(selection)) {
        for (uint32_t at = range.start; at < range.end && e == kQelOk;) {
            uint32_t runStart = 0, runEnd = 0, flags = 0;
            uint8_t isText = 0;
            if ((e = GetTextRun(story, at, &runStart, &runEnd, &isText, &flags)) != kQelOk)
                break;
            const uint32_t end = runEnd > at ? std::min(runEnd, range.end) : at + 1;
            for (uint32_t piece = at; isText && piece < end && e == kQelOk;) {
                const uint32_t count = std::min(end - piece, kCopyPiece);
                VString text;
                e = GetText(story, piece, count, &text);
                if (e == kQelOk)
                    e = SanitizeExchangeText(&text, piece);
                if (e == kQelOk && text.GetByteLength())
                    e = target->Write(text.GetByteLength(), text.GetWideText(), nullptr);
                piece += count;
            }
            at = end;
        }
    }
    return e;
}

QelError DWordModelBase::WriteRtf(VFile* target) {
    const uint32_t story = selection->story;
    RtfWriter writer;
    RtfWriterInit(&writer);
    QelError e = RtfWriterAttach(&writer, target, this);
    ParagraphProperties* pap = paragraphScratch;
    CharacterProperties chp;
    for (const CpRange& range : RangesInOrder(selection)) {
        for (uint32_t at = range.start; at < range.end && e == kQelOk;) {
            uint32_t global = 0, paraStart = 0, paraEnd = 0, charStart = 0, charEnd = 0, runStart = 0,
                     runEnd = 0;
            uint32_t flags = 0;
            uint8_t isText = 0;
            storyMapper->ToGlobalCp(at, &global);
            if ((e = GetParagraphPropsAt(global, &paraStart, &paraEnd, pap)) != kQelOk)
                break;
            if ((e = GetCharacterPropsAt(global, &charStart, &charEnd, &chp, 0)) != kQelOk)
                break;
            if ((e = GetTextRun(story, at, &runStart, &runEnd, &isText, &flags)) != kQelOk)
                break;
            uint32_t end = std::min({at + kCopyPiece, range.end, runEnd > at ? runEnd : at + 1});
            uint32_t storyParaEnd = 0, storyCharEnd = 0;
            storyMapper->ToStoryCp(paraEnd, &storyParaEnd, true);
            storyMapper->ToStoryCp(charEnd, &storyCharEnd, true);
            if (storyParaEnd > at)
                end = std::min(end, storyParaEnd);
            if (storyCharEnd > at)
                end = std::min(end, storyCharEnd);
            if (isText) {
                DParaFormat paragraph;
                DCharFormat chars;
                PapToParaFormat(pap, &paragraph, false);
                ChpToCharFormat(&chp, &chars, false);
                VString text;
                e = GetText(story, at, end - at, &text);
                if (e == kQelOk)
                    e = RtfWriterBeginGroup(&writer);
                if (e == kQelOk)
                    e = RtfWriterWriteParagraph(&writer, &paragraph);
                if (e == kQelOk)
                    e = RtfWriterWriteCharFormat(&writer, &chars);
                if (e == kQelOk)
                    e = RtfWriterWriteText(&writer, &text);
                if (e == kQelOk)
                    e = RtfWriterEndGroup(&writer);
            }
            at = end;
        }
    }
    if (e == kQelOk || e == wpdmErrEndOfSelection)
        e = RtfWriterFinish(&writer);
    RtfWriterFree(&writer);
    return e;
}

QelError DWordModelBase::CopySelection(ExchangeFileList* files) {
    if (!files || (files->count && !files->entries))
        return generalErrInvalidParameter;
    if (!selection || !storyMapper)
        return generalErrNotInitialized;
    if (selection->count == 0 ||
        (selection->count == 1 && selection->ranges[0].start == selection->ranges[0].end))
        return kQelOk;
    QelError e = SetActiveStory(selection->story);
    for (uint32_t i = 0; i < files->count && e == kQelOk; ++i) {
        ExchangeFileEntry& entry = files->entries[i];
        if (!entry.file) {
            e = generalErrInvalidParameter;
            break;
        }
        if (entry.kind != 0 && entry.kind != 1)
            continue;
        e = entry.file->SetSize(0);
        if (e == kQelOk)
            e = entry.file->SeekTo(0);
        if (e == kQelOk)
            e = entry.kind == 0 ? WritePlainText(entry.file) : WriteRtf(entry.file);
        if (e == kQelOk)
            e = entry.file->FlushBuffer();
    }
    if (e == vfileErrOutOfStorageSpace || (e != kQelOk && platform && platform->IsStorageFullError(e)))
        return wpdmErrClipboardFull;
    return e;
}

QelError DWordModelBase::CutSelection(ExchangeFileList* files) {
    if (!selection)
        return generalErrNotInitialized;
    if (selection->count == 1 && selection->ranges[0].start == selection->ranges[0].end)
        return kQelOk;
    QelError e = CopySelection(files);
    return e == kQelOk ? InsertText(nullptr, 0) : e;
}

QelError DWordModelBase::Paste(ExchangeFileEntry* entry) {
    if (!entry || !entry->file)
        return generalErrInvalidParameter;
    if (!selection || !storyMapper)
        return generalErrNotInitialized;
    QelError e = SetActiveStory(selection->story);
    uint32_t size = 0;
    if (e == kQelOk)
        e = entry->file->GetSize(&size);
    if (e != kQelOk || size == 0 || selection->count == 0)
        return e;
    if (entry->kind == 0)
        return PastePlainText(entry->file);
    if (entry->kind == 1)
        return PasteRtf(entry->file);
    return kQelOk;
}

QelError DWordModelBase::InsertTextAtSelection(const VString* text) {
    if (!selection || selection->count == 0)
        return generalErrNotInitialized;
    CpRange storyRange = OrderedRange(selection->ranges[0]);
    CpRange global{};
    storyMapper->ToGlobalCp(storyRange.start, &global.start);
    storyMapper->ToGlobalCp(storyRange.end, &global.end);
    QelError e = kQelOk;
    if (!generalJournal->stepOpen || generalJournal->kind != kChangeKindText)
        e = EnsureChange(kChangeKindText);
    if (e == kQelOk)
        e = ReplaceRange(&global, &storyRange, text, pendingDataChange, kPasteInsertBackward);
    if (e != kQelOk)
        return e;
    // After what went in, which may be more than the text (a model that splits a link brings field
    // characters); the next piece goes in there, after this one.
    const uint32_t length = text ? text->GetLength() : 0;
    const uint32_t end = storyRange.end > storyRange.start ? storyRange.end : storyRange.start + length;
    const CpRange caret{end, end};
    return StoreSelection(1, &caret, 0);
}

QelError DWordModelBase::PastePlainText(VFile* source) {
    // The text goes into the range that lies first in the document; the caret ends after it.
    const std::vector<CpRange> ranges = RangesInOrder(selection);
    DWordState* state = GetWordState();
    const uint32_t number = state ? state->undoPosition : 0;
    QelError e = BeginChange(kChangeKindText, 1);
    if (e != kQelOk)
        return e;
    if (ranges.size() > 1 && undoSelectionJournal)
        e = undoSelectionJournal->RecordSelection(number);
    if (e == kQelOk) {
        const CpRange first = ranges.front();
        e = StoreSelection(1, &first, 0);
    }
    uint32_t size = 0;
    if (e == kQelOk)
        e = source->GetSize(&size);
    uint8_t buffer[kPasteBytes + 2];
    for (uint32_t offset = 0, step = kPasteBytes; offset < size && e == kQelOk; offset += step) {
        std::memset(buffer, 0, sizeof buffer);
        uint32_t got = 0;
        const uint32_t want = std::min(size - offset, kPasteBytes);
        step = kPasteBytes;
        e = source->SeekTo(offset);
        if (e == kQelOk)
            e = source->Read(want, buffer, &got);
        if (e != kQelOk)
            break;
        uint32_t units = 0;
        while (units < got / 2 && (buffer[2 * units] | buffer[2 * units + 1]))
            ++units;
        // A character outside the basic plane that the piece's end would cut in two goes whole into the
        // next piece: a model that stores text as characters has no place for half of one.
        if (units > 1 && units == kPasteBytes / 2 && offset + kPasteBytes < size &&
            (buffer[2 * units - 1] & 0xFC) == 0xD8) {
            --units;
            step -= 2;
        }
        if (units == 0)
            continue;
        std::vector<WCHAR> wide(units);
        for (uint32_t i = 0; i < units; ++i)
            wide[i] = WCHAR(buffer[2 * i] | buffer[2 * i + 1] << 8);
        VString text;
        e = text.SetWide(wide.data(), units, kVStringUtf16LE);
        if (e == kQelOk)
            e = SanitizeExchangeText(&text, kNoStoryPosition);
        if (e == kQelOk)
            e = InsertTextAtSelection(&text);
    }
    if (ranges.size() > 1 && e == kQelOk && redoSelectionJournal)
        e = redoSelectionJournal->RecordSelection(number);
    const QelError ended = EndChange();
    const QelError posted = PostDataChange();
    if (e != kQelOk)
        return e;
    return ended != kQelOk ? ended : posted;
}

uint32_t DWordModelBase::GetPasteLookLimit() {
    return kPasteLooksPerParagraph;
}

QelError DWordModelBase::PasteRtf(VFile* source) {
    QelError e = EndPendingChange();
    if (e != kQelOk)
        return e;
    DWordState* state = GetWordState();
    const uint32_t number = state ? state->undoPosition : 0;
    if ((e = BeginChange(kChangeKindText, 1)) != kQelOk)
        return e;
    if (undoSelectionJournal)
        e = undoSelectionJournal->RecordSelection(number);

    // The formats in force at the selection start the paste; "\plain" and "\pard" go back to the defaults.
    auto current = std::make_unique<PasteFormats>();
    auto defaults = std::make_unique<PasteFormats>();
    if (e == kQelOk)
        e = GetCharacterFormat(selection->story, &current->chars);
    if (e == kQelOk)
        e = GetParagraphFormat(selection->story, &current->paragraph);
    if (e == kQelOk)
        e = ResetXmlPosition();
    if (e == generalErrNotImplemented)
        e = kQelOk;
    current->chars.fontName.Clear();
    current->chars.SetValid(kCharPropFont, true);
    MarkCharsValid(&current->chars);
    if (current->paragraph.hangingIndent) {
        current->paragraph.leftIndent += current->paragraph.hangingIndent;
        current->paragraph.firstLineIndent = -current->paragraph.hangingIndent;
        current->paragraph.hangingIndent = 0;
    }
    current->paragraph.validBits = 0;
    MarkParagraphValid(&current->paragraph);
    defaults->chars.Reset();
    if (e == kQelOk)
        e = defaults->chars.fontName.SetWideString(u"Times New Roman", kVStringUtf16LE);
    defaults->chars.SetValid(kCharPropFontName, true);
    MarkCharsValid(&defaults->chars);
    MarkParagraphValid(&defaults->paragraph);

    RtfReader reader;
    RtfReaderInit(&reader);
    if (e == kQelOk)
        e = RtfReaderAttach(&reader, source);
    uint32_t size = 0;
    (void)source->GetSize(&size);
    const bool large = size > kLargePaste;
    if (platform)
        platform->BeginProgress(large ? 1 : 0);

    LinkedList stack;
    uint32_t overflow = 0; // groups opened past the depth limit and not yet closed
    bool charsDirty = true, paragraphDirty = true, paragraphTouched = false, cancelled = false;
    uint32_t tokens = 0;
    int64_t lastLineSpacing = 0; // the paragraph's last \sl, read again by \slmult
    VString text;
    auto applyChars = [&]() -> QelError {
        if (!charsDirty)
            return kQelOk;
        charsDirty = false;
        const CpRange r = OrderedRange(selection->ranges[0]);
        uint32_t gs = 0, ge = 0;
        storyMapper->ToGlobalCp(r.start, &gs);
        storyMapper->ToGlobalCp(r.end, &ge);
        DCharFormat copy;
        QelError a = copy.CopyFrom(&current->chars);
        return a != kQelOk ? a : ApplyCharFormatToRange(&copy, gs, ge);
    };
    auto applyParagraph = [&]() -> QelError {
        if (!paragraphDirty)
            return kQelOk;
        paragraphDirty = false;
        paragraphTouched = true;
        DParaFormat f = ModelParagraph(current->paragraph);
        return ApplyParaFormatToSelection(&f, nullptr);
    };
    // Before text: the paragraph first, since a model may drop a caret's waiting character format when
    // the paragraph's changes, then the characters' format again.
    auto applyBoth = [&]() -> QelError {
        if (paragraphDirty)
            charsDirty = true;
        QelError a = applyParagraph();
        return a != kQelOk ? a : applyChars();
    };
    auto insert = [&](const VString* t) -> QelError { return InsertTextAtSelection(t); };
    auto insertUnit = [&](WCHAR unit) -> QelError {
        VString one;
        QelError a = one.SetWide(&unit, 1, kVStringUtf16LE);
        return a != kQelOk ? a : insert(&one);
    };
    // Text waits while the formats stay those it goes in with: groups that change nothing, or change
    // and restore, then cost one insertion instead of one each (a model's insertion may cost time
    // that grows with the runs of its paragraph, so thousands of such groups took minutes).
    VString waiting;
    DCharFormat waitingChars;
    DParaFormat waitingParagraph;
    bool waitingKnown = false; // the waiting text goes in with the formats above
    uint32_t looks = 0;        // looks applied in the paragraph being pasted
    auto flush = [&]() -> QelError {
        if (!waiting.GetLength())
            return kQelOk;
        QelError a = insert(&waiting);
        waiting.Clear();
        return a;
    };
    auto addText = [&](const VString* t) -> QelError {
        if (!charsDirty && !paragraphDirty) {
            // Without a change the text takes what the model carries at the caret.
            if (!waiting.GetLength())
                waitingKnown = false;
        } else if ((waiting.GetLength() && waitingKnown && SameChars(current->chars, waitingChars) &&
                    SameParagraph(ModelParagraph(current->paragraph), waitingParagraph)) ||
                   looks >= GetPasteLookLimit()) {
            charsDirty = paragraphDirty = false;
        } else {
            QelError a = flush();
            if (a == kQelOk)
                a = applyBoth();
            if (a == kQelOk)
                a = waitingChars.CopyFrom(&current->chars);
            if (a != kQelOk)
                return a;
            waitingParagraph = ModelParagraph(current->paragraph);
            waitingKnown = true;
            ++looks;
        }
        if (waiting.GetLength() >= kPasteWaitingUnits)
            if (QelError a = flush())
                return a;
        return waiting.Append(t);
    };
    // A character written as a control word (a tab, a brace) looks like the text around it.
    auto addUnit = [&](WCHAR unit) -> QelError {
        VString one;
        QelError a = one.SetWide(&unit, 1, kVStringUtf16LE);
        return a != kQelOk ? a : addText(&one);
    };
    auto insertFormatted = [&](WCHAR unit) -> QelError {
        QelError a = flush();
        if (a == kQelOk && (charsDirty || paragraphDirty)) {
            if (looks < GetPasteLookLimit()) {
                ++looks;
                a = applyBoth();
            } else {
                charsDirty = paragraphDirty = false;
            }
        }
        return a != kQelOk ? a : insertUnit(unit);
    };
    // A paragraph ends: the next one may have looks of its own again.
    auto endParagraph = [&]() -> QelError {
        QelError a = flush();
        if (a == kQelOk)
            a = applyParagraph();
        if (a == kQelOk)
            a = insertUnit(13);
        looks = 0;
        return a;
    };

    while (e == kQelOk) {
        uint32_t code = 0, progress = 0;
        int32_t parameter = 0;
        uint8_t has = 0;
        e = RtfReaderNextToken(&reader, &code, &text, &parameter, &has, &progress);
        if (e != kQelOk)
            break;
        if (platform && large && tokens % kProgressEvery == 0) {
            uint8_t cancel = 0;
            e = platform->StepProgress(RtfReaderPosition(&reader), &cancel);
            if (e != kQelOk)
                break;
            if (cancel) {
                cancelled = true;
                break;
            }
        }
        ++tokens;
        DCharFormat& c = current->chars;
        DParaFormat& p = current->paragraph;
        const bool on = !has || parameter != 0;
        switch (code) {
        case kRtfText:
            e = SanitizeExchangeText(&text, kNoStoryPosition);
            if (e == kQelOk)
                e = addText(&text);
            break;
        case kRtfPar:
            e = endParagraph();
            break;
        case kRtfTab:
            e = addUnit(9);
            break;
        case kRtfBackslash:
            e = addUnit(92);
            break;
        case kRtfLine:
            e = insertFormatted(11);
            break;
        // A page break belongs to the main text only; elsewhere it ends the paragraph.
        case kRtfPage:
            e = insertFormatted(storyMapper->activeStory == kStoryMain ? 12 : 13);
            break;
        case kRtfOpenBrace:
            e = addUnit(123);
            break;
        case kRtfCloseBrace:
            e = addUnit(125);
            break;
        case kRtfGroupStart:
            if (stack.count >= kRtfMaxDepth) {
                ++overflow;
                break;
            } else {
                auto saved = std::unique_ptr<PasteFormats>(new (std::nothrow) PasteFormats);
                if (!saved || CopyFormats(current.get(), saved.get()) != kQelOk) {
                    e = generalErrMemoryError;
                    break;
                }
                if ((e = stack.PushBack(reinterpret_cast<uintptr_t>(saved.get()))) != kQelOk)
                    break;
                saved.release();
            }
            break;
        case kRtfGroupEnd:
            if (overflow) {
                --overflow;
            } else if (stack.count) {
                auto saved =
                    std::unique_ptr<PasteFormats>(reinterpret_cast<PasteFormats*>(stack.tail->value));
                e = stack.RemoveAt(stack.count - 1);
                if (e == kQelOk)
                    e = CopyFormats(saved.get(), current.get());
                charsDirty = paragraphDirty = true;
            }
            break;
        case kRtfPlain:
            e = c.CopyFrom(&defaults->chars);
            charsDirty = true;
            break;
        case kRtfBold:
            c.bold = on;
            charsDirty = true;
            break;
        case kRtfItalic:
            c.italic = on;
            charsDirty = true;
            break;
        case kRtfStrike:
            c.strike = on;
            charsDirty = true;
            break;
        case kRtfDoubleStrike:
            c.doubleStrike = on;
            charsDirty = true;
            break;
        case kRtfCaps:
            c.allCaps = on;
            charsDirty = true;
            break;
        case kRtfSmallCaps:
            c.smallCaps = on;
            charsDirty = true;
            break;
        case kRtfUnderline:
            c.underline = int8_t(has ? (parameter & 0xFF) : 1);
            charsDirty = true;
            break;
        case kRtfFont:
            if (has) {
                // A number outside the font table names no font: the format stays as it is.
                VString name;
                if (RtfReaderFindFont(&reader, parameter, &name) == kQelOk && name.GetByteLength()) {
                    e = c.fontName.Assign(&name);
                    c.SetValid(kCharPropFontName, true);
                    charsDirty = true;
                }
            }
            break;
        case kRtfFontSize:
            c.size = has ? uint32_t(parameter < 2 ? 2 : parameter > 3276 ? 3276 : parameter) : 24;
            charsDirty = true;
            break;
        case kRtfSubscript:
            c.verticalPosition = 2;
            charsDirty = true;
            break;
        case kRtfSuperscript:
            c.verticalPosition = 1;
            charsDirty = true;
            break;
        case kRtfNoSuperSub:
            c.verticalPosition = 0;
            charsDirty = true;
            break;
        case kRtfColour:
        case kRtfBackColour: {
            uint32_t colour = code == kRtfColour ? 0 : 0xFFFFFF;
            if (has && (parameter < 0 || RtfReaderGetColour(&reader, uint32_t(parameter), &colour) != kQelOk))
                break; // an index past the colour table is no colour: nothing changes
            if (colour == kRtfNoColour)
                colour = code == kRtfColour ? 0 : 0xFFFFFF;
            if (code == kRtfColour)
                c.color = int32_t(colour);
            else
                c.SetShading(colour);
            charsDirty = true;
            break;
        }
        case kRtfPard:
            p = defaults->paragraph;
            lastLineSpacing = 0;
            paragraphDirty = true;
            break;
        case kRtfCentre:
        case kRtfLeft:
        case kRtfRight:
        case kRtfJustify:
            p.alignment = code == kRtfCentre ? 1 : code == kRtfRight ? 2 : code == kRtfJustify ? 3 : 0;
            paragraphDirty = true;
            break;
        case kRtfLeftIndent:
            p.leftIndent = has ? Twips(parameter) : 0;
            paragraphDirty = true;
            break;
        case kRtfRightIndent:
            p.rightIndent = has ? Twips(parameter) : 0;
            paragraphDirty = true;
            break;
        case kRtfFirstIndent:
            p.firstLineIndent = has ? Twips(parameter) : 0;
            paragraphDirty = true;
            break;
        case kRtfSpaceBefore:
            p.spaceBefore = has && parameter > 0 ? uint32_t(Twips(parameter)) : 0;
            paragraphDirty = true;
            break;
        case kRtfSpaceAfter:
            p.spaceAfter = has && parameter > 0 ? uint32_t(Twips(parameter)) : 0;
            paragraphDirty = true;
            break;
        case kRtfLineSpacing: {
            // Negative spacing is exact; positive is at least, until a multiple says otherwise.
            const int64_t value = has ? Twips(parameter) : 240;
            lastLineSpacing = value;
            p.lineSpacing = uint32_t(value < 0 ? -value : value);
            p.lineSpacingExact = value < 0 ? 1 : 0;
            p.lineSpacingAtLeast = value < 0 ? 0 : 1;
            if (value == 240 || value == 0) {
                p.lineSpacing = 240;
                p.lineSpacingAtLeast = 0;
            }
            paragraphDirty = true;
            break;
        }
        case kRtfLineMultiple:
            if (has && parameter == 0) {
                if (std::strcmp(reader.word, "simult") == 0) {
                    // The program's own earlier files wrote exact spacing this way.
                    p.lineSpacingExact = 1;
                    p.lineSpacingAtLeast = 0;
                } else if (lastLineSpacing > 0) {
                    // Twips at least, 240 included (a bare \sl240 is single spacing).
                    p.lineSpacing = uint32_t(lastLineSpacing);
                    p.lineSpacingExact = 0;
                    p.lineSpacingAtLeast = 1;
                }
            } else {
                p.lineSpacingExact = p.lineSpacingAtLeast = 0;
            }
            paragraphDirty = true;
            break;
        case kRtfFontTable: {
            e = RtfReaderReadFontTable(&reader);
            VString name;
            if (e == kQelOk && RtfReaderFindFont(&reader, 0, &name) == kQelOk && name.GetByteLength())
                e = defaults->chars.fontName.Assign(&name);
            break;
        }
        case kRtfColourTable:
            e = RtfReaderReadColourTable(&reader);
            break;
        default:
            if (code == kRtfUnknown && (reader.destination || IsSkippedDestination(reader.word))) {
                e = RtfReaderSkipGroup(&reader);
            } else if (code == kRtfUnknown && std::strcmp(reader.word, "cell") == 0) {
                // A table's cells come in as paragraphs, as copying writes a cell's end.
                e = endParagraph();
            }
            break;
        }
    }
    // What waits goes in as the tokens before a damaged spot always did; a cancelled paste is undone.
    if (!cancelled) {
        const QelError flushed = flush();
        if (e == kQelOk || e == vfileErrEOF)
            e = flushed != kQelOk ? flushed : e;
    }
    const bool ended = e == kQelOk || e == vfileErrEOF;
    if (e == vfileErrEOF)
        e = kQelOk;
    QelError posted = kQelOk;
    if (ended) {
        if (redoSelectionJournal && (e = redoSelectionJournal->RecordSelection(number)) != kQelOk) {
            (void)EndChange();
        } else {
            if (paragraphTouched)
                SetParagraphScopeChange(1, generalJournal, pendingDataChange);
            e = EndChange();
            posted = PostDataChange();
        }
    }
    while (stack.count) {
        delete reinterpret_cast<PasteFormats*>(stack.tail->value);
        (void)stack.RemoveAt(stack.count - 1);
    }
    stack.Clear();
    RtfReaderFree(&reader);
    if (platform)
        platform->EndProgress();
    if (cancelled && e == kQelOk) {
        const QelError undone = Undo();
        return undone != kQelOk ? undone : posted;
    }
    return e != kQelOk ? e : posted;
}

}  // namespace scribon
