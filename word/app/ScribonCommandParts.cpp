// Window-free rules of Scribon's commands, menus, find flow and clipboard text.
#include "word/app/ScribonCommandParts.h"

namespace scribon {

namespace {

// Drives find, replace and replace all through a host interface, next to a few small rules for
// search options and menu items. Each of the three runs turns the dialog flags into option bits,
// searches once, then loops on the outcome: a range or document end asks the user and searches
// again, and the other outcomes leave the loop. foundOnce is the one piece of state that FindNext
// carries from call to call. Busy is switched off before each question, message or return.
constexpr uint32_t kFound = 0, kRangeEnd = 1, kDocumentEnd = 2, kNothingMore = 3;
constexpr uint32_t kRangeEndQuestion = 1029, kDocumentEndQuestion = 1035;
constexpr uint32_t kFinishedText = 1031, kNotFoundText = 45300;

// Ends a search: the model forgets it and the main menu bar comes back.
QelError EndSearch(IScribonFindHost* host) {
    // The model's error is kept while the menu bar comes back, so a failed EndFind still restores
    // the menu.
    const QelError e = host->EndFind();
    host->ShowMainMenuBar();
    return e;
}

} // namespace

uint32_t ScribonFindOptions(uint8_t matchCase, uint8_t wholeWords) {
    // Bit 0 is inverted: matchCase 0 with wholeWords 1 gives 1 | 2 = 3, and matchCase 1 with
    // wholeWords 0 gives 0.
    return (matchCase ? 0u : 1u) | (wholeWords ? 2u : 0u);
}

bool ScribonBookmarkListed(uint32_t index, uint32_t flags) {
    // Index 9999 would be item 59999, the last one listed; index 10000 would be 60000, the first
    // zoom item.
    return index < kScribonBookmarkItemLimit && (flags & 7u) == 0;
}

uint32_t ScribonPaneLabel(uint8_t comments, uint8_t footnotes, uint8_t endnotes, uint8_t subStoryOnTop,
                          uint8_t textBox) {
    uint32_t label = 968;
    if (comments)
        label = 963;
    if (footnotes)
        label = 964;
    if (endnotes)
        label = 965;
    if (subStoryOnTop)
        label = 966;
    if (textBox)
        label = 967;
    return label;
}

QelError ScribonFindFlow::FindNext(IScribonFindHost* host, bool emptyText) {
    if (emptyText)
        return kQelOk;
    const uint32_t options = ScribonFindOptions(matchCase, wholeWords);
    uint32_t outcome = kNothingMore;
    host->Busy(true);
    QelError e = host->Find(options, &outcome);
    host->Busy(false);
    // A repeated search reports through the same e and outcome, so the top of the loop judges the
    // first search and each later one alike.
    for (;;) {
        if (e)
            return e;
        if (outcome == kFound) {
            foundOnce = 1;
            return kQelOk;
        }
        if (outcome == kRangeEnd || outcome == kDocumentEnd) {
            if (!host->AskToContinue(outcome == kRangeEnd ? kRangeEndQuestion : kDocumentEndQuestion))
                return EndSearch(host);
            host->Busy(true);
            e = host->Find(options, &outcome);
            host->Busy(false);
            continue;
        }
        if (outcome == kNothingMore) {
            // An earlier hit turns "not found" into "finished"; clearing the flag makes the next
            // fruitless search say "not found".
            if (foundOnce) {
                host->Tell(kFinishedText);
                foundOnce = 0;
            } else {
                host->Tell(kNotFoundText);
            }
        }
        return EndSearch(host);
    }
}

QelError ScribonFindFlow::ReplaceNext(IScribonFindHost* host, bool emptyText) {
    if (emptyText)
        return kQelOk;
    const uint32_t options = ScribonFindOptions(matchCase, wholeWords);
    uint32_t outcome = kNothingMore;
    host->Busy(true);
    QelError e = host->Replace(options, &outcome);
    host->Busy(false);
    for (;;) {
        if (e)
            return e;
        if (outcome == kFound)
            return kQelOk;
        if (outcome == kRangeEnd || outcome == kDocumentEnd) {
            if (!host->AskToContinue(outcome == kRangeEnd ? kRangeEndQuestion : kDocumentEndQuestion))
                return EndSearch(host);
            host->Busy(true);
            e = host->Replace(options, &outcome);
            host->Busy(false);
            continue;
        }
        // Unlike FindNext, this neither reads nor sets foundOnce, so running out has a single
        // message.
        if (outcome == kNothingMore)
            host->Tell(kFinishedText);
        return EndSearch(host);
    }
}

QelError ScribonFindFlow::ReplaceAll(IScribonFindHost* host, bool emptyText) {
    if (emptyText)
        return kQelOk;
    const uint32_t options = ScribonFindOptions(matchCase, wholeWords);
    uint32_t outcome = kNothingMore, count = 0, total = 0;
    host->Busy(true);
    QelError e = host->ReplaceAll(options, &count, &outcome);
    host->Busy(false);
    for (;;) {
        if (e) {
            host->ShowMainMenuBar();
            return e;
        }
        // Each pass reports its own count: 3 replacements up to a range end and 2 after a yes give
        // a total of 5. Zeroing count keeps one pass from being added twice.
        total += count;
        count = 0;
        if (outcome == kRangeEnd || outcome == kDocumentEnd) {
            if (!host->AskToContinue(outcome == kRangeEnd ? kRangeEndQuestion : kDocumentEndQuestion)) {
                // After a no, the replacements already made are still reported, once the search
                // has ended.
                e = EndSearch(host);
                host->TellCount(total);
                return e;
            }
            host->Busy(true);
            e = host->ReplaceAll(options, &count, &outcome);
            host->Busy(false);
            continue;
        }
        if (total == 0)
            host->Tell(kFinishedText);
        else
            host->TellCount(total);
        return EndSearch(host);
    }
}

}  // namespace scribon
