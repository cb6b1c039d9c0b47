// Counted fields of EXTERNSHEET, NAME, SHRFMLA and ARRAY bodies: well-formed bodies read back,
// counts that claim more than their body holds are refused.
#include "workbook/fileio/XlsRecordFields.h"

#include <gtest/gtest.h>

#include <vector>

// Its own namespace: the test sources are compiled in batches, and its helpers share names with
// other tests' helpers.
namespace xls_record_fields_test {

namespace {

using Bytes = std::vector<uint8_t>;

TEST(XlsRecordFieldsTest, ExternSheetCountIsBoundedByTheBody) {
    struct Case {
        const char* what;
        Bytes body;
        QelError error;
        uint16_t count;
    };
    const Case cases[] = {
        {"two references", {2, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 2, 0}, kQelOk, 2},
        {"no reference", {0, 0}, kQelOk, 0},
        {"count past the references", {3, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 2, 0}, generalErrUnknownError, 0},
        {"a reference cut short", {1, 0, 0, 0, 1, 0, 1}, generalErrUnknownError, 0},
        {"huge count in a short body", {0xFF, 0xFF, 0, 0}, generalErrUnknownError, 0},
        {"no count", {7}, generalErrUnknownError, 0},
    };
    for (const Case& c : cases) {
        uint16_t count = 0xBEEF;
        EXPECT_EQ(XlsExternSheetCount(c.body.data(), uint32_t(c.body.size()), &count), c.error) << c.what;
        EXPECT_EQ(count, c.count) << c.what;
    }
    const Bytes body = {2, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 2, 0};
    ExternSheetRef ref{};
    ASSERT_EQ(XlsExternSheetRefAt(body.data(), uint32_t(body.size()), 1, &ref), kQelOk);
    EXPECT_EQ(ref.supportingBook, 0);
    EXPECT_EQ(ref.firstSheet, 0);
    EXPECT_EQ(ref.lastSheet, 2);
    EXPECT_EQ(XlsExternSheetRefAt(body.data(), uint32_t(body.size()), 2, &ref), generalErrUnknownError);
}

TEST(XlsRecordFieldsTest, NameTextAndFormulaMustLieInTheBody) {
    // options, key, name length, formula length, 2 reserved, sheet, 4 reserved, then the text.
    auto name = [](uint8_t nameLength, uint16_t formulaLength, uint8_t textFlags, size_t tail) {
        Bytes b = {0, 0, 0, nameLength, uint8_t(formulaLength), uint8_t(formulaLength >> 8), 0, 0, 2, 0, 0, 0, 0, 0};
        if (nameLength) b.push_back(textFlags);
        b.resize(b.size() + tail, 'x');
        return b;
    };
    struct Case {
        const char* what;
        Bytes body;
        QelError error;
        uint32_t formulaOffset;
    };
    const Case cases[] = {
        {"8-bit text and formula", name(3, 5, 0, 8), kQelOk, 18},
        {"16-bit text and formula", name(3, 5, 1, 11), kQelOk, 21},
        {"empty name, empty formula", name(0, 0, 0, 0), kQelOk, 14},
        {"16-bit text reaching past the body", name(3, 0, 1, 5), generalErrUnknownError, 0},
        {"formula length past the body", name(3, 300, 0, 10), generalErrUnknownError, 0},
        {"text without its option byte", Bytes{0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, generalErrUnknownError, 0},
        {"body shorter than the fixed part", Bytes{0, 0, 0, 0}, generalErrUnknownError, 0},
    };
    for (const Case& c : cases) {
        NameRecordFields f{};
        EXPECT_EQ(XlsParseNameRecord(c.body.data(), uint32_t(c.body.size()), &f), c.error) << c.what;
        if (c.error == kQelOk) {
            EXPECT_EQ(f.formulaOffset, c.formulaOffset) << c.what;
            EXPECT_EQ(f.sheet, 2) << c.what;
        }
    }
}

TEST(XlsRecordFieldsTest, SharedFormulaTokensMustLieInTheBody) {
    struct Case {
        const char* what;
        uint16_t type;
        Bytes body;
        QelError error;
        uint32_t tokenOffset;
    };
    const Case cases[] = {
        {"SHRFMLA", kBiffRecShrFmla, {1, 0, 5, 0, 0, 2, 0, 3, 2, 0, 0x1E, 1}, kQelOk, 10},
        {"ARRAY", kBiffRecArray, {1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0x1E}, kQelOk, 14},
        {"SHRFMLA tokens past the body", kBiffRecShrFmla, {1, 0, 5, 0, 0, 2, 0, 3, 9, 0, 0x1E}, generalErrUnknownError, 0},
        {"ARRAY length field missing", kBiffRecArray, {1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, generalErrUnknownError, 0},
        {"reversed rows", kBiffRecShrFmla, {5, 0, 1, 0, 0, 2, 0, 3, 0, 0}, generalErrUnknownError, 0},
        {"not a formula record", 0x0006, {1, 0, 5, 0, 0, 2, 0, 3, 0, 0}, generalErrUnknownError, 0},
    };
    for (const Case& c : cases) {
        SharedFormulaFields f{};
        EXPECT_EQ(XlsParseSharedFormulaRecord(c.type, c.body.data(), uint32_t(c.body.size()), &f), c.error) << c.what;
        if (c.error == kQelOk) {
            EXPECT_EQ(f.tokenOffset, c.tokenOffset) << c.what;
            EXPECT_GE(f.lastRow, f.firstRow) << c.what;
        }
    }
}

} // namespace

}  // namespace xls_record_fields_test
