// A workbook opened over bytes in memory, its swap file in memory too (no bytes: a new workbook):
// what most of the back-end's tests start from.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "workbook/document/Document.h"
#include "workbook/base/EngineLocale.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/testing/EngineTestHost.h"
#include "workbook/fileio/testing/XlsStreamWalker.h"
#include "workbook/document/DocumentServices.h"
#include "workbook/fileio/XlsDocument.h"
#include "workbook/fileio/tools/SheetDump.h"

using MemoryBookBytes = std::vector<uint8_t>;

// A file's bytes; empty when it cannot be read.
inline MemoryBookBytes MemoryBookReadFile(const std::string& path) {
    MemoryFile file;
    MemoryFileLoad(&file, path);
    return std::move(file.data);
}

struct MemoryBook {
    MemoryFile file;
    MemoryFile swap;
    EngineHost host{};
    EngineLocale locale{};
    Document* document = nullptr;
    QelError result = kQelOk;

    explicit MemoryBook(const MemoryBookBytes* bytes = nullptr) {
        if (bytes) {
            file.data = *bytes;
            // The source stays read-only: a save goes to a file of its own.
            host.sourceFile = MemoryFileIo(&file);
            host.sourceFile.WriteAt = nullptr;
        }
        host.swapFile = MemoryFileIo(&swap);
        host.allocator = MemPoolMakeAllocator(SheetAppGetEngineEnv(), [] { return uint64_t(256) << 20; });
        result = EngineLocaleInitEnglish(&locale);
        if (result == kQelOk) result = DocumentOpen(&host, &document, 1, &locale, 0, nullptr);
    }
    explicit MemoryBook(const MemoryBookBytes& bytes) : MemoryBook(&bytes) {}
    explicit MemoryBook(const std::string& bytes) : MemoryBook(MemoryBookBytes(bytes.begin(), bytes.end())) {}
    ~MemoryBook() {
        DocumentClose(document);
        EngineLocaleFree(&locale);
    }
    MemoryBook(const MemoryBook&) = delete;
    MemoryBook& operator=(const MemoryBook&) = delete;

    XlsDocument* xls() const { return DocumentAsXls(document); }
    Sheet* sheet(uint32_t i = 0) const { return DocumentGetSheet(document, i); }
    XlsSheet* xsheet(uint32_t i = 0) const { return SheetAsXls(sheet(i)); }
    // The .xls working stream as it stands.
    MemoryBookBytes Stream() const { return XlsWalkerReadStream(xls()->stream); }
    // The workbook saved into a new file.
    MemoryBookBytes Save() {
        MemoryFile out;
        BiffStream target = BiffStreamFromFileIo(MemoryFileIo(&out));
        EXPECT_EQ(DocumentSave(document, &target, 0), kQelOk);
        return out.data;
    }
    std::string Dump() {
        std::string out;
        EXPECT_EQ(SheetDumpDocument(document, &locale, &out), kQelOk);
        return out;
    }
};
