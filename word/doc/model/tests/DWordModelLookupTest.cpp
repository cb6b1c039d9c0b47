// Word lookup over a .doc whose main text the test writes itself: where a run starts from the caret or
// a selection, which words the callback is handed (a closing full stop left off, one inside a word kept),
// words replaced by the callback with the rest of the run still covered, and the repeats that go on to
// the end and wrap around to the start.
#include "word/doc/model/tests/DocModelWorld.h"

#include "word/model/journals/SelectionList.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace scribon {

// Its own namespace: the test sources are compiled in batches, and its helpers share names with
// other tests' helpers.
namespace dword_model_lookup_test {

namespace {

// "Hello" 0-4, "world" 6-10, "fine" 13-16, "day" 18-20 and its stop 21, the mark 22, "Second" 23-28,
// "e.g." 30-33, "x" 35, the final mark 36.
const std::u16string kText = u"Hello world, fine day.\rSecond e.g. x";

std::u16string U(const VString& v) {
    std::u16string out;
    for (uint32_t i = 0; i < v.GetLength(); ++i)
        out += char16_t(v.GetCharAt(i));
    return out;
}

// Hands back a fixed action for every word, or a replacement for the words it is given one for.
class Recorder : public IWordLookupCallback {
public:
    explicit Recorder(uint32_t action) : action(action) {}
    QelError LookupWord(VString* word, uint32_t* actionOut) override {
        const std::u16string w = U(*word);
        words.push_back(w);
        const auto it = replacements.find(w);
        if (it == replacements.end()) {
            *actionOut = action;
            return kQelOk;
        }
        *actionOut = 1;
        return word->SetWide(reinterpret_cast<const WCHAR*>(it->second.data()), uint32_t(it->second.size()),
                             kVStringUtf16LE);
    }
    uint32_t action;
    std::vector<std::u16string> words;
    std::map<std::u16string, std::u16string> replacements;
};

class LookupWorld {
public:
    // The main text becomes text followed by the final paragraph mark.
    bool Load(const std::u16string& text) {
        if (!world.Place(SourceDir() + "/word/doc/model/tests/data/lo-queries.doc", "l.doc") ||
            world.Load(model, "l.doc") != kQelOk)
            return false;
        uint32_t start = 0, end = 0;
        if (model->GetStoryRange(kStoryMain, &start, &end) != kQelOk || Select(0, end) != kQelOk)
            return false;
        VString v;
        if (v.SetWide(reinterpret_cast<const WCHAR*>(text.data()), uint32_t(text.size()), kVStringUtf16LE) !=
                kQelOk ||
            model->InsertText(text.empty() ? nullptr : &v, 0) != kQelOk)
            return false;
        return model->EndPendingChange() == kQelOk && Text() == text + u"\r";
    }
    QelError Select(uint32_t start, uint32_t end) {
        const QelError e = model->SetActiveStory(kStoryMain);
        const CpRange range{start, end};
        return e ? e : model->StoreSelection(1, &range, 1);
    }
    std::u16string Text() {
        std::u16string text;
        EXPECT_EQ(DocModelStoryText(*model, kStoryMain, &text), 0u);
        return text;
    }
    CpRange Selection() const {
        return model->selection->count ? model->selection->ranges[0] : CpRange{kQelUnknown, kQelUnknown};
    }
    DocModelWorld world;
    std::unique_ptr<DWordModel> model;
};

TEST(DWordModelLookupTest, TheRunStartsAtTheWordAroundTheCaretOrSelection) {
    struct Case {
        const char* what;
        uint32_t start, end;
        std::vector<std::u16string> words; // handed over while the callback skips every word
        uint32_t result;                   // of that run
        CpRange selected;                  // after a run whose callback stops at the first word
    } cases[] = {
        {"caret at the paragraph's start",
         0,
         0,
         {u"Hello", u"world", u"fine", u"day", u"Second", u"e.g", u"x"},
         3,
         {0, 5}},
        {"caret inside a word", 8, 8, {u"world", u"fine", u"day", u"Second", u"e.g", u"x"}, 2, {6, 11}},
        {"caret on the comma after a word", 11, 11, {u"fine", u"day", u"Second", u"e.g", u"x"}, 2, {13, 17}},
        {"caret on the closing stop", 21, 21, {u"day", u"Second", u"e.g", u"x"}, 2, {18, 21}},
        {"caret at the paragraph's end", 22, 22, {u"Second", u"e.g", u"x"}, 2, {23, 29}},
        {"caret on a stop inside a word", 31, 31, {u"e.g", u"x"}, 2, {30, 33}},
        {"caret on the last word", 35, 35, {u"x"}, 2, {35, 36}},
        {"selection over several words", 8, 15, {u"world", u"fine"}, 1, {6, 11}},
        {"selection backwards", 15, 8, {u"world", u"fine"}, 1, {6, 11}},
        {"selection ending in a stop", 18, 22, {u"day"}, 1, {18, 21}},
        {"caret on the final mark", 36, 36, {}, 2, {36, 36}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t result = 99;
        {
            LookupWorld skipping;
            ASSERT_TRUE(skipping.Load(kText));
            ASSERT_EQ(skipping.Select(c.start, c.end), 0u);
            Recorder skip(2);
            ASSERT_EQ(skipping.model->SelectWordForLookup(&skip, &result), 0u);
            EXPECT_EQ(skip.words, c.words);
            EXPECT_EQ(result, c.result);
            EXPECT_EQ(skipping.Text(), kText + u"\r");
        }
        LookupWorld stopping;
        ASSERT_TRUE(stopping.Load(kText));
        ASSERT_EQ(stopping.Select(c.start, c.end), 0u);
        Recorder stop(0);
        ASSERT_EQ(stopping.model->SelectWordForLookup(&stop, &result), 0u);
        const CpRange selected = stopping.Selection();
        EXPECT_EQ(selected.start, c.selected.start);
        EXPECT_EQ(selected.end, c.selected.end);
        EXPECT_EQ(result, c.words.empty() ? c.result : 0u);
    }
}

// Each stop is picked up by the repeat; the run goes on to the end, wraps to the start, stops at its
// origin, and then there is nothing left to repeat.
TEST(DWordModelLookupTest, RepeatsGoOnToTheEndThenWrapToTheOrigin) {
    LookupWorld w;
    ASSERT_TRUE(w.Load(kText));
    ASSERT_EQ(w.Select(19, 19), 0u);
    Recorder stop(0);
    uint32_t result = 99;
    ASSERT_EQ(w.model->SelectWordForLookup(&stop, &result), 0u);
    EXPECT_EQ(result, 0u);
    std::vector<uint32_t> results{result};
    for (int i = 0; i < 12 && result != 3; ++i) {
        ASSERT_EQ(w.model->RepeatWordLookup(&stop, &result), 0u);
        results.push_back(result);
    }
    EXPECT_EQ(stop.words,
              (std::vector<std::u16string>{u"day", u"Second", u"e.g", u"x", u"Hello", u"world", u"fine"}));
    EXPECT_EQ(results, (std::vector<uint32_t>{0, 0, 0, 0, 2, 0, 0, 0, 3}));
    EXPECT_EQ(w.model->RepeatWordLookup(&stop, &result), wpdmErrNoLookup);

    ASSERT_EQ(w.model->SelectWordForLookup(&stop, &result), 0u);
    ASSERT_EQ(w.model->ResetWordLookup(), 0u);
    EXPECT_EQ(w.model->RepeatWordLookup(&stop, &result), wpdmErrNoLookup);
    EXPECT_EQ(w.model->SelectWordForLookup(nullptr, &result), generalErrInvalidParameter);
    EXPECT_EQ(w.model->SelectWordForLookup(&stop, nullptr), generalErrInvalidParameter);
}

// Replacing words of different lengths moves the window's end with the text: the rest of the selection
// is still looked at and nothing after it is.
TEST(DWordModelLookupTest, ReplacedWordsKeepTheRestOfTheRun) {
    struct Case {
        const char* what;
        std::map<std::u16string, std::u16string> replacements;
        std::u16string text;
    } cases[] = {
        {"shorter", {{u"Hello", u"Hi"}}, u"Hi world, fine day.\rSecond e.g. x\r"},
        {"longer",
         {{u"Hello", u"Greetings"}, {u"world", u"planet"}},
         u"Greetings planet, fine day.\rSecond e.g. x\r"},
        {"removed", {{u"world", u""}}, u"Hello , fine day.\rSecond e.g. x\r"},
        {"the word itself", {{u"fine", u"fine"}}, kText + u"\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LookupWorld w;
        ASSERT_TRUE(w.Load(kText));
        ASSERT_EQ(w.Select(0, 15), 0u);
        Recorder skip(2);
        skip.replacements = c.replacements;
        uint32_t result = 99;
        ASSERT_EQ(w.model->SelectWordForLookup(&skip, &result), 0u);
        EXPECT_EQ(result, 1u);
        EXPECT_EQ(skip.words, (std::vector<std::u16string>{u"Hello", u"world", u"fine"}));
        EXPECT_EQ(w.Text(), c.text);
        // The repeat goes on right after the selection.
        skip.words.clear();
        ASSERT_EQ(w.model->RepeatWordLookup(&skip, &result), 0u);
        EXPECT_EQ(skip.words, (std::vector<std::u16string>{u"day", u"Second", u"e.g", u"x"}));
        EXPECT_EQ(result, 3u);
    }
}

// Nothing to look up ends the run at once; a selection left past the end of a shortened text does not
// read outside the story.
TEST(DWordModelLookupTest, EmptyTextsAndPositionsPastTheEnd) {
    LookupWorld empty;
    ASSERT_TRUE(empty.Load(u""));
    ASSERT_EQ(empty.Select(0, 0), 0u);
    Recorder skip(2);
    uint32_t result = 99;
    ASSERT_EQ(empty.model->SelectWordForLookup(&skip, &result), 0u);
    EXPECT_EQ(result, 3u);
    EXPECT_TRUE(skip.words.empty());
    EXPECT_EQ(empty.model->RepeatWordLookup(&skip, &result), wpdmErrNoLookup);

    LookupWorld past;
    ASSERT_TRUE(past.Load(kText));
    const CpRange beyond{500, 600};
    past.model->selection->story = kStoryMain;
    past.model->selection->count = 1;
    past.model->selection->ranges[0] = beyond;
    ASSERT_EQ(past.model->SelectWordForLookup(&skip, &result), 0u);
    EXPECT_EQ(result, 2u);
    EXPECT_TRUE(skip.words.empty());
    ASSERT_EQ(past.model->RepeatWordLookup(&skip, &result), 0u);
    EXPECT_EQ(result, 3u);
    EXPECT_EQ(skip.words,
              (std::vector<std::u16string>{u"Hello", u"world", u"fine", u"day", u"Second", u"e.g", u"x"}));
}

} // namespace

}  // namespace dword_model_lookup_test

}  // namespace scribon
