// DPresViewMgr: sits between the document controller and the one current view (slide, outline or notes).
// It builds and switches views, forwards the controller's pen, scroll, caret and paint requests, turns the
// model's notices into view updates, and carries the find engine. Every operation raises a nesting count;
// notices that arrive meanwhile are posted again under key 2003 into the manager's own queue and handled,
// in arrival order, before the outermost operation returns.
#pragma once

#include "foundation/ErrorCodes.h"
#include "foundation/base/Rect.h"
#include "foundation/messaging/DMessage.h"
#include "foundation/text/VString.h"
#include "slides/model/records/IFindEngine.h"
#include "slides/views/DWindow.h"
#include "slides/views/IPresEditView.h"

#include <cstdint>

class DMessageQueue;
class DCursor;
struct ListenerMap;

namespace vistrel {

class IModel;
class ISlide;
class ViewState;
class DRenderEngine;
class DPowerPointFlattener;
class DPowerPointDataChangeMessage;
class PresObjectCache;
class DPresFindResult;
struct ViewContext;
struct PresSelection;

// Listener keys besides the model's 2001 and 2002.
constexpr uint32_t kPresKeyViewRequest = 2003; // requests to the view manager, queued while it is busy
constexpr uint32_t kPresKeyViewNotice = 2004;  // notices to the main view

// Plain notices under key 2004 (kind 8 is the DSwitchViewMessage about to switch).
constexpr uint32_t kViewNoticeSwitched = 9;
constexpr uint32_t kViewNoticeSlideChangeStarts = 10;
constexpr uint32_t kViewNoticeSlideChangeDone = 11;
constexpr uint32_t kViewNoticeFindStepStarts = 12;
constexpr uint32_t kViewNoticeFindStepEnds = 13;
constexpr uint32_t kViewNoticeFindPauses = 14;
constexpr uint32_t kViewNoticeFindGoesOn = 15;

// Messages of the find run (language resource numbers of the message boxes).
constexpr uint32_t kFindMessageEndAfterHits = 2;
constexpr uint32_t kFindMessageGoOnAfterSlides = 4;
constexpr uint32_t kFindMessageGoOnAfterNotes = 5;
constexpr uint32_t kFindMessageGoOnAfterOutline = 6;
constexpr uint32_t kFindMessageNothingFound = 12;

// The request to make the selection visible (kind 19, key 2003) is the panes' own message.
using DShowSelectionMessage = DPresShowSelectionMessage;

// Makes the view for a view code ('slid', 'outl', 'note'; any other code but 0 and 'show' a slide view).
// The answer is a view with one reference, or an error; the manager never calls it for 0 or 'show'.
using PresViewFactory = QelError (*)(void* context, uint32_t viewCode, IPresEditView** viewOut);

// The views the program has: slide, outline and notes.
[[nodiscard]] QelError PresMakeView(void* context, uint32_t viewCode, IPresEditView** viewOut);

class DPresViewMgr final : public IListener, public IFindEngine {
public:
    // One reference, the controller's.
    DPresViewMgr();
    DPresViewMgr(const DPresViewMgr&) = delete;
    DPresViewMgr& operator=(const DPresViewMgr&) = delete;

    uint32_t AddRef();
    // The last release destroys the manager.
    uint32_t Release();

    // Once per document, after the model opened its file: keeps the model, makes the render engine, the
    // caret, both flatteners and the queue, and registers under 2001-2003. The views come with SwitchView.
    [[nodiscard]] QelError Setup(IModel* model, const QelRect* viewRect, const QelRect* marginRect,
                                 ViewContext* context);

    // 0xFFFFFFFF without a view.
    uint32_t GetCurrentViewCode();
    uint32_t GetCurrentSlideIndex();

    // slideIndex 0x7FFF7FFF keeps the current view's slide.
    [[nodiscard]] QelError SwitchView(uint32_t viewCode, bool layOut, uint32_t slideIndex);
    [[nodiscard]] QelError RestoreViewState(ViewState* state);
    [[nodiscard]] QelError SetViewRect(const QelRect* rect);
    [[nodiscard]] QelError Refresh();
    [[nodiscard]] QelError GoToSlide(uint32_t index);
    [[nodiscard]] QelError Paint(const QelRect* rect);
    [[nodiscard]] QelError GetViewState(ViewState* state);

    [[nodiscard]] QelError ScrollBy(uint32_t direction, int32_t amount, uint32_t scrollbar);
    [[nodiscard]] QelError ScrollByLine(uint32_t direction, uint32_t scrollbar);
    [[nodiscard]] QelError ScrollByPage(uint32_t direction, uint32_t scrollbar);
    [[nodiscard]] QelError ScrollToThumbAndUpdate(uint32_t position, uint32_t scrollbar);
    [[nodiscard]] QelError OnPenDown(int32_t x, int32_t y, uint32_t flags, const PresPoint* point, bool* handledOut);
    // Without a view: nothing happens and the answer is 0.
    [[nodiscard]] QelError OnPenUp(int32_t x, int32_t y, uint32_t flags, const PresPoint* point, bool* handledOut);
    [[nodiscard]] QelError OnPenMove(int32_t x, int32_t y, uint32_t flags, const PresPoint* point, bool* handledOut);
    [[nodiscard]] QelError MoveCaret(uint32_t direction, uint32_t keyFlags);

    // Forgets the find state; ignored while a find runs.
    void ForgetFind();
    // Releases every queued message and sets the nesting count to 0 (the controller's failure policy).
    void DropQueue();

    [[nodiscard]] QelError ReceiveMessage(uint32_t key, IMessage* message) override;
    // Forward, case-insensitive search from the caret through the slides, notes and outline; mode
    // kFindInteractive asks before going on in the next view, kFindSilent (replace all) never asks. An
    // empty text answers done at once.
    [[nodiscard]] QelError Find(const VString* text, bool* doneOut, uint32_t mode) override;
    // After a text change that keeps the find state: moves the hit's length and the find start.
    void ShiftFindPositions(const DPowerPointDataChangeMessage* notice);

    // Where views come from (PresMakeView unless a test hands its own).
    void SetViewFactory(PresViewFactory factory, void* context) {
        viewFactory = factory;
        viewFactoryContext = context;
    }

    IPresEditView* CurrentView() const { return view; }
    int32_t NestingCount() const { return nesting; }
    DPresFindResult* CurrentFindResult() const { return findResult; }
    DMessageQueue* Queue() const { return queue; }

    // ---- fields ----
    int32_t referenceCount = 1;
    DMessageQueue* queue = nullptr;
    IModel* model = nullptr;
    DRenderEngine* renderEngine = nullptr;
    DCursor* caret = nullptr;
    ViewContext* context = nullptr; // the controller's
    DPowerPointFlattener* outlineFlattener = nullptr;
    DPowerPointFlattener* notesFlattener = nullptr;
    QelRect viewRect{0, 0, 0, 0};
    DPresFindResult* findResult = nullptr;
    uint32_t findStartSlide = 0;
    uint32_t findStartText = 0;
    uint32_t findStartOffset = 0;
    uint32_t startView = 0x7FFF7FFF;
    VString findText;
    uint8_t findBusy = 0;
    uint32_t slidesSearched = 0;
    QelRect marginRect{0, 0, 0, 0};
    IPresEditView* view = nullptr;
    int32_t nesting = 0;
    PresObjectCache* cache = nullptr;
    uint8_t hits = 0;
    bool registered = false;

private:
    ~DPresViewMgr() override;

    ListenerMap* Listeners() const;
    QelError BuildView(uint32_t viewCode, bool layOut, uint32_t slideIndex);
    void EmptyQueue();
    QelError ProcessQueue();
    // Lowers the nesting count and answers the queue processing's result.
    QelError EndFrame(QelError processed);
    template <typename Operation> QelError Forward(Operation operation);
    QelError Defer(IMessage* message);
    QelError HandleQueued(IMessage* message);
    QelError HandleSelectionNotice(IMessage* message);
    QelError HandleDataNotice(IMessage* message);
    QelError Notify(uint32_t kind);
    QelError PostShowSelection(uint32_t value);
    QelError CheckViewForSelection(bool fromEdit, bool* switchedOut);
    QelError ApplyTextChange(DPowerPointDataChangeMessage* notice);
    QelError RedrawSlideView();
    void ForgetFindState();
    QelError StartRun(uint32_t mode);
    QelError RunFind(const VString* text, uint32_t mode, bool* doneOut);
    QelError FindStep(bool* doneOut);
    // The first match of the find text in characters [from, limit).
    bool SearchIn(const uint16_t* characters, uint32_t limit, uint32_t from, uint32_t* atOut) const;
    QelError ShowHit();
    QelError Ask(uint32_t message, bool* goOnOut);

    PresViewFactory viewFactory = PresMakeView;
    void* viewFactoryContext = nullptr;
};

}  // namespace vistrel
