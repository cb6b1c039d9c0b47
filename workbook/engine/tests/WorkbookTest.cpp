// The in-memory workbook and sheet: a new workbook's contents, shared strings, number formats,
// fonts, fills, cell formats, palette, named colours, sheet lookup and column layout.
#include <gtest/gtest.h>

#include <string>

#include "workbook/engine/CellInfo.h"
#include "workbook/base/EngineLocale.h"
#include "workbook/engine/MemSheet.h"
#include "workbook/engine/MemSheetCell.h"
#include "workbook/engine/NumberFormat.h"
#include "workbook/base/WStr.h"
#include "workbook/engine/Workbook.h"
#include "workbook/engine/tests/PoolTestSupport.h"

namespace {

// Exercises the workbook engine through its calls and, where those do not show enough, through the
// records inside the workbook struct. Most tests build a fresh Book, with its own swap file,
// English locale and workbook, so numbers such as sheet 0, font 0 or shared string 0 are known at
// the start and later additions count up from them. The order of calls inside a test therefore
// matters. The memory-failure test builds its own host instead, because its allocator must draw on
// a failing pool. The cell-reading tests put cells straight into a sheet's cell index and read
// them back through ranges and handles.
std::u16string Str(const WCHAR* s) { return s ? std::u16string(s) : std::u16string(u"<null>"); }

// The bytes are alpha, red, green, blue, with alpha fixed at 255: Rgb(255, 0, 0) is {255, 255, 0,
// 0}. Checks of bytes[0] further down are checks of alpha.
CellColor Rgb(uint8_t r, uint8_t g, uint8_t b) { return CellColor{{255, r, g, b}}; }

// The swap file interface points at the file member and the workbook is created from host and
// locale, so all three have to outlive the workbook. The constructor uses EXPECT because ASSERT
// macros cannot be used in a constructor; a failed creation is recorded, but the test body still
// runs.
struct Book {
    MemoryFile file;
    EngineHost host{};
    EngineLocale locale{};
    Workbook* book = nullptr;
    Book() {
        host.swapFile = MemoryFileIo(&file);
        host.allocator = MemPoolMakeAllocator(SheetAppGetEngineEnv(), [] { return uint64_t(16) << 20; });
        EXPECT_EQ(EngineLocaleInitEnglish(&locale), kQelOk);
        EXPECT_EQ(WorkbookCreate(&host, &locale, nullptr, kWorkbookNew, nullptr, nullptr, &book), kQelOk);
    }
    ~Book() {
        // The workbook goes first, because it was created with a pointer to the locale that is
        // freed next.
        WorkbookFree(&book);
        EngineLocaleFree(&locale);
    }
};

TEST(Workbook, NewWorkbookHasThreeSheetsAndDefaults) {
    Book b;
    Workbook* wb = b.book;
    ASSERT_NE(wb, nullptr);
    ASSERT_EQ(WorkbookGetSheetCount(wb), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        // The names of the first sheets come from the locale, so the expected text is taken from
        // there instead of being fixed here.
        EXPECT_EQ(Str(MemSheetGetName(WorkbookGetSheet(wb, i))), Str(b.locale.initialSheetNames[i]));
        EXPECT_EQ(WorkbookGetSheetIndex(WorkbookGetSheet(wb, i)), int32_t(i));
        EXPECT_EQ(WorkbookGetSheet(wb, i)->backEnd, 1u);
        EXPECT_EQ(MemSheetGetWindowOptions(WorkbookGetSheet(wb, i)), 0x00B6);
    }
    // Three sheets take the indices 0 to 2, so 3 is the first one out of range and gives null. The
    // reverse lookup has no null to return and answers -1.
    EXPECT_EQ(WorkbookGetSheet(wb, 3), nullptr);
    EXPECT_EQ(WorkbookGetSheetIndex(nullptr), -1);
    EXPECT_EQ(WorkbookGetActiveSheet(wb), WorkbookGetSheet(wb, 0));
    // One cell format exists from the start, so the first different one added gets index 1; later
    // tests build on that.
    ASSERT_EQ(wb->xfs.count, 1u);
    EXPECT_EQ(static_cast<XfRecord*>(ChunkArrayAt(&wb->xfs, 0))->flags, kXfLocked);
    ASSERT_EQ(wb->fonts.count, 1u);
    auto* font = static_cast<FontRecord*>(ChunkArrayAt(&wb->fonts, 0));
    EXPECT_EQ(Str(font->faceName), u"Calibri");
    EXPECT_EQ(font->size, 11u);
    EXPECT_EQ(font->family, 2u);
    // Fills 0 and 1 are both taken in a new workbook, which is why the first fill added in the
    // sharing test gets index 2.
    ASSERT_EQ(wb->fills.count, 2u);
    EXPECT_EQ(static_cast<FillRecord*>(ChunkArrayAt(&wb->fills, 0))->pattern, 0u);
    EXPECT_EQ(static_cast<FillRecord*>(ChunkArrayAt(&wb->fills, 1))->pattern, 17u);
    EXPECT_EQ(WorkbookGetCalcChain(wb)->scratch.count, 0u);
    EXPECT_EQ(WorkbookGetCalcChain(wb)->scratch.growthStep, 300u);
    EXPECT_EQ(WorkbookGetDate1904(wb), 0);
    EXPECT_EQ(WorkbookIsWriteProtected(wb), 0);
    EXPECT_EQ(wb->loader.maxColumns, kWorkbookMaxColumns);
    EXPECT_EQ(wb->loader.maxRows, kWorkbookMaxRows);
    EXPECT_EQ(WorkbookSave(wb, nullptr), generalErrInvalidParameter); // no package writer given
}

TEST(Workbook, ActiveSheetMovesTheSelectedBit) {
    Book b;
    MemSheet* s0 = WorkbookGetSheet(b.book, 0);
    MemSheet* s2 = WorkbookGetSheet(b.book, 2);
    ASSERT_EQ(WorkbookSetActiveSheet(b.book, s0), kQelOk);
    EXPECT_TRUE(MemSheetGetWindowOptions(s0) & kWindowSelected);
    ASSERT_EQ(WorkbookSetActiveSheet(b.book, s2), kQelOk);
    // The bit has to leave the old sheet as well as reach the new one; otherwise two sheets would
    // count as selected after the change.
    EXPECT_FALSE(MemSheetGetWindowOptions(s0) & kWindowSelected);
    EXPECT_TRUE(MemSheetGetWindowOptions(s2) & kWindowSelected);
    EXPECT_EQ(WorkbookGetActiveSheet(b.book), s2);
}

TEST(Workbook, FindSheetIsExactAndCaseSensitive) {
    Book b;
    const std::u16string first = Str(b.locale.initialSheetNames[0]); // "Sheet1"
    ASSERT_EQ(first, u"Sheet1");
    EXPECT_EQ(WorkbookFindSheetIndex(b.book, u"Sheet1", -1), 0);
    EXPECT_EQ(WorkbookFindSheetIndex(b.book, u"Sheet3", -1), 2);
    EXPECT_EQ(WorkbookFindSheetIndex(b.book, u"sheet1", -1), -1);
    // Sheet10 and Sheet are one character longer and one shorter than a real name, so a search
    // that compared just the common prefix would take either for Sheet1.
    EXPECT_EQ(WorkbookFindSheetIndex(b.book, u"Sheet10", -1), -1);
    EXPECT_EQ(WorkbookFindSheetIndex(b.book, u"Sheet", -1), -1);
    // The last argument is the length of the name, with -1 meaning up to the terminator. A count
    // lets a name be looked up in place: 6 covers Sheet1 and leaves out the !A1 behind it.
    EXPECT_EQ(WorkbookFindSheetIndex(b.book, u"Sheet1!A1", 6), 0);
    EXPECT_EQ(WorkbookFindSheet(b.book, u"Sheet2", -1), WorkbookGetSheet(b.book, 1));
}

TEST(Workbook, SharedStringsGrowCutAndAnswerRanges) {
    Book b;
    Workbook* wb = b.book;
    // Both refused calls take no index: the first string that is accepted below is still number 0.
    EXPECT_EQ(WorkbookAddSharedString(wb, 1, "x"), generalErrUnknownError);
    EXPECT_EQ(WorkbookAddSharedString(wb, 0, nullptr), generalErrUnknownError);
    // C3 A9 is the UTF-8 form of U+00E9, so these six bytes become five UTF-16 units; the
    // comparison further down checks the conversion.
    ASSERT_EQ(WorkbookAddSharedString(wb, 0, "h\xC3\xA9llo"), kQelOk);
    EXPECT_EQ(wb->stringCapacity, 10000u);
    const std::string big(12000, 'a');
    ASSERT_EQ(WorkbookAddSharedString(wb, 0, big.c_str()), kQelOk);
    // The room added is what this string needs, 12000 letters and a terminator, which makes 22001
    // units in all.
    EXPECT_EQ(wb->stringCapacity, 10000u + 12001u);
    const std::string huge(40000, 'b');
    ASSERT_EQ(WorkbookAddSharedString(wb, 0, huge.c_str()), kQelOk);
    ASSERT_EQ(WorkbookAddSharedString(wb, 0, "next"), kQelOk);
    // The texts are fetched after the last add, because the address check below needs both
    // pointers to lie in the same buffer.
    const WCHAR* t = nullptr;
    ASSERT_EQ(WorkbookGetSharedString(wb, 0, &t), kQelOk);
    EXPECT_EQ(Str(t), u"h\u00e9llo");
    ASSERT_EQ(WorkbookGetSharedString(wb, 2, &t), kQelOk);
    // 40000 letters are more than a cell text may have. The string is still accepted, but cut to
    // the limit.
    EXPECT_EQ(WStrLen(t), kMaxCellTextLength);
    const WCHAR* cut = t;
    ASSERT_EQ(WorkbookGetSharedString(wb, 3, &t), kQelOk);
    // The next string starts right behind the cut one and its terminator, so the cut string takes
    // up its stored length in the buffer and not the 40000 units of its source.
    EXPECT_EQ(t, cut + kMaxCellTextLength + 1);
    EXPECT_EQ(Str(t), u"next");
    EXPECT_TRUE(WorkbookIsSharedString(wb, t));
    // The literal has the same characters but lies elsewhere: the question is answered by address,
    // not by content.
    EXPECT_FALSE(WorkbookIsSharedString(wb, u"next"));
    // Strings 0 to 3 exist, so 4 is the first index past the end. The failed call also clears the
    // output, so the pointer from the lookup before does not linger.
    EXPECT_EQ(WorkbookGetSharedString(wb, 4, &t), generalErrUnknownError);
    EXPECT_EQ(t, nullptr);
}

TEST(Workbook, NumberFormatIds) {
    Book b;
    uint32_t id = 0;
    ASSERT_EQ(WorkbookAddNumberFormat(b.book, &id, u"0.000"), kQelOk);
    // Custom codes are numbered from 164 up. Adding the same code again further down gives 164
    // once more, not a second entry.
    EXPECT_EQ(id, 164u);
    ASSERT_EQ(WorkbookAddNumberFormat(b.book, &id, NumberFormatGetBuiltinCode(3, nullptr)), kQelOk);
    // The text of a built-in format is recognised and answered with its built-in id, where a
    // custom code would have got 165.
    EXPECT_EQ(id, 3u);
    ASSERT_EQ(WorkbookAddNumberFormat(b.book, &id, u"0.000"), kQelOk);
    EXPECT_EQ(id, 164u);
    // A loader's custom format 200: the next new one is 201.
    CustomNumberFormat loaded{200, WStrDup(u"#,##0.0000")};
    // Inserting at count appends. The record's code is a WStrDup copy that the test does not free,
    // so the table is its holder from here on.
    ASSERT_EQ(ChunkArrayInsertAt(&b.book->numberFormats, b.book->numberFormats.count, &loaded), kQelOk);
    ASSERT_EQ(WorkbookAddNumberFormat(b.book, &id, u"0.0%"), kQelOk);
    // Counting the custom entries instead would give 164 + 2 = 166, an id that could in time run
    // into the loaded 200.
    EXPECT_EQ(id, 201u);
    EXPECT_EQ(Str(WorkbookGetNumberFormatCode(b.book, 201, nullptr)), u"0.0%");
    EXPECT_EQ(Str(WorkbookGetNumberFormatCode(b.book, 0, nullptr)), u"General");
    // 163 lies just below the custom ids and has no code. The lookup says so with null and does
    // not fall back to General.
    EXPECT_EQ(WorkbookGetNumberFormatCode(b.book, 163, nullptr), nullptr);
}

TEST(Workbook, FontsFillsAndCellFormatsAreShared) {
    Book b;
    FontRecord f{};
    // The cast is there for the field's type only: the literal must be neither written nor freed,
    // so the workbook has to make its own copy of the name, as checked below.
    f.faceName = const_cast<WCHAR*>(u"Calibri");
    f.size = 11;
    f.family = 2;
    f.flags = 0x40; // strike takes no part
    f.charSet = 7;
    // 99 is no index in this workbook, so the 0 expected next can only have been written by the
    // call.
    uint32_t index = 99;
    ASSERT_EQ(WorkbookAddFont(b.book, &index, &f), kQelOk);
    EXPECT_EQ(index, 0u);
    // Unlike 0x40, bit 0x01 does count in the search, so the default font no longer matches and a
    // second one is added.
    f.flags = 0x01;
    ASSERT_EQ(WorkbookAddFont(b.book, &index, &f), kQelOk);
    EXPECT_EQ(index, 1u);
    EXPECT_NE(static_cast<FontRecord*>(ChunkArrayAt(&b.book->fonts, 1))->faceName, f.faceName); // copied

    FillRecord solid{1, Rgb(255, 0, 0), Rgb(0, 0, 0)};
    ASSERT_EQ(WorkbookAddFill(b.book, &index, &solid), kQelOk);
    EXPECT_EQ(index, 2u);
    solid.foreground.bytes[0] = 0; // alpha takes no part
    ASSERT_EQ(WorkbookAddFill(b.book, &index, &solid), kQelOk);
    EXPECT_EQ(index, 2u);

    // The alignment 0x2A used here is 2 for the horizontal part, 0x08 for wrap and 2 << 4 = 0x20
    // for the vertical part. Adding the same info twice gives index 1 both times.
    XfInfo info{};
    info.numberFormatId = 4;
    info.flags = 1;
    info.alignment = 0x2A; // centred, wrapped, bottom
    ASSERT_EQ(WorkbookAddXf(b.book, &info, &index), kQelOk);
    EXPECT_EQ(index, 1u);
    ASSERT_EQ(WorkbookAddXf(b.book, &info, &index), kQelOk);
    EXPECT_EQ(index, 1u);
    XfDisplayInfo d{};
    ASSERT_EQ(WorkbookGetXfDisplayInfo(b.book, 1, &d, nullptr), kQelOk);
    EXPECT_EQ(Str(d.numberFormatCode), Str(NumberFormatGetBuiltinCode(4, nullptr)));
    EXPECT_EQ(d.alignment, 0x2A);
    EXPECT_EQ(d.flags, 1);
    // The workbook now has formats 0 and 1, so 2 is the first index past the end.
    EXPECT_EQ(WorkbookGetXfDisplayInfo(b.book, 2, &d, nullptr), generalErrUnknownError);
}

TEST(Workbook, XfConversionsEqualityAndInheritance) {
    XfRecord x{};
    x.flags = kXfApplyFont | kXfApplyAlignment | kXfApplyProtection | kXfLocked | kXfQuotePrefix;
    x.flags2 = kXfApplyNumberFormat;
    x.fontIndex = 3;
    x.numberFormatId = 10;
    x.horizontal = 3;
    x.vertical = 1;
    x.alignOptions = 1;
    x.rotation = 90;
    // Neither i nor back has an initialiser, so the two conversions must write each field that is
    // checked or compared afterwards.
    XfInfo i;
    XfToInfo(&x, &i);
    EXPECT_EQ(i.fontIndex, 3);
    EXPECT_EQ(i.numberFormatId, 10);
    EXPECT_EQ(i.flags, 0x0009);
    // 0x1B is horizontal 3, plus 0x08 for the wrap bit in alignOptions, plus vertical 1 << 4 =
    // 0x10.
    EXPECT_EQ(i.alignment, 0x1B);
    EXPECT_EQ(i.rotation, 90);
    XfRecord back;
    XfFromInfo(&i, &back);
    EXPECT_TRUE(XfEquals(&x, &back))
        << "the shared record carries wrap and rotation; the parent takes no part";
    // back was equal up to here, so this one change shows that the indent counts in the
    // comparison.
    back.indent = 1;
    EXPECT_FALSE(XfEquals(&x, &back));

    XfRecord style{};
    style.flags = kXfApplyFill | kXfApplyFont | kXfApplyAlignment;
    style.fillIndex = 5;
    style.fontIndex = 7;
    style.horizontal = 2;
    style.vertical = 2;
    XfRecord cell{};
    cell.flags = kXfApplyFont;
    cell.fontIndex = 1;
    // Inheritance goes by the apply flags. The cell applies a font, so its index 1 stays although
    // the style has 7; it applies no fill and no alignment, so fill 5 and horizontal 2 come from
    // the style.
    XfInheritStyle(&cell, &style);
    EXPECT_EQ(cell.fontIndex, 1u);
    EXPECT_EQ(cell.fillIndex, 5u);
    EXPECT_EQ(cell.horizontal, 2u);
    EXPECT_EQ(cell.vertical, 0u) << "only the horizontal alignment is inherited";
}

// A cell without an alignment of its own sits at the bottom, in both formats' terms: a new
// workbook's format and the shared format record say so, and taking a format apart into the
// shared record and back keeps top, center and bottom apart.
TEST(Workbook, FormatsWithoutAnAlignmentSitAtTheBottom) {
    Book b;
    const auto* first = static_cast<const XfRecord*>(ChunkArrayAt(WorkbookGetXfs(b.book), 0));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->vertical, kXfVerticalBottom);
    struct Case {
        uint8_t flags;
        uint32_t vertical;
        uint8_t alignment; // of the shared record: bits 4-6 vertical
        uint32_t back;     // vertical once made again from the record
    } cases[] = {
        {0, kXfVerticalBottom, 0x20, kXfVerticalBottom},
        {0, 0, 0x20, kXfVerticalBottom}, // no alignment of its own: the stored field does not count
        {kXfApplyAlignment, 0, 0x00, 0},
        {kXfApplyAlignment, 1, 0x10, 1},
        {kXfApplyAlignment, kXfVerticalBottom, 0x20, kXfVerticalBottom},
        {kXfApplyAlignment, 4, 0x40, 4},
    };
    // Each case goes from record to shared record and back. The shared alignment holds the
    // vertical value times 16, so 4 becomes 0x40. In the second case the stored 0 is ignored for
    // want of kXfApplyAlignment: the shared record gets 0x20 and the value returns as bottom.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.flags) << " " << c.vertical);
        XfRecord x{};
        x.flags = c.flags;
        x.vertical = c.vertical;
        XfInfo info;
        XfToInfo(&x, &info);
        EXPECT_EQ(info.alignment, c.alignment);
        XfRecord back;
        XfFromInfo(&info, &back);
        EXPECT_EQ(back.vertical, c.back);
    }
    // A stated bottom is a format of its own: it is written back as stated.
    XfRecord stated{};
    // Both records have the same vertical value and differ in the kXfVerticalStated bit alone, so
    // comparing where the text ends up would not be enough.
    stated.vertical = kXfVerticalBottom;
    stated.alignOptions = kXfVerticalStated;
    XfRecord unstated = stated;
    unstated.alignOptions = 0;
    EXPECT_FALSE(XfEquals(&stated, &unstated));
}

// Taking a format apart into the shared record and making it again keeps its protection as the
// engine tests it: a format without a protection element of its own is locked, an unlocked or
// hidden one stays so, and the format made again states it so a saved file reads it back the same.
TEST(Workbook, FormatsMadeAgainFromTheSharedRecordKeepTheirProtection) {
    struct Case {
        uint8_t flags; // of the record taken apart
        uint16_t info; // protection bits of the shared record
    } cases[] = {
        {kXfLocked, 0x0001}, // a file's format without a protection element
        {0, 0x0000},
        {kXfApplyProtection | kXfLocked, 0x0001},
        {kXfApplyProtection, 0x0000},
        {kXfApplyProtection | kXfLocked | kXfHidden, 0x0003},
        {kXfApplyProtection | kXfHidden, 0x0002},
        {kXfLocked | kXfHidden, 0x0003},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << int(c.flags));
        // Each case needs a new workbook. Formats are shared through the table, so in a common one
        // a case could be answered with a format that an earlier case had made.
        Book b;
        MemSheet* sheet = WorkbookGetSheet(b.book, 0);
        ASSERT_NE(sheet, nullptr);
        XfRecord x{};
        x.flags = c.flags;
        x.vertical = kXfVerticalBottom;
        XfInfo info;
        XfToInfo(&x, &info);
        // In the shared record 0x0001 is locked and 0x0002 is hidden; the mask leaves out the
        // other flags, which this test does not set out to check.
        EXPECT_EQ(info.flags & 0x0003, c.info);
        // Through the table, as a sort or a paste makes a format again from the shared record.
        uint32_t index = 0;
        ASSERT_EQ(WorkbookAddXf(b.book, &info, &index), kQelOk);
        const auto* made = static_cast<const XfRecord*>(ChunkArrayAt(WorkbookGetXfs(b.book), index));
        ASSERT_NE(made, nullptr);
        // The two bits must match the input even where it did not apply protection. A record with
        // just kXfLocked goes out as 0x0001 and comes back locked, now with the apply bit as well.
        EXPECT_EQ(made->flags & (kXfLocked | kXfHidden), c.flags & (kXfLocked | kXfHidden));
        EXPECT_TRUE(made->flags & kXfApplyProtection) << "stated, so the saved file reads it back";
        XfInfo again;
        ASSERT_EQ(WorkbookGetXfInfo(sheet, index, 0, &again), kQelOk);
        EXPECT_EQ(again.flags & 0x0003, c.info);
        // A protected sheet refuses or takes edits in the cell as before.
        sheet->protectedFlag = 1;
        ASSERT_EQ(MemSheetSetCellXf(sheet, 2, 3, index), kQelOk);
        // 9 is neither of the two answers, so a call that left the variable unwritten would fail
        // the check.
        uint32_t locked = 9;
        ASSERT_EQ(MemSheetIsCellLocked(sheet, 2, 3, &locked), kQelOk);
        // Hidden has no part in this: a format that applies protection and is hidden but not
        // locked gives 0.
        EXPECT_EQ(locked, (c.flags & kXfLocked) ? 1u : 0u);
    }
}

// The search for an existing format tells apart formats that look different: wrapped or not,
// shrunk to fit, justified last line, rotated, read right to left, indented relative to the style.
TEST(Workbook, TheFormatSearchTellsApartWhatShows) {
    XfRecord base{};
    base.flags = kXfLocked | kXfApplyAlignment;
    base.vertical = kXfVerticalBottom;
    struct Case {
        const char* what;
        // A plain function pointer is enough, because the lambdas in the table capture nothing and
        // so convert to it.
        void (*change)(XfRecord*);
        bool equal;
    } cases[] = {
        {"nothing", [](XfRecord*) {}, true},
        {"wrap", [](XfRecord* x) { x->alignOptions |= 1; }, false},
        {"justify last line", [](XfRecord* x) { x->alignOptions |= 2; }, false},
        {"shrink to fit", [](XfRecord* x) { x->alignOptions |= 4; }, false},
        {"rotation", [](XfRecord* x) { x->rotation = 90; }, false},
        {"reading order", [](XfRecord* x) { x->readingOrder = 2; }, false},
        {"relative indent", [](XfRecord* x) { x->relativeIndent = 1; }, false},
        {"parent style", [](XfRecord* x) { x->parentStyle = 3; }, true},
        {"pivot button", [](XfRecord* x) { x->flags2 |= 0x02; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XfRecord other = base;
        c.change(&other);
        EXPECT_EQ(XfEquals(&base, &other), c.equal);
        // Comparing both ways round shows a field that is tested from one side only, such as a
        // flag looked at in the first record alone.
        EXPECT_EQ(XfEquals(&other, &base), c.equal);
    }
    // Through the table: a wrapped format is not answered with the unwrapped one, nor the other way.
    Book b;
    // The three formats differ in one thing each: plain has alignment 0x22, wrapped adds 0x08 to
    // make 0x2A, and turned keeps 0x22 but has a rotation.
    XfInfo plain{};
    plain.flags = 0x0001;
    plain.alignment = 0x22; // centred, bottom
    XfInfo wrapped = plain;
    wrapped.alignment |= 0x08;
    XfInfo turned = plain;
    turned.rotation = 45;
    uint32_t p = 0, w = 0, t = 0, again = 0;
    ASSERT_EQ(WorkbookAddXf(b.book, &plain, &p), kQelOk);
    ASSERT_EQ(WorkbookAddXf(b.book, &wrapped, &w), kQelOk);
    ASSERT_EQ(WorkbookAddXf(b.book, &turned, &t), kQelOk);
    EXPECT_NE(p, w);
    EXPECT_NE(p, t);
    EXPECT_NE(w, t);
    // turned was added last, so this search has to go past the newest entry to find the wrapped
    // format, and further still for the plain one.
    ASSERT_EQ(WorkbookAddXf(b.book, &wrapped, &again), kQelOk);
    EXPECT_EQ(again, w);
    ASSERT_EQ(WorkbookAddXf(b.book, &plain, &again), kQelOk);
    EXPECT_EQ(again, p);
    XfDisplayInfo d{};
    ASSERT_EQ(WorkbookGetXfDisplayInfo(b.book, w, &d, nullptr), kQelOk);
    EXPECT_EQ(d.alignment, 0x2A);
    ASSERT_EQ(WorkbookGetXfDisplayInfo(b.book, p, &d, nullptr), kQelOk);
    EXPECT_EQ(d.alignment, 0x22);
}

TEST(Workbook, PaletteAndNamedColours) {
    Book b;
    // Exact and near matches do not land on the same entry. Full red gives 2, while 250, 0, 0
    // gives 10, which is read back further down as full red too; likewise black gives 0 and 1, 1,
    // 1 gives 8.
    struct Case {
        CellColor c;
        uint32_t index;
    } cases[] = {
        {Rgb(255, 0, 0), 2}, {Rgb(250, 0, 0), 10}, {Rgb(0, 0, 0), 0},  {Rgb(0x99, 0x33, 0x66), 25},
        {Rgb(1, 1, 1), 8},   {Rgb(0x33, 0x33, 0x34), 63},
    };
    for (const Case& c : cases) EXPECT_EQ(WorkbookFindPaletteIndex(b.book, c.c), c.index);
    CellColor out;
    WorkbookGetPaletteColor(b.book, 64, &out);
    EXPECT_EQ(out.bytes[0], 255);
    // The OR is 0 only if all three bytes are 0. The AND below works the other way round: it is
    // 255 only if all four bytes are 255.
    EXPECT_EQ(out.bytes[1] | out.bytes[2] | out.bytes[3], 0);
    WorkbookGetPaletteColor(b.book, 65, &out);
    EXPECT_EQ(out.bytes[0] & out.bytes[1] & out.bytes[2] & out.bytes[3], 255);
    WorkbookGetPaletteColor(b.book, 10, &out);
    EXPECT_TRUE(ColorEqualsRgb(out, Rgb(255, 0, 0)));
    uint32_t n = 0;
    EXPECT_NE(WorkbookGetPalette(b.book, &n), nullptr);
    // The array has 56 colours, yet the search above answers with indices up to 63, so a palette
    // index must not be used as a position in this array.
    EXPECT_EQ(n, 56u);
    WorkbookFindNamedColor(&out, b.book, "accent1");
    EXPECT_TRUE(ColorEqualsRgb(out, Rgb(79, 129, 189)));
    // An unknown name is not reported as a failure. It gives opaque black, which a caller cannot
    // tell from a real black by the colour alone.
    WorkbookFindNamedColor(&out, b.book, "nope");
    EXPECT_TRUE(ColorEqualsRgb(out, Rgb(0, 0, 0)));
    EXPECT_EQ(out.bytes[0], 255);
    EXPECT_EQ(WorkbookGetName(b.book, 0), nullptr);
    EXPECT_EQ(WorkbookGetName(b.book, 1), nullptr);
    EXPECT_EQ(WorkbookFindName(b.book, u"x", nullptr), nullptr);
    CircularCell cc{WorkbookGetSheet(b.book, 0), 1, 2};
    // The same cell goes in 25 times and is kept 25 times: the list does not drop duplicates.
    for (int k = 0; k < 25; ++k) ASSERT_EQ(WorkbookAddCircularCell(b.book, &cc), kQelOk);
    EXPECT_EQ(WorkbookGetCircularCells(b.book, &n)[24].column, 2u);
    EXPECT_EQ(n, 25u);
}

TEST(MemSheet, ColumnRecordsSplitAndPositions) {
    Book b;
    MemSheet* s = WorkbookGetSheet(b.book, 0);
    s->defaultColumnWidth = 8;
    const double unit = s->charWidthUnit;
    // With a unit of 0 the default columns would have no width, and the position checks below
    // would say nothing about them.
    ASSERT_GT(unit, 0);
    // One record stands for a run of columns with the same settings, here 2 to 6 at a width of
    // 100.
    ColumnRecord r{2, 6, 100.0, 0, 1, 0};
    ASSERT_EQ(MemSheetPutColumnInfo(s, &r), kQelOk);
    ASSERT_EQ(MemSheetSetColumnWidth(s, 4, 50.0), kQelOk); // splits [2,6] into [2,3] [4] [5,6]
    ASSERT_EQ(s->columns.count, 3u);
    // Returns a copy, so no check holds a pointer into an array that the next split changes.
    auto col = [&](uint32_t i) { return *static_cast<ColumnRecord*>(ChunkArrayAt(&s->columns, i)); };
    EXPECT_EQ(col(0).first, 2u);
    EXPECT_EQ(col(0).last, 3u);
    EXPECT_EQ(col(1).first, 4u);
    EXPECT_EQ(col(1).width, 50.0);
    EXPECT_EQ(col(2).first, 5u);
    EXPECT_EQ(col(2).last, 6u);
    EXPECT_EQ(col(2).width, 100.0);
    ASSERT_EQ(MemSheetSetColumnHidden(s, 2, 1), kQelOk); // split at the start
    ASSERT_EQ(MemSheetSetColumnWidth(s, 6, 10.0), kQelOk); // split at the end
    // [2,3] has become [2] [3] and [5,6] has become [5] [6], so 3 records are now 5. A split at
    // the edge of a run must not leave an empty record on its outer side.
    ASSERT_EQ(s->columns.count, 5u);
    ColumnRecord info;
    // No record covers column 9, so it gets the sheet's default. That is counted in characters,
    // and 8 of them times the unit give the width.
    MemSheetGetColumnInfo(s, 9, &info);
    EXPECT_EQ(info.width, 8 * unit);
    MemSheetGetColumnInfo(s, 5, &info);
    EXPECT_EQ(info.width, 100.0);
    uint32_t pos = 0;
    MemSheetGetColumnPosition(s, 7, &pos, &info);
    // 0,1 default; 2 hidden; 3: 100; 4: 50; 5: 100; 6: 10.
    EXPECT_EQ(pos, uint32_t(2 * 8 * unit) + 260u);
    // No record covers column 7 either, yet the one handed back starts at 7: the defaults are
    // returned as a record for the column asked for.
    EXPECT_EQ(info.first, 7u);
    MemSheetGetColumnPosition(s, 5, &pos, &info);
    // The position is the left edge, so the column itself does not count: two default columns,
    // nothing for the hidden one, then 100 and 50.
    EXPECT_EQ(pos, uint32_t(2 * 8 * unit) + 150u);
    EXPECT_EQ(info.first, 5u);
}

TEST(MemSheet, PaneSelectionAndProtection) {
    Book b;
    MemSheet* s = WorkbookGetSheet(b.book, 1);
    // The first two fields decide the active pane: both set gives 0, only the first gives 1, only
    // the second gives 2, neither gives 3. The 9 in the last field shows up in none of the
    // results.
    SheetPaneSettings p{3, 4, 0, 0, 9};
    MemSheetSetPane(s, &p);
    EXPECT_EQ(s->pane.activePane, 0);
    p = SheetPaneSettings{3, 0, 0, 0, 9};
    MemSheetSetPane(s, &p);
    EXPECT_EQ(s->pane.activePane, 1);
    p = SheetPaneSettings{0, 2, 0, 0, 9};
    MemSheetSetPane(s, &p);
    EXPECT_EQ(s->pane.activePane, 2);
    p = SheetPaneSettings{};
    MemSheetSetPane(s, &p);
    EXPECT_EQ(s->pane.activePane, 3);
    // The column comes before the row here: 1 and 2 are the active cell, and 4 ends up as the last
    // row.
    MemSheetSetSelection(s, 1, 2, 3, 4);
    EXPECT_EQ(s->selection.activeColumn, 1);
    EXPECT_EQ(s->selection.activeRow, 2);
    EXPECT_EQ(s->selection.lastRow, 4);
    // The mask lists what protection forbids and has no effect until the sheet is protected.
    // 0x0040 is therefore allowed at first and refused afterwards, while 0x0020, which is not in
    // the mask, stays allowed.
    s->protectionMask = 0x0040;
    EXPECT_TRUE(MemSheetIsOperationAllowed(s, 0x0040));
    s->protectedFlag = 1;
    EXPECT_FALSE(MemSheetIsOperationAllowed(s, 0x0040));
    EXPECT_TRUE(MemSheetIsOperationAllowed(s, 0x0020));
}

TEST(Workbook, CreationUnderMemoryFailuresLeavesNothing) {
    MemoryFile file;
    EngineLocale locale{};
    ASSERT_EQ(EngineLocaleInitEnglish(&locale), kQelOk);
    // Host and workbook are made inside the lambda, because the allocator must draw on the pool
    // handed to it. The file and the locale are set up outside, away from that pool's failures.
    RunWithFailures([&](ScopedFailingPool& fp) {
        EngineHost host{};
        host.swapFile = MemoryFileIo(&file);
        host.allocator = MemPoolMakeAllocator(fp.pool, [] { return uint64_t(16) << 20; });
        Workbook* wb = nullptr;
        QelError e = WorkbookCreate(&host, &locale, nullptr, kWorkbookNew, nullptr, nullptr, &wb);
        // After a failed creation nothing is freed here, so WorkbookCreate itself must have given
        // back what it had taken. After a successful one the workbook is freed whether or not the
        // string could be added.
        if (e == kQelOk) {
            e = WorkbookAddSharedString(wb, 0, "text");
            WorkbookFree(&wb);
        }
        return e;
    });
    EngineLocaleFree(&locale);
}

// Goes straight to the sheet's cell index: CellIndexFind supplies the position at which
// CellIndexInsert then puts the cell. It does not look whether that place already has a cell, so
// use it for free ones. A failed ASSERT leaves this helper but not the calling test.
void PutNumber(MemSheet* s, uint32_t column, uint32_t row, double v) {
    QelError e = kQelOk;
    uint32_t at = CellIndexFind(&s->cells, column, row, &e);
    ASSERT_EQ(e, kQelOk);
    Cell c{};
    c.column = column;
    c.row = row;
    CellValueSetNumber(&c.value, v);
    ASSERT_EQ(CellIndexInsert(&s->cells, at, &c), kQelOk);
}

// Takes the row before the column, the reverse of PutNumber. The sheet may be null or the marker
// 1, as the range tests use it.
CellRef Ref(void* sheet, int32_t row, int32_t column) { return CellRef{sheet, row, column, 0, 0}; }

TEST(CellReading, RangeGetCellAcrossSheetsAndBounds) {
    Book b;
    MemSheet* s[3];
    for (uint32_t i = 0; i < 3; ++i) {
        s[i] = WorkbookGetSheet(b.book, i);
        // The cell is B5 on each sheet, with 10, 11 and 12, so the number read tells which sheet
        // it came from.
        PutNumber(s[i], 1, 4, 10.0 + i);
    }
    EvalContext ctx{&b.locale, nullptr, s[0], 0, 0};
    RangeRef threeD{Ref(s[0], 2, 1), Ref(s[2], 6, 1)}; // B3:B7 on three sheets
    CellHandle h = nullptr;
    // The first 2 picks the third sheet, the second one the row inside the range: 2 + 2 = 4, which
    // is B5 there and holds 12.
    ASSERT_EQ(RangeGetCell(&h, &threeD, 2, 2, &ctx), kQelOk);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->value.value.number, 12.0);
    // The next call writes to h again, so the handle must be released first or it would be lost.
    CellHandleRelease(&h);
    ASSERT_EQ(RangeGetCell(&h, &threeD, 1, 0, &ctx), kQelOk);
    EXPECT_EQ(h, nullptr) << "no cell at B3 of the second sheet";
    struct Bad {
        int32_t index, row;
    } bad[] = {{3, 0}, {-1, 0}, {0, 5}, {0, -1}};
    // The range has sheets 0 to 2 and rows 0 to 4, so each pair lies one step outside in one
    // direction.
    for (const Bad& c : bad) EXPECT_EQ(RangeGetCell(&h, &threeD, c.index, c.row, &ctx), sheetErrValue);
    // The sheet pointer 1 marks a deleted sheet. It is not an address, so it has to be recognised
    // before anything is read through it.
    RangeRef deleted{Ref(reinterpret_cast<void*>(1), 0, 0), Ref(reinterpret_cast<void*>(1), 1, 1)};
    EXPECT_EQ(RangeGetCell(&h, &deleted, 0, 0, &ctx), sheetErrDeletedSheet);
    // Without sheets the range is on the context's sheet; the corners may come in any order.
    RangeRef local{Ref(nullptr, 9, 2), Ref(nullptr, 4, 1)};
    // The corners C10 and B5 are put in order as B5:C10, so offset 0, 0 is B5 of the context's
    // sheet.
    ASSERT_EQ(RangeGetCell(&h, &local, 0, 0, &ctx), kQelOk);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->value.value.number, 10.0);
    CellHandleRelease(&h);
}

TEST(CellReading, ImplicitIntersection) {
    Book b;
    MemSheet* s = WorkbookGetSheet(b.book, 0);
    PutNumber(s, 0, 4, 5.0); // A5
    RangeRef a1a10{Ref(nullptr, 0, 0), Ref(nullptr, 9, 0)};
    RangeRef a1c1{Ref(nullptr, 0, 0), Ref(nullptr, 0, 2)};
    RangeRef a5a5{Ref(nullptr, 4, 0), Ref(nullptr, 4, 0)}; // one cell: found from any row
    // A1:A10 covers rows 0 to 9: row 4 meets the number in A5, row 5 an empty cell, which is a
    // success without a handle, and row 11 misses. A1:C1 fails from both rows, as the context's
    // column 7 lies beyond C.
    struct Case {
        const RangeRef* range;
        int32_t row;
        QelError code;
        bool cell;
    } cases[] = {
        {&a1a10, 4, kQelOk, true}, {&a1a10, 5, kQelOk, false}, {&a1a10, 11, sheetErrValue, false},
        {&a1c1, 0, sheetErrValue, false}, {&a1c1, 4, sheetErrValue, false},
        {&a5a5, 4, kQelOk, true},         {&a5a5, 30, kQelOk, true},
    };
    for (const Case& c : cases) {
        EvalContext ctx{&b.locale, nullptr, s, c.row, 7};
        CellValue v{};
        CellHandle h = nullptr;
        EXPECT_EQ(BuiltinRangeImplicitIntersect(&v, &h, c.range, &ctx), c.code) << c.row;
        EXPECT_EQ(h != nullptr, c.cell) << c.row;
        // A failure is reported twice, in the return code and as an error value in v, and the two
        // have to agree.
        if (c.code == sheetErrValue) {
            EXPECT_EQ(v.value.error, uint32_t(kErrorValue));
        }
        if (h) {
            EXPECT_EQ(h->value.value.number, 5.0);
        }
        CellHandleRelease(&h);
        CellValueFree(&v);
    }
    RangeRef deleted{Ref(reinterpret_cast<void*>(1), 0, 0), Ref(reinterpret_cast<void*>(1), 9, 0)};
    EvalContext ctx{&b.locale, nullptr, s, 4, 0};
    CellValue v{};
    CellHandle h = nullptr;
    EXPECT_EQ(BuiltinRangeImplicitIntersect(&v, &h, &deleted, &ctx), sheetErrDeletedSheet);
    // A deleted sheet has its own code and its own error value, so it is not mixed up with a range
    // that was merely missed.
    EXPECT_EQ(v.value.error, uint32_t(kErrorRef));
    CellValueFree(&v);
}

TEST(CellReading, CellInfoInitKeepsHigherFlags) {
    CellInfo info{};
    info.flags = 0x1FF;
    info.xf = 4;
    info.fillForeground.bytes[0] = 9;
    CellInfoInit(&info);
    // 0x1FF has bits 0 to 8 set and 0x1C0 has bits 6 to 8, so the call clears the low six and
    // leaves the rest to the caller.
    EXPECT_EQ(info.flags, 0x1C0u);
    EXPECT_EQ(info.xf, 0);
    EXPECT_EQ(info.fillForeground.bytes[0], 0);
    CellInfoRelease(&info);
    EXPECT_EQ(info.handle, nullptr);
}

TEST(CellReading, SharedStringTextsAreBorrowedNotFreed) {
    Book b;
    ASSERT_EQ(WorkbookAddSharedString(b.book, 0, "shared"), kQelOk);
    const WCHAR* text = nullptr;
    ASSERT_EQ(WorkbookGetSharedString(b.book, 0, &text), kQelOk);
    // No controller tells the values where the shared strings lie: the mark alone keeps the
    // buffer from being freed (an invalid free under the sanitizer otherwise).
    EngineTestHostSetSharedStrings(nullptr, nullptr);
    CellValue v{};
    CellValueSetSharedString(&v, text);
    CellValue copy{};
    ASSERT_EQ(CellValueCopy(&copy, &v), kQelOk);
    // The copy must not borrow in its turn: it has a buffer of its own, so it stays valid
    // independently of the workbook's strings.
    EXPECT_NE(copy.value.text, text);
    EXPECT_EQ(copy.value.borrowed, 0u);
    CellValueFree(&v);
    CellValueFree(&copy);
    // Still readable after both frees: the first left the workbook's text alone and the second
    // released only the copy.
    EXPECT_EQ(Str(text), u"shared");
    // A cell holding it goes through the swap file and comes back with its own copy.
    MemSheet* s = WorkbookGetSheet(b.book, 0);
    Cell c{};
    CellValueSetSharedString(&c.value, text);
    // The index is still empty, so position 0 is right for the first cell. c is zeroed, which
    // makes it row 0, column 0, the cell read below.
    ASSERT_EQ(CellIndexInsert(&s->cells, 0, &c), kQelOk);
    CellHandle h = nullptr;
    ASSERT_EQ(MemSheetGetCellRecord(s, 0, 0, &h), kQelOk);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Str(h->value.value.text), u"shared");
    CellHandleRelease(&h);
}

} // namespace
