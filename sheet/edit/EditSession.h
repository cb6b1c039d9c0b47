// The editing state of one open workbook: every change goes through a command operation here,
// which applies it and appends one line to the undo journal; undo and redo walk that journal,
// and opening a file replays it when it belongs to that file.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "workbook/base/CellRange.h"
#include "workbook/base/EngineHost.h"
#include "wince/WinTypes.h"

#include "sheet/edit/CommandApply.h"

struct Document;
struct EngineLocale;
struct FormatOptions;
struct Journal;
struct JournalCommand;
struct Sheet;
struct SortRequest;

// What the program gives the editing layer: the journal file, the allocator the controller and
// the session are made from, and the callback that opens a workbook.
struct EditHost {
    EngineFileIo journalFile;
    EngineAllocator allocator;
    EditOpenDocumentFn openDocument;
    void* openDocumentUser;
    void* programData;
};

struct EditSession {
    EngineFileIo journalFile; // copied from the host
    EngineAllocator allocator;
    Journal* journal; // owned
    // A line start of the journal or its end; behind it lie only undone commands and markers.
    uint32_t position;
    // The workbook (borrowed: the controller owns it), the open callback and the pending cut or
    // copy, as the command applier reads and changes them.
    EditApplyState state;
};

// Life of the session and its journal.
[[nodiscard]] QelError EditSessionCreate(const EditHost* host, const EngineLocale* locale, EditSession** out);
void EditSessionDestroy(EditSession* session);
// stamp: null when the caller has none; a journal whose first line carries another stamp (or none
// while one is given) belongs to another file and is discarded.
[[nodiscard]] QelError EditSessionOpenDocument(EditSession* session, const WCHAR* fileName, const WCHAR* stamp);
[[nodiscard]] QelError EditSessionBeginJournal(EditSession* session, const WCHAR* fileName, const WCHAR* stamp);
[[nodiscard]] QelError EditSessionClearJournal(EditSession* session);
void EditSessionSetDocument(EditSession* session, Document* document);

// Menu queries.
bool EditSessionHasNothingToUndo(EditSession* session);
bool EditSessionHasNothingToRedo(EditSession* session);
bool EditSessionHasNothingToPaste(const EditSession* session);
bool EditSessionCanUndo(EditSession* session);
// True when the next undo would meet a command that cannot be undone (a sheet, row, column or chart
// inserted or deleted): the journal still holds changes, but Undo is offered as greyed.
bool EditSessionUndoIsRefused(EditSession* session);

// Command operations: each applies one command and journals it.
[[nodiscard]] QelError EditSessionClearCells(EditSession* session);
// report (optional) receives the parser's verdict; a text that does not parse is not journaled.
[[nodiscard]] QelError EditSessionEditCell(EditSession* session, const WCHAR* text, uint32_t length,
                                           EditParseReport* report);
[[nodiscard]] QelError EditSessionRenameSheet(EditSession* session, Sheet* sheet, const WCHAR* name);
[[nodiscard]] QelError EditSessionInsertSheet(EditSession* session, uint32_t index, const EngineLocale* locale);
[[nodiscard]] QelError EditSessionDeleteSheet(EditSession* session, Sheet* sheet);
[[nodiscard]] QelError EditSessionInsertCells(EditSession* session, Sheet* sheet, int32_t row, int32_t column,
                                              uint32_t count);
[[nodiscard]] QelError EditSessionDeleteCells(EditSession* session, Sheet* sheet, int32_t row, int32_t column,
                                              uint32_t count);
[[nodiscard]] QelError EditSessionSetColumnWidth(EditSession* session, Sheet* sheet, uint32_t column,
                                                 uint32_t oldWidth, uint32_t newWidth);
// width -1 changes the row's height (0x8000: the automatic height), else the column's width.
[[nodiscard]] QelError EditSessionSetCellSize(EditSession* session, Sheet* sheet, uint32_t row, uint32_t column,
                                              int32_t width, int32_t height);
[[nodiscard]] QelError EditSessionCut(EditSession* session);
[[nodiscard]] QelError EditSessionCopy(EditSession* session);
[[nodiscard]] QelError EditSessionPaste(EditSession* session);
[[nodiscard]] QelError EditSessionFormatCells(EditSession* session, const FormatOptions* options);
[[nodiscard]] QelError EditSessionHideUnhide(EditSession* session, int32_t firstRow, int32_t lastRow,
                                             int32_t firstColumn, int32_t lastColumn, bool hide);
[[nodiscard]] QelError EditSessionFreezePanes(EditSession* session, bool rows, int32_t columnSplit,
                                              int32_t rowSplit);
[[nodiscard]] QelError EditSessionProtectSheet(EditSession* session, bool protect);
[[nodiscard]] QelError EditSessionSort(EditSession* session, const SortRequest* request);
[[nodiscard]] QelError EditSessionInsertChart(EditSession* session, uint32_t gallery, Sheet* dataSheet,
                                              const PackedRange* range, const WCHAR* title, const WCHAR* xTitle,
                                              const WCHAR* yTitle, bool seriesInRows, WCHAR** seriesTitles,
                                              uint16_t seriesCount, const EngineLocale* locale);
[[nodiscard]] QelError EditSessionEditChart(EditSession* session, uint32_t gallery, uint32_t chartIndex,
                                            Sheet* dataSheet, const PackedRange* range, const WCHAR* title,
                                            const WCHAR* xTitle, const WCHAR* yTitle, bool seriesInRows,
                                            WCHAR** seriesTitles, uint16_t seriesCount);

// Undo and redo.
[[nodiscard]] QelError EditSessionUndo(EditSession* session);
[[nodiscard]] QelError EditSessionRedo(EditSession* session);
[[nodiscard]] QelError EditSessionUndoCommand(EditSession* session, const JournalCommand* command);


// The edit text of a cell as the formula bar shows it; *text is a new pool string (null for a
// missing cell). numberFormat and xf (optional) receive the cell's format indices.
[[nodiscard]] QelError SheetGetCellEditText(Document* document, Sheet* sheet, uint32_t column, uint32_t row,
                                            const EngineLocale* locale, bool* exists, WCHAR** text,
                                            uint16_t* numberFormat, uint16_t* xf);
