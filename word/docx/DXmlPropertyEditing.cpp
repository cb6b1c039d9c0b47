// Character formats applied to story text: the runs at the range's ends are split, and every run in
// the range gets the format merged into its w:rPr. Elements the format sets are rewritten in place;
// new ones go where the schema orders them, so the run properties stay valid for strict readers.
#include "word/docx/DXmlDomainPart.h"

#include "foundation/xml/XmlTokenizer.h"
#include "word/docx/DXmlStylesPart.h"
#include "word/docx/DocxXmlErrors.h"
#include "word/docx/XmlPropertyReaders.h"
#include "word/docx/XmlPropertyValues.h"
#include "word/model/formats/DCharFormat.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace scribon {

namespace {

// The schema's order of the children of w:rPr (a paragraph mark's run properties begin with the
// revision marks). Unknown names keep their place.
int RunPropertyRank(const std::string& name) {
    // The position in this table is the rank: w:b is 6, w:i is 8, w:sz is 27. Only the relative
    // order counts, so a name added here must go at its schema position, not at the end.
    static const char* const kOrder[] = {"w:ins",
                                         "w:del",
                                         "w:moveFrom",
                                         "w:moveTo",
                                         "w:rStyle",
                                         "w:rFonts",
                                         "w:b",
                                         "w:bCs",
                                         "w:i",
                                         "w:iCs",
                                         "w:caps",
                                         "w:smallCaps",
                                         "w:strike",
                                         "w:dstrike",
                                         "w:outline",
                                         "w:shadow",
                                         "w:emboss",
                                         "w:imprint",
                                         "w:noProof",
                                         "w:snapToGrid",
                                         "w:vanish",
                                         "w:webHidden",
                                         "w:color",
                                         "w:spacing",
                                         "w:w",
                                         "w:kern",
                                         "w:position",
                                         "w:sz",
                                         "w:szCs",
                                         "w:highlight",
                                         "w:u",
                                         "w:effect",
                                         "w:bdr",
                                         "w:shd",
                                         "w:fitText",
                                         "w:vertAlign",
                                         "w:rtl",
                                         "w:cs",
                                         "w:em",
                                         "w:lang",
                                         "w:eastAsianLayout",
                                         "w:specVanish",
                                         "w:oMath",
                                         "w:rPrChange"};
    for (size_t i = 0; i < sizeof kOrder / sizeof kOrder[0]; ++i)
        if (name == kOrder[i])
            return int(i);
    // Being below every real rank, -1 never stops the insertion scan in RewriteRunProperties, so a
    // new element can pass an unknown child but is never placed because of one.
    return -1;
}

// The element must begin with '<'. The name runs from index 1 to the first space, slash or '>', so
// an element w:b with a w:val attribute gives "w:b".
std::string RunElementName(const std::string& element) {
    size_t end = 1;
    while (end < element.size() && element[end] != ' ' && element[end] != '/' && element[end] != '>')
        ++end;
    return element.substr(1, end - 1);
}

// The bytes hold the whole element, nested content included. Joining the bytes of a list of these
// gives the new content of w:rPr.
struct RunChild {
    std::string name;
    std::string bytes;
};

// The empty elements the format sets, one per property, as the fragment builder writes them.
QelError FormatElements(const DCharFormat* format, IXmlPropertyNames* names, std::vector<RunChild>* out) {
    // The order here need not follow the schema, because RewriteRunProperties places each new
    // element by its rank.
    static const uint32_t kProperties[] = {kCharPropBold,         kCharPropItalic,    kCharPropStrike,
                                           kCharPropDoubleStrike, kCharPropSmallCaps, kCharPropAllCaps,
                                           kCharPropSuperscript,  kCharPropUnderline, kCharPropColor,
                                           kCharPropSize,         kCharPropFontName,  kCharPropFont,
                                           kCharPropBackground};
    for (uint32_t property : kProperties) {
        if (!format->IsValid(property))
            continue;
        // When both font properties are valid the font name wins, so only one of the two
        // contributes an element.
        if (property == kCharPropFont && format->IsValid(kCharPropFontName))
            continue;
        // Each property is built from a copy with a single valid bit, so the fragment holds that
        // property alone and can be merged by element name. The mask is set after the copy, which
        // leaves the caller's format untouched.
        DCharFormat one;
        if (QelError e = one.CopyFrom(format))
            return e;
        one.validBits = DCharFormat::PropertyBit(property);
        uint8_t* bytes = nullptr;
        uint32_t length = 0;
        if (QelError e = XmlBuildRunPropertiesXml(&one, names, &bytes, &length)) {
            std::free(bytes);
            return e;
        }
        std::string fragment(
            reinterpret_cast<const char*>(bytes ? bytes : reinterpret_cast<const uint8_t*>("")), length);
        std::free(bytes);
        // "<w:rPr>" element "</w:rPr>"
        if (fragment.size() <= 15)
            continue;
        // The 15 bytes are the 7 of the opening tag and the 8 of the closing one. Bold as a bare
        // w:b element makes a 21-byte fragment, so 6 bytes are taken from position 7. A property
        // that writes nothing has been skipped above.
        const std::string element = fragment.substr(7, fragment.size() - 15);
        out->push_back(RunChild{RunElementName(element), element});
    }
    return kQelOk;
}

// The length is compared first, so w:rPrChange does not pass for w:rPr, and memcmp stays within
// the token's text.
bool RunTokenIs(const XmlToken& token, const char* name) {
    const size_t n = std::strlen(name);
    return token.textLength == n && std::memcmp(token.text, name, n) == 0;
}

} // namespace

// The part offset is that of the existing w:rPr, or the place for a new one when present is false.
// The children are read and merged in memory first; then the old content is replaced by one delete
// and one insert, so an error while parsing leaves the existing children as they were.
QelError DXmlDomainPart::RewriteRunProperties(uint32_t cp, uint32_t offset, const DCharFormat* format,
                                              bool present) {
    if (!format)
        return wordErrMemoryError;
    if (!present) {
        // An empty pair is inserted first, so that new and existing run properties go through the
        // same merge below.
        if (QelError e = InsertXml(cp, offset, "<w:rPr></w:rPr>", 15))
            return e;
    }
    if (QelError e = StartTokenizerAt(offset))
        return e;
    XmlToken token{};
    if (QelError e = NextToken(&token))
        return e;
    // The offset has to point at the run properties; with any other element there, the call stops
    // before it changes that element.
    if (!RunTokenIs(token, "w:rPr"))
        return wordErrCorruptData;
    if (token.kind == kXmlTokenEmptyElement) {
        // <w:rPr/> becomes a start and an end tag first.
        const uint32_t length = token.endOffset;
        // The tokenizer was started at the offset, so the token's end offset is also the number of
        // bytes to remove.
        if (QelError e = DeleteXml(cp, offset, length))
            return e;
        if (QelError e = InsertXml(cp, offset, "<w:rPr></w:rPr>", 15))
            return e;
        // This recurses once at most: the element now has separate start and end tags, so the
        // second call does not enter this branch.
        return RewriteRunProperties(cp, offset, format, true);
    }
    // This is fixed before the loop because the offset variable moves forward with each child,
    // while the final delete and insert need the place right after the start tag.
    const uint32_t childrenStart = offset + token.endOffset;
    std::vector<RunChild> wanted;
    if (QelError e = FormatElements(format, styles, &wanted))
        return e;
    // The existing children, each whole; depth counts, so a nested w:rPr (a revision's) never ends
    // the scan.
    std::vector<RunChild> children;
    uint32_t childrenEnd = 0;
    for (;;) {
        if (QelError e = NextToken(&token))
            return e;
        // Each child with a start tag is skipped to its own end below, so an end tag met here
        // closes the w:rPr being edited.
        if (token.kind == kXmlTokenEndTag) {
            childrenEnd = offset + token.startOffset;
            break;
        }
        // Tokens that are not elements, such as white space between children, are not collected
        // and so do not survive the rewrite.
        if (token.kind != kXmlTokenStartTag && token.kind != kXmlTokenEmptyElement)
            continue;
        RunChild child{std::string(token.text, token.textLength), {}};
        const uint32_t from = offset + token.startOffset;
        uint32_t to = offset + token.endOffset;
        // The attributes are copied into strings before the part is read again, so the merge of
        // w:rFonts does not depend on pointers held by the token.
        std::vector<std::pair<std::string, std::string>> attributes;
        for (uint32_t i = 0; i < token.attributeCount; ++i)
            attributes.emplace_back(std::string(token.attributes[i].name, token.attributes[i].nameLength),
                                    std::string(token.attributes[i].value, token.attributes[i].valueLength));
        if (token.kind == kXmlTokenStartTag) {
            uint32_t relative = 0;
            // The skip reports the end of the element relative to the same base as the token's
            // offsets, so adding the offset gives a position in the part.
            if (QelError e = DocxXmlError(XmlTokenizerSkipElement(&tokenizer, nullptr, &relative)))
                return e;
            to = offset + relative;
        }
        const uint32_t resume = to;
        if (QelError e = ReadPartBytes(from, to - from, &child.bytes))
            return e;
        // The bytes before the '<' (white space the tokenizer gave the tag) stay out of the element.
        const size_t lt = child.bytes.find('<');
        if (lt != std::string::npos)
            child.bytes.erase(0, lt);
        // A wanted element is used up by the first child of its name. Whatever remains in the list
        // after the loop is new to this run, and a second child of the same name keeps its bytes.
        for (auto it = wanted.begin(); it != wanted.end(); ++it) {
            if (it->name != child.name)
                continue;
            if (child.name == "w:rFonts" && token.kind == kXmlTokenEmptyElement) {
                // The new font names replace the old ones; the other scripts' fonts stay, and theme fonts
                // for the same scripts go (they would win over the names).
                std::string tag = "<w:rFonts";
                // This cuts the 9 characters of the opening name and the 2 that close the tag,
                // leaving the new attributes with their leading space. Old attributes w:ascii "A"
                // and w:cs "B" merged with new w:ascii and w:hAnsi "C" give w:cs "B", then w:ascii
                // and w:hAnsi "C".
                std::string added = it->bytes.substr(9, it->bytes.size() - 11);
                for (const auto& attribute : attributes) {
                    // Dropping the old w:ascii and w:hAnsi also keeps the tag well formed, since
                    // XML does not allow the same attribute twice in one tag.
                    if (attribute.first == "w:ascii" || attribute.first == "w:hAnsi" ||
                        attribute.first == "w:asciiTheme" || attribute.first == "w:hAnsiTheme")
                        continue;
                    // The value goes back undecoded, just as the tokenizer gave it, so it must not
                    // be escaped a second time.
                    tag += " " + attribute.first + "=\"" + attribute.second + "\"";
                }
                child.bytes = tag + added + "/>";
            } else {
                // Other elements are replaced whole: attributes or nested content that the new
                // element does not carry are gone.
                child.bytes = it->bytes;
            }
            wanted.erase(it);
            break;
        }
        children.push_back(child);
        // The scan restarts right after the child, and the offset becomes the new base. With w:rPr
        // at 100, the children start at 107; a 6-byte child ends at 113, the restart is at 113,
        // and an end tag found at relative 0 gives childrenEnd 113.
        if (QelError e = StartTokenizerAt(resume))
            return e;
        offset = resume; // token offsets now count from here
    }
    // New elements before the first child the schema puts after them.
    for (const RunChild& add : wanted) {
        // Adding w:i (8) to w:b (6) and w:sz (27) stops at w:sz and inserts at index 1, giving
        // w:b, w:i, w:sz. If no child ranks higher, the element goes last. Each insertion is seen
        // by the next one, so several new elements also come out in order.
        const int rank = RunPropertyRank(add.name);
        size_t at = children.size();
        for (size_t i = 0; i < children.size(); ++i) {
            const int other = RunPropertyRank(children[i].name);
            if (other > rank) {
                at = i;
                break;
            }
        }
        children.insert(children.begin() + long(at), add);
    }
    std::string rewritten;
    for (const RunChild& child : children)
        rewritten += child.bytes;
    // An empty pair of tags has nothing between its ends, so there is nothing to delete.
    if (childrenEnd > childrenStart)
        if (QelError e = DeleteXml(cp, childrenStart, childrenEnd - childrenStart))
            return e;
    QelError e = rewritten.empty()
                     ? kQelOk
                     : InsertXml(cp, childrenStart, rewritten.data(), uint32_t(rewritten.size()));
    // The caches are cleared even when the insert failed, because the old children may already
    // have been removed from the part.
    ClearCaches();
    return e;
}

// An empty or reversed range succeeds without touching the part. The visitor supplies the offset
// for each run, and RewriteRunProperties changes the part's length, so an offset is good only for
// its own call.
QelError DXmlDomainPart::ApplyCharacterFormat(uint32_t start, uint32_t end, const DCharFormat* format) {
    if (!format)
        return generalErrInvalidParameter;
    if (start >= end)
        return kQelOk;
    // The runs at both ends are split so the format covers exactly the range.
    QelError e = VisitRunProperties(start, end, [&](uint32_t cp, uint32_t offset, bool present) {
        return RewriteRunProperties(cp, offset, format, present);
    });
    ClearCaches();
    return e;
}

// ---- Bookmarks ----

namespace {

// A name as an attribute value: escaped, a surrogate pair as its one 4-byte sequence, a lone
// surrogate as U+FFFD.
std::string EscapedAttribute(const std::u16string& text) {
    std::string out;
    for (uint32_t i = 0; i < text.size();) {
        char bytes[8];
        uint32_t written = 0;
        // The result is the number of UTF-16 units used, 2 for a surrogate pair. A result of 0
        // still moves on by one unit below, so the loop ends.
        const uint32_t taken = XmlEscapeCharacter(reinterpret_cast<const uint16_t*>(text.data()) + i,
                                                  uint32_t(text.size()) - i, bytes, &written, true);
        out.append(bytes, written);
        i += taken ? taken : 1;
    }
    return out;
}

// Only the empty-element form counts as a marker; one written with separate start and end tags is
// passed over.
bool MarkerIs(const XmlToken& token, const char* name) {
    const size_t n = std::strlen(name);
    return token.kind == kXmlTokenEmptyElement && token.textLength == n &&
           std::memcmp(token.text, name, n) == 0;
}

} // namespace

// Finds the byte offset where a marker can stand beside the runs instead of inside one. A place of
// 0 with a success code means there is none, so callers must test for it. The call may split the
// run at the CP, which changes the part and makes offsets behind the split stale.
QelError DXmlDomainPart::GetMarkerInsertOffset(uint32_t cp, uint32_t* place) {
    *place = 0;
    uint32_t storyStart = 0, storyEnd = 0;
    if (QelError e = GetStoryBounds(&storyStart, &storyEnd))
        return e;
    // At the story's end there is no character to stand before, so the place is taken behind the
    // last one: after its element, or after the end tag of its run. In an empty story the place
    // stays 0.
    if (cp >= storyEnd) {
        if (cp == storyStart)
            return kQelOk;
        ElementInfo before{};
        if (QelError e = GetElementInfo(cp - 1, &before))
            return e;
        if (before.characterClass == 3 || before.characterClass == 5 ||
            ((before.characterClass == 21 || before.characterClass == 23) &&
             before.run.kind != kElementSpanRun))
            *place = before.foundOffset + before.foundLength;
        else if (before.run.kind == kElementSpanRun)
            *place = before.run.endTagEnd;
        return kQelOk;
    }
    ElementInfo info{};
    if (QelError e = GetElementInfo(cp, &info))
        return e;
    // For these classes the marker goes in front of the element itself, and the run kind is not
    // consulted.
    if (info.characterClass == 3 || info.characterClass == 5) {
        *place = info.foundOffset;
        return kQelOk;
    }
    if (info.run.kind == kElementSpanRun) {
        // In a run covering CPs 10 to 19, a marker for CP 14 needs a split so that a run begins at
        // 14. The element info is then fetched again, since the split has moved the start tag.
        if (info.run.firstCp < cp) {
            if (QelError e = SplitRun(cp))
                return e;
            if (QelError e = GetElementInfo(cp, &info))
                return e;
        }
        *place = info.run.startTagStart;
        return kQelOk;
    }
    if (info.characterClass == 21 || info.characterClass == 23)
        *place = info.foundOffset;
    return kQelOk;
}

QelError DXmlDomainPart::InsertBookmark(uint32_t start, uint32_t end, const std::u16string& name,
                                        const std::string& id) {
    uint32_t startPlace = 0;
    if (QelError e = GetMarkerInsertOffset(start, &startPlace))
        return e;
    // Nothing has been inserted yet, so a range without a valid place adds no marker.
    if (startPlace == 0)
        return wpdmErrSelectionRange;
    // Only the name is escaped. The id is written as given, so it must already be fit for an
    // attribute value.
    const std::string startElement =
        "<w:bookmarkStart w:id=\"" + id + "\" w:name=\"" + EscapedAttribute(name) + "\"/>";
    const std::string endElement = "<w:bookmarkEnd w:id=\"" + id + "\"/>";
    // For an empty bookmark the end marker goes straight behind the start marker: with the start
    // at 500 and a 38-byte start element, it goes to 538.
    uint32_t endPlace = startPlace + uint32_t(startElement.size());
    if (end > start) {
        // The end's place first (a split there does not move the start's), so the start's stays valid.
        if (QelError e = GetMarkerInsertOffset(end, &endPlace))
            return e;
        if (endPlace == 0)
            return wpdmErrSelectionRange;
        // The first lookup already split the run at the start, so this one finds a run beginning
        // there and does not split again. That keeps the end's place right.
        if (QelError e = GetMarkerInsertOffset(start, &startPlace))
            return e;
        // The end marker goes in first because it lies later; inserting the start marker first
        // would shift the end's place by that marker's length.
        if (QelError e = InsertXml(end, endPlace, endElement.data(), uint32_t(endElement.size())))
            return e;
        QelError e = InsertXml(start, startPlace, startElement.data(), uint32_t(startElement.size()));
        ClearCaches();
        return e;
    }
    if (QelError e = InsertXml(start, startPlace, startElement.data(), uint32_t(startElement.size())))
        return e;
    QelError e = InsertXml(start, endPlace, endElement.data(), uint32_t(endElement.size()));
    ClearCaches();
    return e;
}

// A missing bookmark is not an error: the call succeeds and leaves the offsets at 0. The end can
// be missing on its own, so a caller that needs both markers must test both offsets.
QelError DXmlDomainPart::FindBookmarkElements(uint32_t start, uint32_t end, const std::u16string& name,
                                              BookmarkElements* found) {
    *found = BookmarkElements{};
    const std::string wanted = EscapedAttribute(name);
    std::string decodedWanted;
    // The wanted name is escaped and decoded again so that it takes the same form as the names
    // decoded from the part. A lone surrogate, which is written as U+FFFD, therefore still
    // matches.
    if (!XmlDecodeAttributeValue(wanted.data(), uint32_t(wanted.size()), &decodedWanted))
        return wordErrMemoryError;
    uint32_t gapStart = 0, gapEnd = 0;
    if (QelError e = GetByteGapBefore(start, &gapStart, &gapEnd))
        return e;
    if (QelError e = StartTokenizerAt(gapStart))
        return e;
    XmlToken token{};
    // The cleared token ends at 0, so the first test compares the gap's own bounds and an empty
    // gap reads no token.
    while (tokenBase + token.endOffset < gapEnd) {
        if (QelError e = NextToken(&token))
            return e;
        if (!MarkerIs(token, "w:bookmarkStart"))
            continue;
        const char* raw = XmlTokenGetAttribute(&token, "w:name");
        const char* id = XmlTokenGetAttribute(&token, "w:id");
        std::string decoded;
        if (!raw || !id || !XmlDecodeAttributeValue(raw, uint32_t(std::strlen(raw)), &decoded) ||
            decoded != decodedWanted)
            continue;
        // The end marker carries no name, so this id is what ties it to the start marker.
        found->id = id;
        const uint32_t from = tokenBase + token.startOffset;
        std::string bytes;
        const uint32_t to = tokenBase + token.endOffset;
        if (QelError e = ReadPartBytes(from, to - from, &bytes))
            return e;
        const size_t lt = bytes.find('<');
        // The token's range can begin with white space. With a range of 200 to 240 and two blanks,
        // the element starts at 202 and is 38 bytes long.
        found->startOffset = from + uint32_t(lt == std::string::npos ? 0 : lt);
        found->startLength = to - found->startOffset;
        break;
    }
    if (!found->startOffset)
        return kQelOk;
    // The end: in the gap before the end CP, or right after the start for an empty bookmark.
    const uint32_t searchFrom = end > start ? 0 : found->startOffset + found->startLength;
    if (end > start) {
        if (QelError e = GetByteGapBefore(end, &gapStart, &gapEnd))
            return e;
    } else {
        // Only the start of the search moves; the gap's end remains the one found for the start
        // CP.
        gapStart = searchFrom;
    }
    if (QelError e = StartTokenizerAt(gapStart))
        return e;
    // The tokenizer has a new base, so the old token's end offset must be cleared or the loop
    // could stop too early.
    token = XmlToken{};
    while (tokenBase + token.endOffset < gapEnd) {
        if (QelError e = NextToken(&token))
            return e;
        if (!MarkerIs(token, "w:bookmarkEnd"))
            continue;
        const char* id = XmlTokenGetAttribute(&token, "w:id");
        if (!id || found->id != id)
            continue;
        const uint32_t from = tokenBase + token.startOffset;
        const uint32_t to = tokenBase + token.endOffset;
        std::string bytes;
        if (QelError e = ReadPartBytes(from, to - from, &bytes))
            return e;
        const size_t lt = bytes.find('<');
        found->endOffset = from + uint32_t(lt == std::string::npos ? 0 : lt);
        found->endLength = to - found->endOffset;
        break;
    }
    return kQelOk;
}

QelError DXmlDomainPart::RenameBookmark(uint32_t start, uint32_t end, const std::u16string& oldName,
                                        const std::u16string& newName) {
    BookmarkElements found;
    if (QelError e = FindBookmarkElements(start, end, oldName, &found))
        return e;
    if (!found.startOffset)
        return kQelOk; // not where it should be: left alone
    // The search has moved the tokenizer on to look for the end marker, so the start tag is read
    // again for its attributes.
    if (QelError e = StartTokenizerAt(found.startOffset))
        return e;
    XmlToken token{};
    if (QelError e = NextToken(&token))
        return e;
    // Every attribute but the name stays as it is, in its place.
    std::string tag = "<w:bookmarkStart";
    bool named = false;
    for (uint32_t i = 0; i < token.attributeCount; ++i) {
        const std::string attribute(token.attributes[i].name, token.attributes[i].nameLength);
        if (attribute == "w:name") {
            tag += " w:name=\"" + EscapedAttribute(newName) + "\"";
            named = true;
        } else {
            // These values are still in their escaped form and are copied unchanged; only the new
            // name passes through EscapedAttribute.
            tag += " " + attribute + "=\"" +
                   std::string(token.attributes[i].value, token.attributes[i].valueLength) + "\"";
        }
    }
    if (!named)
        tag += " w:name=\"" + EscapedAttribute(newName) + "\"";
    tag += "/>";
    if (QelError e = InsertXml(start, found.startOffset, tag.data(), uint32_t(tag.size())))
        return e;
    // The new tag was inserted in front of the old one and pushed it back. With the old tag at 300
    // and a new one of 42 bytes, the old tag is now at 342. The end marker needs no change, since
    // it is matched by id.
    QelError e = DeleteXml(start, found.startOffset + uint32_t(tag.size()), found.startLength);
    ClearCaches();
    return e;
}

QelError DXmlDomainPart::RemoveBookmark(uint32_t start, uint32_t end, const std::u16string& name) {
    BookmarkElements found;
    if (QelError e = FindBookmarkElements(start, end, name, &found))
        return e;
    // Both markers must be found, so a bookmark is not left with half of its pair removed.
    if (!found.startOffset || !found.endOffset)
        return kQelOk;
    // The end marker lies behind the start marker, so deleting it first keeps the start offset
    // right. If this delete fails, the start marker is not touched.
    QelError e = DeleteXml(end, found.endOffset, found.endLength);
    if (e == kQelOk)
        e = DeleteXml(start, found.startOffset, found.startLength);
    ClearCaches();
    return e;
}

// The value is only ever raised, not reset, so the caller must initialise it and can carry one
// maximum through several calls.
QelError DXmlDomainPart::LargestBookmarkId(uint64_t* largest) {
    uint32_t size = 0;
    if (QelError e = GetPartSize(&size))
        return e;
    if (size == 0)
        return kQelOk;
    if (QelError e = StartTokenizerAt(0))
        return e;
    for (;;) {
        XmlToken token{};
        // The tokenizer's own result is read here because reaching the end of the part is the
        // normal way out, not an error.
        const uint32_t r = XmlTokenizerNextToken(&tokenizer, &token);
        if (r == kXmlResultEnd)
            return kQelOk;
        if (r != kXmlResultOk)
            return DocxXmlError(r);
        if (!MarkerIs(token, "w:bookmarkStart"))
            continue;
        const char* id = XmlTokenGetAttribute(&token, "w:id");
        uint64_t value = 0;
        // At most 11 digits are accepted, so the value stays within 99999999999 and cannot
        // overflow 64 bits. An id such as "12a" or "-5" clears the flag and is ignored, whatever
        // the sum holds by then.
        bool digits = id && *id && std::strlen(id) < 12;
        for (const char* p = id; digits && *p; ++p) {
            digits = *p >= '0' && *p <= '9';
            value = value * 10 + uint64_t(*p - '0');
        }
        if (digits && value > *largest)
            *largest = value;
    }
}

QelError DXmlDomainPart::RemoveCommentRangeMarkers(const std::vector<std::string>& ids) {
    if (ids.empty())
        return kQelOk;
    uint32_t size = 0;
    if (QelError e = GetPartSize(&size))
        return e;
    if (size == 0)
        return kQelOk;
    if (QelError e = StartTokenizerAt(0))
        return e;
    // Markers are collected first and deleted after the scan, since a delete would shift the bytes
    // under the tokenizer. The scan runs forward, so the offsets ascend: with markers at 100 and
    // 180, removing the one at 180 first leaves 100 correct.
    std::vector<std::pair<uint32_t, uint32_t>> found; // offset, length
    for (;;) {
        XmlToken token{};
        const uint32_t r = XmlTokenizerNextToken(&tokenizer, &token);
        if (r == kXmlResultEnd)
            break;
        if (r != kXmlResultOk)
            return DocxXmlError(r);
        // Both ends of a comment's range are matched by the same id test, and no other element
        // that mentions the comment is removed.
        if (!MarkerIs(token, "w:commentRangeStart") && !MarkerIs(token, "w:commentRangeEnd"))
            continue;
        const char* id = XmlTokenGetAttribute(&token, "w:id");
        for (const std::string& wanted : ids)
            if (id && wanted == id) {
                // Stopping at the first match records a marker once even if the list repeats an
                // id; a second entry would delete the bytes that follow it.
                found.emplace_back(tokenBase + token.startOffset, token.endOffset - token.startOffset);
                break;
            }
    }
    // From the last, so the offsets found stay right.
    for (size_t i = found.size(); i-- > 0;)
        if (QelError e = DeleteXml(kXmlFromStoryStart, found[i].first, found[i].second))
            return e;
    ClearCaches();
    return kQelOk;
}

}  // namespace scribon
