// The undo journal's file access, line walking, scanner, parser and writer. Lines are read one
// UTF-16LE unit at a time through the journal's one-page store; a line is written whole and, when
// the write fails, cut back so that the next line never joins a partial one.
#include "sheet/edit/Journal.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "workbook/engine/CellReference.h"
#include "workbook/engine/CellText.h"
#include "workbook/base/MemPool.h"
#include "workbook/base/WBuf.h"
#include "workbook/base/WStr.h"
#include "workbook/fileio/PagedStore.h"
#include "workbook/engine/formula/FormulaText.h"

namespace {

// The vocabulary, in the order the scanner numbers it.
const char* const kKeywords[] = {
    // commands
    "open_file", "undo", "redo_undo", "clear_cells", "edit_cell", "rename_sheet", "insert_sheet",
    "delete_sheet", "insert_cells", "delete_cells", "fit_col", "change_cell_size", "cut2", "copy2", "paste2",
    "paste_cut", "paste_copy", "format_cells", "hide_unhide", "freeze_unfreeze", "protection", "sort",
    "insert_chart", "edit_chart",
    // fields
    "name", "modified", "sheet", "range", "col", "row", "from", "format", "format_cell", "to", "before", "into",
    "count", "in", "cut", "copy", "saved", "xf_index", "idx", "fbar", "xf_idx", "none", "change", "size_array",
    "values", "count_len", "type", "protect", "new_order", "series_titles_array", "chart_title", "x_axis_title",
    "y_axis_title", "series_direction_is_row", "series_titles", "sheet_holder", "chart_idx",
    // format options
    "number_format", "font", "font_size", "bold", "no_bold", "italic", "no_italic", "underline", "no_underline",
    "cell_color", "text_color", "locked", "unlocked", "halign_general", "halign_left", "halign_center",
    "halign_right"};
// The count comes from the table itself. The assert below stops the build when a word is added or
// removed without a matching look at the enum, but it does not check the order of the two lists.
constexpr int32_t kKeywordCount = int32_t(sizeof kKeywords / sizeof kKeywords[0]);
static_assert(kKeywordCount == 78);

// Each enumerator is the index of its word in kKeywords, so both lists must keep the same order.
// For example kwName is 24 because "name" follows the 24 command words. A word put into only one
// list would shift the meaning of every word after it.
enum Kw : int32_t {
    kwOpenFile, kwUndo, kwRedoUndo, kwClearCells, kwEditCell, kwRenameSheet, kwInsertSheet, kwDeleteSheet,
    kwInsertCells, kwDeleteCells, kwFitCol, kwChangeCellSize, kwCut2, kwCopy2, kwPaste2, kwPasteCut,
    kwPasteCopy, kwFormatCells, kwHideUnhide, kwFreezeUnfreeze, kwProtection, kwSort, kwInsertChart,
    kwEditChart,
    kwName, kwModified, kwSheet, kwRange, kwCol, kwRow, kwFrom, kwFormat, kwFormatCell, kwTo, kwBefore, kwInto,
    kwCount, kwIn, kwCut, kwCopy, kwSaved, kwXfIndex, kwIdx, kwFbar, kwXfIdx, kwNone, kwChange, kwSizeArray,
    kwValues, kwCountLen, kwType, kwProtect, kwNewOrder, kwSeriesTitlesArray, kwChartTitle, kwXAxisTitle,
    kwYAxisTitle, kwSeriesDirectionIsRow, kwSeriesTitles, kwSheetHolder, kwChartIdx,
    kwNumberFormat, kwFont, kwFontSize, kwBold, kwNoBold, kwItalic, kwNoItalic, kwUnderline, kwNoUnderline,
    kwCellColor, kwTextColor, kwLocked, kwUnlocked, kwHalignGeneral, kwHalignLeft, kwHalignCenter,
    kwHalignRight,
};

// Ends every journal line. It cannot occur raw inside a line, because the writer turns it into a
// backslash and an n within quoted text.
constexpr WCHAR kLineFeed = 0x000A;

// One UTF-16LE unit at a byte position.
QelError ReadUnit(Journal* journal, uint32_t position, WCHAR* out) {
    uint8_t bytes[2];
    QelError error = kQelOk;
    uint32_t got = PagedStoreRead(journal->store, bytes, 2, position, &error);
    // A short read that reports no error is turned into vfileErrEOF, so callers can tell the
    // file's end from a failed read.
    if (got != 2) return error ? error : vfileErrEOF;
    *out = WCHAR(bytes[0] | (bytes[1] << 8));
    return kQelOk;
}

// Takes the pointer by reference and clears it, so a field that is freed again, or was never
// filled, costs nothing.
void FreeText(WCHAR*& text) {
    if (text) EngineFree(text);
    text = nullptr;
}

// Sets up the vector header only. The data pointer is a separate field that must already be null,
// either from the memset in JournalCommandInit or by the caller's own hand.
void InitList(SmallVec* vec, uint32_t elementSize) {
    vec->elementSize = elementSize;
    vec->capacity = 0;
    vec->count = 0;
}

// The texts go first, since they can only be reached through the array. The list is left empty
// with its element size set, so it can be filled again.
void FreeCellTexts(JournalCellTextList* list) {
    for (uint32_t i = 0; i < list->vec.count; ++i) FreeText(list->data[i].text);
    if (list->data) EngineFree(list->data);
    list->data = nullptr;
    InitList(&list->vec, sizeof(JournalCellText));
}

// The format_cells XF list lives in a ChunkArray, which names its allocator: this one hands out
// blocks of the process's pool, like every other part of a command.
void* PoolAlloc(void*, size_t size) { return EngineAlloc(size); }
void PoolFree(void*, void* block) { EngineFree(block); }
void* PoolRealloc(void*, void* block, size_t size) { return EngineRealloc(block, size); }
// Has static lifetime because each format_cells command stores its address rather than a copy, and
// the array uses it for as long as the command lives.
const EngineAllocator kCommandAllocator = {PoolAlloc, PoolFree, PoolRealloc, nullptr, nullptr};

// These two strings are what the options own on the heap; the flags, the size and the colours lie
// in the struct itself.
void FreeOptions(FormatOptions* options) {
    FreeText(options->numberFormat);
    FreeText(options->fontName);
}

} // namespace

// Each entry owns its text. Afterwards the list is empty and ready for new entries, so it may be
// freed again.
void JournalFreeCellEntries(JournalCellEntryList* list) {
    for (uint32_t i = 0; i < list->vec.count; ++i) FreeText(list->data[i].text);
    if (list->data) EngineFree(list->data);
    list->data = nullptr;
    InitList(&list->vec, sizeof(JournalCellEntry));
}

// Unlike the other cell lists, a saved cell owns two strings, because each one names the sheet it
// came from.
void JournalFreeSavedCells(JournalSavedCellList* list) {
    for (uint32_t i = 0; i < list->vec.count; ++i) {
        FreeText(list->data[i].sheet);
        FreeText(list->data[i].text);
    }
    if (list->data) EngineFree(list->data);
    list->data = nullptr;
    InitList(&list->vec, sizeof(JournalSavedCell));
}

// Clears the whole command and then gives the lists of this type their element sizes, which they
// need before the first push. Nothing is freed here, so a command that still holds strings must go
// through JournalCommandFree first.
void JournalCommandInit(JournalCommand* command, uint32_t type) {
    memset(command, 0, sizeof *command);
    command->type = type;
    switch (type) {
    case kJournalClearCells:
        InitList(&command->clearCells.cells.vec, sizeof(JournalCellText));
        break;
    case kJournalDeleteCells:
        InitList(&command->deleteCells.cells.vec, sizeof(JournalCellEntry));
        break;
    case kJournalPasteCopy:
    // Both kinds of paste get all three lists, because JournalCommandFree walks all three for
    // both. For a paste_copy the saved list simply stays empty.
    case kJournalPasteCut:
        InitList(&command->paste.sourceCells.vec, sizeof(JournalCellEntry));
        InitList(&command->paste.destCells.vec, sizeof(JournalCellEntry));
        InitList(&command->paste.saved.vec, sizeof(JournalSavedCell));
        break;
    case kJournalFormatCells:
        command->formatCells.oldXfs.allocator = &kCommandAllocator;
        command->formatCells.oldXfs.elementSize = sizeof(int32_t);
        break;
    case kJournalSort:
        InitList(&command->sort.cells.vec, sizeof(JournalCellEntry));
        break;
    default:
        break;
    }
}

// The type decides which members are taken as owned pointers, so it must still be the one the
// command was filled under. A command whose parse stopped halfway can be passed as well, since the
// fields not reached are still null.
void JournalCommandFree(Journal* /*journal*/, JournalCommand* command) {
    if (!command) return;
    switch (command->type) {
    case kJournalOpenFile:
        FreeText(command->openFile.fileName);
        FreeText(command->openFile.stamp);
        break;
    case kJournalClearCells:
        FreeText(command->clearCells.sheet);
        FreeCellTexts(&command->clearCells.cells);
        break;
    case kJournalEditCell:
        FreeText(command->editCell.sheet);
        FreeText(command->editCell.oldText);
        FreeText(command->editCell.newText);
        break;
    case kJournalRenameSheet:
        FreeText(command->renameSheet.oldName);
        FreeText(command->renameSheet.newName);
        break;
    case kJournalInsertSheet:
        FreeText(command->insertSheet.before);
        break;
    case kJournalDeleteSheet:
        FreeText(command->deleteSheet.sheet);
        break;
    case kJournalInsertCells:
        FreeText(command->insertCells.sheet);
        break;
    case kJournalDeleteCells:
        FreeText(command->deleteCells.sheet);
        // Only a count above 1 owns an array. For a count of 1 the single size is kept in the
        // command itself, so sizes must not be read as a pointer then.
        if (command->deleteCells.count > 1 && command->deleteCells.sizes) EngineFree(command->deleteCells.sizes);
        JournalFreeCellEntries(&command->deleteCells.cells);
        break;
    case kJournalFitCol:
        FreeText(command->fitCol.sheet);
        break;
    case kJournalChangeCellSize:
        FreeText(command->changeCellSize.sheet);
        break;
    case kJournalCut:
    case kJournalCopy:
        FreeText(command->clip.sheet);
        break;
    case kJournalPasteCopy:
    case kJournalPasteCut:
        FreeText(command->paste.sourceSheet);
        FreeText(command->paste.destSheet);
        JournalFreeCellEntries(&command->paste.sourceCells);
        JournalFreeCellEntries(&command->paste.destCells);
        JournalFreeSavedCells(&command->paste.saved);
        break;
    case kJournalFormatCells:
        FreeText(command->formatCells.sheet);
        ChunkArrayFree(&command->formatCells.oldXfs);
        FreeOptions(&command->formatCells.options);
        break;
    case kJournalHideUnhide:
        FreeText(command->hideUnhide.sheet);
        break;
    case kJournalFreezeUnfreeze:
        FreeText(command->freeze.sheet);
        break;
    case kJournalProtection:
        FreeText(command->protection.sheet);
        break;
    case kJournalSort:
        FreeText(command->sort.sheet);
        JournalFreeCellEntries(&command->sort.cells);
        if (command->sort.order) EngineFree(command->sort.order);
        break;
    case kJournalInsertChart:
    case kJournalEditChart:
        FreeText(command->chart.holderSheet);
        FreeText(command->chart.dataSheet);
        FreeText(command->chart.chartTitle);
        FreeText(command->chart.xTitle);
        FreeText(command->chart.yTitle);
        // titleCount must match the number of pointers in the array. The parser sets both
        // together, even after an error in the middle of the list, so that the titles already read
        // are released here.
        if (command->chart.seriesTitles) {
            for (uint32_t i = 0; i < command->chart.titleCount; ++i) FreeText(command->chart.seriesTitles[i]);
            EngineFree(command->chart.seriesTitles);
        }
        break;
    default:
        break;
    }
    // Setting up the same type again leaves no stale pointers behind, so the command can be freed
    // once more or reused.
    JournalCommandInit(command, command->type);
}

// ---- File access ----

QelError JournalOpen(const EngineFileIo* file, const EngineAllocator* allocator, Journal** out) {
    *out = nullptr;
    if (!file || !allocator || !allocator->alloc) return generalErrNULLPointer;
    auto* journal = static_cast<Journal*>(allocator->alloc(allocator->user, sizeof(Journal)));
    if (!journal) return generalErrMemoryError;
    memset(journal, 0, sizeof *journal);
    // The journal keeps its own copies of the caller's two structs, and the store below is set up
    // from these copies.
    journal->file = *file;
    journal->allocator = *allocator;
    PagedStoreConfig config{};
    config.lower = BiffStreamFromFileIo(journal->file);
    config.allocator = journal->allocator;
    config.pageCount = 1;
    QelError e = PagedStoreOpen(&config, &journal->store);
    // The journal block has no owner yet, so it is released here; *out is still null for the
    // caller.
    if (e) {
        allocator->free(allocator->user, journal);
        return e;
    }
    *out = journal;
    return kQelOk;
}

// The store must be flushed and closed before the journal's memory goes, since the store is
// reached through it. A null journal is accepted.
void JournalClose(Journal* journal) {
    if (!journal) return;
    // Every line is flushed when written; this only catches a store someone left dirty.
    (void)PagedStoreFlush(journal->store);
    PagedStoreClose(&journal->store);
    // The allocator is stored inside the block it is about to release, so it is copied out first.
    EngineAllocator allocator = journal->allocator;
    allocator.free(allocator.user, journal);
}

// A null journal counts as an empty one.
uint32_t JournalGetSize(const Journal* journal) { return journal ? PagedStoreGetSize(journal->store) : 0; }

// The flush carries the cut through to the file at once, in keeping with the rule that the store
// holds no pending changes between calls.
QelError JournalTruncate(Journal* journal, uint32_t size) {
    QelError e = PagedStoreTruncate(journal->store, size);
    return e ? e : PagedStoreFlush(journal->store);
}

// Moves to the start of the next line. *position changes only on success: a last line without its
// line feed gives vfileErrEOF and leaves it alone, which WeighLine relies on. For "undo" and its
// line feed at byte 0 the result is 10, five units of two bytes.
QelError JournalSkipLine(Journal* journal, uint32_t* position) {
    uint32_t p = *position;
    for (;;) {
        WCHAR c;
        QelError e = ReadUnit(journal, p, &c);
        if (e) return e;
        p += 2;
        if (c == kLineFeed) break;
    }
    *position = p;
    return kQelOk;
}

// Moves from a line start, or the end of a complete last line, to the start of the line before.
// Take "undo" and "undo 2", each with its line feed, 24 bytes in all: from 24 the walk steps over
// the line feed at 22, then goes back until it meets the one at 8, and returns 10.
QelError JournalBackLine(Journal* journal, uint32_t* position) {
    uint32_t p = *position;
    if (p < 2) return generalErrUnknownError;
    WCHAR c;
    QelError e = ReadUnit(journal, p - 2, &c);
    if (e) return e;
    // The unit just before the position must be a line feed, otherwise the position is not a line
    // start. The walk then gives up rather than return a place in the middle of a line.
    if (c != kLineFeed) return generalErrUnknownError;
    p -= 2;
    // Stops behind the line feed of the line before, or at 0 for the first line, which has none in
    // front of it.
    while (p >= 2) {
        e = ReadUnit(journal, p - 2, &c);
        if (e) return e;
        if (c == kLineFeed) break;
        p -= 2;
    }
    *position = p;
    return kQelOk;
}

// Tells markers from command lines without a full parse, so that walking the journal allocates
// nothing. A command line is no error: it returns kQelOk with both flags false and a count of 0.
QelError JournalReadMarker(Journal* journal, uint32_t position, bool* isUndo, bool* isRedo, int32_t* count) {
    *isUndo = false;
    *isRedo = false;
    *count = 0;
    // 32 units hold the longest marker with room to spare: "redo_undo 2147483647" and its line
    // feed take 21.
    uint8_t bytes[64];
    QelError error = kQelOk;
    uint32_t got = PagedStoreRead(journal->store, bytes, sizeof bytes, position, &error);
    // Near the file's end fewer bytes than asked for are normal; only an error other than the end
    // of the file stops the walk.
    if (got < sizeof bytes && error && error != vfileErrEOF) return error;
    uint32_t n = got / 2;
    WCHAR text[32];
    for (uint32_t i = 0; i < n; ++i) text[i] = WCHAR(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    static const WCHAR kUndo[] = u"undo";
    static const WCHAR kRedo[] = u"redo_undo";
    uint32_t keyLength = 0;
    bool redo = false;
    if (n >= 4 && memcmp(text, kUndo, 4 * sizeof(WCHAR)) == 0) {
        keyLength = 4;
    } else if (n >= 9 && memcmp(text, kRedo, 9 * sizeof(WCHAR)) == 0) {
        keyLength = 9;
        redo = true;
    } else {
        return kQelOk;
    }
    // A bare word stands for one step, which is also how the writer puts a count of 1. The word
    // may end at a line feed or at the end of the file.
    if (keyLength == n || text[keyLength] == kLineFeed) {
        *isUndo = !redo;
        *isRedo = redo;
        *count = 1;
        return kQelOk;
    }
    if (text[keyLength] != u' ') return kQelOk; // a longer word: a command line
    // Held in 64 bits so that one more digit cannot overflow before the check. 2147483647 passes
    // and 2147483648 is an error.
    int64_t value = 0;
    uint32_t i = keyLength + 1;
    uint32_t digits = 0;
    for (; i < n && WCharIsAsciiDigit(text[i]); ++i, ++digits) {
        value = value * 10 + (text[i] - u'0');
        if (value > INT32_MAX) return generalErrUnknownError;
    }
    // After the blank there must be a nonzero number followed directly by the line feed. "undo 0"
    // and "undo 3x" are errors rather than command lines, because a wrong weight would shift every
    // undo step counted across them.
    if (digits == 0 || i >= n || text[i] != kLineFeed || value == 0) return generalErrUnknownError;
    *isUndo = !redo;
    *isRedo = redo;
    *count = int32_t(value);
    return kQelOk;
}

namespace {

// The weight of the line at position (1 a command, -n an undo marker, +n a redo_undo marker) and
// the start of the line after it. A last line without its line feed ends at the file's end.
QelError WeighLine(Journal* journal, uint32_t position, int64_t* weight, bool* isCommand, uint32_t* next) {
    bool isUndo, isRedo;
    int32_t count;
    QelError e = JournalReadMarker(journal, position, &isUndo, &isRedo, &count);
    if (e) return e;
    *isCommand = !isUndo && !isRedo;
    *weight = isUndo ? -int64_t(count) : isRedo ? int64_t(count) : 1;
    uint32_t p = position;
    e = JournalSkipLine(journal, &p);
    if (e == vfileErrEOF) p = JournalGetSize(journal);
    else if (e) return e;
    *next = p;
    return kQelOk;
}

} // namespace

// Finds the command that the next undo takes back, by walking backwards and cancelling commands
// against markers. *result is the start of its line, or position itself when there is none. The
// open_file line weighs 1 like any command, so it can be the result too.
QelError JournalFindPrevious(Journal* journal, uint32_t position, uint32_t* result) {
    *result = position;
    if (position == 0) return kQelOk;
    int64_t balance = 0;
    uint32_t p = position;
    while (p > 0) {
        QelError e = JournalBackLine(journal, &p);
        if (e) return e;
        int64_t weight;
        bool isCommand;
        uint32_t next;
        e = WeighLine(journal, p, &weight, &isCommand, &next);
        if (e) return e;
        // Going back, an undo marker adds the number of commands it hides and each command uses
        // one up. With lines A, B, C, "undo 2" the balance runs 2, 1, 0, -1, so A is found. With
        // "redo_undo" after them it runs -1, 1, 0, -1 and ends at B.
        balance -= weight;
        // -1 means that no later undo marker accounts for this command, so it is the latest one
        // still in effect. A redo_undo marker may bring the balance to -1 as well, hence the test
        // for a command.
        if (isCommand && balance == -1) {
            *result = p;
            return kQelOk;
        }
    }
    return kQelOk;
}

// Walks forward from position to the file's end. *candidate is the last command that begins at
// balance 0, the one a redo would bring back, or the file's size when there is none. *result is
// the size when nothing behind position is in effect, otherwise the last such command or position.
QelError JournalFindNext(Journal* journal, uint32_t position, uint32_t* result, uint32_t* candidate) {
    uint32_t size = JournalGetSize(journal);
    *result = position;
    *candidate = size;
    if (position >= size) return kQelOk;
    int64_t balance = 0;
    uint32_t p = position;
    while (p < size) {
        int64_t weight;
        bool isCommand;
        uint32_t next;
        QelError e = WeighLine(journal, p, &weight, &isCommand, &next);
        if (e) return e;
        // A later command at balance 0 replaces an earlier one. Behind position, the lines B,
        // "undo", C, "undo" give the balances 1, 0, 1, 0, so both B and C begin at 0 and C, the
        // more recently undone, is kept.
        if (isCommand && balance == 0) {
            *result = p;
            *candidate = p;
        }
        balance += weight;
        p = next;
    }
    // The markers have cancelled all the commands walked over. For B, C, "undo 2" the balance runs
    // 1, 2, 0: *result becomes the size while *candidate stays at B, the first of the two to be
    // redone.
    if (balance <= 0) *result = size;
    return kQelOk;
}

// Compares the journal's first line with the given file. *next is set only when the answer is
// true, to the start of the second line, where a replay begins. An empty journal, a damaged first
// line or a lack of memory all count as not belonging.
bool JournalBelongsTo(Journal* journal, const WCHAR* fileName, const WCHAR* stamp, uint32_t* next) {
    if (!journal || !fileName || JournalGetSize(journal) == 0) return false;
    JournalCommand command;
    uint32_t after = 0;
    // On failure the parser has already released whatever it read, so there is nothing to free on
    // this path.
    if (JournalParseLine(journal, 0, &command, &after) != kQelOk) return false;
    bool same = command.type == kJournalOpenFile && command.openFile.fileName &&
                WStrCompare(command.openFile.fileName, fileName) == 0;
    // Without a stamp from the caller the name alone decides. With one, a journal line that says
    // none does not match.
    if (same && stamp) same = command.openFile.stamp && WStrCompare(command.openFile.stamp, stamp) == 0;
    JournalCommandFree(journal, &command);
    if (same && next) *next = after;
    return same;
}

// ---- Scanner ----

int32_t JournalKeywordIndex(const char* text) {
    // The match is exact, with case and over the whole word: "Undo" and "undos" both give -1,
    // which makes JournalLex refuse the line.
    for (int32_t i = 0; i < kKeywordCount; ++i)
        if (strcmp(kKeywords[i], text) == 0) return i;
    return -1;
}

const char* JournalKeywordText(int32_t index) {
    return index >= 0 && index < kKeywordCount ? kKeywords[index] : nullptr;
}

namespace {

// The units that end a bare word. JournalLex also stops at a quote, so a word may be followed
// directly by quoted text.
bool EndsKeyword(WCHAR c) {
    return c == u' ' || c == u'\t' || c == kLineFeed || c == u'(' || c == u')' || c == u',';
}

} // namespace

// Reads one token and returns its code. state->position moves past blanks and complete tokens
// only, so after an error it still points at the faulty token. A kJournalTokError with error
// kQelOk means the line is malformed; any other error is a failed read, the file's end or a lack
// of memory. token->text, when set, belongs to the caller.
int32_t JournalLex(JournalLexState* state, JournalToken* token) {
    token->keyword = -1;
    token->number = 0;
    token->text = nullptr;
    token->error = kQelOk;
    Journal* journal = state->journal;
    WCHAR c;
    for (;;) {
        // A line must end with its line feed: one cut short by the file's end (a write that was
        // interrupted) is not a line.
        if (state->position >= state->size) {
            token->error = vfileErrEOF;
            return kJournalTokError;
        }
        QelError e = ReadUnit(journal, state->position, &c);
        if (e) {
            token->error = e;
            return kJournalTokError;
        }
        if (c != u' ' && c != u'\t') break;
        state->position += 2;
    }
    switch (c) {
    case kLineFeed:
        state->position += 2;
        return kJournalTokEnd;
    case u'(':
        state->position += 2;
        return kJournalTokOpen;
    case u')':
        state->position += 2;
        return kJournalTokClose;
    case u',':
        state->position += 2;
        return kJournalTokComma;
    default:
        break;
    }
    if (c == u'"') {
        // The text is gathered with its escapes resolved, so its length is known only at the
        // closing quote. It is then copied into a pool string like the other texts of a command.
        std::u16string text;
        uint32_t p = state->position + 2;
        for (;;) {
            QelError e = ReadUnit(journal, p, &c);
            if (e) {
                token->error = e;
                return kJournalTokError;
            }
            p += 2;
            if (c == u'"') break;
            // The writer escapes line feeds, so a raw one means the closing quote is missing.
            // Stopping here keeps a damaged line from swallowing the lines after it.
            if (c == kLineFeed) return kJournalTokError;
            if (c == u'\\') {
                e = ReadUnit(journal, p, &c);
                if (e) {
                    token->error = e;
                    return kJournalTokError;
                }
                p += 2;
                // Only the n has a special meaning; any other unit after a backslash stands for
                // itself. That covers the escaped quote and the escaped backslash, which are all
                // else the writer produces.
                if (c == u'n') c = kLineFeed;
            }
            text.push_back(c);
        }
        token->text = WStrDupN(text.data(), uint32_t(text.size()));
        if (!token->text) {
            token->error = generalErrMemoryError;
            return kJournalTokError;
        }
        state->position = p;
        return kJournalTokString;
    }
    if (c == u'+' || c == u'-' || WCharIsAsciiDigit(c)) {
        // A number: one read of up to 20 units from the token's start.
        uint8_t bytes[40];
        QelError error = kQelOk;
        uint32_t got = PagedStoreRead(journal->store, bytes, sizeof bytes, state->position, &error);
        if (got < sizeof bytes && error && error != vfileErrEOF) {
            token->error = error;
            return kJournalTokError;
        }
        // 20 units at most from the read, plus the terminating zero that the conversion below
        // needs.
        WCHAR text[21];
        uint32_t n = got / 2;
        for (uint32_t i = 0; i < n; ++i) text[i] = WCHAR(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        text[n] = 0;
        uint32_t i = (text[0] == u'+' || text[0] == u'-') ? 1 : 0;
        uint32_t digits = 0;
        while (i + digits < n && WCharIsAsciiDigit(text[i + digits])) ++digits;
        if (digits == 0 || i + digits == n) return kJournalTokError; // no digits, or too long to be a 32-bit value
        const WCHAR* end = nullptr;
        int32_t value = 0;
        // The conversion must succeed and stop exactly where the run of digits ends. Otherwise the
        // number is refused instead of being taken in part.
        if (WStrToInt(text, &end, &value) != kQelOk || end != text + i + digits) return kJournalTokError;
        token->number = value;
        // The position counts bytes and a unit has two, so "-15" moves it by 6.
        state->position += (i + digits) * 2;
        return kJournalTokNumber;
    }
    // A keyword: characters 0-255 up to a separator, at most 63 of them.
    char word[64];
    uint32_t n = 0;
    uint32_t p = state->position;
    for (;;) {
        // The check comes before the store, so word holds at most 63 characters and its last place
        // is left for the zero. Units above 255 cannot be stored in a char and occur in no
        // keyword.
        if (c > 255 || n == 63) return kJournalTokError;
        word[n++] = char(c);
        p += 2;
        // The word may end with the file. It is still returned, and the next call then reports
        // vfileErrEOF, so a line without its line feed is refused all the same.
        if (p >= state->size) break;
        QelError e = ReadUnit(journal, p, &c);
        if (e) {
            token->error = e;
            return kJournalTokError;
        }
        if (EndsKeyword(c) || c == u'"') break;
    }
    word[n] = 0;
    token->keyword = JournalKeywordIndex(word);
    // An unknown word is a fault of the line, not of the file, so token->error stays kQelOk.
    if (token->keyword < 0) return kJournalTokError;
    state->position = p;
    return kJournalTokKeyword;
}

// ---- Parser ----
//
// The grammar is LL(1) as well as LALR(1): every form is told apart by its leading keyword (paste2
// by the one after it), and lists by their separators. A recursive descent with one token of
// look-ahead accepts exactly the same lines, and its lists grow in the heap rather than on a
// parse stack, so a long line never needs a deeper stack.

namespace {

// A recursive descent over one journal line with a single token of look-ahead in code_ and token_.
// Each small method takes the current token if it fits and moves on, or returns false and leaves
// it. Joined by &&, they stop at the first mismatch, and an error token fits none of them. What
// was read until then stays in the command for JournalParse to free.
class LineParser {
public:
    // The size is read once, so the journal must not be changed while a parser is at work. The
    // first token is loaded here, because the other methods expect one to be waiting.
    LineParser(Journal* journal, uint32_t position) {
        lex_.journal = journal;
        lex_.position = position;
        lex_.size = JournalGetSize(journal);
        Advance();
    }
    // The waiting token may be a string that nobody has taken.
    ~LineParser() { FreeText(token_.text); }

    // Lets JournalParse tell a lack of memory from a malformed line, since the methods themselves
    // return only true or false.
    bool outOfMemory = false;

    // After a successful Parse the waiting token is the line feed, which the scanner has already
    // passed, so this is the start of the next line.
    uint32_t Position() const { return lex_.position; }

    bool Parse(JournalCommand* c);

private:
    JournalLexState lex_{};
    JournalToken token_{};
    int32_t code_ = kJournalTokEnd;

    // The old text must be released first, because JournalLex overwrites token_.text with null and
    // the pointer would be lost.
    void Advance() {
        FreeText(token_.text);
        code_ = JournalLex(&lex_, &token_);
        if (code_ == kJournalTokError && token_.error == generalErrMemoryError) outOfMemory = true;
    }
    // Looks without taking the token, for places where the choice of word itself carries
    // information.
    bool IsKeyword(int32_t kw) const { return code_ == kJournalTokKeyword && token_.keyword == kw; }
    bool Keyword(int32_t kw) {
        if (!IsKeyword(kw)) return false;
        Advance();
        return true;
    }
    bool Token(int32_t code) {
        if (code_ != code) return false;
        Advance();
        return true;
    }
    bool String(WCHAR** out) {
        if (code_ != kJournalTokString) return false;
        // A value already in *out is replaced and not leaked, so an option that occurs twice in a
        // list keeps its last text.
        FreeText(*out);
        *out = token_.text;
        // The string now belongs to *out. The pointer must be cleared before Advance, which frees
        // whatever token_ still holds.
        token_.text = nullptr;
        Advance();
        return true;
    }
    bool Number(int32_t* out) {
        if (code_ != kJournalTokNumber) return false;
        *out = token_.number;
        Advance();
        return true;
    }
    // The bare word none gives null, while an empty pair of quotes gives an empty string. The two
    // stay apart, so a missing stamp or old text is not mistaken for an empty one.
    bool TextOrNone(WCHAR** out) {
        if (Keyword(kwNone)) {
            FreeText(*out);
            return true;
        }
        return String(out);
    }
    bool Range(PackedRange* out);
    bool SheetRange(WCHAR** sheet, PackedRange* out);
    // On failure the item has not entered the list, so any strings it holds remain with the
    // caller, who must free them.
    bool Push(SmallVec* vec, void** data, const void* item) {
        if (SmallVecPush(vec, data, item) != kQelOk) {
            outOfMemory = true;
            return false;
        }
        return true;
    }
    // "(" items separated by "," ")"; a comma before the first item is accepted.
    template <typename ItemFn> bool List(ItemFn item) {
        // Accepts "()" and "(a, b)" but not "(a, )", because an item must follow each comma after
        // the first one. item reads a single element and, when it returns false, must have
        // released what it had read of it.
        if (!Token(kJournalTokOpen)) return false;
        if (code_ == kJournalTokComma) Advance();
        if (Token(kJournalTokClose)) return true;
        for (;;) {
            if (!item()) return false;
            if (Token(kJournalTokClose)) return true;
            if (!Token(kJournalTokComma)) return false;
        }
    }
    bool CellTexts(JournalCellTextList* list);
    bool CellEntries(JournalCellEntryList* list);
    bool SavedCells(JournalSavedCellList* list);
    bool Numbers(SmallVec* vec, int32_t** data);
    bool Options(FormatOptions* options);
    bool Color(JournalColor* out);
    bool PasteBody(JournalPasteCmd* paste);
    bool ChartTail(JournalChartCmd* chart);
};

// Reads a quoted reference such as "A2:C5". It is converted to indices at once, so the text itself
// is not kept.
bool LineParser::Range(PackedRange* out) {
    WCHAR* text = nullptr;
    if (!String(&text)) return false;
    ParsedRef ref;
    uint32_t consumed = 0;
    int hasCells = 0;
    QelError e = CellReferenceParse(nullptr, text, -1, &consumed, &hasCells, &ref);
    // The reference must use up the whole text and have real cells at its corners; trailing
    // characters or an error reference make the line invalid.
    bool ok = !e && hasCells && consumed == WStrLen(text) && ref.kind != kRefSheetError &&
              !(ref.firstCell.flags & kRefCellIsRefError) && !(ref.secondCell.flags & kRefCellIsRefError);
    if (e == generalErrMemoryError) outOfMemory = true;
    // ref holds something to free only when the parse succeeded, and then also if the checks above
    // refused it.
    if (!e) ParsedRefFree(&ref);
    FreeText(text);
    if (!ok) return false;
    // Without a second corner the first one serves as both, so "B3" becomes a range of one cell.
    ParsedRefCell second = (ref.rangeFlags & 1) ? ref.secondCell : ref.firstCell;
    // The corners are put in order, so "C5:A2" gives the same range as "A2:C5".
    out->firstRow = ref.firstCell.row < second.row ? ref.firstCell.row : second.row;
    out->lastRow = ref.firstCell.row < second.row ? second.row : ref.firstCell.row;
    out->firstColumn = ref.firstCell.column < second.column ? ref.firstCell.column : second.column;
    out->lastColumn = ref.firstCell.column < second.column ? second.column : ref.firstCell.column;
    return true;
}

// Reads the sheet and its cells from one quoted text, as in "'My Sheet'!A1:B2", which is the form
// format_cells uses. A reference without a sheet name is refused.
bool LineParser::SheetRange(WCHAR** sheet, PackedRange* out) {
    WCHAR* text = nullptr;
    if (!String(&text)) return false;
    ParsedRef ref;
    uint32_t consumed = 0;
    int hasCells = 0;
    QelError e = CellReferenceParse(nullptr, text, -1, &consumed, &hasCells, &ref);
    bool ok = !e && hasCells && consumed == WStrLen(text) && ref.kind == kRefOneSheet && ref.first.name &&
              ref.first.nameLength > 0 && !(ref.firstCell.flags & kRefCellIsRefError) &&
              !(ref.secondCell.flags & kRefCellIsRefError);
    if (e == generalErrMemoryError) outOfMemory = true;
    if (ok) {
        // The name is copied out by its length before ref and text are released further down.
        FreeText(*sheet);
        *sheet = WStrDupN(ref.first.name, uint32_t(ref.first.nameLength));
        if (!*sheet) {
            outOfMemory = true;
            ok = false;
        }
    }
    if (!e) ParsedRefFree(&ref);
    FreeText(text);
    if (!ok) return false;
    ParsedRefCell second = (ref.rangeFlags & 1) ? ref.secondCell : ref.firstCell;
    out->firstRow = ref.firstCell.row;
    out->firstColumn = ref.firstCell.column;
    out->lastRow = second.row;
    out->lastColumn = second.column;
    return true;
}

// Reads elements of the form idx 3 fbar "12". item holds the text until the push succeeds, which
// is why both failure paths release it.
bool LineParser::CellTexts(JournalCellTextList* list) {
    return List([&] {
        JournalCellText item{};
        if (!Keyword(kwIdx) || !Number(&item.index) || !Keyword(kwFbar) || !String(&item.text)) {
            FreeText(item.text);
            return false;
        }
        if (!Push(&list->vec, reinterpret_cast<void**>(&list->data), &item)) {
            FreeText(item.text);
            return false;
        }
        return true;
    });
}

// Like CellTexts, with the format index of the cell after its text. The order of the words must
// match LineBuilder::CellEntries.
bool LineParser::CellEntries(JournalCellEntryList* list) {
    return List([&] {
        JournalCellEntry item{};
        int32_t xf = 0;
        if (!Keyword(kwIdx) || !Number(&item.index) || !Keyword(kwFbar) || !String(&item.text) ||
            !Keyword(kwXfIdx) || !Number(&xf)) {
            FreeText(item.text);
            return false;
        }
        item.xf = uint16_t(xf);
        if (!Push(&list->vec, reinterpret_cast<void**>(&list->data), &item)) {
            FreeText(item.text);
            return false;
        }
        return true;
    });
}

// Reads the list that ends a paste_cut line. Each cell carries its own position and sheet name
// rather than an index into a range.
bool LineParser::SavedCells(JournalSavedCellList* list) {
    return List([&] {
        JournalSavedCell item{};
        int32_t column = 0, row = 0;
        if (!Keyword(kwCol) || !Number(&column) || !Keyword(kwRow) || !Number(&row) || !Keyword(kwSheet) ||
            !String(&item.sheet) || !Keyword(kwFbar) || !String(&item.text)) {
            FreeText(item.sheet);
            FreeText(item.text);
            return false;
        }
        item.column = uint8_t(column);
        item.row = uint16_t(row);
        if (!Push(&list->vec, reinterpret_cast<void**>(&list->data), &item)) {
            FreeText(item.sheet);
            FreeText(item.text);
            return false;
        }
        return true;
    });
}

// The array belongs to the caller even after a failure, since numbers may already have been stored
// before the fault; the callers in Parse free it on both paths.
bool LineParser::Numbers(SmallVec* vec, int32_t** data) {
    return List([&] {
        int32_t value = 0;
        return Number(&value) && Push(vec, reinterpret_cast<void**>(data), &value);
    });
}

// *out is written only after the closing parenthesis, so a broken triple leaves the colour as it
// was.
bool LineParser::Color(JournalColor* out) {
    int32_t red = 0, green = 0, blue = 0;
    if (!Token(kJournalTokOpen) || !Number(&red) || !Token(kJournalTokComma) || !Number(&green) ||
        !Token(kJournalTokComma) || !Number(&blue) || !Token(kJournalTokClose))
        return false;
    *out = JournalColor{0, uint8_t(red), uint8_t(green), uint8_t(blue)};
    return true;
}

// Reads the options in any order. What a line does not mention stays zero and means "not given".
// That is why bold and no_bold are separate flags: together they can say on, off or leave as it
// is.
bool LineParser::Options(FormatOptions* o) {
    return List([&] {
        if (code_ != kJournalTokKeyword) return false;
        // The keyword is kept in a local because Advance overwrites token_ with the option's value
        // or separator.
        int32_t kw = token_.keyword;
        Advance();
        switch (kw) {
        case kwNumberFormat:
            return String(&o->numberFormat);
        case kwFont:
            return String(&o->fontName);
        case kwFontSize: {
            int32_t size = 0;
            if (!Number(&size)) return false;
            // Zero stands for "no size given", and the writer leaves such a size out as well.
            if (size != 0) o->fontSize = size;
            return true;
        }
        case kwBold: o->bold = 1; return true;
        case kwNoBold: o->noBold = 1; return true;
        case kwItalic: o->italic = 1; return true;
        case kwNoItalic: o->noItalic = 1; return true;
        case kwUnderline: o->underline = 1; return true;
        case kwNoUnderline: o->noUnderline = 1; return true;
        case kwCellColor:
            if (!Color(&o->cellColor)) return false;
            o->cellColorGiven = 1;
            return true;
        case kwTextColor:
            if (!Color(&o->textColor)) return false;
            o->textColorGiven = 1;
            return true;
        case kwLocked: o->locked = 1; return true;
        case kwUnlocked: o->unlocked = 1; return true;
        case kwHalignGeneral: o->alignGeneral = 1; return true;
        case kwHalignLeft: o->alignLeft = 1; return true;
        case kwHalignCenter: o->alignCenter = 1; return true;
        case kwHalignRight: o->alignRight = 1; return true;
        default:
            return false;
        }
    });
}

// The part shared by the paste forms: the source with its cells, then the destination with its
// cells. The saved list of a paste_cut is read by the caller.
bool LineParser::PasteBody(JournalPasteCmd* p) {
    return Keyword(kwFrom) && String(&p->sourceSheet) && Range(&p->sourceRange) && CellEntries(&p->sourceCells) &&
           Keyword(kwInto) && String(&p->destSheet) && Range(&p->destRange) && CellEntries(&p->destCells);
}

// The part shared by both chart commands, starting at the titles. The data range comes before it
// and is read by the caller.
bool LineParser::ChartTail(JournalChartCmd* ch) {
    int32_t rows = 0;
    if (!Keyword(kwChartTitle) || !String(&ch->chartTitle) || !Keyword(kwXAxisTitle) || !String(&ch->xTitle) ||
        !Keyword(kwYAxisTitle) || !String(&ch->yTitle) || !Keyword(kwSeriesDirectionIsRow) || !Number(&rows) ||
        !Keyword(kwSeriesTitles))
        return false;
    ch->seriesInRows = rows != 0;
    SmallVec vec;
    InitList(&vec, sizeof(WCHAR*));
    WCHAR** data = nullptr;
    bool ok = List([&] {
        WCHAR* text = nullptr;
        if (!String(&text)) return false;
        // titleCount has 16 bits, so the list stops at 65535 titles instead of letting the count
        // wrap round.
        if (vec.count == UINT16_MAX || !Push(&vec, reinterpret_cast<void**>(&data), &text)) {
            FreeText(text);
            return false;
        }
        return true;
    });
    // Handed over even when the list failed, so that JournalCommandFree finds and releases the
    // titles read so far.
    ch->seriesTitles = data;
    ch->titleCount = uint16_t(vec.count);
    return ok;
}

// The first word picks the form. Each branch sets up the command for its type before filling it,
// so the caller can free it by type at whatever point the parse stops. An empty line, or one that
// starts with a field word, leaves the command as the caller prepared it.
bool LineParser::Parse(JournalCommand* c) {
    if (code_ != kJournalTokKeyword) return false;
    int32_t kw = token_.keyword;
    Advance();
    bool ok = false;
    switch (kw) {
    case kwOpenFile:
        JournalCommandInit(c, kJournalOpenFile);
        ok = Keyword(kwName) && String(&c->openFile.fileName) && Keyword(kwModified) &&
             TextOrNone(&c->openFile.stamp);
        break;
    case kwUndo:
    case kwRedoUndo:
        JournalCommandInit(c, kw == kwUndo ? kJournalUndo : kJournalRedoUndo);
        c->marker.count = 1;
        // The count may be left out and is then 1. Any other token in its place passes here and is
        // caught by the check for the line's end below.
        ok = code_ != kJournalTokNumber || Number(&c->marker.count);
        break;
    case kwClearCells:
        JournalCommandInit(c, kJournalClearCells);
        ok = Keyword(kwSheet) && String(&c->clearCells.sheet) && Keyword(kwRange) && Range(&c->clearCells.range) &&
             CellTexts(&c->clearCells.cells);
        break;
    case kwEditCell: {
        JournalCommandInit(c, kJournalEditCell);
        JournalEditCellCmd& e = c->editCell;
        ok = Keyword(kwSheet) && String(&e.sheet) && Keyword(kwCol) && Number(&e.column) && Keyword(kwRow) &&
             Number(&e.row) && Keyword(kwFrom) && TextOrNone(&e.oldText) && Keyword(kwFormat) &&
             Number(&e.oldFormat) && Keyword(kwTo) && String(&e.newText);
        // The line stores no length, so it is counted from the text after its escapes have been
        // resolved.
        if (ok) e.newLength = int32_t(WStrLen(e.newText));
        break;
    }
    case kwRenameSheet:
        JournalCommandInit(c, kJournalRenameSheet);
        ok = Keyword(kwFrom) && String(&c->renameSheet.oldName) && Keyword(kwTo) && String(&c->renameSheet.newName);
        break;
    case kwInsertSheet:
        JournalCommandInit(c, kJournalInsertSheet);
        ok = Keyword(kwBefore) && String(&c->insertSheet.before);
        break;
    case kwDeleteSheet:
        JournalCommandInit(c, kJournalDeleteSheet);
        ok = String(&c->deleteSheet.sheet);
        break;
    case kwInsertCells:
    case kwDeleteCells: {
        bool insert = kw == kwInsertCells;
        JournalCommandInit(c, insert ? kJournalInsertCells : kJournalDeleteCells);
        // The two commands share their opening words, apart from into and from, so only the place
        // where the sheet name goes differs.
        WCHAR** sheet = insert ? &c->insertCells.sheet : &c->deleteCells.sheet;
        int32_t column = 0, row = 0, count = 0;
        ok = Keyword(insert ? kwInto : kwFrom) && String(sheet) && Keyword(kwCol) && Number(&column) &&
             Keyword(kwRow) && Number(&row) && Keyword(kwCount) && Number(&count);
        if (insert) {
            c->insertCells.row = row;
            c->insertCells.column = int16_t(column);
            c->insertCells.count = count;
            break;
        }
        JournalDeleteCellsCmd& d = c->deleteCells;
        d.row = row;
        d.column = int16_t(column);
        d.count = count;
        SmallVec sizes;
        InitList(&sizes, sizeof(int32_t));
        int32_t* sizeData = nullptr;
        ok = ok && Keyword(kwCountLen) && Number(&d.countLen) && Keyword(kwSizeArray) && Numbers(&sizes, &sizeData);
        // The size list must hold one size per deleted row or column; anything else cannot be
        // a line the writer made.
        if (ok && (count < 0 || sizes.count != uint32_t(count))) ok = false;
        // Ownership depends on the count. For "count 3 ... size_array (20,20,15)" the array moves
        // into the command, and clearing sizeData keeps it from being freed below. For "count 1
        // ... size_array (20)" the 20 is copied into d.size and the array is released.
        if (ok && count > 1) {
            d.sizes = sizeData;
            sizeData = nullptr;
        } else if (ok && count == 1) {
            d.size = sizeData[0];
        }
        if (sizeData) EngineFree(sizeData);
        ok = ok && Keyword(kwValues) && CellEntries(&d.cells);
        break;
    }
    case kwFitCol:
        JournalCommandInit(c, kJournalFitCol);
        ok = Keyword(kwIn) && String(&c->fitCol.sheet) && Keyword(kwCol) && Number(&c->fitCol.column) &&
             Keyword(kwFrom) && Number(&c->fitCol.oldWidth) && Keyword(kwTo) && Number(&c->fitCol.newWidth);
        break;
    case kwChangeCellSize: {
        JournalCommandInit(c, kJournalChangeCellSize);
        JournalChangeCellSizeCmd& s = c->changeCellSize;
        ok = Keyword(kwIn) && String(&s.sheet);
        // The word has to be looked at before it is taken, since Keyword moves on and the choice
        // between column and row would be lost.
        if (ok && IsKeyword(kwCol)) s.isColumn = 1;
        ok = ok && (Keyword(kwCol) || Keyword(kwRow)) && Number(&s.index) && Keyword(kwFrom) && Number(&s.oldSize) &&
             Keyword(kwTo) && Number(&s.newSize);
        break;
    }
    case kwCut2:
    case kwCopy2:
        JournalCommandInit(c, kw == kwCut2 ? kJournalCut : kJournalCopy);
        ok = Keyword(kwFrom) && String(&c->clip.sheet) && Range(&c->clip.range);
        break;
    case kwPasteCopy:
        JournalCommandInit(c, kJournalPasteCopy);
        ok = PasteBody(&c->paste);
        break;
    case kwPasteCut:
        JournalCommandInit(c, kJournalPasteCut);
        // The word saved is required even when no cells follow it; the writer then puts "saved
        // ()".
        ok = PasteBody(&c->paste) && Keyword(kwSaved) && SavedCells(&c->paste.saved);
        break;
    // A second spelling of the two pastes, with the kind in a word of its own. It has no saved
    // list, so after "paste2 cut" that list stays empty.
    case kwPaste2:
        if (IsKeyword(kwCopy) || IsKeyword(kwCut)) {
            JournalCommandInit(c, IsKeyword(kwCopy) ? kJournalPasteCopy : kJournalPasteCut);
            Advance();
            ok = PasteBody(&c->paste);
        }
        break;
    case kwFormatCells: {
        JournalCommandInit(c, kJournalFormatCells);
        JournalFormatCellsCmd& f = c->formatCells;
        ok = Keyword(kwIn) && SheetRange(&f.sheet, &f.range) && Keyword(kwFrom) && Keyword(kwXfIndex);
        if (!ok) break;
        SmallVec xfs;
        InitList(&xfs, sizeof(int32_t));
        int32_t* xfData = nullptr;
        ok = Numbers(&xfs, &xfData);
        // The indices are first read into a plain list and then copied one by one, because the
        // command keeps them in a ChunkArray.
        for (uint32_t i = 0; ok && i < xfs.count; ++i)
            if (ChunkArrayInsertAt(&f.oldXfs, i, &xfData[i]) != kQelOk) {
                outOfMemory = true;
                ok = false;
            }
        if (xfData) EngineFree(xfData);
        ok = ok && Keyword(kwTo) && Options(&f.options);
        break;
    }
    case kwHideUnhide: {
        JournalCommandInit(c, kJournalHideUnhide);
        JournalHideUnhideCmd& h = c->hideUnhide;
        WCHAR* what = nullptr;
        WCHAR* type = nullptr;
        ok = String(&what) && Keyword(kwIn) && String(&h.sheet) && Keyword(kwType) && String(&type) &&
             Keyword(kwFrom) && Number(&h.first) && Keyword(kwTo) && Number(&h.last);
        // Only the exact words set the flags: anything but "hide" reads as unhide, and anything
        // but "row" as columns. The two strings serve just for this test and are freed on every
        // path.
        if (ok) h.flags = (WStrCompare(what, u"hide") == 0 ? kJournalHide : 0) |
                          (WStrCompare(type, u"row") == 0 ? kJournalRows : 0);
        FreeText(what);
        FreeText(type);
        break;
    }
    case kwFreezeUnfreeze: {
        JournalCommandInit(c, kJournalFreezeUnfreeze);
        JournalFreezeCmd& z = c->freeze;
        WCHAR* type = nullptr;
        ok = Keyword(kwIn) && String(&z.sheet) && Keyword(kwType) && String(&type) && Keyword(kwFrom) &&
             Number(&z.oldSplit) && Keyword(kwTo) && Number(&z.newSplit);
        // Flag 1 stands for a split between rows; without it the two numbers refer to columns.
        if (ok) z.flags = WStrCompare(type, u"row") == 0 ? 1 : 0;
        FreeText(type);
        break;
    }
    case kwProtection:
        JournalCommandInit(c, kJournalProtection);
        ok = Keyword(kwIn) && String(&c->protection.sheet) && Keyword(kwProtect) && Number(&c->protection.protect);
        break;
    case kwSort: {
        JournalCommandInit(c, kJournalSort);
        JournalSortCmd& s = c->sort;
        SmallVec order;
        InitList(&order, sizeof(int32_t));
        int32_t* orderData = nullptr;
        ok = String(&s.sheet) && Range(&s.range) && CellEntries(&s.cells) && Keyword(kwInto) &&
             Keyword(kwNewOrder) && Numbers(&order, &orderData);
        if (ok && order.count > 0) {
            // The list is read as 32-bit numbers and stored as 16-bit ones. orderCount is set only
            // once the array exists, so a count above zero comes with a valid pointer, and an
            // empty list leaves both at zero.
            s.order = static_cast<uint16_t*>(EngineAlloc(order.count * sizeof(uint16_t)));
            if (!s.order) {
                outOfMemory = true;
                ok = false;
            } else {
                for (uint32_t i = 0; i < order.count; ++i) s.order[i] = uint16_t(orderData[i]);
                s.orderCount = order.count;
            }
        }
        if (orderData) EngineFree(orderData);
        break;
    }
    case kwInsertChart:
        JournalCommandInit(c, kJournalInsertChart);
        ok = Keyword(kwType) && Number(&c->chart.gallery) && Keyword(kwSheet) && String(&c->chart.dataSheet) &&
             Keyword(kwRange) && Range(&c->chart.dataRange) && ChartTail(&c->chart);
        break;
    // Besides the fields of insert_chart, this form names the sheet that holds the chart and the
    // chart's index there, because it changes an existing one.
    case kwEditChart:
        JournalCommandInit(c, kJournalEditChart);
        ok = Keyword(kwSheetHolder) && String(&c->chart.holderSheet) && Keyword(kwChartIdx) &&
             Number(&c->chart.chartIndex) && Keyword(kwType) && Number(&c->chart.gallery) && Keyword(kwSheet) &&
             String(&c->chart.dataSheet) && Keyword(kwRange) && Range(&c->chart.dataRange) && ChartTail(&c->chart);
        break;
    default:
        break;
    }
    // The line must end here, with its line feed.
    ok = ok && code_ == kJournalTokEnd;
    return ok;
}

} // namespace

// Returns 0 for a good line, 1 for a malformed or unreadable one and 2 when memory ran out. On
// success the caller must free the command. On failure it comes back as an empty open_file command
// and *next is not touched.
int JournalParse(Journal* journal, uint32_t position, JournalCommand* command, uint32_t* next) {
    // Parse may fail before it chooses a type, and the command would then be freed with random
    // contents without this.
    JournalCommandInit(command, kJournalOpenFile);
    LineParser parser(journal, position);
    bool ok = parser.Parse(command);
    if (!ok) {
        JournalCommandFree(journal, command);
        JournalCommandInit(command, kJournalOpenFile);
        return parser.outOfMemory ? 2 : 1;
    }
    if (next) *next = parser.Position();
    return 0;
}

// For callers that do not need to tell a bad line from a lack of memory: both become
// generalErrUnknownError.
QelError JournalParseLine(Journal* journal, uint32_t position, JournalCommand* command, uint32_t* next) {
    return JournalParse(journal, position, command, next) == 0 ? kQelOk : generalErrUnknownError;
}

// ---- Writer ----

namespace {

// A line under construction; the first failed append sticks.
struct LineBuilder {
    std::u16string text;

    void Raw(const char* ascii) {
        for (const char* p = ascii; *p; ++p) text.push_back(char16_t(uint8_t(*p)));
    }
    void Number(int32_t value) {
        // The longest value, -2147483648, needs 11 characters and the terminating zero.
        char digits[16];
        snprintf(digits, sizeof digits, "%d", int(value));
        Raw(digits);
    }
    // The counterpart of the string branch in JournalLex: it escapes exactly the three units that
    // would end or distort the text there. A text of a, quote, b is written as "a\"b". A null text
    // gives an empty pair of quotes.
    void QuotedN(const WCHAR* s, uint32_t n) {
        text.push_back(u'"');
        for (uint32_t i = 0; s && i < n; ++i) {
            WCHAR c = s[i];
            if (c == kLineFeed) {
                text += u"\\n";
                continue;
            }
            if (c == u'"' || c == u'\\') text.push_back(u'\\');
            text.push_back(c);
        }
        text.push_back(u'"');
    }
    void Quoted(const WCHAR* s) { QuotedN(s, s ? WStrLen(s) : 0); }
    void RangeText(const PackedRange& range) {
        WCHAR buffer[40];
        uint32_t n = RangeToText(buffer, &range);
        text.append(buffer, n);
    }
    void Range(const PackedRange& range) {
        text.push_back(u'"');
        RangeText(range);
        text.push_back(u'"');
    }
    // Builds the reference first and quotes it for the journal afterwards. The sheet name My Sheet
    // becomes "'My Sheet'!A1:B2", and Bob's becomes "'Bob''s'!A1:B2". The apostrophes belong to
    // the reference and the outer quotes to the journal line.
    void SheetRange(const WCHAR* sheet, const PackedRange& range) {
        std::u16string piece;
        bool quote = false;
        static const char16_t kSpecial[] = u" '\"@`!$%&#()+,-;<=>^{|}~";
        for (const WCHAR* p = sheet; p && *p; ++p)
            for (const char16_t* s = kSpecial; *s; ++s)
                if (*p == *s) quote = true;
        if (quote) piece.push_back(u'\'');
        for (const WCHAR* p = sheet; p && *p; ++p) {
            // A doubled apostrophe keeps the name's own apostrophe inside the quoted name.
            if (quote && *p == u'\'') piece.push_back(u'\'');
            piece.push_back(*p);
        }
        if (quote) piece.push_back(u'\'');
        piece.push_back(u'!');
        WCHAR buffer[40];
        uint32_t n = RangeToText(buffer, &range);
        piece.append(buffer, n);
        // This second level of quoting escapes a quote or backslash inside the sheet name, which
        // the apostrophes do not protect from the scanner.
        QuotedN(piece.data(), uint32_t(piece.size()));
    }
    // Writes the elements only; the parentheses are the caller's, unlike in the parser's method of
    // the same name, which reads them too.
    void CellEntries(const JournalCellEntryList& list) {
        for (uint32_t i = 0; i < list.vec.count; ++i) {
            if (i) Raw(", ");
            Raw("idx ");
            Number(list.data[i].index);
            Raw(" fbar ");
            Quoted(list.data[i].text);
            Raw(" xf_idx ");
            Number(list.data[i].xf);
        }
    }
    void Color(const JournalColor& c) {
        Raw("(");
        Number(c.red);
        Raw(", ");
        Number(c.green);
        Raw(", ");
        Number(c.blue);
        Raw(")");
    }
    // Starts with the data range, whereas the parser's ChartTail starts after it. Whoever moves a
    // field must change both sides.
    void ChartTail(const JournalChartCmd& ch) {
        Raw(" range ");
        Range(ch.dataRange);
        Raw(" chart_title ");
        Quoted(ch.chartTitle);
        Raw(" x_axis_title ");
        Quoted(ch.xTitle);
        Raw(" y_axis_title ");
        Quoted(ch.yTitle);
        Raw(" series_direction_is_row ");
        Number(ch.seriesInRows ? 1 : 0);
        Raw(" series_titles (");
        for (uint32_t i = 0; i < ch.titleCount; ++i) {
            if (i) Raw(",");
            Quoted(ch.seriesTitles ? ch.seriesTitles[i] : nullptr);
        }
        Raw(")");
    }
    void Options(const FormatOptions& o) {
        bool first = true;
        // Puts the comma before every option but the first, whichever that turns out to be, so no
        // comma is left hanging, which the parser would refuse.
        auto next = [&](const char* keyword) {
            if (!first) Raw(", ");
            first = false;
            Raw(keyword);
        };
        if (o.numberFormat) {
            next("number_format ");
            Quoted(o.numberFormat);
        }
        if (o.fontName) {
            next("font ");
            Quoted(o.fontName);
        }
        if (o.fontSize) {
            next("font_size ");
            Number(o.fontSize);
        }
        if (o.bold) next("bold");
        if (o.noBold) next("no_bold");
        if (o.italic) next("italic");
        if (o.noItalic) next("no_italic");
        if (o.underline) next("underline");
        if (o.noUnderline) next("no_underline");
        // The flag decides and not the colour's value, so black, written as (0, 0, 0), is not
        // mistaken for no colour.
        if (o.cellColorGiven) {
            next("cell_color ");
            Color(o.cellColor);
        }
        if (o.textColorGiven) {
            next("text_color ");
            Color(o.textColor);
        }
        if (o.locked) next("locked");
        if (o.unlocked) next("unlocked");
        if (o.alignGeneral) next("halign_general");
        if (o.alignLeft) next("halign_left");
        if (o.alignCenter) next("halign_center");
        if (o.alignRight) next("halign_right");
    }
    void Paste(const JournalPasteCmd& p, bool cut) {
        Raw(cut ? "paste_cut " : "paste_copy ");
        Raw(" from ");
        Quoted(p.sourceSheet);
        Raw(" ");
        Range(p.sourceRange);
        Raw(" (");
        CellEntries(p.sourceCells);
        Raw(") into ");
        Quoted(p.destSheet);
        Raw(" ");
        Range(p.destRange);
        Raw(" (");
        CellEntries(p.destCells);
        Raw(")");
        // The saved list belongs to the paste_cut form alone; a paste_copy line that had one would
        // be refused by the parser.
        if (!cut) return;
        Raw(" saved (");
        for (uint32_t i = 0; i < p.saved.vec.count; ++i) {
            const JournalSavedCell& s = p.saved.data[i];
            if (i) Raw(", ");
            Raw("col ");
            Number(s.column);
            Raw(" row ");
            Number(s.row);
            Raw(" sheet ");
            Quoted(s.sheet);
            Raw(" fbar ");
            Quoted(s.text);
        }
        Raw(")");
    }

    void Command(const JournalCommand& c);
};

// Turns a command into its line. The words and their order form one grammar with
// LineParser::Parse, so a change here needs the same change there, or journals written by one
// cannot be replayed by the other. The command is only read.
void LineBuilder::Command(const JournalCommand& c) {
    switch (c.type) {
    case kJournalOpenFile:
        Raw("open_file name ");
        Quoted(c.openFile.fileName);
        Raw(" modified ");
        // Without quotes, so the scanner returns a keyword here. A stamp whose text is none would
        // be quoted and stay a string.
        if (c.openFile.stamp) Quoted(c.openFile.stamp);
        else Raw("none");
        break;
    case kJournalUndo:
    case kJournalRedoUndo:
        Raw(c.type == kJournalUndo ? "undo" : "redo_undo");
        // A single step is written as the bare word, which both JournalReadMarker and the parser
        // read as 1.
        if (c.marker.count >= 2) {
            Raw(" ");
            Number(c.marker.count);
        }
        break;
    case kJournalClearCells:
        Raw("clear_cells sheet ");
        Quoted(c.clearCells.sheet);
        Raw(" range ");
        Range(c.clearCells.range);
        Raw(" (");
        for (uint32_t i = 0; i < c.clearCells.cells.vec.count; ++i) {
            if (i) Raw(", ");
            Raw("idx ");
            Number(c.clearCells.cells.data[i].index);
            Raw(" fbar ");
            Quoted(c.clearCells.cells.data[i].text);
        }
        Raw(")");
        break;
    case kJournalEditCell: {
        const JournalEditCellCmd& e = c.editCell;
        Raw("edit_cell sheet ");
        Quoted(e.sheet);
        Raw(" col ");
        Number(e.column);
        Raw(" row ");
        Number(e.row);
        Raw(" from ");
        if (e.oldText) Quoted(e.oldText);
        else Raw("none");
        Raw(" format ");
        Number(e.oldFormat);
        Raw(" to ");
        // The new text is taken by its length and not up to a terminating zero. A length of zero
        // or less gives an empty pair of quotes.
        QuotedN(e.newText, e.newText && e.newLength > 0 ? uint32_t(e.newLength) : 0);
        break;
    }
    case kJournalRenameSheet:
        Raw("rename_sheet from ");
        Quoted(c.renameSheet.oldName);
        Raw(" to ");
        Quoted(c.renameSheet.newName);
        break;
    case kJournalInsertSheet:
        Raw("insert_sheet before ");
        Quoted(c.insertSheet.before);
        break;
    case kJournalDeleteSheet:
        Raw("delete_sheet ");
        Quoted(c.deleteSheet.sheet);
        break;
    case kJournalInsertCells:
        Raw("insert_cells into ");
        Quoted(c.insertCells.sheet);
        Raw(" col ");
        Number(c.insertCells.column);
        Raw(" row ");
        Number(c.insertCells.row);
        Raw(" count ");
        Number(c.insertCells.count);
        break;
    case kJournalDeleteCells: {
        const JournalDeleteCellsCmd& d = c.deleteCells;
        Raw("delete_cells from ");
        Quoted(d.sheet);
        Raw(" col ");
        Number(d.column);
        Raw(" row ");
        Number(d.row);
        Raw(" count ");
        Number(d.count);
        Raw(" count_len ");
        Number(d.countLen);
        Raw(" size_array (");
        // Mirrors the way the parser stores the sizes: a single one lies in d.size, several in the
        // array. The list must have exactly count entries, or the line is refused when it is read
        // back.
        if (d.count == 1) Number(d.size);
        for (int32_t i = 0; d.count > 1 && d.sizes && i < d.count; ++i) {
            if (i) Raw(",");
            Number(d.sizes[i]);
        }
        Raw(") values (");
        CellEntries(d.cells);
        Raw(")");
        break;
    }
    case kJournalFitCol:
        Raw("fit_col in ");
        Quoted(c.fitCol.sheet);
        Raw(" col ");
        Number(c.fitCol.column);
        Raw(" from ");
        Number(c.fitCol.oldWidth);
        Raw(" to ");
        Number(c.fitCol.newWidth);
        break;
    case kJournalChangeCellSize:
        Raw("change_cell_size in ");
        Quoted(c.changeCellSize.sheet);
        Raw(c.changeCellSize.isColumn ? " col " : " row ");
        Number(c.changeCellSize.index);
        Raw(" from ");
        Number(c.changeCellSize.oldSize);
        Raw(" to ");
        Number(c.changeCellSize.newSize);
        break;
    case kJournalCut:
    case kJournalCopy:
        Raw(c.type == kJournalCut ? "cut2 from " : "copy2 from ");
        Quoted(c.clip.sheet);
        Raw(" ");
        Range(c.clip.range);
        break;
    case kJournalPasteCopy:
    case kJournalPasteCut:
        Paste(c.paste, c.type == kJournalPasteCut);
        break;
    case kJournalFormatCells: {
        const JournalFormatCellsCmd& f = c.formatCells;
        Raw("format_cells in ");
        SheetRange(f.sheet, f.range);
        Raw(" from xf_index (");
        for (uint32_t i = 0; i < f.oldXfs.count; ++i) {
            if (i) Raw(", ");
            // The cast matches the element size that JournalCommandInit sets for this array.
            Number(*static_cast<const int32_t*>(ChunkArrayAt(&f.oldXfs, i)));
        }
        Raw(") to (");
        Options(f.options);
        Raw(")");
        break;
    }
    case kJournalHideUnhide:
        Raw("hide_unhide ");
        Quoted((c.hideUnhide.flags & kJournalHide) ? u"hide" : u"unhide");
        Raw(" in ");
        Quoted(c.hideUnhide.sheet);
        Raw(" type ");
        Quoted((c.hideUnhide.flags & kJournalRows) ? u"row" : u"col");
        Raw(" from ");
        Number(c.hideUnhide.first);
        Raw(" to ");
        Number(c.hideUnhide.last);
        break;
    case kJournalFreezeUnfreeze:
        Raw("freeze_unfreeze in ");
        Quoted(c.freeze.sheet);
        Raw(" type ");
        Quoted((c.freeze.flags & 1) ? u"row" : u"col");
        Raw(" from ");
        Number(c.freeze.oldSplit);
        Raw(" to ");
        Number(c.freeze.newSplit);
        break;
    case kJournalProtection:
        Raw("protection in ");
        Quoted(c.protection.sheet);
        Raw(" protect ");
        Number(c.protection.protect ? 1 : 0);
        break;
    case kJournalSort:
        Raw("sort ");
        Quoted(c.sort.sheet);
        // No blank separates the two quoted texts. The scanner reads them as two strings, since a
        // quote is escaped by a backslash and not by doubling.
        Range(c.sort.range);
        Raw(" (");
        CellEntries(c.sort.cells);
        Raw(") into new_order  (");
        for (uint32_t i = 0; i < c.sort.orderCount; ++i) {
            if (i) Raw(",");
            Number(c.sort.order[i]);
        }
        Raw(")");
        break;
    case kJournalInsertChart:
        Raw("insert_chart type ");
        Number(c.chart.gallery);
        Raw(" sheet ");
        Quoted(c.chart.dataSheet);
        ChartTail(c.chart);
        break;
    case kJournalEditChart:
        Raw("edit_chart sheet_holder ");
        Quoted(c.chart.holderSheet);
        Raw(" chart_idx ");
        Number(c.chart.chartIndex);
        Raw(" type ");
        Number(c.chart.gallery);
        Raw(" sheet ");
        Quoted(c.chart.dataSheet);
        ChartTail(c.chart);
        break;
    default:
        break;
    }
    // The only raw line feed in the line, as QuotedN escapes those inside texts. One command
    // therefore takes exactly one line, which the line walking depends on.
    text.push_back(kLineFeed);
}

} // namespace

// Puts the command at offset as the journal's last line: whatever stood behind offset is cut off,
// even when the write fails. offset must be a line start or the journal's end. The whole line is
// built in memory first, so a lack of memory for the byte buffer leaves the journal as it was.
QelError JournalWriteLine(Journal* journal, uint32_t offset, const JournalCommand* command) {
    if (!journal || !command) return generalErrNULLPointer;
    LineBuilder line;
    line.Command(*command);
    size_t units = line.text.size();
    // Makes sure that offset plus the line's bytes still fits in 32 bits. With 11 bytes left below
    // the limit, 5 units are the most that fit.
    if (units > (UINT32_MAX - offset) / 2) return generalErrUnknownError;
    uint32_t bytes = uint32_t(units * 2);
    auto* data = static_cast<uint8_t*>(EngineAlloc(bytes));
    if (!data) return generalErrMemoryError;
    // The low byte goes first, whatever the machine's own byte order, as ReadUnit expects. The
    // letter A is stored as 41 00.
    for (size_t i = 0; i < units; ++i) {
        data[2 * i] = uint8_t(line.text[i] & 0xFF);
        data[2 * i + 1] = uint8_t(line.text[i] >> 8);
    }
    QelError e = kQelOk;
    uint32_t written = PagedStoreWrite(journal->store, data, bytes, offset, &e);
    EngineFree(data);
    // A short write that reports no error is a failure too, because the line would lack its line
    // feed.
    if (!e && written != bytes) e = generalErrUnknownError;
    if (!e) e = PagedStoreTruncate(journal->store, offset + bytes);
    if (!e) e = PagedStoreFlush(journal->store);
    // The error that brought us here is the one returned; the results of the clean-up are dropped
    // on purpose, since they would hide the cause.
    if (e) {
        // Cut the half-written line away, so that the next line starts at a line start.
        (void)PagedStoreTruncate(journal->store, offset);
        (void)PagedStoreFlush(journal->store);
    }
    return e;
}
