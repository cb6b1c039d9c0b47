// What the view manager's tests share: the model double with its listener map, an extender that hands out
// a canvas manager, timers, callbacks and a resource manager whose message boxes answer from a script, a
// listener that records the notices to the main view, and views that record every call the manager makes.
#pragma once

#include "foundation/base/CallbackList.h"
#include "foundation/messaging/DTimerManagerWin.h"
#include "foundation/messaging/ListenerMap.h"
#include "slides/model/PptMessages.h"
#include "slides/model/viewstate/ViewState.h"
#include "slides/views/DWinCanvasManager.h"
#include "slides/views/DWinPlatformExtender.h"
#include "slides/views/DWinResourceManager.h"
#include "slides/views/ViewContext.h"
#include "slides/views/manager/DPresFindResult.h"
#include "slides/views/manager/DPresViewMgr.h"
#include "slides/views/testing/TestSlideModel.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace vistrel {

// Runs a view manager with scripted message boxes, timers that do not fire and, by default, views
// that only write down what they are asked. ManagerWorld ties the pieces together: it hands the
// listener map, timers, callbacks and resources to the extender, parses a deck into a model and
// installs the recording factory before Setup. Calls from the manager then land in one ViewLog and
// its notices to the main view in the recorder, while Post sends model notices the other way. The
// pieces hold raw pointers to each other, so the world releases the manager before anything else
// goes.
class ManagerTimers final : public ITimerManager {
public:
    // The callback is dropped, so no timer ever ticks in a test. Each start reports id 1, and id
    // may be null.
    QelError StartTimer(uint32_t, ITimerManagerCallback*, uintptr_t, uint32_t* id) override {
        if (id) *id = 1;
        return kQelOk;
    }
    QelError StartTimerWithCallback(uint32_t, TimerCallbackFunction, uintptr_t, uint32_t* id) override {
        if (id) *id = 1;
        return kQelOk;
    }
    QelError StopTimer(uint32_t) override { return kQelOk; }
    // Reports a timer as stopped even right after it was started, in line with timers that do not
    // tick.
    QelError IsTimerActive(uint32_t, uint8_t* active) override {
        *active = 0;
        return kQelOk;
    }
};

// Message boxes answer from `answers` (1 OK, 2 Cancel; OK once the script runs out).
class ScriptedResources final : public DWinResourceManager {
public:
    // Logs the message before it picks the answer, so shown also holds boxes the script had no
    // answer for. With answers {1, 2}, three boxes get 1, 2 and then 1.
    QelError ShowMessageById(uint32_t message, uint32_t* result) override {
        shown.push_back(message);
        *result = 1;
        if (!answers.empty()) {
            *result = answers.front();
            answers.pop_front();
        }
        return kQelOk;
    }
    std::vector<uint32_t> shown;
    std::deque<uint32_t> answers;
};

// Records the kinds posted to the main view (and the view code of kind 8).
class NoticeRecorder final : public IListener {
public:
    // Keeps the number from GetType and nothing else; no reference is taken, so the message may go
    // as soon as the call returns.
    QelError ReceiveMessage(uint32_t, IMessage* message) override {
        kinds.push_back(message->GetType());
        return kQelOk;
    }
    std::vector<uint32_t> kinds;
};

// One log serves all the views a world's factory builds. The record therefore runs on across a
// switch and can still be read after a view has deleted itself.
struct ViewLog {
    std::vector<std::string> calls;
    // Raised by the constructor and lowered by the last Release. A value of 1 after a switch shows
    // that the old view was let go, and 0 that no view is left.
    int alive = 0;
    // Compared with the first word of a log entry: "LayOut" matches the entry "LayOut 2", while
    // "LayOut 2" would match nothing.
    std::string failAt;              // the operation that fails, once
    QelError failCode = ssViewErrInvalidParam;
    std::function<void()> duringPen; // runs inside OnPenDown
    // One row for each ApplyTextChange: old start, old end, new start, new end and change in
    // length.
    std::vector<std::array<uint32_t, 5>> records;
    // Starts at a value the tests do not expect, so that a ShowSelection with 0 and 0 can be told
    // from no call.
    uint32_t lastShowFirst = 0xFFFFFFFF, lastShowSecond = 0xFFFFFFFF;
    uint32_t lastCursorKey = 0, lastCursorPosition = 0, lastSelectionStart = 0;
    bool slideViewLike = false; // answers generalErrNotImplemented for text changes, as the slide view does
};

// A view that records what it is asked to do.
class RecordingView final : public IPresEditView {
public:
    // Keeps the bare log pointer, so the log has to outlive the view.
    RecordingView(ViewLog* viewLog, uint32_t viewCode) : log(viewLog), code(viewCode) { ++log->alive; }
    uint32_t AddRef() override { return ++references; }
    // Once the object is deleted, its count can no longer be read, hence the literal 0.
    uint32_t Release() override {
        if (--references == 0) {
            --log->alive;
            delete this;
            return 0;
        }
        return references;
    }
    // A missing flattener or cache is refused before Call, so such an attempt leaves no entry in
    // the log.
    QelError Initialize(IModel*, const QelRect*, const QelRect*, ViewContext*, DPowerPointFlattener* outline,
                        DPowerPointFlattener* notes, PresObjectCache* cache, uint32_t index) override {
        slide = index;
        if (!outline || !notes || !cache) return generalErrNULLPointer;
        return Call("Initialize " + std::to_string(index));
    }
    QelError SetMetrics(const QelRect* rect) override {
        return Call("SetMetrics " + std::to_string(rect->width) + "x" + std::to_string(rect->height));
    }
    QelError SetViewRect(const QelRect*) override { return Call("SetViewRect"); }
    // The state is filled before Call decides the result, so it holds values even when this
    // operation is made to fail.
    QelError GetViewState(ViewState* state) override {
        state->SetViewCode(code);
        state->SetSlideIndex(slide);
        return Call("GetViewState");
    }
    QelError SetViewState(const ViewState* state) override {
        return Call("SetViewState " + std::to_string(state->GetSlideIndex()));
    }
    // Plain queries are not logged; otherwise the exact call lists in the tests would depend on
    // how often the manager asks.
    uint32_t GetViewCode() override { return code; }
    uint32_t GetCurrentSlideIndex() override { return slide; }
    bool HasAdjacentSlide(uint32_t) override { return true; }
    QelError GoToSlide(uint32_t index) override {
        slide = index;
        return Call("GoToSlide " + std::to_string(index));
    }
    QelError LayOut(uint32_t index) override {
        slide = index;
        return Call("LayOut " + std::to_string(index));
    }
    QelError Paint(const QelRect*) override { return Call("Paint"); }
    QelError ScrollBy(uint32_t, int32_t, uint32_t) override { return Call("ScrollBy"); }
    QelError ScrollByLine(uint32_t, uint32_t) override { return Call("ScrollByLine"); }
    QelError ScrollByPage(uint32_t, uint32_t) override { return Call("ScrollByPage"); }
    QelError ScrollToThumb(uint32_t, uint32_t) override { return Call("ScrollToThumb"); }
    QelError DragScroll(uint32_t direction, int32_t amount) override {
        return Call("DragScroll " + std::to_string(direction) + " " + std::to_string(amount));
    }
    QelError ScrollToThumbAndUpdate(uint32_t, uint32_t) override { return Call("ScrollToThumbAndUpdate"); }
    // The result is fixed before the hook runs, so an injected failure does not stop the hook. The
    // closing entry marks where the view hands control back: whatever follows it in the log was
    // done by the manager after the operation.
    QelError OnPenDown(int32_t, int32_t, uint32_t, const PresPoint*, bool*) override {
        QelError e = Call("OnPenDown");
        if (log->duringPen) log->duringPen();
        log->calls.push_back("OnPenDown returns");
        return e;
    }
    QelError OnPenUp(int32_t, int32_t, uint32_t, const PresPoint*, bool*) override { return Call("OnPenUp"); }
    QelError OnPenMove(int32_t, int32_t, uint32_t, const PresPoint*, bool*) override { return Call("OnPenMove"); }
    QelError HitTestObject(const PresPoint*) override { return Call("HitTestObject"); }
    QelError PageDown(bool*) override { return Call("PageDown"); }
    QelError WalkContent() override { return Call("WalkContent"); }
    QelError MoveCaret(uint32_t, uint32_t) override { return Call("MoveCaret"); }
    QelError ShowSelection(uint32_t first, uint32_t second) override {
        log->lastShowFirst = first;
        log->lastShowSecond = second;
        return Call("ShowSelection " + std::to_string(first) + " " + std::to_string(second));
    }
    QelError Reload() override { return Call("Reload"); }
    // In the slide view's role it answers before anything is recorded, so neither records nor
    // calls shows the attempt. Otherwise ranges must point to five values.
    QelError ApplyTextChange(DPowerPointDataChangeMessage*, const uint32_t* ranges) override {
        if (log->slideViewLike) return generalErrNotImplemented;
        log->records.push_back({ranges[0], ranges[1], ranges[2], ranges[3], ranges[4]});
        return Call("ApplyTextChange");
    }
    QelError OnSelectionChange(DSelectionChangeMessage*, uint32_t start) override {
        log->lastSelectionStart = start;
        return Call("OnSelectionChange " + std::to_string(start));
    }
    QelError OnCursorChange(uint32_t key, uint32_t position) override {
        log->lastCursorKey = key;
        log->lastCursorPosition = position;
        return Call("OnCursorChange");
    }
    void DeletingDestructor(uint32_t) override { delete this; }
    QelError SizeCanvas() override { return Call("SizeCanvas"); }

    ViewLog* log;
    uint32_t code;
    uint32_t slide = 0;
    // A new view starts with the one reference that its maker hands on.
    uint32_t references = 1;

private:
    // Private, so that a view cannot live on the stack or be deleted from outside; it ends through
    // its own methods.
    ~RecordingView() = default;
    // Logs first and fails afterwards, so a failing operation is still in the list. The name is
    // the text before the first space: "DragScroll 1 20" gives "DragScroll", and an entry without
    // a space is taken whole.
    QelError Call(const std::string& what) {
        log->calls.push_back(what);
        const std::string name = what.substr(0, what.find(' '));
        if (!log->failAt.empty() && log->failAt == name) {
            // Cleared on the first hit, so a repeated call succeeds and a test can go on to check
            // recovery.
            log->failAt.clear();
            return log->failCode;
        }
        return kQelOk;
    }
};

// The context must be the ViewLog that was given to SetViewFactory, because the cast cannot check
// it.
inline QelError MakeRecordingView(void* context, uint32_t code, IPresEditView** out) {
    *out = new RecordingView(static_cast<ViewLog*>(context), code);
    return kQelOk;
}

// Five slides: a title and a body each, notes on every slide.
inline const char* kFiveSlides =
    "slide 256\ntext 0\npara 0 Title zero\ntext 1\npara 0 Body zero\nnotes Notes zero\n"
    "slide 257\ntext 0\npara 0 Title one\ntext 1\npara 0 Body one\nnotes Notes one\n"
    "slide 258\ntext 0\npara 0 Title two\ntext 1\npara 0 Body two\nnotes Notes two\n"
    "slide 259\ntext 0\npara 0 Title three\ntext 1\npara 0 Body three\nnotes Notes three\n"
    "slide 260\ntext 0\npara 0 Title four\ntext 1\npara 0 Body four\nnotes Notes four\n"
    "selection 0 1 0 0 1 0\n";

struct ManagerWorld {
    // The extender and the context are filled before Setup, which receives them. With
    // recordingViews false the manager keeps its own factory and the log stays empty.
    explicit ManagerWorld(const std::string& deck = kFiveSlides, bool recordingViews = true) {
        ListenerMapInit(&listeners);
        CallbackListInit(&callbacks);
        extender->canvasManager = &canvas;
        extender->listenerMap = &listeners;
        extender->timerManager = &timers;
        extender->callbackList = &callbacks;
        extender->resourceManager = &resources;
        context.platformExtender = extender;
        context.callbackList = &callbacks;
        EXPECT_EQ(ListenerMapAdd(&listeners, kPresKeyViewNotice, &notices), kQelOk);
        EXPECT_EQ(TestSlideModel::Parse(deck, &model), kQelOk);
        if (recordingViews) manager->SetViewFactory(MakeRecordingView, &log);
        const QelRect view{0, 0, 240, 320};
        const QelRect margins{4, 4, 4, 4};
        // Stored and not asserted, because a googletest ASSERT cannot be used in a constructor;
        // tests that depend on it check it themselves.
        setupError = manager->Setup(model, &view, &margins, &context);
        model->listeners = &listeners;
    }
    ~ManagerWorld() {
        // Goes first, while the model, context and listener map it was set up with still exist. A
        // test that releases the manager itself must set the pointer to null.
        if (manager) manager->Release();
        (void)ListenerMapRemove(&listeners, kPresKeyViewNotice, &notices);
        model->Release();
        // The canvas and resource managers are members of this struct, so the extender drops its
        // pointers to them before it is released.
        extender->canvasManager = nullptr;
        extender->resourceManager = nullptr;
        extender->Release();
    }
    ManagerWorld(const ManagerWorld&) = delete;
    ManagerWorld& operator=(const ManagerWorld&) = delete;

    // Posts a message as the model does (synchronously, under key), releasing the sender's reference.
    QelError Post(uint32_t key, DMessage* message) {
        // The result is what the listeners answered. After the Release, a message lives on only if
        // a receiver took its own reference, as one deferred in a queue needs.
        QelError e = ListenerMapNotify(&listeners, key, message);
        message->Release();
        return e;
    }
    // Sets both ends in the same text object without posting a notice. Equal from and to make a
    // caret.
    void Select(uint16_t slide, uint16_t text, uint32_t from, uint32_t to) {
        model->selection = PresSelection{slide, text, from, slide, text, to};
    }
    // Edits through this reference are silent too: the manager learns of them when the test posts
    // a change. The index must name an existing slide, 0 to 4 in the default deck.
    TestSlide& Slide(size_t index) { return *model->slides[index]; }

    ListenerMap listeners;
    CallbackList callbacks;
    ManagerTimers timers;
    ScriptedResources resources;
    DWinCanvasManager canvas;
    NoticeRecorder notices;
    DWinPlatformExtender* extender = new DWinPlatformExtender();
    TestSlideModel* model = nullptr;
    ViewContext context;
    ViewLog log;
    DPresViewMgr* manager = new DPresViewMgr();
    QelError setupError = kQelOk;
};

}  // namespace vistrel
