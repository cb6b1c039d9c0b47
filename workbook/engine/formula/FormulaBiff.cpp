// The BIFF8 formula token reader and writer.
#include "workbook/engine/formula/FormulaBiff.h"

#include <cstring>

#include "foundation/base/ByteOrder.h"
#include "workbook/engine/CellValue.h"
#include "workbook/base/MemPool.h"
#include "workbook/base/WStr.h"
#include "workbook/base/BiffString.h"
#include "workbook/engine/formula/FormulaDocument.h"
#include "workbook/engine/formula/FormulaNode.h"
#include "workbook/engine/formula/FunctionTable.h"

namespace {

constexpr uint32_t kScratchNodes = 300;
// IF branches nest by recursion; deeper nesting than any workbook holds is refused.
constexpr int kMaxIfDepth = 64;
constexpr QelError kUnsupported = sheetErrCircularReadOnly;

// Token sizes in bytes, by folded token code; 0 for codes read by their own rule or refused.
uint32_t FixedTokenSize(uint8_t code) {
    switch (code) {
    case 0x01: return 5;
    case 0x03: case 0x04: case 0x05: case 0x06: case 0x07: case 0x08: case 0x09: case 0x0A: case 0x0B:
    case 0x0C: case 0x0D: case 0x0E: case 0x0F: case 0x11: case 0x12: case 0x13: case 0x14: case 0x15:
    case 0x16:
        return 1;
    case 0x1C: case 0x1D: return 2;
    case 0x1E: return 3;
    case 0x1F: return 9;
    case 0x20: return 8;
    case 0x21: return 3;
    case 0x22: return 4;
    case 0x23: return 5;
    case 0x24: return 5;
    case 0x25: return 9;
    case 0x29: return 3;
    case 0x2A: return 5;
    case 0x2B: return 9;
    case 0x2C: return 5;
    case 0x2D: return 9;
    case 0x39: return 7;
    case 0x3A: return 7;
    case 0x3B: return 11;
    case 0x3D: return 11;
    default: return 0;
    }
}

uint32_t BiffOperatorNodeType(uint8_t code) {
    switch (code) {
    case 0x03: return kNodeAdd;
    case 0x04: return kNodeSubtract;
    case 0x05: return kNodeMultiply;
    case 0x06: return kNodeDivide;
    case 0x07: return kNodePower;
    case 0x08: return kNodeConcat;
    case 0x09: return kNodeLess;
    case 0x0A: return kNodeLessEqual;
    case 0x0B: return kNodeEqual;
    case 0x0C: return kNodeGreaterEqual;
    case 0x0D: return kNodeGreater;
    case 0x0E: return kNodeNotEqual;
    case 0x0F: return kNodeIntersect;
    case 0x11: return kNodeRange;
    default: return kNodePlaceholder;
    }
}

struct TokenReader {
    void* document;
    void* sharedOwner;
    const uint8_t* tokens;
    uint32_t tokenLength;
    const uint8_t* data; // array data after the token array
    uint32_t dataLength;
    uint32_t dataPos;
    int32_t baseRow;
    int32_t baseColumn;
    FormulaBiffScratch* s;
    int* notComputable;
    int depth;
    bool stopped; // after a ptgExp
    uint32_t leftOver = 0; // operands the last range parsed left
    uint16_t top = 0xFFFF; // the topmost of them

    QelError Append(uint32_t type, uint16_t* index) {
        uint32_t at = 0;
        QelError e = FormulaNodeArrayAppend(&s->nodeVec, &s->nodes, type, &at);
        if (e) return e == generalErrMemoryError ? e : kUnsupported;
        *index = uint16_t(at);
        return kQelOk;
    }
    QelError Push(uint16_t index) {
        void* data = s->stack;
        QelError e = SmallVecPush(&s->stackVec, &data, &index);
        s->stack = static_cast<uint16_t*>(data);
        return e;
    }
    // Pops one operand; refuses to reach below the depth the current range started at.
    bool Pop(uint32_t floor, uint16_t* index) {
        if (s->stackVec.count <= floor) return false;
        *index = s->stack[--s->stackVec.count];
        return true;
    }
    FormulaNode* Node(uint16_t i) { return &s->nodes[i]; }

    void ReadCellRef(uint16_t row, uint16_t columnWord, bool offsetForm, CellRef* ref) {
        ref->sheet = nullptr;
        ref->columnRelative = (columnWord & 0x4000) ? 1 : 0;
        ref->rowRelative = (columnWord & 0x8000) ? 1 : 0;
        uint8_t column = uint8_t(columnWord & 0xFF);
        if (ref->rowRelative) ref->row = offsetForm ? int32_t(int16_t(row)) : int32_t(row) - baseRow;
        else ref->row = row;
        if (ref->columnRelative) ref->column = offsetForm ? int32_t(int8_t(column)) : int32_t(column) - baseColumn;
        else ref->column = column;
    }

    QelError Parse(uint32_t start, uint32_t end);
    QelError ReadArray(CellValue* out);
    QelError MakeFunction(uint32_t number, int32_t count, uint32_t floor);
};

QelError TokenReader::ReadArray(CellValue* out) {
    if (dataLength - dataPos < 3) return kUnsupported;
    uint32_t columns = uint32_t(data[dataPos]) + 1;
    uint32_t rows = uint32_t(ReadU16LE(data + dataPos + 1)) + 1;
    dataPos += 3;
    // Every element takes at least four bytes: refuse counts the data cannot hold before allocating.
    uint64_t count = uint64_t(rows) * columns;
    if (count > (dataLength - dataPos) / 4) return kUnsupported;
    QelError e = CellValueSetArray(out, rows, columns);
    if (e) return e;
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t c = 0; c < columns; ++c) {
            Value* element = &out->value.array.elements[size_t(r) * columns + c];
            if (dataLength - dataPos < 1) return kUnsupported;
            uint8_t type = data[dataPos++];
            uint32_t left = dataLength - dataPos;
            switch (type) {
            case 0:
                if (left < 8) return kUnsupported;
                dataPos += 8;
                break;
            case 1: {
                if (left < 8) return kUnsupported;
                double x;
                memcpy(&x, data + dataPos, 8);
                dataPos += 8;
                element->type = kValueNumber;
                element->number = x;
                break;
            }
            case 2: {
                if (left < 3) return kUnsupported;
                uint32_t n = ReadU16LE(data + dataPos);
                bool wide = data[dataPos + 2] & 1;
                dataPos += 3;
                uint64_t bytes = uint64_t(n) * (wide ? 2 : 1);
                if (bytes > dataLength - dataPos) return kUnsupported;
                auto* text = static_cast<WCHAR*>(EngineAlloc((size_t(n) + 1) * sizeof(WCHAR)));
                if (!text) return generalErrMemoryError;
                for (uint32_t i = 0; i < n; ++i)
                    text[i] = wide ? WCHAR(ReadU16LE(data + dataPos + 2 * i)) : WCHAR(data[dataPos + i]);
                text[n] = 0;
                dataPos += uint32_t(bytes);
                element->type = kValueText;
                element->text = text;
                break;
            }
            case 4:
                if (left < 8) return kUnsupported;
                element->type = kValueBool;
                element->boolean = data[dataPos] ? 1 : 0;
                dataPos += 8;
                break;
            case 16:
                if (left < 8) return kUnsupported;
                element->type = kValueError;
                element->error = data[dataPos];
                dataPos += 8;
                break;
            default:
                return kUnsupported;
            }
        }
    }
    return kQelOk;
}

QelError TokenReader::MakeFunction(uint32_t number, int32_t count, uint32_t floor) {
    if (number == 255 || number >= FunctionTableCount) return kUnsupported;
    const FunctionTableEntry& entry = FunctionTable[number];
    if (count < 0 || uint32_t(count) > s->stackVec.count - floor) return kUnsupported;
    uint16_t inlineArgs[kFormulaInlineArgs];
    uint16_t* args = inlineArgs;
    if (count > kFormulaInlineArgs) {
        args = static_cast<uint16_t*>(EngineAlloc(size_t(count) * sizeof(uint16_t)));
        if (!args) return generalErrMemoryError;
    }
    for (int32_t i = count - 1; i >= 0; --i) Pop(floor, &args[i]);
    uint16_t index = 0;
    QelError e = Append(kNodePlaceholder, &index);
    if (!e) e = Push(index);
    if (e) {
        if (args != inlineArgs) EngineFree(args);
        return e;
    }
    uint16_t* indices = args;
    FormulaNodeSetFunction(Node(index), number, &indices, count);
    if (args != inlineArgs && indices) EngineFree(indices);
    if (!entry.Implementation) *notComputable = 1;
    return kQelOk;
}

QelError TokenReader::Parse(uint32_t start, uint32_t end) {
    uint32_t floor = s->stackVec.count;
    if (++depth > kMaxIfDepth) {
        --depth;
        return kUnsupported;
    }
    uint32_t gotoCounter = 0;
    QelError e = kQelOk;
    uint32_t pos = start;
    while (!e && pos < end && !stopped) {
        uint8_t raw = tokens[pos];
        if (raw >= 0x80) break;
        uint8_t code = (raw & 0x40) ? uint8_t((raw & 0x3F) | 0x20) : uint8_t(raw & 0x3F);
        uint32_t left = end - pos;
        const uint8_t* t = tokens + pos;
        uint32_t size = FixedTokenSize(code);
        if (code == 0x17) {
            uint32_t stringSize = XlsShortStringSize(t + 1, left - 1, 1);
            if (stringSize == 0) { e = kUnsupported; break; }
            size = 1 + stringSize;
        } else if (code == 0x19) {
            size = 4;
        } else if (size == 0) {
            e = kUnsupported;
            break;
        }
        if (size > left) {
            e = kUnsupported;
            break;
        }
        uint16_t index = 0;
        switch (code) {
        case 0x01: {
            SharedFormula* shared = FormulaDocFindSharedFormula(sharedOwner, ReadU16LE(t + 1), uint8_t(ReadU16LE(t + 3)));
            if (!shared) { e = kUnsupported; break; }
            e = Append(kNodeShared, &index);
            if (e) break;
            Node(index)->shared = shared;
            if (shared->flags & 1) *notComputable = 1;
            e = Push(index);
            stopped = true;
            break;
        }
        case 0x03: case 0x04: case 0x05: case 0x06: case 0x07: case 0x08: case 0x09: case 0x0A: case 0x0B:
        case 0x0C: case 0x0D: case 0x0E: case 0x0F: case 0x11: {
            uint16_t left16 = 0, right16 = 0;
            if (!Pop(floor, &right16) || !Pop(floor, &left16)) { e = kUnsupported; break; }
            e = Append(kNodePlaceholder, &index);
            if (e) break;
            FormulaNodeSetOperator(Node(index), BiffOperatorNodeType(code), left16, right16);
            e = Push(index);
            break;
        }
        case 0x12: case 0x13: case 0x14: {
            uint16_t operand = 0;
            if (!Pop(floor, &operand)) { e = kUnsupported; break; }
            e = Append(kNodePlaceholder, &index);
            if (e) break;
            FormulaNodeSetUnary(Node(index), code == 0x12 ? kNodeUnaryPlus : code == 0x13 ? kNodeNegate : kNodePercent,
                                operand);
            e = Push(index);
            break;
        }
        case 0x15: break;
        case 0x16:
            e = Append(kNodeMissingArg, &index);
            if (!e) e = Push(index);
            break;
        case 0x17: {
            WCHAR* text = nullptr;
            e = XlsReadShortString(t + 1, size - 1, 1, &text);
            if (e) {
                if (e != generalErrMemoryError) e = kUnsupported;
                break;
            }
            if (!text && !(text = WStrDup(u""))) { e = generalErrMemoryError; break; }
            e = Append(kNodeConstant, &index);
            if (e) { EngineFree(text); break; }
            FormulaNodeSetString(Node(index), text);
            e = Push(index);
            break;
        }
        case 0x19: {
            uint8_t option = t[1];
            uint16_t n = ReadU16LE(t + 2);
            if (option & 0x01) {
                // volatile: nothing to build
            } else if (option & 0x02) {
                if (n > left - 4) { e = kUnsupported; break; }
                e = Parse(pos + 4, pos + 4 + n);
                if (e) break;
                if (leftOver == 0) {
                    // an empty branch stands for an empty text
                    WCHAR* empty = WStrDup(u"");
                    if (!empty) { e = generalErrMemoryError; break; }
                    e = Append(kNodeConstant, &index);
                    if (e) { EngineFree(empty); break; }
                    FormulaNodeSetString(Node(index), empty);
                } else {
                    index = top;
                }
                e = Push(index);
                size = 4 + n;
            } else if (option & 0x04) {
                uint64_t total = 2 * uint64_t(n) + 6;
                if (n == 0 || total > left) { e = kUnsupported; break; }
                gotoCounter = uint32_t(n) - 1;
                size = uint32_t(total);
            } else if (option & 0x08) {
                if (gotoCounter > 0) {
                    --gotoCounter;
                } else {
                    uint64_t target = uint64_t(pos) + n + 1;
                    // A jump out of the range ends it (the close of an IF's true branch).
                    if (target >= end) {
                        pos = end;
                        size = 0;
                        break;
                    }
                    if (target <= pos) { e = kUnsupported; break; }
                    size = uint32_t(target - pos);
                }
            } else if (option & 0x10) {
                e = MakeFunction(4, 1, floor);
            } else if (option & 0x40) {
                // spaces between tokens
            } else {
                e = kUnsupported;
            }
            break;
        }
        case 0x1C:
            e = Append(kNodeConstant, &index);
            if (e) break;
            FormulaNodeSetError(Node(index), t[1]);
            e = Push(index);
            break;
        case 0x1D: {
            e = Append(kNodeConstant, &index);
            if (e) break;
            CellValue value{};
            CellValueSetBool(&value, t[1] ? 1 : 0);
            FormulaNodeSetValue(Node(index), &value);
            e = Push(index);
            break;
        }
        case 0x1E:
            e = Append(kNodeConstant, &index);
            if (e) break;
            FormulaNodeSetInt(Node(index), ReadU16LE(t + 1));
            e = Push(index);
            break;
        case 0x1F: {
            double x;
            memcpy(&x, t + 1, 8);
            e = Append(kNodeConstant, &index);
            if (e) break;
            FormulaNodeSetNumber(Node(index), x);
            e = Push(index);
            break;
        }
        case 0x20: {
            CellValue array{};
            CellValueInitEmpty(&array);
            e = ReadArray(&array);
            if (!e) e = Append(kNodeConstant, &index);
            if (e) {
                CellValueFree(&array);
                break;
            }
            FormulaNodeSetValue(Node(index), &array);
            e = Push(index);
            break;
        }
        case 0x21: {
            uint32_t number = ReadU16LE(t + 1) & 0x7FFF;
            if (number == 255 || number >= FunctionTableCount) { e = kUnsupported; break; }
            e = MakeFunction(number, int32_t(FunctionTable[number].ClassCount), floor);
            break;
        }
        case 0x22:
            e = MakeFunction(ReadU16LE(t + 2) & 0x7FFF, t[1] & 0x7F, floor);
            break;
        case 0x23: {
            uint16_t nameIndex = ReadU16LE(t + 1);
            DefinedName* record = FormulaDocGetName(document, nameIndex);
            if (!record) { e = kUnsupported; break; }
            e = Append(kNodePlaceholder, &index);
            if (e) break;
            FormulaNodeSetName(Node(index), nameIndex, record);
            e = Push(index);
            break;
        }
        case 0x24: case 0x2C: {
            CellRef ref{};
            ReadCellRef(ReadU16LE(t + 1), ReadU16LE(t + 3), code == 0x2C, &ref);
            e = Append(kNodePlaceholder, &index);
            if (e) break;
            FormulaNodeSetCellRef(Node(index), &ref);
            e = Push(index);
            break;
        }
        case 0x25: case 0x2D: {
            RangeRef range{};
            ReadCellRef(ReadU16LE(t + 1), ReadU16LE(t + 5), code == 0x2D, &range.first);
            ReadCellRef(ReadU16LE(t + 3), ReadU16LE(t + 7), code == 0x2D, &range.last);
            e = Append(kNodeConstant, &index);
            if (e) break;
            e = FormulaNodeSetRange(Node(index), &range);
            if (!e) e = Push(index);
            break;
        }
        case 0x29: size = 3; break;
        case 0x2A: case 0x2B:
            e = Append(kNodeConstant, &index);
            if (e) break;
            FormulaNodeSetError(Node(index), kErrorRef);
            e = Push(index);
            break;
        case 0x39: {
            uint16_t externIndex = ReadU16LE(t + 1);
            uint16_t nameIndex = ReadU16LE(t + 3);
            void* first = nullptr;
            void* last = nullptr;
            if (FormulaDocResolveExternSheet(document, externIndex, &first, &last) != kQelOk ||
                first != kSheetWorkbookItself || last != kSheetWorkbookItself) {
                e = kUnsupported;
                break;
            }
            DefinedName* record = FormulaDocGetName(document, nameIndex);
            if (!record) { e = kUnsupported; break; }
            e = Append(kNodeExternName, &index);
            if (e) break;
            Node(index)->externName.externSheet = externIndex;
            Node(index)->externName.nameIndex = nameIndex;
            Node(index)->externName.record = record;
            e = Push(index);
            break;
        }
        case 0x3A: {
            uint16_t externIndex = ReadU16LE(t + 1);
            void* first = nullptr;
            void* last = nullptr;
            const QelError where = FormulaDocResolveExternSheet(document, externIndex, &first, &last);
            bool resolved = where == kQelOk &&
                            first && last && first != kSheetWorkbookItself && last != kSheetWorkbookItself;
            // A cell of another workbook has no value here: the formula keeps the result the file stored.
            if (where == sheetErrExternalWorkbook) *notComputable = 1;
            if (!resolved) {
                e = Append(kNodeExternRef3d, &index);
                if (e) break;
                Node(index)->externRef.externSheet = externIndex;
                Node(index)->externRef.row = ReadU16LE(t + 3);
                Node(index)->externRef.column = ReadU16LE(t + 5);
                e = Push(index);
                break;
            }
            CellRef ref{};
            ReadCellRef(ReadU16LE(t + 3), ReadU16LE(t + 5), false, &ref);
            ref.sheet = first;
            e = Append(kNodePlaceholder, &index);
            if (e) break;
            if (first == last) {
                FormulaNodeSetCellRef(Node(index), &ref);
            } else {
                Node(index)->type = kNodeConstant;
                CellValueInitEmpty(&Node(index)->constant);
                CellRef lastRef = ref;
                lastRef.sheet = last;
                RangeRef range{ref, lastRef};
                e = FormulaNodeSetRange(Node(index), &range);
            }
            if (!e) e = Push(index);
            break;
        }
        case 0x3B: case 0x3D: {
            uint16_t externIndex = ReadU16LE(t + 1);
            void* first = nullptr;
            void* last = nullptr;
            const QelError where = FormulaDocResolveExternSheet(document, externIndex, &first, &last);
            bool resolved = where == kQelOk &&
                            first && last && first != kSheetWorkbookItself && last != kSheetWorkbookItself;
            if (where == sheetErrExternalWorkbook) *notComputable = 1;
            if (code == 0x3D) {
                e = Append(kNodePlaceholder, &index);
                if (e) break;
                FormulaNodeSetAreaRef3dError(Node(index), resolved ? first : nullptr, resolved ? last : nullptr);
                e = Push(index);
                break;
            }
            if (where == sheetErrExternalWorkbook) {
                // An area of another workbook is kept as read, for the writer to give back.
                e = Append(kNodeExternRef3d, &index);
                if (e) break;
                Node(index)->externRef.externSheet = externIndex;
                Node(index)->externRef.row = ReadU16LE(t + 3);
                Node(index)->externRef.lastRow = ReadU16LE(t + 5);
                Node(index)->externRef.column = ReadU16LE(t + 7);
                Node(index)->externRef.lastColumn = ReadU16LE(t + 9);
                Node(index)->externRef.area = 1;
                e = Push(index);
                break;
            }
            e = Append(kNodeConstant, &index);
            if (e) break;
            if (!resolved) {
                FormulaNodeSetError(Node(index), kErrorRef);
            } else {
                RangeRef range{};
                ReadCellRef(ReadU16LE(t + 3), ReadU16LE(t + 7), false, &range.first);
                ReadCellRef(ReadU16LE(t + 5), ReadU16LE(t + 9), false, &range.last);
                range.first.sheet = first;
                range.last.sheet = last;
                e = FormulaNodeSetRange(Node(index), &range);
            }
            if (!e) e = Push(index);
            break;
        }
        default:
            e = kUnsupported;
            break;
        }
        pos += size;
    }
    --depth;
    // The stack goes back to the depth this range found; the caller learns what was left on it.
    leftOver = s->stackVec.count > floor ? s->stackVec.count - floor : 0;
    top = leftOver ? s->stack[s->stackVec.count - 1] : 0xFFFF;
    s->stackVec.count = floor;
    return e;
}

// Frees what the nodes own and empties the scratch array (the array itself stays).
void ClearNodes(FormulaBiffScratch* s) {
    for (uint32_t i = 0; i < s->nodeVec.count; ++i) FormulaNodeFree(&s->nodes[i]);
    s->nodeVec.count = 0;
}

} // namespace

void FormulaBiffScratchInit(FormulaBiffScratch* s) {
    memset(s, 0, sizeof *s);
    s->nodeVec.elementSize = sizeof(FormulaNode);
    s->stackVec.elementSize = sizeof(uint16_t);
}

void FormulaBiffScratchFree(FormulaBiffScratch* s) {
    ClearNodes(s);
    if (s->nodes) EngineFree(s->nodes);
    if (s->stack) EngineFree(s->stack);
    FormulaBiffScratchInit(s);
}

QelError FormulaFromBiff(void* document, void* sharedOwner, const uint8_t* tokens, uint32_t tokenLength, uint32_t dataLength,
                         int32_t baseColumn, int32_t baseRow, FormulaBiffScratch* s, Formula* out,
                         int* notComputable) {
    memset(out, 0, sizeof *out);
    *notComputable = 0;
    if (s->nodeVec.elementSize != sizeof(FormulaNode)) FormulaBiffScratchInit(s);
    if (!s->nodes) {
        s->nodes = static_cast<FormulaNode*>(EngineAlloc(kScratchNodes * sizeof(FormulaNode)));
        if (!s->nodes) return generalErrMemoryError;
        s->nodeVec.capacity = kScratchNodes;
    }
    ClearNodes(s);
    if (!tokens && (tokenLength || dataLength)) return generalErrNULLPointer;
    uint32_t floor = s->stackVec.count;
    TokenReader r{document, sharedOwner, tokens, tokenLength, tokens + tokenLength, dataLength, 0, baseRow, baseColumn,
             s, notComputable, 0, false, 0, 0xFFFF};
    QelError e = r.Parse(0, tokenLength);
    // The whole formula leaves exactly one operand, its root, which is the last node.
    if (!e && s->nodeVec.count > 0 && (r.leftOver != 1 || r.top != s->nodeVec.count - 1)) e = kUnsupported;
    s->stackVec.count = floor;
    if (e) {
        ClearNodes(s);
        return e;
    }
    uint32_t count = s->nodeVec.count;
    if (count == 0) return kQelOk;
    if (count >= kScratchNodes) {
        // A large formula takes the scratch array over; the next call makes a new one.
        out->nodes = s->nodes;
        s->nodes = nullptr;
        s->nodeVec.capacity = 0;
        s->nodeVec.count = 0;
    } else {
        out->nodes = static_cast<FormulaNode*>(EngineAlloc(size_t(count) * sizeof(FormulaNode)));
        if (!out->nodes) {
            ClearNodes(s);
            return generalErrMemoryError;
        }
        memcpy(out->nodes, s->nodes, size_t(count) * sizeof(FormulaNode));
        s->nodeVec.count = 0; // the nodes' contents now belong to the formula
    }
    out->flags = 0;
    out->nodeCount = uint16_t(count);
    out->text = nullptr;
    return kQelOk;
}

namespace {

struct TokenWriter {
    void* document;
    uint8_t* buffer;
    uint32_t capacity;
    uint32_t length;
    bool overflow;
    int32_t baseRow;
    int32_t baseColumn;
    uint32_t kind;
    uint32_t mode;
    int area3d;
    const Formula* formula;
    const Value* arrays[256];
    uint32_t arrayCount;

    void Put8(uint32_t v) {
        if (length >= capacity) {
            overflow = true;
            return;
        }
        buffer[length++] = uint8_t(v);
    }
    void Put16(uint32_t v) {
        Put8(v & 0xFF);
        Put8((v >> 8) & 0xFF);
    }
    void PutBytes(const void* p, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) Put8(static_cast<const uint8_t*>(p)[i]);
    }

    // The class offset of a classed token: own class 0 reference, 1 value, 2 array; context
    // 0 reference, 1 value, 2 array, 3 the formula's root.
    uint8_t ClassOffset(int own, int context) const {
        static const uint8_t kTable[3][3][4] = {
            {{0x00, 0x20, 0x40, 0x20}, {0x20, 0x20, 0x20, 0x20}, {0x40, 0x20, 0x40, 0x20}},
            {{0x00, 0x20, 0x40, 0x20}, {0x40, 0x20, 0x40, 0x20}, {0x40, 0x20, 0x40, 0x40}},
            {{0x00, 0x40, 0x40, 0x00}, {0x40, 0x40, 0x40, 0x40}, {0x40, 0x40, 0x40, 0x40}},
        };
        return kTable[mode][own][context];
    }

    void CellRefFields(const CellRef* ref, uint32_t* row, uint32_t* columnWord) const {
        uint32_t column;
        if (ref->rowRelative) *row = kind == kBiffSharedFormula ? uint32_t(ref->row) & 0xFFFF : uint32_t(baseRow + ref->row) & 0xFFFF;
        else *row = uint32_t(ref->row) & 0xFFFF;
        if (ref->columnRelative)
            column = kind == kBiffSharedFormula ? uint32_t(ref->column) & 0xFF : uint32_t(baseColumn + ref->column) & 0xFF;
        else column = uint32_t(ref->column) & 0xFF;
        *columnWord = column | (ref->columnRelative ? 0x4000u : 0) | (ref->rowRelative ? 0x8000u : 0);
    }

    uint16_t ExternIndex(void* first, void* last) {
        uint16_t index = 0;
        if (FormulaDocFindExternSheet(document, first, last ? last : first, &index) != kQelOk) index = 0;
        return index;
    }

    void WriteRef(const CellRef* ref, void* secondSheet, int context) {
        uint32_t row = 0, word = 0;
        CellRefFields(ref, &row, &word);
        if (!ref->sheet) {
            Put8((kind == kBiffSharedFormula ? 0x2C : 0x24) + ClassOffset(0, context));
        } else {
            Put8(0x3A + ClassOffset(0, context));
            Put16(ExternIndex(ref->sheet, secondSheet ? secondSheet : ref->sheet));
        }
        Put16(row);
        Put16(word);
    }

    void WriteArea(const RangeRef* range, int context) {
        const CellRef* a = &range->first;
        const CellRef* b = &range->last;
        uint32_t r1 = 0, w1 = 0, r2 = 0, w2 = 0;
        CellRefFields(a, &r1, &w1);
        CellRefFields(b, &r2, &w2);
        if (!a->sheet) {
            if (kind == kBiffSharedFormula) Put8(0x2D);
            else Put8(0x25 + ClassOffset(0, context));
        } else {
            void* lastSheet = b->sheet ? b->sheet : a->sheet;
            bool sameCell = a->row == b->row && a->column == b->column && a->rowRelative == b->rowRelative &&
                            a->columnRelative == b->columnRelative;
            if (!area3d && sameCell) {
                WriteRef(a, lastSheet != a->sheet ? lastSheet : nullptr, context);
                return;
            }
            Put8(0x3B + ClassOffset(0, context));
            Put16(ExternIndex(a->sheet, lastSheet));
        }
        Put16(r1);
        Put16(r2);
        Put16(w1);
        Put16(w2);
    }

    QelError WriteFunction(const FormulaNode* node, int context);
    QelError WriteNode(const FormulaNode* node, int minPrecedence, int context);
    void WriteArrayData(const Value* array);
};

struct OpInfo {
    uint8_t token;
    int precedence;
    int leftAdjust;
    int rightAdjust;
};

bool OperatorInfo(uint32_t type, OpInfo* info) {
    switch (type) {
    case kNodeEqual: *info = {0x0B, 1, 1, 0}; return true;
    case kNodeGreater: *info = {0x0D, 1, 1, 0}; return true;
    case kNodeLess: *info = {0x09, 1, 1, 0}; return true;
    case kNodeGreaterEqual: *info = {0x0C, 1, 1, 0}; return true;
    case kNodeLessEqual: *info = {0x0A, 1, 1, 0}; return true;
    case kNodeNotEqual: *info = {0x0E, 1, 1, 0}; return true;
    case kNodeAdd: *info = {0x03, 3, 1, 0}; return true;
    case kNodeSubtract: *info = {0x04, 3, 1, 0}; return true;
    case kNodeMultiply: *info = {0x05, 4, 1, 0}; return true;
    case kNodeDivide: *info = {0x06, 4, 1, 0}; return true;
    case kNodePower: *info = {0x07, 5, 0, 1}; return true;
    case kNodeConcat: *info = {0x08, 2, 1, 0}; return true;
    case kNodeIntersect: *info = {0x0F, 8, 1, 0}; return true;
    case kNodeRange: *info = {0x11, 9, 1, 0}; return true;
    case kNodeUnaryPlus: *info = {0x12, 7, 0, 0}; return true;
    case kNodeNegate: *info = {0x13, 7, 0, 0}; return true;
    case kNodePercent: *info = {0x14, 6, 0, 0}; return true;
    default: return false;
    }
}

QelError TokenWriter::WriteFunction(const FormulaNode* node, int context) {
    uint32_t number = node->call.number;
    if (number >= FunctionTableCount || number == 255) return kUnsupported;
    const FunctionTableEntry& entry = FunctionTable[number];
    int32_t count = node->call.argCount;
    if (count < 0 || count > 127) return kUnsupported;
    for (int32_t i = 0; i < count; ++i) {
        char cls = FunctionTableArgClass(&entry, i);
        int argContext = cls == 'R' ? 0 : cls == 'A' ? 2 : 1;
        QelError e = WriteNode(FormulaNodeGetArgument(formula, node, i), 0, argContext);
        if (e) return e;
    }
    int own = entry.ResultClass == 'R' ? 0 : entry.ResultClass == 'A' ? 2 : 1;
    // A fixed-count function called with another count (read from a file) keeps its count in
    // the variable-count token, so it reads back as it was.
    bool fixed = (entry.Flags & FnFixedCount) && count == entry.MinArgs;
    if (fixed) {
        Put8(0x21 + ClassOffset(own, context));
        Put16(number);
    } else {
        Put8(0x22 + ClassOffset(own, context));
        Put8(uint32_t(count));
        Put16(number);
    }
    return kQelOk;
}

void TokenWriter::WriteArrayData(const Value* array) {
    Put8(array->array.columns - 1);
    Put16(array->array.rows - 1);
    for (uint32_t r = 0; r < array->array.rows; ++r) {
        for (uint32_t c = 0; c < array->array.columns; ++c) {
            const Value& v = array->array.elements[size_t(r) * array->array.columns + c];
            switch (v.type) {
            case kValueInt:
            case kValueNumber: {
                double x = v.type == kValueInt ? double(v.integer) : v.number;
                Put8(1);
                PutBytes(&x, 8);
                break;
            }
            case kValueText: {
                const WCHAR* text = v.text ? v.text : u"";
                uint32_t n = WStrLen(text);
                if (n > 0xFFFF) n = 0xFFFF;
                Put8(2);
                Put16(n);
                Put8(1);
                for (uint32_t i = 0; i < n; ++i) Put16(text[i]);
                break;
            }
            case kValueBool:
                Put8(4);
                Put8(v.boolean ? 1 : 0);
                for (int i = 0; i < 7; ++i) Put8(0);
                break;
            case kValueError:
                Put8(16);
                Put8(v.error & 0xFF);
                for (int i = 0; i < 7; ++i) Put8(0);
                break;
            default:
                // an empty element
                Put8(0);
                for (int i = 0; i < 8; ++i) Put8(0);
                break;
            }
        }
    }
}

QelError TokenWriter::WriteNode(const FormulaNode* node, int minPrecedence, int context) {
    if (!node) return generalErrNULLPointer;
    OpInfo op{};
    if (OperatorInfo(node->type, &op)) {
        QelError e;
        if (node->type == kNodeNegate || node->type == kNodeUnaryPlus || node->type == kNodePercent) {
            e = WriteNode(FormulaGetNode(formula, node->operand), op.precedence, 1);
        } else {
            int operandContext = context == 2 ? 2 : 1;
            if (node->type == kNodeRange || node->type == kNodeIntersect) operandContext = context == 2 ? 2 : 0;
            e = WriteNode(FormulaNodeGetLeft(formula, node), op.precedence - op.leftAdjust, operandContext);
            if (!e) e = WriteNode(FormulaNodeGetRight(formula, node), op.precedence - op.rightAdjust, operandContext);
        }
        if (e) return e;
        Put8(op.token);
        if (minPrecedence >= op.precedence) Put8(0x15);
        return kQelOk;
    }
    switch (node->type) {
    case kNodeFunction:
        return WriteFunction(node, context);
    case kNodeName:
        Put8(0x23 + ClassOffset(0, context));
        Put16(node->name.index);
        Put16(0);
        return kQelOk;
    case kNodeConstant: {
        const CellValue& cv = node->constant;
        if (cv.cls == kCellRange) {
            if (!cv.range) return generalErrNULLPointer;
            WriteArea(cv.range, context);
            return kQelOk;
        }
        if (cv.cls != kCellConstant) return kQelOk;
        const Value& v = cv.value;
        switch (v.type) {
        case kValueText: {
            const WCHAR* text = v.text ? v.text : u"";
            Put8(0x17);
            if (overflow) return kQelOk;
            // The 8-bit count holds at most 255 characters; typed formulas never hold more.
            uint32_t written = XlsWriteShortString(buffer + length, capacity - length, 1, text, WStrLen(text));
            if (written == 0) overflow = true;
            length += written;
            return kQelOk;
        }
        case kValueError:
            Put8(0x1C);
            Put8(v.error & 0xFF);
            return kQelOk;
        case kValueBool:
            Put8(0x1D);
            Put8(v.boolean ? 1 : 0);
            return kQelOk;
        case kValueInt:
            if (v.integer >= 0 && v.integer <= 65535) {
                Put8(0x1E);
                Put16(uint32_t(v.integer));
                return kQelOk;
            } else {
                double x = v.integer;
                Put8(0x1F);
                PutBytes(&x, 8);
                return kQelOk;
            }
        case kValueNumber:
            Put8(0x1F);
            PutBytes(&v.number, 8);
            return kQelOk;
        case kValueArray:
            if (!v.array.elements || v.array.rows == 0 || v.array.columns == 0 || v.array.columns > 256 ||
                v.array.rows > 65536)
                return kUnsupported;
            if (arrayCount == sizeof arrays / sizeof arrays[0]) return kUnsupported;
            Put8(0x20 + ClassOffset(2, context));
            Put8(v.array.columns - 1);
            Put16(v.array.rows - 1);
            for (int i = 0; i < 4; ++i) Put8(0);
            arrays[arrayCount++] = &v;
            return kQelOk;
        default:
            return kQelOk;
        }
    }
    case kNodeCellRef:
        WriteRef(&node->ref, nullptr, context);
        return kQelOk;
    case kNodeExternRef3d:
        if (node->externRef.area) {
            Put8(0x3B + ClassOffset(0, context));
            Put16(node->externRef.externSheet);
            Put16(node->externRef.row);
            Put16(node->externRef.lastRow);
            Put16(node->externRef.column);
            Put16(node->externRef.lastColumn);
            return kQelOk;
        }
        Put8(0x3A + ClassOffset(0, context));
        Put16(node->externRef.externSheet);
        Put16(node->externRef.row);
        Put16(node->externRef.column);
        return kQelOk;
    case kNodeExternName:
        Put8(0x39 + ClassOffset(0, context));
        Put16(node->externName.externSheet);
        Put16(node->externName.nameIndex);
        Put16(0);
        return kQelOk;
    case kNodeMissingArg:
        Put8(0x16);
        return kQelOk;
    case kNodeShared: {
        const SharedFormula* shared = node->shared;
        if (!shared) return generalErrNULLPointer;
        bool array = shared->flags & 1;
        Put8(0x01);
        Put16(array ? shared->firstRow : shared->anchorRow);
        Put16(array ? shared->firstColumn : shared->anchorColumn);
        return kQelOk;
    }
    case kNodeDeletedArea3d: {
        uint16_t index = 0;
        void* first = node->deleted3d.firstSheet;
        void* last = node->deleted3d.lastSheet;
        if (first && FormulaDocFindExternSheet(document, first, last ? last : first, &index) == kQelOk) {
            Put8(0x3D + ClassOffset(0, context));
            Put16(index);
        } else {
            // Without an external-sheet entry the operand stays a deleted area, so the formula
            // keeps its shape.
            Put8(0x2B + ClassOffset(0, context));
        }
        for (int i = 0; i < 8; ++i) Put8(0);
        return kQelOk;
    }
    case kNodeDeletedArea:
        Put8(0x2B + ClassOffset(0, context));
        for (int i = 0; i < 8; ++i) Put8(0);
        return kQelOk;
    default:
        return kQelOk;
    }
}

} // namespace

QelError FormulaToBiff(void* document, uint8_t* buffer, uint32_t capacity, uint32_t* tokenLength,
                       uint32_t* totalLength, void*, int32_t baseRow, int32_t baseColumn, const Formula* formula,
                       uint32_t kind, int area3d) {
    *tokenLength = 0;
    *totalLength = 0;
    if (!formula || !formula->nodes || formula->nodeCount == 0 || (formula->flags & kFormulaIsText))
        return generalErrNULLPointer;
    if (kind != kBiffCellFormula && kind != kBiffArrayFormula && kind != kBiffSharedFormula &&
        kind != kBiffNameFormula)
        return generalErrInvalidParameter;
    auto* w = static_cast<TokenWriter*>(EngineAlloc(sizeof(TokenWriter)));
    if (!w) return generalErrMemoryError;
    memset(w, 0, sizeof *w);
    w->document = document;
    w->buffer = buffer;
    w->capacity = buffer ? capacity : 0;
    w->baseRow = baseRow;
    w->baseColumn = baseColumn;
    w->kind = kind;
    w->mode = kind == kBiffArrayFormula ? 1 : kind == kBiffNameFormula ? 2 : 0;
    w->area3d = area3d;
    w->formula = formula;
    QelError e = w->WriteNode(FormulaGetRootNode(formula), 0, 3);
    uint32_t tokens = w->length;
    if (!e) {
        // The token array's size is a 16-bit count in the records that hold it.
        if (tokens > 0xFFFF) e = kUnsupported;
        for (uint32_t i = 0; i < w->arrayCount && !e; ++i) w->WriteArrayData(w->arrays[i]);
    }
    if (!e && w->overflow) e = generalErrBufferTooSmall;
    if (!e) {
        *tokenLength = tokens;
        *totalLength = w->length;
    }
    EngineFree(w);
    return e;
}
