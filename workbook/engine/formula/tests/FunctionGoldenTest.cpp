// The worksheet functions against the values Gnumeric computes for the same formulas: every
// golden/<family>.expected file (made by tools/make_golden.py) sets up its input cells, and each
// case is entered as a formula cell, recalculated and compared: numbers to 15 significant
// digits, texts exactly, errors by name. Where the engine deliberately differs the file holds
// the engine's value beside Gnumeric's, with the reason.
#include <dirent.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "workbook/base/Utf8.h"
#include "workbook/engine/formula/tests/EvalTestBook.h"
#include "wince/testing/TestSupport.h"

namespace {

const std::string kGoldenDir = "/workbook/engine/formula/tests/golden/";

// Runs while the tests are being registered, before any of them starts. A directory that cannot be
// opened gives an empty list and so no cases.
std::vector<std::string> Families() {
    std::vector<std::string> names;
    if (DIR* dir = opendir((SourceDir() + kGoldenDir).c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            const std::string suffix = ".expected";
            // The name must be longer than the suffix, so a file called just ".expected" is passed
            // over.
            if (name.size() > suffix.size() &&
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                names.push_back(name.substr(0, name.size() - suffix.size()));
        }
        closedir(dir);
    }
    // readdir gives no fixed order; sorting keeps the order of the tests the same on every
    // machine.
    std::sort(names.begin(), names.end());
    return names;
}

// Lets a field hold the tabs and line ends that separate fields and rows. A backslash before any
// other character yields that character, so two give one, and a lone backslash at the end is kept.
std::string Unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        char c = s[++i];
        out += c == 't' ? '\t' : c == 'n' ? '\n' : c;
    }
    return out;
}

// A conversion that returns null reads as empty text.
std::u16string FromUtf8(const std::string& s) {
    WCHAR* w = Utf8ToWStrDup(s.c_str());
    std::u16string out = w ? std::u16string(w) : std::u16string();
    EngineFree(w);
    return out;
}

// Whether the engine's value matches the expected kind and text; why not, in *why.
bool Matches(const Value* v, const std::string& kind, const std::string& expected, std::string* why) {
    // A cell whose formula gives an array shows the array's first element.
    if (v->type == kValueArray && v->array.elements && v->array.rows && v->array.columns)
        v = &v->array.elements[0];
    const std::string got = DescribeValue(v);
    *why = "got " + got;
    if (kind == "n") {
        // The files have one kind for numbers, so the engine's integers and floating-point values
        // both match it.
        if (v->type != kValueInt && v->type != kValueNumber)
            return false;
        double x = ValueToDouble(v), want = std::stod(expected);
        // Seventeen digits tell any two doubles apart, so the message shows a difference that
        // fifteen would hide.
        char buf[64];
        snprintf(buf, sizeof buf, "got %.17g", x);
        *why = buf;
        return x == want || NumberEqualTo15Digits(x, want);
    }
    if (kind == "s" || kind == "0") {
        // Gnumeric's empty text and an empty cell read back alike.
        if (kind == "0" && v->type == kValueEmpty)
            return true;
        return v->type == kValueText && std::u16string(v->text ? v->text : u"") == FromUtf8(expected);
    }
    if (kind == "b")
        return v->type == kValueBool && (v->boolean != 0) == (expected == "TRUE");
    if (kind == "e")
        return v->type == kValueError && Narrow(ErrorCodeName(v->error, nullptr)) == expected;
    // An unknown kind fails, so a mistyped row cannot pass unnoticed.
    return false;
}

class FunctionGoldenTest : public ::testing::TestWithParam<std::string> {};

// One workbook serves the whole file, read from top to bottom. Inputs stay in place for all later
// cases until another row overwrites them, so the order of rows matters.
TEST_P(FunctionGoldenTest, EngineAgreesWithGnumericOrTheDocumentedDifference) {
    std::string text;
    ASSERT_TRUE(ReadHostFile(SourceDir() + kGoldenDir + GetParam() + ".expected", text));
    EvalBook b;
    size_t start = 0, cases = 0, line = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The last row may lack a line end; start then moves past the text and ends the loop.
        if (end == std::string::npos)
            end = text.size();
        const std::string row = text.substr(start, end - start);
        start = end + 1;
        ++line;
        // Has to come before the test for '#', which would skip this directive as a comment.
        if (row.rfind("#!date1904", 0) == 0) {
            DocumentGetWorkbook(b.doc)->date1904 = 1;
            continue;
        }
        if (row.empty() || row[0] == '#')
            continue;
        const std::vector<std::string> f = SplitTabs(row);
        if (row[0] == '@') {
            ASSERT_GE(f.size(), 3u) << "line " << line;
            std::string cell = f[0].substr(1);
            const std::string value = Unescape(f[2]);
            uint32_t on = 0;
            // Searched from the right, because a sheet name may itself contain '!'.
            if (const size_t bang = cell.rfind('!'); bang != std::string::npos) {
                // An input on another sheet: the workbook's second sheet takes that name.
                std::string name = cell.substr(0, bang);
                if (name.size() >= 2 && name.front() == '\'' && name.back() == '\'')
                    name = name.substr(1, name.size() - 2);
                cell = cell.substr(bang + 1);
                on = 1;
                const std::u16string wide = FromUtf8(name);
                // Several inputs may name the same sheet, so it is renamed only when the name
                // changes.
                if (std::u16string(SheetGetName(b.S(1))) != wide)
                    ASSERT_EQ(SheetRename(b.S(1), wide.c_str()), kQelOk) << name;
            }
            if (f[1] == "n")
                b.Number(cell.c_str(), std::stod(value), on);
            else if (f[1] == "s")
                b.Text(cell.c_str(), FromUtf8(value).c_str(), on);
            else if (f[1] == "b")
                b.Bool(cell.c_str(), value == "TRUE", on);
            else if (f[1] == "e") {
                uint32_t code = 0;
                const std::u16string name = FromUtf8(value);
                ASSERT_NE(ErrorNameParse(name.c_str(), uint32_t(name.size()), nullptr, &code), 0u) << value;
                b.Error(cell.c_str(), code, on);
            }
            continue;
        }
        ASSERT_GE(f.size(), 5u) << "line " << line;
        ++cases;
        // Each case gets its own cell, H1, H2 and so on, so input rows must stay out of column H.
        const std::string at = "H" + std::to_string(cases);
        // Drops the first character of the field, the "=" of the formula.
        b.Formula_(at.c_str(), FromUtf8(f[0].substr(1)));
        ASSERT_EQ(b.Recalc(at.c_str()), kQelOk) << f[0];
        CellHandle h = b.Handle(at.c_str());
        ASSERT_NE(h, nullptr);
        std::string why;
        // The conditional yields a temporary string, which this reference keeps alive to the end
        // of the block. Without a sixth field it is empty and the message calls the value
        // Gnumeric's.
        const std::string& reason = f.size() > 5 ? f[5] : std::string();
        EXPECT_TRUE(Matches(&h->value.value, f[3], Unescape(f[4]), &why))
            << GetParam() << ": " << f[0] << " expected " << f[3] << ":" << f[4]
            << (reason.empty() ? " (Gnumeric's value)" : " (" + reason + ")") << ", " << why;
        CellHandleRelease(&h);
    }
    // A file holding only inputs and comments would otherwise pass without testing anything.
    EXPECT_GT(cases, 0u);
}

// The family name becomes part of the test name, where GoogleTest allows only letters, digits and
// underscores, so the golden files must be named accordingly.
INSTANTIATE_TEST_SUITE_P(Families, FunctionGoldenTest, ::testing::ValuesIn(Families()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

} // namespace
