// The shared edit sequence and its dump of values and formats.
#include "workbook/fileio/tools/XlsEditScript.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "workbook/engine/CellInfo.h"
#include "workbook/engine/CellParse.h"
#include "workbook/document/Document.h"
#include "workbook/base/EngineLocale.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/testing/EngineTestHost.h"
#include "workbook/document/DocumentServices.h"
#include "workbook/fileio/XlsDocument.h"
#include "workbook/fileio/tools/SheetDump.h"

namespace {

struct EditStep {
    const char16_t* cell; // A1 on the first sheet
    const char16_t* input; // typed text (a leading apostrophe forces text); null: no value
    uint32_t kind;         // 0 type, 1 format change, 2 clear value, 3 clear with format, 4 copy formula
    CellFormatChange format;
    int32_t columnOffset, rowOffset; // for a copied formula: from where it was copied
};

CellFormatChange EditFormat() { return CellFormatChange{}; }

CellFormatChange EditNumberFormat(const char16_t* code) {
    CellFormatChange c{};
    c.numberFormatCode = code;
    return c;
}

CellFormatChange EditFont(const char16_t* face, uint16_t height, uint16_t weight, uint8_t flags, uint8_t underline,
                          int32_t colour) {
    CellFormatChange c{};
    c.fontName = face;
    c.fontHeight = height;
    c.weight = weight;
    c.fontFlags = flags;
    c.underline = underline;
    if (colour >= 0) {
        c.colorGiven = 1;
        c.colorIndex = uint16_t(colour);
    }
    return c;
}

CellFormatChange EditFill(uint8_t index) {
    CellFormatChange c{};
    c.fillGiven = 1;
    c.fillIndex = index;
    return c;
}

CellFormatChange EditAlign(uint8_t horizontal) {
    CellFormatChange c{};
    c.alignmentGiven = 1;
    c.horizontal = horizontal;
    return c;
}

CellFormatChange EditProtect(uint8_t protection) {
    CellFormatChange c{};
    c.protection = protection;
    return c;
}

// The cells are placed away from the corpus workbook's own data (its first rows and columns) and
// in rows that have no ROW record yet.
const EditStep kEditSteps[] = {
    {u"H20", u"42", 0, EditFormat(), 0, 0},
    {u"H21", u"3.25", 0, EditFormat(), 0, 0},
    {u"H22", u"-1e300", 0, EditFormat(), 0, 0},
    {u"H23", u"plain text", 0, EditFormat(), 0, 0},
    {u"H24", u"'123", 0, EditFormat(), 0, 0},
    {u"H25", u"TRUE", 0, EditFormat(), 0, 0},
    {u"I20", u"=H20*2+H21", 0, EditFormat(), 0, 0},
    {u"I21", u"=SUM(H20:H22)", 0, EditFormat(), 0, 0},
    {u"I22", u"=H19*2+H20", 4, EditFormat(), 0, 1}, // copied from I21: moves one row down
    {u"I23", u"=CONCATENATE(H23,\"!\")", 0, EditFormat(), 0, 0},
    {u"I24", u"=IF(H25,\"yes\",\"no\")", 0, EditFormat(), 0, 0},
    {u"I25", u"=AVERAGE(H20:H21)*H26", 0, EditFormat(), 0, 0},
    {u"I26", u"=LEN(H24)+H28-ROUND(H21,0)", 0, EditFormat(), 0, 0},
    {u"H26", u"12.5%", 0, EditFormat(), 0, 0},
    {u"H27", u"1234.5", 0, EditFormat(), 0, 0},
    {u"H27", nullptr, 1, EditNumberFormat(u"#,##0.00"), 0, 0},
    {u"H28", u"0.5", 0, EditFormat(), 0, 0},
    {u"H28", nullptr, 1, EditNumberFormat(u"0.000\"x\""), 0, 0},
    {u"J20", u"bold", 0, EditFormat(), 0, 0},
    {u"J20", nullptr, 1, EditFont(nullptr, 0, 700, 0, 0, -1), 0, 0},
    {u"J21", u"italic courier", 0, EditFormat(), 0, 0},
    {u"J21", nullptr, 1, EditFont(u"Courier", 280, 0, 0x01, 0, -1), 0, 0},
    {u"J22", u"underlined red", 0, EditFormat(), 0, 0},
    {u"J22", nullptr, 1, EditFont(nullptr, 0, 0, 0x04, 1, 10), 0, 0},
    {u"J23", u"filled", 0, EditFormat(), 0, 0},
    {u"J23", nullptr, 1, EditFill(13), 0, 0},
    {u"J24", u"centred", 0, EditFormat(), 0, 0},
    {u"J24", nullptr, 1, EditAlign(2), 0, 0},
    {u"J25", u"unlocked", 0, EditFormat(), 0, 0},
    {u"J25", nullptr, 1, EditProtect(0x02), 0, 0},
    {u"J26", u"italic then upright", 0, EditFormat(), 0, 0},
    {u"J26", nullptr, 1, EditFont(nullptr, 0, 700, 0x01, 0, -1), 0, 0},
    {u"J26", nullptr, 1, EditFont(nullptr, 0, 0, 0x02, 0, -1), 0, 0},
    {u"K20", u"to be emptied", 0, EditFormat(), 0, 0},
    {u"K20", nullptr, 2, EditFormat(), 0, 0},
    {u"K21", u"to be cleared", 0, EditFormat(), 0, 0},
    {u"K21", nullptr, 1, EditFill(10), 0, 0},
    {u"K21", nullptr, 3, EditFormat(), 0, 0},
    {u"K22", u"77", 0, EditFormat(), 0, 0},
    {u"K22", nullptr, 1, EditFill(10), 0, 0},
    {u"K22", nullptr, 2, EditFormat(), 0, 0},
    {u"H23", u"replaced text", 0, EditFormat(), 0, 0},
};

bool EditCellName(const char16_t* name, uint32_t* column, uint32_t* row) {
    uint32_t c = 0, r = 0, i = 0;
    for (; name[i] >= u'A' && name[i] <= u'Z'; ++i) c = c * 26 + uint32_t(name[i] - u'A' + 1);
    for (; name[i] >= u'0' && name[i] <= u'9'; ++i) r = r * 10 + uint32_t(name[i] - u'0');
    if (!c || !r || name[i]) return false;
    *column = c - 1;
    *row = r - 1;
    return true;
}

QelError EditType(Sheet* sheet, uint32_t column, uint32_t row, const char16_t* text, const EditStep& step,
                  const EngineLocale* locale) {
    std::u16string typed = text;
    const bool forced = !typed.empty() && typed[0] == u'\'';
    CellInputResult result{};
    // A copied formula's text is read at its new place; its relative references then move by the
    // distance it was copied.
    QelError e = CellParseInput(sheet, int32_t(column), int32_t(row), nullptr, reinterpret_cast<const WCHAR*>(typed.c_str()),
                                uint32_t(typed.size()), locale, &result, nullptr);
    if (e != kQelOk) return e;
    if (result.error.kind != 0) {
        CellInputResultFree(&result, nullptr);
        return generalErrInvalidParameter;
    }
    CellValue value = result.value;
    CellValueInitEmpty(&result.value);
    CellEdit edit{};
    edit.flags = kCellSetValue | (forced ? kCellSetForcedText : 0);
    edit.value = &value;
    if (step.kind == 4) {
        edit.options = 1;
        edit.columnOffset = step.columnOffset;
        edit.rowOffset = step.rowOffset;
    }
    if (result.formatCode) {
        edit.formatFlags = kCellSetFormatNumber;
        edit.numberFormatCode = result.formatCode;
    }
    e = SheetSetCell(sheet, column, row, &edit, locale);
    CellInputResultFree(&result, nullptr);
    if (e != kQelOk) CellValueFree(&value);
    return e;
}

void EditAppendUtf8(std::string* out, const WCHAR* text) {
    for (uint32_t i = 0; text && text[i]; ++i) {
        const uint32_t c = text[i];
        if (c < 0x80) *out += char(c);
        else if (c < 0x800) *out += {char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F))};
        else *out += {char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))};
    }
}

} // namespace

QelError XlsEditScriptApply(Document* document, const EngineLocale* locale) {
    Sheet* sheet = DocumentGetSheet(document, 0);
    if (!sheet) return generalErrInvalidParameter;
    for (const EditStep& step : kEditSteps) {
        uint32_t column = 0, row = 0;
        if (!EditCellName(step.cell, &column, &row)) return generalErrInvalidParameter;
        QelError e = kQelOk;
        switch (step.kind) {
        case 0:
        case 4: e = EditType(sheet, column, row, step.input, step, locale); break;
        case 1: {
            const CellName name{0, uint16_t(row), uint8_t(column)};
            e = SheetSetCellFormat(document, &name, &step.format, locale);
            break;
        }
        default: e = SheetClearCell(sheet, column, row, locale, step.kind == 3 ? 1 : 0, 1); break;
        }
        if (e != kQelOk) return e;
    }
    return kQelOk;
}

QelError XlsEditScriptDump(Document* document, const EngineLocale* locale, std::string* out) {
    Sheet* sheet = DocumentGetSheet(document, 0);
    const XlsDocument* xls = DocumentAsXls(document);
    if (!sheet || !xls) return generalErrInvalidParameter;
    std::string seen;
    for (const EditStep& step : kEditSteps) {
        const std::string name(step.cell, step.cell + std::char_traits<char16_t>::length(step.cell));
        if (seen.find("|" + name + "|") != std::string::npos) continue;
        seen += "|" + name + "|";
        uint32_t column = 0, row = 0;
        if (!EditCellName(step.cell, &column, &row)) return generalErrInvalidParameter;
        CellInfo info;
        CellInfoInit(&info);
        info.flags = kCellInfoKeepHandle | kCellInfoNumberFormat | kCellInfoFont | kCellInfoXf;
        QelError e = SheetLookupCell(sheet, column, row, &info, locale);
        if (e != kQelOk) {
            CellInfoRelease(&info);
            return e;
        }
        std::string line = name + "\t";
        const Value* v = (info.flags & kCellInfoExists) ? &info.handle->value.value : nullptr;
        if (!v || v->type == kValueEmpty) {
            line += "empty\t";
        } else if (v->type == kValueInt || v->type == kValueNumber) {
            line += "number\t" + SheetDumpNumber(v->type == kValueInt ? double(v->integer) : v->number);
        } else if (v->type == kValueText) {
            line += "text\t";
            EditAppendUtf8(&line, v->text);
        } else if (v->type == kValueBool) {
            line += v->boolean ? "bool\tTRUE" : "bool\tFALSE";
        } else {
            line += "error\t";
            EditAppendUtf8(&line, ErrorCodeName(v->error, locale));
        }
        line += "\t";
        EditAppendUtf8(&line, info.numberFormatCode);
        const CellFont* font = static_cast<const CellFont*>(info.font);
        if (!font) {
            CellInfoRelease(&info);
            return generalErrUnknownError;
        }
        line += "\t";
        EditAppendUtf8(&line, font->faceName);
        line += "\t" + std::to_string(font->height) + "\t" + std::to_string(font->weight >= 600 ? 1 : 0) + "\t" +
                std::to_string((font->options & 0x02) ? 1 : 0) + "\t" + std::to_string(font->underline) + "\t" +
                std::to_string(font->colorIndex);
        // The fill and alignment as the cell's XF stores them.
        const uint16_t xfIndex = info.xf;
        const XlsXf* xf = xfIndex < xls->xfVec.count ? &xls->xfs[xfIndex] : nullptr;
        const uint32_t pattern = xf ? (xf->border[1] >> 26) & 0x3F : 0;
        line += "\t" + std::to_string(pattern) + "\t" + std::to_string(xf ? xf->fillColour & 0x7F : 0) + "\t" +
                std::to_string(xf ? xf->alignment & 0x07 : 0) + "\t" +
                std::to_string(xf ? xf->protection & 0x01 : 1);
        CellInfoRelease(&info);
        *out += line + "\n";
    }
    return kQelOk;
}

namespace {

std::string ScriptSheetName(Sheet* sheet) {
    std::string name;
    // Through the engine's own name: the sheet of a workbook read from an .xlsx package has no .xls half.
    for (const WCHAR* w = SheetGetName(sheet); w && *w; ++w)
        name += char(*w);
    return name;
}

Sheet* ScriptFindSheet(Document* document, const std::string& name) {
    // "#N" names the sheet at index N, for names a space would cut; "#w" the first worksheet.
    if (name == "#w") {
        for (uint32_t i = 0; i < DocumentGetSheetCount(document); ++i)
            if (SheetGetType(DocumentGetSheet(document, i)) == 0)
                return DocumentGetSheet(document, i);
        return nullptr;
    }
    if (name.size() > 1 && name[0] == '#' && name.find_first_not_of("0123456789", 1) == std::string::npos)
        return DocumentGetSheet(document, uint32_t(std::stoul(name.substr(1))));
    for (uint32_t i = 0; i < DocumentGetSheetCount(document); ++i)
        if (ScriptSheetName(DocumentGetSheet(document, i)) == name)
            return DocumentGetSheet(document, i);
    return nullptr;
}

QelError ScriptApplyOne(Document* document, const std::string& operation, const EngineLocale* locale) {
    std::istringstream in(operation);
    std::string verb, name;
    in >> verb >> name;
    if (verb.empty())
        return kQelOk;
    if (verb == "sheet+") {
        Sheet* before = name == "end" ? nullptr : DocumentGetSheet(document, uint32_t(std::stoul(name)));
        Sheet* added = nullptr;
        return DocumentInsertSheet(document, before, &added, locale);
    }
    Sheet* sheet = ScriptFindSheet(document, name);
    if (!sheet)
        return generalErrInvalidParameter;
    if (verb == "sheet-")
        return DocumentDeleteSheet(document, sheet, locale);
    if (verb == "rename") {
        // "rename SHEET NAME": the rest of the operation is the new name.
        std::string text;
        std::getline(in >> std::ws, text);
        const std::u16string renamed(text.begin(), text.end());
        return SheetRename(sheet, reinterpret_cast<const WCHAR*>(renamed.c_str()));
    }
    if (verb == "cell") {
        // "cell SHEET A1 TEXT": the text typed into the cell, as the program's cell editor takes it.
        std::string name, text;
        in >> name;
        std::getline(in >> std::ws, text);
        uint32_t column = 0, row = 0;
        const std::u16string typed(text.begin(), text.end());
        const std::u16string cell(name.begin(), name.end());
        if (!EditCellName(cell.c_str(), &column, &row))
            return generalErrInvalidParameter;
        const EditStep step{cell.c_str(), typed.c_str(), 0, EditFormat(), 0, 0};
        return EditType(sheet, column, row, typed.c_str(), step, locale);
    }
    uint32_t first = 0, count = 0;
    if (!(in >> first >> count))
        return generalErrInvalidParameter;
    if (verb == "rows+")
        return SheetInsertRows(sheet, first, count, locale);
    if (verb == "rows-")
        return SheetDeleteRows(sheet, first, count, locale);
    if (verb == "cols+")
        return SheetInsertColumns(sheet, first, count, locale);
    if (verb == "cols-")
        return SheetDeleteColumns(sheet, first, count, locale);
    return generalErrInvalidParameter;
}

} // namespace

QelError XlsStructureScriptApply(Document* document, const std::string& operations,
                                 const EngineLocale* locale) {
    std::istringstream in(operations);
    for (std::string one; std::getline(in, one, ';');)
        if (QelError e = ScriptApplyOne(document, one, locale); e != kQelOk)
            return e;
    return kQelOk;
}

QelError XlsStructureScriptFile(const std::string& in, const std::string& out,
                                const std::string& operations) {
    MemoryFile saved;
    const QelError e = SheetDumpWithOpenFile(in, [&](Document* document, const EngineLocale* locale) {
        QelError e = XlsStructureScriptApply(document, operations, locale);
        if (e == kQelOk) {
            BiffStream target = BiffStreamFromFileIo(MemoryFileIo(&saved));
            e = DocumentSave(document, &target, 0);
            // The check a save to a path makes before its file replaces the document's.
            if (e == kQelOk) e = DocumentCheckSaved(document, &target);
        }
        return e;
    });
    if (e != kQelOk)
        return e;
    std::ofstream output(out, std::ios::binary);
    output.write(reinterpret_cast<const char*>(saved.data.data()), std::streamsize(saved.data.size()));
    return output ? kQelOk : vfileErrFileNotFound;
}

QelError XlsEditScriptFile(const std::string& in, const std::string& out) {
    MemoryFile saved;
    const QelError e = SheetDumpWithOpenFile(in, [&](Document* document, const EngineLocale* locale) {
        QelError e = XlsEditScriptApply(document, locale);
        if (e == kQelOk) {
            BiffStream target = BiffStreamFromFileIo(MemoryFileIo(&saved));
            e = DocumentSave(document, &target, 0);
        }
        return e;
    });
    if (e != kQelOk)
        return e;
    std::ofstream output(out, std::ios::binary);
    output.write(reinterpret_cast<const char*>(saved.data.data()), std::streamsize(saved.data.size()));
    return output ? kQelOk : vfileErrFileNotFound;
}
