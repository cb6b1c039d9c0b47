// Path queries, leaving elements, element text and the attribute getters, on small parts read in
// 7-byte chunks.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <string>

#include "workbook/base/SmallStr.h"
#include "workbook/engine/testing/EngineTestHost.h"
#include "workbook/fileio/XmlQuery.h"
#include "workbook/fileio/tests/XmlPartReader.h"

namespace {

const char kQuerySheet[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<worksheet xmlns=\"x\"><sheetPr><sheetData nested=\"1\"/></sheetPr>"
    "<dimension ref=\"A1:B2\"/>\r\n  <sheetData><row r=\"1\"><c r=\"A1\"><f>1+1</f><v>2</v></c>"
    "<c r=\"B1\" t=\"s\"><v>0</v></c></row><!-- a comment --><row r=\"2\"/><row r=\"3\">"
    "<c r=\"A3\"/></row></sheetData><pageMargins left=\"0.7\"/></worksheet>";

QelError QueryIn(XmlPartReader& p, const char* path) {
    return XmlQueryPath(nullptr, &p.tokenizer, &p.token, nullptr, path);
}

QelError LeaveIn(XmlPartReader& p, const char* path) { return XmlLeavePath(nullptr, &p.tokenizer, &p.token, path); }

std::string AttrOf(const XmlPartReader& p, const char* name) {
    const char* v = XmlElementGetAttribute(&p.token, name);
    return v ? v : "(none)";
}

} // namespace

TEST(XmlQueryPath, FindsTheRootAndThenOnlyDirectChildren) {
    XmlPartReader p(kQuerySheet);
    ASSERT_EQ(QueryIn(p, "/worksheet"), kQelOk);
    EXPECT_EQ(p.Describe(), "2 worksheet");
    // The sheetData inside sheetPr is a grandchild: passed over with its parent.
    ASSERT_EQ(QueryIn(p, "sheetData"), kQelOk);
    EXPECT_EQ(p.Describe(), "2 sheetData");
    EXPECT_EQ(AttrOf(p, "nested"), "(none)");
    ASSERT_EQ(QueryIn(p, "row/c/v/text()"), kQelOk);
    EXPECT_EQ(p.Describe(), "3 2");
}

TEST(XmlQueryPath, WalksSiblingsPastCommentsAndEmptyElements) {
    XmlPartReader p(kQuerySheet);
    ASSERT_EQ(QueryIn(p, "/worksheet/sheetData/row"), kQelOk);
    std::string rows = AttrOf(p, "r");
    // Each row is read down to its end (a failed "c" query there) before the next is looked for.
    for (;;) {
        if (p.token.kind == kXmlTokenStartTag) {
            while (QueryIn(p, "c") == kQelOk) {
                rows += "," + AttrOf(p, "r");
                ASSERT_EQ(LeaveIn(p, "c"), kQelOk);
            }
            EXPECT_EQ(p.Describe(), "4 row");
        }
        if (QueryIn(p, "row") != kQelOk) break;
        rows += " " + AttrOf(p, "r");
    }
    EXPECT_EQ(rows, "1,A1,B1 2 3,A3");
    // The failed query ended at sheetData's end tag; the next token is its sibling.
    EXPECT_EQ(p.Describe(), "4 sheetData");
    EXPECT_EQ(p.Next(), "5 pageMargins");
}

TEST(XmlQueryPath, MissingChildStopsAfterTheParentsEndTag) {
    XmlPartReader p("<a><b><x/><y>t</y></b><c/><d></d><e/></a><after/>");
    ASSERT_EQ(QueryIn(p, "/a/b"), kQelOk);
    EXPECT_EQ(QueryIn(p, "z"), generalErrItemNotFound);
    EXPECT_EQ(p.Describe(), "4 b");
    // From there nothing more of b is found: the elements after it are passed over, whatever their
    // form, up to the end of b's parent.
    EXPECT_EQ(QueryIn(p, "y"), generalErrItemNotFound);
    EXPECT_EQ(p.Describe(), "4 a");
    EXPECT_EQ(p.Next(), "5 after");
}

TEST(XmlQueryPath, SiblingWalkPassesOverOtherElementsInEitherForm) {
    XmlPartReader p("<Types><Default Extension=\"rels\"/><Override PartName=\"/a\"/><Default Extension=\"xml\"/>"
                    "<Default Extension=\"png\"></Default><Override PartName=\"/b\"/></Types>");
    ASSERT_EQ(QueryIn(p, "/Types"), kQelOk);
    std::string names;
    while (QueryIn(p, "Override") == kQelOk) names += AttrOf(p, "PartName");
    EXPECT_EQ(names, "/a/b");
    EXPECT_EQ(p.Describe(), "4 Types");
}

TEST(XmlQueryPath, FailuresAndTheirCodes) {
    struct Case {
        const char* xml;
        const char* first; // absolute query made first, or ""
        const char* path;
        QelError result;
        const char* next; // the next token after the query
    } cases[] = {
        // Forward only: an element already passed is not found again.
        {"<a><b/><c/></a>", "/a/c", "b", generalErrItemNotFound, "result 2"},
        {"<a><b/></a>", "", "/b", generalErrItemNotFound, "result 2"},
        // Stray text, comments and processing instructions are passed over.
        {"<a>text<?pi x?><!--c--><b/></a>", "/a", "b", kQelOk, "4 a"},
        {"<a><v></v></a>", "/a", "v/text()", generalErrItemNotFound, "4 a"},
        // Brackets are refused before anything is read.
        {"<a><b i=\"1\"/></a>", "/a", "b[@i=%d]", generalErrUnknownError, "5 b"},
        // The part ends inside the context element.
        {"<a><b>", "/a", "c", generalErrItemNotFound, "result 2"},
        // A tag cut off by the end of the part is the tokenizer's own result.
        {"<a><b x=\"1", "/a", "c", kXmlResultTruncated, "result 4"},
        {"<a><b/></a>", "/a", "", kQelOk, "5 b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.xml) + " " + c.path);
        XmlPartReader p(c.xml);
        if (*c.first) {
            ASSERT_EQ(QueryIn(p, c.first), kQelOk);
        }
        EXPECT_EQ(QueryIn(p, c.path), c.result);
        EXPECT_EQ(p.Next(), c.next);
    }
}

TEST(XmlLeavePath, LeavesInnermostFirstAndSkipsNestedNamesakes) {
    XmlPartReader p("<c:pt><c:v><c:v>inner</c:v>tail</c:v><n/></c:pt><c:pt idx=\"2\"/>");
    EXPECT_EQ(p.Next(), "2 c:pt");
    EXPECT_EQ(p.Next(), "2 c:v");
    ASSERT_EQ(LeaveIn(p, "c:v/c:pt"), kQelOk);
    EXPECT_EQ(p.Describe(), "4 c:pt");
    EXPECT_EQ(p.Next(), "5 c:pt");
    EXPECT_EQ(LeaveIn(p, "/c:pt/x"), generalErrItemNotFound);
}

TEST(XmlLeavePath, AnElementWhoseLastTagWasReadIsAlreadyLeft) {
    // After an empty tag, or after a failed query that stopped on the end tag, leaving that element
    // must not run on through its siblings.
    XmlPartReader p("<fills><fill><gradientFill/></fill><fill><patternFill/></fill></fills>");
    ASSERT_EQ(QueryIn(p, "/fills/fill"), kQelOk);
    EXPECT_EQ(QueryIn(p, "patternFill"), generalErrItemNotFound);
    EXPECT_EQ(p.Describe(), "4 fill");
    ASSERT_EQ(LeaveIn(p, "fill"), kQelOk);
    ASSERT_EQ(QueryIn(p, "fill/patternFill"), kQelOk);
    ASSERT_EQ(LeaveIn(p, "patternFill/fill"), kQelOk);
    EXPECT_EQ(p.Next(), "4 fills");
}

TEST(XmlReadElementText, DecodesTheNextTextOrRefusesAnythingElse) {
    XmlPartReader p("<a><t>R&amp;D\r\nline</t><t/><t></t></a>");
    ASSERT_EQ(QueryIn(p, "/a/t"), kQelOk);
    SmallStr s;
    SmallStrInit(&s);
    ASSERT_EQ(XmlReadElementText(&p.tokenizer, &s, 1, 1), kQelOk);
    EXPECT_STREQ(SmallStrNarrow(&s), "R&D line");
    ASSERT_EQ(LeaveIn(p, "t"), kQelOk);
    ASSERT_EQ(QueryIn(p, "t"), kQelOk);
    EXPECT_EQ(XmlReadElementText(&p.tokenizer, &s, 0, 0), generalErrItemNotFound); // the next tag
    EXPECT_EQ(XmlReadElementText(&p.tokenizer, &s, 0, 0), generalErrItemNotFound); // </t>
    EXPECT_EQ(XmlReadElementText(&p.tokenizer, &s, 0, 0), generalErrItemNotFound); // </a>
    EXPECT_EQ(XmlReadElementText(&p.tokenizer, &s, 0, 0), generalErrItemNotFound); // end of part
    SmallStrFree(&s);
}

TEST(XmlElementGetters, ReadNamesExactlyAndNumbersInTheCLocale) {
    XmlPartReader p("<c r:id=\"rId7\" id=\"x\" n=\" -12abc\" big=\"99999999999\" d=\"1.5e3\" e=\"  -2.25\" "
                    "h=\"FF4F81BD\" h6=\"4f81bd\" bad=\"zz\" huge=\"1e999\" tiny=\"1e-999\"/>");
    ASSERT_EQ(QueryIn(p, "/c"), kQelOk);
    EXPECT_EQ(AttrOf(p, "r:id"), "rId7");
    EXPECT_EQ(AttrOf(p, "id"), "x");
    EXPECT_EQ(AttrOf(p, "r"), "(none)");

    int32_t i = 5;
    EXPECT_EQ(XmlElementGetIntAttribute(&p.token, "n", &i), kQelOk);
    EXPECT_EQ(i, -12);
    EXPECT_EQ(XmlElementGetIntAttribute(&p.token, "big", &i), kQelOk);
    EXPECT_EQ(i, -1);
    i = 5;
    EXPECT_EQ(XmlElementGetIntAttribute(&p.token, "missing", &i), generalErrItemNotFound);
    EXPECT_EQ(i, 5);

    // Read with '.' under a locale whose decimal separator is ',' too.
    const char* old = setlocale(LC_NUMERIC, nullptr);
    std::string saved = old ? old : "C";
    bool german = setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    double d = 0;
    EXPECT_EQ(XmlElementGetDoubleAttribute(&p.token, "d", &d), kQelOk);
    EXPECT_EQ(d, 1500.0);
    EXPECT_EQ(XmlElementGetDoubleAttribute(&p.token, "e", &d), kQelOk);
    EXPECT_EQ(d, -2.25);
    EXPECT_EQ(XmlElementGetDoubleAttribute(&p.token, "bad", &d), kQelOk);
    EXPECT_EQ(d, 0.0);
    EXPECT_EQ(XmlElementGetDoubleAttribute(&p.token, "huge", &d), kQelOk);
    EXPECT_TRUE(std::isinf(d));
    EXPECT_EQ(XmlElementGetDoubleAttribute(&p.token, "tiny", &d), kQelOk);
    EXPECT_EQ(d, 0.0);
    EXPECT_EQ(XmlElementGetDoubleAttribute(&p.token, "missing", &d), generalErrItemNotFound);
    setlocale(LC_NUMERIC, saved.c_str());
    if (!german) GTEST_LOG_(INFO) << "de_DE.UTF-8 is not installed: numbers checked in the C locale only";

    CellColor color{};
    EXPECT_EQ(XmlElementGetHexColorAttribute(&p.token, "h", &color), kQelOk);
    EXPECT_EQ(color.bytes[0], 255);
    EXPECT_EQ(color.bytes[1], 0x4F);
    EXPECT_EQ(color.bytes[2], 0x81);
    EXPECT_EQ(color.bytes[3], 0xBD);
    EXPECT_EQ(XmlElementGetHexColorAttribute(&p.token, "h6", &color), kQelOk);
    EXPECT_EQ(color.bytes[0], 0);
    EXPECT_EQ(color.bytes[3], 0xBD);
    EXPECT_EQ(XmlElementGetHexColorAttribute(&p.token, "missing", &color), generalErrItemNotFound);
}

TEST(XmlResolvePartPath, TargetsAgainstTheirFolder) {
    struct Case {
        const char* folder;
        const char* target;
        const char* path; // null: names no part
    } cases[] = {
        {"xl/", "worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
        {"xl/worksheets/", "../comments1.xml", "xl/comments1.xml"},
        {"xl/drawings", "../charts/chart1.xml", "xl/charts/chart1.xml"},
        {"xl/drawings", "chart1.xml", "xl/drawings/chart1.xml"},
        {"", "xl/workbook.xml", "xl/workbook.xml"},
        // From the package root, as openpyxl writes workbook targets.
        {"xl/", "/xl/worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
        // Entities are decoded; the spreadsheet's _xHHHH_ form is no part of a name.
        {"xl/", "media/R&amp;D_x0041_.png", "xl/media/R&D_x0041_.png"},
        // Nothing before the package root, and no addresses.
        {"xl/worksheets", "../../../x.xml", nullptr},
        {"xl/", "../../x.xml", nullptr},
        {"xl/", "http://example.com/a.xml", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " + " + c.target);
        RcStr* path = reinterpret_cast<RcStr*>(&path);
        QelError e = XmlResolvePartPath(&path, c.target, c.folder);
        if (!c.path) {
            EXPECT_EQ(e, generalErrItemNotFound);
            EXPECT_EQ(path, nullptr);
            continue;
        }
        ASSERT_EQ(e, kQelOk);
        EXPECT_STREQ(RcStrText(path), c.path);
        EXPECT_EQ(path->refCount, 1u);
        RcStrRelease(&path);
    }
    ScopedFailingPool pool;
    pool.FailAt(1, true);
    RcStr* path = nullptr;
    EXPECT_EQ(XmlResolvePartPath(&path, std::string(300, 'a').c_str(), "xl/"), generalErrMemoryError);
    EXPECT_EQ(path, nullptr);
    pool.Heal();
}

// A reader starts the package's one tokenizer again on each part (XmlTokenizerStart): in the middle
// of an element, nothing of the first part is left, and the input buffer is kept.
TEST(XmlQueryPath, RestartInTheMiddleOfAPart) {
    XmlPartReader p("<a x=\"1\" y=\"2\"><b z=\"3\">text");
    ASSERT_EQ(QueryIn(p, "/a/b"), kQelOk);
    EXPECT_EQ(p.token.attributeCount, 1u);
    uint8_t* buffer = p.tokenizer.inputBuffer;
    std::string second = "<?xml version=\"1.0\"?><c only=\"1\"><d/></c>";
    ChunkReader reader;
    reader.data = &second;
    ASSERT_EQ(XmlTokenizerStart(&p.tokenizer, &ChunkReader::Read, &reader), 0u);
    ASSERT_EQ(XmlTokenizerStart(&p.tokenizer, &ChunkReader::Read, &reader), 0u);
    EXPECT_EQ(p.tokenizer.inputBuffer, buffer);
    ASSERT_EQ(QueryIn(p, "/c"), kQelOk);
    EXPECT_EQ(p.token.attributeCount, 1u);
    EXPECT_EQ(AttrOf(p, "only"), "1");
    EXPECT_EQ(AttrOf(p, "x"), "(none)");
    EXPECT_EQ(p.token.depth, 0);
    ASSERT_EQ(QueryIn(p, "d"), kQelOk);
}

// A query that skips an element reads on in the tokenizer's buffers, which may move as a long text
// grows them: the caller's token must not keep pointing into the old ones.
TEST(XmlQueryPath, TokenHoldsNothingStaleAfterASkip) {
    XmlPartReader p("<a><b x=\"1\">" + std::string(20000, 't'));
    ASSERT_EQ(QueryIn(p, "/a"), kQelOk);
    ASSERT_EQ(QueryIn(p, "b"), kQelOk);
    ASSERT_EQ(AttrOf(p, "x"), "1");
    XmlPartReader q("<a><b x=\"1\">" + std::string(20000, 't'));
    ASSERT_EQ(QueryIn(q, "/a"), kQelOk);
    EXPECT_EQ(QueryIn(q, "c"), kXmlResultTruncated); // b is skipped into the cut-off text
    EXPECT_EQ(q.token.textLength, 0u);
    EXPECT_EQ(AttrOf(q, "x"), "(none)");
    EXPECT_EQ(q.Describe(), "2 ");
}
