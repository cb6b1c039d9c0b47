// The edit session: the command operations that gather a change's before-image, apply it and
// journal it; undo and redo over the journal; opening a workbook with the replay of a journal
// left by an interrupted run.
#include "sheet/edit/EditSession.h"

#include <cstring>
#include <utility>

#include "sheet/edit/CommandApply.h"
#include "sheet/edit/Journal.h"
#include "sheet/edit/SheetController.h"
#include "sheet/edit/Sort.h"
#include "workbook/engine/CellInfo.h"
#include "workbook/engine/CellParse.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/MemSheet.h"
#include "workbook/base/WStr.h"
#include "workbook/document/DocumentServices.h"

// Turns user edits into journalled commands on the open document, so that a change can be undone,
// redone or replayed after an interrupted run. A command operation fills a JournalCommand with
// sheet names, ranges and the before-image it needs, applies it, and then appends it to the
// journal. The session's position says how far into the journal the document's state reaches: a
// new command moves it to the end, undo moves it back and redo forward. The undo and redo queries
// walk the journal from that position without moving it.
EditApplyState* EditSessionGetApplyState(EditSession* session) { return session ? &session->state : nullptr; }

namespace {

// Null stands both for a session without a document and for a document that gives no active sheet;
// callers turn either into sheetErrNoDocument. The session itself must not be null.
Sheet* ActiveSheet(EditSession* s) {
    return s->state.document ? DocumentGetActiveSheet(s->state.document) : nullptr;
}

// The active sheet's first selected range, corners ordered.
QelError NormalisedSelection(EditSession* s, Sheet** sheet, PackedRange* range) {
    *sheet = ActiveSheet(s);
    if (!*sheet) return sheetErrNoDocument;
    uint32_t fc = 0, fr = 0, lc = 0, lr = 0;
    QelError e = SheetGetSelectedRange(*sheet, &fc, &fr, &lc, &lr);
    if (e != kQelOk) return e;
    // Columns and rows are ordered separately: corners at column 5, row 4 and column 2, row 9
    // become columns 2 to 5, rows 4 to 9. The loops and index arithmetic over the range count
    // upward from the first corner, so unordered corners would make them visit no cell.
    if (fc > lc) std::swap(fc, lc);
    if (fr > lr) std::swap(fr, lr);
    *range = PackedRange{uint16_t(fr), uint8_t(fc), uint16_t(lr), uint8_t(lc)};
    return kQelOk;
}

// The range must be ordered, or the subtraction wraps. The sum is widened because columns 0 to 255
// give 256, which a byte cannot hold. The result is the row stride of the cell indexes that
// RecordEntries writes and undo takes apart.
uint32_t RangeColumns(const PackedRange& r) { return uint32_t(r.lastColumn) - r.firstColumn + 1; }

// Appends the line of a command just applied and moves the position to the end. A journal that
// cannot take the line (the storage full) has the command taken back, so the workbook stays what its
// journal gives back after a crash, and the failure is answered.
QelError JournalApplied(EditSession* s, const JournalCommand* command) {
    // The line goes to the end of the journal, not to the session's position. After an undo the
    // position lies before the end, and the undone lines stay where they are.
    const QelError w = JournalWriteLine(s->journal, JournalGetSize(s->journal), command);
    if (w != kQelOk) {
        (void)EditSessionUndoCommand(s, command);
        return w;
    }
    // Reached only once the line is stored, so a failed write leaves the position where it was.
    s->position = JournalGetSize(s->journal);
    return kQelOk;
}

// Applies the command and, when it succeeded, journals it (JournalApplied). The applier's notice (a
// formula in an unrecognised custom format) is passed on after journaling.
QelError ApplyAndJournal(EditSession* s, JournalCommand* command, EditParseReport* report) {
    // Applying comes before journaling, so a command that fails leaves no line for a later replay
    // to trip over.
    QelError e = EditSessionApplyCommand(s, command, report, s->state.locale);
    // sheetErrFormulaInCustomFormat counts as applied. It stays in e and is answered at the end,
    // unless the journal write fails, in which case that error takes its place.
    if (e != kQelOk && e != sheetErrFormulaInCustomFormat) return e;
    // The answer is kQelOk although no line was written; the caller has to look at the report's
    // status to learn that the text was refused.
    if (report && report->status != 0) return kQelOk; // the text does not parse: nothing changed
    const QelError w = JournalApplied(s, command);
    return w != kQelOk ? w : e;
}

// Builds, runs and frees one command.
struct CommandGuard {
    EditSession* session;
    JournalCommand command;
    // The command is initialised before any string is attached, so the destructor can free one
    // that is only partly filled. This is what lets the operations return as soon as a WStrDup
    // fails.
    CommandGuard(EditSession* s, uint32_t type) : session(s) { JournalCommandInit(&command, type); }
    ~CommandGuard() { JournalCommandFree(session->journal, &command); }
    // A copied guard would free the same strings twice.
    CommandGuard(const CommandGuard&) = delete;
    CommandGuard& operator=(const CommandGuard&) = delete;
};

// The number-format code of the cell's current format (borrowed), or null.
const WCHAR* CurrentFormatCode(Sheet* sheet, uint32_t column, uint32_t row, const EngineLocale* locale) {
    CellInfo info;
    CellInfoInit(&info);
    info.flags = kCellInfoNumberFormat;
    const WCHAR* code = SheetLookupCell(sheet, column, row, &info, locale) == kQelOk ? info.numberFormatCode : nullptr;
    CellInfoRelease(&info);
    return code;
}

// Parses a recorded edit text at its cell and stores it; only a plain entry may come back.
QelError ReenterCell(EditSession* s, Sheet* sheet, uint32_t column, uint32_t row, const WCHAR* text,
                     bool setNumberFormat, uint16_t numberFormat) {
    // The text is parsed under the number format the cell has at this moment, so restoring a
    // format before or after this call can change how the text is read.
    const WCHAR* code = CurrentFormatCode(sheet, column, row, s->state.locale);
    CellInputResult result;
    // A null text is re-entered as an empty string of length 0.
    const uint32_t length = text ? WStrLen(text) : 0;
    QelError e = CellParseInput(sheet, int32_t(column), int32_t(row), code, text ? text : u"", length,
                                s->state.locale, &result, nullptr);
    if (e != kQelOk) return e;
    // The parser can answer kQelOk and still report a text it does not accept in result.error, so
    // both have to be checked. The text was recorded from the workbook, not typed just now, so a
    // refusal is answered as an internal error.
    if (result.error.kind != 0) {
        CellInputResultFree(&result, nullptr);
        return generalErrUnknownError;
    }
    CellEdit edit{};
    // When the parser reports an apostrophe, the entry is stored as forced text as well, so that
    // it comes back as the text entry it was.
    edit.flags = kCellSetValue | ((result.flags & kCellInputApostrophe) ? uint32_t(kCellSetForcedText) : 0u);
    edit.value = &result.value;
    // Undo of a single cell edit passes true to put the recorded number format back. Otherwise
    // formatFlags stays zero and the call asks for no format change.
    if (setNumberFormat) {
        edit.formatFlags = kCellSetFormatNumber;
        edit.numberFormatIndex = numberFormat;
    }
    e = SheetSetCell(sheet, column, row, &edit, s->state.locale);
    CellInputResultFree(&result, nullptr);
    return e;
}

// Commands hold sheet names because a pointer would mean nothing after a restart. The lookup uses
// the present name, so commands have to be undone in reverse order: a later rename must be taken
// back before an earlier command can find its sheet. Null covers a null name, no document and an
// unknown sheet.
Sheet* FindSheet(EditSession* s, const WCHAR* name) {
    return name && s->state.document ? DocumentFindSheet(s->state.document, name, -1) : nullptr;
}

// Makes the sheet active with the range selected.
void ActivateAndSelect(EditSession* s, Sheet* sheet, const PackedRange& r) {
    // The selection's result is dropped, so a selection that cannot be set does not stop an undo.
    DocumentSetActiveSheet(s->state.document, sheet);
    (void)SheetSetSelection(sheet, r.firstColumn, r.firstRow, r.lastColumn, r.lastRow);
}

// The edit text of every existing cell of the range, as cell entries in row-major order.
QelError RecordEntries(EditSession* s, Sheet* sheet, const PackedRange& r, JournalCellEntryList* list) {
    const uint32_t columns = RangeColumns(r);
    // Stopping at the used area keeps a whole-column selection from visiting 65536 rows. The
    // indexes still count by the full width of the range, not by the used width.
    const uint32_t usedRows = SheetGetUsedRowCount(sheet), usedColumns = SheetGetUsedColumnCount(sheet);
    for (uint32_t row = r.firstRow; row <= r.lastRow && row < usedRows; ++row) {
        for (uint32_t column = r.firstColumn; column <= r.lastColumn && column < usedColumns; ++column) {
            bool exists = false;
            WCHAR* text = nullptr;
            uint16_t xf = 0;
            QelError e = SheetGetCellEditText(s->state.document, sheet, column, row, s->state.locale, &exists, &text,
                                              nullptr, &xf);
            // Entries gathered before a failure stay in the list, and the caller frees them.
            if (e != kQelOk) return e;
            // An absent cell leaves a gap in the indexes instead of an empty entry, so undo does
            // not create it.
            if (!exists) continue;
            // An existing cell without text gets an empty string of its own, so each entry owns a
            // non-null text.
            if (!text && !(text = WStrDup(u""))) return generalErrMemoryError;
            // The index counts from the first corner, row by row. In a range that starts at row 4,
            // column 2 and is 3 columns wide, the cell at row 5, column 4 gets 1 * 3 + 2 = 5.
            JournalCellEntry entry{int32_t((row - r.firstRow) * columns + (column - r.firstColumn)), text, xf};
            e = SmallVecPush(&list->vec, reinterpret_cast<void**>(&list->data), &entry);
            if (e != kQelOk) {
                // The list owns the text only after a successful push.
                EngineFree(text);
                return e;
            }
        }
    }
    return kQelOk;
}

// The type of the command line at position; false when it cannot be read or parsed.
bool ReadType(EditSession* s, uint32_t position, uint32_t* type) {
    JournalCommand command;
    JournalCommandInit(&command, 0);
    if (JournalParseLine(s->journal, position, &command, nullptr) != kQelOk) return false;
    *type = command.type;
    // The whole line is parsed just to learn its type, so what the parse allocated has to be freed
    // again.
    JournalCommandFree(s->journal, &command);
    return true;
}

// Undoing a cut or copy only clears a pending flag. Undo and redo therefore do not count one as a
// step of its own but take it along with a neighbouring command.
bool IsClip(uint32_t type) { return type == kJournalCut || type == kJournalCopy; }

// A type refused here makes EditSessionUndo answer sheetErrCannotUndo before it has changed
// anything. kJournalOpenFile passes this test, so a caller that must stop at the open line has to
// check for it separately.
bool CanUndoType(uint32_t type) {
    switch (type) {
    case kJournalInsertSheet: case kJournalDeleteSheet: case kJournalInsertCells: case kJournalDeleteCells:
    case kJournalInsertChart: case kJournalEditChart:
        return false;
    default:
        return true;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Life of the session and its journal.

QelError EditSessionCreate(const EditHost* host, const EngineLocale* locale, EditSession** out) {
    if (!out) return generalErrInvalidParameter;
    *out = nullptr;
    if (!host || !host->allocator.alloc) return generalErrInvalidParameter;
    auto* s = static_cast<EditSession*>(host->allocator.alloc(host->allocator.user, sizeof(EditSession)));
    if (!s) return generalErrMemoryError;
    // The block comes from the host's allocator and no constructor runs. Zeroing it gives the
    // starting state: no document, no pending cut or copy, position 0.
    std::memset(static_cast<void*>(s), 0, sizeof(EditSession));
    s->journalFile = host->journalFile;
    s->allocator = host->allocator;
    // The locale is borrowed: only the pointer is kept, so it has to outlive the session.
    s->state.locale = locale;
    s->state.openDocument = host->openDocument;
    s->state.openUser = host->openDocumentUser;
    // The journal is given the session's own copies of the callbacks, not pointers into the
    // caller's host structure.
    QelError e = JournalOpen(&s->journalFile, &s->allocator, &s->journal);
    if (e != kQelOk) {
        // The session goes back to the allocator it came from, and *out stays null.
        s->allocator.free(s->allocator.user, s);
        return e;
    }
    *out = s;
    return kQelOk;
}

void EditSessionDestroy(EditSession* s) {
    if (!s) return;
    // The journal was opened with pointers into the session block, so it is closed before that
    // block is freed.
    JournalClose(s->journal);
    // The allocator is copied out first because s->allocator lies inside the block being freed.
    EngineAllocator allocator = s->allocator;
    allocator.free(allocator.user, s);
}

// Changes only which document the commands work on. The journal and the position stay as they are,
// and the previous document is not closed here. With null, the command operations answer
// sheetErrNoDocument.
void EditSessionSetDocument(EditSession* s, Document* document) {
    if (s) s->state.document = document;
}

// Opens the file through the command applier, then either starts a new journal or replays the kept
// one. The journal is kept only when it is not empty and JournalBelongsTo accepts the file name
// and stamp; replay then starts at the position that call reports. Every failure after the
// parameter check cuts the journal back to the position reached, so opening again does not meet
// the same failing line.
QelError EditSessionOpenDocument(EditSession* s, const WCHAR* fileName, const WCHAR* stamp) {
    if (!s || !fileName) return generalErrInvalidParameter;
    uint32_t next = 0;
    const bool kept = JournalGetSize(s->journal) > 0 && JournalBelongsTo(s->journal, fileName, stamp, &next);
    s->position = kept ? next : 0;

    JournalCommand open;
    JournalCommandInit(&open, kJournalOpenFile);
    open.openFile.fileName = const_cast<WCHAR*>(fileName); // borrowed: never freed here
    open.openFile.stamp = const_cast<WCHAR*>(stamp);
    // The open is applied before its line is written, so a file that cannot be opened does not get
    // a journal. A kept journal already has its open line and gets no second one.
    QelError e = EditSessionApplyCommand(s, &open, nullptr, s->state.locale);
    if (e == kQelOk && !kept) {
        e = JournalWriteLine(s->journal, 0, &open);
        if (e == kQelOk) s->position = JournalGetSize(s->journal);
    }
    // With a new journal the position is still 0 here, so the truncation empties it. With a kept
    // one it leaves what precedes the first command to repeat.
    if (e != kQelOk) {
        (void)JournalTruncate(s->journal, s->position);
        return e;
    }

    // Repeat every effective command of the interrupted run; undone ones stay for redo.
    for (;;) {
        uint32_t result = 0, candidate = 0;
        // result is the next command still in effect; a value at or past the journal's size means
        // that none is left. candidate is what redo goes by and is ignored here, which is why an
        // undone command is not repeated.
        e = JournalFindNext(s->journal, s->position, &result, &candidate);
        if (e == kQelOk && result >= JournalGetSize(s->journal)) return kQelOk;
        JournalCommand command;
        JournalCommandInit(&command, 0);
        uint32_t after = 0;
        if (e == kQelOk) e = JournalParseLine(s->journal, result, &command, &after);
        if (e == kQelOk) {
            e = EditSessionApplyCommand(s, &command, nullptr, s->state.locale);
            // The notice does not mean the command failed, so the replay goes on.
            if (e == sheetErrFormulaInCustomFormat) e = kQelOk;
            JournalCommandFree(s->journal, &command);
        }
        if (e != kQelOk) {
            (void)JournalTruncate(s->journal, s->position);
            return e;
        }
        // The position advances only after a command has been applied. When line three of five
        // fails, the truncation above therefore keeps the first two and drops the rest.
        s->position = after;
    }
}

// Starts a journal for a document that is already in place: the open line is written at offset 0
// but not applied, and an earlier journal is not consulted. The strings are lent to the command
// for the write only, so it is not passed to JournalCommandFree. On failure the position keeps its
// old value.
QelError EditSessionBeginJournal(EditSession* s, const WCHAR* fileName, const WCHAR* stamp) {
    if (!s || !fileName) return generalErrInvalidParameter;
    JournalCommand open;
    JournalCommandInit(&open, kJournalOpenFile);
    open.openFile.fileName = const_cast<WCHAR*>(fileName);
    open.openFile.stamp = const_cast<WCHAR*>(stamp);
    QelError e = JournalWriteLine(s->journal, 0, &open);
    if (e == kQelOk) s->position = JournalGetSize(s->journal);
    return e;
}

// The position goes back to 0 even when the truncation fails, so the session no longer has an
// earlier command to undo.
QelError EditSessionClearJournal(EditSession* s) {
    if (!s) return generalErrInvalidParameter;
    QelError e = JournalTruncate(s->journal, 0);
    s->position = 0;
    return e;
}

// ---------------------------------------------------------------------------------------------
// Menu queries.

namespace {

// Walks back over the effective commands from the current position; judge answers 1 or 0 to
// stop with that answer, -1 to go on. atStart is the answer when the walk reaches the start; a
// line that cannot be read or parsed answers false.
bool WalkBack(EditSession* s, int (*judge)(uint32_t type), bool atStart) {
    uint32_t position = s->position;
    for (;;) {
        // previous starts out equal to position; finding it unchanged after the search means that
        // the start of the journal has been reached.
        uint32_t previous = position;
        if (JournalFindPrevious(s->journal, position, &previous) != kQelOk) return false;
        if (previous == position) return atStart;
        uint32_t type;
        if (!ReadType(s, previous, &type)) return false;
        const int verdict = judge(type);
        if (verdict >= 0) return verdict == 1;
        position = previous;
    }
}

} // namespace

// Passes over the open line and any cut or copy. A journal of open, copy, copy answers true; with
// open, edit, copy the walk stops at the edit and answers false. A read failure also answers
// false.
bool EditSessionHasNothingToUndo(EditSession* s) {
    if (!s) return true;
    return WalkBack(s, [](uint32_t type) { return type == kJournalOpenFile || IsClip(type) ? -1 : 0; }, true);
}

// Types outside the two ranges, such as 13, are passed over instead of ending the walk, so the
// answer can come from a command further back. Reaching the start without a match answers false.
bool EditSessionCanUndo(EditSession* s) {
    if (!s) return false;
    return WalkBack(s, [](uint32_t type) { return (type >= 3 && type <= 12) || (type >= 14 && type <= 22) ? 1 : -1; },
                    false);
}

// Judges the nearest command that is not a cut or copy, the same one on which EditSessionUndo
// would stop with sheetErrCannotUndo. The open line answers false because CanUndoType accepts it.
bool EditSessionUndoIsRefused(EditSession* s) {
    if (!s) return false;
    return WalkBack(s,
                    [](uint32_t type) {
                        if (IsClip(type)) return -1;
                        return !CanUndoType(type) ? 1 : 0;
                    },
                    false);
}

// Follows the same path as EditSessionRedo without applying anything. Cuts and copies alone do not
// count as something to redo, so the loop passes them and answers true if nothing else comes. A
// line that cannot be read answers false.
bool EditSessionHasNothingToRedo(EditSession* s) {
    if (!s) return true;
    uint32_t position = s->position;
    const uint32_t size = JournalGetSize(s->journal);
    while (position < size) {
        uint32_t result = 0, candidate = 0;
        if (JournalFindNext(s->journal, position, &result, &candidate) != kQelOk) return false;
        // While a command still in effect follows, result names it. Once there is none, candidate
        // names the undone line to take, or lies at or past the size when there is none of those
        // either.
        const uint32_t line = result >= size ? candidate : result;
        if (line >= size) return true;
        uint32_t type;
        if (!ReadType(s, line, &type)) return false;
        if (!IsClip(type)) return false;
        // JournalSkipLine moves the offset it is given, so after starts at the line itself and
        // ends up behind it.
        uint32_t after = line;
        if (JournalSkipLine(s->journal, &after) != kQelOk) return false;
        position = after;
    }
    return true;
}

bool EditSessionHasNothingToPaste(const EditSession* s) {
    return !s || (!s->state.cutPending && !s->state.copyPending);
}

// ---------------------------------------------------------------------------------------------
// Command operations.

QelError EditSessionClearCells(EditSession* s) {
    Sheet* sheet;
    PackedRange range;
    QelError e = NormalisedSelection(s, &sheet, &range);
    if (e != kQelOk) return e;
    CommandGuard g(s, kJournalClearCells);
    JournalClearCellsCmd& c = g.command.clearCells;
    if (!(c.sheet = WStrDup(SheetGetName(sheet)))) return generalErrMemoryError;
    c.range = range;
    JournalCellEntryList entries{};
    entries.vec.elementSize = sizeof(JournalCellEntry);
    e = RecordEntries(s, sheet, range, &entries);
    // Texts change owner here. Each is detached from entries before the push, so
    // JournalFreeCellEntries cannot free it a second time. The loop keeps running after a failure
    // because the texts not handed to the command still have to be freed.
    for (uint32_t i = 0; i < entries.vec.count; ++i) {
        JournalCellText item{entries.data[i].index, entries.data[i].text};
        entries.data[i].text = nullptr;
        if (e == kQelOk) {
            e = SmallVecPush(&c.cells.vec, reinterpret_cast<void**>(&c.cells.data), &item);
            if (e == kQelOk) continue;
        }
        EngineFree(item.text);
    }
    JournalFreeCellEntries(&entries);
    if (e != kQelOk) return e;
    return ApplyAndJournal(s, &g.command, nullptr);
}

// Edits the cell at the first corner the selection reports. The old text and number format are
// read before the edit, since afterwards they could no longer be had from the sheet.
QelError EditSessionEditCell(EditSession* s, const WCHAR* text, uint32_t length, EditParseReport* report) {
    EditParseReport local{};
    // A local report stands in for a null one, so ApplyAndJournal can still see that a text did
    // not parse and keep it out of the journal.
    if (!report) report = &local;
    *report = EditParseReport{};
    Sheet* sheet = ActiveSheet(s);
    if (!sheet) return sheetErrNoDocument;
    uint32_t column = 0, row = 0;
    QelError e = SheetGetSelectedRange(sheet, &column, &row, nullptr, nullptr);
    if (e != kQelOk) return e;
    CommandGuard g(s, kJournalEditCell);
    JournalEditCellCmd& c = g.command.editCell;
    if (!(c.sheet = WStrDup(SheetGetName(sheet)))) return generalErrMemoryError;
    c.column = int32_t(column);
    c.row = int32_t(row);
    bool exists = false;
    uint16_t format = 0;
    e = SheetGetCellEditText(s->state.document, sheet, column, row, s->state.locale, &exists, &c.oldText, &format,
                             nullptr);
    if (e != kQelOk) return e;
    // A null oldText records that the cell did not exist, and undo then clears it. An existing
    // cell without text needs an empty string to be told apart from that.
    if (exists && !c.oldText && !(c.oldText = WStrDup(u""))) return generalErrMemoryError;
    c.oldFormat = exists ? format : 0;
    if (!(c.newText = WStrDupN(text ? text : u"", length))) return generalErrMemoryError;
    c.newLength = int32_t(length);
    return ApplyAndJournal(s, &g.command, report);
}

// Both names are copied before the rename, since the sheet's present name changes with it. Undo
// applies the same command with the two swapped.
QelError EditSessionRenameSheet(EditSession* s, Sheet* sheet, const WCHAR* name) {
    if (!sheet || !name) return generalErrInvalidParameter;
    CommandGuard g(s, kJournalRenameSheet);
    if (!(g.command.renameSheet.oldName = WStrDup(SheetGetName(sheet)))) return generalErrMemoryError;
    if (!(g.command.renameSheet.newName = WStrDup(name))) return generalErrMemoryError;
    return ApplyAndJournal(s, &g.command, nullptr);
}

// Applies the command itself instead of going through ApplyAndJournal because the caller may pass
// its own locale. The place is recorded as the name of the sheet now at index; an index at or past
// the sheet count leaves before null.
QelError EditSessionInsertSheet(EditSession* s, uint32_t index, const EngineLocale* locale) {
    if (!s->state.document) return sheetErrNoDocument;
    CommandGuard g(s, kJournalInsertSheet);
    if (index < DocumentGetSheetCount(s->state.document)) {
        g.command.insertSheet.before = WStrDup(SheetGetName(DocumentGetSheet(s->state.document, index)));
        if (!g.command.insertSheet.before) return generalErrMemoryError;
    }
    QelError e = EditSessionApplyCommand(s, &g.command, nullptr, locale ? locale : s->state.locale);
    if (e != kQelOk) return e;
    return JournalApplied(s, &g.command);
}

// Only the name is recorded, not the sheet's contents, and CanUndoType refuses this type. The name
// has to be copied first because the sheet is gone once the command has run.
QelError EditSessionDeleteSheet(EditSession* s, Sheet* sheet) {
    if (!sheet) return generalErrInvalidParameter;
    CommandGuard g(s, kJournalDeleteSheet);
    if (!(g.command.deleteSheet.sheet = WStrDup(SheetGetName(sheet)))) return generalErrMemoryError;
    return ApplyAndJournal(s, &g.command, nullptr);
}

QelError EditSessionInsertCells(EditSession* s, Sheet* sheet, int32_t row, int32_t column, uint32_t count) {
    if (!sheet) return generalErrInvalidParameter;
    CommandGuard g(s, kJournalInsertCells);
    JournalInsertCellsCmd& c = g.command.insertCells;
    if (!(c.sheet = WStrDup(SheetGetName(sheet)))) return generalErrMemoryError;
    c.row = row;
    // Sixteen signed bits hold the columns 0 to 255 as well as -1.
    c.column = int16_t(column);
    c.count = int32_t(count);
    return ApplyAndJournal(s, &g.command, nullptr);
}

// A column of -1 deletes count rows from row on; any other value deletes count columns from column
// on. The sizes of the rows or columns and the texts of their cells are read into the command
// before it is applied.
QelError EditSessionDeleteCells(EditSession* s, Sheet* sheet, int32_t row, int32_t column, uint32_t count) {
    if (!sheet || count == 0) return generalErrInvalidParameter;
    CommandGuard g(s, kJournalDeleteCells);
    JournalDeleteCellsCmd& c = g.command.deleteCells;
    if (!(c.sheet = WStrDup(SheetGetName(sheet)))) return generalErrMemoryError;
    c.row = row;
    c.column = int16_t(column);
    c.count = int32_t(count);
    const bool rows = column == -1;
    const uint32_t limit = rows ? 65536 : 256;
    // The conversion to unsigned lets one comparison reject both ends: a start of -1 becomes
    // 4294967295 and fails the limit test.
    const uint32_t first = uint32_t(rows ? row : column);
    if (first >= limit) return generalErrInvalidParameter;
    // Reading stops at the edge of the sheet. From row 65530, limit - first is 6, so with a count
    // of 10 only 6 rows are read.
    if (count > limit - first) count = limit - first;
    int32_t* sizes = nullptr;
    // A single row or column keeps its size in c.size; several use an array. The array is zeroed
    // and attached to the command at once, so it is released with the command on an early return.
    if (c.count > 1) {
        sizes = static_cast<int32_t*>(EngineAlloc(sizeof(int32_t) * size_t(c.count)));
        if (!sizes) return generalErrMemoryError;
        std::memset(sizes, 0, sizeof(int32_t) * size_t(c.count));
        c.sizes = sizes;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t size = int32_t(rows ? SheetGetRowPosition(sheet, first + i, nullptr)
                                          : SheetGetColumnPosition(sheet, first + i, nullptr));
        if (sizes)
            sizes[i] = size;
        else
            c.size = size;
    }
    // This is the extent across the deletion: used columns when rows go, used rows when columns
    // go. Zero means that there is no cell to record, and the test below also keeps countLen - 1
    // from going below zero.
    c.countLen = int32_t(rows ? SheetGetUsedColumnCount(sheet) : SheetGetUsedRowCount(sheet));
    if (c.countLen > 0) {
        // Deleting 2 rows from row 3 on a sheet with 5 used columns gives the block of rows 3 to 4
        // and columns 0 to 4.
        PackedRange block = rows ? PackedRange{uint16_t(first), 0, uint16_t(first + count - 1),
                                               uint8_t(c.countLen - 1)}
                                 : PackedRange{0, uint8_t(first), uint16_t(c.countLen - 1),
                                               uint8_t(first + count - 1)};
        JournalCellEntryList entries{};
        entries.vec.elementSize = sizeof(JournalCellEntry);
        QelError e = RecordEntries(s, sheet, block, &entries);
        // Entries are indexed by count_len per row of the deleted block.
        const uint32_t columns = RangeColumns(block);
        for (uint32_t i = 0; e == kQelOk && i < entries.vec.count; ++i) {
            JournalCellEntry item = entries.data[i];
            // The index is split into its offsets and put together again with countLen as the
            // stride. For deleted rows the block is exactly countLen columns wide, so the index
            // comes out unchanged.
            const uint32_t rowOffset = uint32_t(item.index) / columns, columnOffset = uint32_t(item.index) % columns;
            item.index = int32_t(uint32_t(c.countLen) * rowOffset + columnOffset);
            entries.data[i].text = nullptr;
            e = SmallVecPush(&c.cells.vec, reinterpret_cast<void**>(&c.cells.data), &item);
            if (e != kQelOk) EngineFree(item.text);
        }
        JournalFreeCellEntries(&entries);
        if (e != kQelOk) return e;
    }
    return ApplyAndJournal(s, &g.command, nullptr);
}

// The caller supplies the old width and it is not compared with the sheet, so undo goes back to
// exactly the value passed here.
QelError EditSessionSetColumnWidth(EditSession* s, Sheet* sheet, uint32_t column, uint32_t oldWidth,
                                   uint32_t newWidth) {
    if (!sheet) return generalErrInvalidParameter;
    CommandGuard g(s, kJournalFitCol);
    JournalFitColCmd& c = g.command.fitCol;
    if (!(c.sheet = WStrDup(SheetGetName(sheet)))) return generalErrMemoryError;
    c.column = int32_t(column);
    c.oldWidth = int32_t(oldWidth);
    c.newWidth = int32_t(newWidth);
    return ApplyAndJournal(s, &g.command, nullptr);
}

// A width of -1 selects the row and takes height as its new size. Any other width selects the
// column, and height is ignored. One call therefore changes one dimension.
QelError EditSessionSetCellSize(EditSession* s, Sheet* sheet, uint32_t row, uint32_t column, int32_t width,
                                int32_t height) {
    if (!sheet) return generalErrInvalidParameter;
    CommandGuard g(s, kJournalChangeCellSize);
    JournalChangeCellSizeCmd& c = g.command.changeCellSize;
    if (!(c.sheet = WStrDup(SheetGetName(sheet)))) return generalErrMemoryError;
    if (width == -1) {
        c.isColumn = 0;
        c.index = int32_t(row);
        c.oldSize = int32_t(SheetGetRowPosition(sheet, row, nullptr));
        c.newSize = height;
    } else {
        c.isColumn = 1;
        c.index = int32_t(column);
        c.oldSize = int32_t(SheetGetColumnPosition(sheet, column, nullptr));
        c.newSize = width;
    }
    return ApplyAndJournal(s, &g.command, nullptr);
}

// Records only which sheet and range were chosen. No cell contents are kept at this point;
// EditSessionPaste reads the source cells when it runs.
static QelError ClipCommand(EditSession* s, uint32_t type) {
    Sheet* sheet;
    PackedRange range;
    QelError e = NormalisedSelection(s, &sheet, &range);
    if (e != kQelOk) return e;
    CommandGuard g(s, type);
    if (!(g.command.clip.sheet = WStrDup(SheetGetName(sheet)))) return generalErrMemoryError;
    g.command.clip.range = range;
    return ApplyAndJournal(s, &g.command, nullptr);
}

QelError EditSessionCut(EditSession* s) { return ClipCommand(s, kJournalCut); }
QelError EditSessionCopy(EditSession* s) { return ClipCommand(s, kJournalCopy); }

// Pastes the pending cut or copy at the selection. The target is computed and checked first, then
// the cells that will change are recorded, and only then is the command applied. A refusal
// therefore leaves both the workbook and the journal as they were.
QelError EditSessionPaste(EditSession* s) {
    if (!s->state.cutPending && !s->state.copyPending) return sheetErrNothingToPaste;
    const bool cut = s->state.cutPending != 0;
    Sheet* destination;
    PackedRange selection;
    QelError e = NormalisedSelection(s, &destination, &selection);
    if (e != kQelOk) return e;
    Sheet* source = s->state.sourceSheet;
    const WCHAR* sourceName = source ? SheetGetName(source) : nullptr;
    const WCHAR* destinationName = SheetGetName(destination);
    // The source must still be found by name in the document, since both undo and replay look it
    // up that way.
    if (!sourceName || !destinationName || !FindSheet(s, sourceName)) return generalErrUnknownError;
    CommandGuard g(s, cut ? kJournalPasteCut : kJournalPasteCopy);
    JournalPasteCmd& c = g.command.paste;
    if (!(c.sourceSheet = WStrDup(sourceName)) || !(c.destSheet = WStrDup(destinationName)))
        return generalErrMemoryError;
    // Both ranges have to be in the command before PasteComputeTarget runs, because it works the
    // target out from them. The target itself is not recorded; undo computes it again from the
    // same ranges.
    c.sourceRange = s->state.sourceRange;
    c.destRange = selection;
    PackedRange target;
    e = PasteComputeTarget(cut, &c, &target);
    if (e != kQelOk) return e;
    if (SheetRangeHasLockedCell(destination, target.firstRow, target.firstColumn, target.lastRow, target.lastColumn))
        return sheetErrCellLocked;
    DynArray merged{};
    e = SheetGetMergedRanges(destination, &merged);
    if (e == kQelOk) {
        const CellRange t{target.firstRow, target.firstColumn, target.lastRow, target.lastColumn};
        for (uint32_t i = 0; i < merged.count; ++i) {
            CellRange meet;
            CellRangeIntersect(&meet, &t, static_cast<const CellRange*>(DynArrayAt(&merged, i)));
            // The ranges meet when the intersection is not empty in both directions. A target of
            // rows 2 to 5, columns 1 to 3 and a merged range of rows 5 to 6, columns 3 to 4 share
            // the cell at row 5, column 3, which is enough to refuse the paste.
            if (meet.firstRow <= meet.lastRow && meet.firstColumn <= meet.lastColumn) {
                e = sheetErrMergedOverlap;
                break;
            }
        }
    }
    DynArrayFree(&merged);
    if (e != kQelOk) return e;
    // Source and target are both read before the command is applied, since applying it changes the
    // cells. For a cut, the third call records further cells, which undo enters again last.
    if ((e = PasteRecordCells(s->state.document, source, &c.sourceRange, &c.sourceCells)) != kQelOk) return e;
    if ((e = PasteRecordCells(s->state.document, destination, &target, &c.destCells)) != kQelOk) return e;
    if (cut && (e = PasteRecordReferringCells(s->state.document, &c.saved, source, &c.sourceRange, &target)) != kQelOk)
        return e;
    return ApplyAndJournal(s, &g.command, nullptr);
}

// Records the present format index of each cell in the selection, then applies the options to it.
// The command gets its own copies of the option strings.
QelError EditSessionFormatCells(EditSession* s, const FormatOptions* options) {
    Sheet* sheet = ActiveSheet(s);
    if (!sheet || !options) return sheet ? generalErrInvalidParameter : sheetErrNoDocument;
    uint32_t fc = 0, fr = 0, lc = 0, lr = 0;
    QelError e = SheetGetSelectedRange(sheet, &fc, &fr, &lc, &lr);
    if (e != kQelOk) return e;
    CommandGuard g(s, kJournalFormatCells);
    JournalFormatCellsCmd& c = g.command.formatCells;
    if (!(c.sheet = WStrDup(SheetGetName(sheet)))) return generalErrMemoryError;
    // The range keeps the corners as the selection gave them. The walk below uses ordered copies,
    // and undo orders them in the same way, so an index names the same cell in both.
    c.range = PackedRange{uint16_t(fr), uint8_t(fc), uint16_t(lr), uint8_t(lc)};
    c.oldXfs.allocator = &s->journal->allocator;
    c.oldXfs.elementSize = sizeof(int32_t);
    const uint32_t r0 = fr < lr ? fr : lr, r1 = fr < lr ? lr : fr, c0 = fc < lc ? fc : lc, c1 = fc < lc ? lc : fc;
    for (uint32_t row = r0; row <= r1; ++row) {
        for (uint32_t column = c0; column <= c1; ++column) {
            CellInfo info;
            CellInfoInit(&info);
            info.flags = kCellInfoXf;
            e = SheetLookupCell(sheet, column, row, &info, s->state.locale);
            // A cell that does not exist is recorded as -1, which the 32-bit element keeps apart
            // from any 16-bit format index. Undo clears such a cell instead of giving it a format.
            const int32_t xf = (info.flags & kCellInfoExists) ? int32_t(info.xf) : -1;
            CellInfoRelease(&info);
            if (e != kQelOk) return e;
            // Appending in row order fixes the index: in a range 3 columns wide, the first cell of
            // the second row is element 3. Unlike RecordEntries, absent cells take a place here
            // too.
            if ((e = ChunkArrayInsertAt(&c.oldXfs, c.oldXfs.count, &xf)) != kQelOk) return e;
        }
    }
    c.options = *options;
    // The structure copy brought in the caller's string pointers. They are cleared before the
    // first WStrDup, or a failure there would leave the guard to free strings the caller owns.
    c.options.numberFormat = nullptr;
    c.options.fontName = nullptr;
    if (options->numberFormat && !(c.options.numberFormat = WStrDup(options->numberFormat)))
        return generalErrMemoryError;
    if (options->fontName && !(c.options.fontName = WStrDup(options->fontName))) return generalErrMemoryError;
    return ApplyAndJournal(s, &g.command, nullptr);
}

QelError EditSessionHideUnhide(EditSession* s, int32_t firstRow, int32_t lastRow, int32_t firstColumn,
                               int32_t lastColumn, bool hide) {
    Sheet* sheet = ActiveSheet(s);
    if (!sheet) return sheetErrNoDocument;
    CommandGuard g(s, kJournalHideUnhide);
    JournalHideUnhideCmd& c = g.command.hideUnhide;
    if (!(c.sheet = WStrDup(SheetGetName(sheet)))) return generalErrMemoryError;
    // Rows are meant as soon as either row argument differs from -1; the column arguments then go
    // unused.
    const bool rows = firstRow != -1 || lastRow != -1;
    c.flags = (hide ? kJournalHide : 0) | (rows ? kJournalRows : 0);
    c.first = rows ? firstRow : firstColumn;
    c.last = rows ? lastRow : lastColumn;
    // An empty range (showing the hidden run above a row that has none) changes nothing.
    if (c.first < 0 || c.last < c.first) return kQelOk;
    return ApplyAndJournal(s, &g.command, nullptr);
}

// Changes one split per call: rows selects which, and the other split argument is ignored. The
// split now in force is read first so that undo can put it back.
QelError EditSessionFreezePanes(EditSession* s, bool rows, int32_t columnSplit, int32_t rowSplit) {
    Sheet* sheet = ActiveSheet(s);
    if (!sheet) return sheetErrNoDocument;
    SheetPaneSettings pane{};
    QelError e = SheetGetPane(sheet, &pane);
    if (e != kQelOk) return e;
    CommandGuard g(s, kJournalFreezeUnfreeze);
    JournalFreezeCmd& c = g.command.freeze;
    if (!(c.sheet = WStrDup(SheetGetName(sheet)))) return generalErrMemoryError;
    c.flags = rows ? 1 : 0;
    c.newSplit = rows ? rowSplit : columnSplit;
    c.oldSplit = rows ? pane.verticalSplit : pane.horizontalSplit;
    return ApplyAndJournal(s, &g.command, nullptr);
}

// Records the wanted state only; undo applies the opposite of it.
QelError EditSessionProtectSheet(EditSession* s, bool protect) {
    Sheet* sheet = ActiveSheet(s);
    if (!sheet) return sheetErrNoDocument;
    CommandGuard g(s, kJournalProtection);
    if (!(g.command.protection.sheet = WStrDup(SheetGetName(sheet)))) return generalErrMemoryError;
    g.command.protection.protect = protect ? 1 : 0;
    return ApplyAndJournal(s, &g.command, nullptr);
}

// Sorts the visible rows of a range by up to three key columns. Row offsets are sorted first,
// against values held in the cells; the sheet is changed only when the order differs. The
// resulting order and the row texts then go into the command, so that undo can put the cells back.
QelError EditSessionSort(EditSession* s, const SortRequest* request) {
    Sheet* sheet = ActiveSheet(s);
    if (!sheet) return sheetErrNoDocument;
    // These limits also make the narrowing casts below exact: rows fit in 16 bits and columns in
    // 8.
    if (!request || request->firstRow < 0 || request->lastRow > 65535 || request->firstColumn < 0 ||
        request->lastColumn > 255 || request->firstRow > request->lastRow ||
        request->firstColumn > request->lastColumn)
        return generalErrInvalidParameter;
    // One row is already in order, so nothing is applied or journalled.
    if (request->firstRow == request->lastRow) return kQelOk;
    const PackedRange range{uint16_t(request->firstRow), uint8_t(request->firstColumn), uint16_t(request->lastRow),
                            uint8_t(request->lastColumn)};
    const uint32_t rowCount = uint32_t(request->lastRow - request->firstRow + 1);
    auto* items = static_cast<SortItem*>(EngineAlloc(sizeof(SortItem) * rowCount));
    // Room for three key cells per row, the most the loop below can pin.
    auto* handles = static_cast<CellInfo*>(EngineAlloc(sizeof(CellInfo) * rowCount * 3));
    if (!items || !handles) {
        if (items) EngineFree(items);
        if (handles) EngineFree(handles);
        return generalErrMemoryError;
    }
    const int16_t keys[3] = {request->key1, request->key2, request->key3};
    const uint8_t ascending[3] = {request->key1Ascending, request->key2Ascending, request->key3Ascending};
    uint32_t count = 0, pinned = 0;
    QelError e = kQelOk;
    for (uint32_t offset = 0; e == kQelOk && offset < rowCount; ++offset) {
        const uint32_t row = uint32_t(request->firstRow) + offset;
        // A hidden row gets no item and stays where it is, but offset goes on counting it.
        if (SheetIsRowHidden(sheet, row)) continue;
        SortItem& item = items[count++];
        std::memset(&item, 0, sizeof(item));
        item.rowOffset = uint16_t(offset);
        for (int k = 0; k < 3; ++k) {
            // A negative key is unused, and a key counts from the first column: with firstColumn
            // 2, key 3 reads column 5. A skipped key keeps the null value and zero class set by
            // the memset.
            if (keys[k] < 0 || request->firstColumn + keys[k] > 255) continue;
            const Value* value = nullptr;
            CellInfo& info = handles[pinned];
            CellInfoInit(&info);
            // The cell's handle is kept because keyValue points into the cell's own value. The
            // pointers are needed until the sort is done, so the release comes only after it.
            info.flags = kCellInfoKeepHandle;
            e = SheetLookupCell(sheet, uint32_t(request->firstColumn + keys[k]), row, &info, s->state.locale);
            // Counted before the result is checked, so the info of a failed lookup is released
            // with the others.
            ++pinned;
            if (e != kQelOk) break;
            if ((info.flags & kCellInfoExists) && CellValueGetResult(&info.handle->value, &value) != kQelOk)
                value = nullptr;
            // An array's first element stands for it.
            if (value && value->type == kValueArray)
                value = value->array.rows && value->array.columns ? &value->array.elements[0] : nullptr;
            item.keyValue[k] = value;
            // A null value, from an absent cell, a result that cannot be had or an empty array, is
            // classed as kValueEmpty.
            item.keyClass[k] = SortKeyClass(value ? value->type : kValueEmpty, ascending[k]);
        }
    }
    bool changed = false;
    if (e == kQelOk) {
        if (count <= 10)
            SortInsertionSort(items, request, count);
        else if (count > 0)
            SortQuickSort(items, request, 0, int32_t(count) - 1);
        // Compares each visible row with the row now sorted into its place. With offsets 0 and 2
        // visible and 1 hidden, a sorted order of 2, 0 differs at offset 0, so changed is set and
        // the recorded order becomes {2, 0}.
        for (uint32_t offset = 0, i = 0; offset < rowCount && i < count; ++offset) {
            if (SheetIsRowHidden(sheet, uint32_t(request->firstRow) + offset)) continue;
            if (items[i++].rowOffset != offset) changed = true;
        }
    }
    CommandGuard g(s, kJournalSort);
    JournalSortCmd& c = g.command.sort;
    if (e == kQelOk && changed) {
        c.range = range;
        // The order is copied out because items is freed before the command runs.
        c.order = static_cast<uint16_t*>(EngineAlloc(sizeof(uint16_t) * (count ? count : 1)));
        if (!c.order || !(c.sheet = WStrDup(SheetGetName(sheet)))) e = generalErrMemoryError;
        for (uint32_t i = 0; e == kQelOk && i < count; ++i) c.order[i] = items[i].rowOffset;
        c.orderCount = count;
    }
    // Only the pinned infos were initialised, so the release stops there and not at the end of the
    // array.
    for (uint32_t i = 0; i < pinned; ++i) CellInfoRelease(&handles[i]);
    EngineFree(handles);
    EngineFree(items);
    if (e != kQelOk || !changed) return e;
    // Every existing cell of the visible rows, indexed with hidden rows counted.
    for (uint32_t offset = 0; offset < rowCount; ++offset) {
        const uint32_t row = uint32_t(request->firstRow) + offset;
        if (SheetIsRowHidden(sheet, row)) continue;
        // The rows are recorded one at a time so that hidden ones can be left out.
        const PackedRange one{uint16_t(row), range.firstColumn, uint16_t(row), range.lastColumn};
        JournalCellEntryList entries{};
        entries.vec.elementSize = sizeof(JournalCellEntry);
        e = RecordEntries(s, sheet, one, &entries);
        for (uint32_t i = 0; i < entries.vec.count; ++i) {
            JournalCellEntry item = entries.data[i];
            entries.data[i].text = nullptr;
            // Within a single row the index is just the column offset, so the rows above are
            // added. In a range 3 columns wide, the second cell of the row at offset 2 becomes 1 +
            // 2 * 3 = 7.
            item.index += int32_t(offset * RangeColumns(range));
            if (e == kQelOk) {
                e = SmallVecPush(&c.cells.vec, reinterpret_cast<void**>(&c.cells.data), &item);
                if (e == kQelOk) continue;
            }
            EngineFree(item.text);
        }
        JournalFreeCellEntries(&entries);
        if (e != kQelOk) return e;
    }
    return ApplyAndJournal(s, &g.command, nullptr);
}

// Fills the fields that inserting and editing a chart share. Null titles become empty strings, so
// the command holds real strings throughout. On failure the command is left partly filled for the
// caller's guard to free.
static QelError FillChart(JournalChartCmd& c, uint32_t gallery, Sheet* dataSheet, const PackedRange* range,
                          const WCHAR* title, const WCHAR* xTitle, const WCHAR* yTitle, bool seriesInRows,
                          WCHAR** seriesTitles, uint16_t seriesCount) {
    c.gallery = int32_t(gallery);
    if (!(c.dataSheet = WStrDup(SheetGetName(dataSheet)))) return generalErrMemoryError;
    c.dataRange = *range;
    if (!(c.chartTitle = WStrDup(title ? title : u"")) || !(c.xTitle = WStrDup(xTitle ? xTitle : u"")) ||
        !(c.yTitle = WStrDup(yTitle ? yTitle : u"")))
        return generalErrMemoryError;
    c.seriesInRows = seriesInRows ? 1 : 0;
    if (seriesCount > 0) {
        c.seriesTitles = static_cast<WCHAR**>(EngineAlloc(sizeof(WCHAR*) * seriesCount));
        if (!c.seriesTitles) return generalErrMemoryError;
        // The array is zeroed before titleCount is set, so freeing the command after a failed copy
        // meets null pointers and not random ones.
        std::memset(c.seriesTitles, 0, sizeof(WCHAR*) * seriesCount);
        c.titleCount = seriesCount;
        for (uint16_t i = 0; i < seriesCount; ++i)
            if (!(c.seriesTitles[i] = WStrDup(seriesTitles && seriesTitles[i] ? seriesTitles[i] : u"")))
                return generalErrMemoryError;
    }
    return kQelOk;
}

// Needs no active sheet, only the sheet that holds the data. Like EditSessionInsertSheet, it
// applies the command itself so that the caller's locale can be used.
QelError EditSessionInsertChart(EditSession* s, uint32_t gallery, Sheet* dataSheet, const PackedRange* range,
                                const WCHAR* title, const WCHAR* xTitle, const WCHAR* yTitle, bool seriesInRows,
                                WCHAR** seriesTitles, uint16_t seriesCount, const EngineLocale* locale) {
    if (!dataSheet || !range) return generalErrInvalidParameter;
    CommandGuard g(s, kJournalInsertChart);
    QelError e = FillChart(g.command.chart, gallery, dataSheet, range, title, xTitle, yTitle, seriesInRows,
                           seriesTitles, seriesCount);
    if (e != kQelOk) return e;
    e = EditSessionApplyCommand(s, &g.command, nullptr, locale ? locale : s->state.locale);
    if (e != kQelOk) return e;
    return JournalApplied(s, &g.command);
}

// The chart is found by the active sheet's name and its index there; its data may come from a
// different sheet. Previous chart settings are not recorded, and CanUndoType refuses this type.
QelError EditSessionEditChart(EditSession* s, uint32_t gallery, uint32_t chartIndex, Sheet* dataSheet,
                              const PackedRange* range, const WCHAR* title, const WCHAR* xTitle,
                              const WCHAR* yTitle, bool seriesInRows, WCHAR** seriesTitles, uint16_t seriesCount) {
    Sheet* holder = ActiveSheet(s);
    if (!holder) return sheetErrNoDocument;
    if (!dataSheet || !range) return generalErrInvalidParameter;
    CommandGuard g(s, kJournalEditChart);
    JournalChartCmd& c = g.command.chart;
    if (!(c.holderSheet = WStrDup(SheetGetName(holder)))) return generalErrMemoryError;
    c.chartIndex = int32_t(chartIndex);
    QelError e = FillChart(c, gallery, dataSheet, range, title, xTitle, yTitle, seriesInRows, seriesTitles,
                           seriesCount);
    if (e != kQelOk) return e;
    return ApplyAndJournal(s, &g.command, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Undo and redo.

namespace {

// The commands an undo or redo takes together: any cut2 and copy2 lines with the command
// that goes with them.
struct CommandBatch {
    // Kept for the destructor, which needs the journal to free the commands.
    Journal* journal;
    SmallVec vec;
    JournalCommand* data;
    uint32_t firstLine; // undo: the line start of the oldest command
    explicit CommandBatch(Journal* j) : journal(j), vec{}, data(nullptr), firstLine(0) {
        vec.elementSize = sizeof(JournalCommand);
    }
    // A pushed command belongs to the batch, including on early returns, so the code that pushed
    // it must not free it too.
    ~CommandBatch() {
        for (uint32_t i = 0; i < vec.count; ++i) JournalCommandFree(journal, &data[i]);
        if (data) EngineFree(data);
    }
    CommandBatch(const CommandBatch&) = delete;
    CommandBatch& operator=(const CommandBatch&) = delete;
    // An empty batch also answers true.
    bool OnlyClips() const {
        for (uint32_t i = 0; i < vec.count; ++i)
            if (!IsClip(data[i].type)) return false;
        return true;
    }
};

// The marker carries the number of commands taken together, clips included, and is appended at the
// end of the journal. The lines it refers to are not rewritten.
QelError WriteMarker(EditSession* s, uint32_t type, uint32_t count) {
    JournalCommand marker;
    JournalCommandInit(&marker, type);
    marker.marker.count = int32_t(count);
    return JournalWriteLine(s->journal, JournalGetSize(s->journal), &marker);
}

} // namespace

// Gathers the latest command that is not a cut or copy, with the clips made after it, and reverses
// them. For open, edit, copy, copy the batch holds copy, copy, edit; the position moves to the
// start of the edit line and the marker says 3. Gathering changes nothing, so a refusal or a bad
// line found there leaves the workbook as it was.
QelError EditSessionUndo(EditSession* s) {
    if (!s) return generalErrInvalidParameter;
    CommandBatch batch(s->journal);
    uint32_t position = s->position;
    bool any = false;
    for (;;) {
        uint32_t previous = position;
        QelError e = JournalFindPrevious(s->journal, position, &previous);
        if (e != kQelOk) return e;
        if (previous == position) break;
        any = true;
        JournalCommand command;
        JournalCommandInit(&command, 0);
        if ((e = JournalParseLine(s->journal, previous, &command, nullptr)) != kQelOk) return e;
        // The open line is the lower limit: it ends the search and does not join the batch.
        if (command.type == kJournalOpenFile) {
            JournalCommandFree(s->journal, &command);
            break;
        }
        if (!CanUndoType(command.type)) {
            JournalCommandFree(s->journal, &command);
            return sheetErrCannotUndo;
        }
        if ((e = SmallVecPush(&batch.vec, reinterpret_cast<void**>(&batch.data), &command)) != kQelOk) {
            JournalCommandFree(s->journal, &command);
            return e;
        }
        // The search runs backwards, so the last value stored is the start of the oldest command.
        batch.firstLine = previous;
        position = previous;
        // The first command that is not a clip completes the batch.
        if (!IsClip(command.type)) break;
    }
    // No line at all before the position, not even the open line, is an error and not just an
    // empty history.
    if (!any) return generalErrUnknownError;
    if (batch.vec.count == 0 || batch.OnlyClips()) return sheetErrNothingToUndo;
    // The batch was collected newest first: reverse in that order.
    for (uint32_t i = 0; i < batch.vec.count; ++i) {
        QelError e = EditSessionUndoCommand(s, &batch.data[i]);
        if (e != kQelOk) return e;
    }
    // The position goes to the start of the oldest undone line, so the next undo continues before
    // it and a redo finds it again.
    s->position = batch.firstLine;
    return WriteMarker(s, kJournalUndo, batch.vec.count);
}

// Gathers clips forward from the position up to and including the first other command, then
// applies them oldest first. A marker with their number follows. When only clips are left, it
// answers sheetErrNothingToRedo and the position does not move.
QelError EditSessionRedo(EditSession* s) {
    if (!s) return generalErrInvalidParameter;
    CommandBatch batch(s->journal);
    uint32_t position = s->position;
    const uint32_t size = JournalGetSize(s->journal);
    while (position < size) {
        uint32_t result = 0, candidate = 0;
        QelError e = JournalFindNext(s->journal, position, &result, &candidate);
        if (e != kQelOk) return e;
        const uint32_t line = result >= size ? candidate : result;
        if (line >= size) break;
        JournalCommand command;
        JournalCommandInit(&command, 0);
        uint32_t after = 0;
        if ((e = JournalParseLine(s->journal, line, &command, &after)) != kQelOk) return e;
        if ((e = SmallVecPush(&batch.vec, reinterpret_cast<void**>(&batch.data), &command)) != kQelOk) {
            JournalCommandFree(s->journal, &command);
            return e;
        }
        // The next search starts behind the line just taken; starting at the same place would find
        // it again.
        position = after;
        if (!IsClip(command.type)) break;
    }
    if (batch.vec.count == 0 || batch.OnlyClips()) return sheetErrNothingToRedo;
    s->position = position;
    for (uint32_t i = 0; i < batch.vec.count; ++i) {
        QelError e = EditSessionApplyCommand(s, &batch.data[i], nullptr, s->state.locale);
        // The custom format notice is not a failure, so the rest of the batch is still applied.
        if (e != kQelOk && e != sheetErrFormulaInCustomFormat) return e;
    }
    return WriteMarker(s, kJournalRedoUndo, batch.vec.count);
}

// Reverses one command on the document, from the before-image it carries. It writes no journal
// line and does not set the position, which is left to EditSessionUndo. JournalApplied also calls
// it, to take back a command that could not be journalled.
QelError EditSessionUndoCommand(EditSession* s, const JournalCommand* command) {
    if (!s || !command) return generalErrInvalidParameter;
    Document* document = s->state.document;
    if (!document) return sheetErrNoDocument;
    switch (command->type) {
    case kJournalClearCells: {
        const JournalClearCellsCmd& c = command->clearCells;
        Sheet* sheet = FindSheet(s, c.sheet);
        if (!sheet) return generalErrUnknownError;
        ActivateAndSelect(s, sheet, c.range);
        const uint32_t columns = RangeColumns(c.range);
        for (uint32_t i = 0; i < c.cells.vec.count; ++i) {
            const JournalCellText& item = c.cells.data[i];
            if (item.index < 0) return generalErrUnknownError;
            // The reverse of the index made by RecordEntries: with a range starting at row 4,
            // column 2 and 3 columns wide, index 5 gives row 4 + 1 and column 2 + 2. An index that
            // leads past the last row does not fit the range and is an error.
            const uint32_t row = c.range.firstRow + uint32_t(item.index) / columns;
            const uint32_t column = c.range.firstColumn + uint32_t(item.index) % columns;
            if (row > c.range.lastRow) return generalErrUnknownError;
            QelError e = ReenterCell(s, sheet, column, row, item.text, false, 0);
            if (e != kQelOk) return e;
        }
        return kQelOk;
    }
    case kJournalEditCell: {
        const JournalEditCellCmd& c = command->editCell;
        Sheet* sheet = FindSheet(s, c.sheet);
        // The bounds are checked before the casts below, which would otherwise wrap a bad row or
        // column into a valid-looking one.
        if (!sheet || c.column < 0 || c.column > 255 || c.row < 0 || c.row > 65535) return generalErrUnknownError;
        const PackedRange cell{uint16_t(c.row), uint8_t(c.column), uint16_t(c.row), uint8_t(c.column)};
        ActivateAndSelect(s, sheet, cell);
        // A cell that did not exist before the edit goes again, format and all.
        if (!c.oldText) return SheetClearCell(sheet, uint32_t(c.column), uint32_t(c.row), s->state.locale, 1, 1);
        // The old number format goes back together with the text, since the edit may have changed
        // it.
        return ReenterCell(s, sheet, uint32_t(c.column), uint32_t(c.row), c.oldText, true, uint16_t(c.oldFormat));
    }
    case kJournalRenameSheet: {
        // The inverse is a plain copy that shares its strings with the command, so it must not be
        // freed here. The other cases that build an inverse do the same.
        JournalCommand inverse = *command;
        std::swap(inverse.renameSheet.oldName, inverse.renameSheet.newName);
        return EditSessionApplyCommand(s, &inverse, nullptr, s->state.locale);
    }
    case kJournalFitCol: {
        JournalCommand inverse = *command;
        inverse.fitCol.newWidth = command->fitCol.oldWidth;
        return EditSessionApplyCommand(s, &inverse, nullptr, s->state.locale);
    }
    case kJournalChangeCellSize: {
        JournalCommand inverse = *command;
        inverse.changeCellSize.newSize = command->changeCellSize.oldSize;
        return EditSessionApplyCommand(s, &inverse, nullptr, s->state.locale);
    }
    case kJournalFreezeUnfreeze: {
        JournalCommand inverse = *command;
        inverse.freeze.newSplit = command->freeze.oldSplit;
        return EditSessionApplyCommand(s, &inverse, nullptr, s->state.locale);
    }
    case kJournalHideUnhide: {
        JournalCommand inverse = *command;
        // Flips hide to show or back; the flag that says rows or columns stays as it was.
        inverse.hideUnhide.flags ^= kJournalHide;
        return EditSessionApplyCommand(s, &inverse, nullptr, s->state.locale);
    }
    case kJournalProtection: {
        JournalCommand inverse = *command;
        inverse.protection.protect = command->protection.protect ? 0 : 1;
        return EditSessionApplyCommand(s, &inverse, nullptr, s->state.locale);
    }
    case kJournalCut:
        s->state.cutPending = 0;
        return kQelOk;
    case kJournalCopy:
        s->state.copyPending = 0;
        return kQelOk;
    case kJournalPasteCopy:
    case kJournalPasteCut: {
        const JournalPasteCmd& c = command->paste;
        const bool cut = command->type == kJournalPasteCut;
        Sheet* source = FindSheet(s, c.sourceSheet);
        Sheet* destination = FindSheet(s, c.destSheet);
        if (!source || !destination) return generalErrUnknownError;
        PackedRange target;
        QelError e = PasteComputeTarget(cut, &c, &target);
        if (e != kQelOk) return e;
        // The target is restored for both kinds of paste, the source range only for a cut, where
        // the paste took its cells away.
        if ((e = PasteRestoreCells(document, &c.destCells, c.destSheet, &target, s->state.locale)) != kQelOk) return e;
        if (cut &&
            (e = PasteRestoreCells(document, &c.sourceCells, c.sourceSheet, &c.sourceRange, s->state.locale)) != kQelOk)
            return e;
        // The clip that the paste used becomes pending again, with its source sheet and range, so
        // it can be pasted once more.
        s->state.cutPending = cut ? 1 : 0;
        s->state.copyPending = cut ? 0 : 1;
        s->state.sourceSheet = source;
        s->state.sourceRange = c.sourceRange;
        ActivateAndSelect(s, source, c.sourceRange);
        for (uint32_t row = target.firstRow; row <= target.lastRow; ++row) {
            uint32_t changed = 0;
            if ((e = SheetFitRowHeight(destination, row, &changed)) != kQelOk) return e;
        }
        if (cut) {
            // The cells saved beside a cut are entered again after source and target have been
            // restored, each on the sheet named with it.
            for (uint32_t i = 0; i < c.saved.vec.count; ++i) {
                const JournalSavedCell& item = c.saved.data[i];
                Sheet* sheet = FindSheet(s, item.sheet);
                if (!sheet) return generalErrUnknownError;
                if ((e = ReenterCell(s, sheet, item.column, item.row, item.text, false, 0)) != kQelOk) return e;
            }
        }
        return kQelOk;
    }
    case kJournalFormatCells: {
        const JournalFormatCellsCmd& c = command->formatCells;
        Sheet* sheet = FindSheet(s, c.sheet);
        if (!sheet) return generalErrUnknownError;
        const PackedRange& r = c.range;
        const uint32_t r0 = r.firstRow < r.lastRow ? r.firstRow : r.lastRow;
        const uint32_t r1 = r.firstRow < r.lastRow ? r.lastRow : r.firstRow;
        const uint32_t c0 = r.firstColumn < r.lastColumn ? r.firstColumn : r.lastColumn;
        const uint32_t c1 = r.firstColumn < r.lastColumn ? r.lastColumn : r.firstColumn;
        // Row heights are fitted again only when the command set a font name or size.
        const bool fontChanged = c.options.fontName || c.options.fontSize != 0;
        uint32_t index = 0;
        for (uint32_t row = r0; row <= r1; ++row) {
            for (uint32_t column = c0; column <= c1; ++column, ++index) {
                // A list shorter than the range does not fit this command, so the undo stops
                // instead of reading past the end.
                if (index >= c.oldXfs.count) return generalErrUnknownError;
                const int32_t xf = *static_cast<const int32_t*>(ChunkArrayAt(&c.oldXfs, index));
                QelError e;
                // A recorded -1 means the cell did not exist before, so it is cleared. Otherwise
                // only the format index is set; the value flags stay zero.
                if (xf < 0) {
                    e = SheetClearCell(sheet, column, row, s->state.locale, 1, 1);
                } else {
                    CellEdit edit{};
                    edit.formatFlags = kCellSetFormatXf;
                    edit.xf = uint16_t(xf);
                    e = SheetSetCell(sheet, column, row, &edit, s->state.locale);
                }
                if (e != kQelOk) return e;
            }
            if (fontChanged) {
                uint32_t changed = 0;
                QelError e = SheetFitRowHeight(sheet, row, &changed);
                if (e != kQelOk) return e;
            }
        }
        return kQelOk;
    }
    case kJournalSort: {
        const JournalSortCmd& c = command->sort;
        Sheet* sheet = FindSheet(s, c.sheet);
        if (!sheet) return generalErrUnknownError;
        SortState state;
        SortStateInit(&state, s->state.locale);
        // The recorded texts are loaded first, then the cells are restored, then the row order is
        // handled. Each step runs only if the one before it succeeded, and the state is cleared in
        // either case.
        QelError e = SortStateLoad(&state, sheet, &c.range, &c.cells);
        if (e == kQelOk) e = SortRestoreCells(&state);
        if (e == kQelOk) e = SortApplyRowOrder(sheet, &c, true);
        SortStateClear(&state);
        return e;
    }
    default:
        // A type without a case above ends here and changes nothing.
        return generalErrUnknownError;
    }
}
