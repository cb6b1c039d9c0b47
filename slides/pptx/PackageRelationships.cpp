// Content types, relationships and part names of the Open XML slideshow model.
#include "slides/pptx/PackageRelationships.h"

#include "foundation/xml/XmlEscape.h"
#include "foundation/zip/OpcPartName.h"
#include "wince/WideString.h"

#include <algorithm>
#include <cstring>

namespace vistrel {

// Reads and edits the XML text that lists a package's relationships and content types, and turns
// relationship targets into part names. Loading a relationships part tokenizes its buffer into a
// list sorted by id and notes the offsets where new elements can go. Lookups use that list, while
// additions write to the buffer first and then bring the list and offsets into step. Undo and redo
// change the buffer underneath the list, so they parse it again. The content types class keeps no
// list and tokenizes afresh for each lookup or insertion.
std::string RelsPartName(const std::string& partName) {
    return partName.empty() ? std::string() : OpcRelsPartName(partName);
}

std::string RelsSourceFolder(const std::string& relsPartName) { return OpcRelsSourceFolder(relsPartName); }

// With the base "ppt/slides/", the target "../media/image1.png" keeps its step and names
// "ppt/media/image1.png"; with a null base the step is dropped and the same target becomes
// "media/image1.png". An empty base differs from a null one: both mean the package root, but with
// an empty base the leading steps reach the shared resolver.
QelError ResolveRelationshipTarget(const char* base, const char* target, bool external, std::string* partName) {
    if (!target || !partName)
        return ssdmErrXmlRelationshipNotFound;
    std::string_view t = target;
    std::string_view folder = base ? base : "";
    if (!base)
        while (t.substr(0, 3) == "../")
            t.remove_prefix(3);
    if (!OpcResolveRelationshipTarget(folder, t, external, partName))
        return ssdmErrXmlRelationshipNotFound;
    return kQelOk;
}

std::string MakeRelativeTarget(const std::string& sourceFolder, const std::string& partName) {
    return OpcMakeRelativeTarget(sourceFolder, partName);
}

// The first match in list order wins. The target "../media/image1.png" finds
// "ppt/media/image1.png" this way without its source folder being known. A null objectOut turns
// the call into a plain existence test.
QelError FindPartByTargetTail(const std::vector<std::pair<void*, std::string>>& list, const std::string& partName,
                              void** objectOut) {
    for (const auto& [object, target] : list) {
        std::string_view t = target;
        while (t.substr(0, 3) == "../")
            t.remove_prefix(3);
        // An empty tail would match every name, so it is passed over. The size test must come
        // before the subtraction, which is unsigned and would wrap for a target longer than the
        // part name.
        if (!t.empty() && t.size() <= partName.size() &&
            partName.compare(partName.size() - t.size(), t.size(), t) == 0) {
            if (objectOut)
                *objectOut = object;
            return kQelOk;
        }
    }
    return ssdmErrXmlRelationshipNotFound;
}

std::string XmlAttributeText(const char* value, uint32_t length) {
    std::string out;
    for (uint32_t i = 0; i < length;) {
        if (value[i] != '&') {
            out.push_back(value[i++]);
            continue;
        }
        uint16_t units[2] = {};
        uint32_t count = 0;
        const uint32_t used = XmlDecodeEntity(value + i, length - i, units, &count);
        // An entity above U+FFFF arrives as two UTF-16 units that must be joined before encoding.
        // For 0xD83D and 0xDE00 the sum is 0x10000 + 0xF400 + 0x200 = 0x1F600, which becomes one
        // four-byte UTF-8 sequence.
        uint32_t c = units[0];
        if (count == 2)
            c = 0x10000 + ((uint32_t(units[0]) - 0xD800) << 10) + (uint32_t(units[1]) - 0xDC00);
        char utf8[4];
        out.append(utf8, size_t(WinceEncodeUtf8(c, utf8)));
        // Stepping at least one character keeps the loop moving when the decoder consumes nothing.
        i += used ? used : 1;
    }
    return out;
}

namespace {

bool NameIs(const XmlToken& token, const char* name) {
    return token.textLength == strlen(name) && memcmp(token.text, name, token.textLength) == 0;
}

const XmlAttribute* FindAttribute(const XmlToken& token, const char* name) {
    const size_t n = strlen(name);
    for (uint32_t i = 0; i < token.attributeCount; ++i)
        if (token.attributes[i].nameLength == n && memcmp(token.attributes[i].name, name, n) == 0)
            return &token.attributes[i];
    return nullptr;
}

// True only when the type is the base followed by exactly one of the listed names; a longer last
// segment does not match. Types outside the list, such as the one for plain slides, are stored as
// empty and so can't be found by type.
bool KeptType(const std::string& type) {
    static const char* const kept[] = {"notesSlide", "slideLayout", "slideMaster", "theme",    "themeOverride",
                                       "vmlDrawing", "tableStyles", "presProps",   "viewProps"};
    const size_t base = strlen(kRelationshipTypeBase);
    if (type.compare(0, base, kRelationshipTypeBase) != 0)
        return false;
    for (const char* k : kept)
        if (type.compare(base, std::string::npos, k) == 0)
            return true;
    return false;
}

// An attribute value written between double quotes.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        // The cast keeps the bytes of multi-byte UTF-8 characters from turning negative where char
        // is signed.
        const char* entity = XmlMarkupEntity(uint8_t(c), kXmlQuotingDouble);
        if (entity)
            out += entity;
        else
            out.push_back(c);
    }
    return out + "\"";
}

// Call this only with a nonzero result other than the end of input, which callers handle first.
// Memory failure is tested before the range check so that it keeps its own error.
QelError TokenizerError(uint32_t r) {
    if (r == kXmlResultNoMemory)
        return ssdmErrMemoryError;
    if (r <= kXmlResultInvalid)
        return ssdmErrInvalidXml;
    return QelError(r); // the read callback's own error
}

} // namespace

// ---- DXmlRelationshipPart ----

void DXmlRelationshipPart::ClearRelationships() {
    relationships.clear();
    // The sentinel marks an offset as unknown, and AddRelationship tests for it to choose where to
    // write. All the offsets are reset together, since any left from earlier text could point into
    // the middle of something else.
    insertionOffset = kEditBufferLogicalEndFollows;
    rootEnd = emptyRootEnd = kEditBufferLogicalEndFollows;
    nextIdNumber = 0;
}

void DXmlRelationshipPart::AddToList(PackageRelationship relationship) {
    // upper_bound places a new entry after those with an equal id, which keeps equal ids in the
    // order they were added. FindById relies on this, because its lower_bound lands on the first
    // of them.
    auto at = std::upper_bound(relationships.begin(), relationships.end(), relationship.id,
                               [](const std::string& id, const PackageRelationship& r) { return id < r.id; });
    relationships.insert(at, std::move(relationship));
}

// A binary search, so the list must stay sorted by id in plain byte order. The pointer goes into
// the vector and is good only until the list next changes.
const PackageRelationship* DXmlRelationshipPart::FindById(const std::string& id) const {
    auto at = std::lower_bound(relationships.begin(), relationships.end(), id,
                               [](const PackageRelationship& r, const std::string& i) { return r.id < i; });
    return at != relationships.end() && at->id == id ? &*at : nullptr;
}

// The folder is kept because later lookups resolve targets against it and AddRelationship writes
// targets relative to it.
QelError DXmlRelationshipPart::LoadPart(const PartLoadRequest& request, const std::string& folder) {
    sourceFolder = folder;
    if (QelError e = Load(request))
        return e;
    return ParseRelationships();
}

// Rebuilds the list, the offsets and the id counter from the buffer alone. Having no buffer is
// success with an empty list, and so is text that ends before the root closes. On a tokenizer
// error the entries read so far stay in the list.
QelError DXmlRelationshipPart::ParseRelationships() {
    ClearRelationships();
    if (!buffer)
        return kQelOk;
    if (QelError e = StartTokenizer())
        return e;
    XmlToken token{};
    bool inRoot = false;
    for (;;) {
        const uint32_t r = XmlTokenizerNextToken(&tokenizer, &token);
        if (r == kXmlResultEnd)
            return kQelOk;
        if (r)
            return TokenizerError(r);
        if (!inRoot) {
            if ((token.kind == kXmlTokenStartTag || token.kind == kXmlTokenEmptyElement) &&
                NameIs(token, "Relationships")) {
                if (token.kind == kXmlTokenEmptyElement) {
                    emptyRootEnd = token.endOffset;
                    return kQelOk;
                }
                inRoot = true;
            }
            continue;
        }
        if (token.kind == kXmlTokenEndTag && NameIs(token, "Relationships")) {
            // Where the end tag's '<' stands: its token starts after the text before it.
            rootEnd = token.endOffset - uint32_t(strlen("</Relationships>"));
            return kQelOk;
        }
        if ((token.kind != kXmlTokenStartTag && token.kind != kXmlTokenEmptyElement) ||
            !NameIs(token, "Relationship")) {
            // Skipping the whole foreign element keeps anything nested in it, even an element
            // named "Relationship", from being taken for a child of the root.
            if (token.kind == kXmlTokenStartTag) {
                uint32_t r2 = XmlTokenizerSkipElement(&tokenizer, nullptr, nullptr);
                if (r2 == kXmlResultEnd)
                    return kQelOk;
                if (r2)
                    return TokenizerError(r2);
            }
            continue;
        }
        const XmlAttribute* id = FindAttribute(token, "Id");
        const XmlAttribute* target = FindAttribute(token, "Target");
        const XmlAttribute* type = FindAttribute(token, "Type");
        const XmlAttribute* mode = FindAttribute(token, "TargetMode");
        PackageRelationship relationship;
        // An element without both Id and Target is passed over: it enters no list, does not raise
        // the counter and does not move the insertion point. The strings are copied here, before
        // the tokenizer is moved on below.
        if (id && target) {
            relationship.id = XmlAttributeText(id->value, id->valueLength);
            relationship.target = XmlAttributeText(target->value, target->valueLength);
            if (type) {
                std::string t = XmlAttributeText(type->value, type->valueLength);
                if (KeptType(t))
                    relationship.type = std::move(t);
            }
            relationship.external = mode && XmlAttributeText(mode->value, mode->valueLength) == "External";
        }
        uint32_t end = token.endOffset;
        // The written-out form <Relationship ...></Relationship> counts the same.
        if (token.kind == kXmlTokenStartTag) {
            const uint32_t r2 = XmlTokenizerSkipElement(&tokenizer, nullptr, &end);
            if (r2 && r2 != kXmlResultEnd)
                return TokenizerError(r2);
        }
        if (id && target) {
            AddToList(std::move(relationship));
            // The counter holds how many relationships were read, not the highest number in use,
            // so AddRelationship still has to test each id it makes.
            ++nextIdNumber;
            // The last usable relationship in the document sets this, so new ones are written
            // straight after it.
            insertionOffset = end;
        }
    }
}

// An unknown id, an external target and a target that names no part all give success with
// *partName untouched. Pass found to tell these cases from a hit.
QelError DXmlRelationshipPart::FindTargetById(const char* id, std::string* partName, bool resolve, bool* found) {
    if (found)
        *found = false;
    if (!id || !partName)
        return generalErrNULLPointer;
    const PackageRelationship* r = FindById(id);
    if (!r || r->external)
        return kQelOk;
    std::string name;
    if (ResolveRelationshipTarget(resolve ? sourceFolder.c_str() : nullptr, r->target.c_str(), false, &name))
        return kQelOk; // a target that names no part
    *partName = std::move(name);
    if (found)
        *found = true;
    return kQelOk;
}

// Unlike the lookup by id, finding nothing is an error here. The list is searched in id order, not
// document order, so with two matches "rId10" comes before "rId2". The first internal match
// decides, even if its target then fails to resolve.
QelError DXmlRelationshipPart::FindTargetByType(const char* type, std::string* partName, bool resolve) {
    if (!type || !partName)
        return generalErrNULLPointer;
    for (const auto& r : relationships)
        if (!r.type.empty() && r.type == type && !r.external)
            return ResolveRelationshipTarget(resolve ? sourceFolder.c_str() : nullptr, r.target.c_str(), false,
                                             partName);
    return ssdmErrXmlRelationshipNotFound;
}

// Writes the element to the buffer first and updates the list, the offsets and *idOut only once
// that has succeeded. It needs a loaded buffer and, for a correct relative target, the folder kept
// by LoadPart.
QelError DXmlRelationshipPart::AddRelationship(const std::string& partName, const std::string& type,
                                               std::string* idOut) {
    if (!idOut)
        return generalErrNULLPointer;
    if (!buffer)
        return generalErrInvalidParameter;
    const std::string target = MakeRelativeTarget(sourceFolder, partName);
    std::string id;
    // After a load of three relationships the first try is "rId4"; if that id is taken, "rId5"
    // follows, and so on until one is free.
    do {
        id = "rId" + std::to_string(++nextIdNumber);
    } while (FindById(id));
    std::string element = "<Relationship Id=" + Quoted(id) + " Type=" + Quoted(type) + " Target=" + Quoted(target) + " />";
    uint32_t at = insertionOffset;
    if (at == kEditBufferLogicalEndFollows) {
        // No relationship yet: before the end tag, or into a root written as an empty element.
        if (rootEnd != kEditBufferLogicalEndFollows) {
            at = rootEnd;
        } else if (emptyRootEnd != kEditBufferLogicalEndFollows) {
            // "<Relationships/>" opens up: "/>" becomes ">", the element and the end tag.
            const uint32_t slash = emptyRootEnd - 2;
            const std::string opened = ">" + element + "</Relationships>";
            if (QelError e = buffer->Seek(0, slash))
                return e;
            if (QelError e = DeleteWithRecord(2))
                return e;
            if (QelError e = InsertWithRecord(opened.data(), uint32_t(opened.size())))
                return e;
            emptyRootEnd = kEditBufferLogicalEndFollows;
            // The new element ends where the end tag begins, so both offsets are slash + 1 plus
            // the element's length. The empty form is gone, and later additions take the ordinary
            // path.
            insertionOffset = rootEnd = slash + 1 + uint32_t(element.size());
            // The type passes through the same filter as in parsing, so the list matches what a
            // fresh parse of the edited text would give.
            AddToList(PackageRelationship{id, target, KeptType(type) ? type : std::string(), false});
            *idOut = id;
            return kQelOk;
        } else {
            // No root element was found when the text was parsed, so there is no place to write.
            return ssdmErrFileNotRecognized;
        }
    }
    if (QelError e = buffer->Seek(0, at))
        return e;
    if (QelError e = InsertWithRecord(element.data(), uint32_t(element.size())))
        return e;
    insertionOffset = at + uint32_t(element.size());
    // The end tag moves along with the inserted text. Equality counts too: when the element went
    // in exactly at rootEnd, the tag now starts after it.
    if (rootEnd != kEditBufferLogicalEndFollows && rootEnd >= at)
        rootEnd += uint32_t(element.size());
    PackageRelationship r{id, target, KeptType(type) ? type : std::string(), false};
    AddToList(std::move(r));
    *idOut = id;
    return kQelOk;
}

// Once text has changed, the list and offsets no longer describe it, so they are rebuilt. When
// nothing was applied they still hold and the parse is spared. On failure of the base call
// *changed is left alone.
QelError DXmlRelationshipPart::Undo(uint8_t* changed) {
    uint8_t applied = 0;
    if (QelError e = DXmlDataObject::Undo(&applied))
        return e;
    if (changed)
        *changed = applied;
    return applied ? ParseRelationships() : kQelOk;
}

// Follows the same pattern as Undo: a reapplied edit shifts offsets and may bring a relationship
// back, so the text is parsed again.
QelError DXmlRelationshipPart::Redo(uint8_t* changed) {
    uint8_t applied = 0;
    if (QelError e = DXmlDataObject::Redo(&applied))
        return e;
    if (changed)
        *changed = applied;
    return applied ? ParseRelationships() : kQelOk;
}

// ---- DXmlContentTypesPart ----

QelError DXmlContentTypesPart::InsertFirstChild(const std::string& element) {
    // The position is found anew on each call, since no offset is kept between edits. Successive
    // insertions therefore end up in reverse order, the newest first.
    if (QelError e = StartTokenizer())
        return e;
    XmlToken token{};
    for (;;) {
        const uint32_t r = XmlTokenizerNextToken(&tokenizer, &token);
        if (r == kXmlResultEnd)
            return ssdmErrFileNotRecognized;
        if (r)
            return TokenizerError(r);
        if (NameIs(token, "Types") && token.kind == kXmlTokenStartTag) {
            if (QelError e = buffer->Seek(0, token.endOffset))
                return e;
            return InsertWithRecord(element.data(), uint32_t(element.size()));
        }
        if (NameIs(token, "Types") && token.kind == kXmlTokenEmptyElement) {
            // An empty root is opened up as in AddRelationship: its closing "/>" gives way to ">",
            // the element and a separate end tag.
            if (QelError e = buffer->Seek(0, token.endOffset - 2))
                return e;
            if (QelError e = DeleteWithRecord(2))
                return e;
            const std::string opened = ">" + element + "</Types>";
            return InsertWithRecord(opened.data(), uint32_t(opened.size()));
        }
    }
}

// Does not look for an Override already present for the part; callers that need to know ask
// FindOverride first.
QelError DXmlContentTypesPart::AddOverride(const std::string& partName, const std::string& contentType) {
    return InsertFirstChild("<Override PartName=" + Quoted("/" + partName) + " ContentType=" + Quoted(contentType) +
                            " />");
}

QelError DXmlContentTypesPart::FindOverride(const std::string& partName, std::string* contentType) {
    if (!contentType)
        return generalErrNULLPointer;
    contentType->clear();
    if (QelError e = StartTokenizer())
        return e;
    XmlToken token{};
    // Part names here carry no leading slash, while PartName attributes do, so
    // "ppt/slides/slide1.xml" is sought as "/ppt/slides/slide1.xml". The comparison is
    // case-sensitive and made on the decoded attribute text.
    const std::string wanted = "/" + partName;
    for (;;) {
        const uint32_t r = XmlTokenizerNextToken(&tokenizer, &token);
        if (r == kXmlResultEnd)
            return kQelOk;
        if (r)
            return TokenizerError(r);
        if (token.kind != kXmlTokenEmptyElement || !NameIs(token, "Override"))
            continue;
        const XmlAttribute* name = FindAttribute(token, "PartName");
        if (!name || XmlAttributeText(name->value, name->valueLength) != wanted)
            continue;
        // The first matching entry ends the search. If it has no ContentType the result stays
        // empty, just as when there is no entry.
        if (const XmlAttribute* type = FindAttribute(token, "ContentType"))
            *contentType = XmlAttributeText(type->value, type->valueLength);
        return kQelOk;
    }
}

QelError DXmlContentTypesPart::AddOverrideLike(const std::string& existingPart, const std::string& newPart) {
    std::string type;
    if (QelError e = FindOverride(existingPart, &type))
        return e;
    if (type.empty())
        return kQelOk;
    return AddOverride(newPart, type);
}

}  // namespace vistrel
