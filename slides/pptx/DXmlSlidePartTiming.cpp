// The animation paragraph index of a slide part and its chart frames.
//
// The index covers the by-paragraph builds of the main sequence only: tmRoot -> mainSeq -> click groups
// (a p:cTn without node type) -> build effects, whose p:set, p:anim and p:animEffect behaviours target
// paragraph ranges (p:pRg) of a shape. Paragraph edits keep those ranges in step with the text, and a
// build whose only paragraph is deleted goes, with its click group when it was the group's only one.
#include "slides/pptx/DXmlSlidePart.h"

#include "slides/pptx/PackageRelationships.h"

#include <cstring>
#include <new>
#include <string>
#include <type_traits>

namespace vistrel {

namespace {

struct TimeNodeName {
    const char* name;
    uint32_t type;
};
constexpr TimeNodeName kTimingNodeNames[] = {
    {"afterEffect", kTimeNodeAfterEffect}, {"afterGroup", kTimeNodeAfterGroup},
    {"clickEffect", kTimeNodeClickEffect}, {"clickPar", kTimeNodeClickPar},
    {"interactiveSeq", kTimeNodeInteractiveSeq}, {"mainSeq", kTimeNodeMainSeq},
    {"tmRoot", kTimeNodeTmRoot}, {"withEffect", kTimeNodeWithEffect},
    {"withGroup", kTimeNodeWithGroup},
};

bool TimingIsEffectType(uint32_t type) {
    switch (type) {
    case kTimeNodeAfterEffect:
    case kTimeNodeAfterGroup:
    case kTimeNodeClickEffect:
    case kTimeNodeClickPar:
    case kTimeNodeWithEffect:
    case kTimeNodeWithGroup:
        return true;
    default:
        return false;
    }
}

// A borrowed callable of the timing reader (a class local to a member function cannot have templates).
class TimingChild {
public:
    template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, TimingChild>>>
    TimingChild(F&& f) // NOLINT: made from the lambdas of the reader's calls, which outlive the call
        : object(const_cast<void*>(static_cast<const void*>(&f))),
          call([](void* o) -> QelError { return (*static_cast<std::remove_reference_t<F>*>(o))(); }) {}
    QelError operator()() const { return call(object); }

private:
    void* object;
    QelError (*call)(void*);
};

void TimingShift(uint32_t* value, uint32_t position, int32_t delta) {
    if (*value != kSlidePartUnset && *value > position)
        *value = uint32_t(int64_t(*value) + delta);
}

} // namespace

uint32_t TimeNodeTypeOf(const char* name, uint32_t length) {
    if (!name)
        return kTimeNodeNone;
    for (const TimeNodeName& n : kTimingNodeNames)
        if (strlen(n.name) == length && memcmp(n.name, name, length) == 0)
            return n.type;
    return kTimeNodeNone;
}

void DXmlSlidePart::ReadTimeNodeAttributes(const XmlToken& token, uint32_t* id, uint32_t* nodeType) {
    *id = 0;
    *nodeType = kTimeNodeNone;
    for (uint32_t i = 0; i < token.attributeCount; ++i) {
        const XmlAttribute& a = token.attributes[i];
        if (a.nameLength == 2 && memcmp(a.name, "id", 2) == 0) {
            *id = ReadDecimal(a.value);
        } else if (a.nameLength == 8 && memcmp(a.name, "nodeType", 8) == 0) {
            *nodeType = TimeNodeTypeOf(a.value, a.valueLength);
            return; // what follows the node type is not the index's business
        }
    }
}

void DXmlSlidePart::FreeAnimationIndex() { std::vector<ClickGroup>().swap(clickGroups); }

QelError DXmlSlidePart::BuildAnimationIndex() {
    FreeAnimationIndex();
    if (timingPosition == kSlidePartUnset)
        return kQelOk;

    // Reads the timing tree token by token. Each reader is handed the start tag of its element in `t` and
    // leaves the tokenizer behind that element's end. Nesting read from the file is bounded: time nodes
    // (one recursion each) and the elements skipped inside them.
    struct Reader {
        DXmlSlidePart* part;
        XmlToken t{};

        QelError Next() { return part->Next(&t); }
        uint32_t Position() const { return part->PartPosition(t); }

        QelError Skip() {
            if (t.kind != kXmlTokenStartTag)
                return kQelOk;
            const int32_t depth = t.depth;
            do {
                if (QelError e = Next())
                    return e;
                if (t.depth - depth > int32_t(kTimeNodeMaxDepth))
                    return ssdmErrInvalidXml;
            } while (!XmlEndsAt(t, depth));
            return kQelOk;
        }
        // Calls child() for every child element of the element whose start tag is in t; child() reads or
        // skips the child whole.
        QelError Children(TimingChild child) {
            if (t.kind != kXmlTokenStartTag)
                return kQelOk;
            const int32_t depth = t.depth;
            for (;;) {
                if (QelError e = Next())
                    return e;
                if (XmlEndsAt(t, depth))
                    return kQelOk;
                if (!XmlIsElement(t))
                    continue;
                if (QelError e = child())
                    return e;
            }
        }
        // Only the children of that name are read; the others are skipped.
        QelError Named(const char* name, TimingChild child) {
            return Children([&]() -> QelError { return XmlTokenNamed(t, name) ? child() : Skip(); });
        }

        // p:timing -> p:tnLst -> p:par -> p:cTn (tmRoot) -> p:childTnLst -> p:seq -> p:cTn (mainSeq).
        QelError Timing() {
            return Named("p:tnLst", [&] {
                return Named("p:par", [&] {
                    return Named("p:cTn", [&]() -> QelError {
                        uint32_t id = 0, type = 0;
                        ReadTimeNodeAttributes(t, &id, &type);
                        if (type != kTimeNodeTmRoot)
                            return Skip();
                        return Named("p:childTnLst", [&] {
                            return Named("p:seq", [&] {
                                return Named("p:cTn", [&]() -> QelError {
                                    uint32_t seqId = 0, seqType = 0;
                                    ReadTimeNodeAttributes(t, &seqId, &seqType);
                                    if (seqType != kTimeNodeMainSeq)
                                        return Skip();
                                    return Named("p:childTnLst", [&] { return MainSequence(); });
                                });
                            });
                        });
                    });
                });
            });
        }

        // Every p:par of the main sequence whose p:cTn has no node type is one click group.
        QelError MainSequence() {
            return Named("p:par", [&] {
                const uint32_t parPosition = Position();
                return Named("p:cTn", [&]() -> QelError {
                    uint32_t id = 0, type = 0;
                    ReadTimeNodeAttributes(t, &id, &type);
                    if (type != kTimeNodeNone)
                        return Skip();
                    ClickGroup group;
                    group.id = id;
                    group.position = parPosition;
                    QelError e = Named("p:childTnLst", [&] { return GroupNodes(&group, 1); });
                    if (e)
                        return e;
                    if (group.effects.empty())
                        return kQelOk;
                    try {
                        part->clickGroups.push_back(std::move(group));
                    } catch (const std::bad_alloc&) {
                        return ssdmErrMemoryError;
                    }
                    return kQelOk;
                });
            });
        }

        // The time nodes under a click group: nodes without a type add their own children to the same
        // group, effect nodes are build effects.
        QelError GroupNodes(ClickGroup* group, uint32_t depth) {
            if (depth > kTimeNodeMaxDepth)
                return ssdmErrInvalidXml;
            return Named("p:par", [&] {
                const uint32_t parPosition = Position();
                return Named("p:cTn", [&]() -> QelError {
                    uint32_t id = 0, type = 0;
                    ReadTimeNodeAttributes(t, &id, &type);
                    if (type == kTimeNodeNone)
                        return Named("p:childTnLst", [&] { return GroupNodes(group, depth + 1); });
                    if (!TimingIsEffectType(type)) {
                        ++group->otherNodes;
                        return Skip();
                    }
                    BuildEffect effect;
                    effect.id = id;
                    effect.position = parPosition;
                    if (QelError e = Named("p:childTnLst", [&] { return Behaviours(&effect); }))
                        return e;
                    if (effect.targets.empty()) {
                        ++group->otherNodes;
                        return kQelOk;
                    }
                    try {
                        group->effects.push_back(std::move(effect));
                    } catch (const std::bad_alloc&) {
                        return ssdmErrMemoryError;
                    }
                    return kQelOk;
                });
            });
        }

        // p:set, p:anim, p:animEffect -> p:cBhvr -> p:tgtEl -> p:spTgt spid -> p:txEl -> p:pRg st end.
        QelError Behaviours(BuildEffect* effect) {
            return Children([&]() -> QelError {
                if (!XmlTokenNamed(t, "p:set") && !XmlTokenNamed(t, "p:anim") && !XmlTokenNamed(t, "p:animEffect"))
                    return Skip();
                return Named("p:cBhvr", [&] {
                    return Named("p:tgtEl", [&] {
                        return Named("p:spTgt", [&]() -> QelError {
                            const XmlAttribute* spid = XmlTokenAttribute(t, "spid");
                            if (!spid)
                                return Skip();
                            const uint32_t shapeId = ReadDecimal(spid->value);
                            return Named("p:txEl", [&] {
                                return Named("p:pRg", [&]() -> QelError {
                                    const XmlAttribute* st = XmlTokenAttribute(t, "st");
                                    const XmlAttribute* end = XmlTokenAttribute(t, "end");
                                    // Only the empty element is rewritten in place.
                                    if (t.kind != kXmlTokenEmptyElement || !st || !end)
                                        return Skip();
                                    ParagraphTarget target;
                                    target.shapeId = shapeId;
                                    target.position = Position();
                                    target.firstParagraph = ReadDecimal(st->value);
                                    target.lastParagraph = ReadDecimal(end->value);
                                    try {
                                        effect->targets.push_back(target);
                                    } catch (const std::bad_alloc&) {
                                        return ssdmErrMemoryError;
                                    }
                                    return kQelOk;
                                });
                            });
                        });
                    });
                });
            });
        }
    };

    Reader reader{this};
    if (QelError e = StartTokenizerAt(timingPosition))
        return e;
    if (QelError e = reader.Next())
        return e;
    if (reader.t.kind != kXmlTokenStartTag || !XmlTokenNamed(reader.t, "p:timing"))
        return kQelOk;
    return reader.Timing();
}

void DXmlSlidePart::ShiftAnimationPositions(uint32_t position, int32_t delta) {
    TimingShift(&timingPosition, position, delta);
    for (ClickGroup& group : clickGroups) {
        TimingShift(&group.position, position, delta);
        for (BuildEffect& effect : group.effects) {
            TimingShift(&effect.position, position, delta);
            for (ParagraphTarget& target : effect.targets)
                TimingShift(&target.position, position, delta);
        }
    }
}

QelError DXmlSlidePart::RewriteParagraphRange(ParagraphTarget* target) {
    if (!target)
        return generalErrNULLPointer;
    if (QelError e = StartTokenizerAt(target->position))
        return e;
    XmlToken t{};
    if (QelError e = Next(&t))
        return e;
    if (t.kind != kXmlTokenEmptyElement || !XmlTokenNamed(t, "p:pRg"))
        return ssdmErrInvalidXml;
    const uint32_t oldLength = PartEndPosition(t) - target->position;
    std::string element;
    try {
        element = "<p:pRg st=\"" + std::to_string(target->firstParagraph) + "\" end=\"" +
                  std::to_string(target->lastParagraph) + "\"/>";
    } catch (const std::bad_alloc&) {
        return ssdmErrMemoryError;
    }
    if (QelError e = buffer->Seek(0, target->position))
        return e;
    if (QelError e = DeleteWithRecord(oldLength))
        return e;
    if (QelError e = InsertWithRecord(element.data(), uint32_t(element.size())))
        return e;
    ShiftAnimationPositions(target->position, int32_t(element.size()) - int32_t(oldLength));
    return kQelOk;
}

QelError DXmlSlidePart::DeleteElementAt(uint32_t position) {
    if (QelError e = StartTokenizerAt(position))
        return e;
    XmlToken t{};
    if (QelError e = Next(&t))
        return e;
    if (t.kind != kXmlTokenStartTag && t.kind != kXmlTokenEmptyElement)
        return ssdmErrInvalidXml;
    if (t.kind == kXmlTokenStartTag) {
        const int32_t depth = t.depth;
        do {
            if (QelError e = Next(&t))
                return e;
        } while (!XmlEndsAt(t, depth));
    }
    const uint32_t length = PartEndPosition(t) - position;
    if (QelError e = buffer->Seek(0, position))
        return e;
    if (QelError e = DeleteWithRecord(length))
        return e;
    ShiftAnimationPositions(position, -int32_t(length));
    return kQelOk;
}

QelError DXmlSlidePart::OnParagraphInserted(SlideShape* shape, uint32_t paragraph) {
    if (!shape)
        return generalErrNULLPointer;
    // An edit that fails half way (its change record could not be written) leaves bytes the index no
    // longer describes: it is read again from them.
    struct RebuildOnFailure {
        DXmlSlidePart* part;
        QelError result = kQelOk;
        ~RebuildOnFailure() {
            if (result)
                (void)part->BuildAnimationIndex();
        }
    } guard{this};
    for (ClickGroup& group : clickGroups)
        for (BuildEffect& effect : group.effects)
            for (ParagraphTarget& target : effect.targets) {
                if (target.shapeId != shape->id || paragraph > target.lastParagraph)
                    continue;
                if (paragraph < target.firstParagraph)
                    ++target.firstParagraph;
                ++target.lastParagraph;
                if (QelError e = RewriteParagraphRange(&target))
                    return guard.result = e;
            }
    return kQelOk;
}

QelError DXmlSlidePart::OnParagraphDeleted(SlideShape* shape, uint32_t paragraph) {
    if (!shape)
        return generalErrNULLPointer;
    struct RebuildOnFailure {
        DXmlSlidePart* part;
        QelError result = kQelOk;
        ~RebuildOnFailure() {
            if (result)
                (void)part->BuildAnimationIndex();
        }
    } guard{this};
    for (size_t g = 0; g < clickGroups.size();) {
        ClickGroup& group = clickGroups[g];
        bool groupGone = false;
        for (size_t f = 0; f < group.effects.size();) {
            BuildEffect& effect = group.effects[f];
            bool effectGone = false;
            for (ParagraphTarget& target : effect.targets) {
                if (target.shapeId != shape->id || paragraph > target.lastParagraph)
                    continue;
                if (paragraph < target.firstParagraph) {
                    --target.firstParagraph;
                    --target.lastParagraph;
                } else if (target.firstParagraph < target.lastParagraph) {
                    --target.lastParagraph;
                } else {
                    // The build's only paragraph is gone: so is the build, and the click when it held
                    // nothing else (a click that also builds a whole shape or plays a sound keeps those).
                    if (group.effects.size() > 1 || group.otherNodes > 0) {
                        if (QelError e = DeleteElementAt(effect.position))
                            return guard.result = e;
                        group.effects.erase(group.effects.begin() + ptrdiff_t(f));
                        effectGone = true;
                        // A click left with builds of whole shapes only is no longer indexed.
                        if (group.effects.empty()) {
                            clickGroups.erase(clickGroups.begin() + ptrdiff_t(g));
                            groupGone = true;
                        }
                    } else {
                        if (QelError e = DeleteElementAt(group.position))
                            return guard.result = e;
                        clickGroups.erase(clickGroups.begin() + ptrdiff_t(g));
                        groupGone = true;
                    }
                    break;
                }
                if (QelError e = RewriteParagraphRange(&target))
                    return guard.result = e;
            }
            if (groupGone)
                break;
            if (!effectGone)
                ++f;
        }
        if (!groupGone)
            ++g;
    }
    return kQelOk;
}

QelError DXmlSlidePart::ReadChartFrame(const XmlToken& token, SlideShape* frame) {
    SlideChart chart;
    chart.Init();
    if (frame) {
        chart.left = frame->cell.left;
        chart.top = frame->cell.top;
        chart.width = int32_t(int64_t(frame->cell.right) - frame->cell.left);
        chart.height = int32_t(int64_t(frame->cell.bottom) - frame->cell.top);
        chart.parentGroup = frame->parentGroup == kSlideShapeUnset ? 0 : frame->parentGroup;
    }
    if (token.kind == kXmlTokenStartTag) {
        const int32_t depth = token.depth;
        XmlToken t{};
        for (;;) {
            if (QelError e = Next(&t))
                return e;
            if (XmlEndsAt(t, depth))
                break;
            if (!XmlIsElement(t) || !XmlTokenNamed(t, "c:chart"))
                continue;
            if (const XmlAttribute* id = XmlTokenAttribute(t, "r:id")) {
                try {
                    chart.relationshipId.assign(id->value, id->valueLength);
                } catch (const std::bad_alloc&) {
                    return ssdmErrMemoryError;
                }
            }
        }
    }
    if (chart.relationshipId.empty() || !relationshipPart)
        return kQelOk;
    bool found = false;
    const QelError e = relationshipPart->FindTargetById(chart.relationshipId.c_str(), &chart.chartPartName, true, &found);
    if (e == ssdmErrMemoryError)
        return e;
    // A chart whose relationship leads nowhere is left out; the frame stays a shape and the slide loads.
    if (e || !found)
        return kQelOk;
    try {
        charts.push_back(std::move(chart));
    } catch (const std::bad_alloc&) {
        return ssdmErrMemoryError;
    }
    return kQelOk;
}

QelError DXmlSlidePart::GetChart(uint32_t index, SlideChart** chart) {
    if (index >= charts.size())
        return generalErrIndexOutOfRange;
    *chart = &charts[index];
    return kQelOk;
}

void SlideChart::Init() {
    chartPartBytes.clear();
    parentGroup = 0;
    converted = 0;
}

void SlideChart::Free() { std::vector<uint8_t>().swap(chartPartBytes); }

}  // namespace vistrel
