// Find and replace on .doc documents whose main text the test writes: where a search goes from a caret
// and from a selection of several words (results 0 to 3 in turn), the hit already selected passed over,
// whole words before a full stop, a hit across two chunks, text in fields and headers left out, a
// cancel, empty search texts, and Replace and ReplaceAll with their undo.
#include "word/doc/model/tests/DocModelWorld.h"

#include "word/model/journals/SelectionList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace scribon {

namespace {

// The caller owns the returned string, so V(text).get() inside a call lasts only until that
// statement ends. Text used over several calls needs the pointer kept in a local, as the Replace
// tests do. SetWide is checked with EXPECT because ASSERT cannot be used in a function that
// returns a value.
std::unique_ptr<VString> V(const std::u16string& text) {
    auto v = std::make_unique<VString>();
    EXPECT_EQ(v->SetWide(reinterpret_cast<const WCHAR*>(text.data()), uint32_t(text.size()), kVStringUtf16LE),
              kQelOk);
    return v;
}

// Holds one document and its model. The loops below create a new one for each case, so no
// selection, running search or undo step passes from one case to the next. LoadText or LoadCorpus
// has to succeed before any other method is called, since those use model without checking it.
class FindWorld {
public:
    // Makes the main story hold exactly the given text by typing it over everything the placed
    // document had there. Positions in the tests can then be counted straight from the string
    // literal, starting at 0.
    bool LoadText(const std::u16string& text) {
        if (!world.Place(SourceDir() + "/word/doc/model/tests/data/lo-queries.doc", "f.doc") ||
            world.Load(model, "f.doc") != kQelOk)
            return false;
        uint32_t start = 0, end = 0;
        if (model->GetStoryRange(kStoryMain, &start, &end) != kQelOk || Select(0, end) != kQelOk)
            return false;
        if (model->InsertText(V(text).get(), 0) != kQelOk)
            return false;
        // Closing the pending change keeps this typing out of the undo steps the tests make later.
        // The story's last paragraph mark survives the replacement, hence the added "\r" in the
        // comparison.
        return model->EndPendingChange() == kQelOk && Text() == text + u"\r";
    }
    bool LoadCorpus(const std::string& path) {
        return world.Place(path, "f.doc") && world.Load(model, "f.doc") == kQelOk;
    }
    // StoreSelection takes no story, so the active story has to be set first. Equal start and end
    // make a caret.
    QelError Select(uint32_t start, uint32_t end) {
        const QelError e = model->SetActiveStory(kStoryMain);
        const CpRange range{start, end};
        return e ? e : model->StoreSelection(1, &range, 1);
    }
    std::u16string Text(uint32_t story = kStoryMain) {
        std::u16string text;
        EXPECT_EQ(DocModelStoryText(*model, story, &text), 0u);
        return text;
    }
    // Looks at the first range only. With nothing selected both ends are kQelNone, which matches
    // no position a test expects.
    CpRange Selection() const {
        return model->selection->count ? OrderedRange(model->selection->ranges[0])
                                       : CpRange{kQelNone, kQelNone};
    }
    // The result is 0 for a hit, which is then selected, 1 when the end of the selected window is
    // reached, 2 at the end of the text, 3 when nothing more is found and 4 after a cancel. It
    // starts as 99, which no test expects, so a call that leaves it unwritten shows up as a
    // mismatch.
    uint32_t Find(const std::u16string& text, uint32_t options = 0,
                  IFindProgressCallback* callback = nullptr) {
        uint32_t result = 99;
        EXPECT_EQ(model->Find(V(text).get(), options, callback, &result), kQelOk);
        return result;
    }
    // Goes on with the text of the last Find. The options are not taken from that call here, so
    // they have to be passed again.
    uint32_t Again(uint32_t options = 0) {
        uint32_t result = 99;
        EXPECT_EQ(model->FindAgain(options, nullptr, &result), kQelOk);
        return result;
    }
    // Declared before model because members are destroyed in reverse order: the model goes first,
    // then the world it was loaded through.
    DocModelWorld world;
    std::unique_ptr<DWordModel> model;
};

struct Step {
    uint32_t result;
    // Compared only when the result is 0; in the other steps the 0 is a filler.
    uint32_t start; // of the selected hit when found
};

// Runs one search from beginning to end: step 0 starts it with Find, the later ones continue with
// FindAgain from wherever the step before left off, so the steps cannot be reordered. A hit's end
// is computed as its start plus the length of the search text.
void Expect(FindWorld& w, const std::vector<Step>& steps, const std::u16string& first, uint32_t options = 0) {
    for (size_t i = 0; i < steps.size(); ++i) {
        const uint32_t result = i == 0 ? w.Find(first, options) : w.Again(options);
        EXPECT_EQ(result, steps[i].result) << "step " << i;
        // Without a hit on both sides there is no selected hit to compare, and the mismatch of
        // results has already been reported.
        if (result == 0 && steps[i].result == 0) {
            EXPECT_EQ(w.Selection().start, steps[i].start) << "step " << i;
            EXPECT_EQ(w.Selection().end, steps[i].start + first.size()) << "step " << i;
        }
    }
}

TEST(DWordModelFindTest, SearchesGoOnAndWrapAsTheirWindowSays) {
    //                           0         1         2         3
    //                           0123456789012345678901234567890123456789
    const std::u16string text = u"one cat two cat three cat four";
    // With [8,21) selected, the hit at 12 lies inside, 1 reports the window's end, 22 is found in
    // the rest, 2 reports the text's end, 4 is found from the start, and 3 ends the search on its
    // return to 8. The caret at 13 stands inside the "cat" at 12, so that one comes last, after 22
    // and 4, and no 1 or 2 is reported on the way.
    struct Case {
        const char* name;
        uint32_t start, end; // the selection
        std::u16string search;
        // 1 ignores case, 2 takes whole words only, 0 does neither.
        uint32_t options;
        std::vector<Step> steps;
    } cases[] = {
        {"a caret wraps to the start at once", 13, 13, u"cat", 0, {{0, 22}, {0, 4}, {0, 12}, {3, 0}}},
        {"a caret searching for nothing there", 13, 13, u"dog", 0, {{3, 0}}},
        {"several words: inside, to the end, from the start",
         8,
         21,
         u"cat",
         0,
         {{0, 12}, {1, 0}, {0, 22}, {2, 0}, {0, 4}, {3, 0}}},
        // Passed over, it moves the origin past itself: the search around from the start finds it.
        {"the selected hit is passed over", 4, 7, u"cat", 0, {{0, 12}, {0, 22}, {2, 0}, {0, 4}, {3, 0}}},
        {"ignoring case", 0, 0, u"CAT", 1, {{0, 4}}},
        {"case matters without the option", 0, 0, u"CAT", 0, {{3, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FindWorld w;
        ASSERT_TRUE(w.LoadText(text));
        ASSERT_EQ(w.Select(c.start, c.end), kQelOk);
        Expect(w, c.steps, c.search, c.options);
    }
}

// In the first case the hits are at 10, before the full stop, and at 20; "cathedral" at 0, "cats"
// at 15 and the end of "concat" at 27 are passed over. Each search starts from a caret at 0, so
// nothing is left to wrap to and 3 follows the last hit directly.
TEST(DWordModelFindTest, WholeWordsAndChunkBoundaries) {
    struct Case {
        const char* name;
        std::u16string text, search;
        uint32_t options;
        std::vector<Step> steps;
    };
    // The last x is at 10237, so "x needle" covers [10237, 10245), up to the end of the text. The
    // run's length decides where the hit falls against the chunks: another length moves the
    // expected start and may put the whole hit into one chunk.
    std::u16string longText(10238, u'x');
    longText += u" needle";
    const Case cases[] = {
        {"whole words: before a full stop and a space, not inside longer words",
         u"cathedral cat. cats cat concat",
         u"cat",
         2,
         {{0, 10}, {0, 20}, {3, 0}}},
        {"without the option, inside words too", u"cathedral cat", u"cat", 0, {{0, 0}, {0, 10}, {3, 0}}},
        {"a hit across two chunks", longText, u"x needle", 0, {{0, 10237}, {3, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FindWorld w;
        ASSERT_TRUE(w.LoadText(c.text));
        ASSERT_EQ(w.Select(0, 0), kQelOk);
        Expect(w, c.steps, c.search, c.options);
    }
}

TEST(DWordModelFindTest, FieldsAndHeadersAreNotSearched) {
    struct Case {
        const char* file;
        uint32_t story; // a story holding the word
        bool found;
    } cases[] = {
        {"hyperlink.doc", kStoryMain, false}, // the field's code
        {"DiffFirstPageHeadFoot.doc", kStoryHeaders, false},
        {"footnote.doc", kStoryFootnotes, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = CorpusPath(std::string("ole2/doc/") + c.file);
        // GTEST_SKIP returns from the test, so the files after this one are not tried either.
        if (path.empty())
            GTEST_SKIP() << "no corpus";
        FindWorld w;
        ASSERT_TRUE(w.LoadCorpus(path));
        const std::u16string main = w.Text(kStoryMain);
        std::u16string word;
        if (c.story == kStoryMain) {
            word = u"HYPERLINK";
            // The word has to be present in the story's text, or not finding it would prove
            // nothing about fields.
            ASSERT_NE(main.find(word), std::u16string::npos);
        } else {
            // A word of the story that the main text does not hold.
            const std::u16string story = w.Text(c.story);
            std::u16string current;
            // The added space ends a word that runs up to the end of the story, which would
            // otherwise never be looked at.
            for (char16_t ch : story + u" ") {
                if ((ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z')) {
                    current += ch;
                } else {
                    // A plain substring test, so a word that occurs in the main text even as part
                    // of a longer one is rejected. A hit can then not come from the main text.
                    if (current.size() >= 4 && main.find(current) == std::u16string::npos) {
                        word = current;
                        break;
                    }
                    current.clear();
                }
            }
            ASSERT_FALSE(word.empty());
        }
        ASSERT_EQ(w.Select(0, 0), kQelOk);
        const uint32_t result = w.Find(word);
        EXPECT_EQ(result, c.found ? 0u : 3u);
        if (c.found) {
            uint32_t story = kQelNone;
            // The search began at a caret in the main text, so this shows that it went on into the
            // other story and moved the selection there.
            ASSERT_EQ(w.model->GetSelectionStory(&story), kQelOk);
            EXPECT_EQ(story, c.story);
        }
    }
}

// The text between fields is read ahead in one piece and the plain runs taken out of it: every word of
// these documents, searched in capitals ignoring case from the start, must select its first occurrence
// that lies wholly outside fields, and nothing else.
TEST(DWordModelFindTest, HitsAmongFieldsSelectTheirOwnText) {
    for (const char* file : {"hyperlink.doc", "Bug33519.doc", "footnote.doc"}) {
        SCOPED_TRACE(file);
        const std::string path = CorpusPath(std::string("ole2/doc/") + file);
        if (path.empty())
            GTEST_SKIP() << "no corpus";
        FindWorld w;
        ASSERT_TRUE(w.LoadCorpus(path));
        const std::u16string main = w.Text(kStoryMain);
        // One flag for each character of the main text, set when it lies outside fields. This is
        // the map the expected hits are worked out from, independently of Find.
        std::vector<uint8_t> plain(main.size(), 0);
        for (uint32_t at = 0; at < main.size();) {
            uint32_t start = 0, end = 0;
            uint8_t isPlain = 0;
            ASSERT_EQ(w.model->GetFieldAt(kStoryMain, at, &start, &end, &isPlain), kQelOk);
            // Moves on by at least one character even if the reported range ends at or before this
            // position, so the walk cannot hang.
            end = std::max(end, at + 1);
            for (uint32_t i = at; i < end && i < main.size(); ++i)
                plain[i] = isPlain;
            at = end;
        }
        // Folding A to Z is enough, because the words searched for are made of ASCII letters only.
        auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
        std::vector<std::u16string> words;
        std::u16string current;
        for (char16_t ch : main + u" ") {
            if ((ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z')) {
                current += ch;
                continue;
            }
            // Keeps each spelling once. Words inside fields are collected too, which gives the
            // searches that must not hit the main text.
            if (current.size() >= 4 && std::find(words.begin(), words.end(), current) == words.end())
                words.push_back(current);
            current.clear();
        }
        ASSERT_FALSE(words.empty());
        size_t checked = 0;
        // Spreads at most 60 searches over the whole list: 150 words give a stride of 3 and 50
        // searches, while fewer than 60 words are all tried.
        for (size_t k = 0; k < words.size() && checked < 60; k += 1 + words.size() / 60, ++checked) {
            std::u16string capitals = words[k];
            for (char16_t& c : capitals)
                c = c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
            uint32_t expected = kQelNone;
            // A slow search by hand for the leftmost match. Every character has to be plain, so a
            // match that reaches into a field is refused and the next start is tried.
            for (uint32_t i = 0; i + capitals.size() <= main.size() && expected == kQelNone; ++i) {
                bool same = true;
                for (size_t j = 0; j < capitals.size() && same; ++j)
                    same = plain[i + j] && lower(main[i + j]) == lower(capitals[j]);
                if (same)
                    expected = i;
            }
            ASSERT_EQ(w.Select(0, 0), kQelOk);
            // Ends the previous word's search, so that this one starts afresh from the caret at 0.
            ASSERT_EQ(w.model->EndFind(), kQelOk);
            const uint32_t result = w.Find(capitals, 1);
            SCOPED_TRACE(std::string(words[k].begin(), words[k].end()));
            uint32_t story = kQelNone;
            ASSERT_EQ(w.model->GetSelectionStory(&story), kQelOk);
            if (expected == kQelNone) {
                // Only inside fields here: not found, or found in another story.
                EXPECT_TRUE(result == 3 || (result == 0 && story != kStoryMain)) << result;
                continue;
            }
            ASSERT_EQ(result, 0u);
            EXPECT_EQ(story, uint32_t(kStoryMain));
            EXPECT_EQ(w.Selection().start, expected);
            EXPECT_EQ(w.Selection().end, expected + capitals.size());
        }
    }
}

// Asks to stop at the first report. It returns kQelOk, so the search ends through the cancel flag
// and not through an error, and it keeps the fractions so that the test can count the reports.
class Cancel : public IFindProgressCallback {
public:
    QelError ReportProgress(float fraction, uint8_t* cancelOut) override {
        fractions.push_back(fraction);
        *cancelOut = 1;
        return kQelOk;
    }
    std::vector<float> fractions;
};

TEST(DWordModelFindTest, CancelAndEmptySearches) {
    FindWorld w;
    std::u16string text;
    // Adds 12 characters at a time up to 30000, a text long enough for progress to be reported
    // before the search is over.
    while (text.size() < 30000)
        text += u"lorem ipsum ";
    ASSERT_TRUE(w.LoadText(text));
    ASSERT_EQ(w.Select(6, 6), kQelOk);
    Cancel cancel;
    EXPECT_EQ(w.Find(u"absent", 0, &cancel), 4u);
    // One report means that the search stopped at the first request. The caret at 6 must also be
    // where it was.
    EXPECT_EQ(cancel.fractions.size(), 1u);
    EXPECT_EQ(w.Selection().start, 6u);
    EXPECT_EQ(w.Selection().end, 6u);

    // Empty texts find nothing and say so.
    VString empty;
    auto otherText = V(u"x");
    VString& other = *otherText;
    uint32_t result = 99, count = 99;
    ASSERT_EQ(w.model->Find(&empty, 0, nullptr, &result), kQelOk);
    EXPECT_EQ(result, 3u);
    result = 99;
    ASSERT_EQ(w.model->Replace(&empty, &other, 0, nullptr, &result), kQelOk);
    EXPECT_EQ(result, 3u);
    result = 99;
    // The count starts as 99 as well, so ReplaceAll has to write 0 even when it has nothing to
    // search for.
    ASSERT_EQ(w.model->ReplaceAll(&empty, &other, 0, nullptr, &count, &result), kQelOk);
    EXPECT_EQ(result, 3u);
    EXPECT_EQ(count, 0u);
}

// Replace changes the text only when the selection is exactly a hit, and then looks for the next
// one; otherwise it just searches. The four calls therefore select, replace, select and replace.
TEST(DWordModelFindTest, ReplaceOneByOneAndUndo) {
    FindWorld w;
    ASSERT_TRUE(w.LoadText(u"abc x abc y"));
    auto searchText = V(u"abc"), replacementText = V(u"Q");
    VString &search = *searchText, &replacement = *replacementText;
    uint32_t result = 99;
    // A selection that only begins with the text is no hit: the search goes on from it, inside it.
    ASSERT_EQ(w.Select(0, 5), kQelOk);
    ASSERT_EQ(w.model->Replace(&search, &replacement, 0, nullptr, &result), kQelOk);
    EXPECT_EQ(w.Text(), u"abc x abc y\r");
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(w.Selection().start, 0u);
    EXPECT_EQ(w.Selection().end, 3u);
    // The hit is replaced; the rest of the selected window holds no other.
    ASSERT_EQ(w.model->Replace(&search, &replacement, 0, nullptr, &result), kQelOk);
    // "Q" is two characters shorter than "abc", so the second "abc" moves from 6 to 4, where the
    // next call finds it.
    EXPECT_EQ(w.Text(), u"Q x abc y\r");
    EXPECT_EQ(result, 1u);
    // On to the end of the text: the next hit, then replaced with nothing after it.
    ASSERT_EQ(w.model->Replace(&search, &replacement, 0, nullptr, &result), kQelOk);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(w.Selection().start, 4u);
    ASSERT_EQ(w.model->Replace(&search, &replacement, 0, nullptr, &result), kQelOk);
    EXPECT_EQ(w.Text(), u"Q x Q y\r");
    EXPECT_EQ(result, 2u);
    // Only two of the four calls changed the text, and each of those is an undo step of its own,
    // so two undos bring back the first text.
    ASSERT_EQ(w.model->Undo(), kQelOk);
    EXPECT_EQ(w.Text(), u"Q x abc y\r");
    ASSERT_EQ(w.model->Undo(), kQelOk);
    EXPECT_EQ(w.Text(), u"abc x abc y\r");
}

TEST(DWordModelFindTest, ReplaceAllShiftsTheRangesAndUndoesInOneStep) {
    FindWorld w;
    //                          0         1         2
    //                          012345678901234567890123
    ASSERT_TRUE(w.LoadText(u"abc x abc y abc z abc"));
    ASSERT_EQ(w.model->SetActiveStory(kStoryMain), kQelOk);
    // The first range covers "abc x abc y" and the second "abc z abc", with the space at 11 in
    // neither.
    const CpRange ranges[2] = {{0, 11}, {12, 21}};
    ASSERT_EQ(w.model->StoreSelection(2, ranges, 1), kQelOk);
    auto searchText = V(u"abc"), replacementText = V(u"ABCDE");
    VString &search = *searchText, &replacement = *replacementText;
    uint32_t count = 0, result = 99;
    ASSERT_EQ(w.model->ReplaceAll(&search, &replacement, 0, nullptr, &count, &result), kQelOk);
    // Only the first range is worked through by this call. Each of its two replacements adds two
    // characters, so its end moves from 11 to 15 and the untouched second range moves from [12,21)
    // to [16,25).
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(result, 1u); // the end of the selection's first range
    EXPECT_EQ(w.Text(), u"ABCDE x ABCDE y abc z abc\r");
    ASSERT_EQ(w.model->selection->count, 2u);
    EXPECT_EQ(w.model->selection->ranges[0].start, 0u);
    EXPECT_EQ(w.model->selection->ranges[0].end, 15u);
    EXPECT_EQ(w.model->selection->ranges[1].start, 16u);
    EXPECT_EQ(w.model->selection->ranges[1].end, 25u);
    // Going on into the rest of the document stays in the same step.
    ASSERT_EQ(w.model->ReplaceAll(&search, &replacement, 0, nullptr, &count, &result), kQelOk);
    // The count is that of this call alone, not the sum of both.
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(w.Text(), u"ABCDE x ABCDE y ABCDE z ABCDE\r");
    // The run is ended before the undo; the single Undo then takes back all four replacements made
    // by the two calls.
    ASSERT_EQ(w.model->EndFind(), kQelOk);
    ASSERT_EQ(w.model->Undo(), kQelOk);
    EXPECT_EQ(w.Text(), u"abc x abc y abc z abc\r");
}

} // namespace

}  // namespace scribon
