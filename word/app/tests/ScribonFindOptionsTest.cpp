// The find dialog's two boxes against the real model: for every combination of "match case" and "whole
// words", find, replace and replace all hit the same occurrences, across case and word boundaries.
#include "word/app/ScribonCommandParts.h"

#include "word/app/controller/tests/ControllerViewWorld.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace scribon {

namespace {

constexpr const char* kText = "cat Cat CAT concat cats cat";

QelError Select(DWordDocController& c, uint32_t from, uint32_t to) {
    const CpRange r{from, to};
    return c.GetModel()->GetSelectionChanger()->SetSelection(0, 1, &r, 2, kQelUnknown, kQelUnknown);
}

void SetText(VString* v, const char* s) {
    EXPECT_EQ(v->SetBytes(s, uint32_t(strlen(s)), kVStringCp1252), kQelOk);
}

// The main text as narrow characters, without its last paragraph mark.
std::string MainText(DWordDocController& c) {
    uint32_t start = 0, end = 0;
    EXPECT_EQ(c.GetModel()->GetStoryRange(0, &start, &end), kQelOk);
    VString text;
    EXPECT_EQ(c.GetModel()->GetText(0, start, end - start, &text), kQelOk);
    EXPECT_EQ(text.ConvertTo(kVStringUtf16LE), kQelOk);
    const WCHAR* wide = text.GetWideText();
    std::string narrow;
    for (uint32_t i = 0; wide && i < text.GetLength(); ++i)
        if (wide[i] >= 32 && wide[i] < 127)
            narrow.push_back(char(wide[i]));
    return narrow;
}

// A copy of simple.doc holding only kText, the caret at its start.
bool Prepare(ControllerViewWorld& world) {
    if (!world.Place("ole2/doc/simple.doc", "find.doc"))
        return false;
    EXPECT_EQ(world.Load("find.doc"), kQelOk);
    DWordDocController& c = world.controller;
    uint32_t start = 0, end = 0;
    EXPECT_EQ(c.GetModel()->GetStoryRange(0, &start, &end), kQelOk);
    EXPECT_EQ(Select(c, 0, end - 1), kQelOk);
    VString text;
    SetText(&text, kText);
    EXPECT_EQ(c.InsertText(&text), kQelOk);
    EXPECT_EQ(Select(c, 0, 0), kQelOk);
    return true;
}

} // namespace

TEST(ScribonFindOptions, FindAndReplaceHitTheSameTextForEveryCombination) {
    struct Row {
        uint8_t matchCase, wholeWords;
        int hits;
        const char* replaced; // after replace all "cat" with "dog"
    };
    const Row rows[] = {
        {0, 0, 6, "dog dog dog condog dogs dog"},
        {1, 0, 4, "dog Cat CAT condog dogs dog"},
        {0, 1, 4, "dog dog dog concat cats dog"},
        {1, 1, 2, "dog Cat CAT concat cats dog"},
    };
    for (const Row& row : rows) {
        const uint32_t options = ScribonFindOptions(row.matchCase, row.wholeWords);
        const std::string what =
            "case " + std::to_string(row.matchCase) + " words " + std::to_string(row.wholeWords);
        VString search, replacement;
        SetText(&search, "cat");
        SetText(&replacement, "dog");

        // Find: hits from the start until the model reaches the end.
        ControllerViewWorld finding;
        ASSERT_EQ(finding.attachError, kQelOk);
        if (!Prepare(finding))
            GTEST_SKIP() << "no corpus";
        int found = 0;
        for (int guard = 0; guard < 20; ++guard) {
            uint32_t outcome = 9;
            ASSERT_EQ(finding.controller.Find(&search, options, nullptr, &outcome), kQelOk) << what;
            if (outcome != 0)
                break;
            ++found;
        }
        EXPECT_EQ(found, row.hits) << what;
        ASSERT_EQ(finding.controller.EndFind(), kQelOk);

        // Replace one by one: each call replaces the found text and finds the next.
        ControllerViewWorld replacing;
        ASSERT_TRUE(Prepare(replacing));
        int replaced = 0;
        for (int guard = 0; guard < 20; ++guard) {
            uint32_t outcome = 9;
            ASSERT_EQ(replacing.controller.Replace(&search, &replacement, options, nullptr, &outcome), kQelOk)
                << what;
            if (outcome != 0)
                break;
            ++replaced;
        }
        ASSERT_EQ(replacing.controller.EndFind(), kQelOk);
        EXPECT_EQ(MainText(replacing.controller), row.replaced) << what;

        // Replace all: the count and the text.
        ControllerViewWorld all;
        ASSERT_TRUE(Prepare(all));
        uint32_t total = 0;
        for (int guard = 0; guard < 4; ++guard) {
            uint32_t count = 0, outcome = 9;
            ASSERT_EQ(all.controller.ReplaceAll(&search, &replacement, options, nullptr, &count, &outcome),
                      kQelOk)
                << what;
            total += count;
            if (outcome != 1 && outcome != 2)
                break;
        }
        ASSERT_EQ(all.controller.EndFind(), kQelOk);
        EXPECT_EQ(total, uint32_t(row.hits)) << what;
        EXPECT_EQ(MainText(all.controller), row.replaced) << what;
    }
}

}  // namespace scribon
