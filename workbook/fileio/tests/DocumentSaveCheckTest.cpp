// The check a saved file passes before it replaces a document: a whole save passes it, a damaged
// or truncated one fails with sheetErrSaveNotReadable (and the save to a path then keeps the
// original).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "workbook/engine/testing/EngineTestHost.h"
#include "workbook/fileio/BiffStream.h"
#include "workbook/document/DocumentServices.h"
#include "workbook/fileio/tools/SheetDump.h"
#include "wince/testing/TestSupport.h"

namespace {

std::vector<uint8_t> Saved(const std::string& path) {
    std::vector<uint8_t> bytes;
    QelError e = SheetDumpWithOpenFile(path, [&](Document* document, const EngineLocale*) {
        MemoryFile file;
        BiffStream target = BiffStreamFromFileIo(MemoryFileIo(&file));
        QelError e = DocumentSave(document, &target, 0);
        bytes = file.data;
        return e;
    });
    EXPECT_EQ(e, kQelOk) << path;
    return bytes;
}

QelError Check(const std::string& path, const std::vector<uint8_t>& bytes) {
    return SheetDumpWithOpenFile(path, [&](Document* document, const EngineLocale*) {
        MemoryFile file;
        file.data = bytes;
        BiffStream stream = BiffStreamFromFileIo(MemoryFileIo(&file));
        return DocumentCheckSaved(document, &stream);
    });
}

TEST(DocumentSaveCheck, PassesWholeSavesAndRefusesDamagedOnes) {
    for (const char* fixture : {"xlwt/sparse.xls", "xlwt/heights.xls", "xlsx/openpyxl_basic.xlsx"}) {
        SCOPED_TRACE(fixture);
        const std::string path = SourceDir() + "/workbook/fileio/tests/data/" + fixture;
        const std::vector<uint8_t> whole = Saved(path);
        ASSERT_FALSE(whole.empty());
        EXPECT_EQ(Check(path, whole), kQelOk);
        const std::vector<uint8_t> half(whole.begin(), whole.begin() + whole.size() / 2);
        EXPECT_EQ(Check(path, half), sheetErrSaveNotReadable);
        EXPECT_EQ(Check(path, std::vector<uint8_t>(whole.size(), 0)), sheetErrSaveNotReadable);
        EXPECT_EQ(Check(path, {}), sheetErrSaveNotReadable);
    }
}

TEST(DocumentSaveCheck, RefusesAWorkbookStreamWhoseSheetIsNotWhereItsRecordSays) {
    // A sheet's BOF moved away from the position its BOUNDSHEET records: the file a broken save
    // would leave. The stream is found through the compound file; only its bytes are changed.
    const std::string path = SourceDir() + "/workbook/fileio/tests/data/xlwt/sparse.xls";
    std::vector<uint8_t> bytes = Saved(path);
    size_t bofs = 0;
    for (size_t i = 0; i + 4 <= bytes.size(); ++i)
        if (bytes[i] == 0x09 && bytes[i + 1] == 0x08 && bytes[i + 2] == 0x10 && bytes[i + 3] == 0x00 && ++bofs == 2) {
            bytes[i] = 0x0A; // the second BOF (the first sheet's) becomes another record
            break;
        }
    ASSERT_EQ(bofs, 2u);
    EXPECT_EQ(Check(path, bytes), sheetErrSaveNotReadable);
}

} // namespace
