// The slide view: one slide as a picture, scrolled over, turning to the neighbouring slide at its edges.
#include "slides/views/render/DPresSlideView.h"

#include "slides/model/IModel.h"
#include "slides/model/IPlatformExtender.h"
#include "slides/model/viewstate/ViewState.h"
#include "slides/views/DWinCanvasManager.h"
#include "slides/views/ViewContext.h"
#include "slides/views/render/DPowerPointSlideRendering.h"
#include "slides/views/render/PresObjectCache.h"

#include <new>

namespace vistrel {

DPresSlideView::~DPresSlideView() {
    if (windowCanvas) windowCanvas->Release();
    if (pictureCanvas) pictureCanvas->Release();
    if (renderer) renderer->Release();
    if (objectCache) objectCache->Release();
    if (slide) slide->Release();
    if (fontManager) fontManager->Release();
    if (model) model->Release();
}

uint32_t DPresSlideView::AddRef() { return uint32_t(++referenceCount); }

uint32_t DPresSlideView::Release() {
    if (--referenceCount <= 0) {
        DeletingDestructor(1);
        return 0;
    }
    return uint32_t(referenceCount);
}

void DPresSlideView::DeletingDestructor(uint32_t flags) {
    if (flags & 1) delete this;
    else this->~DPresSlideView();
}

DCanvasManager* DPresSlideView::CanvasManager() const {
    if (!context || !context->platformExtender) return nullptr;
    return context->platformExtender->GetCanvasManager();
}

QelError DPresSlideView::Initialize(IModel* newModel, const QelRect* viewRect, const QelRect*, ViewContext* viewContext,
                                    DPowerPointFlattener*, DPowerPointFlattener*, PresObjectCache* cache,
                                    uint32_t index) {
    if (!cache || !newModel) return generalErrNULLPointer;
    newModel->AddRef();
    if (model) model->Release();
    model = newModel;
    slideIndex = index;
    cache->AddRef();
    if (objectCache) objectCache->Release();
    objectCache = cache;
    context = viewContext;
    if (viewRect) view = *viewRect;
    DCanvasManager* manager = CanvasManager();
    if (!manager) return generalErrNULLPointer;
    if (fontManager) {
        fontManager->Release();
        fontManager = nullptr;
    }
    return manager->GetFontManager(&fontManager);
}

QelError DPresSlideView::SetMetrics(const QelRect* viewRect) {
    if (!viewRect || viewRect->width <= 0 || viewRect->height <= 0) return ssViewErrInvalidParam;
    if (viewRect->x != view.x || viewRect->width != view.width) offsetX = 0;
    if (viewRect->y != view.y || viewRect->height != view.height) offsetY = 0;
    view = *viewRect;
    ready = false;
    if (windowCanvas) {
        windowCanvas->Release();
        windowCanvas = nullptr;
    }
    return kQelOk;
}

QelError DPresSlideView::GetViewState(ViewState* state) {
    if (!state) return generalErrNULLPointer;
    state->SetViewCode(kViewCodeSlide);
    state->SetSlideIndex(GetCurrentSlideIndex());
    state->SetSlideOrigin(offsetX, offsetY);
    return kQelOk;
}

QelError DPresSlideView::SetViewState(const ViewState* state) {
    if (!state) return generalErrNULLPointer;
    state->GetSlideOrigin(&offsetX, &offsetY);
    // A saved origin is a place in a picture: it never lies before the picture's start.
    if (offsetX < 0) offsetX = 0;
    if (offsetY < 0) offsetY = 0;
    return kQelOk;
}

uint32_t DPresSlideView::GetViewCode() { return kViewCodeSlide; }

bool DPresSlideView::HasAdjacentSlide(uint32_t direction) {
    if (direction == 0) return slideIndex != 0;
    if (direction != 1 || !model) return false;
    uint16_t count = 0;
    if (model->GetSlideCount(&count, 0) != kQelOk) return false;
    return int64_t(slideIndex) < int64_t(count) - 1;
}

QelError DPresSlideView::SelectSlide(uint32_t index) {
    uint32_t id = 0;
    QelError error = model->GetSlideId(index, &id, 0);
    bool slideLevel = true;
    if (error == kQelOk && id != kPresNotFound) {
        ISlide* s = nullptr;
        error = model->GetSlide(id, &s);
        if (error == kQelOk && s) {
            uint32_t count = 0;
            error = s->GetTextObjectCount(&count);
            uint32_t counted = 0;
            for (uint32_t i = 0; error == kQelOk && i < count; ++i) {
                uint32_t type = 0, flags = 0;
                error = s->GetTextType(i, &type);
                if (error == kQelOk) error = s->GetTextObjectFlags(i, &flags);
                if (error == kQelOk && ((flags & 1) || type == kTextTypeOther)) ++counted;
            }
            slideLevel = counted == count;
            s->Release();
        }
    }
    if (error != kQelOk) return error;
    const uint16_t text = slideLevel ? kPresWholeSlide : 0;
    const PresSelection selection{uint16_t(index), text, 0, uint16_t(index), text, 0};
    return model->SetSelection(&selection);
}

QelError DPresSlideView::LayOut(uint32_t index) {
    if (!model) return generalErrNULLPointer;
    if (QelError e = SelectSlide(index)) return e;
    uint32_t id = 0;
    if (QelError e = model->GetSlideId(uint16_t(index), &id, 0)) return e;
    QelError error = kQelOk;
    if (id != slideId) {
        ready = false;
        if (slide) slide->Release();
        slide = nullptr;
        slideId = 0;
        error = model->GetSlide(id, &slide);
        if (error == kQelOk) {
            slideId = id;
            if (!renderer) renderer = new (std::nothrow) DPowerPointSlideRendering();
            if (!renderer) error = generalErrMemoryError;
            else
                error = renderer->Initialize(fontManager, context ? context->platformExtender : nullptr, objectCache,
                                             model, slide);
        }
    }
    slideIndex = index;
    if (error != kQelOk) return error;

    DCanvasManager* manager = CanvasManager();
    if (!manager) {
        ready = false;
        return generalErrNULLPointer;
    }
    int32_t width = 0, height = 0;
    // The picture takes the deck's own shape (a 16:9 deck is not drawn at the top of a 4:3 picture); a
    // deck that cannot tell its size is drawn as the standard 4:3.
    if (!slide || slide->GetSlideSize(&width, &height) != kQelOk) width = height = 0;
    (void)manager->SetSlideProportions(width, height);
    if (ready && manager->GetSlideSize(&width, &height) == kQelOk && width == pictureWidth && height == pictureHeight)
        return kQelOk;
    ready = false;
    if (pictureCanvas) {
        pictureCanvas->Release();
        pictureCanvas = nullptr;
    }
    if (!windowCanvas) error = manager->GetCanvas(&windowCanvas, 1, view.width, view.height);
    if (error == kQelOk) error = manager->GetSlideSize(&width, &height);
    if (error == kQelOk) {
        if (width < pictureWidth || height < pictureHeight) offsetX = offsetY = 0;
        pictureWidth = width;
        pictureHeight = height;
        error = manager->GetCanvas(&pictureCanvas, 0, width, height);
    }
    // The manager answers 0 also when it could not make the picture: without one there is nothing to
    // paint from, and the view must not claim to be ready.
    if (error == kQelOk && !pictureCanvas) error = generalErrMemoryError;
    if (error == kQelOk && renderer) {
        error = renderer->SetCanvas(pictureCanvas, uint16_t(width), uint16_t(height));
        if (error == kQelOk) error = renderer->Draw();
    }
    if (error == kQelOk) ready = true;
    return error;
}

QelError DPresSlideView::FillMargins(const QelRect& d) {
    if (!windowCanvas) {
        DCanvasManager* manager = CanvasManager();
        if (!manager) return generalErrNULLPointer;
        if (QelError e = manager->GetCanvas(&windowCanvas, 1, view.width, view.height)) return e;
        if (!windowCanvas) return generalErrNULLPointer;
    }
    const CanvasColor margin{0, kSlideMarginRed, kSlideMarginGreen, kSlideMarginBlue};
    if (QelError e = windowCanvas->SetForeColor(&margin)) return e;
    const int64_t vx = view.x, vy = view.y, vw = view.width, vh = view.height;
    const CanvasRect strips[] = {
        {view.x, view.y, view.width, int32_t(d.y - vy)},
        {view.x, d.y + d.height, view.width, int32_t(vy + vh - d.y - d.height)},
        {view.x, view.y, int32_t(d.x - vx), view.height},
        {d.x + d.width, view.y, int32_t(vx + vw - d.x - d.width), view.height},
    };
    const bool wanted[] = {vy < d.y, int64_t(d.y) + d.height < vy + vh, vx < d.x, int64_t(d.x) + d.width < vx + vw};
    for (int i = 0; i < 4; ++i) {
        if (!wanted[i] || strips[i].width <= 0 || strips[i].height <= 0) continue;
        if (QelError e = windowCanvas->FillRect(&strips[i], 0)) return e;
    }
    return kQelOk;
}

QelError DPresSlideView::Paint(const QelRect*) {
    if (!ready) return kQelOk;
    // LayOut never leaves the view ready without a picture; this guards the paint all the same.
    if (!pictureCanvas) return generalErrMemoryError;
    CanvasRect bounds{0, 0, 0, 0};
    if (QelError e = pictureCanvas->GetBounds(&bounds)) return e;
    const int32_t W = bounds.width, H = bounds.height;
    const CanvasRect placed = SlidePictureInView(CanvasRect{view.x, view.y, view.width, view.height}, W, H);
    const QelRect p{placed.x, placed.y, 0, 0};
    // A picture no larger than the view shows whole: an offset kept from a larger one would read past it.
    if (W <= view.width) offsetX = 0;
    if (H <= view.height) offsetY = 0;
    if (W > view.width && int64_t(offsetX) + view.width > W) offsetX = W - view.width;
    if (H > view.height && int64_t(offsetY) + view.height > H) offsetY = H - view.height;
    CanvasRect source{offsetX, offsetY, W, H};
    if (W > view.width) source.width = view.width;
    if (H > view.height) source.height = view.height;
    const QelRect destination{p.x, p.y, source.width, source.height};
    if (QelError e = FillMargins(destination)) return e;
    if (!windowCanvas) return kQelOk;
    const CanvasPoint at{p.x, p.y};
    return windowCanvas->CopyFromCanvas(pictureCanvas, &source, &at);
}

QelError DPresSlideView::ScrollByPage(uint32_t direction, uint32_t) {
    DCanvasManager* manager = CanvasManager();
    if (!manager) return generalErrNULLPointer;
    int32_t W = 0, H = 0;
    if (QelError e = manager->GetSlideSize(&W, &H)) return e;
    int32_t dx = 0, dy = 0;
    if (direction == 0 || direction == 1) {
        dy = manager->metrics.scrollStepY;
        if (direction == 0) dy = -dy;
        if (dy == 0) dy = int32_t(double(view.height) / (direction == 0 ? -2.0 : 2.0));
    } else if (direction == 2 || direction == 3) {
        dx = manager->metrics.scrollStepX;
        if (direction == 2) dx = -dx;
        if (dx == 0) dx = int32_t(double(view.width) / (direction == 2 ? -2.0 : 2.0));
    } else {
        return kQelOk;
    }
    const int32_t beforeY = offsetY;
    offsetX += dx;
    offsetY += dy;
    if (dx != 0) {
        if (offsetX < 0) offsetX = 0;
        if (int64_t(offsetX) + view.width > W) offsetX = W >= view.width ? W - view.width : 0;
        return kQelOk;
    }
    if (dy == 0) return kQelOk;
    if (offsetY <= 0) {
        offsetY = 0;
        if (beforeY == 0 && HasAdjacentSlide(0)) {
            offsetY = H >= view.height ? H - view.height : 0;
            return LayOut(slideIndex - 1);
        }
    } else if (int64_t(offsetY) + view.height > H) {
        offsetY = H >= view.height ? H - view.height : 0;
        if (offsetY == beforeY && HasAdjacentSlide(1)) {
            offsetY = 0;
            return LayOut(slideIndex + 1);
        }
    }
    return kQelOk;
}

QelError DPresSlideView::ScrollOffsetsBy(int32_t dx, int32_t dy) {
    if (!ready || !pictureCanvas) return kQelOk;
    CanvasRect bounds{0, 0, 0, 0};
    if (QelError e = pictureCanvas->GetBounds(&bounds)) return e;
    if (view.width >= bounds.width || int64_t(offsetX) - dx < 0) dx = 0;
    if (view.height >= bounds.height || int64_t(offsetY) - dy < 0) dy = 0;
    offsetX -= dx;
    offsetY -= dy;
    return kQelOk;
}

QelError DPresSlideView::DragScroll(uint32_t direction, int32_t amount) {
    switch (direction) {
    case 0: return ScrollOffsetsBy(0, amount);
    case 1: return ScrollOffsetsBy(0, -amount);
    // Sideways as up and down: 2 moves the view left over the picture, 3 right.
    case 2: return ScrollOffsetsBy(amount, 0);
    case 3: return ScrollOffsetsBy(-amount, 0);
    default: return kQelOk;
    }
}

void DPresSlideView::SetPenFlag(const PresPoint* point, bool* handledOut) const {
    if (!handledOut || !point) return;
    // The width and height serve as the right and bottom bounds, as the view always measured them.
    *handledOut = point->x >= view.x && point->x <= view.width && point->y >= view.y && point->y <= view.height;
}

QelError DPresSlideView::OnPenDown(int32_t, int32_t, uint32_t, const PresPoint* point, bool* handledOut) {
    if (!point) return generalErrNULLPointer;
    penX = point->x;
    penY = point->y;
    SetPenFlag(point, handledOut);
    return kQelOk;
}

QelError DPresSlideView::OnPenUp(int32_t, int32_t, uint32_t, const PresPoint* point, bool* handledOut) {
    penX = penY = -1;
    SetPenFlag(point, handledOut);
    return kQelOk;
}

QelError DPresSlideView::OnPenMove(int32_t, int32_t, uint32_t, const PresPoint* point, bool* handledOut) {
    if (!point) return generalErrNULLPointer;
    if (penX < 0 || penY < 0) return kQelOk;
    QelError error = kQelOk;
    if (point->x != penX || point->y != penY) error = ScrollOffsetsBy(point->x - penX, point->y - penY);
    penX = point->x;
    penY = point->y;
    SetPenFlag(point, handledOut);
    return error;
}

QelError DPresSlideView::PageDown(bool* endReachedOut) {
    if (HasAdjacentSlide(1)) {
        if (endReachedOut) *endReachedOut = false;
        return ScrollByPage(1, 0x7FFF7FFF);
    }
    if (endReachedOut) *endReachedOut = true;
    return kQelOk;
}

QelError DPresSlideView::MoveCaret(uint32_t direction, uint32_t) {
    if (!model) return generalErrNULLPointer;
    uint16_t count = 0;
    if (QelError e = model->GetSlideCount(&count, 0)) return e;
    if (direction == 0 || direction == 2) {
        if (slideIndex < count && slideIndex != 0) return GoToSlide(slideIndex - 1);
    } else if (direction == 1 || direction == 3) {
        if (int64_t(slideIndex) < int64_t(count) - 1) return GoToSlide(slideIndex + 1);
    }
    return kQelOk;
}

}  // namespace vistrel
