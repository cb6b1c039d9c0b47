// Doubles for the presentation controller's tests: a view manager that records what it is asked, and a
// model that reads its slides from a TestSlideModel and records the controller's model calls, both writing
// into one call log so tests can check the order of requests across them.
#pragma once

#include "foundation/text/VString.h"
#include "slides/app/controller/DPresDocController.h"
#include "slides/model/records/IFindEngine.h"
#include "slides/model/viewstate/ViewState.h"
#include "slides/views/testing/TestSlideModel.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vistrel {

// Keeps one ordered list of call names that the recording view manager and the recording model
// both write to, and lets a test script a failure for a named call. Most recorded calls go through
// Answer, which logs first and then gives either kQelOk or the scripted code. The views double
// holds just a view code and a slide index, while the model double passes slides, selection and
// typed text on to a TestSlideModel. Both count themselves in an int the test owns, so a leaked
// object shows as a count above 0. The log and that int must outlive both doubles.
struct ControllerLog {
    std::vector<std::string> calls;
    // The key is the whole logged string with its arguments, so a failure for slide 2 is set under
    // "views.GoToSlide 2", not "views.GoToSlide".
    std::map<std::string, QelError> failOnce; // call name -> code answered the next time it comes
    QelError Answer(const std::string& call) {
        // Logged before the failure is looked up, so a call that fails still shows in the order.
        calls.push_back(call);
        auto it = failOnce.find(call);
        if (it == failOnce.end())
            return kQelOk;
        // Copied out first, because erase makes the iterator invalid.
        const QelError e = it->second;
        failOnce.erase(it);
        return e;
    }
    bool Has(const std::string& call) const {
        for (const auto& c : calls)
            if (c == call)
                return true;
        return false;
    }
    // Gives the first occurrence. When two indexes are compared for order, check for -1 too: a
    // call that never came would otherwise seem to come before every other.
    int IndexOf(const std::string& call) const {
        for (size_t i = 0; i < calls.size(); ++i)
            if (calls[i] == call)
                return int(i);
        return -1;
    }
};

class RecordingViews final : public IPresViews, public IFindEngine {
public:
    RecordingViews(ControllerLog* log, int* alive) : log(log), alive(alive) { ++*alive; }
    // There is no reference count here: the first release destroys the object, and the test's
    // pointer to it dangles from then on.
    uint32_t Release() override {
        log->calls.push_back("views.Release");
        --*alive;
        delete this;
        return 0;
    }
    QelError Setup(IModel*, const QelRect*, const QelRect*, ViewContext*) override { return log->Answer("views.Setup"); }
    uint32_t GetCurrentViewCode() override { return code; }
    uint32_t GetCurrentSlideIndex() override { return slide; }
    QelError SwitchView(uint32_t newCode, bool, uint32_t index) override {
        QelError e = log->Answer("views.SwitchView " + Code(newCode) + " " + Index(index));
        // The state moves even when a failure was scripted, so a test sees the new code together
        // with the error. An index of kPresNoValue keeps the slide.
        code = newCode;
        if (index != kPresNoValue)
            slide = index;
        return e;
    }
    QelError RestoreViewState(ViewState* state) override {
        QelError e = log->Answer("views.RestoreViewState");
        code = state->GetViewCode();
        slide = state->GetSlideIndex();
        return e;
    }
    QelError SetViewRect(const QelRect* r) override {
        // Only the size is logged; a rectangle that merely moved gives the same entry.
        return log->Answer("views.SetViewRect " + std::to_string(r->width) + "x" + std::to_string(r->height));
    }
    QelError Refresh() override { return log->Answer("views.Refresh"); }
    QelError GoToSlide(uint32_t index) override {
        // Set before the answer, so the slide changes on a scripted failure as well.
        slide = index;
        return log->Answer("views.GoToSlide " + std::to_string(index));
    }
    QelError Paint(const QelRect*) override { return log->Answer("views.Paint"); }
    QelError GetViewState(ViewState* state) override {
        state->SetViewCode(code);
        state->SetSlideIndex(slide);
        return log->Answer("views.GetViewState");
    }
    QelError ScrollBy(uint32_t d, int32_t a, uint32_t) override {
        return log->Answer("views.ScrollBy " + std::to_string(d) + " " + std::to_string(a));
    }
    QelError ScrollByLine(uint32_t d, uint32_t) override { return log->Answer("views.ScrollByLine " + std::to_string(d)); }
    QelError ScrollByPage(uint32_t d, uint32_t) override { return log->Answer("views.ScrollByPage " + std::to_string(d)); }
    QelError ScrollToThumbAndUpdate(uint32_t p, uint32_t) override {
        return log->Answer("views.ScrollToThumb " + std::to_string(p));
    }
    // The handled flag is not written by the pen calls, so the caller sees whatever it put there
    // beforehand.
    QelError OnPenDown(int32_t x, int32_t y, uint32_t f, const PresPoint* p, bool*) override {
        return log->Answer("views.OnPenDown " + Pen(x, y, f, p));
    }
    QelError OnPenUp(int32_t x, int32_t y, uint32_t f, const PresPoint* p, bool*) override {
        return log->Answer("views.OnPenUp " + Pen(x, y, f, p));
    }
    QelError OnPenMove(int32_t x, int32_t y, uint32_t f, const PresPoint* p, bool*) override {
        return log->Answer("views.OnPenMove " + Pen(x, y, f, p));
    }
    QelError MoveCaret(uint32_t d, uint32_t f) override {
        return log->Answer("views.MoveCaret " + std::to_string(d) + " " + std::to_string(f));
    }
    // This and DropQueue return nothing, so they write to the log directly and a failOnce entry
    // under their names is never used up.
    void ForgetFind() override { log->calls.push_back("views.ForgetFind"); }
    void DropQueue() override { log->calls.push_back("views.DropQueue"); }
    IFindEngine* FindEngine() override { return this; }
    QelError Find(const VString* text, bool* doneOut, uint32_t mode) override {
        // A null argument is refused before anything is logged, so such a call leaves no trace in
        // the list.
        if (!text || !doneOut)
            return generalErrNULLPointer;
        QelError e = log->Answer("views.Find " + std::to_string(mode));
        // The test's hook runs only when no failure was scripted. Without a hook the first find
        // reports done, which ends a search loop with no hits.
        if (e == kQelOk && onFind)
            e = onFind(text, doneOut, mode);
        else if (e == kQelOk)
            *doneOut = true;
        return e;
    }

    static std::string Code(uint32_t c) {
        if (c == kPresNoValue)
            return "none";
        // The code is spelled as its four bytes, highest first: 0x61626364 gives "abcd".
        std::string s;
        for (int shift = 24; shift >= 0; shift -= 8)
            s += char((c >> shift) & 0xFF);
        return s;
    }
    static std::string Index(uint32_t i) { return i == kPresNoValue ? "none" : std::to_string(i); }
    static std::string Pen(int32_t x, int32_t y, uint32_t f, const PresPoint* p) {
        // The point must not be null. Position 5,6 with flags 1 and point 70,80 is logged as
        // "5,6,1 @70,80".
        return std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(f) + " @" + std::to_string(p->x) +
               "," + std::to_string(p->y);
    }

    ControllerLog* log;
    int* alive;
    // The interface's answer for no view; it holds until a switch or a restored state sets another
    // code.
    uint32_t code = 0xFFFFFFFF;
    uint32_t slide = 0xFFFFFFFF;
    std::function<QelError(const VString*, bool*, uint32_t)> onFind;

private:
    // Private, so that a test cannot delete the double and skip the count and the log entry in
    // Release.
    ~RecordingViews() = default;
};

// The controller's model calls recorded; slides, texts, selection and typing are the TestSlideModel's.
class RecordingModel final : public IModel {
public:
    // Takes over the caller's reference to slides: none is added here, yet the destructor releases
    // one.
    RecordingModel(TestSlideModel* slides, ControllerLog* log, int* alive) : inner(slides), log(log), alive(alive) {
        ++*alive;
    }
    QelError SetSelection(const PresSelection* s) override { return inner->SetSelection(s); }
    QelError GetSelection(PresSelection* out) override { return inner->GetSelection(out); }
    IModel* AddRef() override {
        ++references;
        return this;
    }
    uint32_t Release() override {
        // The object's own count starts at 1 for its maker, and alive drops only when the last
        // reference goes.
        if (--references)
            return references;
        --*alive;
        delete this;
        return 0;
    }
    QelError GetSlideCount(uint16_t* c, uint32_t f) override { return inner->GetSlideCount(c, f); }
    QelError GetSlideId(uint32_t i, uint32_t* id, uint32_t f) override { return inner->GetSlideId(i, id, f); }
    QelError GetSlide(uint32_t id, ISlide** out) override { return inner->GetSlide(id, out); }
    QelError GetSlideTitle(uint32_t id, VString* out) override { return inner->GetSlideTitle(id, out); }
    QelError GetSlideTiming(uint32_t, uint32_t* ms) override {
        *ms = 2500;
        return log->Answer("model.GetSlideTiming");
    }
    QelError GetShowSlideRange(int16_t* first, int16_t* last) override { return inner->GetShowSlideRange(first, last); }
    bool UsesSlideTimings() override { return false; }
    QelError GetFont(uint32_t, uint16_t*, uint16_t*, uint16_t*, uint16_t*, uint16_t) override { return ssdmErrNotImplemented; }
    QelError GetPicture(uint32_t, uint16_t*, IQelStream**) override { return ssdmErrNotImplemented; }
    QelError GetWordBoundaries(uint16_t s, uint16_t t, uint32_t p, bool k, uint32_t* a, uint32_t* b) override {
        return inner->GetWordBoundaries(s, t, p, k, a, b);
    }
    QelError CollectOutlineText(LinkedList*) override { return ssdmErrNotImplemented; }
    QelError CollectNotesText(LinkedList*) override { return ssdmErrNotImplemented; }
    QelError Open(VFile*, IPlatformExtender*, uint32_t flags) override {
        return log->Answer("model.Open " + std::to_string(flags));
    }
    QelError Close() override { return log->Answer("model.Close"); }
    QelError SaveState(ViewState* state) override {
        return log->Answer("model.SaveState " + RecordingViews::Code(state->GetViewCode()) + " " +
                           std::to_string(state->GetSlideIndex()));
    }
    QelError OpenFromSavedState(VFile*, IPlatformExtender*, const uint32_t ids[2], ViewState* state,
                                bool* handled) override {
        // The saved view and slide are written whether or not a failure was scripted. Only the
        // first id is logged.
        QelError e = log->Answer("model.OpenFromSavedState " + std::to_string(ids[0]));
        state->SetViewCode(savedView);
        state->SetSlideIndex(savedSlide);
        *handled = declines;
        return e;
    }
    QelError DeleteTempFiles(IPlatformExtender*, const int32_t*) override { return kQelOk; }
    QelError GetTempId(uint32_t out[2]) override {
        // Fixed ids, so a test can tell when they come back: the first one, handed to
        // OpenFromSavedState, is logged as "model.OpenFromSavedState 41".
        out[0] = 41;
        out[1] = 7000;
        return log->Answer("model.GetTempId");
    }
    QelError SetDocumentFile(VFile*) override { return kQelOk; }
    QelError Save() override { return log->Answer("model.Save"); }
    QelError SaveAs(VFile*, bool removeOld) override {
        return log->Answer(std::string("model.SaveAs ") + (removeOld ? "1" : "0"));
    }
    QelError SaveCopy(VFile*) override { return kQelOk; }
    QelError IsModified(bool* out) override {
        *out = true;
        return kQelOk;
    }
    // Bits outside the mask keep the caller's values. With bits 1010, mask 0110 and commandBits
    // 0100 in binary, 1000 is kept and 0100 is added, giving 1100.
    QelError GetCommandState(uint32_t mask, uint32_t* bits) override {
        *bits = (*bits & ~mask) | (commandBits & mask);
        return log->Answer("model.GetCommandState");
    }
    QelError InsertText(const uint16_t* c, uint32_t n, uint32_t flags) override {
        std::string text;
        // Characters below 32 are logged as a backslash and their decimal code, so a break stays
        // readable: "a" followed by 13 becomes a\13. Other characters are cut to one byte, for the
        // log only.
        for (uint32_t i = 0; i < n; ++i)
            text += c[i] < 32 ? "\\" + std::to_string(c[i]) : std::string(1, char(c[i]));
        QelError e = log->Answer("model.InsertText " + text + " " + std::to_string(flags));
        // The text reaches the slides only on success, so a scripted failure leaves them
        // unchanged.
        return e == kQelOk ? inner->InsertText(c, n, flags) : e;
    }
    QelError InsertNewSlide() override { return log->Answer("model.InsertNewSlide"); }
    QelError DuplicateSlide() override { return log->Answer("model.DuplicateSlide"); }
    QelError DeleteSlide() override { return log->Answer("model.DeleteSlide"); }
    QelError SetSlideOrder(const uint32_t* ids) override {
        std::string list;
        uint16_t count = 0;
        (void)inner->GetSlideCount(&count, 0);
        // The array carries no length, so it must hold one id per slide of the inner model. Ids 3,
        // 1, 2 are logged as "model.SetSlideOrder 3 1 2".
        for (uint16_t i = 0; i < count; ++i)
            list += " " + std::to_string(ids[i]);
        return log->Answer("model.SetSlideOrder" + list);
    }
    QelError DemoteParagraph() override { return log->Answer("model.DemoteParagraph"); }
    QelError PromoteParagraph() override { return log->Answer("model.PromoteParagraph"); }
    QelError CutToClipboard(VFile*) override { return log->Answer("model.CutToClipboard"); }
    QelError CopyToClipboard(VFile*) override { return log->Answer("model.CopyToClipboard"); }
    QelError PasteFromClipboard(VFile*) override { return log->Answer("model.PasteFromClipboard"); }
    QelError ReplaceSelectedText(VString*) override { return log->Answer("model.ReplaceSelectedText"); }
    QelError SearchText(IFindEngine* finder, uint32_t, VString*, uint16_t* count) override {
        // A scripted failure skips the loop and leaves the count at 0. Otherwise each find that
        // succeeds without reporting done counts as one: two hits and then done give 2. An error
        // midway keeps the hits counted so far.
        QelError e = log->Answer("model.SearchText");
        bool done = false;
        *count = 0;
        // As the .ppt model's loop: the engine is asked without a text.
        while (e == kQelOk && (e = finder->Find(nullptr, &done, kFindSilent)) == kQelOk && !done)
            ++*count;
        return e;
    }
    QelError Undo() override { return log->Answer("model.Undo"); }
    QelError Redo() override { return log->Answer("model.Redo"); }
    QelError CanEditSelection(bool* out, bool notify) override {
        *out = editable;
        // A notifying ask is the one that may show the user a message.
        return log->Answer(notify ? "model.CanEditSelection notify" : "model.CanEditSelection");
    }
    QelError SetTypingMode(bool on) override {
        // Kept out of the log, so typing mode changes do not disturb checks of the call order;
        // tests read the last value and the number of calls instead.
        typingMode = on;
        ++typingModeCalls;
        return kQelOk;
    }
    QelError SetBatchEditMode(bool on) override { return log->Answer(std::string("model.Batch ") + (on ? "1" : "0")); }
    void DeletingDestructor(uint32_t) override { delete this; }

    TestSlideModel* inner;
    ControllerLog* log;
    int* alive;
    uint32_t references = 1;
    bool editable = true;
    uint32_t commandBits = 0;
    uint32_t savedView = kViewCodeOutline;
    uint32_t savedSlide = 1;
    bool declines = false;
    bool typingMode = false;
    int typingModeCalls = 0;

private:
    // Gives back the reference taken over in the constructor.
    ~RecordingModel() override { (void)inner->Release(); }
};

}  // namespace vistrel
