// The first screen of corpus workbooks against the peers' tables (made once by
// sheet/app/tools/make_view_peer_tables.py): the characters drawn in each cell equal the text
// Gnumeric shows for it, and the row and column borders lie where the heights and widths xlrd and
// openpyxl report put them; the merged ranges and notes those readers list are the sheet's, drawn
// as one cell without inner gridlines and with the note marker. Deliberate differences: a number that does
// not fit its column is drawn as "#" marks, a text is drawn only up to the edge of the area it may use, and
// .xlsx column widths (characters plus padding in the peer's unit) are not compared.
#include "sheet/app/tests/TlyTableTestSupport.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "workbook/base/EngineLocale.h"
#include "workbook/fileio/XlsDocument.h"
#include "wince/testing/TestAllowList.h"
#include "wince/testing/TestSupport.h"

namespace {

struct TlyPeerTable {
    std::string sheet;
    std::map<std::pair<int32_t, int32_t>, std::string> cells;
    std::vector<std::pair<int32_t, int32_t>> rows; // height in twips, hidden
    std::vector<std::pair<double, int32_t>> columns;
};

std::string TlyPeerUnescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char n = s[++i];
            out += n == 't' ? '\t' : n == 'n' ? '\n' : n == 'r' ? '\r' : n;
        } else {
            out += s[i];
        }
    }
    return out;
}

bool TlyPeerRead(const std::string& path, TlyPeerTable* t) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string part;
        while (std::getline(ss, part, '\t')) f.push_back(part);
        if (f.size() >= 2 && f[0] == "sheet") t->sheet = TlyPeerUnescape(f[1]);
        if (f.size() >= 4 && f[0] == "cell") t->cells[{std::stoi(f[1]), std::stoi(f[2])}] = TlyPeerUnescape(f[3]);
        if (f.size() >= 4 && f[0] == "row") t->rows.push_back({std::stoi(f[2]), std::stoi(f[3])});
        if (f.size() >= 4 && f[0] == "col") t->columns.push_back({std::stod(f[2]), std::stoi(f[3])});
    }
    return true;
}

// The merged ranges and notes the peers read (made once by
// sheet/app/tools/make_view_merge_note_table.py), by "file<TAB>sheet index".
struct TlyPeerMergesNotes {
    uint32_t mergeCount = 0;
    std::vector<CellRange> merges; // those starting on the first screen
    std::vector<std::pair<int32_t, int32_t>> notes;
};

std::map<std::string, TlyPeerMergesNotes> TlyPeerReadMergesNotes(const std::string& path) {
    std::map<std::string, TlyPeerMergesNotes> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string part;
        while (std::getline(ss, part, '\t'))
            f.push_back(part);
        if (f.size() < 4)
            continue;
        TlyPeerMergesNotes& t = out[f[0] + "\t" + f[1]];
        if (f[2] == "merges")
            t.mergeCount = uint32_t(std::stoul(f[3]));
        if (f[2] == "merge" && f.size() >= 7)
            t.merges.push_back(CellRange{std::stoi(f[3]), std::stoi(f[4]), std::stoi(f[5]), std::stoi(f[6])});
        if (f[2] == "note" && f.size() >= 5)
            t.notes.push_back({std::stoi(f[3]), std::stoi(f[4])});
    }
    return out;
}

std::string TlyPeerUtf8(const std::u16string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t c = s[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size()) c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | c >> 6), out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | c >> 12), out += char(0x80 | ((c >> 6) & 0x3F)), out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | c >> 18), out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F)), out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

struct TlyPeerRecorder {
    SheetViewMetrics* metrics;
    std::map<std::pair<int32_t, int32_t>, std::u16string> cells;
};

void TlyPeerRecord(void* user, WCHAR c, int32_t, int32_t) {
    auto* r = static_cast<TlyPeerRecorder*>(user);
    if (r->metrics->drawingRow >= 0) r->cells[{r->metrics->drawingRow, r->metrics->drawingColumn}] += char16_t(c);
}

// Gnumeric's presentation details that are no text of the cell: the minus sign U+2212 and the runs
// of spaces its fill characters leave.
std::string TlyPeerNormal(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s.compare(i, 3, "\xE2\x88\x92") == 0) {
            out += '-';
            i += 2;
        } else if (s[i] == ' ') {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += s[i];
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    if (!out.empty() && out[0] == ' ') out.erase(0, 1);
    return out;
}

class TlyPeerTest : public TlyPaintTest {};

} // namespace

TEST_F(TlyPeerTest, FirstScreensEqualThePeers) {
    if (CorpusPath("ole2/xls").empty()) GTEST_SKIP() << "no corpus";
    const char* files[][2] = {
        {"ole2/xls/SampleSS.xls", "SampleSS.xls"},         {"ooxml/xlsx/SampleSS.xlsx", "SampleSS.xlsx"},
        {"ole2/xls/merge_cells.xls", "merge_cells.xls"},   {"ole2/xls/number_format.xls", "number_format.xls"},
        {"ole2/xls/DateFormats.xls", "DateFormats.xls"},   {"ole2/xls/SimpleWithComments.xls", "SimpleWithComments.xls"},
        {"ole2/xls/DBCSSheetName.xls", "DBCSSheetName.xls"}, {"ooxml/xlsx/57893-many-merges.xlsx", "57893-many-merges.xlsx"},
    };
    constexpr int32_t kWidth = 480, kHeight = 640;
    // Cells whose text differs from Gnumeric's on purpose or by the number formatter, with reasons.
    const std::string differencesPath = SourceDir() + "/sheet/app/tests/data/view_peer_differences.tsv";
    TestAllowList listed(differencesPath, 6);
    ASSERT_TRUE(listed.Read());
    const std::map<std::string, TlyPeerMergesNotes> mergesNotes =
        TlyPeerReadMergesNotes(SourceDir() + "/sheet/app/tests/data/view_merges_notes.tsv");
    ASSERT_FALSE(mergesNotes.empty());
    int mergesChecked = 0, notesChecked = 0;
    const char* writeDifferences = std::getenv("TLY_PEER_WRITE_DIFFERENCES");
    std::string found = "# file\tsheet\trow\tcolumn\tdrawn\tpeer\treason (made by the peer test's rules)\n"
                        "# reason: Gnumeric does not know the function; the file's result is shown\n"
                        "# reason: the number format is rendered differently from Gnumeric\n"
                        "# reason: the text differs\n";
    int compared = 0, equal = 0, hashes = 0, cut = 0, rowsChecked = 0, columnsChecked = 0;
    for (const auto& f : files) {
        SCOPED_TRACE(f[1]);
        MemoryFile file, swap;
        ASSERT_TRUE(MemoryFileLoad(&file, CorpusPath(f[0]))) << f[0];
        EngineHost host{};
        host.sourceFile = MemoryFileIo(&file);
        host.sourceFile.WriteAt = nullptr;
        host.swapFile = MemoryFileIo(&swap);
        host.allocator = MemPoolMakeAllocator(SheetAppGetEngineEnv(), [] { return uint64_t(256) << 20; });
        EngineLocale locale{};
        ASSERT_EQ(EngineLocaleInitEnglish(&locale), kQelOk);
        Document* document = nullptr;
        ASSERT_EQ(DocumentOpen(&host, &document, 1, &locale, 0, nullptr), kQelOk);
        const bool xls = document->backEnd == kBackEndXls;
        for (uint32_t index = 0; index < DocumentGetSheetCount(document); ++index) {
            Sheet* sheet = DocumentGetSheet(document, index);
            if (SheetGetType(sheet) != 0) continue;
            TlyPeerTable peer;
            if (!TlyPeerRead(SourceDir() + "/sheet/app/tests/data/view_peers/" + f[1] + "." + std::to_string(index) +
                                 ".tsv",
                             &peer))
                continue;
            SCOPED_TRACE(peer.sheet);
            DocumentSetActiveSheet(document, sheet);
            TestTlyTable table(&locale);
            table.SetResolution(72, 72);
            table.SetViewRect(0, 0, kWidth, kHeight);
            table.SetDocument(document);
            // The first screen: from A1, whatever the stored position.
            uint8_t window[kWindowSettingsSize];
            ASSERT_EQ(SheetGetWindowSettings(sheet, window), kQelOk);
            window[0] = uint8_t(window[0] & ~kSheetWindowFrozen);
            window[2] = window[3] = window[4] = window[5] = 0;
            (void)SheetSetWindowSettings(sheet, window);
            table.RecomputeExtents();
            (void)table.ScrollTo(0, 0);
            TlyPeerRecorder recorder{&table.metrics, {}};
            table.metrics.characterHook = TlyPeerRecord;
            table.metrics.characterHookUser = &recorder;
            MakeCanvas(kWidth, kHeight);
            ASSERT_EQ(table.Paint(&context), kQelOk);
            recorder.cells.clear();
            EXPECT_EQ(table.Draw(), kQelOk) << "the paint stopped at an engine call";

            const SheetPane& pane = table.MainPane();
            const int32_t R = table.metrics.GetRowHeadingWidth(), C = table.metrics.GetColumnHeadingHeight();
            // Cells: every cell whose top-left corner is on the screen.
            for (int32_t r = 0; r < 80; ++r) {
                int32_t top = 0, bottom = 0;
                table.metrics.GetRowExtent(r, &top, &bottom);
                if (top >= pane.ContentHeight()) break;
                for (int32_t c = 0; c < 30; ++c) {
                    int32_t left = 0, right = 0;
                    table.metrics.GetColumnExtent(c, &left, &right);
                    if (left >= pane.ContentWidth()) break;
                    const auto at = peer.cells.find({r, c});
                    const std::string want = at == peer.cells.end() ? std::string() : at->second;
                    const auto drawnAt = recorder.cells.find({r, c});
                    const std::string got = drawnAt == recorder.cells.end() ? std::string() : TlyPeerUtf8(drawnAt->second);
                    if (want.empty() && got.empty()) continue;
                    ++compared;
                    if (got == want) {
                        ++equal;
                    } else if (!got.empty() && got.find_first_not_of('#') == std::string::npos) {
                        ++hashes; // a number that does not fit its column
                    } else if (!got.empty() && want.compare(0, got.size(), got) == 0) {
                        ++cut; // the text ends at the edge of its area
                    } else if (want.empty() && bottom == top) {
                        // a hidden row
                    } else if (TlyPeerNormal(got) == TlyPeerNormal(want)) {
                        ++equal;
                    } else {
                        const std::string key = std::string(f[1]) + "\t" + peer.sheet + "\t" + std::to_string(r) +
                                                "\t" + std::to_string(c) + "\t" + got + "\t" + want;
                        const std::string reason = want == "#NAME?"
                                                       ? "Gnumeric does not know the function; the file's result is shown"
                                                   : got.find_first_of("0123456789") != std::string::npos
                                                       ? "the number format is rendered differently from Gnumeric"
                                                       : "the text differs";
                        found += key + "\t" + reason + "\n";
                        if (writeDifferences || listed.Seen(key)) continue;
                        ADD_FAILURE() << "cell (" << r << "," << c << "): drew \"" << got << "\", the peer shows \""
                                      << want << "\"";
                    }
                }
            }
            // Merged ranges: the sheet holds the peer's ranges; each one on the screen is drawn once,
            // its text at its first cell only and no gridline inside it. Notes: the marker in the
            // cell's top-right corner.
            const auto listedHere = mergesNotes.find(std::string(f[1]) + "\t" + std::to_string(index));
            if (listedHere != mergesNotes.end()) {
                const TlyPeerMergesNotes& want = listedHere->second;
                DynArray merged{};
                ASSERT_EQ(SheetGetMergedRanges(sheet, &merged), kQelOk);
                EXPECT_EQ(merged.count, want.mergeCount);
                std::vector<CellRange> have;
                for (uint32_t i = 0; i < merged.count; ++i)
                    have.push_back(*static_cast<const CellRange*>(DynArrayAt(&merged, i)));
                DynArrayFree(&merged);
                for (const CellRange& m : want.merges) {
                    EXPECT_NE(std::find(have.begin(), have.end(), m), have.end()) << "merged " << m;
                    int32_t left = 0, right = 0, top = 0, bottom = 0, unused = 0;
                    table.metrics.GetColumnExtent(m.firstColumn, &left, &unused);
                    table.metrics.GetColumnExtent(m.lastColumn, &unused, &right);
                    table.metrics.GetRowExtent(m.firstRow, &top, &unused);
                    table.metrics.GetRowExtent(m.lastRow, &unused, &bottom);
                    if (R + right >= kWidth || C + bottom >= kHeight)
                        continue;
                    ++mergesChecked;
                    for (int32_t r = m.firstRow; r <= m.lastRow; ++r) {
                        for (int32_t c = m.firstColumn; c <= m.lastColumn; ++c) {
                            if (r != m.firstRow || c != m.firstColumn) {
                                EXPECT_EQ(recorder.cells.count({r, c}), 0u)
                                    << "text drawn at " << r << "," << c;
                            }
                        }
                    }
                    const int32_t midY = C + (top + bottom) / 2, midX = R + (left + right) / 2;
                    for (int32_t c = m.firstColumn; c < m.lastColumn; ++c) {
                        int32_t cellRight = 0;
                        table.metrics.GetColumnExtent(c, &unused, &cellRight);
                        EXPECT_NE(Pixel(R + cellRight, midY), TlyTest565(182, 182, 182))
                            << "a gridline right of column " << c << " inside " << m;
                    }
                    for (int32_t r = m.firstRow; r < m.lastRow; ++r) {
                        int32_t cellBottom = 0;
                        table.metrics.GetRowExtent(r, &unused, &cellBottom);
                        EXPECT_NE(Pixel(midX, C + cellBottom), TlyTest565(182, 182, 182))
                            << "a gridline below row " << r << " inside " << m;
                    }
                }
                for (const auto& [r, c] : want.notes) {
                    uint8_t flag = 0;
                    EXPECT_EQ(SheetHasCellNote(sheet, uint32_t(c), uint32_t(r), &flag), kQelOk);
                    EXPECT_EQ(flag, 1) << "a note at " << r << "," << c;
                    int32_t right = 0, top = 0, unused = 0;
                    table.metrics.GetColumnExtent(c, &unused, &right);
                    table.metrics.GetRowExtent(r, &top, &unused);
                    if (R + right >= kWidth || C + top + 4 >= kHeight)
                        continue;
                    ++notesChecked;
                    EXPECT_EQ(Pixel(R + right - 3, C + top + 3), TlyTest565(255, 0, 0))
                        << "the marker of " << r << "," << c;
                }
            }
            // The row at an offset agrees with the rows' positions (the hit tests' walks start there).
            for (uint32_t r = 0; r < 200; ++r) {
                uint32_t top = 0, found = 0;
                const uint32_t h = SheetGetRowPosition(sheet, r, &top);
                if (!h) continue;
                ASSERT_EQ(SheetRowAtOffset(sheet, top + h / 2, &found), kQelOk);
                EXPECT_EQ(found, r) << "offset " << top + h / 2;
            }
            // Row borders: the heading band's separators at the peer's heights.
            int64_t twips = 0;
            for (size_t r = 0; r < peer.rows.size(); ++r) {
                if (!peer.rows[r].second) twips += peer.rows[r].first;
                const int32_t y = C + table.metrics.TwipsToPixelsY(twips);
                if (y >= kHeight) break;
                if (peer.rows[r].second) continue;
                ++rowsChecked;
                EXPECT_EQ(Pixel(2, y), TlyTest565(0, 0, 0)) << "the bottom of row " << r + 1 << " at y " << y;
            }
            // Column borders (.xls: widths in 1/256 of the workbook's character width).
            if (xls) {
                const uint32_t unit = reinterpret_cast<XlsDocument*>(document)->defaultCharWidth;
                int64_t position = 0;
                for (size_t c = 0; c < peer.columns.size(); ++c) {
                    if (peer.columns[c].second) continue;
                    const double w = peer.columns[c].first;
                    position += int64_t(uint64_t(w > 3 ? w : w) * unit / 256);
                    const int32_t x = R + table.metrics.TwipsToPixelsX(position);
                    if (x >= kWidth) break;
                    ++columnsChecked;
                    EXPECT_EQ(Pixel(x, 2), TlyTest565(0, 0, 0)) << "the right of column " << c << " at x " << x;
                }
            }
        }
        DocumentClose(document);
        EngineLocaleFree(&locale);
    }
    if (writeDifferences) {
        std::ofstream(writeDifferences) << found;
    }
    if (!writeDifferences) listed.Check();
    EXPECT_GT(equal, 100);
    EXPECT_GT(rowsChecked, 200);
    EXPECT_GT(columnsChecked, 20);
    EXPECT_GE(mergesChecked, 10);
    EXPECT_GE(notesChecked, 3);
    std::printf(
        "cells compared %d: equal %d, \"#\" %d, cut at the edge %d; row borders %d, column borders %d; "
        "merged ranges %d, notes %d\n",
        compared, equal, hashes, cut, rowsChecked, columnsChecked, mergesChecked, notesChecked);
}
