// A new user's whole session in the running program, one input script per workbook: numbers and a
// formula typed, a range formatted (currency, bold, a fill), two rows inserted, a find, a chart
// made with the wizard, save and save as. The saved files are read back with the suite's own
// reader; a run killed halfway is replayed from its journal at the next start.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sheet/app/SheetAppFormatGather.h"
#include "sheet/app/SheetAppHost.h"
#include "sheet/app/tests/TallionOpenedWorkbook.h"
#include "sheet/app/tests/TallionTestSupport.h"
#include "sheet/edit/EditSession.h"
#include "workbook/engine/charts/ChartBuild.h"
#include "workbook/engine/charts/ChartModel.h"
#include "workbook/engine/CellInfo.h"
#include "workbook/engine/CellText.h"
#include "workbook/engine/CellValue.h"
#include "workbook/document/Document.h"
#include "workbook/base/EngineLocale.h"
#include "workbook/base/MemPool.h"
#include "workbook/document/DocumentCharts.h"
#include "workbook/document/DocumentServices.h"
#include "wince/Files.h"
#include "wince/Kernel.h"
#include "wince/testing/TestInk.h"

namespace {

constexpr int kFile = 0, kEdit = 1, kInsert = 3, kFormat = 4, kTools = 5, kSheets = 6;
constexpr int kSave = 2, kSaveAs = 3, kFind = 8, kGoTo = 10, kShift = 5, kCells = 0, kNumber = 1, kChart = 4;
// The formatting dialog at 240 x 320: the font page's Bold box, the colour tab and the fill
// button; in the picker, five rows up from white (the last of six to a row) is orange, 0x0066FF.
constexpr const char* kTapBold = "tap 40 117\n";
constexpr const char* kTapColourTab = "tap 60 284\n";
constexpr const char* kTapFillButton = "tap 50 65\n";
constexpr const char* kKeysOrange = "key up\nkey up\nkey up\nkey up\nkey up\n";


std::string GoTo(const std::string& cell) {
    return MenuKeys({kEdit, kGoTo}) + "text \"" + cell + "\"\nkey softkey1\nwait 300\n";
}

std::string Type(const std::string& cell, const std::string& text) {
    std::string escaped;
    for (char c : text)
        escaped += c == '"' ? std::string("\\\"") : std::string(1, c);
    return GoTo(cell) + "text \"" + escaped + "\"\nkey enter\nwait 200\n";
}

// Shift mode on, the moves, Shift mode off: a range from the active cell.
std::string Extend(int right, int down) {
    std::string keys = MenuKeys({kTools, kShift});
    for (int i = 0; i < right; ++i)
        keys += "key right\n";
    for (int i = 0; i < down; ++i)
        keys += "key down\n";
    return keys + "wait 200\n" + MenuKeys({kTools, kShift});
}

// The first part of the session: entries and their formats.
std::string Entries() {
    return Type("A12", "Savings") + Type("B12", "250") + Type("C12", "300") + Type("D12", "275") +
           Type("E12", "=SUM(B12:D12)");
}

std::string Formats() {
    return GoTo("B12") + Extend(3, 0) + MenuKeys({kFormat, kNumber}) + "key down\nkey down\nwait 100\n" +
           "key softkey1\nwait 400\n" + MenuKeys({kFormat, kCells}) + kTapBold + kTapColourTab +
           "wait 200\n" + kTapFillButton + "wait 300\n" + kKeysOrange +
           "wait 100\nkey softkey1\nwait 300\nkey softkey1\nwait 400\n";
}

std::string RestOfSession(const std::string& findText, const std::string& chartFrom) {
    return GoTo("A4") + MenuKeys({kInsert, 0}) + "key enter\nwait 300\ntext \"2\"\nkey softkey1\nwait 400\n" +
           Type("J30", "9") + Type("J31", "4") + GoTo("J30") + Extend(0, 1) + MenuKeys({kTools, 0}) +
           "wait 400\nkey softkey1\nwait 500\n" + GoTo("A1") + MenuKeys({kEdit, kFind}) + "text \"" + findText + "\"\nkey softkey1\nwait 400\n" +
           "dump @/found.dump\n" + GoTo(chartFrom) + Extend(2, 2) + MenuKeys({kInsert, kChart}) +
           "key softkey1\nwait 300\nkey softkey1\nwait 300\nkey softkey1\nwait 800\ndump @/chart.dump\n" +
           "key softkey1\nwait 500\n" + MenuKeys({kFile, kSave}) + "wait 800\n" + MenuKeys({kFile, kSaveAs}) +
           "wait 500\ntext \"renamed\"\nkey softkey1\nwait 1000\ndump @/saved.dump\n";
}

class ReadBack : public TallionOpenedWorkbook {
public:
    // The cell's edit text on the sheet with that name.
    std::string Text(const std::u16string& sheetName, const char* cell) {
        Sheet* sheet = DocumentFindSheet(document, sheetName.c_str(), -1);
        uint32_t column = uint32_t(cell[0] - 'A'), row = uint32_t(atoi(cell + 1) - 1);
        bool exists = false;
        WCHAR* text = nullptr;
        std::string narrow;
        if (sheet &&
            SheetGetCellEditText(document, sheet, column, row, &locale, &exists, &text, nullptr, nullptr) ==
                kQelOk &&
            text) {
            for (const WCHAR* p = text; *p; ++p)
                narrow += char(*p);
            EngineFree(text);
        }
        return narrow;
    }
    FormatGathered Format(const std::u16string& sheetName, const char* cell) {
        FormatGathered g;
        Sheet* sheet = DocumentFindSheet(document, sheetName.c_str(), -1);
        const int32_t column = cell[0] - 'A', row = atoi(cell + 1) - 1;
        EXPECT_EQ(FormatGatherFonts(sheet, CellRange{row, column, row, column}, &locale, &g, nullptr),
                  kQelOk);
        return g;
    }
    NumberFormatKind Kind(const std::u16string& sheetName, const char* cell) {
        FormatNumberGathered n;
        Sheet* sheet = DocumentFindSheet(document, sheetName.c_str(), -1);
        const int32_t column = cell[0] - 'A', row = atoi(cell + 1) - 1;
        EXPECT_EQ(FormatGatherNumber(sheet, CellRange{row, column, row, column}, &locale, &n, nullptr),
                  kQelOk);
        return n.info.read;
    }
    // The cell's value as the peers print it: a whole number without a point, a text as it is.
    std::string Shown(const std::u16string& sheetName, const char* cell) {
        Sheet* sheet = DocumentFindSheet(document, sheetName.c_str(), -1);
        CellInfo info;
        CellInfoInit(&info);
        info.flags = kCellInfoKeepHandle;
        std::string out;
        const Value* v = nullptr;
        if (sheet &&
            SheetLookupCell(sheet, uint32_t(cell[0] - 'A'), uint32_t(atoi(cell + 1) - 1), &info, &locale) ==
                kQelOk &&
            (info.flags & kCellInfoExists) && info.handle &&
            CellValueGetResult(&info.handle->value, &v) == kQelOk && v) {
            char buffer[64];
            if (v->type == kValueNumber || v->type == kValueInt) {
                const double d = v->type == kValueInt ? v->integer : v->number;
                snprintf(buffer, sizeof buffer, "%.15g", d);
                out = buffer;
            } else if (v->type == kValueText && v->text) {
                for (const WCHAR* p = v->text; *p; ++p)
                    out += char(*p);
            }
        }
        CellInfoRelease(&info);
        return out;
    }
    uint32_t Category(const std::u16string& sheetName, const char* cell) {
        FormatNumberGathered n;
        Sheet* sheet = DocumentFindSheet(document, sheetName.c_str(), -1);
        const int32_t column = cell[0] - 'A', row = atoi(cell + 1) - 1;
        EXPECT_EQ(FormatGatherNumber(sheet, CellRange{row, column, row, column}, &locale, &n, nullptr),
                  kQelOk);
        return n.info.read.category;
    }
    // The cell's text as the sheet shows it, in its number format (not fitted to the column).
    std::string Displayed(const std::u16string& sheetName, const char* cell) {
        Sheet* sheet = DocumentFindSheet(document, sheetName.c_str(), -1);
        CellInfo info;
        CellInfoInit(&info);
        info.flags = kCellInfoKeepHandle | kCellInfoNumberFormat;
        std::string out;
        if (sheet &&
            SheetLookupCell(sheet, uint32_t(cell[0] - 'A'), uint32_t(atoi(cell + 1) - 1), &info, &locale) ==
                kQelOk &&
            (info.flags & kCellInfoExists) && info.handle) {
            CellDisplayRequest request{};
            request.value = &info.handle->value;
            request.formatCode = info.numberFormatCode;
            request.flags = DocumentUses1904Dates(document) ? 1 : 0;
            request.locale = &locale;
            if (CellFormatForDisplay(&request) == kQelOk && request.text) {
                for (const WCHAR* p = request.text; *p; ++p)
                    out += char(*p);
                EngineFree(request.text);
            }
        }
        CellInfoRelease(&info);
        return out;
    }
    // Each chart sheet's chart as "type series-count", in sheet order.
    std::vector<std::string> Charts() {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < DocumentGetSheetCount(document); ++i) {
            Sheet* sheet = DocumentGetSheet(document, i);
            if (SheetGetType(sheet) != 2)
                continue;
            ChartModel* model = nullptr;
            uint32_t fromFile = 0;
            if (SheetLoadChart(sheet, &model, &fromFile, -1) != kQelOk || !model) {
                out.push_back("unreadable");
                continue;
            }
            out.push_back(std::to_string(model->type) + " " + std::to_string(model->series.count));
            if (fromFile) {
                ChartFree(model);
                EngineFree(model);
            }
        }
        return out;
    }
    uint32_t ChartSheets() {
        uint32_t n = 0;
        for (uint32_t i = 0; i < DocumentGetSheetCount(document); ++i)
            if (SheetGetType(DocumentGetSheet(document, i)) == 2)
                ++n;
        return n;
    }
};

class TallionWorkflowTest : public TallionProcessTest {
protected:
    // The workbook of that kind ("xlsx", "xls") saved by the committed whole session, placed as
    // "\My Documents\NAME.kind" and opened.
    void OpenSavedWorkflow(const char* kind, const char* name, ReadBack* book);
};

} // namespace

// The sample budget (.xlsx) and the corpus's SampleSS.xls: the whole session, then the renamed copy
// read back. Rows 4-5 are the two inserted rows, so the typed row 12 is row 14 in the saved file
// and the cells below row 3 move down by two; J30:J31, typed after the insert as 9 and 4, are
// sorted to 4 and 9.
TEST_F(TallionWorkflowTest, AWholeSessionFromStartToSaveAs) {
    struct Case {
        const char* name;
        std::string source;
        const char* extension;
        std::u16string sheet;
        const char* find;
        const char* found; // where the find lands after the insert
        const char* chartFrom;
        std::map<std::string, std::string> texts; // cells of the saved copy
        std::string prelude;                      // to the sheet of the session
    } cases[] = {
        {"budget",
         BinaryDir() + "/samples/sample.xlsx",
         ".xlsx",
         u"Budget",
         "Leisure",
         "A9",
         "A2",
         {{"A3", "Rent"}, {"A4", ""}, {"A6", "Food"}, {"E6", "=SUM(B6:D6)"}, {"J30", "4"}, {"J31", "9"}}},
        {"sampless",
         CorpusPath("ole2/xls/SampleSS.xls"),
         ".xls",
         u"First Sheet",
         "Savings",
         "A14",
         "B14",
         {{"A1", "Test spreadsheet"}, {"A4", ""}, {"A6", "This one is red"}, {"J30", "4"}, {"J31", "9"}},
         // It opens on its second sheet.
         MenuKeys({kSheets, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes;
        if (c.source.empty() || !ReadHostFile(c.source, bytes)) {
            if (std::string(c.name) == "budget")
                ADD_FAILURE() << "the build made no sample";
            continue;
        }
        const std::string name = std::string(c.name) + c.extension;
        WriteHostFile(device_.Root() + "/My Documents/" + name, bytes);
        for (const char* dump : {"found.dump", "chart.dump", "saved.dump"})
            unlink(Path(dump).c_str());
        // The run before was killed with its workbook open: without this the next start would
        // reopen that one first.
        SetTallionString(u"OpenFilePath", u"");
        SetTallionDword(u"OpenFileCompleted", 0);
        SetTallionDword(u"ErrorOrCrashOccurred", 0);
        RunUntil(c.name,
                 "wait 1500\n" + c.prelude + Entries() + Formats() + RestOfSession(c.find, c.chartFrom),
                 {"\\My Documents\\" + name}, "saved.dump");
        if (c.found)
            EXPECT_EQ(TallionField(TallionLines(Path("found.dump")), "TALLIONNAMEBOX", "text"),
                      std::string("\"") + c.found + "\"");
        const std::string renamed = std::string("\\My Documents\\renamed") + c.extension;
        ASSERT_TRUE(TallionFileExists(HostOf(renamed))) << Dump("saved.dump");
        {
            ReadBack book;
            ASSERT_TRUE(book.Open(std::u16string(renamed.begin(), renamed.end())));
            for (const auto& [cell, text] : c.texts)
                EXPECT_EQ(book.Text(c.sheet, cell.c_str()), text) << cell;
            EXPECT_EQ(book.Text(c.sheet, "A14"), "Savings");
            EXPECT_EQ(book.Text(c.sheet, "C14"), "300");
            EXPECT_EQ(book.Text(c.sheet, "E14"), "=SUM(B14:D14)");
            for (const char* cell : {"B14", "E14"}) {
                SCOPED_TRACE(cell);
                const FormatGathered f = book.Format(c.sheet, cell);
                EXPECT_EQ(f.bold, kFormatOn);
                EXPECT_EQ(f.fill, RGB(0xFF, 0x66, 0));
                EXPECT_EQ(book.Category(c.sheet, cell), uint32_t(kFormatCurrency));
            }
            EXPECT_EQ(book.ChartSheets(), 1u);
        }
        // The file saved in place before the save as holds the same session.
        ReadBack first;
        const std::string original = "\\My Documents\\" + name;
        ASSERT_TRUE(first.Open(std::u16string(original.begin(), original.end())));
        EXPECT_EQ(first.Text(c.sheet, "A14"), "Savings");
        DeleteFileW(std::u16string(renamed.begin(), renamed.end()).c_str());
    }
}

// Killed halfway through the session (after the entries, before any save): the next start reopens
// the budget and its journal gives back every completed entry.
TEST_F(TallionWorkflowTest, KilledHalfwayTheJournalReplaysTheEntries) {
    std::string bytes;
    ASSERT_TRUE(ReadHostFile(BinaryDir() + "/samples/sample.xlsx", bytes));
    WriteHostFile(device_.Root() + "/My Documents/halfway.xlsx", bytes);
    RunUntil("halfway", "wait 1500\n" + Entries() + GoTo("B12") + Extend(3, 0) + "dump @/half.dump\n",
             {"\\My Documents\\halfway.xlsx"}, "half.dump");
    std::string now;
    ASSERT_TRUE(ReadHostFile(HostOf("\\My Documents\\halfway.xlsx"), now));
    EXPECT_EQ(now, bytes) << "nothing was saved before the kill";
    auto cellAt = [&](const std::string& dump) {
        for (const std::string& line : TallionLines(Path(dump)))
            if (line.find("Edit id=0") != std::string::npos &&
                line.find("style=0x50801004") != std::string::npos)
                return TallionField({line}, "Edit", "text");
        return std::string("?");
    };
    RunUntil("replayed",
             "wait 1500\n" + GoTo("A12") + "dump @/a12.dump\n" + GoTo("D12") + "dump @/d12.dump\n" +
                 GoTo("E12") + "dump @/e12.dump\n",
             {}, "e12.dump");
    EXPECT_EQ(cellAt("a12.dump"), "\"Savings\"");
    EXPECT_EQ(cellAt("d12.dump"), "\"275\"");
    EXPECT_EQ(cellAt("e12.dump"), "\"=SUM(B12:D12)\"");
}

namespace {

struct PeerRow {
    std::string file, cell, what, peer;
};

std::vector<PeerRow> PeerRows() {
    std::vector<PeerRow> rows;
    for (const std::string& line :
         TallionLines(SourceDir() + "/sheet/app/tests/data/tallion/workflow_peers.tsv")) {
        if (line.empty() || line[0] == '#')
            continue;
        PeerRow r;
        size_t a = line.find('\t'), b = line.find('\t', a + 1), c = line.find('\t', b + 1);
        r.file = line.substr(0, a), r.cell = line.substr(a + 1, b - a - 1),
        r.what = line.substr(b + 1, c - b - 1);
        r.peer = line.substr(c + 1);
        rows.push_back(r);
    }
    return rows;
}

// LibreOffice's report (make_workflow_libreoffice.py) in the same rows.
std::vector<PeerRow> LibreOfficeRows() {
    std::vector<PeerRow> rows;
    for (const std::string& line :
         TallionLines(SourceDir() + "/sheet/app/tests/data/tallion/workflow_libreoffice.tsv")) {
        if (line.empty() || line[0] == '#')
            continue;
        const std::vector<std::string> f = SplitTabs(line);
        if (f.size() >= 3)
            rows.push_back(PeerRow{f[0], f[1], f[2], f.size() > 3 ? f[3] : std::string()});
    }
    return rows;
}

std::u16string Wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

void TallionWorkflowTest::OpenSavedWorkflow(const char* kind, const char* name, ReadBack* book) {
    std::string bytes;
    ASSERT_TRUE(ReadHostFile(SourceDir() + "/sheet/app/tests/data/tallion/workflow_saved." + kind, bytes));
    const std::string device = std::string("\\My Documents\\") + name + "." + kind;
    WriteHostFile(HostOf(device), bytes);
    ASSERT_TRUE(book->Open(Wide(device)));
}

} // namespace

// The two workbooks Tallion saved at the end of a whole session (committed), read with the suite's
// reader, give what openpyxl, xlrd and ssconvert read in them (the committed report of
// make_workflow_peers.py): texts and formulas, number-format categories and decimals, bold, fills
// and the values the cells show.
TEST_F(TallionWorkflowTest, TheSavedFilesReadAsThePeersReadThem) {
    const std::vector<PeerRow> rows = PeerRows();
    ASSERT_GT(rows.size(), 60u);
    for (const char* kind : {"xlsx", "xls"}) {
        SCOPED_TRACE(kind);
        ReadBack book;
        ASSERT_NO_FATAL_FAILURE(OpenSavedWorkflow(kind, "saved", &book));
        const std::u16string sheet = std::string(kind) == "xlsx" ? u"Budget" : u"First Sheet";
        for (const PeerRow& r : rows) {
            if (r.file != kind || r.cell == "-")
                continue;
            SCOPED_TRACE(r.cell + " " + r.what);
            const std::string ours = book.Text(sheet, r.cell.c_str());
            if (r.what == "value" && (ours.empty() || ours[0] != '=' || std::string(kind) == "xlsx")) {
                EXPECT_EQ(ours, r.peer);
            } else if (r.what == "shown") {
                EXPECT_EQ(book.Shown(sheet, r.cell.c_str()), r.peer);
            } else if (r.what == "bold") {
                EXPECT_EQ(book.Format(sheet, r.cell.c_str()).bold, r.peer == "1" ? kFormatOn : kFormatOff);
            } else if (r.what == "fill") {
                const COLORREF fill = book.Format(sheet, r.cell.c_str()).fill;
                char hex[8];
                snprintf(hex, sizeof hex, "%02X%02X%02X", GetRValue(fill), GetGValue(fill), GetBValue(fill));
                EXPECT_EQ(fill == RGB(255, 255, 255) ? std::string("none") : std::string(hex), r.peer);
            } else if (r.what == "format") {
                NumberFormatInfo peer;
                NumberFormatInfoInit(&peer);
                const std::u16string code = Wide(r.peer);
                NumberFormatClassify(&peer, code.c_str(), &book.locale);
                const NumberFormatKind ours = book.Kind(sheet, r.cell.c_str());
                EXPECT_EQ(ours.category, peer.read.category);
                EXPECT_EQ(ours.decimals, peer.read.decimals);
            }
        }
    }
    // The merged title and the chart of the .xlsx.
    for (const PeerRow& r : rows)
        if (r.file == "xlsx" && r.what == "merged")
            EXPECT_EQ(r.peer, "A1:G1");
    ReadBack xlsx;
    ASSERT_TRUE(xlsx.Open(u"\\My Documents\\saved.xlsx"));
    EXPECT_EQ(xlsx.ChartSheets(), 1u);
}

// The same two workbooks as LibreOffice reads them (the committed report of
// make_workflow_libreoffice.py): each checked cell's formula text (or constant) and its shown text,
// and each chart's type and series count, against the suite's reader.
TEST_F(TallionWorkflowTest, TheSavedFilesReadAsLibreOfficeReadsThem) {
    const std::vector<PeerRow> rows = LibreOfficeRows();
    ASSERT_GT(rows.size(), 30u);
    const std::map<std::string, int> types{{"PieDiagram", kChartPie},   {"BarDiagram", kChartBar},
                                           {"XYDiagram", kChartScatter}, {"LineDiagram", kChartLine},
                                           {"AreaDiagram", kChartArea}};
    for (const char* kind : {"xlsx", "xls"}) {
        SCOPED_TRACE(kind);
        ReadBack book;
        ASSERT_NO_FATAL_FAILURE(OpenSavedWorkflow(kind, "office", &book));
        const std::u16string sheet = std::string(kind) == "xlsx" ? u"Budget" : u"First Sheet";
        const std::vector<std::string> charts = book.Charts();
        std::vector<std::string> peerCharts;
        std::string chartCount;
        for (const PeerRow& r : rows) {
            if (r.file != kind)
                continue;
            SCOPED_TRACE(r.cell + " " + r.what);
            if (r.what == "formula") {
                EXPECT_EQ(book.Text(sheet, r.cell.c_str()), r.peer);
            } else if (r.what == "shown") {
                EXPECT_EQ(book.Displayed(sheet, r.cell.c_str()), r.peer);
            } else if (r.what == "type") {
                ASSERT_TRUE(types.count(r.peer)) << r.peer;
                peerCharts.push_back(std::to_string(types.at(r.peer)));
            } else if (r.what == "series") {
                ASSERT_FALSE(peerCharts.empty());
                peerCharts.back() += " " + r.peer;
            } else if (r.what == "charts") {
                chartCount = r.peer;
            }
        }
        EXPECT_EQ(std::to_string(charts.size()), chartCount);
        EXPECT_EQ(charts, peerCharts);
    }
}

// The build's sample in an SDL window under Xvfb shows the picture the headless run writes: the
// window (each pixel drawn two by two) read back from the X server with ImageMagick's import
// equals the headless screenshot pixel for pixel.
TEST_F(TallionWorkflowTest, TheWindowUnderXvfbShowsTheHeadlessPicture) {
    if (!HostCanRun("/usr/bin/Xvfb") || !HostCanRun("/usr/bin/import"))
        GTEST_SKIP() << "Xvfb or ImageMagick's import is not installed";
    std::string bytes;
    ASSERT_TRUE(ReadHostFile(BinaryDir() + "/samples/sample.xlsx", bytes)) << "the build made no sample";
    WriteHostFile(HostOf("\\My Documents\\sample.xlsx"), bytes);
    const std::vector<std::string> args{"\\My Documents\\sample.xlsx"};
    RunUntil("headless", "wait 1500\nshot @/headless.png\ndump @/headless.dump\n", args, "headless.dump");
    SetTallionString(u"OpenFilePath", u"");
    SetTallionDword(u"OpenFileCompleted", 0);

    TestXvfb xvfb;
    if (!xvfb.Started())
        GTEST_SKIP() << "Xvfb did not start";
    const std::string& name = xvfb.Display();
    const int program =
        Start("sdl", "wait 1500\ndump @/sdl.dump\nstay\n", args, "240x320",
              {{"TESSARY_DISPLAY", "sdl"}, {"DISPLAY", name}, {"ASAN_OPTIONS", "detect_leaks=0"}});
    const bool shown = WaitForTallionFile(Path("sdl.dump"), 60000);
    int grabbed = -1;
    if (shown) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        grabbed = system(("/usr/bin/import -display " + name + " -window root '" + Path("window.png") + "'").c_str());
    }
    EXPECT_EQ(KillChild(program), 128 + SIGKILL) << Errors("sdl");
    ASSERT_TRUE(shown) << Errors("sdl");
    ASSERT_EQ(grabbed, 0);

    TallionShot headless, window;
    ASSERT_TRUE(headless.Read(Path("headless.png")));
    ASSERT_TRUE(window.Read(Path("window.png")));
    ASSERT_EQ(headless.width, 240);
    // The window is the only thing on the black screen; the only thing allowed to differ is the edit's
    // blinking caret, shown in one picture and not in the other.
    std::set<std::pair<int, int>> differing;
    ASSERT_TRUE(headless.DoubledDifferences(window, &differing));
    EXPECT_TRUE(differing.empty() || TestCaretColumnOnly(differing)) << "differing at" << TestPixelList(differing);
    // And the picture is the sample's: text in the cell area below the headings.
    EXPECT_GT(headless.Count(30, 60, 230, 200, TallionDark), 200);
}

// formats.xlsx and formats.xls, B3 given through the formatting dialog with one OK: Courier 14 bold
// italic underlined, unlocked, a red text colour, centred and Currency; then saved. The saved
// workbooks read with the suite's reader give what openpyxl and xlrd read in the same session's
// files (format_saved.xlsx and .xls and the committed report of make_format_peers.py): the number
// format, font, size, bold, italic, underline, text and fill colours, alignment and locked, for B3
// and for B2 left as it was. The .xls cell's alignment page opens on General.
TEST_F(TallionWorkflowTest, TheDialogsFormatsReadAsThePeersReadThem) {
    const std::vector<std::string> fonts{"Arial", "Courier", "Times New Roman"};
    const std::vector<int> sizes{8, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 48, 72};
    const std::vector<std::string> aligns{"general", "left", "center", "right"};
    std::vector<PeerRow> rows;
    for (const std::string& line :
         TallionLines(SourceDir() + "/sheet/app/tests/data/tallion/format_peers.tsv")) {
        const std::vector<std::string> f = SplitTabs(line);
        if (!line.empty() && line[0] != '#' && f.size() == 4)
            rows.push_back(PeerRow{f[0], f[1], f[2], f[3]});
    }
    ASSERT_EQ(rows.size(), 40u);
    // Taps at 240 x 320: the font and size lists, the check boxes, the tabs, the text colour
    // button, the red swatch of the picker and the alignment list.
    const std::string script =
        "wait 1500\ntap 132 89\nkey down\nwait 100\n" + MenuKeys({4, 0}) +
        "tap 144 42\nwait 200\nkey down\nkey enter\nwait 100\n"
        "tap 106 68\nwait 200\nkey down\nkey down\nkey down\nkey enter\nwait 100\n"
        "tap 40 117\ntap 40 138\ntap 40 160\ntap 40 205\nwait 100\n"
        "tap 58 284\nwait 200\ntap 51 124\nwait 300\ntap 174 115\nwait 200\nkey softkey1\nwait 300\n"
        "tap 110 284\nwait 200\nkey down\nkey down\nwait 100\n"
        "tap 170 284\nwait 200\ndump @/NAME_align.dump\ntap 144 42\nwait 200\nkey down\nkey down\nkey enter\n"
        "wait 100\nkey softkey1\nwait 300\n" +
        MenuKeys({0, 2}) + "wait 800\ndump @/NAME_saved.dump\n";
    for (const char* kind : {"xlsx", "xls"}) {
        SCOPED_TRACE(kind);
        SetTallionString(u"OpenFilePath", u"");
        SetTallionDword(u"OpenFileCompleted", 0);
        std::remove(DataFile("Tallion_journal").c_str());
        std::string bytes;
        ASSERT_TRUE(ReadHostFile(SourceDir() + "/sheet/app/tests/data/tallion/formats." + kind, bytes));
        const std::string device = std::string("\\My Documents\\formatted.") + kind;
        WriteHostFile(HostOf(device), bytes);
        std::string s = script;
        for (size_t at; (at = s.find("NAME")) != std::string::npos;)
            s.replace(at, 4, kind);
        RunUntil(kind, s, {device}, std::string(kind) + "_saved.dump");
        EXPECT_EQ(TallionField(TallionLines(Path(std::string(kind) + "_align.dump")), "ComboBox id=1730", "sel"),
                  "0");
        ReadBack book;
        ASSERT_TRUE(book.Open(Wide(device)));
        for (const PeerRow& r : rows) {
            if (r.file != kind)
                continue;
            SCOPED_TRACE(r.cell + " " + r.what);
            const FormatGathered g = book.Format(u"Formats", r.cell.c_str());
            char hex[8];
            if (r.what == "format") {
                NumberFormatInfo peer;
                NumberFormatInfoInit(&peer);
                const std::u16string code = Wide(r.peer);
                NumberFormatClassify(&peer, code.c_str(), &book.locale);
                const NumberFormatKind ours = book.Kind(u"Formats", r.cell.c_str());
                EXPECT_EQ(ours.category, peer.read.category);
                EXPECT_EQ(ours.decimals, peer.read.decimals);
            } else if (r.what == "font") {
                const auto at = std::find(fonts.begin(), fonts.end(), r.peer);
                EXPECT_EQ(g.fontIndex, at == fonts.end() ? -1 : int32_t(at - fonts.begin()));
            } else if (r.what == "size") {
                const auto at = std::find(sizes.begin(), sizes.end(), atoi(r.peer.c_str()));
                ASSERT_NE(at, sizes.end());
                EXPECT_EQ(g.sizeIndex, int32_t(at - sizes.begin()));
            } else if (r.what == "bold" || r.what == "italic" || r.what == "underline" || r.what == "locked") {
                const uint8_t ours = r.what == "bold"     ? g.bold
                                     : r.what == "italic" ? g.italic
                                     : r.what == "locked" ? g.locked
                                                          : g.underline;
                EXPECT_EQ(ours, r.peer == "1" ? kFormatOn : kFormatOff);
            } else if (r.what == "colour" || r.what == "fill") {
                const COLORREF c = r.what == "colour" ? g.text : g.fill;
                snprintf(hex, sizeof hex, "%02X%02X%02X", GetRValue(c), GetGValue(c), GetBValue(c));
                const std::string none = r.what == "colour" ? "000000" : "FFFFFF";
                EXPECT_EQ(hex == none ? std::string("none") : std::string(hex), r.peer);
            } else if (r.what == "align") {
                const auto at = std::find(aligns.begin(), aligns.end(), r.peer);
                EXPECT_EQ(int32_t(g.alignment), at == aligns.end() ? int32_t(kFormatAlignOther)
                                                                   : int32_t(at - aligns.begin()));
            }
        }
    }
}

// The sample's two files are one workbook: the .xls made with xlwt holds the .xlsx's fonts (Arial 11, the
// title 14, bold where the .xlsx is), its header fill FFCC99, its column widths and its rows' heights.
TEST_F(TallionWorkflowTest, TheSamplesTwoFilesHoldTheSameFormats) {
    std::string xlsx, xls;
    ASSERT_TRUE(ReadHostFile(BinaryDir() + "/samples/sample.xlsx", xlsx)) << "the build made no sample";
    if (!ReadHostFile(BinaryDir() + "/samples/sample.xls", xls)) GTEST_SKIP() << "no sample.xls (python3-xlwt)";
    WriteHostFile(HostOf("\\My Documents\\twin.xlsx"), xlsx);
    WriteHostFile(HostOf("\\My Documents\\twin.xls"), xls);
    // What each file gives, read one after the other (one workbook is open in the engine at a time).
    struct Facts {
        std::vector<FormatGathered> formats;
        std::vector<std::string> texts;
        std::vector<uint32_t> columns, rows;
    };
    const char* const cells[] = {"A1", "A2", "B2", "A3", "B3", "G3", "A8", "E8"};
    auto read = [&](const std::u16string& path, Facts* facts) {
        ReadBack book;
        ASSERT_TRUE(book.Open(path));
        for (const char* cell : cells) {
            facts->formats.push_back(book.Format(u"Budget", cell));
            facts->texts.push_back(book.Text(u"Budget", cell));
        }
        Sheet* sheet = DocumentFindSheet(book.document, u"Budget", -1);
        ASSERT_NE(sheet, nullptr);
        for (uint32_t column = 0; column < 8; ++column) {
            uint32_t position = 0;
            facts->columns.push_back(SheetGetColumnPosition(sheet, column, &position));
            facts->columns.push_back(position);
        }
        for (uint32_t row = 0; row < 10; ++row) facts->rows.push_back(SheetGetRowPosition(sheet, row, nullptr));
    };
    Facts x, y;
    read(u"\\My Documents\\twin.xlsx", &x);
    read(u"\\My Documents\\twin.xls", &y);
    ASSERT_EQ(x.formats.size(), std::size(cells));
    ASSERT_EQ(y.formats.size(), std::size(cells));
    for (size_t k = 0; k < std::size(cells); ++k) {
        SCOPED_TRACE(cells[k]);
        EXPECT_EQ(x.formats[k].sizeIndex, y.formats[k].sizeIndex);
        EXPECT_EQ(x.formats[k].bold, y.formats[k].bold);
        EXPECT_EQ(x.formats[k].italic, y.formats[k].italic);
        EXPECT_EQ(x.formats[k].fill, y.formats[k].fill);
        EXPECT_EQ(x.formats[k].alignment, y.formats[k].alignment);
        EXPECT_EQ(x.texts[k], y.texts[k]);
    }
    EXPECT_EQ(x.formats[1].fill, RGB(0xFF, 0xCC, 0x99));
    EXPECT_EQ(x.columns, y.columns) << "column widths and positions";
    EXPECT_EQ(x.rows, y.rows) << "row heights";
}

// What `bash scripts/run.sh tallion` shows (the start script's headless run on the sample): the title, the
// header row bold (strokes at least 1.3 times as wide as the categories'), and every row's text inside its
// row, clear of the grid lines above and below it.
TEST_F(TallionWorkflowTest, TheRunScriptShowsTheBudgetWithEachRowsTextInsideItsRow) {
    // The build's own run folder, which no other test starts on at the same time (cmake/TestProperties.txt).
    const std::string command = "env -u DISPLAY -u TESSARY_DEVICE -u TESSARY_RUN_FOLDER -u TESSARY_INPUT "
                                "-u TESSARY_SCREENSHOT -u TESSARY_SCREEN -u TESSARY_INPUT_CLOCK TESSARY_DISPLAY=headless bash '" +
                                SourceDir() + "/scripts/start.sh' '" + BinaryDir() + "' tallion 2>&1";
    std::string output;
    ASSERT_EQ(RunHostCommand(command, &output), 0) << output;
    TallionShot shot;
    ASSERT_TRUE(shot.Read(BinaryDir() + "/run/tallion.png")) << output;
    // The rows' edges: the black lines of the row headings, read down their left side.
    std::vector<int> edges;
    auto black = [](const unsigned char* p) { return p[0] < 40 && p[1] < 40 && p[2] < 40; };
    for (int y = 0; y < shot.height; ++y)
        if (black(shot.At(3, y)) && (edges.empty() || edges.back() < y - 1)) edges.push_back(y);
    ASSERT_GE(edges.size(), 10u);
    // Column A: from the headings' right edge to the first grid line after it.
    int left = 4;
    while (left < shot.width && !black(shot.At(left, edges[2] + 3))) ++left;
    const int x0 = left + 3, x1 = x0 + 90;
    auto ink = [](const unsigned char* p) { return p[0] < 100 && p[1] < 100 && p[2] < 100; };
    double header = 0, body = 0;
    // edges[0] and edges[1] bound the column headings; row r lies between edges[r + 1] and edges[r + 2]. The
    // selected A3 wears a black frame two pixels wide inside its edges, left out of its row.
    for (int row = 1; row <= 8; ++row) {
        SCOPED_TRACE(row);
        const int frame = row == 3 ? 2 : 0;
        const int top = edges[size_t(row) + 1] + frame, bottom = edges[size_t(row) + 2] - frame;
        int first = -1, last = -1;
        for (int y = top + 1; y < bottom; ++y)
            if (shot.Count(x0 + frame, y, x1, y + 1, ink) > 0) {
                if (first < 0) first = y;
                last = y;
            }
        ASSERT_GE(first, 0) << "the row shows its text";
        EXPECT_GE(first, top + 2) << "the text's top is cut by the grid line above";
        EXPECT_LE(last, bottom - 1);
        EXPECT_LT(last - first + 1, bottom - top - 1) << "the letters are taller than their row";
        const TestInkBox box{x0 + frame, top + 1, x1, bottom};
        if (row == 2) header = TestInkStrokeWidth(shot, box, ink);
        if (row >= 4 && row <= 7) body += TestInkStrokeWidth(shot, box, ink) / 4;
    }
    EXPECT_GE(header, body * 1.3) << "the header row is bold";
}
