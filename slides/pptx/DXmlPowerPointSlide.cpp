// The slide objects of an open .pptx: loading and linking, journal events, drawing and the slide-level
// ISlide answers; the notes object; the model's two caches of slide objects.
#include "slides/pptx/DXmlPowerPointSlide.h"

#include "foundation/messaging/ListenerMap.h"
#include "slides/model/records/PresShapeRecord.h"
#include "slides/pptx/DXmlPowerPointFile.h"
#include "slides/pptx/DXmlPresentationPart.h"
#include "slides/pptx/DXmlSlidePart.h"
#include "slides/pptx/DXmlThemePart.h"
#include "slides/pptx/PackageRelationships.h"
#include "slides/pptx/PartStreams.h"
#include "slides/pptx/SlideChartDraw.h"
#include "slides/pptx/SlidePartCreate.h"
#include "slides/pptx/SlideTextResolve.h"
#include "slides/pptx/XmlValues.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vistrel {

namespace {

// The relationship types a slide object follows, named by their last word.
std::string SlideRelType(const char* lastWord) {
    return std::string(kRelationshipTypeBase) + lastWord;
}

// The target part of the first relationship of that type; none is no error (*target stays empty).
QelError SlideRelTarget(DXmlRelationshipPart* relationships, const char* lastWord, std::string* target) {
    target->clear();
    if (!relationships)
        return kQelOk;
    const QelError e = relationships->FindTargetByType(SlideRelType(lastWord).c_str(), target, true);
    if (e == ssdmErrXmlRelationshipNotFound) {
        target->clear();
        return kQelOk;
    }
    return e;
}

// The parts whose objects are being initialised right now: a package whose relationships lead back to a
// part on the way is refused instead of recursing without end.
std::vector<std::string>& SlideInitialising() {
    static std::vector<std::string> names;
    return names;
}

struct SlideInitGuard {
    bool entered = false;
    explicit SlideInitGuard(const std::string& name) {
        auto& names = SlideInitialising();
        if (std::find(names.begin(), names.end(), name) != names.end())
            return;
        names.push_back(name);
        entered = true;
    }
    ~SlideInitGuard() {
        if (entered)
            SlideInitialising().pop_back();
    }
};

// The .ppt placeholder numbers the renderer knows, from an Open XML placeholder type.
uint8_t SlidePptPlaceholderNumber(uint32_t type) {
    switch (type) {
    case kPhTitle:
        return 13;
    case kPhBody:
        return 14;
    case kPhCtrTitle:
        return 15;
    case kPhSubTitle:
        return 16;
    default:
        return 0;
    }
}

void SlideSetUnsetEntry(ShapeProperties* record, uint32_t entry, uint32_t value) {
    PresShapePropertyEntry& e = record->properties[entry];
    if (e.flags & kShapePropertySet)
        return;
    e.flags = kShapePropertySet;
    e.value = value;
    e.mask = 0xFFFF0000;
}

int16_t SlideClamp16(int64_t v) {
    return int16_t(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX));
}

} // namespace

// ---- The notes object ----

DXmlPowerPointNotes::~DXmlPowerPointNotes() {
    delete slidePart;
    delete relationshipPart;
    if (parent)
        parent->ReleasePartStreams(&partStream, &relationshipsStream);
}

QelError DXmlPowerPointNotes::Init(IXmlPowerPointParentFile* owner, const std::string& notesPartName) {
    if (!owner)
        return ssdmErrNULLPointer;
    parent = owner;
    extender = owner->GetPlatformExtender();
    tempPrefix = owner->GetTempPrefix();
    partName = notesPartName;
    if (QelError e = owner->OpenPartStreams(partName.c_str(), true, 1, &partStream, &relationshipsStream))
        return e;
    PartLoadRequest request;
    owner->PreparePartContext(&request, relationshipsStream, partName.c_str());
    if (QelError e = owner->CreateRelationshipPart(request, partName.c_str(), &relationshipPart))
        return e;
    slidePart = new (std::nothrow) DXmlSlidePart();
    if (!slidePart)
        return ssdmErrMemoryError;
    owner->PreparePartContext(&request, partStream, partName.c_str());
    if (QelError e = slidePart->LoadPart(request, relationshipPart, owner->GetFontList(), owner->GetPictureList(),
                                         kSlidePartNotes))
        return e;
    return slidePart->Parse();
}

QelError DXmlPowerPointNotes::ReceiveMessage(uint32_t key, IMessage* message) {
    if (key != kPresKeyModelChange || !message || !slidePart)
        return kQelOk;
    switch (message->GetType()) {
    case kModelChangeStart:
        return slidePart->StartChange();
    case kModelChangeEnd:
        return slidePart->EndChange();
    case kModelChangeFlushJournal:
        return slidePart->FlushJournal();
    case kModelChangeClearJournal:
        return slidePart->ClearJournal();
    case kModelChangeDiscardRedo:
        return slidePart->DiscardRedo();
    case kModelChangeUndo:
        return slidePart->Undo(nullptr);
    case kModelChangeRedo:
        return slidePart->Redo(nullptr);
    default:
        return kQelOk;
    }
}

QelError DXmlPowerPointNotes::GetNotesBody(SlideShape** body) {
    if (!body)
        return ssdmErrNULLPointer;
    *body = nullptr;
    if (!slidePart)
        return ssdmErrXmlShapeNotFound;
    for (uint32_t i = 0; i < slidePart->ShapeCount(); ++i) {
        SlideShape* s = slidePart->Shape(i);
        if ((s->flags & kShapePlaceholder) && s->placeholderType == kPhBody) {
            *body = s;
            return kQelOk;
        }
    }
    return ssdmErrXmlShapeNotFound;
}

QelError DXmlPowerPointNotes::HasText(bool* out) {
    if (!out)
        return ssdmErrNULLPointer;
    *out = false;
    SlideShape* body = nullptr;
    if (GetNotesBody(&body) != kQelOk)
        return kQelOk;
    std::vector<uint16_t> copy;
    uint32_t length = 0;
    if (QelError e = slidePart->GetShapeText(body, &copy, &length))
        return e;
    *out = length > 0;
    return kQelOk;
}

QelError DXmlPowerPointNotes::Flush() {
    QelError e = slidePart ? slidePart->Flush() : kQelOk;
    const QelError r = relationshipPart ? relationshipPart->Flush() : kQelOk;
    return e ? e : r;
}

// ---- Construction, loading and linking ----

DXmlPowerPointSlide::DXmlPowerPointSlide(uint32_t id, uint32_t slideKind) : slideId(id), kind(slideKind) {
    std::memset(static_cast<void*>(paragraphCache), 0xFF, sizeof paragraphCache);
    std::memset(static_cast<void*>(runCache), 0xFF, sizeof runCache);
}

DXmlPowerPointSlide::~DXmlPowerPointSlide() {
    if (parentFile)
        parentFile->ReleasePartStreams(&partStream, &relationshipsStream);
    delete slidePart;
    slidePart = nullptr;
    delete relationshipPart;
    relationshipPart = nullptr;
    if (parentSlide)
        parentSlide->Release();
    parentSlide = nullptr;
    DropNotes();
    if (parentFile)
        parentFile->ReleasePartStreams(&drawingStream, &drawingRelationshipsStream);
    delete drawingPart;
    delete drawingRelationshipPart;
    if (listening && listeners)
        (void)ListenerMapRemove(listeners, kPresKeyModelChange, this);
}

QelError DXmlPowerPointSlide::Init(IXmlPowerPointParentFile* owner, const std::string& name) {
    if (!owner)
        return ssdmErrNULLPointer;
    SlideInitGuard guard(name);
    if (!guard.entered)
        return ssdmErrInvalidXml; // the relationships lead back to a part being loaded
    parentFile = owner;
    extender = owner->GetPlatformExtender();
    listeners = owner->GetListenerMap();
    tempPrefix = owner->GetTempPrefix();
    fonts = owner->GetFontList();
    pictures = owner->GetPictureList();
    partName = name;
    if (listeners) {
        if (QelError e = ListenerMapAdd(listeners, kPresKeyModelChange, this))
            return e;
        listening = true;
    }
    if (QelError e = owner->OpenPartStreams(partName.c_str(), true, kind == kSlidePartSlide ? 1 : 0, &partStream,
                                            &relationshipsStream))
        return e;
    if (QelError e = LoadSlidePart())
        return e;
    if (kind == kSlidePartSlide)
        if (QelError e = LoadNotes())
            return e;
    if (QelError e = LinkParent())
        return e;
    if (QelError e = LoadTheme())
        return e;
    return LoadDrawing();
}

QelError DXmlPowerPointSlide::LoadSlidePart() {
    PartLoadRequest request;
    parentFile->PreparePartContext(&request, relationshipsStream, partName.c_str());
    if (QelError e = parentFile->CreateRelationshipPart(request, partName.c_str(), &relationshipPart))
        return e;
    slidePart = new (std::nothrow) DXmlSlidePart();
    if (!slidePart)
        return ssdmErrMemoryError;
    parentFile->PreparePartContext(&request, partStream, partName.c_str());
    if (QelError e = slidePart->LoadPart(request, relationshipPart, fonts, pictures, kind))
        return e;
    return slidePart->Parse();
}

QelError DXmlPowerPointSlide::LoadNotes() {
    std::string target;
    if (QelError e = SlideRelTarget(relationshipPart, "notesSlide", &target))
        return e;
    if (target.empty())
        return kQelOk;
    auto* made = new (std::nothrow) DXmlPowerPointNotes();
    if (!made)
        return ssdmErrMemoryError;
    if (QelError e = made->Init(parentFile, target)) {
        delete made;
        return e;
    }
    notes = made;
    return kQelOk;
}

void DXmlPowerPointSlide::DropNotes() {
    if (!notes)
        return;
    (void)notes->Flush();
    delete notes;
    notes = nullptr;
}

QelError DXmlPowerPointSlide::LinkParent() {
    std::string target;
    if (kind == kSlidePartSlide) {
        if (QelError e = SlideRelTarget(relationshipPart, "slideLayout", &target))
            return e;
        if (target.empty())
            return kQelOk;
        if (QelError e = parentFile->GetSlideByPartName(target.c_str(), &parentSlide))
            return e;
    } else if (kind == kSlidePartLayout) {
        if (QelError e = SlideRelTarget(relationshipPart, "slideMaster", &target))
            return e;
        if (target.empty())
            return kQelOk;
        ISlide* master = nullptr;
        if (QelError e = parentFile->GetMasterByPartName(target.c_str(), &master))
            return e;
        parentSlide = static_cast<DXmlPowerPointSlide*>(master);
        uint32_t id = kLayoutIdUnset;
        if (parentSlide->slidePart && parentSlide->slidePart->FindLayoutId(partName.c_str(), &id) == kQelOk)
            slideId = id;
    } else {
        return kQelOk;
    }
    if (parentSlide && parentSlide->slidePart && slidePart->UsesMasterColorMapping())
        slidePart->CopyColorMap(parentSlide->slidePart->GetColorMap());
    return kQelOk;
}

QelError DXmlPowerPointSlide::LoadTheme() {
    std::string target;
    if (QelError e = SlideRelTarget(relationshipPart, "themeOverride", &target))
        return e;
    if (target.empty())
        if (QelError e = SlideRelTarget(relationshipPart, "theme", &target))
            return e;
    if (!target.empty()) {
        if (QelError e = parentFile->GetThemePart(target, &theme))
            return e;
    } else if (parentSlide) {
        theme = parentSlide->theme;
    }
    if (theme)
        slidePart->SetTheme(theme);
    return kQelOk;
}

QelError DXmlPowerPointSlide::LoadDrawing() {
    std::string target;
    if (QelError e = SlideRelTarget(relationshipPart, "vmlDrawing", &target))
        return e;
    if (target.empty())
        return kQelOk;
    // The drawing only gives OLE objects their pictures: without it the slide draws on.
    auto drop = [this](QelError e) {
        delete drawingPart;
        drawingPart = nullptr;
        delete drawingRelationshipPart;
        drawingRelationshipPart = nullptr;
        parentFile->ReleasePartStreams(&drawingStream, &drawingRelationshipsStream);
        return e == ssdmErrMemoryError ? e : kQelOk;
    };
    if (QelError e = parentFile->OpenPartStreams(target.c_str(), true, 0, &drawingStream, &drawingRelationshipsStream))
        return drop(e);
    PartLoadRequest request;
    parentFile->PreparePartContext(&request, drawingRelationshipsStream, target.c_str());
    if (QelError e = parentFile->CreateRelationshipPart(request, target.c_str(), &drawingRelationshipPart))
        return drop(e);
    drawingPart = new (std::nothrow) DXmlDrawingPart();
    if (!drawingPart)
        return drop(ssdmErrMemoryError);
    parentFile->PreparePartContext(&request, drawingStream, target.c_str());
    if (QelError e = drawingPart->LoadPart(request, drawingRelationshipPart, fonts, pictures))
        return drop(e);
    slidePart->SetDrawingPart(drawingPart);
    return kQelOk;
}

QelError DXmlPowerPointSlide::Flush() {
    QelError e = slidePart ? slidePart->Flush() : kQelOk;
    if (relationshipPart)
        if (QelError r = relationshipPart->Flush(); !e)
            e = r;
    if (notes)
        if (QelError r = notes->Flush(); !e)
            e = r;
    return e;
}

// ---- Reference counting ----

ISlide* DXmlPowerPointSlide::AddRef() {
    ++refCount;
    return this;
}

uint32_t DXmlPowerPointSlide::Release() {
    if (refCount == 0)
        return 0; // a release too many must not destroy the object twice
    const uint32_t left = --refCount;
    if (left == 0)
        DeletingDestructor(1);
    return left;
}

void DXmlPowerPointSlide::DeletingDestructor(uint32_t) {
    delete this;
}

// ---- Journal events ----

QelError DXmlPowerPointSlide::ForwardToParts(uint32_t type, bool* relationshipsChanged) {
    *relationshipsChanged = false;
    DXmlDataObject* parts[] = {slidePart, relationshipPart};
    for (DXmlDataObject* part : parts) {
        if (!part)
            continue;
        QelError e = kQelOk;
        uint8_t changed = 0;
        switch (type) {
        case kModelChangeStart:
            e = part->StartChange();
            break;
        case kModelChangeEnd:
            e = part->EndChange();
            break;
        case kModelChangeFlushJournal:
            e = part->FlushJournal();
            break;
        case kModelChangeClearJournal:
            e = part->ClearJournal();
            break;
        case kModelChangeDiscardRedo:
            e = part->DiscardRedo();
            break;
        case kModelChangeUndo:
            e = part->Undo(&changed);
            break;
        case kModelChangeRedo:
            e = part->Redo(&changed);
            break;
        default:
            break;
        }
        if (e)
            return e;
        if (changed && part == slidePart)
            InvalidateCaches(kPresNotFound);
        if (part == slidePart)
            ForgetStaleShapeTables();
        if (changed && part == relationshipPart)
            *relationshipsChanged = true;
    }
    return kQelOk;
}

QelError DXmlPowerPointSlide::ReceiveMessage(uint32_t key, IMessage* message) {
    if (key != kPresKeyModelChange || !message || kind != kSlidePartSlide)
        return kQelOk;
    const uint32_t type = message->GetType();
    if (type < kModelChangeStart || type > kModelChangeRedo)
        return kQelOk;
    if (notes && type != kModelChangeRedo)
        if (QelError e = notes->ReceiveMessage(key, message))
            return e;
    bool relationshipsChanged = false;
    if (QelError e = ForwardToParts(type, &relationshipsChanged))
        return e;
    if (relationshipsChanged) {
        // The notes relationship may have come or gone with the replayed change.
        DropNotes();
        if (QelError e = LoadNotes())
            return e;
    }
    if (notes && type == kModelChangeRedo)
        return notes->ReceiveMessage(key, message);
    return kQelOk;
}

// ---- Slide-level answers ----

QelError DXmlPowerPointSlide::GetSlideId(uint32_t* id) {
    if (!id)
        return ssdmErrNULLPointer;
    *id = slideId;
    return kQelOk;
}

QelError DXmlPowerPointSlide::GetMasterId(uint32_t* id) {
    if (!id)
        return ssdmErrNULLPointer;
    *id = parentSlide ? parentSlide->slideId : 0;
    return kQelOk;
}

bool DXmlPowerPointSlide::IsTextShape(const SlideShape* shape) {
    return SlideShapeIsTextObject(shape);
}

QelError DXmlPowerPointSlide::GetTextShape(uint32_t index, SlideShape** shape) {
    if (!shape)
        return ssdmErrNULLPointer;
    *shape = nullptr;
    return slidePart ? SlideTextObjectAt(slidePart, index, shape) : ssdmErrXmlShapeNotFound;
}

QelError DXmlPowerPointSlide::GetTextObjectIndexOfShape(const SlideShape* shape, uint32_t* index) {
    if (!shape || !index)
        return ssdmErrNULLPointer;
    const uint32_t found = slidePart ? SlideTextObjectIndexOf(slidePart, shape) : kSlideTextCacheFree;
    if (found == kSlideTextCacheFree)
        return ssdmErrXmlShapeNotFound;
    *index = found;
    return kQelOk;
}

QelError DXmlPowerPointSlide::FindTitleText(uint32_t* index) {
    if (!index)
        return ssdmErrNULLPointer;
    *index = kSlideCacheFree;
    uint32_t seen = 0;
    for (uint32_t i = 0; slidePart && i < slidePart->ShapeCount(); ++i) {
        const SlideShape* s = slidePart->Shape(i);
        if (!IsTextShape(s))
            continue;
        // Text types 0 and 6: title and centred-title placeholders.
        if ((s->flags & kShapePlaceholder) && (s->placeholderType == kPhTitle || s->placeholderType == kPhCtrTitle)) {
            *index = seen;
            return kQelOk;
        }
        ++seen;
    }
    return ssdmErrTextBlockNotFound;
}

QelError DXmlPowerPointSlide::GetTextObjectCount(uint32_t* count) {
    if (!count)
        return ssdmErrNULLPointer;
    *count = 0;
    for (uint32_t i = 0; slidePart && i < slidePart->ShapeCount(); ++i)
        if (IsTextShape(slidePart->Shape(i)))
            ++*count;
    return kQelOk;
}

QelError DXmlPowerPointSlide::GetTextObjectFlags(uint32_t index, uint32_t* flags) {
    if (!flags)
        return ssdmErrNULLPointer;
    *flags = 0;
    SlideShape* shape = nullptr;
    if (QelError e = GetTextShape(index, &shape))
        return e;
    // Only placeholder text may be edited.
    if (!(shape->flags & kShapePlaceholder))
        *flags |= 1;
    return kQelOk;
}

QelError DXmlPowerPointSlide::GetNotesParagraphBounds(uint32_t, uint32_t, uint32_t*, uint32_t*) {
    return ssdmErrNotImplemented;
}

QelError DXmlPowerPointSlide::GetLayoutType(uint32_t*) {
    return ssdmErrNotImplemented;
}

QelError DXmlPowerPointSlide::GetPlaceholderType(uint32_t, uint32_t*) {
    return ssdmErrNotImplemented;
}

QelError DXmlPowerPointSlide::LoadShapes() {
    return kQelOk; // loaded when made
}

QelError DXmlPowerPointSlide::HasNotesText(bool* out) {
    if (!out)
        return ssdmErrNULLPointer;
    *out = false;
    return notes ? notes->HasText(out) : kQelOk;
}

QelError DXmlPowerPointSlide::GetSlideSize(int32_t* width, int32_t* height) {
    if (!parentFile)
        return ssdmErrFileNotRecognized;
    return parentFile->GetSlideSize(width, height);
}

QelError DXmlPowerPointSlide::UsesMasterBackground(bool* out) {
    if (!out)
        return ssdmErrNULLPointer;
    *out = false;
    return kQelOk;
}

QelError DXmlPowerPointSlide::Reload() {
    return kQelOk;
}

QelError DXmlPowerPointSlide::HasDrawing(bool* out) {
    if (!out)
        return ssdmErrNULLPointer;
    *out = true;
    return kQelOk;
}

QelError DXmlPowerPointSlide::ResolveColor(uint32_t c, uint8_t* kindOut, uint8_t* red, uint8_t* green, uint8_t* blue) {
    const uint32_t high = c >> 24;
    uint8_t k = uint8_t(high);
    // The colour values of this model are resolved already: no scheme lookup.
    if (c >= 0xFE000000u || (high == 8 && (c & 0x00FFFFF8u) == 0) || ((c & 0x00FFFFFFu) == 0 && high >= 1 && high <= 7))
        k = 0;
    if (kindOut)
        *kindOut = k;
    if (red)
        *red = uint8_t(c);
    if (green)
        *green = uint8_t(c >> 8);
    if (blue)
        *blue = uint8_t(c >> 16);
    return kQelOk;
}

QelError DXmlPowerPointSlide::MapThemeColor(const char* name, uint8_t out[4]) {
    if (!name || !out)
        return ssdmErrNULLPointer;
    std::memset(out, 0, 4);
    if (!slidePart)
        return kQelOk;
    ColorSpec colour{};
    colour.kind = kColorScheme;
    colour.value = SchemeColorNumberOf(name, uint32_t(std::strlen(name)));
    slidePart->ResolveColor(&colour, true);
    return ResolveColor(colour.finalColor, &out[0], &out[1], &out[2], &out[3]);
}

// ---- The property caches ----

bool DXmlPowerPointSlide::FindParagraphCache(uint32_t index, uint32_t paragraph, ParagraphProperties* paragraphOut,
                                             CharacterProperties* charactersOut) const {
    const SlideTextCaches caches{const_cast<SlideParagraphCacheEntry*>(paragraphCache),
                                 const_cast<SlideRunCacheEntry*>(runCache)};
    const SlideParagraphCacheEntry* e = SlideTextCachesFindParagraph(&caches, index, paragraph);
    if (!e)
        return false;
    if (paragraphOut)
        *paragraphOut = e->paragraphProperties;
    if (charactersOut)
        *charactersOut = e->characterProperties;
    return true;
}

void DXmlPowerPointSlide::StoreParagraphCache(uint32_t index, uint32_t paragraph,
                                              const ParagraphProperties& paragraphProperties,
                                              const CharacterProperties& characterProperties) {
    SlideTextCaches caches{paragraphCache, runCache};
    SlideTextCachesStoreParagraph(&caches, index, paragraph, paragraphProperties, characterProperties);
}

bool DXmlPowerPointSlide::FindRunCache(uint32_t index, uint32_t run, CharacterProperties* out) const {
    const SlideTextCaches caches{const_cast<SlideParagraphCacheEntry*>(paragraphCache),
                                 const_cast<SlideRunCacheEntry*>(runCache)};
    const SlideRunCacheEntry* e = SlideTextCachesFindRun(&caches, index, run);
    if (!e)
        return false;
    if (out)
        *out = e->characterProperties;
    return true;
}

void DXmlPowerPointSlide::StoreRunCache(uint32_t index, uint32_t run, const CharacterProperties& characterProperties) {
    SlideTextCaches caches{paragraphCache, runCache};
    SlideTextCachesStoreRun(&caches, index, run, characterProperties);
}

void DXmlPowerPointSlide::InvalidateCaches(uint32_t index) {
    SlideTextCaches caches{paragraphCache, runCache};
    SlideTextCachesInvalidate(&caches, index);
}

// ---- Drawing ----

uint32_t& DXmlPowerPointSlide::ShapeIdCounter() {
    static uint32_t counter = kFirstNewShapeId;
    return counter;
}

uint32_t DXmlPowerPointSlide::NewShapeId() {
    uint32_t& counter = ShapeIdCounter();
    for (;;) {
        const uint32_t candidate = counter++;
        if (candidate == 0)
            continue;
        bool used = false;
        for (uint32_t i = 0; slidePart && i < slidePart->ShapeCount() && !used; ++i)
            used = slidePart->Shape(i)->id == candidate;
        if (!used)
            return candidate;
    }
}

QelError DXmlPowerPointSlide::CanInheritTitle(bool* can, bool* centred) {
    if (!can || !centred)
        return ssdmErrNULLPointer;
    *can = false;
    *centred = false;
    if (!parentSlide || !parentSlide->slidePart)
        return kQelOk;
    // The record the renderer would draw the title from, built along the layout and master alone.
    ShapeProperties record;
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    if (QelError e = parentSlide->FillPlaceholderLevel(0, kPhTitle, nullptr, &record))
        return e;
    *can = (record.presence & kShapeHasAnchor) != 0;
    // Readers that pair placeholders by their kind find a centred title only under a centred title.
    SlideShape* layoutTitle = nullptr;
    const QelError e = parentSlide->slidePart->FindPlaceholder(0, kPhTitle, &layoutTitle);
    if (e != kQelOk && e != ssdmErrXmlShapeNotFound)
        return e;
    *centred = layoutTitle && layoutTitle->placeholderType == kPhCtrTitle;
    return kQelOk;
}

QelError DXmlPowerPointSlide::AddTitleShape(bool centred) {
    if (!slidePart || kind != kSlidePartSlide)
        return ssdmErrFileNotRecognized;
    std::string xml;
    if (QelError e = NewSlideTitleShape(std::max(slidePart->LargestShapeId(), 1u) + 1, centred, &xml))
        return e;
    if (QelError e = slidePart->AddShapeFirst(xml))
        return e;
    ForgetStaleShapeTables();
    InvalidateCaches(kPresNotFound);
    return kQelOk;
}

void DXmlPowerPointSlide::ForgetStaleShapeTables() {
    if (slidePart && slidePart->TakeShapesReread()) {
        shapesPrepared = 0;
        groupRecords.clear();
    }
}

QelError DXmlPowerPointSlide::ApplyDefaultInsets(ShapeProperties* record) {
    if (!record)
        return ssdmErrNULLPointer;
    // No a:prstGeom or a:custGeom anywhere along the chain is valid (decks made by other programs leave
    // placeholders without one): the shape has no outline of its own and shows its text in its frame.
    if ((record->presence & kShapeHasAnchor) && !(record->presence & kShapeHasHeader)) {
        record->presence |= kShapeHasHeader;
        record->shapeType = 0;
    }
    if ((record->presence & (kShapeHasHeader | kShapeHasAnchor)) != (kShapeHasHeader | kShapeHasAnchor))
        return ssdmErrXmlMissingShapeProperties;
    if (record->presence & kShapeHasOwnText) {
        SlideSetUnsetEntry(record, kPropAnchorText, 0);
        SlideSetUnsetEntry(record, kPropDxTextLeft, 91440);
        SlideSetUnsetEntry(record, kPropDxTextRight, 91440);
        SlideSetUnsetEntry(record, kPropDyTextTop, 45720);
        SlideSetUnsetEntry(record, kPropDyTextBottom, 45720);
    }
    return kQelOk;
}

QelError DXmlPowerPointSlide::GetShapeProperties(SlideShape* shape, ShapeProperties* out) {
    if (!shape || !out || !slidePart)
        return ssdmErrNULLPointer;
    std::memset(static_cast<void*>(out), 0, sizeof *out);
    out->shapeId = shape->id;
    const bool text = IsTextShape(shape);
    if (text)
        out->presence |= kShapeHasOwnText;
    if (QelError e = slidePart->ReadShapeProperties(shape, out))
        return e;
    if (QelError e = ApplyDefaultInsets(out))
        return e;
    if (text)
        if (QelError e = GetTextObjectIndexOfShape(shape, &out->textIndex))
            return e;
    return kQelOk;
}

QelError DXmlPowerPointSlide::MeasureShapeText(IXmlSlideShapeSource*, SlideShape* shape, ShapeProperties* properties,
                                               uint32_t* height) {
    if (!shape || !properties || !height)
        return ssdmErrNULLPointer;
    if (!measuringCallback)
        return ssdmErrNULLPointer;
    uint32_t index = 0;
    if (QelError e = GetTextObjectIndexOfShape(shape, &index))
        return e;
    return measuringCallback->MeasureText(this, properties, index, height);
}

QelError DXmlPowerPointSlide::PrepareShapes(IPowerPointModelDrawCallback* callback) {
    if (shapesPrepared || !slidePart)
        return kQelOk;
    if (!callback)
        return kQelOk; // the rows are fitted with the renderer's measuring: wait for a drawing
    if (slidePart->TableCount() == 0) {
        shapesPrepared = 1;
        return kQelOk;
    }
    if (QelError e = slidePart->PrepareTables(parentFile))
        return e;
    // The cells' provisional ids must not block the new ones.
    for (uint32_t i = 0; i < slidePart->ShapeCount(); ++i)
        if (slidePart->Shape(i)->kind == kShapeKindTableCell)
            slidePart->Shape(i)->id = 0;
    for (uint32_t i = 0; i < slidePart->ShapeCount(); ++i)
        if (slidePart->Shape(i)->kind == kShapeKindTableCell)
            slidePart->Shape(i)->id = NewShapeId();
    measuringCallback = callback;
    const QelError e = slidePart->FitTableRows(this, this);
    measuringCallback = nullptr;
    if (e)
        return e;
    shapesPrepared = 1;
    return kQelOk;
}

QelError DXmlPowerPointSlide::FillPlaceholderRecord(uint32_t placeholderIndex, uint32_t placeholderType,
                                                    ShapeProperties* record) {
    return FillPlaceholderLevel(placeholderIndex, placeholderType, nullptr, record);
}

QelError DXmlPowerPointSlide::FillPlaceholderLevel(uint32_t placeholderIndex, uint32_t placeholderType,
                                                   SlideShape* own, ShapeProperties* record) {
    if (!record || !slidePart)
        return ssdmErrNULLPointer;
    if (parentSlide)
        if (QelError e = parentSlide->FillPlaceholderLevel(placeholderIndex, placeholderType, nullptr, record))
            return e;
    SlideShape* shape = own;
    if (!shape) {
        const QelError e = slidePart->FindPlaceholder(placeholderIndex, placeholderType, &shape);
        if (e && e != ssdmErrXmlShapeNotFound)
            return e;
    }
    if (!shape)
        return kQelOk; // this level adds nothing
    if (kind == kSlidePartSlide) {
        record->presence |= kShapeHasPlaceholder;
        const uint8_t number = SlidePptPlaceholderNumber(placeholderType);
        record->placeholderId = number;
        if (number != 0 && shape->textBodyPosition != kSlideShapeUnset)
            record->presence |= kShapeHasPlaceholder | kShapeHasOwnText;
        record->placeholderSize = uint8_t(shape->placeholderSize == 1 || shape->placeholderSize == 2
                                              ? shape->placeholderSize
                                              : 0);
        record->shapeId = shape->id;
    }
    return slidePart->ReadShapeProperties(shape, record);
}

const ShapeProperties* DXmlPowerPointSlide::FindGroupRecord(uint32_t groupId) const {
    for (const ShapeProperties& g : groupRecords)
        if (g.shapeId == groupId)
            return &g;
    return nullptr;
}

QelError DXmlPowerPointSlide::DrawOneShape(IPowerPointModelDrawCallback* callback, SlideShape* shape) {
    ShapeProperties record;
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    const bool text = IsTextShape(shape);
    if (shape->flags & kShapePlaceholder) {
        if (kind != kSlidePartSlide)
            return kQelOk; // a layout's or master's placeholders only lend their properties
        if (QelError e = FillPlaceholderLevel(shape->placeholderIndex, shape->placeholderType, shape, &record))
            return e;
        if (QelError e = ApplyDefaultInsets(&record))
            return e;
        if (text) {
            uint32_t index = 0;
            if (QelError e = GetTextObjectIndexOfShape(shape, &index))
                return e;
            record.placeholderPosition = int32_t(index);
            record.textIndex = index;
            return callback->DrawPlaceholder(this, nullptr, &record);
        }
        return callback->DrawShape(this, nullptr, &record);
    }
    record.shapeId = shape->id;
    if (text)
        record.presence |= kShapeHasOwnText;
    if (QelError e = slidePart->ReadShapeProperties(shape, &record))
        return e;
    if (QelError e = ApplyDefaultInsets(&record))
        return e;
    if (text)
        if (QelError e = GetTextObjectIndexOfShape(shape, &record.textIndex))
            return e;
    ShapeProperties* group = nullptr;
    if (shape->parentGroup != kSlideShapeUnset)
        group = const_cast<ShapeProperties*>(FindGroupRecord(shape->parentGroup));
    record.parentGroup = group;
    if (shape->kind == kShapeKindGroup && groupRecords.size() < groupRecords.capacity())
        groupRecords.push_back(record); // capacity reserved up front: earlier records stay where they are
    return callback->DrawShape(this, group, &record);
}

QelError DXmlPowerPointSlide::DrawShapes(IPowerPointModelDrawCallback* callback, uint32_t flag) {
    if (!slidePart)
        return ssdmErrFileNotRecognized;
    if (QelError e = PrepareShapes(callback))
        return e;
    if (flag)
        return kQelOk;
    if (!callback)
        return ssdmErrNULLPointer;
    if (parentSlide && slidePart->showMasterShapes)
        if (QelError e = parentSlide->DrawShapes(callback, 0))
            return e;
    // Read order: the shape whose read index is 0, 1, 2, ...
    const uint32_t count = slidePart->ShapeCount();
    std::vector<SlideShape*> ordered(count, nullptr);
    uint32_t groups = 0;
    for (uint32_t i = 0; i < count; ++i) {
        SlideShape* s = slidePart->Shape(i);
        if (s->order < count && !ordered[s->order])
            ordered[s->order] = s;
        groups += s->kind == kShapeKindGroup;
    }
    groupRecords.clear();
    groupRecords.reserve(groups);
    for (SlideShape* s : ordered) {
        if (!s)
            return ssdmErrXmlShapeNotFound;
        if (QelError e = DrawOneShape(callback, s))
            return e;
    }
    return DrawCharts(callback);
}

QelError DXmlPowerPointSlide::DrawBackground(IPowerPointModelDrawCallback* callback) {
    if (!callback)
        return ssdmErrNULLPointer;
    if (!slidePart)
        return ssdmErrFileNotRecognized;
    ShapeProperties record;
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    bool has = false;
    if (QelError e = slidePart->GetBackground(&record, &has))
        return e;
    if (!has)
        return parentSlide ? parentSlide->DrawBackground(callback) : kQelOk;
    return callback->DrawShape(this, nullptr, &record);
}

// ---- Charts ----

QelError DXmlPowerPointSlide::LoadChartPart(SlideChart* chart) {
    if (!chart || !parentFile)
        return ssdmErrNULLPointer;
    if (!chart->chartPartBytes.empty())
        return kQelOk;
    // Read by what the part really inflates to, never by what its entry claims (the chart reader's own
    // limit); a part past it, or one that cannot be read, keeps only the terminating zero, so it draws
    // nothing and is not read again at every paint.
    DXmlStream* stream = nullptr;
    QelError e = parentFile->OpenPartStreams(chart->chartPartName.c_str(), false, 0, &stream, nullptr);
    std::vector<uint8_t> bytes;
    try {
        if (!e && stream && !(e = stream->Seek(0, 0)))
            e = SlideChartReadPartBytes(stream, &bytes);
    } catch (const std::bad_alloc&) {
        e = ssdmErrMemoryError;
    }
    parentFile->ReleasePartStreams(&stream, nullptr);
    if (e == ssdmErrMemoryError)
        return e;
    if (e || bytes.empty()) {
        try {
            bytes.assign(1, 0);
        } catch (const std::bad_alloc&) {
            return ssdmErrMemoryError;
        }
    }
    chart->chartPartBytes = std::move(bytes);
    return kQelOk;
}

void DXmlPowerPointSlide::ConvertChartFrame(SlideChart* chart) {
    int64_t left = EmuToMaster(chart->left), top = EmuToMaster(chart->top);
    int64_t right = left + EmuToMaster(chart->width), bottom = top + EmuToMaster(chart->height);
    const ShapeProperties* group = chart->parentGroup ? FindGroupRecord(chart->parentGroup) : nullptr;
    if (group) {
        // A member's frame is in its group's child space: map it as the views map the group's other
        // members, through every enclosing group's offset and scale.
        bool keptEmu = false;
        for (uint32_t i = 0; i < slidePart->ShapeCount(); ++i) {
            const SlideShape* s = slidePart->Shape(i);
            if (s->kind == kShapeKindGroup && s->id == chart->parentGroup)
                keptEmu = (s->flags & kShapeChildSpaceKept) != 0;
        }
        if (keptEmu) {
            left = chart->left;
            top = chart->top;
            right = int64_t(chart->left) + chart->width;
            bottom = int64_t(chart->top) + chart->height;
        }
        int depth = 0;
        for (const ShapeProperties* g = group; g && depth < 256; g = g->parentGroup, ++depth) {
            if (!(g->presence & kShapeHasChildRect) || !(g->presence & kShapeHasAnchor))
                continue;
            const PresShapeRect16& c = g->childRect;
            const PresShapeRect16& a = g->anchor;
            const int64_t cw = int64_t(c.right) - c.left, ch = int64_t(c.bottom) - c.top;
            const int64_t aw = int64_t(a.right) - a.left, ah = int64_t(a.bottom) - a.top;
            if (cw <= 0 || ch <= 0 || aw <= 0 || ah <= 0)
                continue;
            left = a.left + aw * (left - c.left) / cw;
            right = a.left + aw * (right - c.left) / cw;
            top = a.top + ah * (top - c.top) / ch;
            bottom = a.top + ah * (bottom - c.top) / ch;
        }
    }
    chart->left = SlideClamp16(left);
    chart->top = SlideClamp16(top);
    chart->width = int32_t(std::max<int64_t>(0, SlideClamp16(right) - chart->left));
    chart->height = int32_t(std::max<int64_t>(0, SlideClamp16(bottom) - chart->top));
    chart->converted = 1;
}

QelError DXmlPowerPointSlide::DrawCharts(IPowerPointModelDrawCallback* callback) {
    QelError answer = kQelOk;
    for (uint32_t i = 0; i < slidePart->ChartCount(); ++i) {
        SlideChart* chart = nullptr;
        if (QelError e = slidePart->GetChart(i, &chart))
            return e;
        if (!chart->converted)
            ConvertChartFrame(chart);
        if (QelError e = LoadChartPart(chart))
            return e;
        ICanvas* canvas = nullptr;
        int32_t* scale = nullptr;
        if (QelError e = callback->GetCanvas(&canvas, &scale))
            return e;
        IQelFontManager* fontManager = nullptr;
        answer = callback->GetFontManager(&fontManager);
        const int32_t numerator = scale ? scale[0] : 1;
        const int32_t denominator = scale && scale[1] ? scale[1] : 1;
        (void)DrawSlideChart(chart, this, canvas, fontManager, numerator, denominator);
    }
    return answer;
}

// ---- The model's caches of slide objects ----

void DXmlPowerPointFile::AddToSlideCache(std::vector<DXmlPowerPointSlide*>* objects, DXmlPowerPointSlide* object) {
    if (objects->size() >= kSlideObjectCacheSize) {
        uint32_t selected = kPresNotFound;
        PresSelection scratch{};
        if (GetSelectedSlideId(&scratch, &selected) != kQelOk)
            selected = kPresNotFound;
        for (size_t i = 0; i < objects->size(); ++i) {
            DXmlPowerPointSlide* s = (*objects)[i];
            if (s->RefCount() != 1 || s->Id() == selected)
                continue;
            (void)s->Flush();
            objects->erase(objects->begin() + ptrdiff_t(i));
            s->Release();
            break;
        }
    }
    objects->push_back(object);
    object->AddRef();
}

void DXmlPowerPointFile::ReleaseSlideObjects() {
    // Slides hold their layouts, layouts their masters: release in that order.
    std::vector<DXmlPowerPointSlide*> slides;
    slides.swap(slideCache);
    for (DXmlPowerPointSlide* s : slides)
        s->Release();
    std::vector<DXmlPowerPointSlide*> masters;
    masters.swap(masterCache);
    for (auto it = masters.rbegin(); it != masters.rend(); ++it)
        (*it)->Release();
}

}  // namespace vistrel
