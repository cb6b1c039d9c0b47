// The shape manager: the six anchor and text-box plexes through edits, undo and saves, and the answers
// that combine an anchor with the drawing tree.
#include "word/doc/drawing/DShapeMgr.h"

#include "word/model/records/DFib.h"
#include "word/doc/anchors/DDeleteQueue.h"
#include "word/model/interface/StoryCpMapper.h"
#include "word/model/plex/DRangePlex.h"
#include "word/model/streams/DStream.h"
#include "word/model/streams/DataStream.h"

#include <cstdlib>
#include <initializer_list>
#include <new>

namespace scribon {

namespace {

constexpr uint32_t kShapeDrawingPair = 50;
constexpr uint32_t kShapeDrawingStreamId = 93;

} // namespace

QelError DSpa::RemoveEntry(uint32_t index) {
    if (index >= count) return wpdmErrIndexOutOfRange;
    if (manager && manager->layer) {
        uint32_t cp = 0;
        QelError e = GetCp(index, &cp);
        if (e != kQelOk) return e;
        const bool main = !storyMapper || storyMapper->activeStory == kStoryMain;
        uint32_t kindOut = 3, spid = kShapeNone;
        e = manager->GetAnchorKind(main ? kStoryTextBoxes : kStoryHeaderTextBoxes, cp, &kindOut, &spid);
        if (e != kQelOk) return e;
        if (kindOut == 0 || kindOut == 1) {
            auto* message = new (std::nothrow) DDeleteTxbxMessage(kind == 40 ? kStoryTextBoxes : kStoryHeaderTextBoxes);
            if (!message) return wpdmErrMemoryError;
            e = message->AppendValue(spid);
            if (e != kQelOk) {
                message->Release();
                return wpdmErrMemoryError;
            }
            e = PostDeleteMessage(listenerMap, message);
            if (e != kQelOk) return e;
        }
    }
    return DPointPlex::RemoveEntry(index);
}

DShapeMgr::~DShapeMgr() {
    for (DDataObject*& p : plexes) {
        delete p;
        p = nullptr;
    }
    delete layer;
    delete drawingWindow;
}

template <typename Call> QelError DShapeMgr::Forward(Call call) {
    for (DDataObject* p : plexes) {
        if (!p) continue;
        QelError e = call(p);
        if (e != kQelOk) return e;
    }
    return kQelOk;
}

QelError DShapeMgr::CloseFiles(bool discard) {
    QelError first = kQelOk;
    for (DDataObject* p : plexes)
        if (p) {
            QelError e = p->CloseFiles(discard);
            if (first == kQelOk) first = e;
        }
    return first;
}

QelError DShapeMgr::Flush() {
    QelError e = Forward([](DDataObject* o) { return o->Flush(); });
    if (e == kQelOk && drawingWindow) e = drawingWindow->Flush();
    return e;
}
QelError DShapeMgr::CompleteLoad() { return Forward([](DDataObject* o) { return o->CompleteLoad(); }); }
QelError DShapeMgr::StartChange() { return Forward([](DDataObject* o) { return o->StartChange(); }); }
QelError DShapeMgr::EndChange() { return Forward([](DDataObject* o) { return o->EndChange(); }); }
QelError DShapeMgr::Undo() { return Forward([](DDataObject* o) { return o->Undo(); }); }
QelError DShapeMgr::Redo() { return Forward([](DDataObject* o) { return o->Redo(); }); }
QelError DShapeMgr::FlushJournal() { return Forward([](DDataObject* o) { return o->FlushJournal(); }); }
QelError DShapeMgr::ClearJournal() { return Forward([](DDataObject* o) { return o->ClearJournal(); }); }
QelError DShapeMgr::DiscardRedo() { return Forward([](DDataObject* o) { return o->DiscardRedo(); }); }
QelError DShapeMgr::OnStreamShift(uint32_t position, int32_t delta, IQelShiftStream* stream) {
    QelError e = Forward([&](DDataObject* o) { return o->OnStreamShift(position, delta, stream); });
    if (e == kQelOk && drawingWindow && drawingWindow->stream == stream) e = drawingWindow->AdjustBase(position, delta);
    return e;
}

QelError DShapeMgr::RefreshPlexes() { return Forward([](DDataObject* o) { return o->Refresh(); }); }

QelError DShapeMgr::Init(const DataObjectContext* context) {
    if (!context || !context->fib || !context->tableStream) return generalErrInvalidParameter;
    storyMapper = context->storyMapper;
    listenerMap = context->listenerMap;
    mainAnchors = new (std::nothrow) DSpa();
    headerAnchors = new (std::nothrow) DSpa();
    textBoxes = new (std::nothrow) DRangePlex();
    headerTextBoxes = new (std::nothrow) DRangePlex();
    textBoxBreaks = new (std::nothrow) DRangePlex();
    headerTextBoxBreaks = new (std::nothrow) DRangePlex();
    DDataObject* all[6] = {mainAnchors, headerAnchors, textBoxes, headerTextBoxes, textBoxBreaks, headerTextBoxBreaks};
    for (int i = 0; i < 6; ++i) plexes[i] = all[i];
    if (!mainAnchors || !headerAnchors || !textBoxes || !headerTextBoxes || !textBoxBreaks || !headerTextBoxBreaks)
        return wpdmErrMemoryError;
    mainAnchors->manager = headerAnchors->manager = this;
    QelError e = mainAnchors->Init(context, 40);
    if (e == kQelOk) e = headerAnchors->Init(context, 41);
    if (e == kQelOk) e = textBoxes->Init(context, 56);
    if (e == kQelOk) e = headerTextBoxes->Init(context, 58);
    if (e == kQelOk) e = textBoxBreaks->Init(context, 75);
    if (e == kQelOk) e = headerTextBoxBreaks->Init(context, 76);
    if (e != kQelOk) return e;

    const uint32_t fc = context->fib->GetFc(kShapeDrawingPair), lcb = context->fib->GetLcb(kShapeDrawingPair);
    if (lcb == 0) return kQelOk;
    uint32_t tableSize = 0;
    e = context->tableStream->GetSize(&tableSize);
    if (e != kQelOk) return e;
    if (fc > tableSize || lcb > tableSize - fc) return wordErrNotWordDocument;
    drawingWindow = new (std::nothrow) DataStream();
    layer = new (std::nothrow) DEscherLayer();
    if (!drawingWindow || !layer) return wpdmErrMemoryError;
    e = drawingWindow->Attach(context->tableStream, context->listenerMap, kShapeDrawingStreamId, fc, lcb, lcb, 100);
    if (e == kQelOk) e = layer->Load(drawingWindow, lcb);
    if (e == wpdmErrRecordPastWindow) {
        // Damaged drawing data: the text and its anchors stay, the drawings are left out.
        delete layer;
        layer = nullptr;
        e = kQelOk;
    }
    return e;
}

QelError DShapeMgr::PlexesOf(uint32_t storyType, DSpa** anchors, DRangePlex** stories) {
    switch (storyType) {
    case kStoryMain:
    case kStoryTextBoxes:
        *anchors = mainAnchors;
        *stories = textBoxes;
        break;
    case kStoryHeaders:
    case kStoryHeaderTextBoxes:
        *anchors = headerAnchors;
        *stories = headerTextBoxes;
        break;
    default: return generalErrInvalidParameter; // no anchors in notes and comments
    }
    return *anchors && *stories ? kQelOk : generalErrInvalidParameter;
}

QelError DShapeMgr::OnTextInserted(uint32_t cp, uint32_t length) {
    if (!mainAnchors || !storyMapper) return generalErrInvalidParameter;
    const uint32_t story = storyMapper->activeStory;
    QelError e = kQelOk;
    switch (story) {
    case kStoryMain: e = mainAnchors->OnTextInserted(cp, length); break;
    case kStoryHeaders: e = headerAnchors->OnTextInserted(cp, length); break;
    case kStoryTextBoxes:
        e = textBoxes->OnTextInserted(cp, length);
        if (e == kQelOk) e = textBoxBreaks->OnTextInserted(cp, length);
        textBoxChanged = 1;
        break;
    case kStoryHeaderTextBoxes:
        e = headerTextBoxes->OnTextInserted(cp, length);
        if (e == kQelOk) e = headerTextBoxBreaks->OnTextInserted(cp, length);
        headerTextBoxChanged = 1;
        break;
    default: break;
    }
    if (e == kQelOk && story != kStoryMain) {
        uint32_t global = 0;
        storyMapper->ToGlobalCp(cp, &global);
        e = mainAnchors->OnTextInserted(global, length);
    }
    return e;
}

QelError DShapeMgr::OnTextDeleted(uint32_t start, uint32_t end) {
    if (!mainAnchors || !storyMapper) return generalErrInvalidParameter;
    const uint32_t story = storyMapper->activeStory;
    QelError e = kQelOk;
    DRangePlex* stories = nullptr;
    switch (story) {
    case kStoryMain: e = mainAnchors->OnTextDeleted(start, end); break;
    case kStoryHeaders: e = headerAnchors->OnTextDeleted(start, end); break;
    case kStoryTextBoxes:
        e = textBoxes->OnTextDeleted(start, end);
        if (e == kQelOk) e = textBoxBreaks->OnTextDeleted(start, end);
        textBoxChanged = 1;
        stories = textBoxes;
        break;
    case kStoryHeaderTextBoxes:
        e = headerTextBoxes->OnTextDeleted(start, end);
        if (e == kQelOk) e = headerTextBoxBreaks->OnTextDeleted(start, end);
        headerTextBoxChanged = 1;
        stories = headerTextBoxes;
        break;
    default: break;
    }
    if (e == kQelOk && stories) {
        // A text box left with its closing mark alone is free for reuse.
        uint32_t s = 0, x = 0;
        if (stories->GetRangeAtCp(start, &s, &x, nullptr) == kQelOk && x - s == 1) {
            ftxbxs = Ftxbxs{-1, 0, 1, 0, -1, 0, 0};
            e = stories->ChangeRangeData(kRangeAny, start, &ftxbxs, false);
        }
    }
    if (e == kQelOk && story != kStoryMain) {
        uint32_t a = 0, b = 0;
        storyMapper->ToGlobalCp(start, &a);
        storyMapper->ToGlobalCp(end, &b);
        e = mainAnchors->OnTextDeleted(a, b);
    }
    return e;
}

QelError DShapeMgr::FindAnchor(uint32_t storyType, uint32_t cp, bool* found, uint32_t* index) {
    DSpa* anchors = nullptr;
    DRangePlex* stories = nullptr;
    QelError e = PlexesOf(storyType, &anchors, &stories);
    if (e != kQelOk) return e;
    return anchors->FindCp(cp, found, index);
}

QelError DShapeMgr::ReadFspa(uint32_t storyType, uint32_t cp, Fspa* out) {
    bool found = false;
    uint32_t index = 0;
    QelError e = FindAnchor(storyType, cp, &found, &index);
    if (e != kQelOk) return e;
    DSpa* anchors = storyType == kStoryMain || storyType == kStoryTextBoxes ? mainAnchors : headerAnchors;
    if (!found) return wpdmErrIndexOutOfRange;
    return anchors->GetEntry(index, nullptr, out);
}

QelError DShapeMgr::GetAnchorKind(uint32_t storyType, uint32_t cp, uint32_t* kind, uint32_t* spid) {
    *kind = 3;
    QelError e = ReadFspa(storyType, cp, &fspa);
    if (e != kQelOk) return e;
    if (spid) *spid = uint32_t(fspa.spid);
    DShape* shape = nullptr;
    if (layer) layer->FindShape(uint32_t(fspa.spid), &shape);
    if (!shape) return kQelOk;
    bool box = false;
    static_cast<DCommonContainer*>(shape)->HasTextBox(&box);
    if (box) {
        *kind = shape->Type() == kEscherSpgrContainer ? 0 : shape->Type() == kEscherSpContainer ? 1 : 3;
        return kQelOk;
    }
    bool picture = false;
    uint32_t pib = 0;
    static_cast<DCommonContainer*>(shape)->GetPictureIndex(&picture, &pib);
    *kind = picture ? 2 : 3;
    return kQelOk;
}

QelError DShapeMgr::GetAnchorPictureOffset(uint32_t storyType, uint32_t cp, uint32_t* offset) {
    *offset = kShapeNone;
    QelError e = ReadFspa(storyType, cp, &fspa);
    if (e != kQelOk || !layer) return e;
    uint32_t pib = kShapeNone;
    layer->GetShapePictureIndex(uint32_t(fspa.spid), &pib);
    if (pib != kShapeNone) layer->GetPictureOffset(pib, offset);
    return kQelOk;
}

QelError DShapeMgr::GetAnchorSize(uint32_t storyType, uint32_t cp, uint32_t* width, uint32_t* height) {
    uint32_t kind = 3, spid = 0;
    QelError e = GetAnchorKind(storyType, cp, &kind, &spid);
    if (e != kQelOk) return e;
    if (kind == 2 && layer) {
        ShapeRect rect{};
        layer->GetShapeRect(fspa, &rect);
        *width = uint32_t(rect.width);
        *height = uint32_t(rect.height);
        return kQelOk;
    }
    *width = uint32_t(std::abs(int64_t(fspa.xaRight) - fspa.xaLeft));
    *height = uint32_t(std::abs(int64_t(fspa.yaBottom) - fspa.yaTop));
    return kQelOk;
}

QelError DShapeMgr::GetTextBoxRange(uint32_t storyType, uint32_t cp, uint32_t* start, uint32_t* end) {
    DSpa* anchors = nullptr;
    DRangePlex* stories = nullptr;
    QelError e = PlexesOf(storyType, &anchors, &stories);
    uint32_t s = 0, x = 0;
    if (e == kQelOk) e = stories->GetRangeAtCp(cp, &s, &x, nullptr);
    if (e != kQelOk) return e;
    *start = s;
    *end = x > s ? x - 1 : x;
    return kQelOk;
}

QelError DShapeMgr::GetTextBoxId(uint32_t storyType, uint32_t cp, int32_t* lid) {
    DSpa* anchors = nullptr;
    DRangePlex* stories = nullptr;
    QelError e = PlexesOf(storyType, &anchors, &stories);
    if (e == kQelOk) e = stories->GetRangeAtCp(cp, nullptr, nullptr, &ftxbxs);
    if (e == kQelOk) *lid = ftxbxs.lid;
    return e;
}

QelError DShapeMgr::FindTextBoxOfShape(uint32_t storyType, uint32_t spid, bool* found, uint32_t* index) {
    *found = false;
    DSpa* anchors = nullptr;
    DRangePlex* stories = nullptr;
    QelError e = PlexesOf(storyType, &anchors, &stories);
    if (e != kQelOk) return e;
    DShape* shape = nullptr;
    if (layer) layer->FindShape(spid, &shape);
    if (!shape) return kQelOk;
    uint32_t boxId = kShapeNone;
    static_cast<DCommonContainer*>(shape)->GetTextBoxSpid(&boxId);
    for (uint32_t i = 0; i < stories->count; ++i) {
        e = stories->GetRange(i, nullptr, nullptr, &ftxbxs);
        if (e != kQelOk) return e;
        if (uint32_t(ftxbxs.lid) == boxId) {
            *found = true;
            *index = i;
            return kQelOk;
        }
    }
    return kQelOk;
}

QelError DShapeMgr::GetShapeTextRange(uint32_t storyType, uint32_t spid, uint32_t* start, uint32_t* end) {
    *start = *end = 0;
    bool found = false;
    uint32_t index = 0;
    QelError e = FindTextBoxOfShape(storyType, spid, &found, &index);
    if (e != kQelOk || !found) return e;
    DRangePlex* stories = storyType == kStoryMain || storyType == kStoryTextBoxes ? textBoxes : headerTextBoxes;
    uint32_t s = 0, x = 0;
    e = stories->GetRange(index, &s, &x, nullptr);
    if (e != kQelOk) return e;
    *start = s;
    *end = x > s ? x - 1 : x;
    return kQelOk;
}

QelError DShapeMgr::GetAnchorTextRange(uint32_t storyType, uint32_t anchorCp, uint32_t* start, uint32_t* end) {
    QelError e = ReadFspa(storyType, anchorCp, &fspa);
    if (e != kQelOk) return e;
    return GetShapeTextRange(storyType, uint32_t(fspa.spid), start, end);
}

QelError DShapeMgr::FinishTextBoxes(uint32_t finalCp) {
    QelError e = kQelOk;
    for (DRangePlex* stories : {textBoxes, headerTextBoxes}) {
        if (!stories || stories->count == 0) continue;
        const uint32_t last = finalCp + 1;
        e = stories->SetRange(stories->count - 1, nullptr, &last, nullptr);
        if (e != kQelOk) return e;
    }
    struct Pass {
        DRangePlex* breaks;
        uint8_t changed;
    } passes[] = {{textBoxBreaks, textBoxChanged}, {headerTextBoxBreaks, headerTextBoxChanged}};
    for (const Pass& p : passes) {
        if (!p.changed || !p.breaks) continue;
        for (uint32_t i = 0; i < p.breaks->count; ++i) {
            uint16_t bkd[3] = {};
            e = p.breaks->GetRange(i, nullptr, nullptr, bkd);
            if (e != kQelOk) return e;
            bkd[2] |= kBkdTextBoxChanged;
            e = p.breaks->SetRange(i, nullptr, nullptr, bkd);
            if (e != kQelOk) return e;
        }
    }
    return kQelOk;
}

QelError DShapeMgr::HasLinkedTextBoxes(bool* yes) {
    *yes = false;
    for (DRangePlex* stories : {textBoxes, headerTextBoxes}) {
        if (!stories) continue;
        for (uint32_t i = 0; i < stories->count; ++i) {
            QelError e = stories->GetRange(i, nullptr, nullptr, &ftxbxs);
            if (e != kQelOk) return e;
            if (ftxbxs.cTxbxOrNextReuse > 1 && ftxbxs.fReusable == 0 && ftxbxs.lid > 0) {
                *yes = true;
                return kQelOk;
            }
        }
    }
    return kQelOk;
}

}  // namespace scribon
