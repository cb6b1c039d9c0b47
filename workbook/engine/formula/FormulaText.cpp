// The formula text printer.
#include "workbook/engine/formula/FormulaText.h"

#include <utility>

#include "workbook/engine/CellText.h"
#include "workbook/engine/CellValue.h"
#include "workbook/base/EngineLocale.h"
#include "workbook/base/MemPool.h"
#include "workbook/base/WBuf.h"
#include "workbook/base/WStr.h"
#include "workbook/engine/formula/FormulaDocument.h"
#include "workbook/engine/formula/FormulaNode.h"
#include "workbook/engine/formula/FunctionTable.h"

namespace {

struct OperatorText {
    const WCHAR* text;
    int32_t precedence;
    int32_t leftAdjust;
    int32_t rightAdjust;
};

// By node type; precedence 0 marks a node printed by its own rule.
const OperatorText kOperators[] = {
    {u"=", 1, 1, 0},  {u">", 1, 1, 0},  {u"<", 1, 1, 0},  {u">=", 1, 1, 0}, {u"<=", 1, 1, 0}, {u"<>", 1, 1, 0},
    {u"+", 3, 1, 0},  {u"-", 3, 1, 0},  {u"*", 4, 1, 0},  {u"/", 4, 1, 0},  {u"^", 5, 0, 1},  {u"&", 2, 1, 0},
    {nullptr, 0, 0, 0}, {nullptr, 0, 0, 0}, {nullptr, 0, 0, 0}, {nullptr, 0, 0, 0},
    {u"-", 7, 0, 0},  {u"+", 7, 0, 0},  {u"%", 6, 0, 0},  {nullptr, 0, 0, 0}, {nullptr, 0, 0, 0},
    {u":", 9, 1, 0},  {u" ", 8, 1, 0},
};

WCHAR ArgumentSeparator(const EngineLocale* locale) {
    return (!locale || EngineLocaleDecimalSeparator(locale) == u'.') ? u',' : u';';
}

QelError AppendChar(WBuf* b, WCHAR c) { return WBufAppendN(b, &c, 1); }

// A text constant between double quotes; the parser's backslash undoes the escapes.
QelError AppendStringConstant(WBuf* b, const WCHAR* text) {
    QelError e = AppendChar(b, u'"');
    for (const WCHAR* p = text ? text : u""; *p && !e; ++p) {
        if (*p == u'"' || *p == u'\\') e = AppendChar(b, u'\\');
        if (!e) e = AppendChar(b, *p);
    }
    return e ? e : AppendChar(b, u'"');
}

QelError AppendColumnPart(WBuf* b, bool absolute, uint32_t column) {
    QelError e = absolute ? AppendChar(b, u'$') : kQelOk;
    return e ? e : ColumnLettersAppend(b, column);
}

QelError AppendRowPart(WBuf* b, bool absolute, uint32_t row) {
    QelError e = absolute ? AppendChar(b, u'$') : kQelOk;
    return e ? e : WBufAppendInt(b, int32_t(row + 1));
}

// The sheet prefix of a reference over first..last (last null: the same sheet).
QelError AppendSheetPrefix(WBuf* b, void* first, void* last, const EngineLocale* locale) {
    if (!first) return kQelOk;
    if (!last) last = first;
    if (first == kSheetDeleted || last == kSheetDeleted) return WBufAppend(b, ErrorCodeName(kErrorRef, locale));
    const WCHAR* firstName = FormulaDocSheetName(first);
    if (first != last) {
        const WCHAR* lastName = FormulaDocSheetName(last);
        QelError e = AppendChar(b, u'\'');
        for (const WCHAR* p = firstName ? firstName : u""; *p && !e; ++p)
            e = *p == u'\'' ? WBufAppendN(b, u"''", 2) : AppendChar(b, *p);
        if (!e) e = AppendChar(b, u':');
        for (const WCHAR* p = lastName ? lastName : u""; *p && !e; ++p)
            e = *p == u'\'' ? WBufAppendN(b, u"''", 2) : AppendChar(b, *p);
        if (!e) e = WBufAppendN(b, u"'!", 2);
        return e;
    }
    QelError e = SheetNameAppendQuoted(b, firstName ? firstName : u"");
    return e ? e : AppendChar(b, u'!');
}

uint32_t Wrap(int32_t base, int32_t offset, uint32_t modulus) {
    int64_t v = (int64_t(base) + offset) % int64_t(modulus);
    if (v < 0) v += modulus;
    return uint32_t(v);
}

QelError AppendCellRef(WBuf* b, const CellRef* ref, int32_t baseRow, int32_t baseColumn,
                       const EngineLocale* locale) {
    QelError e = AppendSheetPrefix(b, ref->sheet, nullptr, locale);
    uint32_t column = ref->columnRelative ? Wrap(baseColumn, ref->column, 256) : uint32_t(ref->column) & 0xFF;
    uint32_t row = ref->rowRelative ? Wrap(baseRow, ref->row, 65536) : uint32_t(ref->row) & 0xFFFF;
    if (!e) e = AppendColumnPart(b, !ref->columnRelative, column);
    if (!e) e = AppendRowPart(b, !ref->rowRelative, row);
    return e;
}

QelError AppendArea(WBuf* b, const RangeRef* range, int32_t baseRow, int32_t baseColumn,
                    const EngineLocale* locale) {
    QelError e = AppendSheetPrefix(b, range->first.sheet, range->last.sheet, locale);
    if (e) return e;
    int32_t r1 = 0, c1 = 0, r2 = 0, c2 = 0;
    CellRefResolve(&r1, &c1, &range->first, baseRow, baseColumn);
    CellRefResolve(&r2, &c2, &range->last, baseRow, baseColumn);
    bool absR1 = !range->first.rowRelative, absR2 = !range->last.rowRelative;
    bool absC1 = !range->first.columnRelative, absC2 = !range->last.columnRelative;
    if (r1 > r2) {
        std::swap(r1, r2);
        std::swap(absR1, absR2);
    }
    if (c1 > c2) {
        std::swap(c1, c2);
        std::swap(absC1, absC2);
    }
    if (c1 == 0 && c2 == 255) {
        e = AppendRowPart(b, absR1, uint32_t(r1));
        if (!e) e = AppendChar(b, u':');
        if (!e) e = AppendRowPart(b, absR2, uint32_t(r2));
        return e;
    }
    if (r1 == 0 && r2 == 65535) {
        e = AppendColumnPart(b, absC1, uint32_t(c1));
        if (!e) e = AppendChar(b, u':');
        if (!e) e = AppendColumnPart(b, absC2, uint32_t(c2));
        return e;
    }
    e = AppendColumnPart(b, absC1, uint32_t(c1));
    if (!e) e = AppendRowPart(b, absR1, uint32_t(r1));
    if (e || (r1 == r2 && c1 == c2 && absR1 == absR2 && absC1 == absC2)) return e;
    e = AppendChar(b, u':');
    if (!e) e = AppendColumnPart(b, absC2, uint32_t(c2));
    if (!e) e = AppendRowPart(b, absR2, uint32_t(r2));
    return e;
}

// A number, boolean or error as its edit text.
QelError AppendScalar(WBuf* b, void* sheet, int32_t baseRow, int32_t baseColumn, const Value* v,
                      const EngineLocale* locale) {
    if (v->type == kValueText) return AppendStringConstant(b, v->text);
    CellValue temp{};
    temp.cls = kCellConstant;
    temp.value = *v;
    CellEditRequest request{};
    request.sheet = sheet;
    request.row = baseRow;
    request.column = baseColumn;
    request.value = &temp;
    request.locale = locale;
    request.flags = FormulaDocUses1904Dates(FormulaDocSheetDocument(sheet)) ? uint32_t(kEditDate1904) : 0u;
    QelError e = CellValueFormatForEdit(&request);
    if (e) return e;
    if (request.text) {
        e = WBufAppend(b, request.text);
        EngineFree(request.text);
    }
    return e;
}

QelError AppendConstant(WBuf* b, void* sheet, int32_t baseRow, int32_t baseColumn, const CellValue* cv,
                        const EngineLocale* locale) {
    if (cv->cls == kCellRange) return cv->range ? AppendArea(b, cv->range, baseRow, baseColumn, locale) : kQelOk;
    const Value* v = nullptr;
    if (CellValueGetResult(cv, &v) != kQelOk || !v) return kQelOk;
    if (v->type != kValueArray) return AppendScalar(b, sheet, baseRow, baseColumn, v, locale);
    QelError e = AppendChar(b, u'{');
    for (uint32_t r = 0; r < v->array.rows && !e; ++r) {
        if (r) e = AppendChar(b, u';');
        for (uint32_t c = 0; c < v->array.columns && !e; ++c) {
            if (c) e = AppendChar(b, u',');
            if (!e) e = AppendScalar(b, sheet, baseRow, baseColumn, &v->array.elements[size_t(r) * v->array.columns + c], locale);
        }
    }
    return e ? e : AppendChar(b, u'}');
}

QelError AppendNodeAt(WBuf* b, void* sheet, int32_t baseRow, int32_t baseColumn, const Formula* f, uint32_t index,
                      int32_t context, const EngineLocale* locale) {
    return FormulaNodeToText(b, sheet, baseRow, baseColumn, f, FormulaGetNode(f, index), context, locale);
}

} // namespace

QelError ColumnLettersAppend(WBuf* b, uint32_t column) {
    WCHAR letters[8];
    int n = 0;
    uint64_t c = uint64_t(column) + 1;
    while (c > 0 && n < 8) {
        c -= 1;
        letters[n++] = WCHAR(u'A' + c % 26);
        c /= 26;
    }
    QelError e = kQelOk;
    while (n > 0 && !e) e = AppendChar(b, letters[--n]);
    return e;
}

QelError SheetNameAppendQuoted(WBuf* b, const WCHAR* name) {
    QelError e = AppendChar(b, u'\'');
    for (const WCHAR* p = name; *p && !e; ++p) e = *p == u'\'' ? WBufAppendN(b, u"''", 2) : AppendChar(b, *p);
    return e ? e : AppendChar(b, u'\'');
}

// A cell or area of another workbook as the file gave it: '[1]Sheet'!$A$1:$B$2, the book by its
// number among the workbook's links. Without the book's sheet names it shows #REF!.
QelError AppendOtherBookRef(WBuf* b, void* sheet, const FormulaNode* node, const EngineLocale* locale) {
    uint32_t book = 0;
    const WCHAR* first = nullptr;
    const WCHAR* last = nullptr;
    void* document = sheet ? FormulaDocSheetDocument(sheet) : nullptr;
    if (FormulaDocDescribeOtherBookSheet(document, node->externRef.externSheet, &book, &first, &last) != kQelOk)
        return WBufAppend(b, ErrorCodeName(kErrorRef, locale));
    WCHAR number[12];
    uint32_t digits = 0;
    for (uint32_t n = book; digits == 0 || n; n /= 10) number[digits++] = WCHAR(u'0' + n % 10);
    QelError e = AppendChar(b, u'\'');
    if (!e) e = AppendChar(b, u'[');
    while (!e && digits) e = AppendChar(b, number[--digits]);
    if (!e) e = AppendChar(b, u']');
    for (const WCHAR* p = first; *p && !e; ++p) e = *p == u'\'' ? WBufAppendN(b, u"''", 2) : AppendChar(b, *p);
    if (!e && WStrCompare(first, last) != 0) {
        e = AppendChar(b, u':');
        for (const WCHAR* p = last; *p && !e; ++p) e = *p == u'\'' ? WBufAppendN(b, u"''", 2) : AppendChar(b, *p);
    }
    if (!e) e = WBufAppendN(b, u"'!", 2);
    // The words as the file has them: the row, and the column with its relative bits.
    const uint16_t columnWord = node->externRef.column;
    if (!e) e = AppendColumnPart(b, !(columnWord & 0x4000), columnWord & 0xFF);
    if (!e) e = AppendRowPart(b, !(columnWord & 0x8000), node->externRef.row);
    if (e || !node->externRef.area) return e;
    const uint16_t lastColumnWord = node->externRef.lastColumn;
    e = AppendChar(b, u':');
    if (!e) e = AppendColumnPart(b, !(lastColumnWord & 0x4000), lastColumnWord & 0xFF);
    if (!e) e = AppendRowPart(b, !(lastColumnWord & 0x8000), node->externRef.lastRow);
    return e;
}

QelError FormulaNodeToText(WBuf* b, void* sheet, int32_t baseRow, int32_t baseColumn, const Formula* f,
                           const FormulaNode* node, int32_t context, const EngineLocale* locale) {
    if (!node) return generalErrNULLPointer;
    uint32_t type = node->type;
    if (type > kNodeDeletedArea) return generalErrUnknownError;
    if (type < sizeof kOperators / sizeof kOperators[0] && kOperators[type].text) {
        const OperatorText& op = kOperators[type];
        bool parens = context >= op.precedence;
        QelError e = parens ? AppendChar(b, u'(') : kQelOk;
        if (type == kNodeNegate || type == kNodeUnaryPlus) {
            if (!e) e = WBufAppend(b, op.text);
            if (!e) e = AppendNodeAt(b, sheet, baseRow, baseColumn, f, node->operand, op.precedence, locale);
        } else if (type == kNodePercent) {
            // "%" follows its operand and the parser takes any number of them in a row: a percent
            // of a percent needs no brackets (nested ones would grow without bound in a long chain).
            if (!e) e = AppendNodeAt(b, sheet, baseRow, baseColumn, f, node->operand, op.precedence - 1, locale);
            if (!e) e = WBufAppend(b, op.text);
        } else {
            if (!e)
                e = AppendNodeAt(b, sheet, baseRow, baseColumn, f, node->op.left, op.precedence - op.leftAdjust,
                                 locale);
            if (!e) e = WBufAppend(b, op.text);
            if (!e)
                e = AppendNodeAt(b, sheet, baseRow, baseColumn, f, node->op.right, op.precedence - op.rightAdjust,
                                 locale);
        }
        if (!e && parens) e = AppendChar(b, u')');
        return e;
    }
    switch (type) {
    case kNodeFunction: {
        if (node->call.number >= FunctionTableCount) return WBufAppend(b, u"?()");
        QelError e = WBufAppend(b, FunctionTableName(node->call.number, locale));
        if (!e) e = AppendChar(b, u'(');
        WCHAR separator = ArgumentSeparator(locale);
        for (int32_t i = 0; i < node->call.argCount && !e; ++i) {
            if (i) e = AppendChar(b, separator);
            if (!e) e = FormulaNodeToText(b, sheet, baseRow, baseColumn, f, FormulaNodeGetArgument(f, node, i), 0, locale);
        }
        return e ? e : AppendChar(b, u')');
    }
    case kNodeName:
        if (!node->name.record || !node->name.record->text) return WBufAppend(b, ErrorCodeName(kErrorName, locale));
        return WBufAppend(b, node->name.record->text);
    case kNodeConstant:
        return AppendConstant(b, sheet, baseRow, baseColumn, &node->constant, locale);
    case kNodeCellRef:
        return AppendCellRef(b, &node->ref, baseRow, baseColumn, locale);
    case kNodeEmbedded:
        return FormulaNodeToText(b, sheet, baseRow, baseColumn, &node->embedded.formula,
                                 FormulaGetRootNode(&node->embedded.formula), 0, locale);
    case kNodeShared: {
        if (!node->shared) return generalErrNULLPointer;
        const Formula* body = &node->shared->body;
        return FormulaNodeToText(b, sheet, baseRow, baseColumn, body, FormulaGetRootNode(body), 0, locale);
    }
    case kNodeExternRef3d:
        return AppendOtherBookRef(b, sheet, node, locale);
    case kNodeDeletedArea3d:
    case kNodeDeletedArea:
        return WBufAppend(b, ErrorCodeName(kErrorRef, locale));
    case kNodeExternName: {
        const DefinedName* record = node->externName.record;
        if (!record || !record->text) return WBufAppend(b, ErrorCodeName(kErrorName, locale));
        if (const WCHAR* scope = FormulaDocSheetName(record->scopeSheet)) {
            QelError e = SheetNameAppendQuoted(b, scope);
            if (!e) e = AppendChar(b, u'!');
            if (e) return e;
        }
        return WBufAppend(b, record->text);
    }
    case kNodeMissingArg:
        return kQelOk;
    default:
        return generalErrUnknownError;
    }
}

QelError FormulaToText(void* sheet, int32_t baseRow, int32_t baseColumn, const Formula* f, WCHAR** text,
                       const EngineLocale* locale) {
    *text = nullptr;
    if (!f || !f->nodes || f->nodeCount == 0 || (f->flags & kFormulaIsText)) return generalErrNULLPointer;
    const FormulaNode* root = FormulaGetRootNode(f);
    bool array = root && root->type == kNodeShared && root->shared && (root->shared->flags & 1);
    if (array) {
        baseRow = root->shared->firstRow;
        baseColumn = root->shared->firstColumn;
    }
    WBuf b{};
    QelError e = WBufInit(&b);
    if (e) return e;
    if (array) e = AppendChar(&b, u'{');
    if (!e) e = AppendChar(&b, u'=');
    if (!e) e = FormulaNodeToText(&b, sheet, baseRow, baseColumn, f, root, 0, locale);
    if (!e && array) e = AppendChar(&b, u'}');
    if (!e) {
        *text = WBufTakeString(&b);
        if (!*text) e = generalErrMemoryError;
    }
    WBufFree(&b);
    return e;
}
