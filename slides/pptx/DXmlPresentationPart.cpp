// The presentation part: reading the lists and editing the slide list in place.
#include "slides/pptx/DXmlPresentationPart.h"

#include "slides/model/SavedStateFile.h"
#include "slides/pptx/PackageRelationships.h"

#include <algorithm>
#include <cstring>

namespace vistrel {

namespace {

bool Named(const XmlToken& token, const char* name) {
    // Length and bytes must both agree, so "p:sldId" does not match "p:sldIdLst". The prefix is
    // compared as written: the same element under another prefix is not recognised.
    const size_t n = strlen(name);
    return token.textLength == n && memcmp(token.text, name, n) == 0;
}

const XmlAttribute* Attribute(const XmlToken& token, const char* name) {
    // The first attribute of that name wins. The result points into the token's attributes, so it
    // has to be used before the next token is read.
    const size_t n = strlen(name);
    for (uint32_t i = 0; i < token.attributeCount; ++i)
        if (token.attributes[i].nameLength == n && memcmp(token.attributes[i].name, name, n) == 0)
            return &token.attributes[i];
    return nullptr;
}

bool IsTag(const XmlToken& token) {
    return token.kind == kXmlTokenStartTag || token.kind == kXmlTokenEmptyElement;
}

// Tokenizer results never leave the part as they are: a cut-off or malformed part is invalid XML.
QelError ReaderError(uint32_t r) {
    // Lack of memory is picked out before the range test, so that it is not reported as invalid
    // XML.
    if (r == kXmlResultNoMemory)
        return ssdmErrMemoryError;
    if (r <= kXmlResultInvalid)
        return ssdmErrInvalidXml;
    return QelError(r); // the edit buffer's own error
}

// The next token; the end of the input inside an element the reader still needs is invalid XML.
QelError NextToken(XmlTokenizer* tokenizer, XmlToken* token) {
    const uint32_t r = XmlTokenizerNextToken(tokenizer, token);
    if (r)
        return ReaderError(r);
    // A package part has no document type of its own and no nesting past the readers' limit.
    return XmlTokenRefused(*token) ? ssdmErrInvalidXml : kQelOk;
}

// Passes over the element whose start tag was just read, token by token, so that every token inside
// meets the same checks; *end (may be null) gets the offset just after its end tag.
QelError SkipTo(XmlTokenizer* tokenizer, uint32_t* end) {
    XmlToken token{};
    // open counts the elements begun inside the one being passed over. After <a>, the rest
    // <b/><c></c></a> leaves b uncounted, takes open to 1 at <c> and back to 0 at </c>, and
    // returns at </a>. It must not be called after an empty element, whose missing end tag would
    // make it run on to the parent's.
    for (uint32_t open = 0;;) {
        if (QelError e = NextToken(tokenizer, &token))
            return e;
        if (token.kind == kXmlTokenStartTag) {
            ++open;
        } else if (token.kind == kXmlTokenEndTag) {
            if (open == 0) {
                if (end)
                    *end = token.endOffset;
                return kQelOk;
            }
            --open;
        }
    }
}

int64_t ReadSignedDecimal(const XmlAttribute* a, bool* ok) {
    *ok = false;
    // Eighteen characters at most keep the sum below 10^18, which fits in int64_t without an
    // overflow check in the loop. Since 0 is also a valid value, *ok is what tells a failure
    // apart.
    if (!a || a->valueLength == 0 || a->valueLength > 18)
        return 0;
    uint32_t i = 0;
    bool negative = false;
    if (a->value[0] == '-') {
        negative = true;
        i = 1;
    }
    // A lone minus sign has no digits and is refused.
    if (i >= a->valueLength)
        return 0;
    int64_t v = 0;
    for (; i < a->valueLength; ++i) {
        if (a->value[i] < '0' || a->value[i] > '9')
            return 0;
        v = v * 10 + (a->value[i] - '0');
    }
    *ok = true;
    return negative ? -v : v;
}

} // namespace

bool ReadStrictDecimal(const char* text, uint32_t length, uint32_t* value) {
    // Ten digits reach at most 9999999999, which the 64-bit sum holds, so the range is tested once
    // at the end. "4294967295" is accepted and "4294967296" is not. Signs and spaces are refused,
    // leading zeros are allowed, and *value is written on success alone.
    if (!text || length == 0 || length > 10)
        return false;
    uint64_t v = 0;
    for (uint32_t i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        v = v * 10 + uint64_t(text[i] - '0');
    }
    if (v > 0xFFFFFFFFull)
        return false;
    *value = uint32_t(v);
    return true;
}

QelError DXmlPresentationPart::LoadPresentation(const PartLoadRequest& request, DXmlRelationshipPart* rels,
                                                FontTable* fontTable, StringList* names,
                                                SavedStateFile* saved) {
    relationships = rels;
    savedState = saved;
    if (QelError e = LoadPart(request, fontTable, names))
        return e;
    if (QelError e = Parse())
        return e;
    // While a document is being rebuilt or resumed, the saved value is left as it stands instead
    // of being derived from the list.
    if (!savedState || savedState->state == kDocStateRebuilding || savedState->state == kDocStateResuming)
        return kQelOk;
    // An empty list gives kFirstSlideId as the next id. Otherwise one number is left out: a
    // largest id of kFirstSlideId gives kFirstSlideId + 2. Parse has already limited the ids to
    // kLastSlideId.
    uint32_t largest = 0;
    for (const auto& s : slides)
        largest = std::max(largest, s.id);
    // Ids stay below 2^31; a list that reaches the top takes the smallest free id when a slide is added.
    const uint32_t next = largest + 1 <= kFirstSlideId ? kFirstSlideId : largest + 2;
    return SavedStateFileSetLastValue(savedState, next);
}

QelError DXmlPresentationPart::Parse() {
    // All that an earlier parse found is reset, including the cached style levels, which belong to
    // the old text. The slide size is not reset, so it keeps its value if the part gives none.
    slides.clear();
    masters.clear();
    slideListOffset = 0;
    defaultTextStyleOffset = kPresentationNoOffset;
    customShowListOffset = kPresentationNoOffset;
    nextMasterId = kFirstMasterIdWithoutAttribute;
    for (auto& level : styleLevels)
        level = StyleLevel{};
    if (QelError e = StartTokenizer())
        return e;
    XmlToken token{};
    // The root element first; anything before it (declarations, comments) is passed over.
    for (;;) {
        // The tokenizer is called directly because NextToken would turn the end of input into
        // invalid XML, while here it means that no presentation was found.
        const uint32_t r = XmlTokenizerNextToken(&tokenizer, &token);
        if (r == kXmlResultEnd)
            return ssdmErrFileNotRecognized;
        if (r)
            return ReaderError(r);
        if (XmlTokenRefused(token))
            return ssdmErrInvalidXml;
        if (token.kind == kXmlTokenStartTag && Named(token, "p:presentation"))
            break;
        if (token.kind == kXmlTokenEmptyElement && Named(token, "p:presentation"))
            return kQelOk; // a presentation of nothing
        if (IsTag(token))
            return ssdmErrFileNotRecognized; // another root
    }
    // Each branch must use up its element to the end tag, so that the next token is again a direct
    // child of the root. Otherwise a nested tag could be mistaken for one of the lists. Empty
    // elements have no end tag and must not go through SkipTo.
    for (;;) {
        if (QelError e = NextToken(&tokenizer, &token))
            return e;
        if (token.kind == kXmlTokenEndTag && Named(token, "p:presentation"))
            return kQelOk;
        if (!IsTag(token))
            continue;
        const bool empty = token.kind == kXmlTokenEmptyElement;
        if (Named(token, "p:sldMasterIdLst")) {
            if (!empty)
                if (QelError e = ReadMasterList())
                    return e;
        } else if (Named(token, "p:sldIdLst")) {
            // The offset is kept even for an empty list. Zero can stand for "no list" because the
            // root's start tag comes before any list.
            slideListOffset = token.startOffset;
            if (!empty) {
                // Read from here on with the same tokenizer: the ranges are this element's children.
                std::vector<ElementRange> ranges;
                for (;;) {
                    if (QelError e = NextToken(&tokenizer, &token))
                        return e;
                    if (token.kind == kXmlTokenEndTag && Named(token, "p:sldIdLst"))
                        break;
                    if (!IsTag(token))
                        continue;
                    ElementRange range;
                    range.start = token.startOffset;
                    // This is the end of the start tag. For an element with content, SkipTo moves
                    // it on past the end tag, so that the range covers the whole element.
                    range.end = token.endOffset;
                    const bool isSlide = Named(token, "p:sldId");
                    if (isSlide) {
                        const XmlAttribute* id = Attribute(token, "id");
                        const XmlAttribute* rid = Attribute(token, "r:id");
                        // A bad id is noted here but does not stop the reading; ListFromRanges
                        // turns it into an error once the list has been read.
                        range.idValid = id && ReadStrictDecimal(id->value, id->valueLength, &range.id);
                        if (rid)
                            range.relationshipId = XmlAttributeText(rid->value, rid->valueLength);
                    }
                    if (token.kind == kXmlTokenStartTag)
                        if (QelError e = SkipTo(&tokenizer, &range.end))
                            return e;
                    if (isSlide)
                        ranges.push_back(std::move(range));
                }
                if (QelError e = ListFromRanges(ranges))
                    return e;
            }
        } else if (Named(token, "p:defaultTextStyle")) {
            // Just the position is kept; GetDefaultTextStyle reads a level from there when it is
            // first asked for.
            defaultTextStyleOffset = token.startOffset;
            if (!empty)
                if (QelError e = SkipTo(&tokenizer, nullptr))
                    return e;
        } else if (Named(token, "p:custShowLst")) {
            // DeleteFromCustomShows starts its own pass from this offset, so the shows themselves
            // are not stored.
            customShowListOffset = token.startOffset;
            if (!empty)
                if (QelError e = SkipTo(&tokenizer, nullptr))
                    return e;
        } else if (Named(token, "p:sldSz")) {
            // Width and height are taken separately: a missing or malformed one leaves the current
            // value in place and does not fail the load.
            bool okX = false, okY = false;
            const int64_t cx = ReadSignedDecimal(Attribute(token, "cx"), &okX);
            const int64_t cy = ReadSignedDecimal(Attribute(token, "cy"), &okY);
            if (okX)
                slideWidth = EmuToMaster(cx);
            if (okY)
                slideHeight = EmuToMaster(cy);
            if (!empty)
                if (QelError e = SkipTo(&tokenizer, nullptr))
                    return e;
        } else if (!empty) {
            if (QelError e = SkipTo(&tokenizer, nullptr))
                return e;
        }
    }
}

QelError DXmlPresentationPart::ReadMasterList() {
    XmlToken token{};
    // Reading starts just after the list's start tag and ends just after its end tag, so the loop
    // in Parse can go on with the same tokenizer. Parse must not call this for an empty list.
    for (;;) {
        if (QelError e = NextToken(&tokenizer, &token))
            return e;
        if (token.kind == kXmlTokenEndTag && Named(token, "p:sldMasterIdLst"))
            return kQelOk;
        if (!IsTag(token))
            continue;
        if (Named(token, "p:sldMasterId")) {
            PresentationListEntry entry;
            const XmlAttribute* id = Attribute(token, "id");
            const XmlAttribute* rid = Attribute(token, "r:id");
            // Masters without an id are numbered from a counter that Parse resets, so the same
            // part gives them the same numbers at each load. An id that is present but malformed
            // is an error instead.
            if (id) {
                if (!ReadStrictDecimal(id->value, id->valueLength, &entry.id))
                    return ssdmErrInvalidXml;
            } else {
                entry.id = nextMasterId++;
            }
            // A master without a relationship id could not be led to its part, so it fails the
            // load here rather than at the first lookup.
            if (entry.id < kPresMasterIdBase || !rid || rid->valueLength == 0)
                return ssdmErrInvalidXml;
            entry.relationshipId = XmlAttributeText(rid->value, rid->valueLength);
            masters.push_back(std::move(entry));
        }
        if (token.kind == kXmlTokenStartTag)
            if (QelError e = SkipTo(&tokenizer, nullptr))
                return e;
    }
}

QelError DXmlPresentationPart::ListFromRanges(const std::vector<ElementRange>& ranges) {
    slides.clear();
    for (const ElementRange& r : ranges) {
        // One bad entry makes the whole list invalid; slides then holds just the entries before
        // it. Duplicate ids are not tested here.
        if (!r.idValid || r.id < kFirstSlideId || r.id > kLastSlideId || r.relationshipId.empty())
            return ssdmErrInvalidXml;
        slides.push_back(PresentationListEntry{r.id, r.relationshipId});
    }
    return kQelOk;
}

QelError DXmlPresentationPart::LocateSlideElements(std::vector<ElementRange>* ranges) {
    ranges->clear();
    if (!buffer || slideListOffset == 0)
        return ssdmErrSlideNotFound;
    // The list is read again from the buffer because edits move the bytes. This restarts the
    // shared tokenizer member, so it must not be called in the middle of another pass.
    if (QelError e = buffer->Seek(0, slideListOffset))
        return e;
    if (XmlTokenizerStart(&tokenizer, &DXmlDataObject::ReadFromEditBuffer, buffer) != 0)
        return ssdmErrMemoryError;
    XmlToken token{};
    if (QelError e = NextToken(&tokenizer, &token))
        return e;
    // This confirms that the stored offset still points at the list, which depends on OnShift
    // having followed every edit.
    if (!IsTag(token) || !Named(token, "p:sldIdLst"))
        return ssdmErrInvalidXml;
    if (token.kind == kXmlTokenEmptyElement)
        return kQelOk;
    for (;;) {
        if (QelError e = NextToken(&tokenizer, &token))
            return e;
        if (token.kind == kXmlTokenEndTag && Named(token, "p:sldIdLst"))
            return kQelOk;
        if (!IsTag(token))
            continue;
        ElementRange range;
        // Token offsets count from the place where the tokenizer was started. With the list at
        // 400, the first child after the 12 characters of <p:sldIdLst> has startOffset 12 and so
        // begins at 412.
        range.start = slideListOffset + token.startOffset;
        uint32_t end = token.endOffset;
        const bool isSlide = Named(token, "p:sldId");
        if (isSlide) {
            const XmlAttribute* id = Attribute(token, "id");
            const XmlAttribute* rid = Attribute(token, "r:id");
            range.idValid = id && ReadStrictDecimal(id->value, id->valueLength, &range.id);
            if (rid)
                range.relationshipId = XmlAttributeText(rid->value, rid->valueLength);
        }
        if (token.kind == kXmlTokenStartTag)
            if (QelError e = SkipTo(&tokenizer, &end))
                return e;
        range.end = slideListOffset + end;
        if (isSlide)
            ranges->push_back(std::move(range));
    }
}

QelError DXmlPresentationPart::RereadSlideList() {
    std::vector<ElementRange> ranges;
    // A presentation without a slide list is valid here and has no slides, whereas
    // LocateSlideElements reports ssdmErrSlideNotFound for it.
    if (slideListOffset == 0) {
        slides.clear();
        return kQelOk;
    }
    if (QelError e = LocateSlideElements(&ranges))
        return e;
    return ListFromRanges(ranges);
}

QelError DXmlPresentationPart::Undo(uint8_t* changed) {
    // The base class restores the bytes; the slide list in memory is read again if something was
    // applied. *changed is left alone if the step itself fails.
    uint8_t applied = 0;
    if (QelError e = DXmlCommonPart::Undo(&applied))
        return e;
    if (changed)
        *changed = applied;
    return applied ? RereadSlideList() : kQelOk;
}

QelError DXmlPresentationPart::Redo(uint8_t* changed) {
    uint8_t applied = 0;
    if (QelError e = DXmlCommonPart::Redo(&applied))
        return e;
    if (changed)
        *changed = applied;
    return applied ? RereadSlideList() : kQelOk;
}

QelError DXmlPresentationPart::OnShift(uint32_t position, int32_t delta, uint32_t) {
    // An insertion moves a tag that starts where the bytes go in; a deletion moves what stood behind it.
    auto move = [&](uint32_t* offset) {
        // Zero and kPresentationNoOffset mean that the element is absent, so they must not be
        // moved.
        if (*offset == kPresentationNoOffset || *offset == 0)
            return;
        // Inserting 50 bytes at 400 moves an offset of 400 to 450 and leaves 399. Deleting 50
        // bytes at 400 moves 450 back to 400.
        if (delta > 0 && *offset >= position)
            *offset += uint32_t(delta);
        else if (delta < 0 && *offset >= position + uint32_t(-delta))
            *offset -= uint32_t(-delta);
    };
    // Any further offset kept into this part has to be moved here too, or it points at the wrong
    // bytes after the next edit.
    move(&slideListOffset);
    move(&spareOffsets[0]);
    move(&spareOffsets[1]);
    move(&defaultTextStyleOffset);
    move(&customShowListOffset);
    return kQelOk;
}

QelError DXmlPresentationPart::GetSlideEntry(uint32_t index, PresentationListEntry* out) const {
    if (!out)
        return generalErrNULLPointer;
    if (index >= slides.size())
        return ssdmErrInvalidSlideIndex;
    *out = slides[index];
    return kQelOk;
}

QelError DXmlPresentationPart::FindSlideIndex(uint32_t id, uint32_t* index) const {
    for (uint32_t i = 0; i < slides.size(); ++i)
        if (slides[i].id == id) {
            // The index is optional, so a caller may simply test whether the id is in the list.
            if (index)
                *index = i;
            return kQelOk;
        }
    return ssdmErrSlideNotFound;
}

QelError DXmlPresentationPart::GetSlideTarget(const PresentationListEntry& entry, std::string* partName) {
    if (!relationships || !partName)
        return generalErrNULLPointer;
    // A lookup that fails and one that finds nothing are told apart: the first returns its own
    // error, the second ssdmErrXmlRelationshipNotFound.
    bool found = false;
    if (QelError e = relationships->FindTargetById(entry.relationshipId.c_str(), partName, true, &found))
        return e;
    return found ? kQelOk : ssdmErrXmlRelationshipNotFound;
}

QelError DXmlPresentationPart::GetSlidePartName(uint32_t slideIndex, std::string* partName) {
    if (slideIndex >= slides.size())
        return ssdmErrInvalidSlideIndex;
    return GetSlideTarget(slides[slideIndex], partName);
}

QelError DXmlPresentationPart::GetMasterTarget(uint32_t masterId, std::string* partName) {
    for (const auto& m : masters)
        if (m.id == masterId)
            return GetSlideTarget(m, partName);
    return ssdmErrSlideNotFound;
}

QelError DXmlPresentationPart::FindMasterByTarget(const std::string& partName, uint32_t* masterId) {
    for (const auto& m : masters) {
        std::string target;
        // A master whose relationship does not resolve is passed over, so one broken entry does
        // not hide the others.
        if (GetSlideTarget(m, &target) == kQelOk && target == partName) {
            if (masterId)
                *masterId = m.id;
            return kQelOk;
        }
    }
    return ssdmErrSlideNotFound;
}

QelError DXmlPresentationPart::GetPresPropsTarget(std::string* partName) {
    if (!relationships)
        return generalErrNULLPointer;
    return relationships->FindTargetByType(kRelTypePresProps, partName, true);
}

QelError DXmlPresentationPart::GetViewPropsTarget(std::string* partName) {
    if (!relationships)
        return generalErrNULLPointer;
    return relationships->FindTargetByType(kRelTypeViewProps, partName, true);
}

QelError DXmlPresentationPart::GetDefaultTextStyle(uint32_t level, ParagraphProperties* paragraph,
                                                   CharacterProperties* character, const DXmlThemePart* faces) {
    if (level >= kDefaultTextStyleLevels)
        return ssdmErrInvalidStyleIndex;
    // Without such a style the call succeeds and leaves both outputs as they were, so callers must
    // fill them beforehand.
    if (defaultTextStyleOffset == kPresentationNoOffset)
        return kQelOk;
    StyleLevel& cached = styleLevels[level];
    // A cached level holds for the theme part it was read with; a different faces pointer makes it
    // be read again.
    if (!cached.loaded || cached.fontTheme != faces) {
        // Reading goes into a temporary, so a failure leaves the cached level as it was.
        StyleLevel read;
        fontTheme = faces;
        const QelError e = ReadListStyleLevel(level, defaultTextStyleOffset, "p:defaultTextStyle", &read.paragraph,
                                              &read.character);
        // The member is set just for the duration of the read, and it is cleared before the error
        // check so that a failed read does not leave it behind.
        fontTheme = nullptr;
        if (e)
            return e;
        read.loaded = true;
        read.fontTheme = faces;
        cached = read;
    }
    if (paragraph)
        *paragraph = cached.paragraph;
    if (character)
        *character = cached.character;
    return kQelOk;
}

QelError DXmlPresentationPart::InsertAt(uint32_t position, const std::string& bytes) {
    // The insertion takes place at the buffer's current position, so the seek must come first.
    // Afterwards OnShift corrects the stored offsets, but any ranges the caller has collected are
    // out of date.
    if (QelError e = buffer->Seek(0, position))
        return e;
    if (QelError e = InsertWithRecord(bytes.data(), uint32_t(bytes.size())))
        return e;
    return OnShift(position, int32_t(bytes.size()), 0);
}

QelError DXmlPresentationPart::DeleteAt(uint32_t position, uint32_t count) {
    if (QelError e = buffer->Seek(0, position))
        return e;
    if (QelError e = DeleteWithRecord(count))
        return e;
    // The shift is passed as a negative delta, and it is done after the bytes are gone, so a
    // failed deletion leaves the offsets alone.
    return OnShift(position, -int32_t(count), count);
}

QelError DXmlPresentationPart::NextSlideId(uint32_t* id) {
    if (!savedState)
        return ssdmErrBadNextSlideId;
    // The value comes from LoadPresentation or from the last AddSlide. It is read but not advanced
    // here; AddSlide does that once the slide is in the list.
    uint32_t next = savedState->lastValue;
    if (next == kPresNonePosition || next < kFirstSlideId)
        return ssdmErrBadNextSlideId;
    const auto used = [this](uint32_t candidate) {
        return std::any_of(slides.begin(), slides.end(), [&](const auto& s) { return s.id == candidate; });
    };
    if (next > kLastSlideId || used(next)) {
        // Past the top the list would be unreadable at the next open: the smallest free id instead.
        next = kFirstSlideId;
        while (used(next)) {
            // The limit is tested before counting on, so kLastSlideId itself is still tried and
            // the loop ends if every id is taken. With kFirstSlideId and the number after it in
            // use, the result is kFirstSlideId + 2.
            if (next == kLastSlideId)
                return ssdmErrBadNextSlideId;
            ++next;
        }
    }
    *id = next;
    return kQelOk;
}

QelError DXmlPresentationPart::AddSlide(uint32_t position, const std::string& slidePartName) {
    if (!buffer || !relationships)
        return generalErrInvalidParameter;
    std::vector<ElementRange> ranges;
    if (QelError e = LocateSlideElements(&ranges))
        return e;
    // position is the zero-based place of the new slide, with 0 treated as 1: position 3 goes
    // behind ranges[2], and both 0 and 1 go behind the first slide. An existing slide is needed to
    // insert after, so an empty list gives an error.
    const uint32_t after = position == 0 ? 0 : position - 1;
    if (after >= ranges.size())
        return ssdmErrSlideNotFound;
    // Place and id are settled before the relationship is added, so a failure in either leaves no
    // unused relationship.
    uint32_t id = 0;
    if (QelError e = NextSlideId(&id))
        return e;
    std::string relationshipId;
    if (QelError e = relationships->AddRelationship(slidePartName, kRelTypeSlide, &relationshipId))
        return e;
    const std::string element =
        "<p:sldId id=\"" + std::to_string(id) + "\" r:id=\"" + relationshipId + "\" />";
    if (QelError e = InsertAt(ranges[after].end, element))
        return e;
    // Reading the list back from the bytes also checks that the new element can be read as a slide
    // entry.
    if (QelError e = RereadSlideList())
        return e;
    return SavedStateFileSetLastValue(savedState, id + 1);
}

QelError DXmlPresentationPart::DeleteFromCustomShows(const std::string& slidePartName) {
    if (customShowListOffset == kPresentationNoOffset)
        return kQelOk;
    // Buffer and relationships must be present; DeleteSlide has checked both before it calls this.
    if (QelError e = buffer->Seek(0, customShowListOffset))
        return e;
    if (XmlTokenizerStart(&tokenizer, &DXmlDataObject::ReadFromEditBuffer, buffer) != 0)
        return ssdmErrMemoryError;
    XmlToken token{};
    if (QelError e = NextToken(&tokenizer, &token))
        return e;
    if (!IsTag(token) || !Named(token, "p:custShowLst"))
        return ssdmErrInvalidXml;
    if (token.kind == kXmlTokenEmptyElement)
        return kQelOk;
    // The ranges are collected first and deleted after the pass, because the tokenizer reads from
    // the same buffer and a deletion would move the text beneath it.
    std::vector<std::pair<uint32_t, uint32_t>> found;
    // The two flags follow the path from p:custShow to p:sldLst, so a p:sld anywhere else is not
    // taken for a show's slide.
    int inShow = 0, inList = 0;
    for (;;) {
        if (QelError e = NextToken(&tokenizer, &token))
            return e;
        if (token.kind == kXmlTokenEndTag) {
            if (Named(token, "p:custShowLst"))
                break;
            if (Named(token, "p:custShow"))
                inShow = 0, inList = 0;
            else if (Named(token, "p:sldLst"))
                inList = 0;
            continue;
        }
        if (!IsTag(token))
            continue;
        const bool empty = token.kind == kXmlTokenEmptyElement;
        if (!inShow && Named(token, "p:custShow")) {
            inShow = !empty;
            continue;
        }
        if (inShow && !inList && Named(token, "p:sldLst")) {
            inList = !empty;
            continue;
        }
        if (inList && empty && Named(token, "p:sld")) {
            const XmlAttribute* rid = Attribute(token, "r:id");
            if (rid) {
                std::string target;
                bool hit = false;
                const std::string id = XmlAttributeText(rid->value, rid->valueLength);
                // Entries are matched by the part they lead to and not by relationship id, so two
                // ids for the same slide are both found. Entries that do not resolve are left in
                // place.
                if (relationships->FindTargetById(id.c_str(), &target, true, &hit) == kQelOk && hit &&
                    target == slidePartName)
                    found.emplace_back(customShowListOffset + token.startOffset,
                                       token.endOffset - token.startOffset);
            }
            continue;
        }
        // Anything else inside the list is passed over whole.
        if (!empty)
            if (QelError e = SkipTo(&tokenizer, nullptr))
                return e;
    }
    // Deleting from the back keeps the earlier offsets valid: with entries at 500 and 530,
    // removing the one at 530 first leaves 500 correct.
    for (auto it = found.rbegin(); it != found.rend(); ++it)
        if (QelError e = DeleteAt(it->first, it->second))
            return e;
    return kQelOk;
}

QelError DXmlPresentationPart::DeleteSlide(uint32_t index) {
    if (!buffer || !relationships)
        return generalErrInvalidParameter;
    if (index >= slides.size())
        return ssdmErrInvalidSlideIndex;
    // The part name is fetched while the entry still exists, since the custom shows are searched
    // for it after the entry is gone.
    std::string target;
    if (QelError e = GetSlideTarget(slides[index], &target))
        return e;
    std::vector<ElementRange> ranges;
    if (QelError e = LocateSlideElements(&ranges))
        return e;
    // The list in memory and the elements in the part must agree at this index, or another slide's
    // element would be deleted.
    if (index >= ranges.size() || !ranges[index].idValid || ranges[index].id != slides[index].id)
        return ssdmErrSlideNotFound;
    if (QelError e = DeleteAt(ranges[index].start, ranges[index].end - ranges[index].start))
        return e;
    // The list in memory is brought into step before the custom shows are edited, so it matches
    // the slide elements even if that later step fails.
    slides.erase(slides.begin() + index);
    return DeleteFromCustomShows(target);
}

QelError DXmlPresentationPart::ReorderSlides(const uint32_t* ids, uint32_t count) {
    if (!ids)
        return generalErrNULLPointer;
    if (!buffer)
        return generalErrInvalidParameter;
    // The whole order is checked before any byte moves: a wrong list changes nothing.
    if (count != slides.size())
        return ssdmErrSlideNotFound;
    {
        // Sorting both lists shows whether ids is a rearrangement of the present slides.
        // Duplicates are refused separately, because a list with the same duplicate on both sides
        // would compare equal.
        std::vector<uint32_t> wanted(ids, ids + count), have;
        for (const auto& s : slides)
            have.push_back(s.id);
        std::sort(wanted.begin(), wanted.end());
        std::sort(have.begin(), have.end());
        if (wanted != have || std::adjacent_find(wanted.begin(), wanted.end()) != wanted.end())
            return ssdmErrSlideNotFound;
    }
    // Before step i, the first i slides are already in their final places. Going from A, B, C, D
    // to D, A, B, C, step 0 moves D to the front and the other steps find nothing to do.
    for (uint32_t i = 0; i < count; ++i) {
        if (slides[i].id == ids[i])
            continue;
        uint32_t j = i + 1;
        while (j < slides.size() && slides[j].id != ids[i])
            ++j;
        if (j >= slides.size())
            return ssdmErrSlideNotFound;
        // The ranges are located again for each move because the previous one shifted the elements
        // between its two places.
        std::vector<ElementRange> ranges;
        if (QelError e = LocateSlideElements(&ranges))
            return e;
        if (ranges.size() != slides.size() || ranges[j].id != ids[i])
            return ssdmErrInvalidXml;
        // The element's bytes are carried over unchanged, so attributes and content that this
        // class does not read survive the move.
        const uint32_t length = ranges[j].end - ranges[j].start;
        std::string bytes(length, '\0');
        if (QelError e = buffer->Seek(0, ranges[j].start))
            return e;
        uint32_t got = length;
        if (QelError e = buffer->Read(bytes.data(), &got))
            return e;
        if (got != length)
            return ssdmErrInvalidXml;
        // Since j is greater than i, the deletion lies behind ranges[i].start, and that offset can
        // still be used for the insertion.
        if (QelError e = DeleteAt(ranges[j].start, length))
            return e;
        if (QelError e = InsertAt(ranges[i].start, bytes))
            return e;
        // This repeats the move in memory: the entry at j goes to i, and those from i to j - 1
        // move up by one. The next round relies on both orders being the same.
        std::rotate(slides.begin() + i, slides.begin() + j, slides.begin() + j + 1);
    }
    return kQelOk;
}

}  // namespace vistrel
