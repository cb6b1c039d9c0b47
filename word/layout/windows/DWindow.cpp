// The document pane: its block tree, scroll bars, title bar, scrolling, pen input and text changes.
#include "word/layout/windows/DWindow.h"

#include "foundation/base/CallbackList.h"
#include "foundation/messaging/ListenerMap.h"
#include "word/layout/DCanvasManager.h"
#include "appshell/caret/DCursor.h"
#include "word/layout/DRenderEngine.h"
#include "word/layout/windows/WindowMessages.h"
#include "word/model/messages/DDataChangeMessage.h"
#include "word/model/messages/SelectionMessages.h"
#include "word/model/model/DWordViewState.h"
#include "word/model/model/WordUtilities.h"

#include <algorithm>
#include <new>

namespace scribon {

namespace {

QelError PaneNotify(ViewEnvironment* environment, uint32_t key, DMessage* message) {
    if (!message) return wordViewErrMemoryError;
    const QelError e = ListenerMapNotify(environment->listenerMap, key, message);
    message->Release();
    return e;
}

bool PaneIsTextBoxStory(uint32_t story) { return story == kStoryTextBoxes || story == kStoryHeaderTextBoxes; }

} // namespace

QelError PostShowSelection(ViewEnvironment* environment, uint32_t reason) {
    if (!environment) return wordViewErrIndexOutOfRange;
    return PaneNotify(environment, kChannelViewRequest, new (std::nothrow) DShowSelectionMessage(reason));
}

DWindow::~DWindow() {
    delete blocks;
    blocks = nullptr;
    if (scrollbars) {
        if (verticalBar) (void)scrollbars->DestroyScrollbar(verticalBar);
        if (horizontalBar) (void)scrollbars->DestroyScrollbar(horizontalBar);
    }
    verticalBar = horizontalBar = 0;
    delete titleBar;
    titleBar = nullptr;
    delete keptPosition;
    keptPosition = nullptr;
}

bool DWindow::IsActiveChild(IParentWindow*, uint32_t extra) { return parent && parent->IsActiveChild(this, extra); }

int32_t DWindow::ScrollbarWidth() const {
    int32_t w = 0;
    if (scrollbars && scrollbars->GetScrollbarWidth(&w) != kQelOk) w = 0;
    return w;
}

CanvasRect DWindow::ContentRect() const {
    CanvasRect r = rect;
    const int32_t title = TitleHeight();
    r.y += title;
    r.height -= title;
    if (verticalBar) {
        const int32_t w = ScrollbarWidth();
        if (Canvas() && Canvas()->metrics.mirrorFlag) r.x += w;
        r.width -= w;
    }
    return r;
}

QelError DWindow::GetPaneRange(uint32_t* startOut, uint32_t* endOut) {
    if (!startOut || !endOut) return wordViewErrIndexOutOfRange;
    *startOut = blocks ? blocks->start : kBlockUnknown;
    *endOut = blocks ? blocks->end : kBlockUnknown;
    return kQelOk;
}

QelError DWindow::AttachStory(uint32_t from, uint32_t to, int32_t paneWidth) {
    if (!environment) return wordViewErrIndexOutOfRange;
    auto* tree = new (std::nothrow) DViewBlockManager();
    if (!tree) return wordViewErrMemoryError;
    const int32_t width = paneWidth - (scrollbars ? ScrollbarWidth() : 0);
    if (QelError e = tree->Init(storyType, from, to, 0, width, kBlockUnknown, 0, environment, nullptr, this)) {
        delete tree;
        return e;
    }
    delete blocks;
    blocks = tree;
    if (PaneIsTextBoxStory(storyType)) {
        uint32_t index = kBlockUnknown;
        if (QelError e = environment->model->GetTextBoxIndex(storyType, from, &index)) return e;
        textBoxIndex = index;
    }
    return kQelOk;
}

QelError DWindow::CreateTitleBar(uint32_t titleId) {
    if (!environment) return wordViewErrIndexOutOfRange;
    auto* bar = new (std::nothrow) TitleBar();
    if (!bar) return wordViewErrMemoryError;
    TitleBarInit(bar);
    QelError e = TitleBarSetCanvas(bar, environment->canvasManager, environment->resourceManager);
    if (e == kQelOk) e = TitleBarSetTitle(bar, titleId);
    if (e != kQelOk) {
        delete bar;
        return e;
    }
    delete titleBar;
    titleBar = bar;
    TitleBarSetPlace(titleBar, &rect, rect.width);
    return kQelOk;
}

QelError DWindow::SaveEntry(uint32_t row, uint32_t column, DWordViewState* state) {
    if (!state) return wordViewErrIndexOutOfRange;
    int32_t words[7] = {rect.height, int32_t(storyType), kBlockUnknown, kBlockUnknown, kBlockUnknown, kBlockUnknown,
                        kBlockUnknown};
    if (blocks) {
        uint32_t top = kQelUnknown;
        int32_t offset = 0, x = 0;
        if (QelError e = blocks->GetTopPosition(&top, &offset)) return e;
        if (QelError e = blocks->GetScrollInfo(&x, nullptr, nullptr)) return e;
        words[2] = int32_t(blocks->start);
        words[3] = int32_t(blocks->end);
        words[4] = int32_t(top);
        words[5] = offset;
        words[6] = x;
    }
    return state->SetEntry(row, column, words);
}

QelError DWindow::GetTextOrigin(CanvasRect* rectOut) {
    if (!rectOut) return wordViewErrIndexOutOfRange;
    if (blocks) *rectOut = CanvasRect{blocks->screen.left, blocks->screen.top, blocks->screen.width, blocks->screen.height};
    else *rectOut = CanvasRect{rect.x, rect.y, 0, 0};
    return kQelOk;
}

QelError DWindow::KeepPanePosition(const PanePosition* position) {
    if (!position) return wordViewErrIndexOutOfRange;
    auto* kept = new (std::nothrow) PanePosition(*position);
    if (!kept) return wordViewErrMemoryError;
    delete keptPosition;
    keptPosition = kept;
    return kQelOk;
}

QelError DWindow::TakePanePosition(PanePosition* positionOut) {
    if (!positionOut || !keptPosition) return wordViewErrIndexOutOfRange;
    *positionOut = *keptPosition;
    delete keptPosition;
    keptPosition = nullptr;
    return kQelOk;
}

QelError DWindow::SetTopPosition(uint32_t position) {
    if (!blocks) return wordViewErrIndexOutOfRange;
    if (QelError e = blocks->SetTopPosition(position, 0)) return e;
    if (QelError e = UpdateScrollbars(kScrollbarVertical, 0)) return e;
    return UpdateScrollbars(kScrollbarHorizontal, 0);
}

// ---- Scroll bars ---------------------------------------------------------------------------------------------

QelError DWindow::PlaceScrollbar(uint32_t type, CanvasRect* rectOut) {
    if (!rectOut) return wordViewErrIndexOutOfRange;
    if (!scrollbars) return kQelOk;
    const int32_t w = ScrollbarWidth();
    if (type == kScrollbarHorizontal) {
        *rectOut = CanvasRect{rect.x, Bottom() - w, rect.width - (verticalBar ? w : 0), w};
        return kQelOk;
    }
    if (type != kScrollbarVertical) return wordViewErrIndexOutOfRange;
    const bool mirrored = Canvas() && Canvas()->metrics.mirrorFlag;
    const int32_t title = TitleHeight();
    *rectOut = CanvasRect{mirrored ? rect.x : rect.x + rect.width - w, rect.y + title, w, rect.height - title};
    const int32_t before = rectOut->height;
    if (QelError e = scrollbars->AdjustScrollbarRect(rectOut)) return e;
    if (rectOut->height != before) {
        barShortened = 1;
        barExtra = before - rectOut->height;
    } else if (Canvas() && Canvas()->metrics.barMinimumFlag) {
        const int32_t minimum = scrollbars->GetMinimumScrollbarHeight();
        barExtra = rectOut->height < minimum ? minimum - rectOut->height : 0;
    }
    return kQelOk;
}

QelError DWindow::AddScrollbar(uint32_t type, uint32_t* handleOut) {
    if (!handleOut) return wordViewErrIndexOutOfRange;
    if (!scrollbars) return kQelOk;
    CanvasRect place{};
    if (QelError e = PlaceScrollbar(type, &place)) return e;
    return scrollbars->CreateScrollbar(type, &place, handleOut);
}

int32_t DWindow::VerticalThumb() const {
    if (!blocks || !scrollbars) return 0;
    uint32_t top = blocks->screen.topPosition;
    const int32_t offset = blocks->screen.topOffset;
    if (top == kQelUnknown || top < blocks->start) top = blocks->start;
    const int32_t page = scrollbars->GetScrollPageValue();
    int32_t position = int32_t(MulDivScaled(top - blocks->start, blocks->end - blocks->start, uint32_t(1000 - page)));
    if (position == 0 && (top > blocks->start || (offset != 0 && offset != kBlockUnknown))) position = 1;
    return position;
}

QelError DWindow::UpdateScrollbars(uint32_t which, uint32_t mode) {
    if (!scrollbars) return kQelOk;
    const int32_t page = scrollbars->GetScrollPageValue();
    if (which == kScrollbarVertical) {
        if (!verticalBar) return kQelOk;
        const int32_t position = mode == 1 ? 0 : mode == 2 ? 1000 - page : VerticalThumb();
        return scrollbars->SetScrollbarPosition(verticalBar, position, page);
    }
    if (!blocks) return kQelOk;
    int32_t left = 0, right = 0, width = 0;
    if (QelError e = blocks->GetScrollInfo(&left, &right, &width)) return e;
    int32_t position = 0, size = 1000;
    if (right > width) {
        if (QelError e = blocks->ClampHorizontalScroll()) return e;
        if (QelError e = blocks->GetScrollInfo(&left, &right, &width)) return e;
    }
    if (right <= width && width > 0) {
        position = int32_t(MulDivScaled(uint32_t(std::max(left, 0)), uint32_t(width), 1000));
        if (position == 0 && left > 0) position = 1;
        size = int32_t(MulDivScaled(uint32_t(std::max(right - left, 0)), uint32_t(width), 1000));
    }
    const int32_t w = ScrollbarWidth();
    if (size >= 1000) {
        if (horizontalBar) {
            if (QelError e = scrollbars->DestroyScrollbar(horizontalBar)) return e;
            horizontalBar = 0;
            return ScrollBlocks(kEdgeBottom, w);
        }
        return kQelOk;
    }
    if (!horizontalBar) {
        int32_t delta = -w;
        if (QelError e = blocks->Resize(kEdgeBottom, &delta, -w)) return e;
        const CanvasRect strip{rect.x, Bottom() - w, rect.width, w};
        if (QelError e = Canvas()->EraseRect(kTargetScreen, &strip)) return e;
        if (QelError e = AddScrollbar(kScrollbarHorizontal, &horizontalBar)) return e;
    }
    return scrollbars->SetScrollbarPosition(horizontalBar, position, size);
}

QelError DWindow::ScrollBlocks(uint32_t edge, int32_t amount) {
    if (!blocks) return wordViewErrIndexOutOfRange;
    int32_t delta = edge == kEdgeTop ? -amount : amount;
    const int32_t requested = delta;
    if (QelError e = blocks->Resize(edge, &delta, requested)) return e;
    if (delta != requested && edge == kEdgeBottom) {
        if (QelError e = blocks->AdjustEdge(edge, requested - delta)) return e;
        return blocks->ExtendBottom(requested - delta);
    }
    return kQelOk;
}

QelError DWindow::RemoveHorizontalScrollbar() {
    if (!horizontalBar || !scrollbars) return kQelOk;
    if (QelError e = scrollbars->DestroyScrollbar(horizontalBar)) return e;
    horizontalBar = 0;
    return blocks ? ScrollBlocks(kEdgeBottom, ScrollbarWidth()) : kQelOk;
}

QelError DWindow::HasHorizontalScrollbar(uint8_t* hasOut) {
    if (!hasOut) return wordViewErrIndexOutOfRange;
    *hasOut = (scrollbars && horizontalBar) ? 1 : 0;
    return kQelOk;
}

QelError DWindow::UpdateVerticalScrollbar() { return UpdateScrollbars(kScrollbarVertical, 0); }

bool DWindow::OwnsScrollbar(uint32_t handle) { return handle != 0 && (handle == verticalBar || handle == horizontalBar); }

// ---- Layout and drawing --------------------------------------------------------------------------------------

QelError DWindow::Layout(const WindowLayout* layout, const CanvasPoint* origin) {
    if (!layout || !origin || !environment) return wordViewErrIndexOutOfRange;
    if (layout->rect.width < 1 || layout->rect.height < 1) return wordViewErrIndexOutOfRange;
    rect = layout->rect;
    if (QelError e = Canvas()->EraseRect(kTargetScreen, &rect)) return e;
    if (titleBar) TitleBarSetPlace(titleBar, &rect, rect.width);
    if (scrollbars) {
        if (!verticalBar) {
            if (QelError e = AddScrollbar(kScrollbarVertical, &verticalBar)) return e;
        } else {
            CanvasRect place{};
            if (QelError e = PlaceScrollbar(kScrollbarVertical, &place)) return e;
            if (QelError e = scrollbars->SetScrollbarRect(verticalBar, &place)) return e;
        }
        if (horizontalBar) {
            if (QelError e = scrollbars->DestroyScrollbar(horizontalBar)) return e;
            horizontalBar = 0;
        }
    }
    environment->renderEngine->InvalidateLine();
    if (QelError e = RelayoutBlocks(layout, origin)) return e;
    if (titleBar) {
        if (QelError e = TitleBarDraw(titleBar)) return e;
    }
    if (QelError e = UpdateScrollbars(kScrollbarVertical, 0)) return e;
    return UpdateScrollbars(kScrollbarHorizontal, 0);
}

QelError DWindow::RelayoutBlocks(const WindowLayout* layout, const CanvasPoint* origin) {
    if (!blocks) return wordViewErrIndexOutOfRange;
    const CanvasRect content = ContentRect();
    if (content.width <= 0 || content.height <= 0) return wordViewErrIndexOutOfRange;
    BlockPlacement screen{content.x, content.y, content.width, content.height, layout->scrollValue,
                          kBlockUnknown, layout->topPosition, layout->topOffset};
    if (screen.topPosition == kQelUnknown) {
        screen.topPosition = blocks->start;
        screen.topOffset = 0;
    }
    if (blocks->screen.width > 0) {
        uint32_t top = kQelUnknown;
        int32_t offset = 0, x = 0;
        if (QelError e = blocks->GetTopPosition(&top, &offset)) return e;
        if (QelError e = blocks->GetScrollInfo(&x, nullptr, nullptr)) return e;
        if (top != kQelUnknown) {
            screen.topPosition = top;
            screen.topOffset = offset == kBlockUnknown ? 0 : offset;
        }
        screen.contentX = x;
        if (blocks->width != content.width) {
            if (QelError e = AttachStory(blocks->start, blocks->end, content.width + (scrollbars ? ScrollbarWidth() : 0)))
                return e;
        }
    }
    BlockPlacement buffer = screen;
    buffer.left = origin->x;
    buffer.top = origin->y + content.y - rect.y;
    buffer.width = std::min(Canvas()->offscreenWidth > 0 ? Canvas()->offscreenWidth : content.width, content.width);
    if (QelError e = blocks->SetRects(&screen, &buffer)) return e;
    return blocks->ResetLayout();
}

QelError DWindow::Paint(const CanvasRect* area) {
    if (!area) return wordViewErrIndexOutOfRange;
    CanvasRect part{};
    if (titleBar && WindowRectIntersect(titleBar->bar, *area, &part)) {
        if (QelError e = TitleBarDrawClipped(titleBar, &part)) return e;
    }
    if (blocks) {
        const CanvasRect tree{blocks->screen.left, blocks->screen.top, blocks->screen.width, blocks->screen.height};
        if (WindowRectIntersect(tree, *area, &part)) {
            if (QelError e = blocks->Draw(&part)) return e;
        }
    }
    if (scrollbars) {
        for (uint32_t handle : {verticalBar, horizontalBar}) {
            if (!handle) continue;
            CanvasRect bar{};
            if (QelError e = scrollbars->GetScrollbarRect(handle, &bar)) return e;
            if (WindowRectIntersect(bar, *area, nullptr)) {
                if (QelError e = scrollbars->RedrawScrollbar(handle)) return e;
            }
        }
    }
    return NotifyRedraw(area);
}

QelError DWindow::NotifyRedraw(const CanvasRect* area) {
    if (!area || !scrollbars || barExtra == 0) return kQelOk;
    const int32_t w = ScrollbarWidth();
    const CanvasRect corner{rect.x + rect.width - w, Bottom() - barExtra, w, barExtra};
    CanvasRect part{};
    if (!WindowRectIntersect(corner, *area, &part)) return kQelOk;
    if (QelError e = Canvas()->EraseRect(kTargetScreen, &part)) return e;
    if (!barShortened) return kQelOk;
    return PaneNotify(environment, kChannelRedraw, new (std::nothrow) DRedrawMessage(part));
}

QelError DWindow::Reformat() {
    if (!blocks) return wordViewErrIndexOutOfRange;
    environment->renderEngine->InvalidateLine();
    if (QelError e = blocks->ResetLayout()) return e;
    if (QelError e = UpdateScrollbars(kScrollbarVertical, 0)) return e;
    return UpdateScrollbars(kScrollbarHorizontal, 0);
}

QelError DWindow::InvalidateRange(uint32_t, uint32_t from, uint32_t to, uint32_t) {
    if (!blocks) return wordViewErrIndexOutOfRange;
    return blocks->InvalidateRange(from, to);
}

QelError DWindow::PlaceCaret(uint32_t, uint32_t position, uint32_t) {
    if (!blocks) return wordViewErrIndexOutOfRange;
    return blocks->PlaceCaret(position);
}

QelError DWindow::GetMinimumHeight(int32_t* heightOut) {
    if (!heightOut || !Canvas()) return wordViewErrIndexOutOfRange;
    const ViewMetrics& m = Canvas()->metrics;
    int32_t h = std::max(m.emptyLineHeight + 1, 2 * std::max(1, m.pixelUnit));
    if (scrollbars) h = std::max(h, scrollbars->GetMinimumScrollbarHeight() + (barShortened ? barExtra : 0));
    h += TitleHeight();
    *heightOut = std::max(h, m.minimumPaneHeight);
    return kQelOk;
}

QelError DWindow::RedrawTitleStrip() {
    if (!titleBar || !verticalBar || !scrollbars) return kQelOk;
    CanvasRect bar{};
    if (QelError e = scrollbars->GetScrollbarRect(verticalBar, &bar)) return e;
    const CanvasRect strip{bar.x, titleBar->bar.y, bar.width, titleBar->bar.height};
    return TitleBarDrawClipped(titleBar, &strip);
}

QelError DWindow::DrawDragOutline(int32_t offset, CanvasRect* rectOut) {
    if (!rectOut) return wordViewErrIndexOutOfRange;
    if (!titleBar) {
        *rectOut = CanvasRect{};
        return kQelOk;
    }
    return TitleBarDrawOutline(titleBar, offset, verticalBar ? ScrollbarWidth() : 0, rectOut);
}

QelError DWindow::GetTitleDragOffset(const CanvasPoint* point, int32_t* offsetOut) {
    if (!offsetOut) return wordViewErrIndexOutOfRange;
    *offsetOut = 0;
    if (titleBar) TitleBarDragOffset(titleBar, point, offsetOut);
    return kQelOk;
}

QelError DWindow::ContainsPoint(const CanvasPoint* point, uint8_t* insideOut) {
    if (!point || !insideOut) return wordViewErrIndexOutOfRange;
    *insideOut = 0;
    if (!WindowRectContains(rect, *point)) return kQelOk;
    const int32_t w = ScrollbarWidth();
    if (scrollbars) {
        for (uint32_t handle : {verticalBar, horizontalBar}) {
            if (!handle) continue;
            CanvasRect bar{};
            if (QelError e = scrollbars->GetScrollbarRect(handle, &bar)) return e;
            if (WindowRectContains(bar, *point)) return kQelOk;
        }
        const CanvasRect corner{rect.x + rect.width - w, Bottom() - w, w, w};
        if (w > 0 && WindowRectContains(corner, *point)) return kQelOk;
    }
    *insideOut = 1;
    return kQelOk;
}

// ---- Scrolling -----------------------------------------------------------------------------------------------

QelError DWindow::BarsAfterScroll(uint32_t direction, int32_t moved) {
    if (direction <= kScrollDown) {
        const uint32_t mode = moved != 0 ? 0 : direction == kScrollUp ? 1 : 2;
        if (QelError e = UpdateScrollbars(kScrollbarVertical, mode)) return e;
    }
    // The horizontal extent is that of the blocks in view: a vertical move that brings a wide table or
    // line into view, or takes it out, changes the horizontal bar as much as a sideways one does.
    return UpdateScrollbars(kScrollbarHorizontal, 0);
}

QelError DWindow::Scroll(uint32_t direction, int32_t amount, uint32_t) {
    if (!blocks || direction > kScrollRight) return wordViewErrIndexOutOfRange;
    const uint32_t axis = direction <= kScrollDown ? 1 : 0;
    int32_t delta = (direction == kScrollUp || direction == kScrollLeft) ? -amount : amount;
    if (QelError e = blocks->ScrollBy(axis, &delta)) return e;
    return BarsAfterScroll(direction, delta);
}

QelError DWindow::PageScroll(uint32_t direction, uint32_t scrollbar) {
    if (!blocks || direction > kScrollRight) return wordViewErrIndexOutOfRange;
    const uint32_t axis = direction <= kScrollDown ? 1 : 0;
    const bool forward = direction == kScrollDown || direction == kScrollRight;
    int32_t moved = 0;
    if (QelError e = blocks->ScrollPage(axis, forward, &moved)) return e;
    if (scrollbar == kNoScrollbar && axis == 1) {
        if (QelError e = KeepCaretVisible(direction, moved)) return e;
    }
    return BarsAfterScroll(direction, moved);
}

QelError DWindow::TapAt(const CanvasPoint& point) {
    uint8_t handled = 0;
    if (QelError e = OnPenDown(0, 1, kKeyNoObjects, &point, &handled)) return e;
    return OnPenUp(0, 1, kKeyNoObjects, &point, &handled);
}

QelError DWindow::KeepCaretVisible(uint32_t direction, int32_t moved) {
    if (direction > kScrollDown || !blocks || !IsActiveChild(nullptr, kQelUnknown)) return kQelOk;
    IModel* model = environment->model;
    uint32_t story = kStoryNoSelection, count = 0;
    const CpRange* ranges = nullptr;
    if (QelError e = model->GetSelectionStory(&story)) return e;
    if (story != storyType) return kQelOk;
    if (QelError e = model->GetSelection(story, &count, &ranges)) return e;
    if (count == 0 || !ranges) return kQelOk;
    const uint32_t lower = std::min(ranges[0].start, ranges[0].end);
    if (lower < blocks->start || lower >= blocks->end) return kQelOk;
    uint8_t side = 0;
    int32_t remainder = 0;
    if (moved == 0)
        return blocks->MoveCaret(direction == kScrollUp ? kMoveLineStart : kMoveLineEnd, kKeyByUnit, &side, &remainder);
    const CanvasRect content = ContentRect();
    const int32_t step = Canvas()->metrics.emptyLineHeight;
    const CanvasPoint point{content.x + content.width / 2, direction == kScrollDown
                                                               ? blocks->screen.top + step
                                                               : blocks->screen.top + blocks->screen.height - step};
    if (QelError e = TapAt(point)) return e;
    // In a table row taller than the view a tap can land below the end of a short cell, whose caret then
    // stands above the view, and showing it would scroll the page back: the tap moves across the row
    // until the caret lands inside the view.
    if (environment->cursor) {
        const int32_t columns = 8;
        for (int32_t column = 0; column < columns; ++column) {
            CanvasRect caret{};
            environment->cursor->GetRect(&caret);
            if (caret.y + caret.height > content.y && caret.y < content.y + content.height) break;
            const CanvasPoint across{content.x + content.width * column / columns + 2, point.y};
            if (QelError e = TapAt(across)) return e;
        }
    }
    const CpRange* after = nullptr;
    uint32_t afterCount = 0;
    if (QelError e = model->GetSelection(story, &afterCount, &after)) return e;
    if (afterCount > 0 && after && std::min(after[0].start, after[0].end) == lower)
        return blocks->MoveCaret(direction == kScrollUp ? kMoveUp : kMoveDown, 0, &side, &remainder);
    return kQelOk;
}

QelError DWindow::ThumbTrack(uint32_t scrollbar, int32_t position) {
    if (!blocks) return wordViewErrIndexOutOfRange;
    position = std::clamp(position, 0, 1000);
    if (scrollbar != 0 && scrollbar == horizontalBar) {
        int32_t left = 0, right = 0, width = 0;
        if (QelError e = blocks->GetScrollInfo(&left, &right, &width)) return e;
        const int64_t hidden = int64_t(width) - (int64_t(right) - left);
        const int32_t x = hidden > 0 ? int32_t(int64_t(position) * hidden / 1000) : 0;
        if (QelError e = blocks->ScrollToX(x)) return e;
        return UpdateScrollbars(kScrollbarHorizontal, 0);
    }
    if (scrollbar != kNoScrollbar && (scrollbar == 0 || scrollbar != verticalBar)) return wordViewErrIndexOutOfRange;
    const uint32_t from = blocks->start, to = blocks->end;
    // The product is formed in 64 bits: stories beyond about 4.29 M characters overflowed 32.
    uint32_t target = from;
    if (to > from) {
        target = from + uint32_t(uint64_t(uint32_t(position)) * uint64_t(to - from) / 1000u);
        if (target >= to) target = to - 1;
    }
    if (QelError e = blocks->SetTopPosition(target, 0)) return e;
    return UpdateScrollbars(kScrollbarHorizontal, 0);
}

// ---- Resizing and moving -------------------------------------------------------------------------------------

QelError DWindow::ShrinkEdge(uint32_t edge, int32_t amount) {
    if (amount < 0 || edge > kEdgeBottom) return wordViewErrIndexOutOfRange;
    amount = std::min(amount, rect.height);
    const bool caretShown = environment && environment->cursor && environment->cursor->IsVisible();
    if (edge == kEdgeTop) {
        rect.y += amount;
        if (titleBar) TitleBarMoveBy(titleBar, amount);
    }
    rect.height -= amount;
    if (blocks) {
        int32_t cut = std::min(amount, std::max(0, blocks->screen.height));
        int32_t delta = edge == kEdgeTop ? cut : -cut;
        if (QelError e = blocks->Resize(edge, &delta, delta)) return e;
    }
    if (scrollbars && verticalBar) {
        CanvasRect place{};
        if (QelError e = PlaceScrollbar(kScrollbarVertical, &place)) return e;
        if (QelError e = scrollbars->SetScrollbarRect(verticalBar, &place)) return e;
    }
    if (scrollbars && horizontalBar) {
        CanvasRect place{};
        if (QelError e = PlaceScrollbar(kScrollbarHorizontal, &place)) return e;
        if (QelError e = scrollbars->SetScrollbarRect(horizontalBar, &place)) return e;
    }
    if (titleBar && edge == kEdgeTop && rect.height > 0) {
        if (QelError e = TitleBarDraw(titleBar)) return e;
    }
    if (blocks) {
        if (QelError e = UpdateScrollbars(kScrollbarHorizontal, 0)) return e;
    }
    if (caretShown && IsActiveChild(nullptr, kQelUnknown)) return PostShowSelection(environment, 3);
    return kQelOk;
}

QelError DWindow::GrowEdge(uint32_t edge, int32_t amount) {
    if (amount < 0 || edge > kEdgeBottom) return wordViewErrIndexOutOfRange;
    if (edge == kEdgeTop) {
        rect.y -= amount;
        if (titleBar) TitleBarMoveBy(titleBar, -amount);
    }
    rect.height += amount;
    if (scrollbars && horizontalBar) {
        CanvasRect place{};
        if (QelError e = PlaceScrollbar(kScrollbarHorizontal, &place)) return e;
        if (QelError e = scrollbars->SetScrollbarRect(horizontalBar, &place)) return e;
    }
    if (blocks && amount > 0) {
        if (QelError e = ScrollBlocks(edge, amount)) return e;
    }
    if (titleBar && edge == kEdgeTop) {
        if (QelError e = TitleBarDraw(titleBar)) return e;
    }
    if (scrollbars && verticalBar) {
        CanvasRect place{};
        if (QelError e = PlaceScrollbar(kScrollbarVertical, &place)) return e;
        if (QelError e = scrollbars->SetScrollbarRect(verticalBar, &place)) return e;
    }
    if (blocks) {
        if (QelError e = UpdateScrollbars(kScrollbarHorizontal, 0)) return e;
    }
    return NotifyRedraw(&rect);
}

QelError DWindow::MoveVertically(uint32_t down, int32_t amount) {
    const int32_t delta = down == 1 ? amount : -amount;
    rect.y += delta;
    if (titleBar) TitleBarMoveBy(titleBar, delta);
    if (blocks) {
        if (QelError e = blocks->OffsetRect(1, 1, delta)) return e;
        if (QelError e = blocks->OffsetRect(0, 1, delta)) return e;
    }
    if (scrollbars && verticalBar) {
        CanvasRect place{};
        if (QelError e = PlaceScrollbar(kScrollbarVertical, &place)) return e;
        if (QelError e = scrollbars->SetScrollbarRect(verticalBar, &place)) return e;
    }
    if (scrollbars && horizontalBar) {
        CanvasRect place{};
        if (QelError e = PlaceScrollbar(kScrollbarHorizontal, &place)) return e;
        if (QelError e = scrollbars->SetScrollbarRect(horizontalBar, &place)) return e;
    } else if (blocks) {
        if (QelError e = UpdateScrollbars(kScrollbarHorizontal, 0)) return e;
    }
    return NotifyRedraw(&rect);
}

// ---- Pen -----------------------------------------------------------------------------------------------------

QelError DWindow::OnPenDown(uint32_t captured, uint32_t taps, uint32_t keyFlags, const CanvasPoint* point,
                            uint8_t* handledOut) {
    if (!point || !handledOut) return wordViewErrIndexOutOfRange;
    uint8_t inside = 0;
    if (QelError e = DWindowBase::OnPenDown(captured, taps, keyFlags, point, &inside)) return e;
    *handledOut = 0;
    if (captured != 0 || !inside) return kQelOk;
    if (titleBar) {
        uint8_t took = 0;
        if (QelError e = TitleBarPenDown(titleBar, 0, point, &took)) return e;
        if (took) {
            lastPenPoint = *point;
            *handledOut = 1;
            return PaneNotify(environment, kChannelViewRequest, new (std::nothrow) DTitleBarFocusMessage());
        }
    }
    if (blocks) {
        uint8_t took = 0;
        if (QelError e = blocks->OnPenDown(0, taps, keyFlags, point, &took)) return e;
        if (took) penInBlocks = 1;
    }
    lastPenPoint = *point;
    *handledOut = 1;
    return kQelOk;
}

QelError DWindow::OnPenMove(uint32_t captured, uint32_t taps, uint32_t keyFlags, const CanvasPoint* point,
                            uint8_t* handledOut) {
    if (!point || !handledOut) return wordViewErrIndexOutOfRange;
    *handledOut = 0;
    if (captured != 0 || !penInside) return kQelOk;
    uint8_t took = 0;
    if (titleBar) {
        if (QelError e = TitleBarPenMove(titleBar, 0, point, &took)) return e;
    }
    if (!took && blocks) {
        if (environment->callbackList && environment->callbackList->state == 0) {
            if (lastPenPoint.x != kBlockUnknown) {
                if (QelError e = DragByPen(point, &lastPenPoint)) return e;
            }
        } else if (penInBlocks) {
            uint8_t moved = 0;
            if (QelError e = blocks->OnPenMove(0, taps, keyFlags, point, &moved)) return e;
        }
    }
    lastPenPoint = *point;
    *handledOut = 1;
    return kQelOk;
}

QelError DWindow::OnPenUp(uint32_t captured, uint32_t taps, uint32_t keyFlags, const CanvasPoint* point,
                          uint8_t* handledOut) {
    if (!point || !handledOut) return wordViewErrIndexOutOfRange;
    *handledOut = 0;
    if (captured != 0 || !penInside) return kQelOk;
    QelError result = kQelOk;
    uint8_t took = 0;
    if (titleBar) result = TitleBarPenUp(titleBar, 0, point, &took);
    if (result == kQelOk && !took && blocks && penInBlocks) {
        uint8_t up = 0;
        result = blocks->OnPenUp(0, taps, keyFlags, point, &up);
        if (result == kQelOk) result = CheckCollapsedSelection();
    }
    penInside = 0;
    penInBlocks = 0;
    lastPenPoint = CanvasPoint{kBlockUnknown, kBlockUnknown};
    if (environment && environment->selectionState) environment->selectionState->penDownX = kBlockUnknown;
    *handledOut = 1;
    return result;
}

QelError DWindow::DragByPen(const CanvasPoint* point, const CanvasPoint* last) {
    const int32_t dx = point->x - last->x, dy = point->y - last->y;
    if (dx == 0 && dy == 0) return kQelOk;
    const CanvasRect text{blocks->screen.left, blocks->screen.top, blocks->screen.width, blocks->screen.height};
    uint32_t direction = 0;
    int32_t amount = 0;
    if (std::abs(dy) > std::abs(dx)) {
        direction = dy < 0 ? kScrollDown : kScrollUp;
        amount = std::min(std::abs(dy), text.height - 1);
    } else {
        direction = dx < 0 ? kScrollRight : kScrollLeft;
        amount = std::min(std::abs(dx), text.width - 1);
    }
    if (amount <= 0) return kQelOk;
    DCanvasManager* canvas = Canvas();
    const uint8_t drawing = canvas->immediateDrawing;
    canvas->immediateDrawing = 0;
    const QelError e = Scroll(direction, amount, kNoScrollbar);
    canvas->immediateDrawing = drawing;
    if (e != kQelOk) return e;
    return Paint(&text);
}

QelError DWindow::CheckCollapsedSelection() {
    if (!IsActiveChild(nullptr, kQelUnknown) || !environment->callbackList) return kQelOk;
    const uint32_t state = environment->callbackList->state;
    if (state != 2 && state != 3) return kQelOk;
    uint32_t count = 0;
    const CpRange* ranges = nullptr;
    if (QelError e = environment->model->GetSelection(storyType, &count, &ranges)) return e;
    if (count == 1 && ranges && ranges[0].start == ranges[0].end) return PostShowSelection(environment, 4);
    return kQelOk;
}

// ---- Caret and selection -------------------------------------------------------------------------------------

QelError DWindow::MoveCaret(uint32_t direction, uint32_t flags) {
    if (!blocks) return wordViewErrIndexOutOfRange;
    uint8_t side = 0;
    int32_t remainder = 0;
    if (QelError e = blocks->MoveCaret(direction, flags, &side, &remainder)) return e;
    uint32_t reason = 5;
    if (flags & 1) reason = side == 1 ? 7 : side == 2 ? 6 : 5;
    return PostShowSelection(environment, reason);
}

QelError DWindow::ActivateSelection(uint8_t* doneOut) {
    if (!blocks || !doneOut) return wordViewErrIndexOutOfRange;
    return blocks->ActivateSelection(doneOut);
}

QelError DWindow::RevealSelection(const RevealRequest* modes) {
    if (!blocks) return wordViewErrIndexOutOfRange;
    const uint32_t barBefore = horizontalBar;
    if (QelError e = blocks->RevealSelection(modes)) return e;
    if (QelError e = UpdateScrollbars(kScrollbarVertical, 0)) return e;
    if (QelError e = UpdateScrollbars(kScrollbarHorizontal, 0)) return e;
    if (barBefore == 0 && horizontalBar != 0) {
        if (QelError e = blocks->RevealSelection(modes)) return e;
        if (QelError e = UpdateScrollbars(kScrollbarVertical, 0)) return e;
        if (QelError e = UpdateScrollbars(kScrollbarHorizontal, 0)) return e;
    }
    if (modes->startAtLeft && blocks->screen.contentX != 0) {
        if (QelError e = blocks->ScrollToX(0)) return e;
        return UpdateScrollbars(kScrollbarHorizontal, 0);
    }
    return kQelOk;
}

QelError DWindow::SelectAll() {
    if (!blocks) return wordViewErrIndexOutOfRange;
    const CpRange all{blocks->start, blocks->end};
    return environment->selectionChanger->SetSelection(storyType, 1, &all, 2, kQelUnknown, kQelUnknown);
}

// ---- Text changes --------------------------------------------------------------------------------------------

QelError DWindow::RebuildStory(uint32_t changeKind) {
    if (!blocks) return kQelOk;
    uint32_t from = 0, to = 0;
    if (PaneIsTextBoxStory(storyType)) {
        if (QelError e = environment->model->GetTextBoxRangeAt(storyType, textBoxIndex, &from, &to)) return e;
    } else if (QelError e = environment->model->GetStoryRange(storyType, &from, &to)) {
        return e;
    }
    if (QelError e = blocks->SetRange(from, to)) return e;
    if (QelError e = blocks->ResetLayout()) return e;
    if (changeKind != 2 && IsActiveChild(nullptr, kQelUnknown)) return PostShowSelection(environment, 2);
    return kQelOk;
}

QelError DWindow::ApplyTextChange(const DDataChangeEntry* record, uint32_t changeKind) {
    if (!record) return wordViewErrIndexOutOfRange;
    if (!blocks) return wordViewErrIndexOutOfRange;
    const uint32_t rangeStart = blocks->start, rangeEnd = blocks->end;
    DDataChangeEntry change = *record;
    auto u = [](int32_t v) { return uint32_t(v); };
    const bool textBox = PaneIsTextBoxStory(storyType);
    const bool endIsOutside = storyType == kStoryMain || textBox;
    QelError result = kQelOk;
    const bool applies = !(u(change.oldStart) > rangeEnd || (u(change.oldStart) == rangeEnd && endIsOutside));
    if (applies) {
        if (textBox && changeKind == 1) {
            if (u(change.oldStart) < rangeStart && u(change.oldEnd) > rangeStart)
                change.oldStart = change.newStart = int32_t(rangeStart);
            if (u(change.oldStart) < rangeEnd && u(change.oldEnd) > rangeEnd)
                change.oldEnd = change.newEnd = int32_t(rangeEnd);
        } else if ((change.entryFlags & 0x07) != 0 && u(change.oldEnd) < rangeEnd) {
            if (textBox && u(change.oldStart) < rangeStart) {
                blocks->changeKind = changeKind;
                if (QelError e = blocks->OnTextChanged(&change)) return e;
                change.oldStart = change.newStart = int32_t(rangeStart);
                change.lengthChange = 0;
                change.extraStart = change.extraEnd = kChangeLevelUnknown;
            }
            change.newEnd = int32_t(u(change.newEnd) + (rangeEnd - u(change.oldEnd)));
            change.oldEnd = int32_t(rangeEnd);
        }
        blocks->changeKind = changeKind;
        result = blocks->OnTextChanged(&change);
        if (result != kQelOk) return result;
    }
    if (changeKind != 2 && IsActiveChild(nullptr, kQelUnknown))
        return PostShowSelection(environment, changeKind == 1 ? 1 : 2);
    return kQelOk;
}

}  // namespace scribon
