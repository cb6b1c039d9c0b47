// The formula text parser: a scanner with one token of look-ahead and a precedence-climbing
// parser whose actions append nodes in postfix order. Productions the grammar recognizes only
// to refuse them fail exactly where the language's table-driven form would: calls, brackets,
// array constants and sheet prefixes are decided at their closing token, everything else once
// the following token has been read, so the error kinds and ranges are those users know.
#include "workbook/engine/formula/FormulaParse.h"

#include <cstring>

#include "workbook/engine/CellReference.h"
#include "workbook/engine/CellValue.h"
#include "workbook/base/DynArray.h"
#include "workbook/base/EngineLocale.h"
#include "workbook/base/MemPool.h"
#include "workbook/base/WStr.h"
#include "workbook/engine/formula/FormulaDocument.h"
#include "workbook/engine/formula/FormulaNode.h"
#include "workbook/engine/formula/FunctionTable.h"

namespace {

constexpr uint16_t kNoNode = 0xFFFF; // also the empty-argument marker
// Node indices are 16-bit and kNoNode is taken: a formula holds fewer nodes.
constexpr uint32_t kMaxNodes = 0xFFFF;
// Deeper nesting than a formula's text can reasonably hold fails like a syntax error.
constexpr int kMaxDepth = 1000;

enum Token : int {
    kTokConstant,
    kTokString,
    kTokName,
    kTokRef,
    kTokGreaterEqual,
    kTokLessEqual,
    kTokNotEqual,
    kTokSeparator,
    kTokBang,
    kTokColon,
    kTokSpace,
    kTokLeftBrace,
    kTokLexError,
    kTokEnd,
    kTokChar, // any other character, in ch
};

bool IsWhite(WCHAR c) { return c == u' ' || (c >= 0x09 && c <= 0x0D); }

bool IsOperatorChar(WCHAR c) {
    switch (c) {
    case 0: case u'"': case u'%': case u'&': case u'\'': case u'(': case u'*': case u'+': case u'-': case u'/':
    case u'<': case u'=': case u'>': case u'^': case 0x00AC: case 0x2215: case 0x2227: case 0x2228: case 0x2260:
    case 0x2264: case 0x2265:
        return true;
    default:
        return false;
    }
}

bool IsSpaceEndChar(WCHAR c) {
    switch (c) {
    case 0: case u'"': case u'#': case u'%': case u'&': case u'\'': case u')': case u'*': case u'+': case u',':
    case u'-': case u'/': case u';': case u'<': case u'=': case u'>': case u'^': case 0x00AC: case 0x2215:
    case 0x2227: case 0x2228: case 0x2260: case 0x2264: case 0x2265:
        return true;
    default:
        return false;
    }
}

// A growable list of node indices in pool memory (argument lists).
struct IndexList {
    uint16_t* data = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;
    IndexList() = default;
    IndexList(const IndexList&) = delete;
    IndexList& operator=(const IndexList&) = delete;
    ~IndexList() {
        if (data) EngineFree(data);
    }
    QelError Push(uint16_t v) {
        if (count == capacity) {
            uint32_t grown = capacity + 16;
            auto* block = static_cast<uint16_t*>(EngineAlloc(size_t(grown) * sizeof(uint16_t)));
            if (!block) return generalErrMemoryError;
            if (count) memcpy(block, data, size_t(count) * sizeof(uint16_t));
            if (data) EngineFree(data);
            data = block;
            capacity = grown;
        }
        data[count++] = v;
        return kQelOk;
    }
};

struct Parser {
    const WCHAR* text;
    uint32_t length;
    uint32_t pos; // the scanner position
    void* sheet;
    void* document;
    int32_t baseColumn;
    int32_t baseRow;
    const EngineLocale* locale;
    WCHAR decimal;
    SmallVec vec;
    FormulaNode* nodes;
    FormulaParseError* error;
    bool outOfMemory;
    int depth;
    // the look-ahead token
    int tok;
    WCHAR ch;
    uint16_t node;

    void RecordError(uint32_t kind, uint32_t start, uint32_t end) {
        if (error->kind) return;
        error->kind = kind;
        error->start = start;
        error->end = end;
    }

    FormulaNode* Node(uint16_t i) { return &nodes[i]; }

    // A placeholder node; false when it cannot be had (out of memory is remembered).
    bool NewNode(uint16_t* index) {
        // The node array doubles: grown ten nodes at a time, a long formula's array would be
        // copied once per ten nodes, and its memory would grow with the square of the text.
        if (vec.count == vec.capacity && vec.capacity < kMaxNodes) {
            uint32_t grown = vec.capacity < 16 ? 16 : vec.capacity * 2;
            if (grown > kMaxNodes) grown = kMaxNodes;
            void* moved = EngineRealloc(nodes, size_t(grown) * sizeof(FormulaNode));
            if (!moved) {
                outOfMemory = true;
                return false;
            }
            nodes = static_cast<FormulaNode*>(moved);
            vec.capacity = grown;
        }
        uint32_t at = 0;
        QelError e = FormulaNodeArrayAppend(&vec, &nodes, kNodePlaceholder, &at);
        if (e) {
            if (e == generalErrMemoryError) outOfMemory = true;
            return false;
        }
        *index = uint16_t(at);
        return true;
    }

    // Frees what a node owns and leaves it dead, to be removed when the formula is made.
    void Discard(uint16_t i) {
        FormulaNodeFree(Node(i));
        memset(Node(i), 0, sizeof(FormulaNode));
        Node(i)->type = kNodePlaceholder;
    }

    void SkipWhite() {
        while (pos < length && IsWhite(text[pos])) ++pos;
    }

    int Scan();
    bool ScanReference(uint32_t start);
    int ScanNumber(uint32_t start);
    int ScanString(uint32_t start);
    void Advance() { tok = Scan(); }

    bool ParseExpr(int minPrecedence, uint16_t* out);
    bool ParseUnary(uint16_t* out);
    bool ParsePrimary(uint16_t* out);
    bool ParseArguments(IndexList* list);
    bool ParseCall(uint16_t nameNode, uint16_t* out);
    bool ParseSheetPrefix(uint16_t nameNode);
    bool ParseArray(uint16_t* out);
    bool StartsExpr() const {
        if (tok == kTokConstant || tok == kTokString || tok == kTokName || tok == kTokRef || tok == kTokLeftBrace)
            return true;
        return tok == kTokChar && (ch == u'-' || ch == u'+' || ch == u'(' || ch == u'[');
    }
    bool Binary(uint32_t type, uint16_t left, uint16_t right, uint16_t* out) {
        if (!NewNode(out)) return false;
        FormulaNodeSetOperator(Node(*out), type, left, right);
        return true;
    }
};

bool Parser::ScanReference(uint32_t start) {
    ParsedRef ref;
    uint32_t consumed = 0;
    int hasCell = 0;
    QelError e = CellReferenceParse(document, text + start, int32_t(length - start), &consumed, &hasCell, &ref);
    if (e) {
        if (e == generalErrMemoryError) outOfMemory = true;
        return false;
    }
    bool unknownSheet = (ref.kind == kRefOneSheet && ref.first.nameLength != 0) ||
                        (ref.kind == kRefSheetRange && (ref.first.nameLength != 0 || ref.second.nameLength != 0));
    if (!hasCell || unknownSheet) {
        ParsedRefFree(&ref);
        return false;
    }
    CellRef first{}, last{};
    void* firstSheet = nullptr;
    void* lastSheet = nullptr;
    if (ref.kind == kRefSheetError || (ref.firstCell.flags & kRefCellIsRefError)) {
        firstSheet = lastSheet = kSheetDeleted;
    } else if (ref.kind == kRefOneSheet) {
        firstSheet = lastSheet = FormulaDocGetSheet(document, ref.first.index);
    } else if (ref.kind == kRefSheetRange) {
        firstSheet = FormulaDocGetSheet(document, ref.first.index);
        lastSheet = (ref.secondCell.flags & kRefCellIsRefError) ? kSheetDeleted
                                                                : FormulaDocGetSheet(document, ref.second.index);
    }
    ParsedRefFree(&ref);
    auto fill = [this](CellRef* out, const ParsedRefCell& cell, void* sheetValue) {
        out->sheet = sheetValue;
        out->columnRelative = (cell.flags & kRefColumnRelative) ? 1 : 0;
        out->rowRelative = (cell.flags & kRefRowRelative) ? 1 : 0;
        out->column = out->columnRelative ? int32_t(cell.column) - baseColumn : cell.column;
        out->row = out->rowRelative ? int32_t(cell.row) - baseRow : cell.row;
    };
    fill(&first, ref.firstCell, firstSheet);
    if (ref.rangeFlags & 1) fill(&last, ref.secondCell, lastSheet);
    else fill(&last, ref.firstCell, lastSheet);
    uint16_t index = 0;
    if (!NewNode(&index)) return false;
    bool sameCell = (first.sheet == last.sheet || !last.sheet) && first.row == last.row &&
                    first.column == last.column && first.rowRelative == last.rowRelative &&
                    first.columnRelative == last.columnRelative;
    if (sameCell) {
        FormulaNodeSetCellRef(Node(index), &first);
        if (first.sheet) e = FormulaDocAddExternSheet(document, first.sheet, first.sheet);
    } else {
        RangeRef range{first, last};
        e = FormulaNodeSetRange(Node(index), &range);
        if (e) {
            Node(index)->type = kNodePlaceholder;
            outOfMemory = outOfMemory || e == generalErrMemoryError;
            return false;
        }
        if (first.sheet && last.sheet) e = FormulaDocAddExternSheet(document, first.sheet, last.sheet);
    }
    if (e) {
        Discard(index);
        outOfMemory = outOfMemory || e == generalErrMemoryError;
        return false;
    }
    node = index;
    pos = start + consumed;
    return true;
}

int Parser::ScanNumber(uint32_t start) {
    uint32_t p = start;
    while (p < length && WCharIsAsciiDigit(text[p])) ++p;
    WCHAR after = p < length ? text[p] : 0;
    pos = p + 1; // the scanner has looked one character beyond the digits
    bool isDouble = after == decimal || after == u'e' || after == u'E';
    double number = 0;
    int32_t integer = 0;
    const WCHAR* stop = text + start;
    bool ok = false;
    if (!isDouble) {
        if (WStrToInt(text + start, &stop, &integer) == kQelOk) {
            ok = true;
        } else {
            isDouble = true;
        }
    }
    if (isDouble) {
        QelError e = WStrToDouble(text + start, &stop, &number, decimal == u',');
        if (e == generalErrMemoryError) {
            outOfMemory = true;
            return kTokEnd;
        }
        ok = e == kQelOk && stop > text + start;
    }
    if (!ok) {
        uint32_t end = (after == u'e' || after == u'E') ? pos : uint32_t(stop - text);
        if (end < pos) end = pos;
        RecordError(kParseBadNumber, pos, end);
        return kTokLexError;
    }
    uint16_t index = 0;
    if (!NewNode(&index)) return kTokEnd;
    if (isDouble) FormulaNodeSetNumber(Node(index), number);
    else FormulaNodeSetInt(Node(index), integer);
    node = index;
    pos = uint32_t(stop - text);
    return kTokConstant;
}

int Parser::ScanString(uint32_t start) {
    const WCHAR* after = WStrParseQuoted(nullptr, text + start);
    if (!after) {
        RecordError(kParseUnterminatedString, start, length);
        pos = length;
        return kTokLexError;
    }
    uint32_t end = uint32_t(after - text);
    WCHAR* value = nullptr;
    if (!WStrParseQuoted(&value, text + start)) {
        outOfMemory = true;
        return kTokEnd;
    }
    if (WStrLen(value) > kFormulaMaxStringLength) {
        // The tokens of a formula hold at most 255 characters of a string: refuse it here
        // rather than cut the text when the file is written.
        EngineFree(value);
        RecordError(kParseUnexpectedText, start, end);
        pos = end;
        return kTokLexError;
    }
    uint16_t index = 0;
    if (!NewNode(&index)) {
        EngineFree(value);
        return kTokEnd;
    }
    FormulaNodeSetString(Node(index), value);
    node = index;
    pos = end;
    SkipWhite();
    return kTokString;
}

int Parser::Scan() {
    uint32_t before = pos;
    SkipWhite();
    // Spaces before an operand are an intersection, except at the very start of the text.
    if (pos != before && before != 0 && !IsSpaceEndChar(pos < length ? text[pos] : 0)) return kTokSpace;
    if (pos >= length || text[pos] == 0) return kTokEnd;
    uint32_t start = pos;
    WCHAR c = text[pos++];
    if (c == u':' || c == u'!') {
        SkipWhite();
        return c == u':' ? kTokColon : kTokBang;
    }
    if (c == u';' || (c == u',' && decimal == u'.')) {
        SkipWhite();
        ch = c;
        return kTokSeparator;
    }
    if (ScanReference(start)) return kTokRef;
    if (outOfMemory) return kTokEnd;
    WCHAR next = pos < length ? text[pos] : 0;
    if (c == decimal && !WCharIsAsciiDigit(next)) {
        ch = c;
        return kTokChar;
    }
    if (WCharIsAsciiDigit(c) || c == decimal) return ScanNumber(start);
    if (c == u'"' || c == u'\'') return ScanString(start);
    if (c == u'#') {
        uint32_t code = 0;
        uint32_t n = ErrorNameParse(text + start, length - start, locale, &code);
        if (n == 0) return kTokLexError;
        uint16_t index = 0;
        if (!NewNode(&index)) return kTokEnd;
        FormulaNodeSetError(Node(index), code);
        node = index;
        pos = start + n;
        return kTokConstant;
    }
    if (FormulaIsNameChar(c) || c == u'$' || c == u'_') {
        uint32_t p = pos;
        while (p < length && (FormulaIsNameChar(text[p]) || text[p] == u'$' || text[p] == u'.' || text[p] == u'_'))
            ++p;
        WCHAR* name = WStrDupN(text + start, p - start);
        if (!name) {
            outOfMemory = true;
            return kTokEnd;
        }
        uint16_t index = 0;
        if (!NewNode(&index)) {
            EngineFree(name);
            return kTokEnd;
        }
        FormulaNodeSetString(Node(index), name);
        node = index;
        pos = p;
        return kTokName;
    }
    if (c == u'<' && next == u'=') {
        ++pos;
        SkipWhite();
        return kTokLessEqual;
    }
    if (c == u'<' && next == u'>') {
        ++pos;
        SkipWhite();
        return kTokNotEqual;
    }
    if (c == u'>' && next == u'=') {
        ++pos;
        SkipWhite();
        return kTokGreaterEqual;
    }
    if (c == u'{') return kTokLeftBrace;
    if (IsOperatorChar(c)) SkipWhite();
    ch = c;
    return kTokChar;
}

struct BinaryOp {
    uint32_t type;
    int precedence;
};

bool LookupBinary(int tok, WCHAR ch, BinaryOp* op) {
    switch (tok) {
    case kTokGreaterEqual: *op = {kNodeGreaterEqual, 1}; return true;
    case kTokLessEqual: *op = {kNodeLessEqual, 1}; return true;
    case kTokNotEqual: *op = {kNodeNotEqual, 1}; return true;
    case kTokSpace: *op = {kNodeIntersect, 8}; return true;
    case kTokChar: break;
    default: return false;
    }
    switch (ch) {
    case u'=': *op = {kNodeEqual, 1}; return true;
    case u'<': *op = {kNodeLess, 1}; return true;
    case u'>': *op = {kNodeGreater, 1}; return true;
    case u'&': *op = {kNodeConcat, 2}; return true;
    case u'+': *op = {kNodeAdd, 3}; return true;
    case u'-': *op = {kNodeSubtract, 3}; return true;
    case u'*': *op = {kNodeMultiply, 4}; return true;
    case u'/': *op = {kNodeDivide, 4}; return true;
    case u'^': *op = {kNodePower, 5}; return true;
    case u'%': *op = {kNodePercent, 6}; return true;
    default: return false;
    }
}

bool Parser::ParseExpr(int minPrecedence, uint16_t* out) {
    if (++depth > kMaxDepth) return false;
    uint16_t left = kNoNode;
    bool ok = ParseUnary(&left);
    while (ok) {
        BinaryOp op{};
        if (!LookupBinary(tok, ch, &op) || op.precedence < minPrecedence) break;
        if (op.type == kNodePercent) {
            uint16_t index = 0;
            ok = NewNode(&index);
            if (ok) {
                FormulaNodeSetUnary(Node(index), kNodePercent, left);
                left = index;
                Advance();
            }
            continue;
        }
        Advance();
        uint16_t right = kNoNode;
        // "^" groups to the right, the others to the left.
        ok = ParseExpr(op.type == kNodePower ? op.precedence : op.precedence + 1, &right) &&
             Binary(op.type, left, right, &left);
    }
    --depth;
    *out = left;
    return ok;
}

bool Parser::ParseUnary(uint16_t* out) {
    if (tok == kTokChar && (ch == u'-' || ch == u'+')) {
        uint32_t type = ch == u'-' ? kNodeNegate : kNodeUnaryPlus;
        Advance();
        uint16_t operand = kNoNode;
        // A sign binds tighter than every binary operator but the intersection: -2^2 is (-2)^2.
        if (!ParseExpr(8, &operand)) return false;
        if (!NewNode(out)) return false;
        FormulaNodeSetUnary(Node(*out), type, operand);
        return true;
    }
    return ParsePrimary(out);
}

bool Parser::ParseArguments(IndexList* list) {
    for (;;) {
        if (tok == kTokSeparator) {
            if (list->Push(kNoNode)) return outOfMemory = true, false;
            Advance();
            continue;
        }
        if (!StartsExpr()) return list->Push(kNoNode) ? (outOfMemory = true, false) : true;
        uint16_t arg = kNoNode;
        if (!ParseExpr(0, &arg)) return false;
        if (list->Push(arg)) return outOfMemory = true, false;
        if (tok != kTokSeparator) return true;
        Advance();
        if (!StartsExpr() && tok != kTokSeparator) return list->Push(kNoNode) ? (outOfMemory = true, false) : true;
    }
}

bool Parser::ParseCall(uint16_t nameNode, uint16_t* out) {
    // tok is the "(".
    Advance();
    IndexList args;
    if (!ParseArguments(&args)) return false;
    if (!(tok == kTokChar && ch == u')')) return false;
    // Decided at once after the ")".
    const FormulaNode* name = Node(nameNode);
    const WCHAR* nameText = name->constant.value.text;
    int32_t index = FunctionTableFind(nameText, WStrLen(nameText), locale);
    if (index < 0) return false;
    int32_t count = int32_t(args.count);
    if (count == 1 && args.data[0] == kNoNode) count = 0;
    const FunctionTableEntry& entry = FunctionTable[index];
    if (count < entry.MinArgs) {
        RecordError(kParseTooFewArguments, pos, pos);
        return false;
    }
    if (count > entry.MaxArgs) {
        RecordError(kParseTooManyArguments, pos, pos);
        return false;
    }
    for (int32_t i = 0; i < count; ++i)
        if (args.data[i] == kNoNode) return false;
    if (!NewNode(out)) return false;
    uint16_t* indices = args.data;
    FormulaNodeSetFunction(Node(*out), uint32_t(index), &indices, count);
    if (!indices) { // adopted by the node
        args.data = nullptr;
        args.capacity = 0;
    }
    Discard(nameNode);
    Advance();
    return true;
}

bool Parser::ParseSheetPrefix(uint16_t nameNode) {
    // tok is the "!"; decided at once.
    const WCHAR* sheetName = Node(nameNode)->constant.value.text;
    if (!FormulaDocFindSheet(document, sheetName, -1)) return false;
    // A name after a sheet prefix is recognized only to be refused.
    Advance();
    if (tok != kTokName) return false;
    Advance();
    return false;
}

bool Parser::ParseArray(uint16_t* out) {
    // tok is the "{": numbers (a "-" may stand before one), texts, TRUE, FALSE and error names,
    // "," between the elements of a row and ";" between rows of one length.
    Advance();
    IndexList elements;
    uint32_t columns = 0, inRow = 0, rows = 1;
    for (;;) {
        bool negative = false;
        if (tok == kTokChar && ch == u'-') {
            negative = true;
            Advance();
        }
        const uint16_t element = node;
        if (tok == kTokConstant) {
            Value& v = Node(element)->constant.value;
            if (Node(element)->constant.cls != kCellConstant || v.type == kValueArray)
                return false;
            if (negative) {
                if (v.type == kValueInt)
                    v.integer = -v.integer; // scanned numbers are never negative
                else if (v.type == kValueNumber)
                    v.number = -v.number;
                else
                    return false;
            }
        } else if (tok == kTokString && !negative) {
        } else if (tok == kTokName && !negative) {
            const WCHAR* word = Node(element)->constant.value.text;
            int flag = -1;
            for (int w = 0; w < 2 && flag < 0; ++w)
                if (word && WStrCompareNoCase(word, BoolName(w, locale)) == 0)
                    flag = w == 0 ? 1 : 0;
            if (flag < 0)
                return false;
            CellValue value{};
            CellValueInitEmpty(&value);
            CellValueSetBool(&value, flag);
            FormulaNodeSetValue(Node(element), &value);
        } else {
            return false;
        }
        if (elements.Push(element) != kQelOk) {
            outOfMemory = true;
            return false;
        }
        ++inRow;
        Advance();
        const bool columnSeparator = (tok == kTokSeparator && ch == u',') || (tok == kTokChar && ch == u',');
        const bool rowSeparator = tok == kTokSeparator && ch == u';';
        const bool close = tok == kTokChar && ch == u'}';
        if (!columnSeparator && !rowSeparator && !close)
            return false;
        if (rowSeparator || close) {
            if (rows == 1)
                columns = inRow;
            if (inRow != columns) {
                RecordError(kParseArrayConstant, pos, pos);
                return false;
            }
            inRow = 0;
        }
        if (close)
            break;
        if (rowSeparator)
            ++rows;
        Advance();
    }
    CellValue array;
    CellValueInitEmpty(&array);
    if (CellValueSetArray(&array, rows, columns) != kQelOk) {
        outOfMemory = true;
        return false;
    }
    // The element values move into the array; their nodes are left dead.
    for (uint32_t i = 0; i < elements.count; ++i) {
        FormulaNode* n = Node(elements.data[i]);
        array.value.array.elements[i] = n->constant.value;
        n->constant.value = Value{};
        Discard(elements.data[i]);
    }
    if (!NewNode(out)) {
        CellValueFree(&array);
        return false;
    }
    FormulaNodeSetValue(Node(*out), &array);
    Advance();
    return true;
}

bool Parser::ParsePrimary(uint16_t* out) {
    switch (tok) {
    case kTokConstant:
        *out = node;
        Advance();
        return true;
    case kTokRef: {
        *out = node;
        Advance();
        if (tok != kTokColon)
            return true;
        Advance();
        // Two references joined by ":" that the scanner did not take as one area
        // ('Data'!A1:'Data'!B3): the range operator between them.
        if (tok == kTokRef) {
            const uint16_t left = *out, right = node;
            Advance();
            return Binary(kNodeRange, left, right, out);
        }
        // A reference joined to a call by ":" is recognized only to be refused.
        if (tok != kTokName) return false;
        uint16_t nameNode = node;
        Advance();
        uint16_t call = kNoNode;
        if (!(tok == kTokChar && ch == u'(')) return false;
        if (!ParseCall(nameNode, &call)) return false;
        return false;
    }
    case kTokString: {
        uint16_t stringNode = node;
        *out = node;
        Advance();
        if (tok == kTokBang) return ParseSheetPrefix(stringNode);
        return true;
    }
    case kTokName: {
        uint16_t nameNode = node;
        Advance();
        if (tok == kTokChar && ch == u'(') {
            if (!ParseCall(nameNode, out)) return false;
            if (tok != kTokColon) return true;
            Advance();
            if (tok == kTokRef) return false; // refused at once
            if (tok != kTokName) return false;
            uint16_t secondName = node;
            Advance();
            uint16_t call = kNoNode;
            if (!(tok == kTokChar && ch == u'(')) return false;
            if (!ParseCall(secondName, &call)) return false;
            return false;
        }
        if (tok == kTokBang) return ParseSheetPrefix(nameNode);
        // Decided now, with the following token read: a boolean word or a defined name.
        FormulaNode* n = Node(nameNode);
        const WCHAR* nameText = n->constant.value.text;
        for (int word = 0; word < 2; ++word) {
            if (WStrCompareNoCase(nameText, BoolName(word, locale)) == 0) {
                CellValue value{};
                CellValueInitEmpty(&value);
                CellValueSetBool(&value, word == 0 ? 1 : 0);
                FormulaNodeSetValue(n, &value);
                *out = nameNode;
                return true;
            }
        }
        uint32_t index = 0;
        DefinedName* record = FormulaDocFindName(document, nameText, &index);
        if (!record || index == 0 || index > 0xFFFF) return false;
        FormulaNodeFree(n);
        FormulaNodeSetName(n, uint16_t(index), record);
        *out = nameNode;
        return true;
    }
    case kTokLeftBrace:
        return ParseArray(out);
    case kTokChar:
        if (ch == u'(') {
            uint32_t open = pos;
            (void)open;
            Advance();
            IndexList list;
            if (!ParseArguments(&list)) return false;
            if (!(tok == kTokChar && ch == u')')) return false;
            // Decided at once after the ")".
            uint32_t start = pos >= 2 ? pos - 2 : 0;
            if (list.count == 1 && list.data[0] == kNoNode) {
                RecordError(kParseEmptyBrackets, start, pos);
                return false;
            }
            if (list.count >= 2) {
                RecordError(kParseListInBrackets, start, pos);
                return false;
            }
            *out = list.data[0];
            Advance();
            return true;
        }
        if (ch == u'[') {
            // A workbook prefix is recognized only to be refused.
            Advance();
            if (tok != kTokName && tok != kTokString) return false;
            Advance();
            return false;
        }
        return false;
    default:
        return false;
    }
}

// Removes the dead nodes, renumbering the children of the others, and hands an exactly sized
// array to the formula.
QelError NodeListToFormula(Parser* p, uint16_t root, Formula* formula) {
    uint32_t count = p->vec.count;
    auto* remap = static_cast<uint16_t*>(EngineAlloc(size_t(count) * sizeof(uint16_t) + 1));
    if (!remap) return generalErrMemoryError;
    uint32_t live = 0;
    for (uint32_t i = 0; i < count; ++i) remap[i] = p->nodes[i].type == kNodePlaceholder ? kNoNode : uint16_t(live++);
    auto renumber = [&](uint16_t* child) {
        if (*child >= count || remap[*child] == kNoNode) return false;
        *child = remap[*child];
        return true;
    };
    bool ok = root < count && remap[root] == live - 1;
    for (uint32_t i = 0; i < count && ok; ++i) {
        FormulaNode* n = &p->nodes[i];
        switch (n->type) {
        case kNodePlaceholder: break;
        case kNodeNegate: case kNodeUnaryPlus: case kNodePercent: ok = renumber(&n->operand); break;
        case kNodeFunction: {
            uint16_t* args = n->call.argCount > kFormulaInlineArgs ? n->call.args : n->call.inlineArgs;
            for (int32_t a = 0; a < n->call.argCount && ok; ++a) ok = renumber(&args[a]);
            break;
        }
        default:
            if (n->type <= kNodeConcat || n->type == kNodeRange || n->type == kNodeIntersect)
                ok = renumber(&n->op.left) && renumber(&n->op.right);
            break;
        }
    }
    EngineFree(remap);
    if (!ok) return generalErrUnknownError;
    auto* exact = static_cast<FormulaNode*>(EngineAlloc(size_t(live) * sizeof(FormulaNode)));
    if (!exact) return generalErrMemoryError;
    uint32_t at = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (p->nodes[i].type != kNodePlaceholder) exact[at++] = p->nodes[i];
    EngineFree(p->nodes);
    p->nodes = nullptr;
    p->vec.count = 0;
    p->vec.capacity = 0;
    formula->flags = 0;
    formula->nodeCount = uint16_t(live);
    formula->nodes = exact;
    formula->text = nullptr;
    return kQelOk;
}

void NodeListFree(Parser* p) {
    for (uint32_t i = 0; i < p->vec.count; ++i) FormulaNodeFree(&p->nodes[i]);
    if (p->nodes) EngineFree(p->nodes);
    p->nodes = nullptr;
    p->vec.count = 0;
    p->vec.capacity = 0;
}

} // namespace

bool FormulaIsNameChar(WCHAR c) {
    if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')) return true;
    if (c >= 0x00C0 && c <= 0x024F) return c != 0x00D7 && c != 0x00F7;
    return (c >= 0x0260 && c <= 0x2C6C) || (c >= 0x2C74 && c <= 0x2C77) || c == 0xA721;
}

uint32_t FormulaScanParentheses(const WCHAR* text, bool* unclosed) {
    uint32_t open = 0;
    uint32_t i = 0;
    *unclosed = false;
    while (text[i]) {
        WCHAR c = text[i];
        if (c == u'"' || c == u'\'') {
            ++i;
            while (text[i] && text[i] != c) {
                if (text[i] == u'\\' && text[i + 1]) ++i;
                ++i;
            }
            if (text[i]) ++i;
            continue;
        }
        if (c == u'(') ++open;
        if (c == u')') {
            if (open == 0) return i;
            --open;
        }
        ++i;
    }
    *unclosed = open > 0;
    return i;
}

QelError FormulaParseText(const WCHAR* text, const EngineLocale* locale, void* sheet, int32_t baseColumn,
                          int32_t baseRow, FormulaParseError* error, Formula* formula) {
    memset(error, 0, sizeof *error);
    if (!text) text = u"";
    Parser p{};
    p.text = text;
    p.length = WStrLen(text);
    p.sheet = sheet;
    p.document = FormulaDocSheetDocument(sheet);
    p.baseColumn = baseColumn;
    p.baseRow = baseRow;
    p.locale = locale;
    p.decimal = EngineLocaleDecimalSeparator(locale);
    p.vec = SmallVec{sizeof(FormulaNode), 0, 0};
    p.error = error;
    p.Advance();
    uint16_t root = kNoNode;
    bool ok = p.ParseExpr(0, &root) && p.tok == kTokEnd && !p.outOfMemory;
    if (!ok) {
        NodeListFree(&p);
        if (p.outOfMemory) {
            memset(error, 0, sizeof *error);
            return generalErrMemoryError;
        }
        if (error->kind) return kQelOk;
        if (p.pos < p.length) {
            error->kind = kParseUnexpectedText;
            error->start = p.pos;
            error->end = p.pos + 1;
            return kQelOk;
        }
        bool unclosed = false;
        uint32_t at = FormulaScanParentheses(text, &unclosed);
        if (at < p.length) {
            error->kind = kParseUnopenedBracket;
            error->start = at;
            error->end = at + 1;
        } else if (unclosed) {
            error->kind = kParseUnclosedBracket;
            error->start = error->end = p.length;
        } else {
            error->kind = kParseUnexpectedEnd;
            error->start = error->end = p.pos > p.length ? p.length : p.pos;
        }
        return kQelOk;
    }
    if (root == kNoNode) {
        NodeListFree(&p);
        return generalErrUnknownError;
    }
    QelError e = NodeListToFormula(&p, root, formula);
    if (e) {
        NodeListFree(&p);
        return e;
    }
    return kQelOk;
}
