// The locale record's defaults and the thousands-separator rule.
#include <gtest/gtest.h>

#include <string>

#include "workbook/base/EngineLocale.h"
#include "workbook/engine/tests/PoolTestSupport.h"

TEST(EngineLocale, ThousandsSeparatorNeverEqualsTheDecimalOne) {
    struct Case {
        WCHAR decimal, thousands, expected;
    } cases[] = {{u',', u',', u'.'}, {u'.', u'.', u','}, {u'.', u',', u','}, {u',', u' ', u' '}};
    for (const Case& c : cases) {
        EngineLocale l{};
        l.decimalSeparator = c.decimal;
        l.thousandsSeparator = c.thousands;
        EXPECT_EQ(EngineLocaleThousandsSeparator(&l), c.expected);
    }
    EXPECT_EQ(EngineLocaleThousandsSeparator(nullptr), u',');
}

TEST(EngineLocale, NullMeansEnglish) {
    EXPECT_EQ(EngineLocaleDecimalSeparator(nullptr), u'.');
    EXPECT_EQ(EngineLocaleDateSeparator(nullptr), u'/');
    EXPECT_EQ(EngineLocaleTimeSeparator(nullptr), u':');
    EXPECT_EQ(EngineLocaleDateOrder(nullptr), kDateOrderMdy);
    EXPECT_EQ(EngineLocaleHour24(nullptr), 0);
    EXPECT_EQ(EngineLocaleDefaultCurrency(nullptr), -1);
    EXPECT_EQ(std::u16string(EngineLocaleWeekdayName(nullptr, 3, false)), u"Wednesday");
    EXPECT_EQ(std::u16string(EngineLocaleMonthName(nullptr, 8, 1)), u"Sep");
    EXPECT_EQ(std::u16string(EngineLocaleMonthName(nullptr, 4, 2)), u"M");
    EXPECT_EQ(std::u16string(EngineLocaleErrorName(nullptr, 1)), u"#DIV/0!");
    EXPECT_EQ(std::u16string(EngineLocaleBoolName(nullptr, true)), u"TRUE");
    EXPECT_EQ(EngineLocaleErrorName(nullptr, 7), nullptr);
    // A record with a null text falls back to the English one.
    EngineLocale l{};
    l.decimalSeparator = u',';
    l.falseWord = const_cast<WCHAR*>(u"FALSCH");
    EXPECT_EQ(std::u16string(EngineLocaleBoolName(&l, false)), u"FALSCH");
    EXPECT_EQ(std::u16string(EngineLocaleBoolName(&l, true)), u"TRUE");
    EXPECT_EQ(std::u16string(EngineLocaleFunctionName(&l, 4, u"SUM")), u"SUM");
}

TEST(EngineLocale, FillingStopsAtTheFirstFailureAndFreesCleanly) {
    RunWithFailures([](ScopedFailingPool&) -> QelError {
        EngineLocale l;
        QelError e = EngineLocaleInitEnglish(&l);
        if (!e) {
            EXPECT_EQ(std::u16string(EngineLocaleMonthName(&l, 11, 0)), u"December");
        }
        EngineLocaleFree(&l);
        return e;
    });
}
