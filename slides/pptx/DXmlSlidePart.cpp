// The slide part: construction, the load pass, placeholders, layouts, master text styles, the colour map
// and the bookkeeping of stored positions.
#include "slides/pptx/DXmlSlidePart.h"

#include "slides/pptx/PackagePartCache.h"
#include "slides/pptx/PackageRelationships.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace vistrel {

namespace {

const char* const kLayoutTypeNames[] = {
    "blank",        "chart",      "chartAndTx",   "clipArtAndTx",   "clipArtAndVertTx",       "cust",
    "dgm",          "fourObj",    "mediaAndTx",   "obj",            "objAndTwoObj",           "objAndTx",
    "objOnly",      "objOverTx",  "objTx",        "picTx",          "secHead",                "tbl",
    "title",        "titleOnly",  "twoColTx",     "twoObj",         "twoObjAndObj",           "twoObjAndTx",
    "twoObjOverTx", "twoTxTwoObj", "tx",          "txAndChart",     "txAndClipArt",           "txAndMedia",
    "txAndObj",     "txAndTwoObj", "txOverObj",   "vertTitleAndTx", "vertTitleAndTxOverChart", "vertTx",
};

const char* const kPlaceholderTypeNames[] = {
    "body", "chart", "clipArt", "ctrTitle", "dgm", "dt", "ftr", "hdr",
    "media", "obj", "pic", "sldImg", "sldNum", "subTitle", "tbl", "title",
};

// The twelve names a colour map has slots for, by slot number.
const char* const kColorMapSlotNames[kColorMapEntries] = {
    nullptr, "accent1", "accent2", "accent3", "accent4", "accent5", "accent6",
    "bg1",   "bg2",     "folHlink", "hlink",  "tx1",     "tx2",
};

uint32_t ColorMapSlotOf(const char* name, uint32_t length) {
    for (uint32_t slot = 1; slot < kColorMapEntries; ++slot)
        if (strlen(kColorMapSlotNames[slot]) == length && memcmp(kColorMapSlotNames[slot], name, length) == 0)
            return slot;
    return 0;
}

// showMasterSp is an xsd:boolean; anything else is read as a number, so text that is none hides.
uint32_t SlideBooleanOrNumber(const char* value) {
    if (strcmp(value, "true") == 0)
        return 1;
    if (strcmp(value, "false") == 0)
        return 0;
    return ReadDecimal(value) != 0 ? 1 : 0;
}

struct LevelIndent {
    int32_t margin;
    uint32_t scheme;
};
const LevelIndent kDefaultLevelIndents[kSlideStyleLevels] = {
    {514350, 3}, {914400, 0}, {1314450, 6}, {1771650, 2}, {2228850, 9},
    {2686050, 5}, {3143250, 12}, {3600450, 8}, {4057650, 4},
};

constexpr uint32_t kSlidePassWindow = 64 * 1024;

void ShiftOne(uint32_t* value, uint32_t position, int32_t delta) {
    if (*value != kSlidePartUnset && *value > position)
        *value = uint32_t(*value + uint32_t(delta));
}

} // namespace

void SlideShapeSetPlaceholderType(SlideShape* shape, const char* name) {
    for (uint32_t i = 0; i < sizeof kPlaceholderTypeNames / sizeof *kPlaceholderTypeNames; ++i)
        if (strcmp(name, kPlaceholderTypeNames[i]) == 0) {
            shape->placeholderType = i;
            return;
        }
}

void SlideShapeSetPlaceholderSize(SlideShape* shape, const char* name) {
    if (strcmp(name, "full") == 0)
        shape->placeholderSize = 0;
    else if (strcmp(name, "half") == 0)
        shape->placeholderSize = 1;
    else if (strcmp(name, "quarter") == 0)
        shape->placeholderSize = 2;
}

DXmlSlidePart::DXmlSlidePart() = default;

DXmlSlidePart::~DXmlSlidePart() {
    FreeShapes();
    for (SlideTable& table : tables)
        SlideTableRelease(&table);
    for (SlideChart& chart : charts)
        chart.Free();
    FreeAnimationIndex();
}

void DXmlSlidePart::FreeShapes() {
    pendingShift = PendingShift{};
    shapes.clear();
}

QelError DXmlSlidePart::LoadPart(const PartLoadRequest& request, DXmlRelationshipPart* relationships,
                                 FontTable* fontTable, StringList* pictures, uint32_t partKind) {
    kind = partKind;
    relationshipPart = relationships;
    package = request.cache;
    return DXmlCommonPart::LoadPart(request, fontTable, pictures);
}

const char* DXmlSlidePart::GetRootName() const {
    switch (kind) {
    case kSlidePartMaster:
        return "p:sldMaster";
    case kSlidePartLayout:
        return "p:sldLayout";
    case kSlidePartNotes:
        return "p:notes";
    default:
        return "p:sld";
    }
}

void DXmlSlidePart::ParseLayoutType(const char* name, uint32_t* type) {
    if (!name)
        return;
    for (uint32_t i = 0; i < sizeof kLayoutTypeNames / sizeof *kLayoutTypeNames; ++i)
        if (strcmp(name, kLayoutTypeNames[i]) == 0) {
            *type = i;
            return;
        }
}

// ---- The load pass ----

QelError DXmlSlidePart::Parse() {
    // A second pass starts from nothing rather than adding to what the first one read.
    FreeShapes();
    for (SlideTable& table : tables)
        SlideTableRelease(&table);
    tables.clear();
    for (SlideChart& chart : charts)
        chart.Free();
    charts.clear();
    layoutIds.clear();
    FreeAnimationIndex();
    // The pass reads the whole part front to back: in large reads. Later reads start at stored positions
    // and take little, so the window goes back to its default afterwards.
    XmlTokenizerSetWindow(&tokenizer, kSlidePassWindow);
    QelError e = StartTokenizerAt(0);
    XmlTokenizerSetWindow(&tokenizer, 0);
    if (e)
        return e;
    const char* root = GetRootName();
    // Placeholders go to the front of the shape list once, when the pass ends (an error included), and the
    // pass's scratch buffers are freed.
    struct PlaceholdersFirst {
        DXmlSlidePart* part;
        ~PlaceholdersFirst() {
            if (part->placeholdersMovedLater)
                part->FinishLoadPass();
        }
    } placeholdersFirst{this};
    placeholdersMovedLater = true;
    XmlToken t{};
    for (;;) {
        const uint32_t r = XmlTokenizerNextToken(&tokenizer, &t);
        if (r == kXmlResultEnd)
            return ssdmErrFileNotRecognized;
        if (r)
            return XmlReaderError(r);
        if (XmlTokenRefused(t))
            return ssdmErrInvalidXml;
        if (XmlIsElement(t) && XmlTokenNamed(t, root))
            break;
    }
    ParseLayoutType(XmlAttrValue(t, "type"), &layoutType);
    if (const char* show = XmlAttrValue(t, "showMasterSp"))
        showMasterShapes = SlideBooleanOrNumber(show);
    if (t.kind == kXmlTokenStartTag) {
        const int32_t rootDepth = t.depth;
        for (;;) {
            if (QelError e = Next(&t))
                return e;
            if (XmlEndsAt(t, rootDepth))
                break;
            if (!XmlIsElement(t))
                continue;
            QelError e = kQelOk;
            if (XmlTokenNamed(t, "p:cSld")) {
                e = ReadCommonSlideData(t);
            } else if (XmlTokenNamed(t, "p:timing")) {
                if (kind == kSlidePartSlide)
                    timingPosition = PartPosition(t);
                e = SkipElement();
            } else if (XmlTokenNamed(t, "p:txStyles")) {
                e = ReadTextStylePositions(t);
            } else if (XmlTokenNamed(t, "p:clrMap")) {
                // Written with an end tag the element maps nothing.
                if (t.kind == kXmlTokenEmptyElement)
                    ReadColorMapAttributes(t);
                else
                    e = SkipElement();
            } else if (XmlTokenNamed(t, "p:clrMapOvr")) {
                e = ReadColorMapOverride(t);
            } else if (XmlTokenNamed(t, "p:sldLayoutIdLst") && kind == kSlidePartMaster) {
                e = ReadLayoutIdList(t);
            } else if (XmlTokenNamed(t, "p:transition")) {
                if (const char* advance = XmlAttrValue(t, "advTm"))
                    advanceTime = ReadDecimal(advance);
                e = SkipElement();
            } else {
                e = SkipElement();
            }
            if (e)
                return e;
        }
    }
    // Ordinary shapes learnt whether they carry text while they were read (ReadShape).
    FinishLoadPass();
    return BuildAnimationIndex();
}

QelError DXmlSlidePart::ReadCommonSlideData(const XmlToken& start) {
    if (start.kind != kXmlTokenStartTag)
        return kQelOk;
    const int32_t depth = start.depth;
    XmlToken t{};
    for (;;) {
        if (QelError e = Next(&t))
            return e;
        if (XmlEndsAt(t, depth))
            return kQelOk;
        if (!XmlIsElement(t))
            continue;
        QelError e = kQelOk;
        if (XmlTokenNamed(t, "p:bg"))
            e = ReadBackground(t);
        else if (XmlTokenNamed(t, "p:spTree"))
            e = ReadSpTree(t);
        else
            e = SkipElement();
        if (e)
            return e;
    }
}

QelError DXmlSlidePart::ReadSpTree(const XmlToken& start) {
    if (start.kind != kXmlTokenStartTag)
        return kQelOk;
    const int32_t depth = start.depth;
    XmlToken t{};
    for (;;) {
        if (QelError e = Next(&t))
            return e;
        if (XmlEndsAt(t, depth))
            return kQelOk;
        if (!XmlIsElement(t))
            continue;
        QelError e = kQelOk;
        if (XmlTokenNamed(t, "p:sp"))
            e = ReadShape(t, kShapeKindShape, kSlideShapeUnset);
        else if (XmlTokenNamed(t, "p:cxnSp"))
            e = ReadShape(t, kShapeKindConnector, kSlideShapeUnset);
        else if (XmlTokenNamed(t, "p:pic"))
            e = ReadShape(t, kShapeKindPicture, kSlideShapeUnset);
        else if (XmlTokenNamed(t, "p:graphicFrame"))
            e = ReadShape(t, kShapeKindGraphicFrame, kSlideShapeUnset);
        else if (XmlTokenNamed(t, "p:grpSp"))
            e = ReadGroupShape(t, kShapeKindGroup, kSlideShapeUnset, 0);
        else
            e = SkipElement();
        if (e)
            return e;
    }
}

QelError DXmlSlidePart::ReadTextStylePositions(const XmlToken& start) {
    if (start.kind != kXmlTokenStartTag)
        return kQelOk;
    const int32_t depth = start.depth;
    XmlToken t{};
    for (;;) {
        if (QelError e = Next(&t))
            return e;
        if (XmlEndsAt(t, depth))
            return kQelOk;
        if (!XmlIsElement(t))
            continue;
        if (XmlTokenNamed(t, "p:titleStyle"))
            titleStylePosition = PartPosition(t);
        else if (XmlTokenNamed(t, "p:bodyStyle"))
            bodyStylePosition = PartPosition(t);
        else if (XmlTokenNamed(t, "p:otherStyle"))
            otherStylePosition = PartPosition(t);
        if (QelError e = SkipElement())
            return e;
    }
}

QelError DXmlSlidePart::ReadColorMapOverride(const XmlToken& start) {
    if (start.kind != kXmlTokenStartTag)
        return kQelOk;
    const int32_t depth = start.depth;
    XmlToken t{};
    bool first = true;
    for (;;) {
        if (QelError e = Next(&t))
            return e;
        if (XmlEndsAt(t, depth))
            return kQelOk;
        if (!XmlIsElement(t))
            continue;
        if (first) {
            if (XmlTokenNamed(t, "a:overrideClrMapping"))
                ReadColorMapAttributes(t);
            else if (XmlTokenNamed(t, "a:masterClrMapping"))
                usesMasterColorMapping = 1;
            first = false;
        }
        if (QelError e = SkipElement())
            return e;
    }
}

void DXmlSlidePart::ReadColorMapAttributes(const XmlToken& token) {
    for (uint32_t i = 0; i < token.attributeCount; ++i) {
        const XmlAttribute& a = token.attributes[i];
        // A name outside the twelve has no slot: it is passed over rather than taken for another slot.
        const uint32_t slot = ColorMapSlotOf(a.name, a.nameLength);
        if (slot)
            colorMap[slot] = SchemeColorNumberOf(a.value, a.valueLength);
    }
}

// ---- Placeholders ----

bool DXmlSlidePart::PlaceholderTypeMatches(uint32_t wanted, uint32_t candidate) {
    if (candidate == kPhBody || candidate == kPhSubTitle) {
        switch (wanted) {
        case kPhBody:
        case kPhChart:
        case kPhClipArt:
        case kPhDgm:
        case kPhMedia:
        case kPhObj:
        case kPhPic:
        case kPhSldImg:
        case kPhSubTitle:
        case kPhTbl:
            return true;
        default:
            return false;
        }
    }
    if (candidate == kPhCtrTitle || candidate == kPhTitle)
        return wanted == kPhCtrTitle || wanted == kPhTitle;
    return wanted == candidate;
}

QelError DXmlSlidePart::FindPlaceholder(uint32_t idx, uint32_t type, SlideShape** shape) {
    if (!shape)
        return ssdmErrNULLPointer;
    *shape = nullptr;
    for (const auto& s : shapes) {
        if (!(s->flags & kShapePlaceholder))
            continue;
        const bool match = kind == kSlidePartMaster ? PlaceholderTypeMatches(type, s->placeholderType)
                                                    : s->placeholderIndex == idx;
        if (match) {
            CatchUpShape(s.get());
            *shape = s.get();
            return kQelOk;
        }
    }
    return kind == kSlidePartMaster || kind == kSlidePartLayout ? kQelOk : ssdmErrXmlShapeNotFound;
}

// ---- Master text styles ----

QelError DXmlSlidePart::ReadStyleLevel(StyleLevel* cache, uint32_t position, const char* name, uint32_t level,
                                       ParagraphProperties* paragraph, CharacterProperties* characters) {
    if (position == kSlidePartUnset)
        return kQelOk;
    if (level >= kSlideStyleLevels)
        return ssdmErrInvalidStyleIndex;
    StyleLevel& entry = cache[level];
    if (!entry.loaded) {
        entry.paragraph = ParagraphProperties{};
        entry.characters = CharacterProperties{};
        if (QelError e = ReadListStyleLevel(level, position, name, &entry.paragraph, &entry.characters)) {
            entry.paragraph = ParagraphProperties{};
            entry.characters = CharacterProperties{};
            return e;
        }
        entry.loaded = 1;
    }
    if (paragraph)
        *paragraph = entry.paragraph;
    if (characters)
        *characters = entry.characters;
    return kQelOk;
}

QelError DXmlSlidePart::GetTitleStyleLevel(uint32_t level, ParagraphProperties* paragraph,
                                           CharacterProperties* characters) {
    return ReadStyleLevel(titleStyleLevels, titleStylePosition, "p:titleStyle", level, paragraph, characters);
}

QelError DXmlSlidePart::GetBodyStyleLevel(uint32_t level, ParagraphProperties* paragraph,
                                          CharacterProperties* characters) {
    return ReadStyleLevel(bodyStyleLevels, bodyStylePosition, "p:bodyStyle", level, paragraph, characters);
}

void DXmlSlidePart::DefaultLevelIndents(uint32_t level, ParagraphProperties* paragraph) {
    *paragraph = ParagraphProperties{};
    const LevelIndent indent = level < kSlideStyleLevels ? kDefaultLevelIndents[level] : LevelIndent{0, 0};
    ParagraphXmlAutoNumber(*paragraph) = kParaXmlNumbered | (indent.scheme << 8);
    ParagraphXmlSetMarginEmu(*paragraph, indent.margin);
    ParagraphXmlSetIndentEmu(*paragraph, -514350);
}

// ---- Layouts ----

QelError DXmlSlidePart::ReadLayoutIdList(const XmlToken& start) {
    if (start.kind != kXmlTokenStartTag)
        return kQelOk;
    const int32_t depth = start.depth;
    XmlToken t{};
    for (;;) {
        if (QelError e = Next(&t))
            return e;
        if (XmlEndsAt(t, depth))
            return kQelOk;
        if (!XmlIsElement(t))
            continue;
        if (XmlTokenNamed(t, "p:sldLayoutId")) {
            LayoutIdEntry entry;
            if (const char* id = XmlAttrValue(t, "id"))
                entry.id = ReadDecimal(id);
            else
                entry.id = nextSyntheticLayoutId++;
            if (const char* rid = XmlAttrValue(t, "r:id"))
                entry.relationshipId = rid;
            if (!(entry.id & 0x80000000u) || entry.relationshipId.empty())
                return ssdmErrInvalidXml;
            try {
                layoutIds.push_back(std::move(entry));
            } catch (const std::bad_alloc&) {
                return ssdmErrMemoryError;
            }
        }
        if (QelError e = SkipElement())
            return e;
    }
}

QelError DXmlSlidePart::FindLayoutId(const char* layoutPartName, uint32_t* id) {
    if (!layoutPartName || !id)
        return ssdmErrNULLPointer;
    if (relationshipPart) {
        const auto& relationships = relationshipPart->Relationships();
        std::vector<std::pair<void*, std::string>> list;
        for (size_t i = 0; i < relationships.size(); ++i)
            list.emplace_back(reinterpret_cast<void*>(i + 1), relationships[i].target);
        void* found = nullptr;
        if (FindPartByTargetTail(list, layoutPartName, &found) == kQelOk && found) {
            const std::string& rid = relationships[reinterpret_cast<size_t>(found) - 1].id;
            for (const LayoutIdEntry& entry : layoutIds)
                if (entry.relationshipId == rid) {
                    *id = entry.id;
                    return kQelOk;
                }
        }
    }
    return ssdmErrSlideNotFound;
}

QelError DXmlSlidePart::ReadLayoutTypeOfPart(const char* layoutPartName, uint32_t* type) {
    if (!layoutPartName || !type)
        return ssdmErrNULLPointer;
    if (!package)
        return ssdmErrFileNotRecognized;
    unzFile reader = nullptr;
    if (QelError e = package->LocateInPackage(layoutPartName, &reader))
        return e;
    if (unzOpenCurrentFile(reader) != UNZ_OK)
        return ssdmErrFileNotRecognized;
    XmlTokenizer layout{};
    XmlTokenizerInit(&layout);
    QelError result = ssdmErrFileNotRecognized;
    if (XmlTokenizerStart(&layout, &ZipEntryDataCallback, reader) != 0) {
        result = ssdmErrMemoryError;
    } else {
        XmlToken t{};
        for (;;) {
            const uint32_t r = XmlTokenizerNextToken(&layout, &t);
            if (r) {
                result = r == kXmlResultEnd ? ssdmErrFileNotRecognized : XmlReaderError(r);
                break;
            }
            if (XmlTokenRefused(t)) {
                result = ssdmErrInvalidXml;
                break;
            }
            if (XmlIsElement(t) && XmlTokenNamed(t, "p:sldLayout")) {
                ParseLayoutType(XmlAttrValue(t, "type"), type);
                result = kQelOk;
                break;
            }
        }
    }
    XmlTokenizerFree(&layout);
    unzCloseCurrentFile(reader);
    return result;
}

QelError DXmlSlidePart::ChooseLayoutForNewSlide(std::string* layoutPartName) {
    if (!layoutPartName)
        return ssdmErrNULLPointer;
    if (layoutIds.empty())
        return ssdmErrNoLayoutForNewSlide;
    auto partOf = [&](const LayoutIdEntry& entry, std::string* name) -> QelError {
        if (!relationshipPart)
            return ssdmErrXmlRelationshipNotFound;
        bool found = false;
        if (QelError e = relationshipPart->FindTargetById(entry.relationshipId.c_str(), name, true, &found))
            return e;
        return found ? kQelOk : ssdmErrXmlRelationshipNotFound;
    };
    for (const LayoutIdEntry& entry : layoutIds) {
        std::string name;
        if (QelError e = partOf(entry, &name))
            return e;
        uint32_t type = kSlidePartUnset;
        if (QelError e = ReadLayoutTypeOfPart(name.c_str(), &type))
            return e;
        if (type == kLayoutTypeObj) {
            *layoutPartName = std::move(name);
            return kQelOk;
        }
    }
    return partOf(layoutIds[layoutIds.size() >= 2 ? 1 : 0], layoutPartName);
}

// ---- Colour map ----

void DXmlSlidePart::CopyColorMap(const uint32_t* other) {
    if (!other)
        return;
    for (uint32_t slot = 1; slot < kColorMapEntries; ++slot)
        colorMap[slot] = other[slot];
}

// ---- Stored positions, undo and redo ----

namespace {

// Every stored position of one shape record, in the same order for each walk.
template <typename F>
void ForEachShapePosition(SlideShape* s, F&& f) {
    f(&s->elementPosition);
    f(&s->textBodyPosition);
    f(&s->listStylePosition);
    if (s->textLength != kSlideShapeUnset) {
        for (SlideTextIndexEntry& p : s->paragraphs)
            f(&p.position);
        for (SlideTextIndexEntry& r : s->runs)
            f(&r.position);
    }
    f(&s->cell.cellPosition);
    f(&s->cell.textBodyPosition);
}

} // namespace

void DXmlSlidePart::ApplyPendingShift(SlideShape* s) {
    if (s->shiftRun != pendingShift.run) {
        s->shiftRun = pendingShift.run;
        s->shiftApplied = 0;
    }
    const int32_t rest = pendingShift.delta - s->shiftApplied;
    if (rest == 0)
        return;
    // A position at or below `low` never moves in this run; every other one stood at `high` or above and
    // has kept above `low` whatever part of the shift it took up.
    const int64_t low = pendingShift.low;
    ForEachShapePosition(s, [&](uint32_t* v) {
        if (*v != kSlidePartUnset && int64_t(*v) > low)
            *v = uint32_t(*v + uint32_t(rest));
    });
    s->shiftApplied = pendingShift.delta;
}

void DXmlSlidePart::FinishPendingShift() {
    if (!pendingShift.run)
        return;
    for (const auto& s : shapes)
        CatchUpShape(s.get());
    pendingShift = PendingShift{};
}

void DXmlSlidePart::ShiftPositions(SlideShape* from, uint32_t position, int32_t delta) {
    PendingShift& run = pendingShift;
    // The run goes on while the edit lies in the same shape, strictly between the other records'
    // positions below and above it, and a deletion does not reach the next of them.
    const int64_t high = run.high + run.delta;
    const bool goesOn = from && run.run && run.shape == from && run.low < int64_t(position) &&
                        int64_t(position) < high && (delta >= 0 || int64_t(position) - delta <= high);
    auto shiftOwn = [&](SlideShape* s) {
        ForEachShapePosition(s, [&](uint32_t* v) { ShiftOne(v, position, delta); });
    };
    if (goesOn) {
        shiftOwn(from);
        run.delta += delta;
    } else {
        FinishPendingShift();
        // One full walk; with a shape given it also starts a run: the nearest positions of the other
        // records at or below the edit and above it, as they stand after it.
        int64_t low = -1, above = int64_t(1) << 40; // beyond any part: nothing above
        for (const auto& s : shapes) {
            shiftOwn(s.get());
            if (s.get() == from)
                continue;
            ForEachShapePosition(s.get(), [&](uint32_t* v) {
                if (*v == kSlidePartUnset)
                    return;
                if (*v <= position)
                    low = std::max<int64_t>(low, *v);
                else
                    above = std::min<int64_t>(above, *v);
            });
        }
        if (from) {
            run.shape = from;
            run.low = low;
            run.high = above;
            run.delta = 0;
            run.run = ++shiftRuns ? shiftRuns : ++shiftRuns;
        }
    }
    for (SlideTable& table : tables)
        SlideTableShiftPositions(&table, position, delta);
    ShiftAnimationPositions(position, delta);
}

bool DXmlSlidePart::ReplayTouchesShapeTree(uint32_t position, int32_t delta) {
    FinishPendingShift();
    if (shapes.empty())
        return true;
    const uint64_t end = uint64_t(position) + (delta < 0 ? uint64_t(-int64_t(delta)) : 0);
    for (const auto& s : shapes) {
        const uint32_t at = s->elementPosition;
        if (at == kSlidePartUnset)
            continue;
        if (delta > 0 ? at == position : at >= position && at < end)
            return true;
    }
    return false;
}

QelError DXmlSlidePart::OnShift(uint32_t position, int32_t delta, uint32_t) {
    if (position >= timingPosition)
        timingDirty = 1;
    if (!shapeTreeTouched)
        shapeTreeTouched = ReplayTouchesShapeTree(position, delta);
    ShiftPositions(nullptr, position, delta);
    return kQelOk;
}

QelError DXmlSlidePart::AfterReplay(QelError replayed, uint8_t changed) {
    QelError result = replayed;
    const bool reread = shapeTreeTouched;
    shapeTreeTouched = false;
    if (!replayed && changed && reread) {
        // A shape came or went: the list is read again from the bytes as they now stand.
        timingDirty = 0;
        shapesReread = true;
        return Parse();
    }
    if (!replayed && changed) {
        for (const auto& s : shapes)
            SlideShapeClearTextIndex(s.get());
        if (timingDirty)
            result = BuildAnimationIndex();
    }
    timingDirty = 0;
    return result;
}

QelError DXmlSlidePart::Undo(uint8_t* changed) {
    uint8_t own = 0;
    const QelError e = DXmlCommonPart::Undo(&own);
    if (changed)
        *changed = own;
    return AfterReplay(e, own);
}

QelError DXmlSlidePart::Redo(uint8_t* changed) {
    uint8_t own = 0;
    const QelError e = DXmlCommonPart::Redo(&own);
    if (changed)
        *changed = own;
    return AfterReplay(e, own);
}

}  // namespace vistrel
