// The safe save of a workbook into a named file: a save as and a save over the document's own file,
// a write failure at every write of the save (the target keeps its bytes, no new file is left, the
// document goes on), and a child process killed at random moments of saves over its own file.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "sheet/edit/DocumentSaveFile.h"
#include "sheet/engine/EngineLocale.h"
#include "sheet/engine/MemPool.h"
#include "sheet/engine/testing/EngineTestHost.h"
#include "sheet/fileio/DocumentServices.h"
#include "sheet/fileio/XlsDocument.h"
#include "sheet/fileio/tools/SheetDump.h"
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

// A write failure at every write of the save: the target keeps its old bytes, no new file is left
// in the folder, the document reads as before; the save then succeeds.
TEST(DocumentSaveFile, AWriteFailureAnywhereLeavesTheTargetAsItWas) {
    if (CorpusPath("ole2/xls").empty()) GTEST_SKIP() << "no corpus";
    TestDevice device;
    CreateDirectoryW(u"\\My Documents", nullptr);
    const std::string original = DsfCorpusBook();
    ASSERT_TRUE(WriteHostFile(device.HostPath("/My Documents/book.xls"), original));
    DsfBook book;
    ASSERT_EQ(book.Open(kDsfBook), kQelOk);
    const std::string before = book.Dump();
    ASSERT_EQ(XlsSheetSetColumnWidth(DocumentAsXls(book.document)->sheets[0], 1, 700), kQelOk);
    unsigned failures = 0;
    for (unsigned nth = 1; nth < 2000; ++nth) {
        SCOPED_TRACE(nth);
        WinceInjectWriteFailure(nth, 28 /* ENOSPC */, false);
        const QelError e = book.Save(kDsfBook);
        WinceInjectWriteFailure(0, 0);
        if (e == kQelOk) break;
        ++failures;
        EXPECT_EQ(DsfReadDevice(device, "/My Documents/book.xls"), original);
        EXPECT_EQ(DsfFilesIn(u"\\My Documents\\*"), 1u);
        EXPECT_EQ(book.Dump(), before);
    }
    EXPECT_GT(failures, 3u);
    DsfBook again;
    ASSERT_EQ(again.Open(kDsfBook), kQelOk);
    EXPECT_EQ(again.Dump(), before);
    EXPECT_EQ(DocumentAsXls(again.document)->sheets[0]->columns[1].width,
              DocumentAsXls(book.document)->sheets[0]->columns[1].width);
}

// A child saves an edited workbook over its own file again and again and is killed at a random
// moment: the path always holds the old file byte for byte or a complete new one that opens.
TEST(DocumentSaveFile, AKillDuringSaveLeavesTheOldOrTheNewFile) {
    if (CorpusPath("ole2/xls").empty()) GTEST_SKIP() << "no corpus";
    std::mt19937 random(2026);
    size_t oldSeen = 0, newSeen = 0;
    for (int run = 0; run < 50; ++run) {
        SCOPED_TRACE(run);
        TestDevice device;
        CreateDirectoryW(u"\\My Documents", nullptr);
        const std::string original = DsfCorpusBook();
        ASSERT_TRUE(WriteHostFile(device.HostPath("/My Documents/book.xls"), original));
        std::string expected;
        uint16_t editedWidth = 0;
        {
            DsfBook book;
            ASSERT_EQ(book.Open(kDsfBook), kQelOk);
            expected = book.Dump();
            ASSERT_EQ(XlsSheetSetColumnWidth(DocumentAsXls(book.document)->sheets[0], 0, 1234), kQelOk);
            editedWidth = DocumentAsXls(book.document)->sheets[0]->columns[0].width;
        }
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            DsfBook book;
            if (book.Open(kDsfBook) != kQelOk) _exit(2);
            if (XlsSheetSetColumnWidth(DocumentAsXls(book.document)->sheets[0], 0, 1234) != kQelOk) _exit(3);
            for (;;)
                if (book.Save(kDsfBook) != kQelOk) _exit(4);
        }
        usleep(useconds_t(random() % 400000));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << WEXITSTATUS(status);
        const std::string now = DsfReadDevice(device, "/My Documents/book.xls");
        if (now == original) {
            ++oldSeen;
            continue;
        }
        ++newSeen;
        DsfBook reread;
        ASSERT_EQ(reread.Open(kDsfBook), kQelOk);
        EXPECT_EQ(reread.Dump(), expected);
        EXPECT_EQ(DocumentAsXls(reread.document)->sheets[0]->columns[0].width, editedWidth);
    }
    EXPECT_GT(newSeen, 0u); // the kills do land after complete saves too
    EXPECT_EQ(oldSeen + newSeen, 50u);
}
