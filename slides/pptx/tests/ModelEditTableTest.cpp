// Editing a .pptx through the slideshow model's operations: a table of edits (typing, Enter, line breaks,
// deletions, replacing, pasting, notes, the slide commands) on corpus decks, each saved, checked by an
// independent reader (zipfile + ElementTree: check_text_bodies.py --package) and reopened; and the small
// cases of the clipboard and the slide commands.
#include "foundation/messaging/ListenerMap.h"
#include "foundation/text/VString.h"
#include "slides/model/IModel.h"
#include "slides/model/PptMessages.h"
#include "slides/model/PresTextProperties.h"
#include "slides/pptx/DXmlGenericChange.h"
#include "slides/pptx/DXmlPowerPointFile.h"
#include "slides/pptx/testing/PptxEditScript.h"
#include "slides/pptx/testing/PptxModelLines.h"
#include "slides/pptx/tests/PptxWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>

namespace vistrel {

// Its own namespace: the test sources are compiled in batches, and its helpers share names with
// other tests' helpers.
namespace model_edit_table_test {

namespace {

// Runs a table of scripted edits over sample decks and checks each saved result in two ways. For a
// deck, every planner looks at a view of the unedited file and either declines or returns script
// lines plus a check. The lines run on a fresh copy, which is saved, closed and reopened, and the
// check compares the reopened view with the original one. The old and new packages then go to an
// external reader in one batch, which reports faults and changed parts. The remaining tests use
// the same fixture, with its scratch device, clipboard file and message recorder, for single
// cases.
struct ModelRelease {
    void operator()(DXmlPowerPointFile* m) const {
        if (m)
            m->Release();
    }
};
using ModelPtr = std::unique_ptr<DXmlPowerPointFile, ModelRelease>;

// Widens the name byte by byte onto the device folder, so it suits plain ASCII names: "p.pptx"
// becomes \My Documents\p.pptx.
std::u16string DevicePath(const std::string& name) {
    std::u16string path = u"\\My Documents\\";
    // The cast to uint8_t comes before the widening because char may be signed; without it a byte
    // of 0x80 or more would be sign-extended to 0xFFxx.
    for (char c : name)
        path += char16_t(uint8_t(c));
    return path;
}

std::string Corpus(const std::string& name) {
    return SourceDir() + "/../shared/corpus/ooxml/pptx/" + name;
}

// Escapes the text so that marks are readable in a failure message. A paragraph mark shows as \r
// and a line break as \v, and the expected strings in the tests below are written in that escaped
// form.
std::string Show(const std::u16string& text) {
    return PptxScriptEscape(reinterpret_cast<const uint16_t*>(text.data()), uint32_t(text.size()));
}

// What a model shows of its slides.
struct SlideView {
    uint32_t id = 0;
    // The vectors texts, types, firstRuns, levels and numbers run in parallel: entry k of each
    // belongs to text object k of the slide. Code that filters by type or run length relies on
    // this.
    std::vector<std::u16string> texts;
    std::vector<uint32_t> types;
    std::vector<uint32_t> firstRuns; // the length of each text's first run
    // Per text, per paragraph: its level and its automatic number ("" for a bullet character or none).
    std::vector<std::vector<uint16_t>> levels;
    std::vector<std::vector<std::u16string>> numbers;
    bool hasNotes = false;
    std::u16string notes;
};
struct DeckView {
    std::vector<SlideView> slides;
    PresSelection selection{};
};

// Reads the whole deck through the model interface into plain values, so the view can be kept
// after the model is closed. The output is cleared first, and on an error it may hold the slides
// read up to then.
QelError ViewOf(IModel* model, DeckView* out) {
    *out = DeckView{};
    uint16_t count = 0;
    if (QelError e = model->GetSlideCount(&count, 0))
        return e;
    for (uint32_t i = 0; i < count; ++i) {
        SlideView view;
        // Slides are fetched by id and not by index, so each index is first turned into an id.
        // Both calls may return at once, because no slide is held yet.
        ISlide* slide = nullptr;
        if (QelError e = model->GetSlideId(i, &view.id, 0))
            return e;
        if (QelError e = model->GetSlide(view.id, &slide))
            return e;
        uint32_t objects = 0;
        // From here on an error is carried in e instead of being returned, so that control reaches
        // the Release below on failure too. The loops and the notes step test e before they go on.
        QelError e = slide->GetTextObjectCount(&objects);
        for (uint32_t k = 0; e == kQelOk && k < objects; ++k) {
            uint16_t* chars = nullptr;
            uint32_t length = 0;
            uint32_t type = 0, run = 0;
            if ((e = slide->GetText(k, &chars, &length)) != kQelOk)
                break;
            // The text comes as a buffer with a separate length, and the caller owns the buffer.
            // It is copied with that length and then given back with free.
            view.texts.emplace_back(reinterpret_cast<const char16_t*>(chars), length);
            std::free(chars);
            (void)slide->GetTextType(k, &type);
            view.types.push_back(type);
            CharacterProperties props{};
            // Asks for the run at offset 0. If that fails the length is recorded as 0, and the
            // planners that need a first run of one or two units then pass this object over.
            if (slide->GetCharacterProperties(k, -1, 0, &run, &props) != kQelOk)
                run = 0;
            view.firstRuns.push_back(run);
            // Paragraph by paragraph: the level, and the number at the paragraph's start.
            std::vector<uint16_t> levels;
            std::vector<std::u16string> numbers;
            const std::u16string& text = view.texts.back();
            // Walks the text by its marks, with start as the character offset and p as the
            // paragraph index. The test is <= so that an empty last paragraph is visited too: for
            // "A\r" start becomes 2, equal to the size, and paragraph 1 is still asked for. The
            // missing next mark then ends the loop.
            for (size_t start = 0, p = 0; start <= text.size(); ++p) {
                uint32_t paragraphLength = 0;
                uint16_t level = 0;
                ParagraphProperties paragraph{};
                // The paragraph is named by its index here, while the bullet call below takes a
                // character offset. Leaving the loop on failure, before either push, keeps levels
                // and numbers the same length.
                if (slide->GetParagraphProperties(k, -1, uint32_t(p), &paragraphLength, &level, &paragraph) != kQelOk)
                    break;
                levels.push_back(level);
                VString bullet;
                // Starts as true, so a paragraph counts as numbered only when the call succeeds
                // and says that its bullet is not a character. Otherwise the number stays empty,
                // which PlanLevel reads as "not numbered".
                bool isCharacter = true;
                std::u16string number;
                if (slide->GetBulletText(k, -1, uint32_t(start), &bullet, &isCharacter) == kQelOk && !isCharacter &&
                    bullet.GetByteLength() && bullet.ConvertTo(kVStringUtf16LE) == kQelOk)
                    number.assign(reinterpret_cast<const char16_t*>(bullet.GetWideText()), bullet.GetLength());
                numbers.push_back(number);
                const size_t mark = text.find(u'\r', start);
                if (mark == std::u16string::npos)
                    break;
                start = mark + 1;
            }
            view.levels.push_back(levels);
            view.numbers.push_back(numbers);
        }
        // Notes are fetched only when the slide says it has some; otherwise the string stays
        // empty. The chained assignments keep the first error in e for the return below.
        if (e == kQelOk && (e = slide->HasNotesText(&view.hasNotes)) == kQelOk && view.hasNotes) {
            uint16_t* chars = nullptr;
            uint32_t length = 0;
            if ((e = slide->GetNotesText(&chars, &length)) == kQelOk)
                view.notes.assign(reinterpret_cast<const char16_t*>(chars), length);
            std::free(chars);
        }
        // Released before e is examined, so the slide is let go on success and on failure alike.
        slide->Release();
        if (e != kQelOk)
            return e;
        out->slides.push_back(std::move(view));
    }
    return model->GetSelection(&out->selection);
}

// A text object of a slide.
struct Target {
    // Both are positions, not ids: slide indexes DeckView::slides and object indexes that slide's
    // texts. The same two numbers go into the script's "select" line.
    uint32_t slide = 0;
    uint32_t object = 0;
};

// The first text object (slide by slide) that the test accepts.
bool FindText(const DeckView& deck, const std::function<bool(const SlideView&, uint32_t)>& wanted, Target* out) {
    // Goes through slides in deck order and objects in slide order, so a deck gives the same
    // target on each run. When nothing fits, *out is left untouched and the caller must not use
    // it.
    for (uint32_t s = 0; s < deck.slides.size(); ++s)
        for (uint32_t k = 0; k < deck.slides[s].texts.size(); ++k)
            if (wanted(deck.slides[s], k)) {
                *out = {s, k};
                return true;
            }
    return false;
}

// Indexes without a check and returns a reference into the deck, so the target must exist and the
// deck must outlive the result. ExpectSplice asserts both sizes before it uses this on the
// reopened deck.
const std::u16string& TextAt(const DeckView& deck, const Target& t) {
    return deck.slides[t.slide].texts[t.object];
}

// Gives npos for a text of one paragraph. Callers that add to the result must rule that out first,
// as the backspace and replace planners do.
size_t FirstMark(const std::u16string& text) {
    return text.find(u'\r');
}

// Where the first paragraph ends: its mark, or the end of a text whose one paragraph shows none.
size_t ParagraphEnd(const std::u16string& text) {
    // npos is the largest size_t, so min picks the text's size when there is no mark: "ab\rcd"
    // gives 2 and "abcd" gives 4.
    return std::min(text.find(u'\r'), text.size());
}

// Builds the script's selection line; object 0 of slide 1 from 3 to 5 becomes "select 1 0 3 5".
// Equal ends make a caret.
std::string Select(const Target& t, size_t from, size_t to) {
    return "select " + std::to_string(t.slide) + " " + std::to_string(t.object) + " " + std::to_string(from) + " " +
           std::to_string(to);
}

std::vector<uint32_t> SlideIds(const DeckView& deck) {
    std::vector<uint32_t> ids;
    for (const SlideView& s : deck.slides)
        ids.push_back(s.id);
    return ids;
}

// One edit of the table: the script lines it runs on the deck as opened (none: the deck offers no place
// for it), and what the deck reopened after the save must show.
struct Plan {
    std::vector<std::string> lines;
    // Runs long after the planner has returned, on a stored copy of the plan, so the lambdas put
    // here capture their values by copy and not by reference.
    std::function<void(const DeckView& before, const DeckView& after)> expect;
    // Holds UTF-16 units, which WriteClipboard turns into bytes. The file is written before the
    // deck is opened and the lines run.
    std::vector<uint16_t> clipboard; // written to the clipboard file first, when not empty
    // Parts the save may add (a prefix each), beside the changed ones.
    std::vector<std::string> mayAdd;
};
using Planner = std::function<bool(const DeckView&, Plan*)>;

// A text edit on the target: the reopened text is the old one with [from, to) replaced by what.
void ExpectSplice(Plan* plan, Target t, size_t from, size_t to, std::u16string what) {
    // The offsets count UTF-16 units in the text before the edit. With from and to both 1 and a
    // mark as what, "Hello" must come back as "H\rello". The body is a void lambda, which the
    // ASSERT macros need because they return on failure; such a return leaves only this check, not
    // the test.
    plan->expect = [t, from, to, what](const DeckView& before, const DeckView& after) {
        // Checked first because the lines below index the reopened deck with positions taken from
        // the old one; a lost slide or object has to stop here rather than read past the end.
        ASSERT_EQ(after.slides.size(), before.slides.size());
        ASSERT_LT(t.object, after.slides[t.slide].texts.size());
        std::u16string want = TextAt(before, t);
        want.replace(from, to - from, what);
        EXPECT_EQ(Show(TextAt(after, t)), Show(want));
        // The other slides keep their texts.
        for (size_t s = 0; s < before.slides.size(); ++s)
            if (s != t.slide)
                EXPECT_EQ(after.slides[s].texts, before.slides[s].texts) << "slide " << s;
    };
}

bool IsTitle(uint32_t type) {
    return type == kTextTypeTitle || type == kTextTypeCenterTitle;
}

// A text with at least two characters before its first mark.
bool Wordy(const SlideView& s, uint32_t k) {
    // Two units before the mark make offset 1 a place strictly inside the first paragraph, which
    // the planners that edit at 1 count on.
    return ParagraphEnd(s.texts[k]) >= 2;
}


// Demote (+1) or promote (-1) the first numbered paragraph past the first of a body text that may move
// that way: the texts stay, that paragraph's level moves by one and its number is written again.
bool PlanLevel(const DeckView& d, Plan* plan, int step) {
    for (uint32_t s = 0; s < d.slides.size(); ++s) {
        const SlideView& v = d.slides[s];
        for (uint32_t k = 0; k < v.texts.size(); ++k) {
            // Only the three body types are considered, so a title or any other text is passed
            // over even when it has levels.
            if (v.types[k] != kTextTypeBody && v.types[k] != kTextTypeHalfBody && v.types[k] != kTextTypeQuarterBody)
                continue;
            // Offset of paragraph para in the text. It has to move on for the paragraphs that are
            // passed over too, or the caret set below would land in the wrong one.
            size_t start = 0;
            for (size_t para = 0; para < v.levels[k].size(); ++para) {
                // Keeps the new level within 0 to 8: demoting needs a level below 8 and promoting
                // one above 0. The second condition also keeps the uint16_t sum in the check from
                // wrapping round.
                const bool movable = step > 0 ? v.levels[k][para] < 8 : v.levels[k][para] > 0;
                if (para > 0 && movable && !v.numbers[k][para].empty()) {
                    // A caret one unit into the paragraph, not a range, is enough to name the
                    // paragraph for the command. At start itself the caret would sit right after
                    // the previous mark.
                    plan->lines = {Select({s, k}, start + 1, start + 1), step > 0 ? "demote" : "promote"};
                    plan->expect = [s, k, para, step](const DeckView& before, const DeckView& after) {
                        ASSERT_EQ(after.slides.size(), before.slides.size());
                        EXPECT_EQ(after.slides[s].texts, before.slides[s].texts);
                        // The whole level list is compared, with one entry changed, so the check
                        // also fails if a neighbouring paragraph moved along. For levels 0, 1, 1
                        // and a demotion of paragraph 1 the list wanted is 0, 2, 1.
                        std::vector<uint16_t> want = before.slides[s].levels[k];
                        want[para] = uint16_t(want[para] + step);
                        EXPECT_EQ(after.slides[s].levels[k], want);
                        EXPECT_NE(Show(after.slides[s].numbers[k][para]), Show(before.slides[s].numbers[k][para]))
                            << "the number is the new level's";
                    };
                    return true;
                }
                const size_t mark = v.texts[k].find(u'\r', start);
                if (mark == std::u16string::npos)
                    break;
                start = mark + 1;
            }
        }
    }
    return false;
}

// The table is built on first use and shared by all decks. An entry's name becomes part of the
// edited copy's file name, so it has to be unique and fit for a file name; a second entry with the
// same name would overwrite the first one's package before the reader sees it.
const std::vector<std::pair<std::string, Planner>>& Edits() {
    static const std::vector<std::pair<std::string, Planner>> edits = {
        {"type", [](const DeckView& d, Plan* p) {
             Target t;
             if (!FindText(d, Wordy, &t))
                 return false;
             // Two edits in a row: the second has no selection of its own and must go in where the
             // first left the caret. The text has characters that XML must escape, a pair of
             // surrogates that must stay together, and a tab.
             p->lines = {Select(t, 0, 0), "type Word&<", "insert \"\\uD83D\\uDE00\\t\""};
             ExpectSplice(p, t, 0, 0, u"Word&<\U0001F600\t");
             return true;
         }},
        {"enter-start", [](const DeckView& d, Plan* p) {
             Target t;
             if (!FindText(d, Wordy, &t))
                 return false;
             p->lines = {Select(t, 0, 0), "enter"};
             ExpectSplice(p, t, 0, 0, u"\r");
             return true;
         }},
        {"enter-middle", [](const DeckView& d, Plan* p) {
             Target t;
             // A first run of at least two units puts offset 1 inside a run, so Enter has to split
             // that run between the two paragraphs.
             if (!FindText(d, [](const SlideView& s, uint32_t k) { return Wordy(s, k) && s.firstRuns[k] >= 2; }, &t))
                 return false;
             p->lines = {Select(t, 1, 1), "enter"};
             ExpectSplice(p, t, 1, 1, u"\r");
             return true;
         }},
        {"enter-end-of-run", [](const DeckView& d, Plan* p) {
             Target t;
             if (!FindText(d, [](const SlideView& s, uint32_t k) { return Wordy(s, k) && s.firstRuns[k] >= 1; }, &t))
                 return false;
             // The smaller value keeps the caret in the first paragraph if the run length reaches
             // beyond it: a paragraph of 5 units with a reported run of 6 gives 5. A run length of
             // 0, also used for a failed read, was ruled out above.
             const size_t at = std::min<size_t>(ParagraphEnd(TextAt(d, t)), d.slides[t.slide].firstRuns[t.object]);
             p->lines = {Select(t, at, at), "enter"};
             ExpectSplice(p, t, at, at, u"\r");
             return true;
         }},
        {"enter-empty-paragraph", [](const DeckView& d, Plan* p) {
             Target t;
             if (!FindText(d, Wordy, &t))
                 return false;
             const size_t at = ParagraphEnd(TextAt(d, t));
             // The second Enter is pressed in the paragraph the first one made, which has no text
             // to take properties from. For "ab\rcd" the caret is at 2 and the result is
             // "ab\r\r\rcd", with two empty paragraphs between the old ones.
             p->lines = {Select(t, at, at), "enter", "enter"};
             ExpectSplice(p, t, at, at, u"\r\r");
             return true;
         }},
        {"line-break", [](const DeckView& d, Plan* p) {
             Target t;
             if (!FindText(d, Wordy, &t))
                 return false;
             // The script line holds a backslash and a v, hence the doubled backslash. The result
             // is one \v in the text, a line break that leaves the paragraph count as it was.
             p->lines = {Select(t, 1, 1), "type \\v"};
             ExpectSplice(p, t, 1, 1, u"\v");
             return true;
         }},
        {"backspace-mark", [](const DeckView& d, Plan* p) {
             Target t;
             // Two paragraphs with text: the mark between them goes.
             if (!FindText(d, [](const SlideView& s, uint32_t k) {
                     const size_t m = FirstMark(s.texts[k]);
                     // The second paragraph must start with text and have at least two units after
                     // the mark, so two paragraphs with text are really joined and not a full one
                     // with an empty one.
                     return m != std::u16string::npos && m + 2 < s.texts[k].size() && s.texts[k][m + 1] != u'\r';
                 }, &t))
                 return false;
             const size_t m = FirstMark(TextAt(d, t));
             // The caret stands at the start of the second paragraph and backspace takes the unit
             // before it, the mark. With "ab\rcd" m is 2, the caret 3 and the result "abcd".
             p->lines = {Select(t, m + 1, m + 1), "backspace"};
             ExpectSplice(p, t, m, m + 1, u"");
             return true;
         }},
        {"delete-across-runs", [](const DeckView& d, Plan* p) {
             Target t;
             if (!FindText(d, [](const SlideView& s, uint32_t k) {
                     // The first run must stop at least two units before the paragraph's end, so
                     // that one unit of the following run can be deleted while some of it remains.
                     return Wordy(s, k) && s.firstRuns[k] >= 2 && s.firstRuns[k] + 1 < ParagraphEnd(s.texts[k]);
                 }, &t)) {
                 // Else across a paragraph's end.
                 if (!FindText(d, [](const SlideView& s, uint32_t k) {
                         return Wordy(s, k) && ParagraphEnd(s.texts[k]) + 2 < s.texts[k].size();
                     }, &t))
                     return false;
             }
             // The end is worked out again because the target may come from either search; a
             // target from the second cannot meet the first one's condition, so the same test
             // tells them apart. In the first case [1, run + 1) takes the rest of the first run
             // and one unit of the next. In the second, "ab\rcde" gives [1, 4), the mark included,
             // and "ade" remains.
             const size_t run = d.slides[t.slide].firstRuns[t.object];
             const size_t to = run >= 2 && run + 1 < ParagraphEnd(TextAt(d, t)) ? run + 1
                                                                               : ParagraphEnd(TextAt(d, t)) + 2;
             p->lines = {Select(t, 1, to), "delete"};
             ExpectSplice(p, t, 1, to, u"");
             return true;
         }},
        {"replace-ending-in-mark", [](const DeckView& d, Plan* p) {
             Target t;
             if (!FindText(d, [](const SlideView& s, uint32_t k) {
                     return Wordy(s, k) && FirstMark(s.texts[k]) != std::u16string::npos &&
                            FirstMark(s.texts[k]) + 1 < s.texts[k].size();
                 }, &t))
                 return false;
             const size_t m = FirstMark(TextAt(d, t));
             // Text put over a selection that ends with a mark keeps the mark.
             p->lines = {Select(t, 0, m + 1), "replace \"R&\""};
             // The expected splice ends at m although the selection ends at m + 1, because the
             // mark survives: "ab\rcd" becomes "R&\rcd".
             ExpectSplice(p, t, 0, m, u"R&");
             return true;
         }},
        {"paste-into-title", [](const DeckView& d, Plan* p) {
             Target t;
             if (!FindText(d, [](const SlideView& s, uint32_t k) { return IsTitle(s.types[k]); }, &t))
                 return false;
             p->clipboard = {u'A', 13, u'B'};
             p->lines = {Select(t, 0, 0), "paste"};
             ExpectSplice(p, t, 0, 0, u"A\vB");
             return true;
         }},
        {"notes-of-a-slide-without", [](const DeckView& d, Plan* p) {
             uint32_t s = 0;
             // Stops at the first slide without notes. If every slide has some, s ends up equal to
             // the size and the plan is declined.
             while (s < d.slides.size() && d.slides[s].hasNotes)
                 ++s;
             if (s == d.slides.size())
                 return false;
             p->lines = {"select " + std::to_string(s) + " notes 0 0", "type Note <1>"};
             // Typing into notes that do not exist yet has to create a part for them, so parts
             // under this folder are expected in the saved package.
             p->mayAdd = {"ppt/notesSlides/"};
             p->expect = [s](const DeckView& before, const DeckView& after) {
                 ASSERT_EQ(after.slides.size(), before.slides.size());
                 EXPECT_TRUE(after.slides[s].hasNotes);
                 // Compares just the first 8 units, the length of "Note <1>", so whatever may
                 // follow the typed text does not matter.
                 EXPECT_EQ(Show(after.slides[s].notes.substr(0, 8)), "Note <1>");
                 EXPECT_EQ(after.slides[s].texts, before.slides[s].texts);
             };
             return true;
         }},
        {"demote-numbered", [](const DeckView& d, Plan* p) { return PlanLevel(d, p, +1); }},
        {"promote-numbered", [](const DeckView& d, Plan* p) { return PlanLevel(d, p, -1); }},
        {"new-slide", [](const DeckView& d, Plan* p) {
             // Needs no text and no particular deck content, so this edit is planned for every
             // deck. The new slide is expected right after the selected one, at index 1.
             p->lines = {"slide goto 0", "slide new"};
             p->mayAdd = {"ppt/slides/"};
             p->expect = [](const DeckView& before, const DeckView& after) {
                 ASSERT_EQ(after.slides.size(), before.slides.size() + 1);
                 EXPECT_EQ(after.slides[0].texts, before.slides[0].texts);
                 const std::vector<uint32_t> old = SlideIds(before);
                 EXPECT_EQ(std::count(old.begin(), old.end(), after.slides[1].id), 0) << "a new id";
                 // The old slides after the first must have moved on by one place with their texts
                 // intact: old slide 1 is now slide 2.
                 for (size_t s = 1; s < before.slides.size(); ++s)
                     EXPECT_EQ(after.slides[s + 1].texts, before.slides[s].texts);
             };
             (void)d;
             return true;
         }},
        {"duplicate-slide", [](const DeckView& d, Plan* p) {
             // A slide with notes when there is one.
             uint32_t s = 0;
             // Slides with notes are preferred because a copy must then bring its notes along.
             // Without any, s stays 0 and the checks on notes compare two empty strings.
             for (uint32_t k = 0; k < d.slides.size(); ++k)
                 if (d.slides[k].hasNotes) {
                     s = k;
                     break;
                 }
             p->lines = {"slide goto " + std::to_string(s), "slide duplicate"};
             // The prefix is this wide because a copied slide may bring copies of other parts with
             // it, such as notes, charts and embedded files, which lie in different folders under
             // ppt/.
             p->mayAdd = {"ppt/"};
             p->expect = [s](const DeckView& before, const DeckView& after) {
                 ASSERT_EQ(after.slides.size(), before.slides.size() + 1);
                 EXPECT_EQ(after.slides[s + 1].texts, before.slides[s].texts);
                 EXPECT_EQ(after.slides[s + 1].hasNotes, before.slides[s].hasNotes);
                 EXPECT_EQ(Show(after.slides[s + 1].notes), Show(before.slides[s].notes));
                 EXPECT_EQ(after.slides[s].texts, before.slides[s].texts);
             };
             return true;
         }},
        {"delete-slide", [](const DeckView& d, Plan* p) {
             // A deck keeps its only slide when told to delete it, as a later test shows, so there
             // must be two for the count to go down.
             if (d.slides.size() < 2)
                 return false;
             p->lines = {"slide goto 0", "slide delete"};
             p->expect = [](const DeckView& before, const DeckView& after) {
                 ASSERT_EQ(after.slides.size() + 1, before.slides.size());
                 for (size_t s = 0; s < after.slides.size(); ++s) {
                     // Comparing ids as well as texts shows that the remaining slides kept their
                     // identity and moved up one place, rather than being written as new slides.
                     EXPECT_EQ(after.slides[s].id, before.slides[s + 1].id);
                     EXPECT_EQ(after.slides[s].texts, before.slides[s + 1].texts);
                 }
             };
             return true;
         }},
        {"reorder", [](const DeckView& d, Plan* p) {
             if (d.slides.size() < 2)
                 return false;
             // The command takes the ids of all slides in their new order. Ids 256, 257, 258 give
             // "slide order 258 257 256", and old slide n - 1 - s must then stand at place s.
             std::string line = "slide order";
             std::vector<uint32_t> ids = SlideIds(d);
             std::reverse(ids.begin(), ids.end());
             for (uint32_t id : ids)
                 line += " " + std::to_string(id);
             p->lines = {"slide goto 0", line};
             p->expect = [](const DeckView& before, const DeckView& after) {
                 ASSERT_EQ(after.slides.size(), before.slides.size());
                 const size_t n = before.slides.size();
                 for (size_t s = 0; s < n; ++s) {
                     EXPECT_EQ(after.slides[s].id, before.slides[n - 1 - s].id);
                     EXPECT_EQ(after.slides[s].texts, before.slides[n - 1 - s].texts);
                 }
             };
             return true;
         }},
    };
    return edits;
}

// Listens for the views' messages.
class ViewMessages final : public IListener {
public:
    // Keeps the type of data-change messages and not the message itself, so the tests can count
    // them later without depending on how long a message lives.
    QelError ReceiveMessage(uint32_t key, IMessage* message) override {
        if (key == kPresKeyDataChange && message)
            types.push_back(message->GetType());
        return kQelOk;
    }
    std::vector<uint32_t> types;
};

// Each test gets its own device folder, services and message list. Tests place a copy of a deck,
// open it, send it script lines through Run, and read the result from the model or from the saved
// package.
class ModelEditTable : public ::testing::Test {
protected:
    ModelEditTable() {
        // The nothrow form gives a null pointer when memory runs out, so the factory reports
        // failure through its result and not by an exception.
        extender.makeZlibStream = []() -> IQelStream* { return new (std::nothrow) VZlibStream(); };
        (void)ListenerMapAdd(extender.GetListenerMap(), kPresKeyDataChange, &messages);
    }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. A failure is
    // therefore reported here and also returned as null, which callers must test before they use
    // the model.
    ModelPtr Open(const std::string& name) {
        VFile file;
        EXPECT_EQ(file.SetPath(DevicePath(name).c_str()), kQelOk);
        ModelPtr m(new DXmlPowerPointFile());
        const QelError e = m->OpenWithServices(&file, &extender);
        EXPECT_EQ(e, kQelOk) << name;
        if (e != kQelOk)
            return nullptr;
        return m;
    }
    // Copies a host file into the device's folder under the given name. An existing copy is
    // replaced, so a test may use one name for several cases and start each from an unedited deck.
    bool Place(const std::string& hostSource, const std::string& name) {
        std::error_code ec;
        std::filesystem::copy_file(hostSource, world.PackageHostPath(name),
                                   std::filesystem::copy_options::overwrite_existing, ec);
        // The corpus is read-only; the copy is a user's document.
        std::filesystem::permissions(world.PackageHostPath(name), std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add, ec);
        return !ec;
    }
    std::string ClipboardPath() const { return world.device.HostPath("/My Documents/clipboard.bin"); }
    // Writes each unit with its low byte first, so 13 becomes 0D 00. The old content is cut off
    // first, or a shorter text would keep the tail of a longer one.
    void WriteClipboard(const std::vector<uint16_t>& units) {
        std::ofstream out(ClipboardPath(), std::ios::binary | std::ios::trunc);
        for (uint16_t u : units)
            out.put(char(u & 0xFF)).put(char(u >> 8));
    }
    std::string ReadClipboard() const {
        std::string s;
        ReadHostFile(ClipboardPath(), s);
        return s;
    }
    // Runs the lines in order on one open model, so each works on the selection and text the last
    // one left. The first error is reported and ends the run, since later lines would act on a
    // wrong state. *out gets the printed text only if all lines succeed.
    QelError Run(IModel* m, const std::vector<std::string>& lines, std::string* out = nullptr) {
        std::string printed;
        for (const std::string& line : lines) {
            bool handled = false;
            // A line the model does not know is reported through handled, apart from the error
            // code, so a misspelt command fails the test even if the call returns kQelOk.
            const QelError e = PptxRunModelLine(m, line, ClipboardPath(), &printed, &handled);
            EXPECT_TRUE(handled) << line;
            if (e != kQelOk) {
                ADD_FAILURE() << line << ": error 0x" << std::hex << e;
                return e;
            }
        }
        if (out)
            *out += printed;
        return kQelOk;
    }

    PptxWorld world;
    TestModelExtender extender;
    ViewMessages messages;
};

// Runs the independent reader over (old, new) pairs: per new package, its fault lines and its
// CHANGED/ADDED/REMOVED lines.
struct PackageReport {
    std::vector<std::string> faults;
    std::vector<std::string> changed; // "CHANGED x", "ADDED x", "REMOVED x"
};
// Passes all pairs to one run of the script instead of starting Python for each package. Returns
// whether at least one package heading was read; on false the callers skip their package checks.
bool CheckPackages(const std::vector<std::pair<std::string, std::string>>& pairs,
                   std::map<std::string, PackageReport>* out) {
    std::string cmd = "/usr/bin/python3 '" + SourceDir() + "/slides/pptx/tests/check_text_bodies.py' --package";
    for (const auto& [oldPath, newPath] : pairs)
        cmd += " '" + oldPath + "' '" + newPath + "'";
    // Error output joins the normal output, so a crash of the script is read by the loop below:
    // before the first heading it fails the test, later it counts as a fault of the package being
    // read.
    cmd += " 2>&1";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe)
        return false;
    std::string text;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
        text.append(buffer, n);
    (void)pclose(pipe);
    std::istringstream in(text);
    // Points into the map while more entries are added. That is sound because std::map does not
    // move its elements when it grows.
    PackageReport* current = nullptr;
    bool any = false;
    for (std::string line; std::getline(in, line);) {
        // A heading "== path" starts the report of one new package. The 3 skips "== ", and the
        // rest is the path the callers later use as the key.
        if (line.rfind("== ", 0) == 0) {
            current = &(*out)[line.substr(3)];
            any = true;
        } else if (!current) {
            ADD_FAILURE() << "reader: " << line;
        } else if (line.rfind("CHANGED ", 0) == 0 || line.rfind("ADDED ", 0) == 0 ||
                   line.rfind("REMOVED ", 0) == 0) {
            current->changed.push_back(line);
        } else if (!line.empty()) {
            current->faults.push_back(line);
        }
    }
    return any;
}

// The peer script (peer_model_edits.py, not run by the tests) opens the saved packages in LibreOffice:
// with TESSARY_EDIT_TABLE_OUT set, every saved package goes to that folder with a JSON line in
// "results.jsonl" of what the model reads in it again.
std::string Json(const std::u16string& text) {
    std::string out = "\"";
    for (char16_t c : text) {
        if (c == u'"' || c == u'\\') {
            out += '\\';
            out += char(c);
        } else if (c >= 32 && c < 127) {
            out += char(c);
        } else {
            // Six characters for the escape and the closing null need 7 bytes, so 8 are enough for
            // a 16-bit unit.
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\u%04x", unsigned(c));
            out += hex;
        }
    }
    return out + "\"";
}

// Does nothing unless the environment variable names a folder, so normal runs leave no files
// behind. The folder must exist already, since it is not created here.
void KeepForPeer(const std::string& saved, const std::string& deck, const std::string& edit, const DeckView& view) {
    const char* folder = std::getenv("TESSARY_EDIT_TABLE_OUT");
    if (!folder || !*folder)
        return;
    const std::string name = std::filesystem::path(saved).filename().string();
    std::error_code ec;
    std::filesystem::copy_file(saved, std::string(folder) + "/" + name,
                               std::filesystem::copy_options::overwrite_existing, ec);
    std::string line = "{\"file\": \"" + name + "\", \"deck\": \"" + deck + "\", \"edit\": \"" + edit +
                       "\", \"slides\": [";
    for (size_t s = 0; s < view.slides.size(); ++s) {
        line += s ? ", " : "";
        line += "{\"texts\": [";
        for (size_t k = 0; k < view.slides[s].texts.size(); ++k)
            line += (k ? ", " : "") + Json(view.slides[s].texts[k]);
        line += "], \"notes\": " + Json(view.slides[s].notes) + "}";
    }
    // Opened for appending because each saved edit adds one line. Records of earlier runs stay in
    // the file unless it is removed between runs.
    std::ofstream(std::string(folder) + "/results.jsonl", std::ios::app) << line << "]}\n";
}

// ---- The table ----

class ModelEditTableOnDeck : public ModelEditTable, public ::testing::WithParamInterface<const char*> {};

// sample.pptx with paragraph builds on the second slide's body (paragraphs 1 and 3 to 4) and a custom
// show of both slides: edits must keep every p:pRg inside its shape and a deleted slide leaves the show.
bool BuildSampleWithBuilds(PptxWorld* world, const std::string& name) {
    std::vector<std::pair<std::string, std::string>> entries;
    if (!PythonZipEntries(Corpus("sample.pptx"), &entries))
        return false;
    // Makes one click effect that shows a range of paragraphs. It uses three consecutive time node
    // ids, id to id + 2, so the calls below must be at least three apart.
    auto build = [](int id, const char* range) {
        return "<p:par><p:cTn id=\"" + std::to_string(id) +
               "\" fill=\"hold\"><p:stCondLst><p:cond delay=\"indefinite\"/></p:stCondLst><p:childTnLst><p:par>"
               "<p:cTn id=\"" + std::to_string(id + 1) +
               "\" presetID=\"1\" presetClass=\"entr\" fill=\"hold\" nodeType=\"clickEffect\"><p:stCondLst>"
               "<p:cond delay=\"0\"/></p:stCondLst><p:childTnLst><p:set><p:cBhvr><p:cTn id=\"" +
               std::to_string(id + 2) + "\" dur=\"1\" fill=\"hold\"/><p:tgtEl><p:spTgt spid=\"3074\"><p:txEl>" +
               range + "</p:txEl></p:spTgt></p:tgtEl><p:attrNameLst><p:attrName>style.visibility</p:attrName>"
                       "</p:attrNameLst></p:cBhvr><p:to><p:strVal val=\"visible\"/></p:to></p:set></p:childTnLst>"
                       "</p:cTn></p:par></p:childTnLst></p:cTn></p:par>";
    };
    // The outer nodes use ids 1 and 2, the builds 3 to 5 and 6 to 8, so no id occurs twice in the
    // slide. Both builds aim at shape 3074, one at a single paragraph and one at a range.
    const std::string timing = "<p:timing><p:tnLst><p:par><p:cTn id=\"1\" dur=\"indefinite\" restart=\"never\" "
                               "nodeType=\"tmRoot\"><p:childTnLst><p:seq concurrent=\"1\" nextAc=\"seek\"><p:cTn "
                               "id=\"2\" dur=\"indefinite\" nodeType=\"mainSeq\"><p:childTnLst>" +
                               build(3, "<p:pRg st=\"1\" end=\"1\"/>") + build(6, "<p:pRg st=\"3\" end=\"4\"/>") +
                               "</p:childTnLst></p:cTn><p:prevCondLst><p:cond evt=\"onPrev\" delay=\"0\"><p:tgtEl>"
                               "<p:sldTgt/></p:tgtEl></p:cond></p:prevCondLst><p:nextCondLst><p:cond evt=\"onNext\" "
                               "delay=\"0\"><p:tgtEl><p:sldTgt/></p:tgtEl></p:cond></p:nextCondLst></p:seq>"
                               "</p:childTnLst></p:cTn></p:par></p:tnLst></p:timing>";
    // The show names the slides by the relationship ids of the presentation part, in the order
    // rId3, rId2.
    const std::string shows = "<p:custShowLst><p:custShow name=\"Backwards\" id=\"0\"><p:sldLst><p:sld r:id=\"rId3\"/>"
                              "<p:sld r:id=\"rId2\"/></p:sldLst></p:custShow></p:custShowLst>";
    std::vector<ZipItem> items;
    for (auto& [entry, bytes] : entries) {
        std::string data = bytes;
        if (entry == "ppt/slides/slide2.xml") {
            const size_t at = data.rfind("</p:sld>");
            // Gives up if the slide already has a timing element, as a slide may have just one.
            // The caller then skips the deck instead of testing a malformed one.
            if (at == std::string::npos || data.find("<p:timing") != std::string::npos)
                return false;
            data.insert(at, timing);
        } else if (entry == "ppt/presentation.xml") {
            // The children of p:presentation have a fixed order in which the custom shows come
            // before the default text style, so that element marks a place where the list may go.
            const size_t at = data.find("<p:defaultTextStyle>");
            if (at == std::string::npos)
                return false;
            data.insert(at, shows);
        }
        items.push_back({entry, data});
    }
    const bool ok = world->WritePackage(name, items);
    // The package is closed before the result is returned, because the caller goes on to copy the
    // finished file from the host folder.
    world->ClosePackage();
    return ok;
}

// Views the unedited deck, runs each planned edit on its own copy, and then checks all saved
// packages with one run of the reader. Edits do not build on each other, so one that fails cannot
// spoil the next.
TEST_P(ModelEditTableOnDeck, EveryEditSavesAValidPackageThatReopensWithTheEdit) {
    const std::string deck = GetParam();
    // A plain name is a corpus deck and a name with a slash lies next to the tests. The "built:"
    // name has no slash and so first gets a corpus path, which the block below replaces.
    std::string source = std::string(deck).find('/') == std::string::npos ? Corpus(deck)
                                                                           : SourceDir() + "/slides/pptx/tests/" + deck;
    if (deck == "built:sample_builds") {
        if (!std::filesystem::exists(Corpus("sample.pptx")))
            GTEST_SKIP() << "no corpus";
        if (!BuildSampleWithBuilds(&world, "built-sample_builds.pptx"))
            GTEST_SKIP() << "python3 could not read the corpus deck";
        // The built deck is moved out of the device folder to serve as the source: each edit
        // copies from it and the reader compares against it, so it has to stay unedited.
        source = ScratchDir() + "/sample_builds.pptx";
        std::filesystem::copy_file(world.PackageHostPath("built-sample_builds.pptx"), source,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    if (!std::filesystem::exists(source))
        GTEST_SKIP() << "no " << source;
    const std::string base = std::filesystem::path(source).stem().string();
    ASSERT_TRUE(Place(source, base + ".pptx"));
    DeckView original;
    {
        ModelPtr m = Open(base + ".pptx");
        ASSERT_TRUE(m);
        // This one view of the untouched deck serves all planners and all checks. It holds plain
        // values, so the model can be closed right after.
        ASSERT_EQ(ViewOf(m.get(), &original), kQelOk);
        (void)m->Close();
    }
    struct Done {
        std::string name;
        std::string path;
        Plan plan;
    };
    std::vector<Done> done;
    std::vector<std::pair<std::string, std::string>> pairs;
    uint32_t planned = 0;
    for (const auto& [name, planner] : Edits()) {
        Plan plan;
        if (!planner(original, &plan))
            continue;
        ++planned;
        SCOPED_TRACE(deck + ": " + name);
        const std::string copy = base + "-" + name + ".pptx";
        ASSERT_TRUE(Place(source, copy));
        if (!plan.clipboard.empty())
            WriteClipboard(plan.clipboard);
        ModelPtr m = Open(copy);
        ASSERT_TRUE(m);
        // Run has already reported the failure. The edit is left out of done and pairs, so the
        // package checks cover only edits that ran, and the other edits still get their turn.
        if (Run(m.get(), plan.lines) != kQelOk) {
            (void)m->Close();
            continue;
        }
        ASSERT_EQ(m->Save(), kQelOk);
        (void)m->Close();
        // The first model is destroyed before the copy is opened again, so the view below shows
        // what was saved and nothing held in memory.
        m.reset();
        ModelPtr again = Open(copy);
        ASSERT_TRUE(again);
        DeckView after;
        ASSERT_EQ(ViewOf(again.get(), &after), kQelOk);
        (void)again->Close();
        plan.expect(original, after);
        KeepForPeer(world.PackageHostPath(copy), deck, name, after);
        pairs.emplace_back(source, world.PackageHostPath(copy));
        done.push_back({name, world.PackageHostPath(copy), plan});
    }
    const bool anyText = std::any_of(original.slides.begin(), original.slides.end(),
                                     [](const SlideView& v) { return !v.texts.empty(); });
    // Guards against planners that quietly stop finding a place, which would leave the test with
    // little to check. In a deck without text, new-slide and duplicate-slide need no target, and
    // at least one more must come from the notes, delete or reorder edits.
    EXPECT_GE(planned, anyText ? 10u : 3u) << "most edits find a place in every deck";
    std::map<std::string, PackageReport> reports;
    if (!CheckPackages(pairs, &reports))
        GTEST_SKIP() << "python3 could not read the packages";
    for (const Done& d : done) {
        SCOPED_TRACE(deck + ": " + d.name);
        const PackageReport& r = reports[d.path];
        EXPECT_EQ(r.faults, std::vector<std::string>{});
        // A changed part is accepted. A removed part fails for each edit, delete-slide included,
        // so a save must keep all the old parts. An added part must start with a prefix the plan
        // allows; the 6 skips "ADDED ".
        for (const std::string& line : r.changed) {
            if (line.rfind("REMOVED ", 0) == 0)
                ADD_FAILURE() << line;
            if (line.rfind("ADDED ", 0) == 0) {
                const std::string part = line.substr(6);
                const bool allowed = std::any_of(d.plan.mayAdd.begin(), d.plan.mayAdd.end(),
                                                 [&](const std::string& p) { return part.rfind(p, 0) == 0; });
                EXPECT_TRUE(allowed) << line;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Decks, ModelEditTableOnDeck,
                         ::testing::Values("sample.pptx", "SampleShow.pptx", "layouts.pptx", "WithMaster.pptx",
                                           "highlight-test-case.pptx", "keyframes.pptx", "table_test.pptx",
                                           "bar-chart.pptx", "with_japanese.pptx", "themes.pptx", "rain.pptx",
                                           "data/numbered_paragraphs.pptx", "built:sample_builds"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // Test names must be unique and may hold only letters, digits and
                             // underscores. The folder and extension go first, then "built:", and
                             // other signs become underscores: "highlight-test-case.pptx" gives
                             // highlight_test_case.
                             std::string name = std::filesystem::path(info.param).stem().string();
                             if (name.rfind("built:", 0) == 0)
                                 name = name.substr(6);
                             for (char& c : name)
                                 if (!std::isalnum(uint8_t(c)))
                                     c = '_';
                             return name;
                         });

} // namespace


namespace {

// ---- The small cases ----

std::string Units(const std::vector<uint16_t>& units) {
    // Spells units as the bytes WriteClipboard would write, low byte first, so the clipboard file
    // can be compared directly: A, 13, B becomes 41 00 0D 00 42 00.
    std::string bytes;
    for (uint16_t u : units)
        bytes += std::string{char(u & 0xFF), char(u >> 8)};
    return bytes;
}

// Reads one text from the model that is still open, so the tests see an edit without saving. A
// failure comes back as a text in brackets, which then shows up in the failed comparison.
// kPresNotesText as the object means the slide's notes.
std::u16string TextOf(IModel* m, uint32_t slideIndex, uint16_t object) {
    uint32_t id = 0;
    ISlide* slide = nullptr;
    if (m->GetSlideId(slideIndex, &id, 0) || m->GetSlide(id, &slide))
        return u"(no slide)";
    uint16_t* chars = nullptr;
    uint32_t length = 0;
    const QelError e = object == kPresNotesText ? slide->GetNotesText(&chars, &length)
                                                : slide->GetText(object, &chars, &length);
    // The slide can be released before the text is used, because the buffer belongs to the caller
    // and is freed only after the copy.
    slide->Release();
    std::u16string text = e ? u"(no text)" : std::u16string(reinterpret_cast<const char16_t*>(chars), length);
    std::free(chars);
    return text;
}

// A paragraph mark pasted into a title, or into the notes, becomes a line break; a body keeps it.
TEST_F(ModelEditTable, APastedMarkIsALineBreakInTitlesAndNotesAndStaysInABody) {
    if (!std::filesystem::exists(Corpus("sample.pptx")))
        GTEST_SKIP() << "no corpus";
    struct Case {
        const char* where;
        uint16_t object;
        const char* expectedStart;
    } cases[] = {{"title", 0, "A\\vBLorem"}, {"body", 1, "A\\rBLorem"}, {"notes", kPresNotesText, "A\\vB"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        // A fresh copy for each case, so the paste lands in front of the deck's own text and not
        // in front of an earlier case's.
        ASSERT_TRUE(Place(Corpus("sample.pptx"), "p.pptx"));
        WriteClipboard({u'A', 13, u'B'});
        ModelPtr m = Open("p.pptx");
        ASSERT_TRUE(m);
        const std::string object = c.object == kPresNotesText ? "notes" : std::to_string(c.object);
        ASSERT_EQ(Run(m.get(), {"select 1 " + object + " 0 0", "paste"}), kQelOk);
        // A search from position 0 backwards can match only there, so this tests how the text
        // begins, whatever follows.
        EXPECT_EQ(Show(TextOf(m.get(), 1, c.object)).rfind(c.expectedStart, 0), 0u)
            << Show(TextOf(m.get(), 1, c.object));
        EXPECT_EQ(ReadClipboard(), Units({u'A', 13, u'B'})) << "a paste leaves the clipboard";
        (void)m->Close();
    }
}

// Copy writes the selected units; cut and copy with nothing to take leave the clipboard file as it was.
TEST_F(ModelEditTable, CopyAndCutTakeOnlyASelectedRangeOfText) {
    if (!std::filesystem::exists(Corpus("sample.pptx")))
        GTEST_SKIP() << "no corpus";
    // Put in the clipboard file before each case, so "left as it was" can be told apart from
    // "emptied" and from "written".
    const std::string before = Units({u'X', u'Y', u'Z'});
    struct Case {
        std::vector<std::string> lines;
        std::string clipboard;
        bool changesText;
    } cases[] = {
        {{"select 1 1 2 2", "cut"}, before, false},                   // a caret
        {{"slide goto 1", "cut"}, before, false},                     // the slide as a whole
        {{"slide goto 1", "copy"}, before, false},
        {{"select 1 1 0 5", "copy"}, Units({'L', 'o', 'r', 'e', 'm'}), false},
        {{"select 1 1 7 3", "copy"}, Units({'e', 'm', 13, 'i'}), false}, // ends taken in either order
        {{"select 1 1 0 6", "cut"}, Units({'L', 'o', 'r', 'e', 'm', 13}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines[0] + " / " + c.lines[1]);
        ASSERT_TRUE(Place(Corpus("sample.pptx"), "c.pptx"));
        {
            // The text is written as it stands, since Units has already turned it into bytes.
            std::ofstream out(ClipboardPath(), std::ios::binary | std::ios::trunc);
            out << before;
        }
        ModelPtr m = Open("c.pptx");
        ASSERT_TRUE(m);
        const std::u16string body = TextOf(m.get(), 1, 1);
        ASSERT_EQ(Run(m.get(), c.lines), kQelOk);
        EXPECT_EQ(ReadClipboard(), c.clipboard);
        if (c.changesText)
            EXPECT_EQ(Show(TextOf(m.get(), 1, 1)), Show(body.substr(6)));
        else
            EXPECT_EQ(Show(TextOf(m.get(), 1, 1)), Show(body));
        // Only the cut that took text may leave something to undo. A cut at a caret or of a whole
        // slide must not add an empty step to the journal.
        EXPECT_EQ(m->Journal()->CanUndo(), c.changesText);
        (void)m->Close();
    }
}

TEST_F(ModelEditTable, DeletingTheOnlySlideDoesNothingAndTheLastOfThreeSelectsTheNewLast) {
    if (!std::filesystem::exists(Corpus("testPPT.pptx")))
        GTEST_SKIP() << "no corpus";
    ASSERT_TRUE(Place(Corpus("highlight-test-case.pptx"), "one.pptx"));
    {
        ModelPtr m = Open("one.pptx");
        ASSERT_TRUE(m);
        // The command reports success although it does nothing, so the unchanged count and the
        // empty journal are what show that it was refused.
        ASSERT_EQ(Run(m.get(), {"slide goto 0", "slide delete"}), kQelOk);
        uint16_t count = 0;
        ASSERT_EQ(m->GetSlideCount(&count, 0), kQelOk);
        EXPECT_EQ(count, 1);
        EXPECT_FALSE(m->Journal()->CanUndo());
        uint32_t bits = 0;
        ASSERT_EQ(m->GetSlideCount(&count, 0), kQelOk);
        (void)bits;
        (void)m->Close();
    }
    ASSERT_TRUE(Place(Corpus("testPPT.pptx"), "three.pptx"));
    ModelPtr m = Open("three.pptx");
    ASSERT_TRUE(m);
    DeckView before;
    ASSERT_EQ(ViewOf(m.get(), &before), kQelOk);
    ASSERT_EQ(before.slides.size(), 3u);
    // Opening and viewing the deck may have sent messages too. Clearing the list here makes the
    // count below cover only the deletion.
    messages.types.clear();
    ASSERT_EQ(Run(m.get(), {"slide goto 2", "slide delete"}), kQelOk);
    DeckView after;
    ASSERT_EQ(ViewOf(m.get(), &after), kQelOk);
    ASSERT_EQ(after.slides.size(), 2u);
    // Slide 2 was selected and is gone, so both ends of the selection must move to index 1, the
    // new last slide, with the position back at 0.
    EXPECT_EQ(after.selection.anchorSlide, 1);
    EXPECT_EQ(after.selection.activeSlide, 1);
    EXPECT_EQ(after.selection.anchorPosition, 0u);
    EXPECT_EQ(after.slides[1].id, before.slides[1].id);
    // Exactly one redraw is wanted: none would leave the views with the old list, and more would
    // draw it repeatedly for one command.
    EXPECT_EQ(std::count(messages.types.begin(), messages.types.end(), kPresMessageDataRedraw), 1);
    // Its undo brings the slide back and the views draw the list again.
    messages.types.clear();
    ASSERT_EQ(m->Undo(), kQelOk);
    DeckView undone;
    ASSERT_EQ(ViewOf(m.get(), &undone), kQelOk);
    ASSERT_EQ(undone.slides.size(), 3u);
    EXPECT_EQ(undone.slides[2].id, before.slides[2].id);
    EXPECT_EQ(std::count(messages.types.begin(), messages.types.end(), kPresMessageDataRedraw), 1);
    (void)m->Close();
}

// A deck whose slides name no layout: a new slide is a copy of the selected one, placed after it.
TEST_F(ModelEditTable, ANewSlideWithoutALayoutToChooseIsACopy) {
    const char ns[] = "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
                      "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    auto slide = [&](const std::string& text) {
        return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><p:sld ") + ns +
               "><p:cSld><p:spTree><p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"t\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>"
               "<p:spPr/><p:txBody><a:bodyPr/><a:p><a:r><a:t>" +
               text + "</a:t></a:r></a:p></p:txBody></p:sp></p:spTree></p:cSld></p:sld>";
    };
    // The smallest package that opens here: two slides and no relationship part for either, so
    // neither names a layout. Slide id 256 is rId2 and slide1.xml; 257 is rId3 and slide2.xml.
    const std::vector<ZipItem> items = {
        {"[Content_Types].xml",
         "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Override PartName=\"/ppt/presentation.xml\" ContentType=\"application/"
         "vnd.openxmlformats-officedocument.presentationml.presentation.main+xml\"/></Types>"},
        {"_rels/.rels", "<?xml version=\"1.0\"?><Relationships "
                        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                        "<Relationship Id=\"rId1\" Type=\"" + rel + "officeDocument\" Target=\"ppt/presentation.xml\"/>"
                        "</Relationships>"},
        {"ppt/presentation.xml", std::string("<?xml version=\"1.0\"?><p:presentation ") + ns +
                                     "><p:sldIdLst><p:sldId id=\"256\" r:id=\"rId2\"/><p:sldId id=\"257\" "
                                     "r:id=\"rId3\"/></p:sldIdLst><p:sldSz cx=\"9144000\" cy=\"6858000\"/>"
                                     "</p:presentation>"},
        {"ppt/_rels/presentation.xml.rels",
         "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId2\" Type=\"" + rel + "slide\" Target=\"slides/slide1.xml\"/>"
         "<Relationship Id=\"rId3\" Type=\"" + rel + "slide\" Target=\"slides/slide2.xml\"/></Relationships>"},
        {"ppt/slides/slide1.xml", slide("first")},
        {"ppt/slides/slide2.xml", slide("second")},
    };
    ASSERT_TRUE(world.WritePackage("nolayout.pptx", items));
    world.ClosePackage();
    ModelPtr m = Open("nolayout.pptx");
    ASSERT_TRUE(m);
    ASSERT_EQ(Run(m.get(), {"slide goto 0", "slide new"}), kQelOk);
    uint16_t count = 0;
    ASSERT_EQ(m->GetSlideCount(&count, 0), kQelOk);
    EXPECT_EQ(count, 3);
    PresSelection s{};
    ASSERT_EQ(m->GetSelection(&s), kQelOk);
    // The new slide is selected after the command, which also shows that it was placed right
    // behind slide 0.
    EXPECT_EQ(s.anchorSlide, 1);
    ASSERT_EQ(m->Save(), kQelOk);
    (void)m->Close();
    std::vector<std::pair<std::string, std::string>> entries;
    if (!PythonZipEntries(world.PackageHostPath("nolayout.pptx"), &entries))
        GTEST_SKIP() << "no python";
    std::map<std::string, std::string> parts(entries.begin(), entries.end());
    // The list names the copy second; the copy holds the first slide's text.
    const std::string& list = parts["ppt/presentation.xml"];
    // Finds the entry with id 256 and then the next slide entry after it, which is the second in
    // the list whatever id it was given.
    const size_t first = list.find("id=\"256\""), second = list.find("p:sldId id=", first + 1);
    ASSERT_NE(second, std::string::npos);
    // Follows the entry to its part as a reader would: the relationship id from the list, then
    // that relationship's target, which is relative to ppt/. The 6 and the 8 below are the lengths
    // of the attribute openings that are skipped.
    const size_t rid = list.find("r:id=\"", second) + 6;
    const std::string copyRel = list.substr(rid, list.find('"', rid) - rid);
    const std::string& rels = parts["ppt/_rels/presentation.xml.rels"];
    const size_t at = rels.find("Id=\"" + copyRel + "\"");
    ASSERT_NE(at, std::string::npos) << rels;
    const size_t target = rels.find("Target=\"", at) + 8;
    const std::string copy = "ppt/" + rels.substr(target, rels.find('"', target) - target);
    // The copy must be a part of its own with the same bytes. Listing slide1.xml twice would pass
    // the count above but fail here.
    EXPECT_NE(copy, "ppt/slides/slide1.xml");
    EXPECT_EQ(parts[copy], parts["ppt/slides/slide1.xml"]);
}

// A duplicated slide gets its own notes (naming the copy), chart and embedded workbook.
TEST_F(ModelEditTable, ADuplicatedSlideOwnsCopiesOfItsNotesChartAndWorkbook) {
    if (!std::filesystem::exists(Corpus("bar-chart.pptx")))
        GTEST_SKIP() << "no corpus";
    ASSERT_TRUE(Place(Corpus("bar-chart.pptx"), "chart.pptx"));
    ModelPtr m = Open("chart.pptx");
    ASSERT_TRUE(m);
    // The notes are typed and the slide is duplicated in one session without a save between, so
    // the copy has to include notes that exist only in the open model.
    ASSERT_EQ(Run(m.get(), {"select 0 notes 0 0", "type Chart notes", "slide goto 0", "slide duplicate"}), kQelOk);
    ASSERT_EQ(m->Save(), kQelOk);
    (void)m->Close();
    m.reset();
    ModelPtr again = Open("chart.pptx");
    ASSERT_TRUE(again);
    DeckView after;
    ASSERT_EQ(ViewOf(again.get(), &after), kQelOk);
    (void)again->Close();
    KeepForPeer(world.PackageHostPath("chart.pptx"), "bar-chart.pptx", "notes-then-duplicate", after);
    ASSERT_EQ(after.slides.size(), 2u);
    EXPECT_EQ(Show(after.slides[1].notes.substr(0, 11)), "Chart notes");
    EXPECT_EQ(after.slides[1].notes, after.slides[0].notes);
    std::map<std::string, PackageReport> reports;
    if (!CheckPackages({{Corpus("bar-chart.pptx"), world.PackageHostPath("chart.pptx")}}, &reports))
        GTEST_SKIP() << "no python";
    const PackageReport& r = reports[world.PackageHostPath("chart.pptx")];
    EXPECT_EQ(r.faults, std::vector<std::string>{});
    // Counts added parts by folder, which leaves the choice of file names to the save. A folder
    // with no additions reads as 0, because the map creates missing entries with that value.
    std::map<std::string, int> added;
    for (const std::string& line : r.changed)
        if (line.rfind("ADDED ", 0) == 0)
            ++added[std::filesystem::path(line.substr(6)).parent_path().string()];
    EXPECT_EQ(added["ppt/slides"], 1);
    EXPECT_EQ(added["ppt/slides/_rels"], 1);
    EXPECT_EQ(added["ppt/notesSlides"], 2) << "the typed notes and their copy";
    EXPECT_EQ(added["ppt/charts"], 1);
    EXPECT_EQ(added["ppt/charts/_rels"], 1);
    EXPECT_EQ(added["ppt/embeddings"], 1);
}

// Replace-all through a finder replaces every match, counted.
TEST_F(ModelEditTable, ReplaceAllReplacesEveryMatchAndCountsThem) {
    if (!std::filesystem::exists(Corpus("sample.pptx")))
        GTEST_SKIP() << "no corpus";
    ASSERT_TRUE(Place(Corpus("sample.pptx"), "r.pptx"));
    ModelPtr m = Open("r.pptx");
    ASSERT_TRUE(m);
    std::string out;
    ASSERT_EQ(Run(m.get(), {"select 0 0 0 0", "batch on", "replaceall \"Lorem\" \"Dolor & co\"", "batch off"}, &out),
              kQelOk);
    // Holds the text printed by the commands, so the count is the command's own. The two checks
    // below look at a match in a body and one in a title, on different slides.
    EXPECT_EQ(out, "replaced 3\n");
    EXPECT_EQ(Show(TextOf(m.get(), 1, 1)).rfind("Dolor & co\\ripsum", 0), 0u);
    EXPECT_EQ(Show(TextOf(m.get(), 0, 0)).rfind("Dolor & co ipsum", 0), 0u);
    (void)m->Close();
}

} // namespace

namespace {

// pptdump's edit script on a .pptx runs the model's own edits line by line.
TEST_F(ModelEditTable, TheEditScriptRunsTheModelsEdits) {
    if (!std::filesystem::exists(Corpus("sample.pptx")))
        GTEST_SKIP() << "no corpus";
    ASSERT_TRUE(Place(Corpus("sample.pptx"), "script.pptx"));
    const std::string script = ScratchDir() + "/model-edits.txt";
    // The stream is a temporary that is closed at the end of this statement, so the script is
    // complete on disk before it is run. The doubled backslash makes the file hold \t as two
    // characters, for the script to read as a tab.
    std::ofstream(script) << "select 1 1 0 5\n"
                             "copy\n"
                             "select 1 0 0 0\n"
                             "paste\n"
                             "type \\t&\n"
                             "text 1 0\n"
                             "undo\n"
                             "text 1 0\n"
                             "redo\n"
                             "select 1 1 6 11\n"
                             "replace \"IPSUM\"\n"
                             "enter\n"
                             "backspace\n"
                             "text 1 1\n"
                             "slide goto 1\n"
                             "slide duplicate\n"
                             "slide delete\n"
                             "slide new\n"
                             "slide order 256 260 257\n"
                             "text 2 0\n"
                             "undo\n"
                             "demote\n"
                             "nonsense\n"
                             "save\n";
    std::string out;
    // Returns 1 because of the line "nonsense", yet the script goes on after it, as the check for
    // the save line shows.
    EXPECT_EQ(PptxRunEditScript(&extender, script, world.PackageHostPath("script.pptx"), &out), 1) << out;
    // "Lorem" is pasted and a tab and & are typed before the title; the first undo takes back just
    // the &, so each typed character is a step of its own. Enter and backspace cancel each other
    // after IPSUM. The order line puts the old slide 1, id 257, last, so "text 2 0" prints that
    // slide's title.
    const std::string expected = "open: ok\n"
                                 "select 1 1 0 5: ok\n"
                                 "copy: ok\n"
                                 "select 1 0 0 0: ok\n"
                                 "paste: ok\n"
                                 "type \\t&: ok\n"
                                 "text \"Lorem\\t&Lorem ipsum dolor sit amet\"\n"
                                 "text 1 0: ok\n"
                                 "undo: ok\n"
                                 "text \"Lorem\\tLorem ipsum dolor sit amet\"\n"
                                 "text 1 0: ok\n"
                                 "redo: ok\n"
                                 "select 1 1 6 11: ok\n"
                                 "replace \"IPSUM\": ok\n"
                                 "enter: ok\n"
                                 "backspace: ok\n"
                                 "text \"Lorem\\rIPSUM\\rdolor\\rsit\\ramet\\r\"\n"
                                 "text 1 1: ok\n"
                                 "slide goto 1: ok\n"
                                 "slide duplicate: ok\n"
                                 "slide delete: ok\n"
                                 "slide new: ok\n"
                                 "slide order 256 260 257: ok\n"
                                 "text \"Lorem\\t&Lorem ipsum dolor sit amet\"\n"
                                 "text 2 0: ok\n"
                                 "undo: ok\n"
                                 "demote: ok\n"
                                 "nonsense: error 0x";
    // Only the start of the output is compared, and it ends at "error 0x", so the test does not
    // depend on which error code an unknown command gives.
    EXPECT_EQ(out.substr(0, expected.size()), expected) << out;
    EXPECT_NE(out.find("save: ok\n"), std::string::npos) << out;
}

} // namespace

}  // namespace model_edit_table_test

}  // namespace vistrel
