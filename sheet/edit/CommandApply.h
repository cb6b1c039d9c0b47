// The command applier: carries out one journal command on the open workbook, for a new edit,
// for redo, for the replay of a journal when its file is opened, and for undo of the commands
// that are undone by applying an inverted record. It works only from what the record holds:
// sheets are found by name, cells by column and row, contents re-entered from their edit text.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "workbook/chart/ChartGallery.h"
#include "sheet/edit/Journal.h"
#include "workbook/base/CellRange.h"
#include "workbook/engine/CellValue.h"
#include "workbook/base/DynArray.h"
#include "wince/WinTypes.h"

struct Document;
struct EditSession;
struct EngineLocale;
struct Sheet;
struct XfInfo;

// Opens a workbook file for the open_file command; the program's callback.
typedef QelError (*EditOpenDocumentFn)(void* user, const WCHAR* fileName, Document** out,
                                       const EngineLocale* locale);

// The part of an edit session that commands read and change: the workbook, the host's file-open
// callback, and the pending cut or copy with its source. The edit session owns one of these.
struct EditApplyState {
    Document* document; // filled by open_file
    const EngineLocale* locale;
    EditOpenDocumentFn openDocument;
    void* openUser;
    uint8_t cutPending;
    uint8_t copyPending;
    Sheet* sourceSheet; // the pending source, meaningful while a cut or copy is pending
    PackedRange sourceRange;
};

// What the entry parser said about an edit_cell text that does not parse: a non-zero status and
// the faulty span, which the controller selects in its input.
struct EditParseReport {
    int32_t status;
    int32_t start;
    int32_t end;
};

// Carries out the command; 0 or an error code. 0x07371738 is a success that the caller shows as
// a notice (a formula entered into a cell whose custom format is not recognised). report (edit_cell
// only) and locale (open_file, insert_sheet, insert_chart) are optional.
[[nodiscard]] QelError EditApplyCommand(EditApplyState* state, const JournalCommand* command,
                                        EditParseReport* report, const EngineLocale* locale);

// The edit session's own state record; defined beside the edit session.
EditApplyState* EditSessionGetApplyState(EditSession* session);
[[nodiscard]] inline QelError EditSessionApplyCommand(EditSession* session, const JournalCommand* command,
                                                      EditParseReport* report, const EngineLocale* locale) {
    return EditApplyCommand(EditSessionGetApplyState(session), command, report, locale);
}

// Paste support. The target is where the source lands: a cut pastes one copy, a copy is tiled
// over the destination selection when its size is a whole multiple of the source's.
[[nodiscard]] QelError PasteComputeTarget(bool isCut, const JournalPasteCmd* paste, PackedRange* target);
// The existing cells of a range in row-major order as cell entries; the caller frees the list
// with JournalFreeCellEntries.
[[nodiscard]] QelError PasteRecordCells(Document* document, Sheet* sheet, const PackedRange* range,
                                        JournalCellEntryList* out);
// The cells outside source and target whose formulas refer into either of them.
[[nodiscard]] QelError PasteRecordReferringCells(Document* document, JournalSavedCellList* out, Sheet* sourceSheet,
                                                 const PackedRange* source, const PackedRange* target);
// Re-enters the recorded cells over the range; cells without an entry are cleared with their format.
[[nodiscard]] QelError PasteRestoreCells(Document* document, const JournalCellEntryList* cells,
                                         const WCHAR* sheetName, const PackedRange* range,
                                         const EngineLocale* locale);
bool RangesIntersect(const PackedRange* a, const PackedRange* b);
void CellRangeIntersect(CellRange* out, const CellRange* a, const CellRange* b);

// Parses a recorded edit text (written without a locale, and so read whatever the session's locale)
// at its cell, read under the number format of the XF given (-1: the
// cell's current format). Anything but a plain entry (a formula that does not parse) is
// 0x073700FF. *value receives the parsed value (the caller owns it), *inputFlags the entry's
// leading-apostrophe flag.
[[nodiscard]] QelError EditParseRecordedText(Sheet* sheet, uint32_t column, uint32_t row, const WCHAR* text,
                                             int32_t xf, const EngineLocale* locale, CellValue* value,
                                             uint32_t* inputFlags);
// Prepares a cut formula, read at its source cell (column, row), for its cell's new place offset by
// (columnOffset, rowOffset): references to the source sheet (or to none) lying wholly inside the
// source range move with the block (onto the destination sheet); every other reference keeps
// its cell, and on another sheet one that named no sheet names the source sheet.
void FormulaShiftPastedReferences(Formula* formula, int32_t column, int32_t row, void* sourceSheet,
                                  const PackedRange* source, int32_t columnOffset, int32_t rowOffset,
                                  void* destSheet);
// A cut's effect on a formula elsewhere: its references to the destination sheet that meet the
// target become #REF!, those meeting the source move with it. True when something changed.
bool FormulaMoveCutReferences(Formula* formula, void* formulaSheet, int32_t column, int32_t row, void* destSheet,
                              const PackedRange* target, const PackedRange* source);

// The format a value moved by a sort takes: formats travel with the value, borders stay with the
// position. dest is null when the destination held no cell. False when the source's XF is used
// unchanged; else *out is the format to find or add.
bool SortMoveBorders(const XfInfo* source, uint16_t sourceXf, const XfInfo* dest, uint16_t destXf, XfInfo* out);

void JournalFreeCellEntries(JournalCellEntryList* list);
void JournalFreeSavedCells(JournalSavedCellList* list);

