// The program's view manager behind the controller's face: each operation is the manager's own.
#include "slides/app/controller/IPresViews.h"
#include "slides/views/manager/DPresViewMgr.h"

#include <new>

namespace vistrel {

namespace {

// Stands between the controller and one DPresViewMgr as a thin object whose methods pass arguments
// and answers straight through. PresMakeViewManager builds the pair, wires in a view factory if
// the context brings one, and hands out the wrapper alone. The wrapper keeps no count of its own,
// so its first Release ends it, whatever count the manager reports. The forwarders do not check
// their pointer, so the manager has to be in place before the wrapper is handed out.
class PresViewMgrViews final : public IPresViews {
public:
    PresViewMgrViews() = default;
    uint32_t Release() override {
        // The manager's answer is kept in a local, because no member may be read after delete
        // this.
        const uint32_t left = manager->Release();
        manager = nullptr;
        delete this;
        return left;
    }
    QelError Setup(IModel* m, const QelRect* v, const QelRect* r, ViewContext* c) override {
        return manager->Setup(m, v, r, c);
    }
    uint32_t GetCurrentViewCode() override { return manager->GetCurrentViewCode(); }
    uint32_t GetCurrentSlideIndex() override { return manager->GetCurrentSlideIndex(); }
    QelError SwitchView(uint32_t code, bool layOut, uint32_t slide) override {
        return manager->SwitchView(code, layOut, slide);
    }
    QelError RestoreViewState(ViewState* s) override { return manager->RestoreViewState(s); }
    QelError SetViewRect(const QelRect* r) override { return manager->SetViewRect(r); }
    QelError Refresh() override { return manager->Refresh(); }
    QelError GoToSlide(uint32_t index) override { return manager->GoToSlide(index); }
    QelError Paint(const QelRect* r) override { return manager->Paint(r); }
    QelError GetViewState(ViewState* s) override { return manager->GetViewState(s); }
    QelError ScrollBy(uint32_t d, int32_t a, uint32_t b) override { return manager->ScrollBy(d, a, b); }
    QelError ScrollByLine(uint32_t d, uint32_t b) override { return manager->ScrollByLine(d, b); }
    QelError ScrollByPage(uint32_t d, uint32_t b) override { return manager->ScrollByPage(d, b); }
    QelError ScrollToThumbAndUpdate(uint32_t p, uint32_t b) override {
        return manager->ScrollToThumbAndUpdate(p, b);
    }
    QelError OnPenDown(int32_t x, int32_t y, uint32_t f, const PresPoint* p, bool* h) override {
        return manager->OnPenDown(x, y, f, p, h);
    }
    QelError OnPenUp(int32_t x, int32_t y, uint32_t f, const PresPoint* p, bool* h) override {
        return manager->OnPenUp(x, y, f, p, h);
    }
    QelError OnPenMove(int32_t x, int32_t y, uint32_t f, const PresPoint* p, bool* h) override {
        return manager->OnPenMove(x, y, f, p, h);
    }
    QelError MoveCaret(uint32_t d, uint32_t f) override { return manager->MoveCaret(d, f); }
    void ForgetFind() override { manager->ForgetFind(); }
    void DropQueue() override { manager->DropQueue(); }
    // The manager is itself an IFindEngine, so this is a plain upcast with no reference added.
    IFindEngine* FindEngine() override { return manager; }

    ~PresViewMgrViews() = default;

    DPresViewMgr* manager = nullptr;
};

} // namespace

QelError PresMakeViewManager(void* context, IPresViews** out) {
    if (!out)
        return generalErrNULLPointer;
    *out = nullptr;
    auto* views = new (std::nothrow) PresViewMgrViews();
    if (!views)
        return generalErrMemoryError;
    views->manager = new (std::nothrow) DPresViewMgr();
    // The wrapper is deleted directly here, since its Release would call through the null manager.
    if (!views->manager) {
        delete views;
        return generalErrMemoryError;
    }
    // The cast is unchecked. The factory goes in before the caller holds the wrapper and can ask
    // for a view.
    if (auto* seam = static_cast<PresViewManagerSeam*>(context)) {
        if (seam->views)
            views->manager->SetViewFactory(seam->views, seam->viewsContext);
        // Noted without a reference, so it may be used only while the wrapper is unreleased.
        seam->made = views->manager;
    }
    *out = views;
    return kQelOk;
}

}  // namespace vistrel
