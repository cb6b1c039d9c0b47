// The toolbar tests' doubles and fixture; see ToolbarTestSupport.h.
#include "appshell/toolbar/tests/ToolbarTestSupport.h"

#include <new>

// ---- allocation failures ------------------------------------------------------------------------

namespace {
int gToolbarAllocCountdown = 0; // 0: never fail
bool ToolbarFailThisAllocation() {
    return gToolbarAllocCountdown > 0 && --gToolbarAllocCountdown == 0;
}
} // namespace

void ToolbarFailAllocation(int nth) {
    gToolbarAllocCountdown = nth;
}

bool ToolbarAllocationFailurePending() {
    return gToolbarAllocCountdown > 0;
}

void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    if (ToolbarFailThisAllocation())
        return nullptr;
    try {
        return ::operator new(n);
    } catch (...) {
        return nullptr;
    }
}

void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    if (ToolbarFailThisAllocation())
        return nullptr;
    try {
        return ::operator new[](n);
    } catch (...) {
        return nullptr;
    }
}

// ---- canvas utility -----------------------------------------------------------------------------

void TestCanvasUtility::AddBitmap(uint32_t id, int32_t width, int32_t height, CanvasColor color,
                                  int32_t stripe, CanvasColor stripeColor) {
    bitmaps_[id] = {width, height, color, stripe, stripeColor};
}

QelError TestCanvasUtility::Make(int32_t width, int32_t height, DCanvasWin32** out) {
    *out = nullptr;
    if (failCanvasAt > 0 && --failCanvasAt == 0)
        return canvasErrMemoryError;
    if (width <= 0 || height <= 0)
        return canvasErrInvalidParameter;
    auto* canvas = new DCanvasWin32();
    const CanvasRect bounds{0, 0, width, height};
    if (QelError e = canvas->Init(kCanvasOffscreenNoGlyphCache, &bounds, fonts_, window_)) {
        canvas->Release();
        return e;
    }
    *out = canvas;
    return kQelOk;
}

QelError TestCanvasUtility::CreateCanvasFromBitmap(UINT bitmapId, ICanvas** canvasOut) {
    if (!canvasOut)
        return generalErrInvalidParameter;
    *canvasOut = nullptr;
    auto found = bitmaps_.find(bitmapId);
    if (found == bitmaps_.end())
        return generalErrItemNotFound;
    const Bitmap& b = found->second;
    DCanvasWin32* canvas = nullptr;
    if (QelError e = Make(b.width, b.height, &canvas))
        return e;
    ++bitmapsMade;
    const CanvasRect all{0, 0, b.width, b.height};
    (void)canvas->SetForeColor(&b.color);
    (void)canvas->FillRect(&all, 0);
    if (b.stripe > 0) {
        (void)canvas->SetForeColor(&b.stripeColor);
        for (int32_t x = 0; x < b.width; x += b.stripe) {
            const CanvasRect column{x, 0, 1, b.height};
            (void)canvas->FillRect(&column, 0);
        }
    }
    *canvasOut = canvas;
    return kQelOk;
}

QelError TestCanvasUtility::CreateCanvas(int32_t width, int32_t height, ICanvas** canvasOut) {
    if (!canvasOut)
        return generalErrInvalidParameter;
    DCanvasWin32* canvas = nullptr;
    if (QelError e = Make(width, height, &canvas)) {
        *canvasOut = nullptr;
        return e;
    }
    ++canvasesMade;
    const CanvasRect all{0, 0, width, height};
    (void)canvas->SetForeColor(&kToolbarWhite);
    (void)canvas->FillRect(&all, 0);
    *canvasOut = canvas;
    return kQelOk;
}

// ---- timers -------------------------------------------------------------------------------------

QelError HandTimerManager::StartTimer(uint32_t elapseMs, ITimerManagerCallback* callbackObject, uintptr_t,
                                      uint32_t* timerIdOut) {
    if (!callbackObject || !timerIdOut)
        return generalErrInvalidParameter;
    *timerIdOut = next_;
    pending.push_back({next_++, elapseMs, callbackObject});
    startedDelays.push_back(elapseMs);
    return kQelOk;
}

QelError HandTimerManager::StopTimer(uint32_t timerId) {
    for (size_t i = 0; i < pending.size(); ++i)
        if (pending[i].id == timerId) {
            pending.erase(pending.begin() + long(i));
            break;
        }
    return kQelOk;
}

QelError HandTimerManager::IsTimerActive(uint32_t timerId, uint8_t* activeOut) {
    if (!activeOut)
        return generalErrInvalidParameter;
    *activeOut = 0;
    for (const Pending& p : pending)
        if (p.id == timerId)
            *activeOut = 1;
    return kQelOk;
}

bool HandTimerManager::FireNext() {
    if (pending.empty())
        return false;
    const Pending p = pending.front();
    pending.erase(pending.begin());
    p.callback->OnTimer(p.id, 0);
    return true;
}

// ---- the program's listener ---------------------------------------------------------------------

QelError MessageRecorder::ReceiveMessage(uint32_t, IMessage* message) {
    const uint32_t type = message->GetType();
    if (type == kToolbarMsgDraw) {
        if (withDraws)
            log.push_back("d" + std::to_string(static_cast<DToolbarDrawMessage*>(message)->GetMode()));
        return kQelOk;
    }
    if (type == kToolbarMsgButtonClick) {
        log.push_back("1:" + std::to_string(static_cast<DToolbarButtonClick*>(message)->identifier));
        return kQelOk;
    }
    if (type == kToolbarMsgCollapsed || type == kToolbarMsgExpanded) {
        auto* change = static_cast<DToolbarStateChangeMessage*>(message);
        stateAreas.push_back(change->previousArea);
        stateAreas.push_back(change->newArea);
    }
    log.push_back(std::to_string(type));
    return kQelOk;
}

// ---- fixture ------------------------------------------------------------------------------------

void ToolbarFixture::SetUp() {
    CanvasFixture::SetUp();
    liveAtStart = DButton::LiveCount();
    screen = Make(kCanvasOffscreenNoGlyphCache, screenRect);
    (void)screen->SetForeColor(&kToolbarWhite);
    (void)screen->FillRect(&screenRect, 0);
    utility = new TestCanvasUtility(manager, window);
    ASSERT_EQ(ListenerMapAdd(&map, kToolbarKeyProgram, &program), kQelOk);
}

void ToolbarFixture::TearDown() {
    ToolbarFailAllocation(0);
    delete toolbar;
    toolbar = nullptr;
    EXPECT_EQ(DButton::LiveCount(), liveAtStart) << "every button is released";
    EXPECT_TRUE(timers.pending.empty()) << "no timer is left calling into freed buttons";
    (void)ListenerMapRemove(&map, kToolbarKeyProgram, &program);
    delete utility;
    for (VString* t : texts)
        delete t;
    CanvasFixture::TearDown();
}

void ToolbarFixture::AddImages(int32_t id, int32_t width, int32_t height) {
    utility->AddBitmap(uint32_t(id * 10 + 1), width, height, kRed);
    utility->AddBitmap(uint32_t(id * 10 + 2), width, height, kGreen);
    utility->AddBitmap(uint32_t(id * 10 + 3), width, height, kBlue);
}

VString* ToolbarFixture::Text(const char16_t* text) {
    auto* s = new VString();
    EXPECT_EQ(s->SetWideString(text, kVStringUtf16LE), kQelOk);
    texts.push_back(s);
    return s;
}

DNormalButton* ToolbarFixture::MakeButton(int32_t id, int32_t width, int32_t height, uint32_t style,
                                          const char16_t* label) {
    AddImages(id, width, height);
    auto* button = new DNormalButton();
    EXPECT_EQ(button->Initialize(id, &map, utility, screen, uint32_t(id * 10 + 1), uint32_t(id * 10 + 2),
                                 uint32_t(id * 10 + 3), &timers, label ? Text(label) : nullptr, &screenRect,
                                 style),
              kQelOk);
    return button;
}

DListButton* ToolbarFixture::MakeListButton(int32_t id, int32_t width, int32_t height, uint32_t style,
                                            const char16_t* label) {
    AddImages(id, width, height);
    auto* button = new DListButton();
    EXPECT_EQ(button->Initialize(id, &map, utility, screen, uint32_t(id * 10 + 1), uint32_t(id * 10 + 2),
                                 uint32_t(id * 10 + 3), &timers, label ? Text(label) : nullptr, &screenRect,
                                 style),
              kQelOk);
    return button;
}

DToolbar* ToolbarFixture::MakeToolbar(CanvasRect bounds, uint32_t sets) {
    toolbar = new DToolbar();
    EXPECT_EQ(toolbar->Initialize(screen, &bounds, &map, utility, 1, sets, 1), kQelOk);
    return toolbar;
}

void ToolbarFixture::AddToRow(uint32_t set, IButton* button) {
    DButtonListMgr* row = nullptr;
    ASSERT_EQ(toolbar->GetButtonSet(&row, set), kQelOk);
    ASSERT_EQ(row->AddButton(button), kQelOk);
    button->Release();
}

void ToolbarFixture::AddEntry(DListButton* list, IButton* entry) {
    DButtonListMgr* items = nullptr;
    ASSERT_EQ(list->GetItemManager(&items), kQelOk);
    ASSERT_EQ(items->AddButton(entry), kQelOk);
    entry->Release();
}

uint8_t ToolbarFixture::Down(int32_t x, int32_t y) {
    const CanvasPoint p{x, y};
    uint8_t handled = 0;
    EXPECT_EQ(toolbar->OnPenDown(1, 0, &p, &handled), kQelOk) << "down at " << x << "," << y;
    return handled;
}

uint8_t ToolbarFixture::Move(int32_t x, int32_t y) {
    const CanvasPoint p{x, y};
    uint8_t handled = 0;
    EXPECT_EQ(toolbar->OnPenMove(1, 0, &p, &handled), kQelOk) << "move to " << x << "," << y;
    return handled;
}

uint8_t ToolbarFixture::Hold(int32_t x, int32_t y) {
    const CanvasPoint p{x, y};
    uint8_t handled = 0;
    EXPECT_EQ(toolbar->OnPenHold(1, 0, &p, &handled), kQelOk) << "hold at " << x << "," << y;
    return handled;
}

uint8_t ToolbarFixture::Up(int32_t x, int32_t y) {
    const CanvasPoint p{x, y};
    uint8_t handled = 0;
    EXPECT_EQ(toolbar->OnPenUp(1, 0, &p, &handled), kQelOk) << "up at " << x << "," << y;
    return handled;
}

uint8_t ToolbarFixture::Key(uint32_t code) {
    uint8_t handled = 0;
    EXPECT_EQ(toolbar->OnKey(code, &handled), kQelOk) << "key " << code;
    return handled;
}

CanvasPoint ToolbarFixture::Centre(IButton* button) {
    CanvasRect r{0, 0, 0, 0};
    EXPECT_EQ(button->GetPlacement(&r), kQelOk);
    return {r.x + r.width / 2, r.y + r.height / 2};
}

std::vector<uint32_t> ToolbarFixture::Snapshot(const CanvasRect& r) {
    std::vector<uint32_t> out;
    for (int32_t y = r.y; y < r.y + r.height; ++y)
        for (int32_t x = r.x; x < r.x + r.width; ++x) {
            const CanvasColor p = Pixel(screen, x, y);
            out.push_back(uint32_t(p.red) << 16 | uint32_t(p.green) << 8 | p.blue);
        }
    return out;
}

CanvasColor ToolbarFixture::Stored(CanvasColor color) {
    DCanvasWin32* scratch = Make(kCanvasOffscreenNoGlyphCache, {0, 0, 1, 1});
    const CanvasRect one{0, 0, 1, 1};
    EXPECT_EQ(scratch->SetForeColor(&color), kQelOk);
    EXPECT_EQ(scratch->FillRect(&one, 0), kQelOk);
    return Pixel(scratch, 0, 0);
}
