// The safe save of a workbook into a named file: a save as and a save over the document's own file,
// a write failure at every write of the save (the target keeps its bytes, no new file is left, the
// document goes on), and a child process killed at random moments of saves over its own file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <csignal>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "sheet/edit/DocumentSaveFile.h"
#include "workbook/base/EngineLocale.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/MemSheet.h"
#include "workbook/engine/MemSheetCell.h"
#include "workbook/engine/Workbook.h"
#include "workbook/engine/testing/EngineTestHost.h"
#include "workbook/document/DocumentServices.h"
#include "workbook/fileio/XlsDocument.h"
#include "workbook/fileio/tools/SheetDump.h"
#include "wince/Files.h"
#include "wince/Handles.h"
#include "wince/Kernel.h"
#include "wince/testing/TestSupport.h"

namespace {

constexpr char16_t kDsfBook[] = u"\\My Documents\\book.xls";

std::string DsfReadDevice(const TestDevice& device, const std::string& path) {
    std::string out;
    ReadHostFile(device.HostPath(path), out);
    return out;
}

// A workbook opened from a device file through an open handle, as the program opens one.
struct DsfBook {
    HANDLE file = INVALID_HANDLE_VALUE;
    MemoryFile swap;
    EngineHost host{};
    EngineLocale locale{};
    Document* document = nullptr;
    std::unique_ptr<HANDLE> saved; // the cell the document reads file through once a save adopted it

    QelError Open(const char16_t* path) {
        // Shared for writing: a saved document reads through the handle its save wrote.
        file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return vfileErrFileNotFound;
        host.sourceFile = DocumentFileIo(file);
        host.sourceFile.WriteAt = nullptr;
        host.swapFile = MemoryFileIo(&swap);
        host.allocator = MemPoolMakeAllocator(SheetAppGetEngineEnv(), [] { return uint64_t(256) << 20; });
        QelError e = EngineLocaleInitEnglish(&locale);
        if (e == kQelOk) e = DocumentOpen(&host, &document, 1, &locale, 0, nullptr);
        return e;
    }
    // The safe save; the document's new file replaces the one this record held.
    QelError Save(const char16_t* path) {
        // The document reads through the cell the save was given, so the cell stays put.
        auto fresh = std::make_unique<HANDLE>(INVALID_HANDLE_VALUE);
        const QelError e = DocumentSaveToPath(document, path, fresh.get());
        if (*fresh != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            file = *fresh;
            saved = std::move(fresh);
        }
        return e;
    }
    std::string Dump() {
        std::string out;
        EXPECT_EQ(SheetDumpDocument(document, &locale, &out), kQelOk);
        return out;
    }
    ~DsfBook() {
        DocumentClose(document);
        EngineLocaleFree(&locale);
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    }
};

std::string DsfCorpusBook() {
    std::string bytes;
    ReadHostFile(CorpusPath("ole2/xls/SimpleWithComments.xls"), bytes);
    return bytes;
}

// The device folder holds only the files named (no new file left behind).
size_t DsfFilesIn(const char16_t* pattern) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(pattern, &data);
    if (find == INVALID_HANDLE_VALUE) return 0;
    size_t n = 1;
    while (FindNextFileW(find, &data)) ++n;
    FindClose(find);
    return n;
}

} // namespace

TEST(DocumentSaveFile, SaveAsAndSaveOverTheOwnFile) {
    if (CorpusPath("ole2/xls").empty()) GTEST_SKIP() << "no corpus";
    TestDevice device;
    CreateDirectoryW(u"\\My Documents", nullptr);
    ASSERT_TRUE(WriteHostFile(device.HostPath("/My Documents/book.xls"), DsfCorpusBook()));
    DsfBook book;
    ASSERT_EQ(book.Open(kDsfBook), kQelOk);
    const std::string before = book.Dump();
    // Save as: a new name; the old file stays as it was.
    ASSERT_EQ(book.Save(u"\\My Documents\\copy.xls"), kQelOk);
    EXPECT_EQ(DsfReadDevice(device, "/My Documents/book.xls"), DsfCorpusBook());
    EXPECT_EQ(book.Dump(), before);
    // Over its own file, which the document read until now.
    ASSERT_EQ(XlsSheetSetColumnWidth(DocumentAsXls(book.document)->sheets[0], 2, 900), kQelOk);
    ASSERT_EQ(book.Save(kDsfBook), kQelOk);
    EXPECT_EQ(book.Dump(), before);
    EXPECT_EQ(DsfFilesIn(u"\\My Documents\\*"), 2u);
    DsfBook again;
    ASSERT_EQ(again.Open(kDsfBook), kQelOk);
    EXPECT_EQ(again.Dump(), before);
    EXPECT_EQ(DocumentAsXls(again.document)->sheets[0]->columns[2].width,
              DocumentAsXls(book.document)->sheets[0]->columns[2].width);
}

// Once saved, the workbook's file can be opened by another reader that refuses writers (an archive
// program sending it), and reads the saved bytes; the document goes on reading it and keeps writers
// out. Both for a save as and for a save over the document's own file.
TEST(DocumentSaveFile, TheSavedFileIsSharedWithOtherReaders) {
    if (CorpusPath("ole2/xls").empty()) GTEST_SKIP() << "no corpus";
    TestDevice device;
    CreateDirectoryW(u"\\My Documents", nullptr);
    ASSERT_TRUE(WriteHostFile(device.HostPath("/My Documents/book.xls"), DsfCorpusBook()));
    DsfBook book;
    ASSERT_EQ(book.Open(kDsfBook), kQelOk);
    const std::string before = book.Dump();
    ASSERT_EQ(XlsSheetSetColumnWidth(DocumentAsXls(book.document)->sheets[0], 2, 900), kQelOk);
    struct Case {
        const char16_t* device;
        const char* host;
    };
    for (const Case& c : {Case{u"\\My Documents\\copy.xls", "/My Documents/copy.xls"},
                          Case{kDsfBook, "/My Documents/book.xls"}}) {
        SCOPED_TRACE(c.host);
        ASSERT_EQ(book.Save(c.device), kQelOk);
        const std::string saved = DsfReadDevice(device, c.host);
        ASSERT_GT(saved.size(), 512u);
        HANDLE reader =
            CreateFileW(c.device, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(reader, INVALID_HANDLE_VALUE) << GetLastError();
        std::string read(saved.size() + 1, '\0');
        DWORD got = 0;
        EXPECT_TRUE(ReadFile(reader, read.data(), DWORD(read.size()), &got, nullptr));
        read.resize(got);
        EXPECT_EQ(read, saved);
        // The document reads on beside the other reader, and no one writes under it.
        EXPECT_EQ(book.Dump(), before);
        HANDLE writer = CreateFileW(c.device, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
        if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
        CloseHandle(reader);
    }
    DsfBook again;
    ASSERT_EQ(again.Open(kDsfBook), kQelOk);
    EXPECT_EQ(DocumentAsXls(again.document)->sheets[0]->columns[2].width,
              DocumentAsXls(book.document)->sheets[0]->columns[2].width);
}

// The workbooks the failure tests save: one per file format, each with an edit that the saved
// file must carry (a column width the dump does not show is checked on its own).
struct DsfFormatCase {
    const char* corpus;
    const char16_t* device; // the file in the device folder
    const char* host;       // the same, as the test device names it
    QelError (*edit)(Document* document);
    // The edit as read back from the saved file (true when it is there).
    bool (*carried)(Document* document, const std::string& dump);
    int kills;             // runs of the kill test
    uint32_t killWithin;   // the kill comes at a random moment before this many microseconds
};

const DsfFormatCase kDsfFormats[] = {
    {"ole2/xls/SimpleWithComments.xls", kDsfBook, "/My Documents/book.xls",
     [](Document* d) { return XlsSheetSetColumnWidth(DocumentAsXls(d)->sheets[0], 0, 1234); },
     [](Document* d, const std::string&) { return DocumentAsXls(d)->sheets[0]->columns[0].width != 0; }, 50,
     400000},
    {"ooxml/xlsx/SimpleWithComments.xlsx", u"\\My Documents\\book.xlsx", "/My Documents/book.xlsx",
     [](Document* d) {
         CellValue number;
         CellValueSetNumber(&number, 4321.5);
         return MemSheetSetCellValue(WorkbookGetSheet(DocumentGetWorkbook(d), 0), 7, 3, &number, nullptr,
                                     nullptr);
     },
     [](Document*, const std::string& dump) {
         return dump.find("\tH4\tnumber\t4321.5\t") != std::string::npos;
     },
     16, 400000},
};

std::string DsfCorpusFile(const DsfFormatCase& c) {
    std::string bytes;
    ReadHostFile(CorpusPath(c.corpus), bytes);
    return bytes;
}

// A write failure at every write of the save: the target keeps its old bytes, no new file is left
// in the folder, the document reads as before; the save then succeeds.
TEST(DocumentSaveFile, AWriteFailureAnywhereLeavesTheTargetAsItWas) {
    if (CorpusPath("ole2/xls").empty()) GTEST_SKIP() << "no corpus";
    for (const DsfFormatCase& c : kDsfFormats) {
        SCOPED_TRACE(c.corpus);
        TestDevice device;
        CreateDirectoryW(u"\\My Documents", nullptr);
        std::string original = DsfCorpusFile(c);
        ASSERT_TRUE(WriteHostFile(device.HostPath(c.host), original));
        DsfBook book;
        ASSERT_EQ(book.Open(c.device), kQelOk);
        ASSERT_EQ(c.edit(book.document), kQelOk);
        const std::string before = book.Dump();
        unsigned failures = 0;
        for (unsigned nth = 1; nth < 2000; ++nth) {
            SCOPED_TRACE(nth);
            WinceInjectWriteFailure(nth, 28 /* ENOSPC */, false);
            const QelError e = book.Save(c.device);
            WinceInjectWriteFailure(0, 0);
            if (e == kQelOk)
                break;
            ++failures;
            // A failure while the folder is flushed after the rename comes when the name already
            // holds the complete new file; before it, the name holds the old bytes.
            if (DsfReadDevice(device, c.host) != original) {
                DsfBook now;
                ASSERT_EQ(now.Open(c.device), kQelOk);
                EXPECT_EQ(now.Dump(), before);
                EXPECT_TRUE(c.carried(now.document, now.Dump()));
                // The document reads that file now: the next failures must leave it as it is.
                original = DsfReadDevice(device, c.host);
            }
            EXPECT_EQ(DsfFilesIn(u"\\My Documents\\*"), 1u);
            EXPECT_EQ(book.Dump(), before);
            if (HasFailure())
                return;
        }
        EXPECT_GT(failures, 3u);
        DsfBook again;
        ASSERT_EQ(again.Open(c.device), kQelOk);
        EXPECT_EQ(again.Dump(), before);
        EXPECT_TRUE(c.carried(again.document, again.Dump()));
    }
}

// A write the host reports done but never made (a failing card): a save whose file the project
// could not open again must not replace the document, and the document goes on reading its own
// file. Each write of the save is lost in turn; a lost write the re-open check cannot see (inside
// a cell's record) may pass, but whatever the save answers, the name holds a workbook that opens.
TEST(DocumentSaveFile, ASilentlyLostWriteNeverLeavesAnUnreadableWorkbook) {
    if (CorpusPath("ole2/xls").empty()) GTEST_SKIP() << "no corpus";
    for (const DsfFormatCase& c : kDsfFormats) {
        SCOPED_TRACE(c.corpus);
        unsigned refused = 0, passed = 0;
        for (unsigned nth = 1; nth < 2000; ++nth) {
            SCOPED_TRACE(nth);
            TestDevice device;
            CreateDirectoryW(u"\\My Documents", nullptr);
            const std::string original = DsfCorpusFile(c);
            ASSERT_TRUE(WriteHostFile(device.HostPath(c.host), original));
            DsfBook book;
            ASSERT_EQ(book.Open(c.device), kQelOk);
            ASSERT_EQ(c.edit(book.document), kQelOk);
            const std::string before = book.Dump();
            WinceInjectLostWrite(nth);
            const QelError e = book.Save(c.device);
            const bool lost = !WinceLostWritePending();
            WinceInjectLostWrite(0);
            if (!lost) {
                EXPECT_EQ(e, kQelOk);
                break; // every write of the save has been lost once
            }
            if (e != kQelOk) {
                ++refused; // by the save itself reading its file back, or by the re-open check
                EXPECT_EQ(DsfReadDevice(device, c.host), original) << "the document keeps its file";
                EXPECT_EQ(DsfFilesIn(u"\\My Documents\\*"), 1u) << "no new file is left";
                EXPECT_EQ(book.Dump(), before);
            } else {
                ++passed;
                DsfBook now;
                EXPECT_EQ(now.Open(c.device), kQelOk) << "a save that passed opens again";
            }
            if (HasFailure())
                return;
        }
        EXPECT_GT(refused, 0u);
        std::printf("%s: %u lost writes refused, %u passed the check\n", c.corpus, refused, passed);
    }
}

// A child saves an edited workbook over its own file again and again and is killed at a random
// moment: the path always holds the old file byte for byte or a complete new one that opens.
TEST(DocumentSaveFile, AKillDuringSaveLeavesTheOldOrTheNewFile) {
    if (CorpusPath("ole2/xls").empty()) GTEST_SKIP() << "no corpus";
    std::mt19937 random(2026);
    for (const DsfFormatCase& c : kDsfFormats) {
        SCOPED_TRACE(c.corpus);
        size_t oldSeen = 0, newSeen = 0;
        for (int run = 0; run < c.kills; ++run) {
            SCOPED_TRACE(run);
            TestDevice device;
            CreateDirectoryW(u"\\My Documents", nullptr);
            const std::string original = DsfCorpusFile(c);
            ASSERT_TRUE(WriteHostFile(device.HostPath(c.host), original));
            std::string expected;
            {
                DsfBook book;
                ASSERT_EQ(book.Open(c.device), kQelOk);
                ASSERT_EQ(c.edit(book.document), kQelOk);
                expected = book.Dump();
            }
            // The child leaves a mark in the device's root after each complete save (not in the workbook's
            // folder, whose files the test counts), written past the host layer and its write counts.
            const std::string mark = device.HostPath("/saved.mark");
            const int child = StartInChild([&] {
                DsfBook book;
                if (book.Open(c.device) != kQelOk)
                    EndChild(2);
                if (c.edit(book.document) != kQelOk)
                    EndChild(3);
                for (;;) {
                    if (book.Save(c.device) != kQelOk)
                        EndChild(4);
                    if (FILE* f = fopen(mark.c_str(), "w"))
                        fclose(f);
                }
            });
            ASSERT_GE(child, 0);
            // Every other run waits for a first complete save, so some kills land on saves over a new file
            // however slow the machine is; the rest come at any moment, the first save included.
            if (run % 2) {
                struct stat st;
                for (int waited = 0; stat(mark.c_str(), &st) != 0 && waited < 600000; ++waited)
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            std::this_thread::sleep_for(std::chrono::microseconds(random() % c.killWithin));
            const int end = KillChild(child);
            ASSERT_EQ(end, 128 + SIGKILL) << "the child ended by itself: " << end;
            const std::string now = DsfReadDevice(device, c.host);
            if (now == original) {
                ++oldSeen;
                continue;
            }
            ++newSeen;
            DsfBook reread;
            ASSERT_EQ(reread.Open(c.device), kQelOk);
            EXPECT_EQ(reread.Dump(), expected);
            EXPECT_TRUE(c.carried(reread.document, reread.Dump()));
        }
        EXPECT_GT(newSeen, 0u); // the kills do land after complete saves too
        EXPECT_EQ(oldSeen + newSeen, size_t(c.kills));
    }
}
