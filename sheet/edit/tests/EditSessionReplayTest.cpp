// Edit, kill, reopen: a child process makes a sequence of edits through the controller and is
// killed with SIGKILL; reopening the same file replays every completed edit from the journal, and
// undo and redo then walk the history back and forth. Also: a journal never replays onto another
// file, or onto the same name with another stamp.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "workbook/chart/ChartGallery.h"
#include "workbook/chart/tests/ChartTestBook.h"
#include "sheet/edit/EditSession.h"
#include "sheet/edit/SheetController.h"
#include "sheet/edit/Sort.h"
#include "sheet/edit/tests/SheetEditHarness.h"
#include "workbook/document/DocumentCharts.h"
#include "workbook/fileio/XlsDocument.h"
#include "workbook/fileio/tests/MemoryBook.h"
#include "wince/testing/TestSupport.h"

namespace {

// The journal as a file on disk, as the program keeps it: unbuffered, so that every write is in the
// file when the process is killed.
struct DiskFile {
    std::string path;
    FILE* file = nullptr;
    explicit DiskFile(const std::string& at) : path(at) {
        file = std::fopen(path.c_str(), "r+b");
        if (!file)
            file = std::fopen(path.c_str(), "w+b");
        if (file)
            std::setvbuf(file, nullptr, _IONBF, 0);
    }
    ~DiskFile() {
        if (file)
            std::fclose(file);
    }
    static uint32_t ReadAt(void* user, void* buffer, uint32_t count, uint64_t position, QelError* error) {
        FILE* f = static_cast<DiskFile*>(user)->file;
        const size_t n = f && fseeko(f, off_t(position), SEEK_SET) == 0 ? std::fread(buffer, 1, count, f) : 0;
        if (n > 0) return uint32_t(n);
        *error = f && std::feof(f) ? vfileErrEOF : vfileErrUnknown;
        return 0;
    }
    static uint32_t WriteAt(void* user, const void* data, uint32_t count, uint64_t position, QelError* error) {
        FILE* f = static_cast<DiskFile*>(user)->file;
        const size_t n = f && fseeko(f, off_t(position), SEEK_SET) == 0 ? std::fwrite(data, 1, count, f) : 0;
        if (n == count)
            return uint32_t(n);
        *error = vfileErrUnknown;
        return 0;
    }
    static uint64_t GetSize(void* user) {
        std::error_code ec;
        const uintmax_t size = std::filesystem::file_size(static_cast<DiskFile*>(user)->path, ec);
        return ec ? 0 : uint64_t(size);
    }
    static QelError SetSize(void* user, uint64_t size) {
        std::error_code ec;
        std::filesystem::resize_file(static_cast<DiskFile*>(user)->path, size, ec);
        return ec ? vfileErrUnknown : kQelOk;
    }
    EngineFileIo Io() {
        EngineFileIo io{};
        io.ReadAt = ReadAt;
        io.WriteAt = WriteAt;
        io.GetSize = GetSize;
        io.SetSize = SetSize;
        io.user = this;
        return io;
    }
};

enum StepKind { kEdit, kUndo, kRedo, kClear, kCopyPaste, kCutPaste, kRename, kHideRow, kProtect, kFormat, kSort };

struct Step {
    StepKind kind;
    uint32_t row = 0, column = 0;     // the cell or the first corner
    uint32_t row2 = 0, column2 = 0;   // the far corner; the paste target for kCopyPaste and kCutPaste
    const char16_t* text = nullptr;   // an entry, or a sheet name
};

// Carries out one step the way the user does, through the controller.
QelError RunStep(SheetEditHarness& h, const Step& s) {
    SheetController* c = h.controller;
    switch (s.kind) {
    case kEdit:
        h.Enter(s.row, s.column, s.text);
        return ::testing::Test::HasFatalFailure() ? generalErrUnknownError : kQelOk;
    case kUndo:
        return SheetControllerExecuteCommand(c, kSheetCmdUndo, nullptr, false);
    case kRedo:
        return SheetControllerExecuteCommand(c, kSheetCmdRedo, nullptr, false);
    case kClear:
        h.SelectRange(s.row, s.column, s.row2, s.column2);
        return SheetControllerExecuteCommand(c, kSheetCmdClearContents, nullptr, false);
    case kCopyPaste:
    case kCutPaste: {
        h.Select(s.row, s.column);
        QelError e = SheetControllerExecuteCommand(c, s.kind == kCutPaste ? kSheetCmdCut : kSheetCmdCopy, nullptr,
                                                   false);
        if (e != kQelOk) return e;
        h.Select(s.row2, s.column2);
        return SheetControllerExecuteCommand(c, kSheetCmdPaste, nullptr, false);
    }
    case kRename: {
        FakeDialog<SheetNameProtectionData> dialog;
        static const char16_t* name;
        name = s.text;
        dialog.choose = [](SheetNameProtectionData* d) {
            std::u16string n(name);
            std::copy(n.begin(), n.end(), d->name);
            d->name[n.size()] = 0;
        };
        return SheetControllerExecuteCommand(c, kSheetCmdSheetNameProtection, &dialog, false);
    }
    case kHideRow:
        h.Select(s.row, 0);
        return SheetControllerExecuteCommand(c, kSheetCmdHideRow, nullptr, false);
    case kProtect: {
        FakeDialog<SheetNameProtectionData> dialog;
        dialog.choose = [](SheetNameProtectionData* d) { d->isProtected = !d->isProtected; };
        return SheetControllerExecuteCommand(c, kSheetCmdSheetNameProtection, &dialog, false);
    }
    case kSort: {
        h.SelectRange(s.row, s.column, s.row2, s.column2);
        FakeDialog<SortRequest> dialog;
        dialog.choose = [](SortRequest* r) { r->key1Ascending = 0; };
        return SheetControllerExecuteCommand(c, kSheetCmdSort, &dialog, false);
    }
    case kFormat: {
        h.SelectRange(s.row, s.column, s.row2, s.column2);
        FakeDialog<SheetFormatCellsData> dialog;
        dialog.choose = [](SheetFormatCellsData* d) {
            d->apply = 1;
            d->options.bold = 1;
        };
        return SheetControllerExecuteCommand(c, kSheetCmdFormatCells, &dialog, false);
    }
    }
    return kQelOk;
}

// What the user sees of the workbook: sheet names, the texts of A1:E8 of the first sheet, its
// hidden rows, its protection, and which of its cells are formatted.
std::u16string Snapshot(SheetEditHarness& h) {
    std::u16string out;
    Document* d = h.Doc();
    for (uint32_t i = 0; i < DocumentGetSheetCount(d); ++i) out += std::u16string(SheetGetName(DocumentGetSheet(d, i))) + u"|";
    Sheet* sheet = DocumentGetSheet(d, 0);
    for (uint32_t r = 0; r < 8; ++r) {
        out += SheetIsRowHidden(sheet, r) ? u"\nH " : u"\n  ";
        for (uint32_t c = 0; c < 5; ++c) {
            const std::u16string text = h.Text(r, c, sheet);
            CellInfo info;
            CellInfoInit(&info);
            info.flags = kCellInfoXf;
            std::u16string format;
            if (SheetLookupCell(sheet, c, r, &info, &h.locale) == kQelOk && (info.flags & kCellInfoExists))
                format = u"x" + std::u16string(1, char16_t(u'0' + info.xf % 40)) + u";";
            CellInfoRelease(&info);
            // An empty cell in the default format looks the same as no cell (XF 15 of an .xls
            // workbook, 0 in memory).
            const std::u16string plain = DocumentAsXls(d) ? u"x?;" : u"x0;";
            if (text.empty() && format == plain) out += u"<none>;";
            else out += text + u";" + format;
        }
    }
    out += SheetIsProtected(sheet) ? u"\nprotected" : u"\nopen";
    return out;
}

struct Sequence {
    const char* name;
    std::vector<Step> steps;
};

const std::vector<Sequence>& Sequences() {
    static const std::vector<Sequence> sequences = {
        {"entries", {{kEdit, 0, 0, 0, 0, u"5"}, {kEdit, 1, 0, 0, 0, u"=A1*2"}, {kEdit, 0, 0, 0, 0, u"text"}}},
        {"undo and a new edit",
         {{kEdit, 0, 0, 0, 0, u"1"}, {kEdit, 0, 1, 0, 0, u"2"}, {kUndo}, {kEdit, 0, 2, 0, 0, u"3"}}},
        {"undo, redo, undo",
         {{kEdit, 2, 2, 0, 0, u"a"}, {kEdit, 2, 3, 0, 0, u"b"}, {kUndo}, {kUndo}, {kRedo}}},
        {"clear and paste",
         {{kEdit, 0, 0, 0, 0, u"1"}, {kEdit, 0, 1, 0, 0, u"2"}, {kClear, 0, 1, 0, 1},
          {kCopyPaste, 0, 0, 3, 3}, {kCutPaste, 0, 0, 5, 4}}},
        {"sort",
         {{kEdit, 0, 0, 0, 0, u"2"}, {kEdit, 1, 0, 0, 0, u"3"}, {kEdit, 2, 0, 0, 0, u"1"},
          {kEdit, 1, 1, 0, 0, u"=A2*10"}, {kSort, 0, 0, 2, 1}}},
        {"sheet settings",
         {{kEdit, 0, 0, 0, 0, u"x"}, {kRename, 0, 0, 0, 0, u"Bob's sheet"}, {kHideRow, 2},
          {kFormat, 0, 0, 1, 1}, {kProtect}}},
    };
    return sequences;
}

// The user's history as a stack of snapshots and a current index.
struct History {
    std::vector<std::u16string> states;
    size_t at = 0;
};

// Runs the steps in this process and records the expected snapshot after each.
void Record(SheetEditHarness& h, const Sequence& sequence, History* history) {
    history->states = {Snapshot(h)};
    history->at = 0;
    for (const Step& s : sequence.steps) {
        ASSERT_EQ(RunStep(h, s), kQelOk) << "step " << s.kind;
        const std::u16string now = Snapshot(h);
        if (s.kind == kUndo) {
            ASSERT_GT(history->at, 0u);
            --history->at;
        } else if (s.kind == kRedo) {
            ASSERT_LT(history->at + 1, history->states.size());
            ++history->at;
        } else {
            history->states.resize(history->at + 1);
            history->states.push_back(now);
            ++history->at;
        }
        ASSERT_EQ(now, history->states[history->at]) << "step " << s.kind;
    }
}

std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// A new .xls workbook's bytes: the .xls runs open it as their file.
std::vector<uint8_t> ReplayNewXlsBytes() {
    MemoryBook book;
    return book.Save();
}

// The harness opens the .xls file (kept unchanged in memory) or a new in-memory workbook.
void ReplayUseFile(SheetEditHarness& h, MemoryFile* file, bool xls) {
    if (!xls) return;
    static const std::vector<uint8_t> bytes = ReplayNewXlsBytes();
    file->data = bytes;
    h.documentHost.sourceFile = MemoryFileIo(file);
    h.documentHost.sourceFile.WriteAt = nullptr;
}

class EditSessionReplayTest : public ::testing::TestWithParam<std::tuple<size_t, bool>> {};

TEST_P(EditSessionReplayTest, KilledChildIsReplayedAndUndoWalksTheHistory) {
    const size_t which = std::get<0>(GetParam());
    const bool xls = std::get<1>(GetParam());
    const char16_t* name = xls ? u"Book.xls" : u"Book.xlsx";
    const Sequence& sequence = Sequences()[which];
    SCOPED_TRACE(sequence.name);
    History expected;
    {
        MemoryFile memory, book;
        SheetEditHarness reference;
        ReplayUseFile(reference, &book, xls);
        ASSERT_EQ(reference.Create(MemoryFileIo(&memory)), kQelOk);
        ASSERT_EQ(SheetControllerOpenFile(reference.controller, name, u"1234 5678"), kQelOk);
        ASSERT_EQ(DocumentAsXls(reference.Doc()) != nullptr, xls);
        Record(reference, sequence, &expected);
        if (HasFatalFailure()) return;
    }

    const std::string path = ScratchDir() + "/journal-" + std::to_string(which) + (xls ? "-xls" : "");
    std::filesystem::remove(path);
    const int child = StartInChild([&] {
        DiskFile file(path);
        MemoryFile book;
        SheetEditHarness h;
        ReplayUseFile(h, &book, xls);
        bool ok = h.Create(file.Io()) == kQelOk && SheetControllerOpenFile(h.controller, name, u"1234 5678") == kQelOk;
        for (const Step& s : sequence.steps)
            ok = ok && RunStep(h, s) == kQelOk;
        if (!TellParent(ok ? 'y' : 'n'))
            EndChild(3);
        WaitToBeKilled(); // killed here, mid-session: nothing is closed or saved
    });
    ASSERT_GE(child, 0);
    const int byte = ChildMessage(child);
    const int end = KillChild(child);
    ASSERT_EQ(byte, 'y') << "the child's edits failed (it ended with " << end << ")";
    ASSERT_EQ(end, 128 + SIGKILL);

    DiskFile file(path);
    MemoryFile book;
    SheetEditHarness h;
    ReplayUseFile(h, &book, xls);
    ASSERT_EQ(h.Create(file.Io()), kQelOk);
    ASSERT_EQ(SheetControllerOpenFile(h.controller, name, u"1234 5678"), kQelOk);
    EXPECT_EQ(Narrow(Snapshot(h)), Narrow(expected.states[expected.at])) << "replay";
    if (std::string(sequence.name) == "sort") {
        // Descending by column A; the formula moved with its row and still names that row.
        EXPECT_EQ(h.Text(0, 0), u"3");
        EXPECT_EQ(h.Text(0, 1), u"=A1*10");
        EXPECT_EQ(h.Text(2, 0), u"1");
    }

    // Back to the opened file, then forward to the newest state, then back once more.
    for (size_t i = expected.at; i > 0; --i) {
        ASSERT_EQ(SheetControllerExecuteCommand(h.controller, kSheetCmdUndo, nullptr, false), kQelOk) << i;
        EXPECT_EQ(Narrow(Snapshot(h)), Narrow(expected.states[i - 1])) << "undo to " << i - 1;
    }
    EXPECT_TRUE(SheetControllerHasNothingToUndo(h.controller));
    for (size_t i = 1; i < expected.states.size(); ++i) {
        ASSERT_EQ(SheetControllerExecuteCommand(h.controller, kSheetCmdRedo, nullptr, false), kQelOk) << i;
        EXPECT_EQ(Narrow(Snapshot(h)), Narrow(expected.states[i])) << "redo to " << i;
    }
    EXPECT_TRUE(SheetControllerHasNothingToRedo(h.controller));
    ASSERT_EQ(SheetControllerExecuteCommand(h.controller, kSheetCmdUndo, nullptr, false), kQelOk);
    EXPECT_EQ(Narrow(Snapshot(h)), Narrow(expected.states[expected.states.size() - 2]));
    std::filesystem::remove(path);
}

INSTANTIATE_TEST_SUITE_P(Sequences, EditSessionReplayTest,
                         ::testing::Combine(::testing::Range<size_t>(0, 6), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<size_t, bool>>& info) {
                             std::string n = Sequences()[std::get<0>(info.param)].name;
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n + (std::get<1>(info.param) ? "_xls" : "");
                         });

// A journal belongs to one file: another name, another stamp, or a journal written without a
// stamp while one is given, start a new journal instead of replaying edits onto the wrong file.
// A chart inserted through the wizard and then changed to another kind, direction and title.
bool RunChartSteps(SheetEditHarness& h) {
    h.Enter(0, 1, u"North");
    h.Enter(0, 2, u"South");
    const char16_t* months[] = {u"Jan", u"Feb", u"Mar"};
    for (uint32_t r = 1; r <= 3; ++r) {
        h.Enter(r, 0, months[r - 1]);
        h.Enter(r, 1, std::u16string(1, char16_t(u'0' + r)).c_str());
        h.Enter(r, 2, r == 2 ? u"=B3*10" : u"7");
    }
    if (::testing::Test::HasFatalFailure()) return false;
    h.SelectRange(0, 0, 3, 2);
    FakeDialog<ChartSpec> wizard;
    wizard.choose = [](ChartSpec* s) {
        ChartGalleryFillSpec(14, s);
        s->xTitle = WStrDup(u"Month");
    };
    QelError e = SheetControllerExecuteCommand(h.controller, kSheetCmdInsertChart, &wizard, false);
    ChartSpecFree(&wizard.data);
    if (e != kQelOk) return false;
    FakeDialog<ChartSpec> editor;
    ChartGalleryFillSpec(3, &editor.data);
    Sheet* data = DocumentGetSheet(h.Doc(), 0);
    editor.data.first = CellRef{data, 1, 1, 0, 0};
    editor.data.last = CellRef{data, 3, 2, 0, 0};
    editor.data.seriesInColumns = 0;
    editor.data.title = WStrDup(u"Edited");
    e = ChartSpecSetSeriesCount(&editor.data);
    if (e == kQelOk) e = SheetControllerExecuteCommand(h.controller, kSheetCmdEditChart, &editor, true);
    ChartSpecFree(&editor.data);
    return e == kQelOk;
}

// The sheets and every chart, field by field.
std::string ChartSnapshot(SheetEditHarness& h) {
    std::string out;
    Document* d = h.Doc();
    for (uint32_t i = 0; i < DocumentGetSheetCount(d); ++i) {
        Sheet* sheet = DocumentGetSheet(d, i);
        out += "sheet " + ChartTestNarrow(SheetGetName(sheet)) + "\n";
        ChartModel* model = nullptr;
        for (int32_t c = 0; SheetLoadChart(sheet, &model, nullptr, c) == kQelOk && model; ++c)
            out += ChartTestDescribe(model, &h.locale);
    }
    return out;
}

// insert_chart and edit_chart, journalled on disk by a child that is then killed: the reopened
// document's charts equal those of the same steps run in this process.
TEST(EditSessionChartReplayTest, KilledChildsChartsAreReplayed) {
    std::string expected;
    {
        MemoryFile memory;
        SheetEditHarness reference;
        ASSERT_EQ(reference.Create(MemoryFileIo(&memory)), kQelOk);
        ASSERT_EQ(SheetControllerOpenFile(reference.controller, u"Book.xlsx", u"1234 5678"), kQelOk);
        ASSERT_TRUE(RunChartSteps(reference));
        expected = ChartSnapshot(reference);
    }
    ASSERT_NE(expected.find("title Edited"), std::string::npos) << expected;

    const std::string path = ScratchDir() + "/journal-charts";
    std::filesystem::remove(path);
    const int child = StartInChild([&] {
        DiskFile file(path);
        SheetEditHarness h;
        const bool ok = h.Create(file.Io()) == kQelOk &&
                        SheetControllerOpenFile(h.controller, u"Book.xlsx", u"1234 5678") == kQelOk &&
                        RunChartSteps(h);
        if (!TellParent(ok ? 'y' : 'n'))
            EndChild(3);
        WaitToBeKilled(); // killed here: nothing is closed or saved
    });
    ASSERT_GE(child, 0);
    const int byte = ChildMessage(child);
    const int end = KillChild(child);
    ASSERT_EQ(byte, 'y') << "the child's steps failed (it ended with " << end << ")";
    ASSERT_EQ(end, 128 + SIGKILL);

    DiskFile file(path);
    SheetEditHarness h;
    ASSERT_EQ(h.Create(file.Io()), kQelOk);
    ASSERT_EQ(SheetControllerOpenFile(h.controller, u"Book.xlsx", u"1234 5678"), kQelOk);
    EXPECT_EQ(ChartSnapshot(h), expected);
    // Chart commands stay out of the undo history.
    EXPECT_EQ(SheetControllerExecuteCommand(h.controller, kSheetCmdUndo, nullptr, false), sheetErrCannotUndo);
    std::filesystem::remove(path);
}

TEST(EditSessionOpenTest, JournalReplaysOnlyOntoItsOwnFile) {
    struct Case {
        const char16_t* name;
        const char16_t* stamp;
        bool replays;
    };
    const Case cases[] = {
        {u"Book.xlsx", u"100 7", true},
        {u"book.xlsx", u"100 7", false},
        {u"Other.xlsx", u"100 7", false},
        {u"Book.xlsx", u"100 8", false},
        {u"Book.xlsx", nullptr, true},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.replays);
        MemoryFile journal;
        {
            SheetEditHarness h;
            ASSERT_EQ(h.Create(MemoryFileIo(&journal)), kQelOk);
            ASSERT_EQ(SheetControllerOpenFile(h.controller, u"Book.xlsx", u"100 7"), kQelOk);
            h.Enter(0, 0, u"edited");
        }
        SheetEditHarness h;
        ASSERT_EQ(h.Create(MemoryFileIo(&journal)), kQelOk);
        ASSERT_EQ(SheetControllerOpenFile(h.controller, t.name, t.stamp), kQelOk);
        EXPECT_EQ(h.Text(0, 0), t.replays ? u"edited" : u"<none>");
        EXPECT_EQ(SheetControllerHasNothingToUndo(h.controller), !t.replays);
    }
    // A journal written without a stamp does not replay onto a file that has one.
    MemoryFile journal;
    {
        SheetEditHarness h;
        ASSERT_EQ(h.Create(MemoryFileIo(&journal)), kQelOk);
        ASSERT_EQ(SheetControllerOpenFile(h.controller, u"Book.xlsx", nullptr), kQelOk);
        h.Enter(0, 0, u"edited");
    }
    SheetEditHarness h;
    ASSERT_EQ(h.Create(MemoryFileIo(&journal)), kQelOk);
    ASSERT_EQ(SheetControllerOpenFile(h.controller, u"Book.xlsx", u"100 7"), kQelOk);
    EXPECT_EQ(h.Text(0, 0), u"<none>");
}

// A damaged line stops the replay there: the edits before it are kept, the journal is cut at it,
// and the error is reported.
TEST(EditSessionOpenTest, DamagedLineEndsTheReplay) {
    MemoryFile journal;
    {
        SheetEditHarness h;
        ASSERT_EQ(h.Create(MemoryFileIo(&journal)), kQelOk);
        ASSERT_EQ(SheetControllerOpenFile(h.controller, u"Book.xlsx", nullptr), kQelOk);
        h.Enter(0, 0, u"one");
        h.Enter(1, 0, u"two");
    }
    // Damage the keyword of the last line ("edit_cell" -> "edit_celX").
    size_t last = journal.data.size() - 2;
    while (last >= 2 && !(journal.data[last - 2] == '\n' && journal.data[last - 1] == 0)) last -= 2;
    const size_t cut = last;
    journal.data[last + 16] = 'X';
    SheetEditHarness h;
    ASSERT_EQ(h.Create(MemoryFileIo(&journal)), kQelOk);
    EXPECT_EQ(SheetControllerOpenFile(h.controller, u"Book.xlsx", nullptr), generalErrUnknownError);
    EXPECT_EQ(h.Text(0, 0), u"one");
    EXPECT_EQ(h.Text(1, 0), u"<none>");
    EXPECT_EQ(journal.data.size(), cut);
}

} // namespace

namespace {

// A full disk: the edit that cannot be journaled is reported and taken back (the workbook stays what
// its journal gives back), no partial line stays behind, and the next edit after space is back is
// journaled and replayed as usual.
TEST(EditSessionOpenTest, FailedJournalWriteIsReportedAndLeavesNoPartialLine) {
    MemoryFile journal;
    {
        SheetEditHarness h;
        ASSERT_EQ(h.Create(MemoryFileIo(&journal)), kQelOk);
        ASSERT_EQ(SheetControllerOpenFile(h.controller, u"Book.xlsx", nullptr), kQelOk);
        h.Enter(0, 0, u"1");
        const size_t size = journal.data.size();
        journal.failWrites = true;
        // A new cell, and one typed over.
        for (const uint32_t column : {1u, 0u}) {
            h.Select(0, column);
            h.input.text = u"2";
            h.input.inCell = true;
            EXPECT_EQ(SheetControllerCommitEdit(h.controller), 0);
            EXPECT_NE(h.errors.Last(), kQelOk);
            SheetControllerCancelEdit(h.controller);
        }
        const std::u16string taken = h.Text(0, 1);
        EXPECT_TRUE(taken.empty() || taken == u"<none>") << "the new cell went again";
        EXPECT_EQ(h.Text(0, 0), u"1");
        journal.failWrites = false;
        EXPECT_EQ(journal.data.size(), size);
        h.Enter(0, 2, u"3");
    }
    SheetEditHarness h;
    ASSERT_EQ(h.Create(MemoryFileIo(&journal)), kQelOk);
    ASSERT_EQ(SheetControllerOpenFile(h.controller, u"Book.xlsx", nullptr), kQelOk);
    EXPECT_EQ(h.Text(0, 0), u"1");
    EXPECT_EQ(h.Text(0, 1), u"<none>");
    EXPECT_EQ(h.Text(0, 2), u"3");
}

} // namespace

#include "workbook/engine/tests/PoolTestSupport.h"

namespace {

// Memory running out anywhere while the controller opens a workbook and takes an entry is
// reported as such and leaves nothing allocated behind.
TEST(EditSessionMemoryTest, OpenAndEditUnderAllocationFailures) {
    RunWithFailures([](ScopedFailingPool& fp) -> QelError {
        MemoryFile journal;
        EngineLocale locale{};
        QelError e = EngineLocaleInitEnglish(&locale);
        if (e != kQelOk) {
            EngineLocaleFree(&locale); // what was filled before the failure
            return e;
        }
        MemoryFile swap;
        struct Host {
            SheetController* controller = nullptr;
            EngineHost documentHost{};
        } host;
        host.documentHost.swapFile = MemoryFileIo(&swap);
        host.documentHost.allocator = MemPoolMakeAllocator(fp.pool, [] { return uint64_t(16) << 20; });
        EditHost edit{};
        edit.journalFile = MemoryFileIo(&journal);
        edit.allocator = host.documentHost.allocator;
        edit.openDocumentUser = &host;
        edit.openDocument = [](void* user, const WCHAR*, Document** out, const EngineLocale*) {
            auto* h = static_cast<Host*>(user);
            return SheetControllerLoadDocument(h->controller, &h->documentHost, out, 0, 1);
        };
        e = SheetControllerCreate(&host.controller, &locale, &edit, nullptr);
        if (e == kQelOk) e = SheetControllerOpenFile(host.controller, u"Book.xlsx", nullptr);
        if (e == kQelOk) {
            Sheet* sheet = DocumentGetActiveSheet(SheetControllerGetDocument(host.controller));
            e = SheetSetSelection(sheet, 1, 1, 1, 1);
            if (e == kQelOk) e = EditSessionEditCell(SheetControllerGetEditSession(host.controller), u"=1+2", 4, nullptr);
        }
        (void)SheetControllerDestroy(&host.controller);
        EngineLocaleFree(&locale);
        return e;
    }, 400);
}

} // namespace
