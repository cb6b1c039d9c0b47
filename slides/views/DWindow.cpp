// The pane of the outline and notes views: its root block, its scroll bar and the requests it routes.
#include "slides/views/DWindow.h"

#include "appshell/IScrollbarManager.h"
#include "foundation/base/MulDiv.h"
#include "foundation/messaging/ListenerMap.h"
#include "slides/model/IModel.h"
#include "slides/model/IPlatformExtender.h"
#include "slides/views/DWinCanvasManager.h"
#include "slides/views/ViewContext.h"
#include "slides/views/blocks/DViewBlockManager.h"
#include "slides/views/text/DPowerPointFlattener.h"
#include "slides/views/text/DRenderEngine.h"

#include <algorithm>
#include <new>

namespace vistrel {

namespace {

// Walks from the context to the canvas and answers null at a missing link. Callers either refuse
// the call, as SetPaneRect and LayoutRoot do, or go on with a line height of 0, as PageDown and
// WalkContent do.
DCanvasManager* PaneCanvas(const ViewContext* context) {
    if (!context || !context->platformExtender) return nullptr;
    return context->platformExtender->GetCanvasManager();
}

// Rectangles that only share an edge do not meet: the common part must be at least one pixel in
// both directions.
bool PaneRectsMeet(const QelRect& a, const QelRect& b, QelRect* out) {
    RectIntersect(&a, &b, out);
    return out->width > 0 && out->height > 0;
}

QelRect PaneQelRect(const CanvasRect& r) { return QelRect{r.x, r.y, r.width, r.height}; }
CanvasRect PaneCanvasRect(const QelRect& r) { return CanvasRect{r.x, r.y, r.width, r.height}; }

} // namespace

// The root goes first because its blocks were given this pane and its context at Init, so both
// must still be intact while it is torn down. The bar is destroyed through the manager that made
// it; a destructor cannot report a failure, so the result is dropped. Context and manager are
// borrowed and only forgotten.
DWindow::~DWindow() {
    delete root;
    root = nullptr;
    if (scrollbars && scrollbar != 0) (void)scrollbars->DestroyScrollbar(scrollbar);
    scrollbar = 0;
    context = nullptr;
    scrollbars = nullptr;
}

// Must come before CreateRootBlock, which reads the context, the source and the bar manager stored
// here. A context that is not ready leaves the pane as it was. Neither a root nor a bar is made
// yet: the bar waits for SetPaneRect, when the pane's rectangle is known.
QelError DWindow::SetContext(ViewContext* viewContext, IScrollbarManager* manager, DPowerPointFlattener* text,
                             uint8_t id) {
    if (!ViewContextIsReady(viewContext)) return ssViewErrInvalidParam;
    context = viewContext;
    scrollbars = manager;
    source = text;
    paneId = id;
    return kQelOk;
}

// Null keeps the margin already set. An existing bar does not move here; it takes the new limit
// when SetPaneRect next computes its rectangle.
void DWindow::SetViewRect(const QelRect* rect) {
    if (rect) margin = *rect;
}

QelError DWindow::GetWindowRect(QelRect* rectOut) const {
    if (!rectOut) return ssViewErrInvalidParam;
    *rectOut = pane;
    return kQelOk;
}

void DWindow::GetRange(uint32_t* startOut, uint32_t* endOut) const {
    if (startOut) *startOut = root ? root->start : kPresUnknown;
    if (endOut) *endOut = root ? root->end : kPresUnknown;
}

// The offset within the top line is dropped, so a caller that stores this position and restores it
// through SetTopPosition lands on the start of that line.
QelError DWindow::GetTopPosition(uint32_t* positionOut) const {
    if (!positionOut) return ssViewErrInvalidParam;
    if (!root) return ssViewErrInvalidParam;
    int32_t offset = 0;
    return root->GetTopPosition(positionOut, &offset);
}

// The part of the 0..1000 scale that the thumb cannot travel: GetScrollPosition ends the scale at
// 1000 less this value. Without a manager it is 0.
int32_t DWindow::HiddenPart() const { return scrollbars ? scrollbars->GetScrollPageValue() : 0; }

// ---- Root and layout ----

QelError DWindow::CreateRootBlock(uint32_t start, uint32_t end, int32_t paneWidth) {
    // The old root is gone before the new one is built, so any failure below leaves the pane
    // without a root. Callers must not keep a pointer to the old block across this call.
    delete root;
    root = nullptr;
    DViewBlockManager* made = nullptr;
    if (source && source->kind == kFlattenerNotes) made = new (std::nothrow) DNoteBlock();
    else made = new (std::nothrow) DOutlineBlock();
    if (!made) return ssViewErrMemoryError;
    // The block is told the text width, not the pane's: a pane of 800 with a bar of 16 gives 784.
    // The width is taken off as soon as there is a manager, even if the bar itself has not been
    // created yet.
    int32_t width = paneWidth;
    if (scrollbars) {
        int32_t barWidth = 0;
        if (QelError e = scrollbars->GetScrollbarWidth(&barWidth)) {
            delete made;
            return e;
        }
        width -= barWidth;
    }
    // The block becomes the root only once Init has succeeded; until then it belongs to this
    // function, which deletes it on failure.
    if (QelError e = made->Init(start, end, width, kPresUnknownY, 0, context, nullptr, source, this)) {
        delete made;
        return e;
    }
    root = made;
    return kQelOk;
}

QelError DWindow::SetPaneRect(const PresArea* area, const CanvasPoint* drawnOrigin) {
    if (!area || !drawnOrigin || area->width < 1 || area->height < 1) return ssViewErrInvalidParam;
    DCanvasManager* canvas = PaneCanvas(context);
    if (!canvas) return ssViewErrInvalidParam;
    // Stored before anything else because GetScrollbarRect and LayoutRoot both compute from it. A
    // later failure does not bring the old rectangle back.
    pane = QelRect{area->x, area->y, area->width, area->height};
    const CanvasRect whole = PaneCanvasRect(pane);
    if (QelError e = canvas->FillRectWhite(kPresTargetWindow, &whole)) return e;
    if (scrollbars) {
        // The bar has to exist before LayoutRoot runs: ExcludeScrollbar takes its width off the
        // text only when the bar has a number. The first call creates it, later calls move it.
        if (scrollbar == 0) {
            if (QelError e = CreateScrollbar(kPaneScrollbarKind, &scrollbar)) return e;
        } else {
            CanvasRect bar{};
            if (QelError e = GetScrollbarRect(kPaneScrollbarKind, &bar)) return e;
            if (QelError e = scrollbars->SetScrollbarRect(scrollbar, &bar)) return e;
        }
    }
    if (context->renderEngine) context->renderEngine->Reset();
    // Fails when CreateRootBlock has not been called, since there is no root to lay out. The bar's
    // position is refreshed last because it depends on the top position that the layout settles.
    if (QelError e = LayoutRoot(area, drawnOrigin)) return e;
    return RefreshScrollbar();
}

QelError DWindow::LayoutRoot(const PresArea* area, const CanvasPoint* drawnOrigin) {
    if (!root || !area || !drawnOrigin) return ssViewErrInvalidParam;
    DCanvasManager* canvas = PaneCanvas(context);
    if (!canvas) return ssViewErrInvalidParam;
    // Works on a copy so that the caller's area keeps its full width while the text rectangle
    // loses the bar.
    CanvasRect rect{area->x, area->y, area->width, area->height};
    if (QelError e = ExcludeScrollbar(&rect, drawnOrigin)) return e;

    PresArea visible;
    visible.x = rect.x;
    visible.y = rect.y;
    visible.width = rect.width;
    // Starts with no height; ResizeRoot at the end grows the block to the area's height and so
    // lays out the lines.
    visible.height = 0;
    visible.contentX = area->contentX;
    visible.contentY = kPresUnknownY;
    visible.topPosition = area->topPosition == kPresUnknown ? root->start : area->topPosition;
    visible.topLineOffset = area->topPosition == kPresUnknown ? 0 : area->topLineOffset;

    // A pane laid out before keeps the text at its top, also when a new width rebuilds the lines.
    const int32_t oldWidth = root->visible.width;
    // A width above 0 means the root has been laid out before. Its own top position and line
    // offset then replace those in the area, which count only for the first layout.
    if (oldWidth > 0) {
        uint32_t top = 0;
        int32_t offset = 0;
        if (QelError e = root->GetTopPosition(&top, &offset)) return e;
        visible.topPosition = top;
        visible.topLineOffset = offset;
        // Lines broken for another width are of no use, so the root is rebuilt over the same
        // range. The top was read beforehand because this call deletes the block that knew it. The
        // range is passed by value and survives the deletion.
        if (oldWidth != visible.width) {
            if (QelError e = CreateRootBlock(root->start, root->end, pane.width)) return e;
        }
    }
    // The distance from the start of the text is known only at the very start, where it is 0.
    // Anywhere else it stays unknown, as the lines above have not been measured here.
    if (visible.topPosition == root->start && visible.topLineOffset == 0) visible.contentY = 0;

    PresArea drawn = visible;
    drawn.x = drawnOrigin->x;
    // Keeps the text at the same distance from the pane's top on the offscreen surface as in the
    // window. With the pane at y 40, the text at y 40 and the origin at y 0, drawing starts at 0.
    drawn.y = drawnOrigin->y + (visible.y - pane.y);
    drawn.width = canvas->GetOffscreenWidth();
    if (QelError e = root->SetRects(&visible, &drawn)) return e;
    return ResizeRoot(1, area->height);
}

QelError DWindow::ResizeRoot(uint32_t edge, int32_t height) {
    if (!root) return ssViewErrInvalidParam;
    // Passed in as the wanted height and read back as the height the block reached. If 400 is
    // asked for and the text fills only 250, the gap of 150 goes to AdjustEdge and then to
    // FillBelow.
    int32_t reached = height;
    if (QelError e = root->Resize(edge, &reached, height)) return e;
    if (reached < height) {
        if (QelError e = root->AdjustEdge(1, height - reached)) return e;
        if (QelError e = root->FillBelow(height - reached)) return e;
    }
    return kQelOk;
}

// ---- Drawing and text ----

QelError DWindow::Draw(const CanvasRect* clip) {
    // Root and bar are each redrawn only where they meet the clip. The root gets just the common
    // part, while the bar is redrawn whole.
    if (!clip) return ssViewErrInvalidParam;
    const QelRect area = PaneQelRect(*clip);
    if (root) {
        const QelRect shown{root->visible.x, root->visible.y, root->visible.width, root->visible.height};
        QelRect part{};
        if (PaneRectsMeet(shown, area, &part)) {
            const CanvasRect r = PaneCanvasRect(part);
            if (QelError e = root->RedrawArea(&r)) return e;
        }
    }
    if (scrollbars && scrollbar != 0) {
        CanvasRect bar{};
        if (QelError e = scrollbars->GetScrollbarRect(scrollbar, &bar)) return e;
        QelRect part{};
        if (PaneRectsMeet(PaneQelRect(bar), area, &part)) return scrollbars->RedrawScrollbar(scrollbar);
    }
    return kQelOk;
}

QelError DWindow::RedrawRange(uint32_t start, uint32_t end) {
    if (!root) return ssViewErrInvalidParam;
    return root->RedrawRange(start, end);
}

QelError DWindow::PlaceCaret(uint32_t position) {
    if (!root) return ssViewErrInvalidParam;
    return root->PlaceCaret(position);
}

QelError DWindow::SetTopPosition(uint32_t position) {
    if (!root) return ssViewErrInvalidParam;
    // The offset of 0 puts the start of the line at the top, and the bar follows at once.
    if (QelError e = root->SetTopPosition(position, 0)) return e;
    return RefreshScrollbar();
}

QelError DWindow::SetRange(uint32_t start, uint32_t end) {
    if (!root) return ssViewErrInvalidParam;
    if (QelError e = root->SetRange(start, end)) return e;
    return PostShowSelection(DPresShowSelectionMessage::kTextChanged);
}

QelError DWindow::OnTextChanged(const PresTextChange* change) {
    if (!change) return ssViewErrInvalidParam;
    // A change that starts at or past the root's end is not passed to the block: with a range of 0
    // to 50, one at 50 is skipped. The request to show the selection is posted either way.
    if (root && change->oldStart < root->end) {
        if (QelError e = root->OnTextChanged(change)) return e;
    }
    return PostShowSelection(DPresShowSelectionMessage::kTextChanged);
}

// ---- Scrolling ----

QelError DWindow::ScrollToThousandths(uint32_t value) {
    if (!root) return kQelOk;
    // An empty or reversed range counts as 0 so that the unsigned subtraction cannot wrap.
    const uint32_t span = root->end > root->start ? root->end - root->start : 0;
    // For a range of 100 to 300, a value of 500 gives position 200. A value of 1000 gives 300,
    // which is the end and no longer in the range, so the next line pulls it back to 299. The bar
    // is not moved here; RefreshScrollbar does that.
    uint32_t position = root->start + MulDivScaled(value, 1000, span);
    if (position >= root->end && root->end > root->start) position = root->end - 1;
    return root->SetTopPosition(position, 0);
}

QelError DWindow::ScrollLines(uint32_t direction, int32_t amount, bool* movedOut) {
    if (!root || direction > 1) return ssViewErrInvalidParam;
    // Goes in as the signed distance, negative for up, and comes back as the distance really
    // scrolled. When that is 0 the text is at its limit, and the bar is pinned to the matching end
    // instead of being computed from the top position.
    int32_t a = direction == 0 ? -amount : amount;
    if (QelError e = root->ScrollBy(0, &a)) return e;
    if (QelError e = UpdateScrollbar(kPaneScrollbarKind, a != 0 ? 0 : (direction == 0 ? 1 : 2))) return e;
    if (movedOut) *movedOut = a != 0;
    return kQelOk;
}

QelError DWindow::ScrollPage(uint32_t direction, bool* movedOut) {
    if (!root || direction > 1) return ssViewErrInvalidParam;
    int32_t v = 0;
    // Follows the same rule as ScrollLines: a page that moved nothing pins the bar to the top or
    // the bottom.
    if (QelError e = root->ScrollPage(0, direction == 1, &v)) return e;
    if (QelError e = UpdateScrollbar(kPaneScrollbarKind, v != 0 ? 0 : (direction == 0 ? 1 : 2))) return e;
    if (movedOut) *movedOut = v != 0;
    return kQelOk;
}

QelError DWindow::PageDown(bool* atEndOut) {
    if (!root) return ssViewErrInvalidParam;
    DCanvasManager* canvas = PaneCanvas(context);
    const int32_t line = canvas ? canvas->metrics.lineHeight : 0;
    // One line less than the visible height, so the last line of the old page stays in sight: 300
    // with lines of 20 scrolls by 280. The minimum of 1 keeps a very low pane moving.
    const int32_t step = std::max(root->visible.height - line, 1);
    int32_t scrolled = step;
    if (QelError e = root->ScrollBy(0, &scrolled)) return e;
    // A scroll shorter than the step means that the text ran out.
    if (atEndOut) *atEndOut = scrolled < step;
    return RefreshScrollbar();
}

QelError DWindow::WalkContent() {
    if (!root) return kQelOk;
    DCanvasManager* canvas = PaneCanvas(context);
    const int32_t line = canvas ? canvas->metrics.lineHeight : 0;
    int32_t step = root->visible.height - line;
    // An even step is made odd, so 280 becomes 279. A step of 0 turns into -1 here and is raised
    // to 1 below.
    if (step % 2 == 0) step -= 1;
    // A pane lower than a line would give no step at all: the walk still moves, and ends once a step
    // moves nothing.
    step = std::max(step, 1);
    // Goes down until a scroll falls short of a full step, then the second loop goes up in the
    // same way. An error ends the walk where it stands, without coming back to the start.
    for (;;) {
        int32_t moved = step;
        if (QelError e = root->ScrollBy(0, &moved)) return e;
        if (moved <= 0 || moved < step) break;
    }
    for (;;) {
        int32_t moved = -step;
        if (QelError e = root->ScrollBy(0, &moved)) return e;
        if (moved >= 0 || -moved < step) break;
    }
    return kQelOk;
}

QelError DWindow::MoveCaret(uint32_t direction, uint32_t flags, bool* movedOut) {
    if (!root) return ssViewErrInvalidParam;
    uint8_t moved = 0;
    if (QelError e = root->MoveCaret(direction, flags, &moved)) return e;
    if (movedOut) *movedOut = moved != 0;
    // Posted even when the caret did not move, so a key press still brings a caret that was
    // scrolled away back into view.
    return PostShowSelection(DPresShowSelectionMessage::kKeyCaret);
}

QelError DWindow::ShowSelection(uint32_t activeEndMode, uint32_t checkKind) {
    if (!root) return ssViewErrInvalidParam;
    if (QelError e = root->ShowSelection(activeEndMode, checkKind)) return e;
    return RefreshScrollbar();
}

// ---- Pen ----

QelError DWindow::OnPenDown(uint32_t flag, uint32_t a, uint32_t b, const CanvasPoint* point, bool* handledOut) {
    if (handledOut) *handledOut = false;
    if (flag != 0 || !point) return kQelOk;
    bool inside = false;
    // A press outside the pane or on its bar clears the pen state and is left unhandled, so the
    // moves and the release that follow are ignored as well.
    if (QelError e = HitTestPane(point, &inside)) return e;
    penDown = inside ? 1 : 0;
    dragging = 0;
    if (!inside) return kQelOk;
    if (root) {
        uint8_t drag = 0;
        if (QelError e = root->OnPenDown(0, a, b, point, &drag)) return e;
        // The block decides whether the press starts a drag. Without one, moves and the release
        // still count as handled but are not passed to the block.
        dragging = drag ? 1 : 0;
    }
    lastPen = *point;
    if (handledOut) *handledOut = true;
    return kQelOk;
}

QelError DWindow::OnPenMove(uint32_t flag, uint32_t a, uint32_t b, const CanvasPoint* point, bool* handledOut) {
    if (handledOut) *handledOut = false;
    if (flag != 0 || !penDown || !point) return kQelOk;
    if (dragging && root) {
        uint8_t ignored = 0;
        if (QelError e = root->OnPenMove(0, a, b, point, &ignored)) return e;
    }
    lastPen = *point;
    if (handledOut) *handledOut = true;
    return kQelOk;
}

QelError DWindow::OnPenUp(uint32_t flag, uint32_t a, uint32_t b, const CanvasPoint* point, bool* handledOut) {
    if (handledOut) *handledOut = false;
    if (flag != 0 || !penDown) return kQelOk;
    QelError error = kQelOk;
    if (dragging && root) {
        uint8_t ignored = 0;
        // A release without a point uses the last one seen by a press or a move. The error is kept
        // rather than returned at once, because the pen state below must be cleared in any case;
        // otherwise later moves would continue a finished drag.
        error = root->OnPenUp(0, a, b, point ? point : &lastPen, &ignored);
        if (!error) error = ShowCaretAfterPenUp();
    }
    penDown = 0;
    dragging = 0;
    if (handledOut) *handledOut = true;
    return error;
}

QelError DWindow::HitTestObject(const CanvasPoint* point) {
    if (!root || !point) return kQelOk;
    // Tests the text rectangle and not the pane, so a point on the bar reaches no object. A miss
    // is not an error.
    const QelRect shown{root->visible.x, root->visible.y, root->visible.width, root->visible.height};
    if (!RectContainsPoint(point->x, point->y, &shown)) return kQelOk;
    return root->HitTestObject(point);
}

QelError DWindow::ShowCaretAfterPenUp() {
    if (!context || !context->model) return kQelOk;
    PresSelection selection{};
    if (QelError e = context->model->GetSelection(&selection)) return e;
    // Only a caret is brought into view. A drag that selected a range leaves the scroll position
    // alone.
    if (PresSelectionIsValid(&selection) && PresSelectionIsCollapsed(&selection))
        return PostShowSelection(DPresShowSelectionMessage::kPenCaret);
    return kQelOk;
}

// ---- Scroll bar ----

QelError DWindow::GetMinimumHeight(int32_t* heightOut) const {
    if (!heightOut) return ssViewErrInvalidParam;
    DCanvasManager* canvas = PaneCanvas(context);
    if (!canvas) return ssViewErrInvalidParam;
    // The largest of the three limits wins: a line height of 20 gives 21, a metricsSet of 12 gives
    // 24, and a bar minimum of 30 makes the result 30.
    int32_t height = canvas->metrics.lineHeight + 1;
    height = std::max(height, 2 * canvas->metrics.metricsSet);
    if (scrollbars) height = std::max(height, scrollbars->GetMinimumScrollbarHeight());
    *heightOut = height;
    return kQelOk;
}

QelError DWindow::RefreshScrollbar() {
    if (!scrollbars || scrollbar == 0) return kQelOk;
    int32_t position = 0;
    if (QelError e = GetScrollPosition(0, &position)) return e;
    return scrollbars->SetScrollbarPosition(scrollbar, position, HiddenPart());
}

QelError DWindow::UpdateScrollbar(uint32_t kind, uint32_t which) {
    // Another kind of bar, or no bar at all, is a quiet success, so the scroll methods can call
    // this without checking first.
    if (kind != kPaneScrollbarKind || !scrollbars || scrollbar == 0) return kQelOk;
    int32_t position = 0;
    if (QelError e = GetScrollPosition(which, &position)) return e;
    return scrollbars->SetScrollbarPosition(scrollbar, position, HiddenPart());
}

QelError DWindow::GetScrollPosition(uint32_t which, int32_t* positionOut) const {
    if (!positionOut) return ssViewErrInvalidParam;
    const int32_t hidden = HiddenPart();
    if (which == 1) {
        *positionOut = 0;
        return kQelOk;
    }
    if (which != 0) {
        *positionOut = 1000 - hidden;
        return kQelOk;
    }
    if (!root) {
        *positionOut = 0;
        return kQelOk;
    }
    uint32_t top = 0;
    int32_t offset = 0;
    if (QelError e = root->GetTopPosition(&top, &offset)) return e;
    // A top that is unknown or lies before the range counts as the start, which also keeps the
    // subtraction below from wrapping.
    if (top == kPresUnknown || top < root->start) top = root->start;
    const uint32_t span = root->end > root->start ? root->end - root->start : 0;
    const uint32_t scale = hidden < 1000 ? uint32_t(1000 - hidden) : 0;
    // Maps the top onto the part of the scale the thumb can travel. With a range of 100 to 300, a
    // top of 150 and a hidden part of 200, this is 50 of 200 on a scale of 800, so 200.
    int32_t position = int32_t(MulDivScaled(std::min(top - root->start, span), span, scale));
    // A text scrolled by less than a thousandth still shows the thumb off the top.
    if (position == 0 && (top > root->start || offset != 0)) position = 1;
    *positionOut = position;
    return kQelOk;
}

QelError DWindow::GetScrollbarRect(uint32_t kind, CanvasRect* rectOut) const {
    if (!rectOut || !scrollbars) return kQelOk;
    if (kind != kPaneScrollbarKind) return ssViewErrInvalidParam;
    int32_t width = 0;
    if (QelError e = scrollbars->GetScrollbarWidth(&width)) return e;
    // The bar takes the full pane height at the right edge, then ends at the margin if that is set
    // and starts higher. A bar from 0 to 600 with a margin at 550 becomes 550 high; a margin above
    // the bar's top leaves a height of 0. The 64-bit sum cannot overflow. The manager may still
    // adjust the result.
    CanvasRect bar{pane.x + pane.width - width, pane.y, width, pane.height};
    if (margin.width > 0 && margin.height > 0 && int64_t(bar.y) + bar.height > margin.y)
        bar.height = std::max<int32_t>(margin.y - bar.y, 0);
    if (QelError e = scrollbars->AdjustScrollbarRect(&bar)) return e;
    *rectOut = bar;
    return kQelOk;
}

QelError DWindow::ExcludeScrollbar(CanvasRect* rect, const CanvasPoint* origin) const {
    if (!rect || !origin) return ssViewErrInvalidParam;
    // Tests the number as well as the manager, so the text keeps the full width until a bar has
    // really been created.
    if (!scrollbars || scrollbar == 0) return kQelOk;
    int32_t width = 0;
    if (QelError e = scrollbars->GetScrollbarWidth(&width)) return e;
    rect->width -= width;
    return kQelOk;
}

QelError DWindow::CreateScrollbar(uint32_t kind, uint32_t* numberOut) {
    if (!numberOut) return ssViewErrInvalidParam;
    // Without a manager the number is left untouched, and the pane goes on without a bar.
    if (!scrollbars) return kQelOk;
    CanvasRect bar{};
    if (QelError e = GetScrollbarRect(kind, &bar)) return e;
    return scrollbars->CreateScrollbar(kind, &bar, numberOut);
}

QelError DWindow::HitTestPane(const CanvasPoint* point, bool* insideOut) const {
    if (!point || !insideOut) return ssViewErrInvalidParam;
    *insideOut = false;
    if (!RectContainsPoint(point->x, point->y, &pane)) return kQelOk;
    // The bar's column does not belong to the pane for the pen, but only as far as the bar
    // reaches: below a bar cut short by the margin, a point counts as inside again.
    if (scrollbars && scrollbar != 0) {
        CanvasRect bar{};
        if (QelError e = GetScrollbarRect(kPaneScrollbarKind, &bar)) return e;
        const QelRect barRect = PaneQelRect(bar);
        if (RectContainsPoint(point->x, point->y, &barRect)) return kQelOk;
    }
    *insideOut = true;
    return kQelOk;
}

QelError DWindow::PostShowSelection(uint32_t reason) {
    if (!context || !context->platformExtender) return ssViewErrInvalidParam;
    ListenerMap* listeners = context->platformExtender->GetListenerMap();
    if (!listeners) return ssViewErrInvalidParam;
    auto* message = new (std::nothrow) DPresShowSelectionMessage(reason);
    if (!message) return ssViewErrMemoryError;
    const QelError e = ListenerMapNotify(listeners, DPresShowSelectionMessage::kKey, message);
    // Gives up the reference held here whether or not the listeners succeeded, which is why the
    // result is kept first and returned after.
    message->Release();
    return e;
}

}  // namespace vistrel
