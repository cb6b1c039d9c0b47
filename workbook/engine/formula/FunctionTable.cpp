// The 380 entries of the worksheet function table. The implementations are attached by the
// function families; an entry without one still reads, prints and writes back unchanged.
#include "workbook/engine/formula/FunctionTable.h"

#include "workbook/engine/CellValue.h"
#include "workbook/base/EngineLocale.h"
#include "workbook/base/WStr.h"
#include "workbook/engine/formula/FunctionsDate.h"
#include "workbook/engine/formula/FunctionsFinancial.h"
#include "workbook/engine/formula/FunctionsDatabase.h"
#include "workbook/engine/formula/FunctionsLogical.h"
#include "workbook/engine/formula/FunctionsLookup.h"
#include "workbook/engine/formula/FunctionsMath.h"
#include "workbook/engine/formula/FunctionsStatistical.h"
#include "workbook/engine/formula/FunctionsText.h"

// clang-format off
const FunctionTableEntry FunctionTable[kFunctionCount] = {
    {BuiltinCount, u"COUNT", 1, 30, FnVariableCount, 1, 'V', "R", 0}, // 0
    {BuiltinIf, u"IF", 2, 3, FnVariableCount, 3, 'V', "VRR", 0}, // 1
    {BuiltinIsNa, u"ISNA", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 2
    {BuiltinIsError, u"ISERROR", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 3
    {BuiltinSum, u"SUM", 1, 30, FnVariableCount, 1, 'V', "R", 0}, // 4
    {BuiltinAverage, u"AVERAGE", 1, 30, FnVariableCount, 1, 'V', "R", 0}, // 5
    {BuiltinMin, u"MIN", 1, 30, FnVariableCount, 1, 'V', "R", 0}, // 6
    {BuiltinMax, u"MAX", 1, 30, FnVariableCount, 1, 'V', "R", 0}, // 7
    {BuiltinRow, u"ROW", 0, 1, FnVariableCount, 1, 'V', "R", 1}, // 8
    {BuiltinColumn, u"COLUMN", 0, 1, FnVariableCount, 1, 'V', "R", 1}, // 9
    {BuiltinNa, u"NA", 0, 0, FnFixedCount, 0, 'V', nullptr, 0}, // 10
    {BuiltinNpv, u"NPV", 2, 30, FnVariableCount, 2, 'V', "VR", 0}, // 11
    {BuiltinStdev, u"STDEV", 1, 30, FnVariableCount, 1, 'V', "R", 0}, // 12
    {nullptr, u"DOLLAR", 1, 2, FnVariableCount, 1, 'V', "V", 0}, // 13
    {nullptr, u"FIXED", 2, 3, FnVariableCount, 3, 'V', "VVV", 0}, // 14
    {BuiltinSin, u"SIN", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 15
    {BuiltinCos, u"COS", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 16
    {BuiltinTan, u"TAN", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 17
    {BuiltinAtan, u"ATAN", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 18
    {BuiltinPi, u"PI", 0, 0, FnFixedCount, 0, 'V', nullptr, 0}, // 19
    {BuiltinSqrt, u"SQRT", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 20
    {BuiltinExp, u"EXP", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 21
    {BuiltinLn, u"LN", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 22
    {BuiltinLog10, u"LOG10", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 23
    {BuiltinAbs, u"ABS", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 24
    {BuiltinInt, u"INT", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 25
    {nullptr, u"SIGN", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 26
    {BuiltinRound, u"ROUND", 2, 2, FnFixedCount, 2, 'V', "VV", 0}, // 27
    {nullptr, u"LOOKUP", 2, 3, FnVariableCount, 2, 'V', "VR", 0}, // 28
    {BuiltinIndex, u"INDEX", 2, 4, FnVolatile | FnVariableCount, 4, 'R', "RVVV", 0}, // 29
    {BuiltinRept, u"REPT", 2, 2, FnFixedCount, 2, 'V', "VV", 0}, // 30
    {BuiltinMid, u"MID", 3, 3, FnFixedCount, 3, 'V', "VVV", 0}, // 31
    {BuiltinLen, u"LEN", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 32
    {BuiltinValue, u"VALUE", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 33
    {BuiltinTrue, u"TRUE", 0, 0, FnFixedCount, 0, 'V', nullptr, 0}, // 34
    {BuiltinFalse, u"FALSE", 0, 0, FnFixedCount, 0, 'V', nullptr, 0}, // 35
    {BuiltinAnd, u"AND", 1, 30, FnVariableCount, 1, 'V', "R", 0}, // 36
    {BuiltinOr, u"OR", 1, 30, FnVariableCount, 1, 'V', "R", 0}, // 37
    {BuiltinNot, u"NOT", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 38
    {BuiltinMod, u"MOD", 2, 2, FnFixedCount, 2, 'V', "VV", 0}, // 39
    {BuiltinDCount, u"DCOUNT", 3, 3, FnFixedCount, 3, 'V', "RRR", 0}, // 40
    {BuiltinDSum, u"DSUM", 3, 3, FnFixedCount, 3, 'V', "RRR", 0}, // 41
    {BuiltinDAverage, u"DAVERAGE", 3, 3, FnFixedCount, 3, 'V', "RRR", 0}, // 42
    {BuiltinDMin, u"DMIN", 3, 3, FnFixedCount, 3, 'V', "RRR", 0}, // 43
    {BuiltinDMax, u"DMAX", 3, 3, FnFixedCount, 3, 'V', "RRR", 0}, // 44
    {BuiltinDStdev, u"DSTDEV", 3, 3, FnFixedCount, 3, 'V', "RRR", 0}, // 45
    {BuiltinVar, u"VAR", 1, 30, FnVariableCount, 1, 'V', "R", 0}, // 46
    {BuiltinDVar, u"DVAR", 3, 3, FnFixedCount, 3, 'V', "RRR", 0}, // 47
    {BuiltinTextFormat, u"TEXT", 2, 2, FnFixedCount, 2, 'V', "VV", 0}, // 48
    {nullptr, u"LINEST", 1, 4, FnVariableCount, 4, 'A', "RRVV", 0}, // 49
    {nullptr, u"TREND", 1, 4, FnVariableCount, 4, 'A', "RRRV", 0}, // 50
    {nullptr, u"LOGEST", 1, 4, FnVariableCount, 4, 'A', "RRVV", 0}, // 51
    {nullptr, u"GROWTH", 1, 4, FnVariableCount, 4, 'A', "RRRV", 0}, // 52
    {nullptr, u"GOTO", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 53
    {nullptr, u"HALT", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 54
    {nullptr, u"RETURN", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 55
    {BuiltinPv, u"PV", 3, 5, FnVariableCount, 5, 'V', "VVVVV", 0}, // 56
    {BuiltinFv, u"FV", 3, 5, FnVariableCount, 5, 'V', "VVVVV", 0}, // 57
    {BuiltinNper, u"NPER", 3, 5, FnVariableCount, 5, 'V', "VVVVV", 0}, // 58
    {BuiltinPmt, u"PMT", 3, 5, FnVariableCount, 5, 'V', "VVVVV", 0}, // 59
    {BuiltinRate, u"RATE", 3, 6, FnVariableCount, 6, 'V', "VVVVVV", 0}, // 60
    {nullptr, u"MIRR", 3, 3, FnFixedCount, 3, 'V', "RVV", 0}, // 61
    {BuiltinIrr, u"IRR", 1, 2, FnVariableCount, 2, 'V', "RV", 0}, // 62
    {nullptr, u"RAND", 0, 0, FnVolatile | FnFixedCount, 0, 'V', nullptr, 0}, // 63
    {BuiltinMatch, u"MATCH", 2, 3, FnVariableCount, 3, 'V', "VRR", 0}, // 64
    {BuiltinDate, u"DATE", 3, 3, FnFixedCount, 3, 'V', "VVV", 0}, // 65
    {BuiltinTime, u"TIME", 3, 3, FnFixedCount, 3, 'V', "VVV", 0}, // 66
    {BuiltinDay, u"DAY", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 67
    {BuiltinMonth, u"MONTH", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 68
    {BuiltinYear, u"YEAR", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 69
    {BuiltinWeekday, u"WEEKDAY", 1, 2, FnVariableCount, 2, 'V', "VV", 0}, // 70
    {BuiltinHour, u"HOUR", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 71
    {BuiltinMinute, u"MINUTE", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 72
    {BuiltinSecond, u"SECOND", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 73
    {BuiltinNow, u"NOW", 0, 0, FnVolatile | FnFixedCount, 0, 'V', nullptr, 0}, // 74
    {nullptr, u"AREAS", 1, 1, FnFixedCount, 1, 'V', "R", 0}, // 75
    {BuiltinRows, u"ROWS", 1, 1, FnFixedCount, 1, 'V', "R", 1}, // 76
    {BuiltinColumns, u"COLUMNS", 1, 1, FnFixedCount, 1, 'V', "R", 1}, // 77
    {nullptr, u"OFFSET", 3, 5, FnVariableCount, 5, 'R', "RVVVV", 0}, // 78
    {nullptr, u"ABSREF", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 79
    {nullptr, u"RELREF", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 80
    {nullptr, u"ARGUMENT", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 81
    {nullptr, u"SEARCH", 2, 3, FnVariableCount, 3, 'V', "VVV", 0}, // 82
    {nullptr, u"TRANSPOSE", 1, 1, FnFixedCount, 1, 'A', "A", 0}, // 83
    {nullptr, u"ERROR", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 84
    {nullptr, u"STEP", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 85
    {nullptr, u"TYPE", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 86
    {nullptr, u"ECHO", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 87
    {nullptr, u"SETNAME", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 88
    {nullptr, u"CALLER", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 89
    {nullptr, u"DEREF", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 90
    {nullptr, u"WINDOWS", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 91
    {nullptr, u"SERIESSUM", 4, 4, FnFixedCount, 4, 'V', "VVVA", 0}, // 92
    {nullptr, u"DOCUMENTS", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 93
    {nullptr, u"ACTIVE.CELL", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 94
    {nullptr, u"SELECTION", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 95
    {nullptr, u"RESULT", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 96
    {BuiltinAtan2, u"ATAN2", 2, 2, FnFixedCount, 2, 'V', "VV", 0}, // 97
    {BuiltinAsin, u"ASIN", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 98
    {BuiltinAcos, u"ACOS", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 99
    {BuiltinChoose, u"CHOOSE", 2, 30, FnVariableCount, 2, 'V', "VR", 0}, // 100
    {BuiltinHLookup, u"HLOOKUP", 3, 4, FnVariableCount, 4, 'V', "VRRV", 0}, // 101
    {BuiltinVLookup, u"VLOOKUP", 3, 4, FnVariableCount, 4, 'V', "VRRV", 0}, // 102
    {nullptr, u"LINKS", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 103
    {nullptr, u"INPUT", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 104
    {nullptr, u"ISREF", 1, 1, FnFixedCount, 1, 'V', "R", 0}, // 105
    {nullptr, u"GET.FORMULA", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 106
    {nullptr, u"GET.NAME", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 107
    {nullptr, u"SET.VALUE", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 108
    {BuiltinLog, u"LOG", 1, 2, FnVariableCount, 2, 'V', "VV", 0}, // 109
    {nullptr, u"EXEC", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 110
    {nullptr, u"CHAR", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 111
    {BuiltinLower, u"LOWER", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 112
    {BuiltinUpper, u"UPPER", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 113
    {BuiltinProper, u"PROPER", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 114
    {BuiltinLeft, u"LEFT", 1, 2, FnVariableCount, 2, 'V', "VV", 0}, // 115
    {BuiltinRight, u"RIGHT", 1, 2, FnVariableCount, 2, 'V', "VV", 0}, // 116
    {BuiltinExact, u"EXACT", 2, 2, FnFixedCount, 2, 'V', "VV", 0}, // 117
    {BuiltinTrim, u"TRIM", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 118
    {BuiltinReplace, u"REPLACE", 4, 4, FnFixedCount, 4, 'V', "VVVV", 0}, // 119
    {BuiltinSubstitute, u"SUBSTITUTE", 3, 4, FnVariableCount, 4, 'V', "VVVV", 0}, // 120
    {nullptr, u"CODE", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 121
    {nullptr, u"NAMES", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 122
    {nullptr, u"DIRECTORY", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 123
    {BuiltinFind, u"FIND", 2, 3, FnVariableCount, 3, 'V', "VVV", 0}, // 124
    {nullptr, u"CELL", 1, 2, FnVolatile | FnVariableCount, 2, 'V', "VR", 0}, // 125
    {BuiltinIsErr, u"ISERR", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 126
    {BuiltinIsText, u"ISTEXT", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 127
    {BuiltinIsNumber, u"ISNUMBER", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 128
    {BuiltinIsBlank, u"ISBLANK", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 129
    {BuiltinT, u"T", 1, 1, FnFixedCount, 1, 'V', "R", 0}, // 130
    {BuiltinN, u"N", 1, 1, FnFixedCount, 1, 'V', "R", 0}, // 131
    {nullptr, u"FOPEN", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 132
    {nullptr, u"FCLOSE", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 133
    {nullptr, u"FSIZE", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 134
    {nullptr, u"FREADLN", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 135
    {nullptr, u"FREAD", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 136
    {nullptr, u"FWRITELN", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 137
    {nullptr, u"FWRITE", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 138
    {nullptr, u"FPOS", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 139
    {nullptr, u"DATEVALUE", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 140
    {nullptr, u"TIMEVALUE", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 141
    {BuiltinSln, u"SLN", 3, 3, FnFixedCount, 3, 'V', "VVV", 0}, // 142
    {BuiltinSyd, u"SYD", 4, 4, FnFixedCount, 4, 'V', "VVVV", 0}, // 143
    {BuiltinDdb, u"DDB", 4, 5, FnVariableCount, 5, 'V', "VVVVV", 0}, // 144
    {nullptr, u"GET.DEF", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 145
    {nullptr, u"REFTEXT", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 146
    {nullptr, u"TEXTREF", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 147
    {nullptr, u"INDIRECT", 1, 2, FnVolatile | FnVariableCount, 2, 'R', "VV", 0}, // 148
    {nullptr, u"REGISTER", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 149
    {nullptr, u"CALL", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 150
    {nullptr, u"ADD.BAR", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 151
    {nullptr, u"ADD.MENU", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 152
    {nullptr, u"ADD.COMMAND", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 153
    {nullptr, u"ENABLE.COMMAND", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 154
    {nullptr, u"CHECK.COMMAND", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 155
    {nullptr, u"RENAME.COMMAND", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 156
    {nullptr, u"SHOW.BAR", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 157
    {nullptr, u"DELETE.MENU", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 158
    {nullptr, u"DELETE.COMMAND", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 159
    {nullptr, u"GET.CHART.ITEM", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 160
    {nullptr, u"DIALOG.BOX", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 161
    {nullptr, u"CLEAN", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 162
    {nullptr, u"MDETERM", 1, 1, FnFixedCount, 1, 'V', "A", 0}, // 163
    {nullptr, u"MINVERSE", 1, 1, FnFixedCount, 1, 'A', "A", 0}, // 164
    {nullptr, u"MMULT", 2, 2, FnFixedCount, 2, 'A', "AA", 0}, // 165
    {nullptr, u"FILES", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 166
    {nullptr, u"IPMT", 4, 6, FnVariableCount, 6, 'V', "VVVVVV", 0}, // 167
    {nullptr, u"PPMT", 4, 6, FnVariableCount, 6, 'V', "VVVVVV", 0}, // 168
    {BuiltinCountA, u"COUNTA", 1, 30, FnVariableCount, 1, 'V', "R", 0}, // 169
    {nullptr, u"CANCELKEY", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 170
    {nullptr, u"FOR", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 171
    {nullptr, u"WHILE", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 172
    {nullptr, u"BREAK", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 173
    {nullptr, u"NEXT", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 174
    {nullptr, u"INITIATE", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 175
    {nullptr, u"REQUEST", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 176
    {nullptr, u"POKE", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 177
    {nullptr, u"EXECUTE", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 178
    {nullptr, u"TERMINATE", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 179
    {nullptr, u"RESTART", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 180
    {nullptr, u"HELP", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 181
    {nullptr, u"GET.BAR", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 182
    {BuiltinProduct, u"PRODUCT", 1, 30, FnVariableCount, 1, 'V', "R", 0}, // 183
    {BuiltinFact, u"FACT", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 184
    {nullptr, u"GET.CELL", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 185
    {nullptr, u"GET.WORKSPACE", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 186
    {nullptr, u"GET.WINDOW", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 187
    {nullptr, u"GET.DOCUMENT", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 188
    {BuiltinDProduct, u"DPRODUCT", 3, 3, FnFixedCount, 3, 'V', "RRR", 0}, // 189
    {BuiltinIsNonText, u"ISNONTEXT", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 190
    {nullptr, u"GET.NOTE", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 191
    {nullptr, u"NOTE", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 192
    {BuiltinStdevp, u"STDEVP", 1, 30, FnVariableCount, 1, 'V', "R", 0}, // 193
    {BuiltinVarp, u"VARP", 1, 30, FnVariableCount, 1, 'V', "R", 0}, // 194
    {BuiltinDStdevp, u"DSTDEVP", 3, 3, FnFixedCount, 3, 'V', "RRR", 0}, // 195
    {BuiltinDVarp, u"DVARP", 3, 3, FnFixedCount, 3, 'V', "RRR", 0}, // 196
    {BuiltinTrunc, u"TRUNC", 1, 2, FnVariableCount, 2, 'V', "VV", 0}, // 197
    {BuiltinIsLogical, u"ISLOGICAL", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 198
    {BuiltinDCountA, u"DCOUNTA", 3, 3, FnFixedCount, 3, 'V', "RRR", 0}, // 199
    {nullptr, u"DELETE.BAR", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 200
    {nullptr, u"UNREGISTER", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 201
    {nullptr, u"EXCELFUNC202", -1, -1, FnReserved, 0, 0, nullptr, 0}, // 202
    {nullptr, u"EXCELFUNC203", -1, -1, FnReserved, 0, 0, nullptr, 0}, // 203
    {nullptr, u"USDOLLAR", 1, 2, FnVariableCount, 2, 'V', "VV", 0}, // 204
    {nullptr, u"FINDB", 2, 3, FnVariableCount, 3, 'V', "VVV", 0}, // 205
    {nullptr, u"SEARCHB", 2, 3, FnVariableCount, 3, 'V', "VVV", 0}, // 206
    {nullptr, u"REPLACEB", 4, 4, FnFixedCount, 4, 'V', "VVVV", 0}, // 207
    {nullptr, u"LEFTB", 1, 2, FnVariableCount, 2, 'V', "VV", 0}, // 208
    {nullptr, u"RIGHTB", 1, 2, FnVariableCount, 2, 'V', "VV", 0}, // 209
    {nullptr, u"MIDB", 3, 3, FnFixedCount, 3, 'V', "VVV", 0}, // 210
    {nullptr, u"LENB", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 211
    {nullptr, u"ROUNDUP", 2, 2, FnFixedCount, 2, 'V', "VV", 0}, // 212
    {nullptr, u"ROUNDDOWN", 2, 2, FnFixedCount, 2, 'V', "VV", 0}, // 213
    {nullptr, u"ASC", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 214
    {nullptr, u"DBCS", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 215
    {nullptr, u"RANK", 2, 3, FnVariableCount, 3, 'V', "VRV", 0}, // 216
    {nullptr, u"EXCELFUNC217", -1, -1, FnReserved, 0, 0, nullptr, 0}, // 217
    {nullptr, u"EXCELFUNC218", -1, -1, FnReserved, 0, 0, nullptr, 0}, // 218
    {nullptr, u"ADDRESS", 2, 5, FnVariableCount, 5, 'V', "VVVVV", 0}, // 219
    {nullptr, u"DAYS360", 2, 3, FnVariableCount, 3, 'V', "VVV", 0}, // 220
    {BuiltinToday, u"TODAY", 0, 0, FnVolatile | FnFixedCount, 0, 'V', nullptr, 0}, // 221
    {nullptr, u"VDB", 5, 7, FnVariableCount, 7, 'V', "VVVVVVV", 0}, // 222
    {nullptr, u"ELSE", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 223
    {nullptr, u"ELSE.IF", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 224
    {nullptr, u"END.IF", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 225
    {nullptr, u"FOR.CELL", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 226
    {nullptr, u"MEDIAN", 1, 30, FnVariableCount, 1, 'V', "R", 0}, // 227
    {nullptr, u"SUMPRODUCT", 1, 30, FnVariableCount, 1, 'V', "A", 0}, // 228
    {nullptr, u"SINH", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 229
    {nullptr, u"COSH", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 230
    {nullptr, u"TANH", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 231
    {nullptr, u"ASINH", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 232
    {nullptr, u"ACOSH", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 233
    {nullptr, u"ATANH", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 234
    {BuiltinDGet, u"DGET", 3, 3, FnFixedCount, 3, 'V', "RRR", 0}, // 235
    {nullptr, u"CREATE.OBJECT", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 236
    {nullptr, u"VOLATILE", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 237
    {nullptr, u"LAST.ERROR", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 238
    {nullptr, u"CUSTOM.UNDO", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 239
    {nullptr, u"CUSTOM.REPEAT", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 240
    {nullptr, u"FORMULA.CONVERT", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 241
    {nullptr, u"GET.LINK.INFO", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 242
    {nullptr, u"TEXT.BOX", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 243
    {nullptr, u"INFO", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 244
    {nullptr, u"GROUP", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 245
    {nullptr, u"GET.OBJECT", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 246
    {nullptr, u"DB", 4, 5, FnVariableCount, 5, 'V', "VVVVV", 0}, // 247
    {nullptr, u"PAUSE", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 248
    {nullptr, u"EXCELFUNC249", -1, -1, FnReserved, 0, 0, nullptr, 0}, // 249
    {nullptr, u"EXCELFUNC250", -1, -1, FnReserved, 0, 0, nullptr, 0}, // 250
    {nullptr, u"RESUME", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 251
    {nullptr, u"FREQUENCY", 2, 2, FnFixedCount, 2, 'A', "RR", 0}, // 252
    {nullptr, u"ADD.TOOLBAR", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 253
    {nullptr, u"DELETE.TOOLBAR", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 254
    {nullptr, u"extension slot", -1, -1, FnExtensionSlot, 0, 0, nullptr, 0}, // 255
    {nullptr, u"RESET.TOOLBAR", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 256
    {nullptr, u"EVALUATE", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 257
    {nullptr, u"GET.TOOLBAR", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 258
    {nullptr, u"GET.TOOL", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 259
    {nullptr, u"SPELLING.CHECK", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 260
    {BuiltinErrorType, u"ERROR.TYPE", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 261
    {nullptr, u"APP.TITLE", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 262
    {nullptr, u"WINDOW.TITLE", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 263
    {nullptr, u"SAVE.TOOLBAR", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 264
    {nullptr, u"ENABLE.TOOL", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 265
    {nullptr, u"PRESS.TOOL", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 266
    {nullptr, u"REGISTER.ID", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 267
    {nullptr, u"GET.WORKBOOK", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 268
    {nullptr, u"AVEDEV", 1, 30, FnVariableCount, 1, 'V', "R", 0}, // 269
    {nullptr, u"BETADIST", 3, 5, FnVariableCount, 1, 'V', "V", 0}, // 270
    {nullptr, u"GAMMALN", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 271
    {nullptr, u"BETAINV", 3, 5, FnVariableCount, 1, 'V', "V", 0}, // 272
    {nullptr, u"BINOMDIST", 4, 4, FnFixedCount, 4, 'V', "VVVV", 0}, // 273
    {nullptr, u"CHIDIST", 2, 2, FnFixedCount, 2, 'V', "VV", 0}, // 274
    {nullptr, u"CHIINV", 2, 2, FnFixedCount, 2, 'V', "VV", 0}, // 275
    {nullptr, u"COMBIN", 2, 2, FnFixedCount, 2, 'V', "VV", 0}, // 276
    {nullptr, u"CONFIDENCE", 3, 3, FnFixedCount, 3, 'V', "VVV", 0}, // 277
    {nullptr, u"CRITBINOM", 3, 3, FnFixedCount, 3, 'V', "VVV", 0}, // 278
    {BuiltinEven, u"EVEN", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 279
    {nullptr, u"EXPONDIST", 3, 3, FnFixedCount, 3, 'V', "VVV", 0}, // 280
    {nullptr, u"FDIST", 3, 3, FnFixedCount, 3, 'V', "VVV", 0}, // 281
    {nullptr, u"FINV", 3, 3, FnFixedCount, 3, 'V', "VVV", 0}, // 282
    {nullptr, u"FISHER", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 283
    {nullptr, u"FISHERINV", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 284
    {nullptr, u"FLOOR", 2, 2, FnFixedCount, 2, 'V', "VV", 0}, // 285
    {nullptr, u"GAMMADIST", 4, 4, FnFixedCount, 4, 'V', "VVVV", 0}, // 286
    {nullptr, u"GAMMAINV", 3, 3, FnFixedCount, 3, 'V', "VVV", 0}, // 287
    {nullptr, u"CEILING", 2, 2, FnFixedCount, 2, 'V', "VV", 0}, // 288
    {nullptr, u"HYPGEOMDIST", 4, 4, FnFixedCount, 4, 'V', "VVVV", 0}, // 289
    {nullptr, u"LOGNORMDIST", 3, 3, FnFixedCount, 3, 'V', "VVV", 0}, // 290
    {nullptr, u"LOGINV", 3, 3, FnFixedCount, 3, 'V', "VVV", 0}, // 291
    {nullptr, u"NEGBINOMDIST", 3, 3, FnFixedCount, 3, 'V', "VVV", 0}, // 292
    {nullptr, u"NORMDIST", 4, 4, FnFixedCount, 4, 'V', "VVVV", 0}, // 293
    {nullptr, u"NORMSDIST", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 294
    {nullptr, u"NORMINV", 3, 3, FnFixedCount, 3, 'V', "VVV", 0}, // 295
    {nullptr, u"NORMSINV", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 296
    {nullptr, u"STANDARDIZE", 3, 3, FnFixedCount, 3, 'V', "VVV", 0}, // 297
    {BuiltinOdd, u"ODD", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 298
    {nullptr, u"PERMUT", 2, 2, FnFixedCount, 2, 'V', "VV", 0}, // 299
    {nullptr, u"POISSON", 3, 3, FnFixedCount, 3, 'V', "VVV", 0}, // 300
    {nullptr, u"TDIST", 3, 3, FnFixedCount, 3, 'V', "VVV", 0}, // 301
    {nullptr, u"WEIBULL", 4, 4, FnFixedCount, 4, 'V', "VVVV", 0}, // 302
    {nullptr, u"SUMXMY2", 2, 2, FnFixedCount, 2, 'V', "AA", 0}, // 303
    {nullptr, u"SUMX2MY2", 2, 2, FnFixedCount, 2, 'V', "AA", 0}, // 304
    {nullptr, u"SUMX2PY2", 2, 2, FnFixedCount, 2, 'V', "AA", 0}, // 305
    {nullptr, u"CHITEST", 2, 2, FnFixedCount, 2, 'V', "AA", 0}, // 306
    {nullptr, u"CORREL", 2, 2, FnFixedCount, 2, 'V', "AA", 0}, // 307
    {nullptr, u"COVAR", 2, 2, FnFixedCount, 2, 'V', "AA", 0}, // 308
    {nullptr, u"FORECAST", 3, 3, FnFixedCount, 3, 'V', "VAA", 0}, // 309
    {nullptr, u"FTEST", 2, 2, FnFixedCount, 2, 'V', "AA", 0}, // 310
    {nullptr, u"INTERCEPT", 2, 2, FnFixedCount, 2, 'V', "AA", 0}, // 311
    {nullptr, u"PEARSON", 2, 2, FnFixedCount, 2, 'V', "AA", 0}, // 312
    {nullptr, u"RSQ", 2, 2, FnFixedCount, 2, 'V', "AA", 0}, // 313
    {nullptr, u"STEYX", 2, 2, FnFixedCount, 2, 'V', "AA", 0}, // 314
    {nullptr, u"SLOPE", 2, 2, FnFixedCount, 2, 'V', "AA", 0}, // 315
    {nullptr, u"TTEST", 4, 4, FnFixedCount, 4, 'V', "AAVV", 0}, // 316
    {nullptr, u"PROB", 3, 4, FnVariableCount, 3, 'V', "AAV", 0}, // 317
    {nullptr, u"DEVSQ", 1, 30, FnVariableCount, 1, 'V', "R", 0}, // 318
    {nullptr, u"GEOMEAN", 1, 30, FnVariableCount, 1, 'V', "R", 0}, // 319
    {nullptr, u"HARMEAN", 1, 30, FnVariableCount, 1, 'V', "R", 0}, // 320
    {nullptr, u"SUMSQ", 1, 30, FnVariableCount, 1, 'V', "R", 0}, // 321
    {nullptr, u"KURT", 1, 30, FnVariableCount, 1, 'V', "R", 0}, // 322
    {nullptr, u"SKEW", 1, 30, FnVariableCount, 1, 'V', "R", 0}, // 323
    {nullptr, u"ZTEST", 2, 3, FnVariableCount, 2, 'V', "RV", 0}, // 324
    {nullptr, u"LARGE", 2, 2, FnFixedCount, 2, 'V', "RV", 0}, // 325
    {nullptr, u"SMALL", 2, 2, FnFixedCount, 2, 'V', "RV", 0}, // 326
    {nullptr, u"QUARTILE", 2, 2, FnFixedCount, 2, 'V', "RV", 0}, // 327
    {nullptr, u"PERCENTILE", 2, 2, FnFixedCount, 2, 'V', "RV", 0}, // 328
    {nullptr, u"PERCENTRANK", 2, 3, FnVariableCount, 2, 'V', "RV", 0}, // 329
    {nullptr, u"MODE", 1, 30, FnVariableCount, 1, 'V', "A", 0}, // 330
    {nullptr, u"TRIMMEAN", 2, 2, FnFixedCount, 2, 'V', "RV", 0}, // 331
    {nullptr, u"TINV", 2, 2, FnFixedCount, 2, 'V', "VV", 0}, // 332
    {nullptr, u"EXCELFUNC333", -1, -1, FnReserved, 0, 0, nullptr, 0}, // 333
    {nullptr, u"MOVIE.COMMAND", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 334
    {nullptr, u"GET.MOVIE", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 335
    {BuiltinConcatenate, u"CONCATENATE", 1, 30, FnVariableCount, 1, 'V', "V", 0}, // 336
    {BuiltinPower, u"POWER", 2, 2, FnFixedCount, 2, 'V', "VV", 0}, // 337
    {nullptr, u"PIVOT.ADD.DATA", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 338
    {nullptr, u"GET.PIVOT.TABLE", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 339
    {nullptr, u"GET.PIVOT.FIELD", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 340
    {nullptr, u"GET.PIVOT.ITEM", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 341
    {BuiltinRadians, u"RADIANS", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 342
    {BuiltinDegrees, u"DEGREES", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 343
    {nullptr, u"SUBTOTAL", 2, 30, FnVariableCount, 2, 'V', "VR", 0}, // 344
    {BuiltinSumIf, u"SUMIF", 2, 3, FnVariableCount, 3, 'V', "RVR", 0}, // 345
    {BuiltinCountIf, u"COUNTIF", 2, 2, FnFixedCount, 2, 'V', "RV", 0}, // 346
    {BuiltinCountBlank, u"COUNTBLANK", 1, 1, FnFixedCount, 1, 'V', "R", 0}, // 347
    {nullptr, u"SCENARIO.GET", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 348
    {nullptr, u"OPTIONS.LISTS.GET", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 349
    {nullptr, u"ISPMT", 4, 4, FnFixedCount, 4, 'V', "VVVV", 0}, // 350
    {nullptr, u"DATEDIF", 3, 3, FnFixedCount, 3, 'V', "VVV", 0}, // 351
    {nullptr, u"DATESTRING", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 352
    {nullptr, u"NUMBERSTRING", 2, 2, FnFixedCount, 2, 'V', "VV", 0}, // 353
    {nullptr, u"ROMAN", 1, 2, FnVariableCount, 2, 'V', "VV", 0}, // 354
    {nullptr, u"OPEN.DIALOG", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 355
    {nullptr, u"SAVE.DIALOG", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 356
    {nullptr, u"VIEW.GET", -1, -1, FnMacroOnly, 0, 0, nullptr, 0}, // 357
    {nullptr, u"GETPIVOTDATA", 2, 2, FnFixedCount, 2, 'V', "RV", 0}, // 358
    {nullptr, u"HYPERLINK", 1, 2, FnVariableCount, 2, 'V', "VV", 0}, // 359
    {nullptr, u"PHONETIC", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 360
    {nullptr, u"AVERAGEA", 1, 30, FnVariableCount, 1, 'V', "R", 0}, // 361
    {nullptr, u"MAXA", 1, 30, FnVariableCount, 1, 'V', "R", 0}, // 362
    {nullptr, u"MINA", 1, 30, FnVariableCount, 1, 'V', "R", 0}, // 363
    {nullptr, u"STDEVPA", 1, 30, FnVariableCount, 1, 'V', "R", 0}, // 364
    {nullptr, u"VARPA", 1, 30, FnVariableCount, 1, 'V', "R", 0}, // 365
    {nullptr, u"STDEVA", 1, 30, FnVariableCount, 1, 'V', "R", 0}, // 366
    {nullptr, u"VARA", 1, 30, FnVariableCount, 1, 'V', "R", 0}, // 367
    {nullptr, u"BAHTTEXT", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 368
    {nullptr, u"THAIDAYOFWEEK", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 369
    {nullptr, u"THAIDIGIT", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 370
    {nullptr, u"THAIMONTHOFYEAR", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 371
    {nullptr, u"THAINUMSOUND", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 372
    {nullptr, u"THAINUMSTRING", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 373
    {nullptr, u"THAISTRINGLENGTH", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 374
    {nullptr, u"ISTHAIDIGIT", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 375
    {nullptr, u"ROUNDBAHTDOWN", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 376
    {nullptr, u"ROUNDBAHTUP", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 377
    {nullptr, u"THAIYEAR", 1, 1, FnFixedCount, 1, 'V', "V", 0}, // 378
    {nullptr, u"RTD", 2, 5, FnVariableCount, 1, 'V', "V", 0}, // 379
};
// clang-format on

const uint32_t FunctionTableCount = kFunctionCount;

CellValue* BuiltinMissingFunction(CellValue* result, EvalContext*, CellValue*, int32_t) {
    CellValueSetError(result, kErrorNoImplementation);
    return result;
}

const WCHAR* FunctionTableName(uint32_t index, const EngineLocale* locale) {
    if (index >= FunctionTableCount) return nullptr;
    return EngineLocaleFunctionName(locale, int(index), FunctionTable[index].Name);
}

int32_t FunctionTableFind(const WCHAR* name, uint32_t length, const EngineLocale* locale) {
    for (uint32_t i = 0; i < FunctionTableCount; ++i) {
        const WCHAR* candidate = FunctionTableName(i, locale);
        if (candidate && WStrLen(candidate) == length && WStrCompareNoCaseN(candidate, name, length) == 0)
            return int32_t(i);
    }
    return -1;
}

char FunctionTableArgClass(const FunctionTableEntry* entry, int32_t i) {
    if (!entry->ArgClasses || entry->ClassCount == 0) return 'V';
    uint32_t at = i < 0 ? 0 : uint32_t(i);
    if (at >= entry->ClassCount) at = entry->ClassCount - 1;
    return entry->ArgClasses[at];
}
