// What the document controller stands on besides the model: the document view it drives, the text
// converter that turns text files into a working .doc and back, and the factory that makes models,
// views and converters. The controller only ever reaches these through the interfaces below, so the
// program and the tests can hand it their own.
#pragma once

#include "foundation/ErrorCodes.h"

#include <cstdint>

class VFile;
class IPlatformModelExtender;
class IModelResourceManager;
class ITimerManager;
class IListener;
class IScrollbarManager;
struct CallbackList;
struct ListenerMap;

namespace scribon {

class IModel;
class ISelectionChanger;
class DWordViewState;

// The ten words the view starts from, in the order the view reads them.
struct ViewStartupRecord {
    ListenerMap* dispatcher;
    IModel* model;
    ISelectionChanger* selectionChanger;
    void* renderEngine; // the view keeps its render engine here; Save resets its cached state
    void* canvasManager;
    ITimerManager* timerManager;
    void* reserved;
    CallbackList* callbackList;
    IModelResourceManager* resourceManager;
    IPlatformModelExtender* platform;
};

// A view rectangle: left, top, width, height.
struct ViewRect {
    int32_t left;
    int32_t top;
    int32_t width;
    int32_t height;
};

// A pen point: x, y.
struct PenPoint {
    int32_t x;
    int32_t y;
};

// Whether a code is one of the word view's own module; HandleError re-lays the view out for them.
inline bool IsWordViewError(QelError code) {
    return (code & ~QelError(0xFF)) == (wordViewErrMemoryError & ~QelError(0xFF));
}

class IDocControllerView {
public:
    virtual ~IDocControllerView() = default;
    // Takes the start-up record (borrowed for the view's life).
    [[nodiscard]] virtual QelError Initialise(ViewStartupRecord* startup) = 0;
    // The first layout of a freshly loaded document.
    [[nodiscard]] virtual QelError LayOutFirst() = 0;
    // Lays the document out as the saved view state says (after a reopen).
    [[nodiscard]] virtual QelError RestoreLayout(DWordViewState* state) = 0;
    // Writes its panes, scroll positions and selection into state (before a suspend).
    [[nodiscard]] virtual QelError SaveLayout(DWordViewState* state) = 0;
    virtual void DetachFromModel() = 0;
    virtual void DiscardPendingMessages() = 0;
    [[nodiscard]] virtual QelError Reformat() = 0;
    // The rectangle with its two extra bounds.
    [[nodiscard]] virtual QelError SetViewRect(const ViewRect& rect, int32_t extraRight,
                                               int32_t extraBottom) = 0;
    [[nodiscard]] virtual QelError CloseOtherPanes() = 0;
    // Scrolling: direction 0 up, 1 down, 2 left, 3 right; pane or 0x7fff7fff.
    [[nodiscard]] virtual QelError ScrollLine(uint32_t direction, uint32_t pane) = 0;
    [[nodiscard]] virtual QelError ScrollPage(uint32_t direction, uint32_t pane) = 0;
    [[nodiscard]] virtual QelError ScrollView(int32_t dx, int32_t dy) = 0;
    // Opens a pane on a story (1 footnotes, 3 comments, 4 endnotes).
    [[nodiscard]] virtual QelError OpenStoryWindow(uint32_t story) = 0;
    // Shows the bookmark's range.
    [[nodiscard]] virtual QelError GoToBookmark(uint32_t index) = 0;
    // Pen input, with the arguments the main view passes through.
    [[nodiscard]] virtual QelError PenDown(uint32_t a, uint32_t b, uint32_t c, const PenPoint& point,
                                           uint8_t data) = 0;
    [[nodiscard]] virtual QelError PenUp(uint32_t a, uint32_t b, uint32_t c, const PenPoint& point,
                                         uint8_t data) = 0;
    [[nodiscard]] virtual QelError PenMove(void* target, uint32_t a, uint32_t b, const PenPoint& point,
                                           uint8_t data) = 0;
    // Drops the render engine's cached state and unwinds saved drawing states (before a save).
    virtual void ResetRenderState() = 0;
    // The rectangle the first layout and a restore fill; set before Initialise. Nothing is redrawn.
    virtual void SetLayoutRect(const ViewRect& rect) { (void)rect; }
    // Draws the part of the view inside area again (the window's paint).
    [[nodiscard]] virtual QelError Paint(const ViewRect& area) {
        (void)area;
        return kQelOk;
    }
    // The view's listener for the model's notices; null when the view has none.
    virtual IListener* GetListener() { return nullptr; }
    // Whether a pane shows the story (1 footnotes, 3 comments, 4 endnotes, 5 text boxes).
    [[nodiscard]] virtual QelError IsStoryPaneOpen(uint32_t story, uint8_t* out) {
        (void)story;
        *out = 0;
        return kQelOk;
    }
    // 1 when at least two panes are open and the first shows a sub-story.
    [[nodiscard]] virtual QelError IsSubPaneOnTop(uint8_t* out) {
        *out = 0;
        return kQelOk;
    }
    // Scrolls by pixels in a direction (as ScrollLine's).
    [[nodiscard]] virtual QelError ScrollBy(uint32_t direction, uint32_t pixels, uint32_t pane) {
        (void)direction, (void)pixels, (void)pane;
        return kQelOk;
    }
    // Moves a pane's thumb (0 to 999).
    [[nodiscard]] virtual QelError ScrollToHorizontalPosition(uint32_t pane, uint32_t position) {
        (void)pane, (void)position;
        return kQelOk;
    }
    [[nodiscard]] virtual QelError ScrollToVerticalPosition(uint32_t pane, uint32_t position) {
        (void)pane, (void)position;
        return kQelOk;
    }
    [[nodiscard]] virtual QelError SelectAll() { return kQelOk; }
    [[nodiscard]] virtual QelError FocusNextPane() { return kQelOk; }
    // Splits a view of one group in two, or joins a split view.
    [[nodiscard]] virtual QelError ToggleSplit() { return kQelOk; }
    // Closes the panes after the first when the first shows a sub-story; else "nothing to close".
    [[nodiscard]] virtual QelError CloseSubStoryPanes() { return kQelOk; }
    [[nodiscard]] virtual QelError GetCaretRect(ViewRect* out) {
        *out = ViewRect{};
        return kQelOk;
    }
    // direction 0 up, 1 down, 2 left, 3 right; flags 1 extends the selection.
    [[nodiscard]] virtual QelError MoveCaret(uint32_t direction, uint32_t flags) {
        (void)direction, (void)flags;
        return kQelOk;
    }
};

// Text kinds 7 to 10 live in a working .doc; this converts between the two.
class IDocTextConverter {
public:
    virtual ~IDocTextConverter() = default;
    // The platform whose temporary folder holds the working files; the controller sets it first.
    virtual void Attach(IPlatformModelExtender* platform) { (void)platform; }
    // Writes a new working .doc from the text file; *workOut is a new file object the caller deletes.
    [[nodiscard]] virtual QelError ImportText(VFile* source, uint32_t kind, uint32_t lineEnd,
                                              VFile** workOut) = 0;
    // Names the working file of a document id that a reopen finds again; remembers source.
    [[nodiscard]] virtual QelError OpenTextWorkFile(VFile* source, uint32_t documentId, VFile** workOut) = 0;
    // Renames the working file after the model's document id and points the model at it.
    [[nodiscard]] virtual QelError RenameWorkFile(IModel* model) = 0;
    // Writes the model's main text into target as text of that kind and line end.
    [[nodiscard]] virtual QelError SaveAsText(IModel* model, VFile* target, uint32_t kind,
                                              uint32_t lineEnd) = 0;
    // Writes the model's main text back into the remembered source text file.
    [[nodiscard]] virtual QelError WriteBack(IModel* model, uint32_t kind, uint32_t lineEnd) = 0;
};

// Model kinds of the controller.
enum : uint32_t {
    kModelKindNone = 0,
    kModelKindDoc = 1,
    kModelKindDocx = 2,
};

class IDocControllerFactory {
public:
    virtual ~IDocControllerFactory() = default;
    // A new model of that kind, or null when out of memory.
    virtual IModel* NewModel(uint32_t modelKind) = 0;
    // A new view, or null when out of memory or when the program has none.
    virtual IDocControllerView* NewView() = 0;
    // A new text converter, or null when out of memory or when the program has none.
    virtual IDocTextConverter* NewTextConverter() = 0;
    // The .docx model's package check: 0 for a word-processing package, 0x07370301 for a file that is
    // no such package, any other code for a failure.
    [[nodiscard]] virtual QelError CheckPackage(VFile* file) = 0;
};

// The program's factory: the .doc and .docx models, the .docx package check, the text converter and the
// word view, which shows its scroll bars through the given manager (borrowed; null keeps them in memory
// only).
class DDefaultDocControllerFactory : public IDocControllerFactory {
public:
    explicit DDefaultDocControllerFactory(IScrollbarManager* bars = nullptr) : scrollbars(bars) {}
    IModel* NewModel(uint32_t modelKind) override;
    IDocControllerView* NewView() override;
    IDocTextConverter* NewTextConverter() override;
    [[nodiscard]] QelError CheckPackage(VFile* file) override;

private:
    IScrollbarManager* scrollbars;
};

}  // namespace scribon
