// Converts formula texts between the .xlsx file's quoting and the engine's, and keeps the file's
// spelling of a formula where the engine would print it otherwise.
#include "workbook/fileio/XlsxFormulaText.h"

#include <cctype>
#include <string_view>

#include "workbook/base/MemPool.h"
#include "workbook/base/WStr.h"
#include "workbook/engine/formula/Formula.h"
#include "workbook/engine/formula/FormulaNode.h"
#include "workbook/engine/formula/FormulaParse.h"
#include "workbook/engine/formula/FormulaText.h"
#include "workbook/fileio/XlsxSave.h"

std::u16string XlsxFormulaTextToEngine(const std::u16string& file) {
    std::u16string out;
    out.reserve(file.size() + 8);
    for (size_t i = 0; i < file.size(); ++i) {
        const char16_t c = file[i];
        if (c != u'"') {
            out += c;
            continue;
        }
        // A string constant: a doubled quote is one quote, a backslash is itself.
        out += c;
        for (++i; i < file.size(); ++i) {
            if (file[i] == c) {
                if (i + 1 < file.size() && file[i + 1] == c) {
                    out += u'\\';
                    out += c;
                    ++i;
                    continue;
                }
                break;
            }
            if (file[i] == u'\\') out += u'\\';
            out += file[i];
        }
        if (i < file.size()) out += c;
    }
    return out;
}

bool XlsxSheetNameNeedsQuotes(const std::string& name) {
    if (name.empty()) return true;
    const unsigned char first = static_cast<unsigned char>(name[0]);
    if (!(std::isalpha(first) || first == '_' || first >= 0x80)) return true;
    for (unsigned char c : name)
        if (!(std::isalnum(c) || c == '_' || c == '.' || c >= 0x80)) return true;
    // A name that reads as a cell reference (A1, XFD1048576) or an R1C1 one (R, C, R1C1, RC2) is quoted.
    size_t letters = 0;
    while (letters < name.size() && std::isalpha(static_cast<unsigned char>(name[letters]))) ++letters;
    if (letters > 0 && letters <= 3 && letters < name.size()) {
        bool digits = true;
        for (size_t i = letters; i < name.size(); ++i) digits = digits && std::isdigit(static_cast<unsigned char>(name[i]));
        if (digits) return true;
    }
    std::string upper;
    for (unsigned char c : name) upper += char(std::toupper(c));
    if (upper == "TRUE" || upper == "FALSE") return true;
    size_t i = 0;
    auto part = [&](char letter) {
        if (i < upper.size() && upper[i] == letter) {
            ++i;
            while (i < upper.size() && std::isdigit(static_cast<unsigned char>(upper[i]))) ++i;
            return true;
        }
        return false;
    };
    const bool r = part('R'), c = part('C');
    return (r || c) && i == upper.size();
}

std::string XlsxFormulaTextFromEngine(const std::string& engine) {
    std::string out;
    out.reserve(engine.size());
    for (size_t i = 0; i < engine.size(); ++i) {
        const char c = engine[i];
        if (c != '"' && c != '\'') {
            out += c;
            continue;
        }
        // The engine escapes with a backslash in a string constant; it doubles a quote in a sheet name,
        // as the file does.
        std::string content;
        size_t j = i + 1;
        for (; j < engine.size(); ++j) {
            if (c == '"' && engine[j] == '\\' && j + 1 < engine.size()) {
                content += engine[++j];
                continue;
            }
            if (engine[j] == c) {
                if (c == '\'' && j + 1 < engine.size() && engine[j + 1] == c) {
                    content += engine[++j];
                    continue;
                }
                break;
            }
            content += engine[j];
        }
        const bool closed = j < engine.size();
        const bool sheetPrefix = c == '\'' && closed && j + 1 < engine.size() && engine[j + 1] == '!';
        if (sheetPrefix) {
            const size_t colon = content.find(':');
            const bool bare = colon == std::string::npos
                                  ? !XlsxSheetNameNeedsQuotes(content)
                                  : !XlsxSheetNameNeedsQuotes(content.substr(0, colon)) &&
                                        !XlsxSheetNameNeedsQuotes(content.substr(colon + 1));
            if (bare) {
                out += content;
                i = j;
                continue;
            }
        }
        out += c;
        for (char k : content) {
            if (k == c) out += c;
            out += k;
        }
        if (closed) out += c;
        i = j;
    }
    return out;
}

namespace {

// The engine's printing of a formula without its "=" (and the braces of an array formula), as a part
// of printed: its first character and length.
std::u16string_view PrintedBody(const Formula* formula, const WCHAR* printed) {
    std::u16string_view body(reinterpret_cast<const char16_t*>(printed), WStrLen(printed));
    const FormulaNode* root = FormulaGetRootNode(formula);
    const bool array =
        root && root->type == kNodeShared && root->shared && (root->shared->flags & kSharedArray);
    if (array && body.size() >= 3 && body.substr(0, 2) == u"{=" && body.back() == u'}')
        return body.substr(2, body.size() - 3);
    return !body.empty() && body[0] == u'=' ? body.substr(1) : body;
}

bool HasQuote(std::u16string_view text) {
    return text.find(u'"') != std::u16string_view::npos || text.find(u'\'') != std::u16string_view::npos;
}

} // namespace

QelError XlsxPrintedFormula(void* sheet, uint32_t row, uint32_t column, const Formula* formula,
                            std::string* text) {
    text->clear();
    WCHAR* printed = nullptr;
    QelError e = FormulaToText(sheet, int32_t(row), int32_t(column), formula, &printed, nullptr);
    if (e != kQelOk)
        return e;
    const std::u16string_view body = PrintedBody(formula, printed);
    *text = XlsxFormulaTextFromEngine(XlsxUtf8(body.data(), body.size()));
    EngineFree(printed);
    return kQelOk;
}

QelError XlsxKeepFormulaSpelling(void* sheet, uint32_t row, uint32_t column, const std::u16string& file,
                                 Formula* formula) {
    if ((formula->flags & kFormulaIsText) || formula->text || !formula->nodes || !formula->nodeCount)
        return kQelOk;
    WCHAR* printed = nullptr;
    QelError e = FormulaToText(sheet, int32_t(row), int32_t(column), formula, &printed, nullptr);
    // A formula the printer cannot print keeps nothing: the save prints it, or refuses, as before.
    if (e != kQelOk)
        return e == generalErrMemoryError ? e : kQelOk;
    // Without quotes the file's text and the engine's are written alike, and compare as they stand
    // (every formula of a workbook comes here: most of them are spelled as the engine prints them).
    const std::u16string_view body = PrintedBody(formula, printed);
    const bool same = HasQuote(body) || HasQuote(file)
                          ? XlsxFormulaTextFromEngine(XlsxUtf8(body.data(), body.size())) ==
                                XlsxUtf8(file.c_str(), file.size())
                          : body == file;
    EngineFree(printed);
    if (same)
        return kQelOk;
    WCHAR* kept = WStrDup(reinterpret_cast<const WCHAR*>(file.c_str()));
    if (!kept)
        return generalErrMemoryError;
    formula->text = kept;
    return kQelOk;
}

QelError XlsxFormulaToWrite(void* sheet, uint32_t row, uint32_t column, const Formula* formula,
                            std::string* text) {
    QelError e = XlsxPrintedFormula(sheet, row, column, formula, text);
    if (e != kQelOk || !FormulaGetSpelling(formula))
        return e;
    // The spelling read as the open read it, at the cell the formula stands in now, and printed: the
    // same text means the same formula, so the file's spelling may stand for it.
    const char16_t* spelled = XlsxSkipSpaces(reinterpret_cast<const char16_t*>(formula->text));
    const std::u16string engine = XlsxFormulaTextToEngine(spelled);
    Formula reread{};
    FormulaParseError error{};
    e = FormulaParseText(reinterpret_cast<const WCHAR*>(engine.c_str()), nullptr, sheet, int32_t(column),
                         int32_t(row), &error, &reread);
    if (e != kQelOk)
        return e;
    std::string again;
    if (error.kind == 0 && (e = XlsxPrintedFormula(sheet, row, column, &reread, &again)) == kQelOk &&
        again == *text) {
        const char16_t* whole = reinterpret_cast<const char16_t*>(formula->text);
        *text = XlsxUtf8(whole, WStrLen(formula->text));
    }
    FormulaFree(&reread, 1);
    return e == generalErrMemoryError ? e : kQelOk;
}
