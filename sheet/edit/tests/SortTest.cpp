// The sort's ordering: the collation of texts (classes, digits, accents, ligatures, ignorable
// characters), numbers within their tolerance, key classes in both directions, and both sort
// methods agreeing with a stable sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "sheet/edit/Sort.h"
#include "workbook/engine/testing/EngineTestHost.h"

namespace {

Value Text(const char16_t* s) {
    Value v{};
    v.type = kValueText;
    v.text = const_cast<WCHAR*>(s);
    return v;
}

// x before y: 2; x after y: 1; equal: 0.
int CompareTexts(const char16_t* x, const char16_t* y) {
    Value a = Text(x), b = Text(y);
    return SortCompareKeyValues(2, &a, &b);
}

TEST(SortCollation, TextsFollowTheCollationOrder) {
    // Each group compares equal within itself; every group goes before the next.
    const std::vector<std::vector<const char16_t*>> groups = {
        {u""},
        {u" "},
        {u" x"},
        {u"\u00a0x"},       // both blanks, told apart by code
        {u"!"},
        {u"#"},
        {u"+"},
        {u"<"},
        {u"\u00a2"},
        {u"\u00a3"},
        {u"\u00a7"},
        {u"0"},
        {u"\u00bc"},
        {u"\u00bd"},
        {u"1"},
        {u"\u00b9"},
        {u"2"},
        {u"\u00b2"},
        {u"9"},
        {u"a", u"A"},
        {u"\u00aa"},        // ordinal a
        {u"\u00e1", u"\u00c1"},
        {u"\u00e0"},
        {u"\u00e2"},
        {u"\u00e4", u"\u00c4"},
        {u"\u00e3"},        // the other a's by code
        {u"\u00e5"},
        {u"ab"},
        {u"ae", u"\u00e6", u"\u00c6", u"AE"}, // the ligature is a followed by e
        {u"af"},
        {u"coop"},
        {u"co'op"},         // equal length: the apostrophe (lower code) before the hyphen
        {u"co-op"},
        {u"coop-"},         // the ignorable character at the first differing position goes first
        {u"cote"},
        {u"cot\u00e9"},     // accent second: after the unaccented text
        {u"c\u00f4te"},
        {u"c\u00f4t\u00e9"},
        {u"cotes"},         // a longer text after, whatever its accents
        {u"e"},
        {u"\u00e9"},
        {u"\u00e8"},        // the other e's by code, after the listed ones
        {u"r\u00e9a"},      // a later primary difference beats an earlier accent difference
        {u"rez"},
        {u"strasse", u"stra\u00dfe"},
        {u"t"},
        {u"\u00fe"},        // thorn is an accented t
        {u"z"},
        {u"\u0100"},        // beyond Latin-1: compared as characters, ignoring case
        {u"\u0416", u"\u0436"},
    };
    const auto& ordered = groups;
    for (size_t i = 0; i < ordered.size(); ++i) {
        for (size_t j = 0; j < ordered.size(); ++j) {
            for (const char16_t* x : ordered[i]) {
                for (const char16_t* y : ordered[j]) {
                    int expected = i == j ? 0 : i < j ? 2 : 1;
                    EXPECT_EQ(CompareTexts(x, y), expected)
                        << testing::PrintToString(std::u16string(x)) << " vs "
                        << testing::PrintToString(std::u16string(y));
                }
            }
        }
    }
}

TEST(SortCollation, LettersReportAccentDifferencesApart) {
    struct Case {
        WCHAR x, y;
        int expected;
    } cases[] = {
        {u'a', u'A', 0},         {u'a', u'b', 2},         {u'b', u'a', 1},          {u'a', 0xE1, 4},
        {0xE1, u'a', 3},         {0xE0, 0xE1, 3},         {0xC7, u'c', 3},          {0xE7, u'd', 2},
        {0xF1, u'n', 3},         {0xF8, u'p', 2},         {0x153, 0x152, 0},        {0xFF, 0x178, 0},
        {0xF0, u'e', 2},         {u'o', 0xBA, 4},
    };
    for (const Case& c : cases) EXPECT_EQ(SortCompareLetters(c.x, c.y), c.expected) << int(c.x) << " " << int(c.y);
}

TEST(SortCollation, NumbersCompareWithinFifteenDigits) {
    struct Case {
        double x, y;
        int expected;
    } cases[] = {
        {1, 1, 0},
        {1, 1.000000000000005, 0},
        {1, 1.00000000000002, 2},
        {1.00000000000002, 1, 1},
        {-1, 1, 2},
        {2, -3, 1},
        {0, -0.5, 1},
        {-2, -1, 2},
        {123456789012345, 123456789012346, 2},
        {1e-8, 2e-8, 2}, // small numbers are told apart like large ones
        {2e-20, 1e-20, 1},
        {0.1 + 0.2, 0.3, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(SortCompareNumbers(c.x, c.y), c.expected) << c.x << " vs " << c.y;
}

// One key per item, of each class, in the order a request expects.
struct Keys {
    std::vector<Value> values;
    std::vector<SortItem> items;
};

Keys MakeItems(const std::vector<Value>& values, bool ascending) {
    Keys k;
    k.values = values;
    for (size_t i = 0; i < k.values.size(); ++i) {
        SortItem item{};
        item.rowOffset = uint16_t(i);
        const Value& v = k.values[i];
        item.keyClass[0] = SortKeyClass(v.type, ascending);
        item.keyValue[0] = v.type == kValueEmpty ? nullptr : &k.values[i];
        k.items.push_back(item);
    }
    return k;
}

Value Num(double d) {
    Value v{};
    v.type = kValueNumber;
    v.number = d;
    return v;
}
Value Int(int32_t i) {
    Value v{};
    v.type = kValueInt;
    v.integer = i;
    return v;
}
Value Bool(bool b) {
    Value v{};
    v.type = kValueBool;
    v.boolean = b;
    return v;
}
Value Err(uint32_t code) {
    Value v{};
    v.type = kValueError;
    v.error = code;
    return v;
}
Value Empty() { return Value{}; }

SortRequest OneKey(bool ascending) {
    SortRequest r{};
    r.key1 = 0;
    r.key1Ascending = ascending;
    r.key2 = -1;
    r.key3 = -1;
    return r;
}

std::vector<uint16_t> Order(const std::vector<SortItem>& items) {
    std::vector<uint16_t> order;
    for (const SortItem& i : items) order.push_back(i.rowOffset);
    return order;
}

TEST(SortRows, KeyClassesOrderBothWaysWithEmptyCellsLast) {
    // Rows: 0 "b", 1 empty, 2 #N/A, 3 TRUE, 4 5, 5 FALSE, 6 "a", 7 -1 (integer), 8 empty, 9 #DIV/0!
    std::vector<Value> values = {Text(u"b"), Empty(), Err(42),  Bool(true), Num(5),
                                 Bool(false), Text(u"a"), Int(-1), Empty(),    Err(7)};
    struct Case {
        bool ascending;
        bool quick;
        std::vector<uint16_t> expected;
    } cases[] = {
        {true, false, {7, 4, 6, 0, 5, 3, 2, 9, 1, 8}},
        {true, true, {7, 4, 6, 0, 5, 3, 2, 9, 1, 8}},
        // Errors compare equal among themselves, so they keep their order either way.
        {false, false, {2, 9, 3, 5, 0, 6, 4, 7, 1, 8}},
        {false, true, {2, 9, 3, 5, 0, 6, 4, 7, 1, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ascending " << c.ascending << " quick " << c.quick);
        Keys k = MakeItems(values, c.ascending);
        SortRequest request = OneKey(c.ascending);
        if (c.quick) SortQuickSort(k.items.data(), &request, 0, int32_t(k.items.size()) - 1);
        else SortInsertionSort(k.items.data(), &request, uint32_t(k.items.size()));
        EXPECT_EQ(Order(k.items), c.expected);
    }
}

TEST(SortRows, SecondKeyDecidesTiesOfTheFirst) {
    std::vector<Value> first = {Int(1), Int(2), Int(1), Int(2)};
    std::vector<Value> second = {Text(u"b"), Text(u"a"), Text(u"a"), Text(u"b")};
    std::vector<SortItem> items;
    for (uint16_t i = 0; i < 4; ++i) {
        SortItem item{};
        item.rowOffset = i;
        item.keyClass[0] = 1;
        item.keyValue[0] = &first[i];
        item.keyClass[1] = 2;
        item.keyValue[1] = &second[i];
        items.push_back(item);
    }
    SortRequest request{};
    request.key1 = 0;
    request.key1Ascending = 1;
    request.key2 = 1;
    request.key2Ascending = 0;
    request.key3 = -1;
    SortInsertionSort(items.data(), &request, 4);
    EXPECT_EQ(Order(items), (std::vector<uint16_t>{0, 2, 3, 1}));
    int decided = 1;
    EXPECT_EQ(SortCompareRows(&items[0], &items[0], &request, &decided), 0);
    EXPECT_EQ(decided, 0);
}

// Both methods give what a stable sort gives, for sizes on both sides of the switch and for data
// with many ties, in both directions.
TEST(SortRows, BothMethodsEqualAStableSort) {
    std::mt19937 random(7);
    for (uint32_t n : {2u, 3u, 10u, 11u, 64u, 500u}) {
        for (int distinct : {2, 1000}) {
            for (bool ascending : {true, false}) {
                std::vector<Value> values;
                for (uint32_t i = 0; i < n; ++i) values.push_back(Int(int32_t(random() % distinct)));
                Keys insertion = MakeItems(values, ascending);
                Keys quick = MakeItems(values, ascending);
                SortRequest request = OneKey(ascending);
                std::vector<SortItem> expected = insertion.items;
                std::stable_sort(expected.begin(), expected.end(), [&](const SortItem& a, const SortItem& b) {
                    int32_t x = a.keyValue[0]->integer, y = b.keyValue[0]->integer;
                    return ascending ? x < y : x > y;
                });
                SortInsertionSort(insertion.items.data(), &request, n);
                SortQuickSort(quick.items.data(), &request, 0, int32_t(n) - 1);
                EXPECT_EQ(Order(insertion.items), Order(expected)) << n << " " << distinct << " " << ascending;
                EXPECT_EQ(Order(quick.items), Order(expected)) << n << " " << distinct << " " << ascending;
            }
        }
    }
}

TEST(SortRows, QuicksortHandlesLargeOrderedAndEqualInputs) {
    // Inputs that drive a naive quicksort into deep recursion still sort (and in bounded depth).
    for (int pattern = 0; pattern < 3; ++pattern) {
        const uint32_t n = 60000;
        std::vector<Value> values;
        for (uint32_t i = 0; i < n; ++i)
            values.push_back(Int(pattern == 0 ? 1 : pattern == 1 ? int32_t(i) : int32_t(n - i)));
        Keys k = MakeItems(values, true);
        SortRequest request = OneKey(true);
        SortQuickSort(k.items.data(), &request, 0, int32_t(n) - 1);
        for (uint32_t i = 1; i < n; ++i) {
            int32_t a = k.items[i - 1].keyValue[0]->integer, b = k.items[i].keyValue[0]->integer;
            ASSERT_TRUE(a < b || (a == b && k.items[i - 1].rowOffset < k.items[i].rowOffset)) << pattern << " " << i;
        }
    }
}

} // namespace
