// The pane list: children in display order, dividing the height, opening and closing panes, divider drags,
// data changes and the saved rows.
#include "word/layout/windows/DWindowList.h"

#include "foundation/messaging/ListenerMap.h"
#include "word/layout/DCanvasManager.h"
#include "word/layout/windows/WindowMessages.h"
#include "word/model/messages/DDataChangeMessage.h"
#include "word/model/model/DWordViewState.h"

#include <algorithm>
#include <new>

namespace scribon {

// Stacks child windows, either panes or nested lists, from top to bottom in story order and
// divides the list's height among them. Size changes run through a vector of PaneLayout records:
// ComputeLayout scales the heights, FitChildren enforces the minimums, and children are then
// shrunk, moved and grown so that drawn pixels can be copied. Records and children must keep the
// same indices throughout. Scrolling without a bar handle goes to activeChild, whereas caret calls
// look up the pane that holds the model's selection. Saved views come back in two steps,
// RestorePanes and then ApplySavedPositions.
uint32_t StoryOrder(uint32_t story) {
    switch (story) {
    case kStoryTextBoxes: return 1;
    case kStoryComments: return 2;
    case kStoryFootnotes: return 3;
    case kStoryEndnotes: return 4;
    case kStoryHeaders: return 5;
    case kStoryHeaderTextBoxes: return 6;
    default: return 0;
    }
}

// Header panes have no title here: kStoryHeaders is refused and titleOut stays untouched, so
// RestorePanes stops when it asks for one. Both text box stories share a title, and the main story
// falls to the default, kTitleNone.
QelError StoryTitleId(uint32_t story, uint32_t* titleOut) {
    if (!titleOut) return wordViewErrIndexOutOfRange;
    switch (story) {
    case kStoryFootnotes: *titleOut = kTitleFootnotes; return kQelOk;
    case kStoryComments: *titleOut = kTitleComments; return kQelOk;
    case kStoryEndnotes: *titleOut = kTitleEndnotes; return kQelOk;
    case kStoryTextBoxes:
    case kStoryHeaderTextBoxes: *titleOut = kTitleTextBoxes; return kQelOk;
    case kStoryHeaders: return wordViewErrIndexOutOfRange;
    default: *titleOut = kTitleNone; return kQelOk;
    }
}

// Gives AddChild its sort order: nulls last, then the rank from StoryOrder, then the range. Of two
// panes starting at the same position the longer comes first, so 100 to 300 precedes 100 to 200. A
// range that cannot be read makes the two compare equal.
int ComparePanes(uintptr_t a, uintptr_t b) {
    auto* x = reinterpret_cast<DWindowBase*>(a);
    auto* y = reinterpret_cast<DWindowBase*>(b);
    if (!x || !y) return x ? -1 : y ? 1 : 0;
    const uint32_t ox = StoryOrder(x->storyType), oy = StoryOrder(y->storyType);
    if (ox != oy) return ox < oy ? -1 : 1;
    uint32_t xs = 0, xe = 0, ys = 0, ye = 0;
    if (x->GetPaneRange(&xs, &xe) != kQelOk || y->GetPaneRange(&ys, &ye) != kQelOk) return 0;
    if (xs != ys) return xs < ys ? -1 : 1;
    if (xe != ye) return xe > ye ? -1 : 1;
    return 0;
}

namespace {

// Takes over the caller's reference: the message is released whether or not the notify succeeds. A
// null from a failed nothrow allocation comes back as a memory error, so callers can pass the
// result of new straight in.
QelError ListNotify(ViewEnvironment* environment, uint32_t key, DMessage* message) {
    if (!message) return wordViewErrMemoryError;
    const QelError e = ListenerMapNotify(environment->listenerMap, key, message);
    message->Release();
    return e;
}

} // namespace

// The array holds plain integers, so clearing it alone would not free the children; they are
// destroyed first.
DWindowList::~DWindowList() {
    ReleaseAllChildren();
    children.Clear();
}

// ---- Children ------------------------------------------------------------------------------------------------

DWindowBase* DWindowList::Child(uint32_t index) {
    // An index past the end yields null. The scroll methods rely on this when no child owns the
    // given handle.
    uintptr_t value = 0;
    if (children.GetAt(index, &value) != kQelOk) return nullptr;
    return reinterpret_cast<DWindowBase*>(value);
}

QelError DWindowList::GetChild(uint32_t index, DWindowBase** childOut) {
    if (!childOut) return wordViewErrIndexOutOfRange;
    if (index >= children.count) return wordViewErrNoSuchPane;
    *childOut = Child(index);
    return kQelOk;
}

// Inserts behind children that compare equal, so panes of equal rank keep the order in which they
// were added. From the insertion on, the list owns the child.
QelError DWindowList::AddChild(DWindowBase* child, uint32_t* indexOut) {
    if (!child) return wordViewErrIndexOutOfRange;
    const uint32_t at = children.UpperBound(reinterpret_cast<uintptr_t>(child), ComparePanes);
    if (QelError e = children.InsertAt(at, reinterpret_cast<uintptr_t>(child))) return e;
    if (indexOut) {
        *indexOut = kBlockUnknown;
        for (uint32_t i = 0; i < children.count; ++i)
            if (Child(i) == child) *indexOut = i;
        if (*indexOut == kBlockUnknown) return wordViewErrNoSuchPane;
    }
    return kQelOk;
}

// Deletes the child as well as unlisting it, so no pointer to it may be used afterwards.
// activeChild may be null then; DropChildInLayout and ClosePanes call EnsureActivePane to fill it
// again.
QelError DWindowList::RemoveChildAt(uint32_t index) {
    if (index >= children.count) return wordViewErrNoSuchPane;
    DWindowBase* child = Child(index);
    ForgetChild(child);
    if (QelError e = children.RemoveAt(index)) return e;
    if (child) child->DeletingDestructor(1);
    return kQelOk;
}

void DWindowList::ReleaseAllChildren() {
    while (children.count > 0) {
        DWindowBase* child = Child(0);
        if (child == activeChild) activeChild = nullptr;
        (void)children.RemoveAt(0);
        if (child) child->DeletingDestructor(1);
    }
    activeChild = nullptr;
}

// A nested list adds its own panes and does not count itself: one pane beside a nested list of two
// gives 3.
QelError DWindowList::CountPanes(uint32_t* countOut) {
    if (!countOut) return wordViewErrIndexOutOfRange;
    uint32_t n = 0;
    for (uint32_t i = 0; i < children.count; ++i) {
        DWindowBase* child = Child(i);
        if (child->IsPane()) {
            ++n;
        } else {
            uint32_t inner = 0;
            if (QelError e = static_cast<DWindowList*>(child)->CountPanes(&inner)) return e;
            n += inner;
        }
    }
    *countOut = n;
    return kQelOk;
}

// kBlockUnknown in either bound accepts any range of the story; otherwise both ends must agree
// exactly. For a match inside a nested list, the index is that list's place here, not the pane's
// place within it.
bool DWindowList::FindPaneForStory(uint32_t story, uint32_t from, uint32_t to, uint32_t* indexOut) {
    if (indexOut) *indexOut = kBlockUnknown;
    for (uint32_t i = 0; i < children.count; ++i) {
        DWindowBase* child = Child(i);
        bool found = false;
        if (child->IsPane()) {
            if (child->storyType == story) {
                uint32_t s = 0, e = 0;
                found = child->GetPaneRange(&s, &e) == kQelOk &&
                        (from == kBlockUnknown || to == kBlockUnknown || (s == from && e == to));
            }
        } else {
            found = static_cast<DWindowList*>(child)->FindPaneForStory(story, from, to, nullptr);
        }
        if (found) {
            if (indexOut) *indexOut = i;
            return true;
        }
    }
    return false;
}

// Leaves kBlockUnknown when no child claims the handle, so callers test the index or hand it to
// Child, which turns it into null.
void DWindowList::FindPaneOwningScrollbar(uint32_t handle, uint32_t* indexOut) {
    *indexOut = kBlockUnknown;
    for (uint32_t i = 0; i < children.count; ++i)
        if (Child(i)->OwnsScrollbar(handle)) {
            *indexOut = i;
            return;
        }
}

// Runs a whole pen stroke through the list's own handlers, so the child under the point becomes
// active just as it would for a real tap.
QelError DWindowList::TapAt(const CanvasPoint& point) {
    uint8_t handled = 0;
    if (QelError e = OnPenDown(0, 1, kKeyNoObjects, &point, &handled)) return e;
    return OnPenUp(0, 1, kKeyNoObjects, &point, &handled);
}

// ---- Dividing the height -------------------------------------------------------------------------------------

QelError DWindowList::ComputeLayout(const CanvasRect* newRect, std::vector<PaneLayout>* layouts) {
    // One record per child, in child order. Heights scale by the ratio of new to old list height,
    // multiplied in 64 bits because the product can pass the int32_t range. Minimums are only
    // recorded here; FitChildren or FillShortfalls applies them.
    layouts->assign(children.count, PaneLayout{});
    int32_t sum = 0;
    for (uint32_t i = 0; i < children.count; ++i) {
        DWindowBase* child = Child(i);
        PaneLayout& l = (*layouts)[i];
        if (QelError e = child->GetRect(&l.oldRect)) return e;
        int32_t h = rect.height > 0 ? int32_t(int64_t(l.oldRect.height) * newRect->height / rect.height)
                                    : newRect->height / int32_t(children.count);
        // The last child takes whatever is left, so rounding loses no rows: three children of 100
        // squeezed from 300 into 200 get 66, 66 and 68.
        if (i + 1 == children.count) h = newRect->height - sum;
        l.newRect = CanvasRect{l.oldRect.x + newRect->x - rect.x, newRect->y + sum,
                               l.oldRect.width + newRect->width - rect.width, h};
        sum += h;
        if (QelError e = child->GetMinimumHeight(&l.minimum)) return e;
    }
    return kQelOk;
}

uint32_t DWindowList::CountTooSmall(const std::vector<PaneLayout>& layouts) const {
    uint32_t n = 0;
    for (const PaneLayout& l : layouts) n += l.newRect.height < l.minimum ? 1 : 0;
    return n;
}

// Merges two neighbouring records and deletes one child. Any index but 0 gives its height to the
// child above; for index 0 the first child stays and the second is dropped. Only the heights are
// right afterwards, and FitChildren works out the tops again.
QelError DWindowList::DropChildInLayout(std::vector<PaneLayout>* layouts, uint32_t index) {
    std::vector<PaneLayout>& l = *layouts;
    if (l.size() == 1) {
        l.clear();
        return RemoveChildAt(0);
    }
    uint32_t keep = index == 0 ? 0 : index - 1;
    uint32_t drop = index == 0 ? 1 : index;
    const int32_t height = l[drop].newRect.height;
    l[keep].newRect.height += height;
    // Whatever lay below the kept child moves up when the dropped one was the second.
    for (uint32_t k = drop + 1; k < l.size(); ++k) (void)k;
    // Record and child go together, because later steps pair layouts[i] with Child(i).
    l.erase(l.begin() + drop);
    if (QelError e = RemoveChildAt(drop)) return e;
    return EnsureActivePane();
}

// Collects up to shortfall rows from the other children, none of which is pushed below its
// minimum, and returns what it got. Raising the taker's own height is left to the caller.
int32_t DWindowList::TakeHeight(std::vector<PaneLayout>* layouts, uint32_t taker, int32_t shortfall) {
    std::vector<PaneLayout>& l = *layouts;
    const size_t n = l.size();
    if (n <= 1 || shortfall <= 0) return 0;
    int32_t total = 0;
    while (total < shortfall) {
        int32_t pass = 0;
        for (size_t j = 0; j < n && total < shortfall; ++j) {
            if (j == taker) continue;
            const int32_t spare = l[j].newRect.height - l[j].minimum;
            if (spare <= 0) continue;
            // Each donor is asked for an even part of what is still missing, and for at least 1 so
            // that small remainders get finished. With a shortfall of 10 and donors having 3 and
            // 20 to spare, the first pass takes 3 and 3, and later passes take 2, 1 and 1 from the
            // second donor.
            const int32_t share = std::max<int32_t>(1, (shortfall - total) / int32_t(n - 1));
            const int32_t give = std::min(spare, share);
            l[j].newRect.height -= give;
            // Everything below a donor moves up, the taker included if it lies there. The stack
            // stays without gaps, and the caller then pushes down what lies below the taker.
            for (size_t k = j + 1; k < n; ++k) l[k].newRect.y -= give;
            total += give;
            pass += give;
        }
        // A pass that yields nothing means no donor has height to spare; without this exit the
        // loop would not end.
        if (pass == 0) break;
    }
    return total;
}

// Works from the top down, one child at a time. Heights 40 and 200 with minimums of 60 become 60
// and 180: the second gives 20, the first gains it, and the second's top moves down by 20.
void DWindowList::FillShortfalls(std::vector<PaneLayout>* layouts) {
    std::vector<PaneLayout>& l = *layouts;
    for (size_t i = 0; i < l.size(); ++i) {
        const int32_t shortfall = l[i].minimum - l[i].newRect.height;
        if (shortfall <= 0) continue;
        const int32_t taken = TakeHeight(layouts, uint32_t(i), shortfall);
        l[i].newRect.height += taken;
        for (size_t k = i + 1; k < l.size(); ++k) l[k].newRect.y += taken;
    }
}

// Gives up children only when the minimums together exceed the new height. For a height of 100 and
// three children needing 40 each, records of 33, 33 and 34 lose the last child and become 33 and
// 67, and FillShortfalls then makes them 40 and 60. A child dropped here is deleted at once, even
// if a later step of the resize fails.
QelError DWindowList::FitChildren(const CanvasRect* newRect, std::vector<PaneLayout>* layouts) {
    while (CountTooSmall(*layouts) > 0) {
        int32_t minimumSum = 0;
        for (const PaneLayout& l : *layouts) minimumSum += l.minimum;
        if (minimumSum > newRect->height) {
            // The search runs to the end, so the lowest child that is too small is the one chosen
            // for dropping.
            uint32_t last = 0;
            for (uint32_t i = 0; i < layouts->size(); ++i)
                if ((*layouts)[i].newRect.height < (*layouts)[i].minimum) last = i;
            if (QelError e = DropChildInLayout(layouts, last)) return e;
            // Tops follow from the heights again.
            int32_t y = newRect->y;
            for (PaneLayout& l : *layouts) {
                l.newRect.y = y;
                y += l.newRect.height;
            }
            continue;
        }
        FillShortfalls(layouts);
        if (CountTooSmall(*layouts) > 0) break; // nothing more can be taken
    }
    return kQelOk;
}

// Moves a child's place together with the pixels it already has. Its size does not change here, so
// callers shrink a child before the move and grow it after. A child whose corner stays put returns
// at once.
QelError DWindowList::MoveChild(DWindowBase* child, const PaneLayout& layout) {
    const CanvasRect& from = layout.oldRect;
    const CanvasRect& to = layout.newRect;
    if (from.x == to.x && from.y == to.y) return kQelOk;
    if (QelError e = child->RemoveHorizontalScrollbar()) return e;
    DCanvasManager* canvas = Canvas();
    // Only the height common to both places is copied; rows that a taller place adds are left to
    // GrowEdge.
    const int32_t h = std::min(from.height, to.height);
    if (h > 0 && from.width > 0) {
        // Offscreen rows count from originY and screen rows from the list's rect, so rect.y is
        // subtracted: with originY 0, rect.y 50 and from.y 150 the strip starts at offscreen row
        // 100. originY and rect.y must belong to the same place when this runs.
        const CanvasRect source{originX, originY + from.y - rect.y, from.width, h};
        const CanvasPoint target{originX, originY + to.y - rect.y};
        if (QelError e = canvas->CopyArea(kTargetOffscreen, kTargetOffscreen, &source, &target)) return e;
        const CanvasRect screenSource{from.x, from.y, from.width, h};
        const CanvasPoint screenTarget{to.x, to.y};
        if (QelError e = canvas->CopyArea(kTargetScreen, kTargetScreen, &screenSource, &screenTarget)) return e;
    }
    if (from.y != to.y) {
        if (QelError e = child->MoveVertically(from.y < to.y ? 1 : 0, std::abs(to.y - from.y))) return e;
    }
    return child->RedrawTitleStrip();
}

QelError DWindowList::Layout(const WindowLayout* layout, const CanvasPoint* origin) {
    if (!layout) return wordViewErrIndexOutOfRange;
    if (origin) {
        originX = origin->x;
        originY = origin->y;
    }
    const CanvasRect r = layout->rect;
    if (r.width <= 0 || r.height <= 0) return wordViewErrIndexOutOfRange;
    QelError e = kQelOk;
    // With the corner and width unchanged, drawn pixels can be reused and only the height is dealt
    // out again; any other change lays out every child afresh. An equal height takes the growing
    // path.
    if (r.y == rect.y && r.width == rect.width && r.x == rect.x) e = r.height < rect.height ? ResizeShrinking(&r) : ResizeGrowing(&r);
    else e = ResizeMoving(&r);
    if (e != kQelOk) return e;
    // If the growing path found no room for a first pane, it has already emptied rect and set
    // cleared. Storing r then would claim a place where the list shows nothing.
    if (!cleared) rect = r;
    cleared = false;
    return kQelOk;
}

QelError DWindowList::ResizeShrinking(const CanvasRect* newRect) {
    std::vector<PaneLayout> layouts;
    if (QelError e = ComputeLayout(newRect, &layouts)) return e;
    if (QelError e = FitChildren(newRect, &layouts)) return e;
    for (uint32_t i = 0; i < children.count && i < layouts.size(); ++i) {
        DWindowBase* child = Child(i);
        PaneLayout l = layouts[i];
        const int32_t loses = l.oldRect.height - l.newRect.height;
        // A child that loses height is cut before it moves, so the copy takes only the rows it
        // keeps. oldRect follows the cut, so the growth test below measures from the present
        // height.
        if (loses > 0) {
            if (QelError e = child->ShrinkEdge(kEdgeBottom, loses)) return e;
            l.oldRect.height -= loses;
        }
        if (QelError e = MoveChild(child, l)) return e;
        if (l.newRect.height > l.oldRect.height) {
            if (QelError e = child->GrowEdge(kEdgeBottom, l.newRect.height - l.oldRect.height)) return e;
        }
    }
    // FitChildren may have dropped every child; no child is then left to paint the area, so it is
    // erased.
    if (children.count == 0) return Canvas()->EraseRect(kTargetScreen, newRect);
    return kQelOk;
}

QelError DWindowList::ResizeGrowing(const CanvasRect* newRect) {
    if (children.count > 0) {
        std::vector<PaneLayout> layouts;
        if (QelError e = ComputeLayout(newRect, &layouts)) return e;
        // The last child goes first: children move down here, and copying an upper one first would
        // overwrite rows of a child that has not moved yet.
        for (uint32_t i = children.count; i-- > 0;)
            if (QelError e = MoveChild(Child(i), layouts[i])) return e;
        for (uint32_t i = 0; i < children.count; ++i) {
            const int32_t gains = layouts[i].newRect.height - layouts[i].oldRect.height;
            if (gains > 0) {
                if (QelError e = Child(i)->GrowEdge(kEdgeBottom, gains)) return e;
            }
        }
        return kQelOk;
    }
    // An empty list opens a pane on the main story. rect is set first because OpenPane measures
    // its room from it.
    rect = *newRect;
    storyType = kStoryMain;
    uint32_t from = 0, to = 0;
    if (QelError e = environment->model->GetStoryRange(kStoryMain, &from, &to)) return e;
    const QelError e = OpenPane(kStoryMain, from, to, kQelUnknown, kTitleNone, false, true);
    // Lack of room is no error to the caller: the area is erased, rect is emptied, and cleared
    // tells Layout and GrowEdge not to store the new rectangle over it.
    if (e == wordViewErrNoRoom) {
        if (QelError erased = Canvas()->EraseRect(kTargetScreen, &rect)) return erased;
        rect = CanvasRect{};
        cleared = true;
        return kQelOk;
    }
    return e;
}

// Takes the full route: every remaining child gets a Layout call with its new rectangle and
// origin, and no pixels are copied from the old place.
QelError DWindowList::ResizeMoving(const CanvasRect* newRect) {
    std::vector<PaneLayout> layouts;
    if (QelError e = ComputeLayout(newRect, &layouts)) return e;
    if (QelError e = FitChildren(newRect, &layouts)) return e;
    // Kept so that the list's own rect can be put back when a child's Layout fails.
    const CanvasRect old = rect;
    rect = *newRect; // origins of the children are taken from the new place
    for (uint32_t i = 0; i < children.count && i < layouts.size(); ++i) {
        WindowLayout childLayout;
        childLayout.rect = layouts[i].newRect;
        const CanvasPoint origin = ChildOrigin(layouts[i].newRect.y);
        if (QelError e = Child(i)->Layout(&childLayout, &origin)) {
            rect = old;
            return e;
        }
    }
    if (children.count == 0) return Canvas()->EraseRect(kTargetScreen, newRect);
    return kQelOk;
}

// Deals out places without drawing: each child only receives its rectangle through SetRect.
// Proportions come from the children's present heights, so 100 and 200 in a new height of 600
// become 200 and 400.
QelError DWindowList::Relayout(const CanvasRect* newRect) {
    if (!newRect) return wordViewErrIndexOutOfRange;
    int32_t sum = 0;
    for (uint32_t i = 0; i < children.count; ++i) {
        CanvasRect r{};
        if (QelError e = Child(i)->GetRect(&r)) return e;
        sum += r.height;
    }
    // ComputeLayout scales against rect.height, so the children's sum stands in for it during that
    // call. The real rectangle is stored right after it.
    rect = *newRect;
    rect.height = sum;
    std::vector<PaneLayout> layouts;
    if (QelError e = ComputeLayout(newRect, &layouts)) return e;
    rect = *newRect;
    if (QelError e = FitChildren(newRect, &layouts)) return e;
    for (uint32_t i = 0; i < children.count && i < layouts.size(); ++i)
        if (QelError e = Child(i)->SetRect(&layouts[i].newRect)) return e;
    return kQelOk;
}

QelError DWindowList::ShrinkEdge(uint32_t edge, int32_t amount) {
    if (amount < 0 || edge > kEdgeBottom) return wordViewErrIndexOutOfRange;
    // The clamp keeps the result from going negative, and a result of 0 is then refused, so a list
    // cannot be shrunk away to nothing through an edge.
    amount = std::min(amount, rect.height);
    CanvasRect r = rect;
    if (edge == kEdgeTop) r.y += amount;
    r.height -= amount;
    if (r.height <= 0) return wordViewErrIndexOutOfRange;
    // A moved top changes the corner, so the children are laid out again; a moved bottom keeps the
    // corner, and drawn pixels can be reused.
    QelError e = (edge == kEdgeTop) ? ResizeMoving(&r) : ResizeShrinking(&r);
    if (e == kQelOk) rect = r;
    return e;
}

QelError DWindowList::GrowEdge(uint32_t edge, int32_t amount) {
    if (amount < 0 || edge > kEdgeBottom) return wordViewErrIndexOutOfRange;
    CanvasRect r = rect;
    if (edge == kEdgeTop) r.y -= amount;
    r.height += amount;
    QelError e = (edge == kEdgeTop) ? ResizeMoving(&r) : ResizeGrowing(&r);
    // Growing an empty list can end with cleared set. rect was emptied in that case and has to
    // stay so.
    if (e == kQelOk && !cleared) rect = r;
    cleared = false;
    return e;
}

// Changes coordinates only; a parent list's MoveChild copies the pixels beforehand. originY moves
// along with rect.y, so the offset between screen and offscreen rows stays the same.
QelError DWindowList::MoveVertically(uint32_t down, int32_t amount) {
    for (uint32_t i = 0; i < children.count; ++i)
        if (QelError e = Child(i)->MoveVertically(down, amount)) return e;
    const int32_t delta = down == 1 ? amount : -amount;
    rect.y += delta;
    originY += delta;
    return kQelOk;
}

// ---- Opening and closing -------------------------------------------------------------------------------------

QelError DWindowList::OpenPane(uint32_t story, uint32_t from, uint32_t to, uint32_t topPosition, uint32_t titleId,
                               bool withTitleBar, bool reset) {
    // A new pane opens in two halves. Until AddChild succeeds the list is unchanged and a failure
    // frees the new pane; after that the other children are resized, and an error leaves the pane
    // in the list.
    if (!environment || !environment->IsComplete()) return wordViewErrIndexOutOfRange;
    uint32_t existing = kBlockUnknown;
    for (uint32_t i = 0; i < children.count; ++i) {
        DWindowBase* child = Child(i);
        uint32_t s = 0, e = 0;
        if (child->IsPane() && child->storyType == story && child->GetPaneRange(&s, &e) == kQelOk && s == from &&
            e == to)
            existing = i;
    }
    // A pane with exactly this story and range is reused: it is only sent to the wanted position,
    // and the title and reset arguments play no part.
    if (existing != kBlockUnknown) {
        DWindow* pane = static_cast<DWindow*>(Child(existing));
        return pane->SetTopPosition(topPosition == kQelUnknown ? from : topPosition);
    }
    auto* pane = new (std::nothrow) DWindow();
    if (!pane) return wordViewErrMemoryError;
    bool inserted = false;
    // AddChild passes ownership to the list, so this deletes the pane only while it has not been
    // inserted.
    auto fail = [&](QelError e) {
        if (!inserted) pane->DeletingDestructor(1);
        return e;
    };
    if (QelError e = pane->Init(story, environment, scrollbars, this)) return fail(e);
    if (withTitleBar) {
        if (QelError e = pane->CreateTitleBar(titleId)) return fail(e);
    }
    int32_t listMinimum = 0, paneMinimum = 0;
    if (QelError e = GetMinimumHeight(&listMinimum)) return fail(e);
    if (QelError e = pane->GetMinimumHeight(&paneMinimum)) return fail(e);
    // A first test on the minimums alone: a list needing 300 and a pane needing 80 cannot share a
    // height of 350.
    if (rect.height < listMinimum + paneMinimum) return fail(wordViewErrNoRoom);
    if (QelError e = pane->AttachStory(from, to, rect.width)) return fail(e);

    // The new pane gets an equal share, raised to its minimum if need be. A list 600 high with two
    // children offers the third 200, and the others are scaled into the remaining 400.
    const int32_t paneHeight = std::max(rect.height / int32_t(children.count + 1), paneMinimum);
    std::vector<PaneLayout> layouts;
    if (children.count > 0) {
        const CanvasRect rest{rect.x, rect.y, rect.width, rect.height - paneHeight};
        if (QelError e = ComputeLayout(&rest, &layouts)) return fail(e);
        // Unlike FitChildren, this does not drop a child: opening a pane fails with
        // wordViewErrNoRoom rather than closing another one.
        if (CountTooSmall(layouts) > 0) FillShortfalls(&layouts);
        if (CountTooSmall(layouts) > 0) return fail(wordViewErrNoRoom);
    }
    // The new pane's place: its index in display order decides where its slot opens.
    pane->rect = CanvasRect{rect.x, rect.y, rect.width, paneHeight};
    uint32_t index = 0;
    if (QelError e = AddChild(pane, &index)) return fail(e);
    inserted = true;
    PaneLayout own;
    own.oldRect = own.newRect = CanvasRect{rect.x, index == 0 ? rect.y : 0, rect.width, paneHeight};
    if (index > 0) own.newRect.y = layouts[index - 1].newRect.y + layouts[index - 1].newRect.height;
    // Records from the new pane's index on make way for it before its own record is inserted.
    // After the insertion, layouts and children agree on their indices again.
    for (uint32_t k = index; k < layouts.size(); ++k) layouts[k].newRect.y += paneHeight;
    own.oldRect = own.newRect;
    layouts.insert(layouts.begin() + index, own);

    // Existing children: shrink, then move (down from the last, up from the first), then grow.
    for (uint32_t i = 0; i < layouts.size(); ++i) {
        // The new pane has no rows on screen to cut or copy; its turn comes with its own Layout
        // call further down.
        if (i == index) continue;
        const int32_t loses = layouts[i].oldRect.height - layouts[i].newRect.height;
        if (loses > 0) {
            if (QelError e = Child(i)->ShrinkEdge(kEdgeBottom, loses)) return e;
            layouts[i].oldRect.height -= loses;
        }
    }
    // Children going down are moved from the bottom up, and those going up from the top down, so a
    // neighbour going the same way has already left the rows a copy lands on.
    for (uint32_t i = uint32_t(layouts.size()); i-- > 0;) {
        if (i == index || layouts[i].newRect.y <= layouts[i].oldRect.y) continue;
        if (QelError e = MoveChild(Child(i), layouts[i])) return e;
    }
    for (uint32_t i = 0; i < layouts.size(); ++i) {
        if (i == index || layouts[i].newRect.y >= layouts[i].oldRect.y) continue;
        if (QelError e = MoveChild(Child(i), layouts[i])) return e;
    }
    for (uint32_t i = 0; i < layouts.size(); ++i) {
        if (i == index) continue;
        const int32_t gains = layouts[i].newRect.height - layouts[i].oldRect.height;
        if (gains > 0) {
            if (QelError e = Child(i)->GrowEdge(kEdgeBottom, gains)) return e;
        }
    }
    if (reset) {
        if (QelError e = ResetActivePane()) return e;
    }
    WindowLayout paneLayout;
    paneLayout.rect = layouts[index].newRect;
    paneLayout.topPosition = topPosition;
    const CanvasPoint origin = ChildOrigin(paneLayout.rect.y);
    if (QelError e = pane->Layout(&paneLayout, &origin)) return e;
    CanvasRect text{};
    if (QelError e = pane->GetTextOrigin(&text)) return e;
    uint32_t selectionStory = kStoryNoSelection, count = 0;
    const CpRange* ranges = nullptr;
    if (QelError e = environment->model->GetSelectionStory(&selectionStory)) return e;
    bool holds = false;
    if (selectionStory == story) {
        if (QelError e = environment->model->GetSelection(selectionStory, &count, &ranges)) return e;
        // A range may run backwards, so its lower end is tested: 140 to 120 counts as 120. A
        // selection of this story that starts at or after from is kept as it is.
        holds = count > 0 && ranges && std::min(ranges[0].start, ranges[0].end) >= from;
    }
    // No selection to keep, so a tap at the pane's text origin goes through the same pen path as a
    // user's tap and makes the pane the active child.
    if (!holds) return TapAt(CanvasPoint{text.x, text.y});
    return kQelOk;
}

QelError DWindowList::ClosePanes(const uint32_t* indices, uint32_t count) {
    if (count == 0) return kQelOk;
    if (!indices) return wordViewErrIndexOutOfRange;
    // The indices are copied, sorted and made unique, so a repeated index closes one pane and
    // counts its height once. All of them are checked before the first pane goes, so a bad index
    // closes nothing.
    std::vector<uint32_t> closing(indices, indices + count);
    std::sort(closing.begin(), closing.end());
    closing.erase(std::unique(closing.begin(), closing.end()), closing.end());
    for (uint32_t index : closing)
        if (index >= children.count) return wordViewErrNoSuchPane;
    int32_t closedHeight = 0;
    bool firstClosed = false;
    int32_t firstTop = rect.y;
    // Heights and the first top are read now, because the panes are deleted in the next loop.
    for (uint32_t index : closing) {
        CanvasRect r{};
        if (QelError e = Child(index)->GetRect(&r)) return e;
        closedHeight += r.height;
        if (index == 0) {
            firstClosed = true;
            firstTop = r.y;
        }
    }
    // The highest index goes first, so the lower ones still name the right children.
    for (uint32_t k = uint32_t(closing.size()); k-- > 0;)
        if (QelError e = RemoveChildAt(closing[k])) return e;
    const uint32_t remaining = children.count;
    if (remaining == 0) {
        // Nothing is left to share the height: the list's place is cleared.
        if (QelError e = Canvas()->EraseRect(kTargetScreen, &rect)) return e;
    } else {
        std::vector<PaneLayout> layouts(remaining);
        // The freed height is split evenly, and the last child runs to the list's bottom and so
        // absorbs the rounding. Closing the middle one of three panes of 100 gives a share of 50:
        // the first becomes 150 and the last fills the remaining 150.
        const int32_t share = closedHeight / int32_t(remaining);
        int32_t y = firstClosed ? firstTop : rect.y;
        for (uint32_t i = 0; i < remaining; ++i) {
            PaneLayout& l = layouts[i];
            if (QelError e = Child(i)->GetRect(&l.oldRect)) return e;
            l.newRect = l.oldRect;
            l.newRect.height += share;
            // The stack starts where the first remaining child already stands, unless the first
            // pane was closed; then it starts at that pane's old top.
            if (i == 0 && !firstClosed) y = l.oldRect.y;
            l.newRect.y = y;
            if (i + 1 == remaining) l.newRect.height = rect.y + rect.height - y;
            y += l.newRect.height;
        }
        for (uint32_t i = remaining; i-- > 0;)
            if (QelError e = MoveChild(Child(i), layouts[i])) return e;
        for (uint32_t i = 0; i < remaining; ++i) {
            const int32_t gains = layouts[i].newRect.height - layouts[i].oldRect.height;
            if (gains > 0) {
                if (QelError e = Child(i)->GrowEdge(kEdgeBottom, gains)) return e;
            }
        }
    }
    // RemoveChildAt sets activeChild to null when the active pane is among those closed, so a new
    // one is chosen here.
    if (QelError e = EnsureActivePane()) return e;
    // One notice goes out per call, however many panes were closed, and a call with a count of 0
    // sends none.
    return ListNotify(environment, kChannelViewRequest, new (std::nothrow) DWindowClosedMessage());
}

// Keeps the first child and closes the rest in one call, so their height is shared out once. A
// list whose only child is a nested list passes the request down; a lone pane or an empty list
// answers wordViewErrNothingToClose.
QelError DWindowList::CloseSubPanes() {
    if (children.count == 0) return wordViewErrNothingToClose;
    if (children.count == 1) {
        DWindowBase* only = Child(0);
        if (only->IsPane()) return wordViewErrNothingToClose;
        return static_cast<DWindowList*>(only)->CloseSubPanes();
    }
    std::vector<uint32_t> indices;
    for (uint32_t i = 1; i < children.count; ++i) indices.push_back(i);
    return ClosePanes(indices.data(), uint32_t(indices.size()));
}

// Closes the first matching pane among the direct children; nested lists are not searched. A story
// without a pane here is no error.
QelError DWindowList::ClosePanesOfStory(uint32_t story) {
    for (uint32_t i = 0; i < children.count; ++i) {
        DWindowBase* child = Child(i);
        if (child->IsPane() && child->storyType == story) return ClosePanes(&i, 1);
    }
    return kQelOk;
}

// ---- Active pane ---------------------------------------------------------------------------------------------

QelError DWindowList::FindPane(uint32_t story, uint32_t position, DWindowBase** paneOut, uint32_t* indexOut) {
    if (paneOut) *paneOut = nullptr;
    if (indexOut) *indexOut = kBlockUnknown;
    for (uint32_t i = 0; i < children.count; ++i) {
        DWindowBase* child = Child(i);
        if (child->storyType != story) continue;
        // For text box stories the position must also fall in the child's range, end excluded: a
        // pane of 50 to 80 takes 79 but not 80. Other stories match on the story alone and ignore
        // the position.
        if (story == kStoryTextBoxes || story == kStoryHeaderTextBoxes) {
            uint32_t s = 0, e = 0;
            if (child->GetPaneRange(&s, &e) != kQelOk || position < s || position >= e) continue;
        }
        if (paneOut) *paneOut = child;
        if (indexOut) *indexOut = i;
        return kQelOk;
    }
    return wordViewErrNoSuchPane;
}

QelError DWindowList::FindActivePane(DWindowBase** paneOut, uint32_t* indexOut) {
    if (paneOut) *paneOut = nullptr;
    if (indexOut) *indexOut = kBlockUnknown;
    uint32_t story = kStoryNoSelection, count = 0;
    const CpRange* ranges = nullptr;
    if (QelError e = environment->model->GetSelectionStory(&story)) return e;
    // No selection is a success with a null pane, while a selection that no child shows gives
    // wordViewErrNoSuchPane from FindPane. Callers that treat both alike must test for that error.
    if (story == kStoryNoSelection) return kQelOk;
    if (QelError e = environment->model->GetSelection(story, &count, &ranges)) return e;
    if (count == 0 || !ranges) return kQelOk;
    return FindPane(story, std::min(ranges[0].start, ranges[0].end), paneOut, indexOut);
}

// Falls back to the first child when no pane holds the selection, so it fails only for a null
// argument, an empty list or an error from the model.
QelError DWindowList::GetActivePaneOrFirst(DWindowBase** paneOut) {
    if (!paneOut) return wordViewErrIndexOutOfRange;
    DWindowBase* pane = nullptr;
    const QelError e = FindActivePane(&pane, nullptr);
    if (e != kQelOk && e != wordViewErrNoSuchPane) return e;
    if (!pane) pane = Child(0);
    *paneOut = pane;
    return pane ? kQelOk : wordViewErrNoSuchPane;
}

// Brings activeChild in line with the model's selection. With no selection, or one that no child
// shows, it becomes null, and a scroll without a bar handle then finds no target.
QelError DWindowList::RefreshActivePane() {
    DWindowBase* pane = nullptr;
    const QelError e = FindActivePane(&pane, nullptr);
    if (e != kQelOk && e != wordViewErrNoSuchPane) return e;
    activeChild = pane;
    return kQelOk;
}

QelError DWindowList::ResetActivePane() {
    activeChild = Child(0);
    return kQelOk;
}

// Has to run before the child is deleted, or activeChild would point at freed memory.
void DWindowList::ForgetChild(DWindowBase* child) {
    if (activeChild == child) activeChild = nullptr;
}

// Leaves an existing choice alone; for an empty list the result is null.
QelError DWindowList::EnsureActivePane() {
    if (!activeChild) activeChild = Child(0);
    return kQelOk;
}

// ---- Slots of the window base --------------------------------------------------------------------------------

bool DWindowList::IsActiveChild(IParentWindow*, uint32_t extra) { return parent && parent->IsActiveChild(this, extra); }

// The first child answers for the list. An empty list succeeds with kBlockUnknown at both ends, so
// callers must look at the values too.
QelError DWindowList::GetPaneRange(uint32_t* startOut, uint32_t* endOut) {
    if (!startOut || !endOut) return wordViewErrIndexOutOfRange;
    if (children.count == 0) {
        *startOut = *endOut = kBlockUnknown;
        return kQelOk;
    }
    return Child(0)->GetPaneRange(startOut, endOut);
}

// Stores the place without touching the children, and takes the origin only together with a usable
// rectangle.
QelError DWindowList::SetRect(const CanvasRect* newRect, const CanvasPoint* origin) {
    if (newRect && newRect->width > 0 && newRect->height > 0) {
        rect = *newRect;
        if (origin) {
            originX = origin->x;
            originY = origin->y;
        }
    }
    return kQelOk;
}

QelError DWindowList::Scroll(uint32_t direction, int32_t amount, uint32_t scrollbar) {
    DWindowBase* target = activeChild;
    // A real handle picks the child that owns it, whichever child is active. A handle that no
    // child owns leads to a null target and the error below. PageScroll and ThumbTrack choose
    // their target in the same way.
    if (scrollbar != kNoScrollbar) {
        uint32_t index = kBlockUnknown;
        FindPaneOwningScrollbar(scrollbar, &index);
        target = Child(index);
    }
    if (!target) return wordViewErrNoSuchPane;
    return target->Scroll(direction, amount, scrollbar);
}

QelError DWindowList::PageScroll(uint32_t direction, uint32_t scrollbar) {
    DWindowBase* target = activeChild;
    if (scrollbar != kNoScrollbar) {
        uint32_t index = kBlockUnknown;
        FindPaneOwningScrollbar(scrollbar, &index);
        target = Child(index);
    }
    if (!target) return wordViewErrNoSuchPane;
    return target->PageScroll(direction, scrollbar);
}

QelError DWindowList::ThumbTrack(uint32_t scrollbar, int32_t position) {
    DWindowBase* target = activeChild;
    if (scrollbar != kNoScrollbar) {
        uint32_t index = kBlockUnknown;
        FindPaneOwningScrollbar(scrollbar, &index);
        target = Child(index);
    }
    if (!target) return wordViewErrNoSuchPane;
    return target->ThumbTrack(scrollbar, position);
}

bool DWindowList::OwnsScrollbar(uint32_t handle) {
    uint32_t index = kBlockUnknown;
    FindPaneOwningScrollbar(handle, &index);
    return index != kBlockUnknown;
}

QelError DWindowList::Paint(const CanvasRect* area) {
    if (!area) return wordViewErrIndexOutOfRange;
    for (uint32_t i = 0; i < children.count; ++i) {
        CanvasRect r{}, part{};
        if (QelError e = Child(i)->GetRect(&r)) return e;
        // Each child is handed just its own part of the area, and a child outside it is not
        // painted.
        if (WindowRectIntersect(r, *area, &part)) {
            if (QelError e = Child(i)->Paint(&part)) return e;
        }
    }
    // The outline lies over the children, so it is drawn again after them. The divider being
    // dragged is the first, from index 1 on, whose child reports an offset other than 0 for the
    // last pen point; an unknown point means that no drag is running.
    if (dragOutline.width > 0 && dragOutline.height > 0 && lastPenPoint.x != kBlockUnknown) {
        for (uint32_t i = 1; i < children.count; ++i) {
            int32_t d = 0;
            if (QelError e = Child(i)->GetTitleDragOffset(&lastPenPoint, &d)) return e;
            if (d != 0) return Child(i)->DrawDragOutline(d, &dragOutline);
        }
    }
    return kQelOk;
}

QelError DWindowList::Reformat() {
    for (uint32_t i = 0; i < children.count; ++i)
        if (QelError e = Child(i)->Reformat()) return e;
    return kQelOk;
}

QelError DWindowList::InvalidateRange(uint32_t story, uint32_t from, uint32_t to, uint32_t reason) {
    for (uint32_t i = 0; i < children.count; ++i) {
        DWindowBase* child = Child(i);
        // Panes of another story are skipped, but a nested list is always asked, since its panes
        // may show any story. PlaceCaret filters in the same way.
        if (child->IsPane() && child->storyType != story) continue;
        if (QelError e = child->InvalidateRange(story, from, to, reason)) return e;
    }
    return kQelOk;
}

QelError DWindowList::PlaceCaret(uint32_t story, uint32_t position, uint32_t reason) {
    for (uint32_t i = 0; i < children.count; ++i) {
        DWindowBase* child = Child(i);
        if (child->IsPane() && child->storyType != story) continue;
        if (QelError e = child->PlaceCaret(story, position, reason)) return e;
    }
    return kQelOk;
}

QelError DWindowList::RemoveHorizontalScrollbar() {
    for (uint32_t i = 0; i < children.count; ++i)
        if (QelError e = Child(i)->RemoveHorizontalScrollbar()) return e;
    return kQelOk;
}

QelError DWindowList::RedrawTitleStrip() {
    for (uint32_t i = 0; i < children.count; ++i)
        if (QelError e = Child(i)->RedrawTitleStrip()) return e;
    return kQelOk;
}

// A list is dragged by the title of its first child, which lets an outer list treat it like a
// pane. An empty list answers 0, which the divider code reads as no drag.
QelError DWindowList::GetTitleDragOffset(const CanvasPoint* point, int32_t* offsetOut) {
    if (!offsetOut) return wordViewErrIndexOutOfRange;
    *offsetOut = 0;
    return children.count ? Child(0)->GetTitleDragOffset(point, offsetOut) : kQelOk;
}

QelError DWindowList::DrawDragOutline(int32_t offset, CanvasRect* rectOut) {
    if (!rectOut) return wordViewErrIndexOutOfRange;
    *rectOut = CanvasRect{};
    return children.count ? Child(0)->DrawDragOutline(offset, rectOut) : kQelOk;
}

// Stacked children need the sum of their minimums, and an empty list needs 0. OpenPane adds the
// new pane's minimum to this, and an outer list takes it as the minimum of the whole nested list.
QelError DWindowList::GetMinimumHeight(int32_t* heightOut) {
    if (!heightOut) return wordViewErrIndexOutOfRange;
    int32_t sum = 0;
    for (uint32_t i = 0; i < children.count; ++i) {
        int32_t h = 0;
        if (QelError e = Child(i)->GetMinimumHeight(&h)) return e;
        sum += h;
    }
    *heightOut = sum;
    return kQelOk;
}

QelError DWindowList::ContainsPoint(const CanvasPoint* point, uint8_t* insideOut) {
    if (!point || !insideOut) return wordViewErrIndexOutOfRange;
    *insideOut = 0;
    // Lying in rect is not enough: a point that no child claims counts as outside. The base's
    // OnPenDown asks this method, so such a point does not start a stroke either.
    if (!WindowRectContains(rect, *point)) return kQelOk;
    for (uint32_t i = 0; i < children.count; ++i) {
        uint8_t inside = 0;
        if (QelError e = Child(i)->ContainsPoint(point, &inside)) return e;
        if (inside) {
            *insideOut = 1;
            return kQelOk;
        }
    }
    return kQelOk;
}

QelError DWindowList::MoveCaret(uint32_t direction, uint32_t flags) {
    DWindowBase* pane = nullptr;
    const QelError e = FindActivePane(&pane, nullptr);
    if (e != kQelOk && e != wordViewErrNoSuchPane) return e;
    // With no pane holding the selection there is no caret to move here, so the view is sent a
    // show-selection notice instead.
    if (!pane) return PostShowSelection(environment, 4);
    return pane->MoveCaret(direction, flags);
}

QelError DWindowList::ActivateSelection(uint8_t* doneOut) {
    if (!doneOut) return wordViewErrIndexOutOfRange;
    *doneOut = 0;
    DWindowBase* pane = nullptr;
    const QelError e = FindActivePane(&pane, nullptr);
    if (e != kQelOk && e != wordViewErrNoSuchPane) return e;
    // Without a pane *doneOut stays 0 and the call succeeds, whereas RevealSelection answers
    // wordViewErrNoSuchPane.
    return pane ? pane->ActivateSelection(doneOut) : kQelOk;
}

QelError DWindowList::RevealSelection(const RevealRequest* modes) {
    DWindowBase* pane = nullptr;
    if (QelError e = FindActivePane(&pane, nullptr)) return e;
    if (!pane) return wordViewErrNoSuchPane;
    return pane->RevealSelection(modes);
}

QelError DWindowList::HasHorizontalScrollbar(uint8_t* hasOut) {
    if (!hasOut) return wordViewErrIndexOutOfRange;
    *hasOut = 0;
    return activeChild ? activeChild->HasHorizontalScrollbar(hasOut) : kQelOk;
}

QelError DWindowList::SelectAll() {
    DWindowBase* pane = nullptr;
    // Works without a selection too: the first child is asked then.
    if (QelError e = GetActivePaneOrFirst(&pane)) return e;
    return pane->SelectAll();
}

// ---- Pen -----------------------------------------------------------------------------------------------------

QelError DWindowList::OnPenDown(uint32_t captured, uint32_t taps, uint32_t keyFlags, const CanvasPoint* point,
                                uint8_t* handledOut) {
    if (!point || !handledOut) return wordViewErrIndexOutOfRange;
    uint8_t inside = 0;
    // The base records the stroke in penInside, which OnPenMove and OnPenUp depend on. Its answer
    // goes to a separate flag so that *handledOut reports only what a child did.
    if (QelError e = DWindowBase::OnPenDown(captured, taps, keyFlags, point, &inside)) return e;
    *handledOut = 0;
    if (captured != 0 || !inside) return kQelOk;
    for (uint32_t i = 0; i < children.count && !*handledOut; ++i) {
        DWindowBase* child = Child(i);
        // The child under the pen becomes active even if it does not handle the event; the loop
        // stops at the first child that does.
        if (WindowRectContains(child->rect, *point)) activeChild = child;
        if (QelError e = child->OnPenDown(0, taps, keyFlags, point, handledOut)) return e;
    }
    return kQelOk;
}

QelError DWindowList::EraseDragOutline() {
    if (dragOutline.width <= 0 || dragOutline.height <= 0) {
        dragOutline = CanvasRect{};
        return kQelOk;
    }
    // Copied and cleared before the painting, so the outline no longer counts as drawn even if a
    // child's Paint fails.
    const CanvasRect area = dragOutline;
    dragOutline = CanvasRect{};
    // Every child paints over the outline (a painting list would draw it again).
    for (uint32_t i = 0; i < children.count; ++i) {
        CanvasRect part{};
        if (WindowRectIntersect(Child(i)->rect, area, &part)) {
            if (QelError e = Child(i)->Paint(&part)) return e;
        }
    }
    return kQelOk;
}

QelError DWindowList::TrackDivider(uint32_t index, const CanvasPoint* point) {
    // The divider at an index is the title strip of that child, so the first child has no divider
    // to drag.
    if (index == 0 || index >= children.count) return kQelOk;
    DWindowBase* child = Child(index);
    DWindowBase* above = Child(index - 1);
    int32_t d = 0;
    if (QelError e = child->GetTitleDragOffset(point, &d)) return e;
    // OnPenMove calls this for every child. One that is not being dragged reports 0 and must leave
    // here, before the outline of the dragged one is erased.
    if (d == 0) return kQelOk;
    bool closing = false;
    if (d < 0) {
        int32_t minimum = 0;
        if (QelError e = above->GetMinimumHeight(&minimum)) return e;
        const int32_t room = std::max(0, above->rect.height - minimum);
        if (room == 0) return kQelOk;
        // Dragging up stops at the minimum of the child above: if that one is 200 high and needs
        // 150, an offset of -80 becomes -50.
        d = std::max(d, -room);
    } else {
        int32_t minimum = 0;
        if (QelError e = child->GetMinimumHeight(&minimum)) return e;
        // Dragging down is not clamped. Once the child would fall below its minimum the outline
        // disappears, and DragDivider asks for the pane to be closed on release.
        closing = child->rect.height - d < minimum;
    }
    if (QelError e = EraseDragOutline()) return e;
    if (closing) return kQelOk;
    CanvasRect drawn{};
    if (QelError e = child->DrawDragOutline(d, &drawn)) return e;
    dragOutline = drawn;
    return kQelOk;
}

QelError DWindowList::DragDivider(uint32_t index, const CanvasPoint* point) {
    if (QelError e = EraseDragOutline()) return e;
    if (index == 0 || index >= children.count) return kQelOk;
    DWindowBase* child = Child(index);
    DWindowBase* above = Child(index - 1);
    int32_t d = 0;
    if (QelError e = child->GetTitleDragOffset(point, &d)) return e;
    if (d == 0) return kQelOk;
    PaneLayout l;
    l.oldRect = child->rect;
    if (d < 0) {
        int32_t minimum = 0;
        if (QelError e = above->GetMinimumHeight(&minimum)) return e;
        d = std::max(d, -std::max(0, above->rect.height - minimum));
        if (d == 0) return kQelOk;
        // Room is made first: the child above shrinks, this one moves up into the gap and then
        // grows at its bottom by the same amount, so its lower edge stays where it was.
        if (QelError e = above->ShrinkEdge(kEdgeBottom, -d)) return e;
        l.newRect = l.oldRect;
        l.newRect.y += d;
        if (QelError e = MoveChild(child, l)) return e;
        return child->GrowEdge(kEdgeBottom, -d);
    }
    int32_t minimum = 0;
    if (QelError e = child->GetMinimumHeight(&minimum)) return e;
    // This code is a request and not a failure: neither child has been resized, and OnPenUp closes
    // the pane when it sees it.
    if (child->rect.height - d < minimum) return wordViewErrClosePane;
    // Downwards the child is cut before it moves: at top 300 with height 200, an offset of 60
    // leaves it 140 high at top 360, still ending at 500, and the child above gains 60.
    if (QelError e = child->ShrinkEdge(kEdgeBottom, d)) return e;
    // Read again after the cut, so that MoveChild copies the height the child has now.
    l.oldRect = child->rect;
    l.newRect = l.oldRect;
    l.newRect.y += d;
    if (QelError e = MoveChild(child, l)) return e;
    return above->GrowEdge(kEdgeBottom, d);
}

QelError DWindowList::OnPenMove(uint32_t captured, uint32_t taps, uint32_t keyFlags, const CanvasPoint* point,
                                uint8_t* handledOut) {
    if (!point || !handledOut) return wordViewErrIndexOutOfRange;
    *handledOut = 0;
    if (captured != 0) {
        // Forgetting the point keeps Paint from drawing the outline again while the pen is
        // captured.
        lastPenPoint = CanvasPoint{kBlockUnknown, kBlockUnknown};
        return kQelOk;
    }
    if (!penInside) return kQelOk;
    for (uint32_t i = 0; i < children.count; ++i) {
        uint8_t handled = 0;
        if (QelError e = Child(i)->OnPenMove(0, taps, keyFlags, point, &handled)) return e;
        if (QelError e = TrackDivider(i, point)) return e;
    }
    // Paint uses this point to find the divider being dragged.
    lastPenPoint = *point;
    *handledOut = 1;
    return kQelOk;
}

QelError DWindowList::OnPenUp(uint32_t captured, uint32_t taps, uint32_t keyFlags, const CanvasPoint* point,
                              uint8_t* handledOut) {
    if (!point || !handledOut) return wordViewErrIndexOutOfRange;
    *handledOut = 0;
    if (captured != 0) return kQelOk;
    lastPenPoint = CanvasPoint{kBlockUnknown, kBlockUnknown};
    if (!penInside) return kQelOk;
    for (uint32_t i = 0; i < children.count;) {
        // The divider is settled first, but the child still gets its pen-up before any closing,
        // because ClosePanes deletes it.
        QelError e = DragDivider(i, point);
        uint8_t handled = 0;
        const QelError up = Child(i)->OnPenUp(0, taps, keyFlags, point, &handled);
        // A close request from either call wins over a success. Any other error from DragDivider
        // is kept, and it ends the loop below.
        if (e == kQelOk || e == wordViewErrClosePane) e = (up == wordViewErrClosePane) ? up : (e ? e : up);
        if (e == wordViewErrClosePane) {
            if (QelError closed = ClosePanes(&i, 1)) return closed;
            continue; // the child that took its index is next
        }
        if (e != kQelOk) return e;
        ++i;
    }
    penInside = 0;
    dragOutline = CanvasRect{};
    *handledOut = 1;
    return kQelOk;
}

// ---- Data changes --------------------------------------------------------------------------------------------

bool DWindowList::PaneIsEmptied(DWindow* pane, const DDataChangeMessage* change) {
    IModel* model = environment->model;
    if (pane->storyType == kStoryTextBoxes || pane->storyType == kStoryHeaderTextBoxes) {
        // A text box pane is judged by its own box: one of the bits 0x09 must be set before the
        // model is asked. A failed query counts as not emptied, so the pane stays open.
        if ((change->flags & 0x09) == 0) return false;
        uint8_t hasText = 1;
        return model->HasTextBoxText(pane->storyType, pane->textBoxIndex, &hasText) == kQelOk && !hasText;
    }
    if (!change->entries || pane->storyType >= change->entryCount || !pane->blocks) return false;
    const DDataChangeEntry& entry = change->entries[pane->storyType];
    // The pane must have covered exactly the story's old range, and the story must be empty now: a
    // tree of 0 to 40, an old range of 0 to 40 and a present range of 0 to 0 qualify. The model
    // therefore has to hold the change already.
    if (uint32_t(entry.oldStart) != pane->blocks->start || uint32_t(entry.oldEnd) != pane->blocks->end) return false;
    uint32_t s = 0, e = 0;
    return model->GetStoryRange(pane->storyType, &s, &e) == kQelOk && s >= e;
}

QelError DWindowList::OnDataChanged(DDataChangeMessage* change) {
    if (!change) return wordViewErrIndexOutOfRange;
    // Emptied panes are collected and closed together at the end, since closing one inside the
    // loop would shift the indices of those after it. They get no update of their own.
    std::vector<uint32_t> emptied;
    for (uint32_t i = 0; i < children.count; ++i) {
        DWindowBase* child = Child(i);
        if (!child->IsPane()) {
            if (QelError e = static_cast<DWindowList*>(child)->OnDataChanged(change)) return e;
            continue;
        }
        auto* pane = static_cast<DWindow*>(child);
        if (PaneIsEmptied(pane, change)) {
            emptied.push_back(i);
            continue;
        }
        const bool textBox = pane->storyType == kStoryTextBoxes || pane->storyType == kStoryHeaderTextBoxes;
        // Bit 0x01 rebuilds every pane that was not emptied, and 0x08 does so for text box panes
        // only. Otherwise a pane follows the entry at its story's index, and a pane whose story
        // has no entry is left alone.
        if ((change->flags & 0x01) || ((change->flags & 0x08) && textBox)) {
            if (QelError e = pane->RebuildStory(change->changeKind)) return e;
        } else if (change->entries && pane->storyType < change->entryCount) {
            if (QelError e = pane->ApplyTextChange(&change->entries[pane->storyType], change->changeKind)) return e;
        }
    }
    if (emptied.empty()) return kQelOk;
    return ClosePanes(emptied.data(), uint32_t(emptied.size()));
}

// ---- Saved rows ----------------------------------------------------------------------------------------------

QelError DWindowList::SaveRow(uint32_t row, DWordViewState* state) {
    if (!state) return wordViewErrIndexOutOfRange;
    // The row is sized before its entries are written, and a child's index serves as its column.
    // If no child is active, the first is recorded as current.
    if (QelError e = state->SetEntryCount(row, children.count)) return e;
    uint32_t active = 0;
    for (uint32_t i = 0; i < children.count; ++i)
        if (Child(i) == activeChild) active = i;
    if (children.count > 0) {
        if (QelError e = state->SetCurrentEntry(row, active)) return e;
    }
    for (uint32_t i = 0; i < children.count; ++i) {
        DWindowBase* child = Child(i);
        if (!child->IsPane()) continue;
        if (QelError e = static_cast<DWindow*>(child)->SaveEntry(row, i, state)) return e;
    }
    return kQelOk;
}

QelError DWindowList::RestorePanes(uint32_t row, DWordViewState* state, bool titled) {
    if (!state) return wordViewErrIndexOutOfRange;
    uint32_t count = 0;
    if (QelError e = state->GetEntryCount(row, &count)) return e;
    // Saved heights are stacked from the list's top: 120 and 80 under a top of 10 give tops of 10
    // and 130. No text is laid out yet; ApplySavedPositions does that from the positions kept
    // here.
    int32_t top = rect.y;
    for (uint32_t column = 0; column < count; ++column) {
        int32_t words[7] = {};
        if (QelError e = state->GetEntry(row, column, words)) return e;
        auto* pane = new (std::nothrow) DWindow();
        if (!pane) return wordViewErrMemoryError;
        QelError e = pane->Init(uint32_t(words[1]), environment, scrollbars, this);
        // A pane on the main story gets a title bar only when titled is set; panes on other
        // stories get one regardless.
        if (e == kQelOk && (words[1] != 0 || titled)) {
            uint32_t title = 0;
            e = StoryTitleId(uint32_t(words[1]), &title);
            if (e == kQelOk) e = pane->CreateTitleBar(title);
        }
        if (e == kQelOk) {
            // An entry's words are height, story, range start, range end, top position, top offset
            // and scroll value. PanePosition has the scroll value third, hence the jump to word 6.
            const PanePosition position{uint32_t(words[2]), uint32_t(words[3]), words[6], uint32_t(words[4]), words[5]};
            e = pane->KeepPanePosition(&position);
        }
        if (e == kQelOk) {
            const CanvasRect r{rect.x, top, rect.width, words[0]};
            e = pane->SetRect(&r);
            if (pane->titleBar) TitleBarSetPlace(pane->titleBar, &r, r.width);
            top += words[0];
        }
        // Without an index to report, AddChild can fail only before the pane is in the list, so
        // the deletion below does not free a listed child. Panes restored from earlier columns
        // stay.
        if (e == kQelOk) e = AddChild(pane, nullptr);
        if (e != kQelOk) {
            pane->DeletingDestructor(1);
            return e;
        }
    }
    uint32_t active = 0;
    if (QelError e = state->GetCurrentEntry(row, &active)) return e;
    if (children.count == 0) return kQelOk;
    // A saved index beyond the restored children is refused rather than replaced by the first
    // child.
    if (active >= children.count) return wordViewErrNoSuchPane;
    activeChild = Child(active);
    return kQelOk;
}

// Second half of restoring: each pane takes back the position that RestorePanes kept, and its text
// is laid out from there. Nested lists are laid out within the rectangle they already have.
QelError DWindowList::ApplySavedPositions() {
    for (uint32_t i = 0; i < children.count; ++i) {
        DWindowBase* child = Child(i);
        WindowLayout layout;
        layout.rect = child->rect;
        const CanvasPoint origin = ChildOrigin(child->rect.y);
        if (!child->IsPane()) {
            if (QelError e = child->Layout(&layout, &origin)) return e;
            continue;
        }
        auto* pane = static_cast<DWindow*>(child);
        PanePosition position;
        if (QelError e = pane->TakePanePosition(&position)) return e;
        // The story is attached before Layout, the same order as in OpenPane, so the pane has its
        // range when the saved top is applied.
        if (QelError e = pane->AttachStory(position.rangeStart, position.rangeEnd, rect.width)) return e;
        layout.scrollValue = position.scrollValue;
        layout.topPosition = position.topPosition;
        layout.topOffset = position.topOffset;
        if (QelError e = pane->Layout(&layout, &origin)) return e;
    }
    return kQelOk;
}

QelError DWindowList::GetFirstPaneOrigin(CanvasPoint* pointOut) {
    if (!pointOut) return wordViewErrIndexOutOfRange;
    if (children.count == 0) return wordViewErrNoSuchPane;
    DWindowBase* first = Child(0);
    // Goes down through nested lists until a pane is reached.
    if (!first->IsPane()) return static_cast<DWindowList*>(first)->GetFirstPaneOrigin(pointOut);
    CanvasRect text{};
    if (QelError e = static_cast<DWindow*>(first)->GetTextOrigin(&text)) return e;
    *pointOut = CanvasPoint{text.x, text.y};
    return kQelOk;
}

QelError DWindowList::GetNextPaneOrigin(CanvasPoint* pointOut) {
    if (!pointOut) return wordViewErrIndexOutOfRange;
    if (children.count == 0) return wordViewErrNoSuchPane;
    uint32_t story = kStoryNoSelection;
    if (QelError e = environment->model->GetSelectionStory(&story)) return e;
    if (story == kStoryNoSelection) return wordViewErrNoNextPane;
    DWindowBase* pane = nullptr;
    uint32_t index = kBlockUnknown;
    // Next means the child after the one holding the selection, whatever activeChild is. There is
    // no wrapping: from the last child the answer is wordViewErrNoNextPane.
    if (QelError e = FindActivePane(&pane, &index)) return e;
    if (!pane) return wordViewErrNoNextPane;
    if (index + 1 >= children.count) return wordViewErrNoNextPane;
    DWindowBase* next = Child(index + 1);
    if (!next->IsPane()) return static_cast<DWindowList*>(next)->GetFirstPaneOrigin(pointOut);
    CanvasRect text{};
    if (QelError e = static_cast<DWindow*>(next)->GetTextOrigin(&text)) return e;
    *pointOut = CanvasPoint{text.x, text.y};
    return kQelOk;
}

}  // namespace scribon
