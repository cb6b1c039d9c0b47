// The find engine of the view manager: forward, case-insensitive search from the caret through the
// slides, the notes and the outline, one view pass at a time, showing each hit in the view that holds it.
#include "slides/views/manager/DPresViewMgr.h"

#include "foundation/messaging/DMessageQueue.h"
#include "slides/model/IModel.h"
#include "slides/model/IPlatformExtender.h"
#include "slides/model/PptMessages.h"
#include "slides/model/viewstate/ViewState.h"
#include "slides/views/DResourceManager.h"
#include "slides/views/ViewContext.h"
#include "slides/views/manager/DPresFindResult.h"

#include <algorithm>
#include <cstdlib>

namespace vistrel {

namespace {

// The pass after a finished one: slides, notes, outline, and round again; replace all never takes the
// slide pass, which holds no text the outline and the notes do not.
uint32_t FindNextView(uint32_t finished, uint32_t mode) {
    // A round ends where it began. An interactive one runs slides, notes, outline and slides
    // again; a silent one just swaps between notes and outline, and no step leads from there back
    // to the slides.
    if (finished == kViewCodeSlide) return kViewCodeNotes;
    if (finished == kViewCodeOutline) return mode == kFindSilent ? kViewCodeNotes : kViewCodeSlide;
    return kViewCodeOutline;
}

uint32_t FindQuestionAfter(uint32_t finished) {
    if (finished == kViewCodeSlide) return kFindMessageGoOnAfterSlides;
    if (finished == kViewCodeNotes) return kFindMessageGoOnAfterNotes;
    return kFindMessageGoOnAfterOutline;
}

struct FindSlideRef {
    ISlide* slide = nullptr;
    ~FindSlideRef() {
        if (slide) slide->Release();
    }
};

// A text handed out by a slide (malloc'd there).
struct FindTextBlock {
    uint16_t* characters = nullptr;
    ~FindTextBlock() { std::free(characters); }
};

} // namespace

void DPresViewMgr::ForgetFind() {
    // A find that selects its hit hears its own selection notices: they must not end it.
    if (findBusy) return;
    ForgetFindState();
}

// Drops the find even while findBusy is set, which ForgetFind refuses to do; Find and RunFind use
// it to end their own search.
void DPresViewMgr::ForgetFindState() {
    if (findResult) findResult->Release();
    findResult = nullptr;
    startView = 0x7FFF7FFF;
    findText.Clear();
    hits = 0;
}

// Keeps a running find right while a replacement edits the text under it: the hit's length and the
// place where the pass began follow the change. Without this FindStep would go on from a wrong
// offset or stop at a wrong one.
void DPresViewMgr::ShiftFindPositions(const DPowerPointDataChangeMessage* notice) {
    if (!notice || !findResult) return;
    const bool notes = findResult->viewCode == kViewCodeNotes;
    const uint32_t resultText = notes ? kPresNotesText : findResult->textObject;
    const int64_t delta = notice->lengthDifference;
    // A change that starts exactly at the hit counts as its replacement. A hit of length 3
    // replaced by 5 characters has a delta of 2 and gets length 5, so the next step searches
    // behind the new text and does not match inside it.
    if (notice->slideIndex == findResult->slideIndex && notice->textObject == resultText &&
        notice->oldStart == findResult->start) {
        const int64_t length = int64_t(findResult->length) + delta;
        findResult->length = uint32_t(std::clamp<int64_t>(length, 0, UINT32_MAX));
    }
    const uint32_t startText = notes ? kPresNotesText : findStartText;
    // The pass start is known once FindStep has set it, hence the IsStarted test. With a start at
    // 40, a cut of 2 characters at 10 moves it to 38; a change at or after 40 leaves it.
    if (findResult->IsStarted() && notice->slideIndex == findStartSlide && notice->textObject == startText &&
        notice->oldStart < findStartOffset) {
        const int64_t moved = int64_t(findStartOffset) + delta;
        findStartOffset = uint32_t(std::clamp<int64_t>(moved, 0, UINT32_MAX));
    }
}

QelError DPresViewMgr::Find(const VString* text, bool* doneOut, uint32_t mode) {
    if (!view || !doneOut) return generalErrNULLPointer;
    *doneOut = false;
    // No text goes on with the one remembered (the models' replace-all loop asks that way). An empty text
    // would match at every offset and a replace-all loop over it would never end: nothing to find.
    const VString* wanted = text ? text : &findText;
    if (wanted->GetByteLength() == 0) {
        *doneOut = true;
        ForgetFind();
        return kQelOk;
    }
    // Stays set until the queue is drained as well: ShowHit selects the hit and posts a request,
    // and handling the notices that follow would otherwise drop findResult through ForgetFind.
    findBusy = 1;
    EmptyQueue();
    ++nesting;
    QelError e = RunFind(text, mode, doneOut);
    if (e == kQelOk) e = ProcessQueue();
    findBusy = 0;
    if (e) return e; // the nesting count stays raised for the controller's failure policy
    --nesting;
    if (*doneOut) ForgetFindState();
    return kQelOk;
}

QelError DPresViewMgr::RunFind(const VString* text, uint32_t mode, bool* doneOut) {
    if (findResult && text && !text->IsEqual(&findText, false)) ForgetFindState();
    if (findResult) {
        findResult->SetFound(false);
        findResult->SetStarted(true);
    } else {
        if (!(findResult = DPresFindResult::Create())) return generalErrMemoryError;
        findResult->Clear();
        if (QelError e = findText.Assign(text)) return e;
        // FindStep and SearchIn take half the byte length as the number of characters, so the
        // pattern has to be in 16-bit units.
        if (!VString::IsWideEncoding(findText.encoding) || findText.encoding != kVStringUtf16LE) {
            if (QelError e = findText.ConvertTo(kVStringUtf16LE)) return e;
        }
    }
    if (!findResult->IsStarted()) {
        if (QelError e = StartRun(mode)) return e;
    }

    bool done = false;
    while (!done && !findResult->IsFound()) {
        if (QelError e = FindStep(&done)) return e;
        if (findResult->IsFound() || !done) continue;
        const uint32_t finished = findResult->viewCode;
        const uint32_t next = FindNextView(finished, mode);
        // Clear also drops the started flag and sets the slide to 0, so the new pass begins at the
        // top of the first slide and not at the caret. StartRun is not run again, which keeps
        // startView fixed for the whole round.
        findResult->Clear();
        findResult->viewCode = next;
        if (next == startView) {
            if (mode == kFindInteractive) {
                if (QelError e = Notify(kViewNoticeFindPauses)) return e;
                bool ignored = false;
                if (QelError e = Ask(hits ? kFindMessageEndAfterHits : kFindMessageNothingFound, &ignored)) return e;
            }
            break;
        }
        if (mode == kFindInteractive) {
            if (QelError e = Notify(kViewNoticeFindPauses)) return e;
            bool goOn = false;
            if (QelError e = Ask(FindQuestionAfter(finished), &goOn)) return e;
            if (!goOn) break;
            if (QelError e = Notify(kViewNoticeFindGoesOn)) return e;
        }
        done = false;
    }
    *doneOut = done;
    if (!findResult->IsFound()) return kQelOk;
    hits = 1;
    return ShowHit();
}

QelError DPresViewMgr::StartRun(uint32_t mode) {
    uint32_t code = view->GetViewCode();
    // FindNextView gives no way back to the slides in silent mode. With startView left at the
    // slide code, a search without hits would not meet its start again and RunFind would loop
    // forever.
    if (mode == kFindSilent && code == kViewCodeSlide) code = kViewCodeNotes;
    DPresFindResult* r = findResult;
    r->viewCode = code;
    startView = code;
    r->textObject = 0;
    r->start = 0;
    r->length = 0;
    if (code == kViewCodeSlide) {
        r->slideIndex = view->GetCurrentSlideIndex();
        return kQelOk;
    }
    if (code != kViewCodeOutline && code != kViewCodeNotes) return ssViewErrInvalidParam;
    PresSelection selection{};
    if (QelError e = model->GetSelection(&selection)) return e;
    if (!PresSelectionIsValid(&selection)) {
        r->slideIndex = view->GetCurrentSlideIndex();
        return kQelOk;
    }
    r->slideIndex = selection.anchorSlide;
    // The selection's text counts only where this view shows it; elsewhere the pass starts at the slide.
    const bool inView = code == kViewCodeNotes ? selection.anchorText == kPresNotesText
                                               : selection.anchorText < kPresWholeSlide;
    if (!inView) return kQelOk;
    r->textObject = code == kViewCodeNotes ? 0 : selection.anchorText;
    // The search begins at the lower end of a selection inside one text, whichever way it was
    // dragged: anchor 12 and active 5 give start 5 and length 7. If the active end lies in another
    // text, the anchor alone counts.
    uint32_t first = selection.anchorPosition, last = selection.anchorPosition;
    if (selection.activeSlide == selection.anchorSlide && selection.activeText == selection.anchorText) {
        first = std::min(selection.anchorPosition, selection.activePosition);
        last = std::max(selection.anchorPosition, selection.activePosition);
    }
    r->start = first;
    r->length = last - first;
    return kQelOk;
}

QelError DPresViewMgr::Ask(uint32_t message, bool* goOnOut) {
    *goOnOut = false;
    DResourceManager* resources =
        context && context->platformExtender ? context->platformExtender->GetResourceManager() : nullptr;
    if (!resources) return generalErrNULLPointer;
    uint32_t answer = 0;
    if (QelError e = resources->ShowMessageById(message, &answer)) return e;
    *goOnOut = answer == 1;
    return kQelOk;
}

// Finds the next hit of the current pass or sets doneOut. A pass runs from its start to the last
// slide, wraps to the first and ends on the start slide with the part before the start, so that
// slide is visited twice.
QelError DPresViewMgr::FindStep(bool* doneOut) {
    if (QelError e = Notify(kViewNoticeFindStepStarts)) return e;
    DPresFindResult* r = findResult;
    const bool slideView = r->viewCode == kViewCodeSlide;
    const bool notesView = r->viewCode == kViewCodeNotes;
    uint32_t offset = 0;
    if (r->IsStarted()) {
        if (slideView) {
            ++r->slideIndex;
            r->textObject = 0;
        } else {
            // After the hit as it stands now: a replacement that grew it moved its end.
            offset = uint32_t(std::min<uint64_t>(uint64_t(r->start) + r->length, UINT32_MAX));
        }
    } else {
        // A start past the last slide (a stale selection) could never be met again: start at the top.
        uint16_t count = 0;
        if (QelError e = model->GetSlideCount(&count, 0)) return e;
        if (r->slideIndex >= count) {
            r->slideIndex = 0;
            r->textObject = 0;
            r->start = 0;
        }
        findStartSlide = r->slideIndex;
        findStartText = r->textObject;
        findStartOffset = r->start;
        // A start strictly inside a word moves to its end: with a word from 4 to 9, a start at 6
        // becomes 9 while 4 stays. The skipped word is still searched at the end of the pass,
        // where the text up to 9 counts.
        if (!slideView && findStartOffset > 0) {
            uint32_t wordStart = 0, wordEnd = 0;
            const auto object = uint16_t(notesView ? kPresNotesText : r->textObject);
            if (QelError e = model->GetWordBoundaries(uint16_t(r->slideIndex), object, findStartOffset, false,
                                                      &wordStart, &wordEnd))
                return e;
            if (wordStart < findStartOffset && findStartOffset < wordEnd) findStartOffset = wordEnd;
        }
        offset = findStartOffset;
        slidesSearched = 0;
        r->SetStarted(true);
    }
    // Set after the offset was taken from the previous length, which a replacement may have
    // changed; the coming hit is as long as the pattern.
    r->length = findText.GetByteLength() / 2;

    for (;;) {
        uint16_t count = 0;
        if (QelError e = model->GetSlideCount(&count, 0)) return e;
        // With three slides the start slide comes up again when 3 are counted, so 3 must still
        // pass. A larger count means the start slide was not met again, for instance because the
        // deck got shorter between two steps.
        if (count == 0 || slidesSearched > count) {
            *doneOut = true;
            break;
        }
        if (r->slideIndex >= count) {
            r->slideIndex = 0;
            r->textObject = 0;
            offset = 0;
        }
        uint32_t slideId = 0;
        if (QelError e = model->GetSlideId(r->slideIndex, &slideId, 0)) return e;
        FindSlideRef ref;
        if (QelError e = model->GetSlide(slideId, &ref.slide)) return e;
        if (!ref.slide) return ssViewErrInvalidParam;
        if (QelError e = ref.slide->LoadShapes()) return e;

        // Back on the slide where the pass began: only what lies before the start is left.
        const bool returning = slidesSearched >= 1 && r->slideIndex == findStartSlide;
        const uint32_t startObject = notesView ? 0 : findStartText;
        bool hit = false;
        uint32_t objects = 1;
        if (!notesView) {
            if (QelError e = ref.slide->GetTextObjectCount(&objects)) return e;
        }
        // The offset applies to the first text looked at; the step resets it to 0, also after a
        // continue, so later texts are read from their beginning.
        for (uint32_t object = notesView ? 0 : r->textObject; object < objects && !hit; ++object, offset = 0) {
            if (returning && object > startObject) break;
            FindTextBlock text;
            uint32_t length = 0;
            if (notesView) {
                bool hasNotes = false;
                if (QelError e = ref.slide->HasNotesText(&hasNotes)) return e;
                if (!hasNotes) continue;
                if (QelError e = ref.slide->GetNotesText(&text.characters, &length)) return e;
            } else {
                uint32_t type = 0;
                if (QelError e = ref.slide->GetTextType(object, &type)) return e;
                // Notes texts have a pass of their own, and kTextTypeOther texts are searched in
                // the slide pass but left out of the outline pass.
                if (type == kTextTypeNotes || type == 3 || (!slideView && type == kTextTypeOther)) continue;
                if (QelError e = ref.slide->GetText(object, &text.characters, &length)) return e;
            }
            if (!text.characters) continue;
            uint32_t limit = length;
            // In the start text a match must end at or before the start: with start 9 and a
            // pattern of 4 the last place tried is 5.
            if (returning && object == startObject) limit = std::min(limit, findStartOffset);
            uint32_t at = 0;
            if (SearchIn(text.characters, limit, offset, &at)) {
                r->textObject = notesView ? 0 : object;
                r->start = at;
                r->SetFound(true);
                hit = true;
            }
        }
        // After a hit the notes and outline passes stay on the slide for further matches, so it
        // counts once it has none left; the slide pass leaves it at once.
        if (slideView || !hit) ++slidesSearched;
        if (hit) break;
        if (returning) {
            *doneOut = true;
            break;
        }
        ++r->slideIndex;
        r->textObject = 0;
        offset = 0;
    }
    return Notify(kViewNoticeFindStepEnds);
}

bool DPresViewMgr::SearchIn(const uint16_t* characters, uint32_t limit, uint32_t from, uint32_t* atOut) const {
    const uint32_t patternLength = findText.GetByteLength() / 2;
    const WCHAR* pattern = findText.GetWideText();
    // The order matters: from is checked against limit first, so the unsigned subtraction cannot
    // wrap.
    if (!pattern || patternLength == 0 || from >= limit || limit - from < patternLength) return false;
    const auto* text = reinterpret_cast<const WCHAR*>(characters);
    for (uint32_t i = from; i + patternLength <= limit; ++i) {
        if (VString::CompareWideN(text + i, pattern, patternLength, false) == 0) {
            *atOut = i;
            return true;
        }
    }
    return false;
}

// Brings the hit on screen in the view it was found in. BuildView calls ForgetFind, which does
// nothing here because findBusy is set; otherwise r would dangle after the view change.
QelError DPresViewMgr::ShowHit() {
    DPresFindResult* r = findResult;
    if (view && view->GetViewCode() == r->viewCode) {
        if (view->GetCurrentSlideIndex() != r->slideIndex) {
            if (QelError e = Notify(kViewNoticeSlideChangeStarts)) return e;
            if (QelError e = view->GoToSlide(r->slideIndex)) return e;
            if (QelError e = Notify(kViewNoticeSlideChangeDone)) return e;
        }
    } else if (QelError e = BuildView(r->viewCode, true, r->slideIndex)) {
        return e;
    }
    if (r->viewCode == kViewCodeSlide) return kQelOk;
    const auto slide = uint16_t(r->slideIndex);
    const auto object = uint16_t(r->viewCode == kViewCodeNotes ? kPresNotesText : r->textObject);
    const PresSelection selection{slide, object, r->start, slide, object, r->start + r->length};
    if (QelError e = model->SetSelection(&selection)) return e;
    return PostShowSelection(2);
}

}  // namespace vistrel
