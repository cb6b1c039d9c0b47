// Structural operations of the in-memory workbook: inserting and deleting rows, columns and
// sheets, with the tables, settings and cells that follow them.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"

struct Document;
struct EngineLocale;
struct MemSheet;

// One structural change while it is applied.
struct SheetChange {
    uint32_t kind; // 0 sheet deleted, 1 rows inserted, 2 columns inserted, 3 rows deleted, 4 columns deleted
    MemSheet* sheet;
    MemSheet* currentSheet;
    uint32_t first;
    uint16_t count;
};

enum : uint32_t {
    kSheetChangeSheetDeleted = 0,
    kSheetChangeRowsInserted = 1,
    kSheetChangeColumnsInserted = 2,
    kSheetChangeRowsDeleted = 3,
    kSheetChangeColumnsDeleted = 4,
};

[[nodiscard]] QelError MemSheetInsertRows(MemSheet* sheet, uint32_t first, uint32_t count, const EngineLocale* locale);
[[nodiscard]] QelError MemSheetInsertColumns(MemSheet* sheet, uint32_t first, uint32_t count,
                                             const EngineLocale* locale);
[[nodiscard]] QelError MemSheetDeleteRows(MemSheet* sheet, uint32_t first, uint32_t count, const EngineLocale* locale);
[[nodiscard]] QelError MemSheetDeleteColumns(MemSheet* sheet, uint32_t first, uint32_t count,
                                             const EngineLocale* locale);
[[nodiscard]] QelError WorkbookApplySheetChange(SheetChange* change, const EngineLocale* locale);
// A new empty worksheet (type 0) or chart sheet (type 2) before `before` (null: at the end).
[[nodiscard]] QelError WorkbookInsertSheet(Document* document, MemSheet* before, MemSheet** out, uint32_t type,
                                           const EngineLocale* locale);
[[nodiscard]] QelError WorkbookDeleteSheet(Document* document, MemSheet* sheet, const EngineLocale* locale);
