// The relationships part of a story part.
#include "word/docx/DXmlRelationshipPart.h"

#include "foundation/zip/OpcPartName.h"
#include "word/docx/DocxXmlErrors.h"
#include "word/docx/XmlElementCollector.h"
#include "word/docx/XmlTag.h"
#include "word/model/model/WordUtilities.h"
#include "word/model/streams/DataStream.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace scribon {

namespace {

char* RelsCopyString(const char* s, size_t n)
{
    char* copy = static_cast<char*>(malloc(n + 1));
    if (!copy) return nullptr;
    memcpy(copy, s, n);
    copy[n] = '\0';
    return copy;
}

bool RelsNameIs(const XmlToken& token, const char* name)
{
    const size_t n = strlen(name);
    return token.textLength == n && memcmp(token.text, name, n) == 0;
}

} // namespace

DXmlRelationshipPart::~DXmlRelationshipPart()
{
    ClearTable();
    free(baseFolder);
}

void DXmlRelationshipPart::ClearTable()
{
    for (uint32_t i = 0; i < table.count; ++i) {
        free(table[i].id);
        free(table[i].target);
    }
    table.Free();
    table.firstCapacity = 1;
    table.growthStep = 0;
}

QelError DXmlRelationshipPart::Flush()
{
    return dataStream ? dataStream->Flush() : kQelOk;
}

QelError DXmlRelationshipPart::LoadPart(const PartLoadContext* load, const char* folder, uint32_t kind)
{
    free(baseFolder);
    baseFolder = RelsCopyString(folder ? folder : "", folder ? strlen(folder) : 0);
    if (!baseFolder) return wordErrMemoryError;
    if (QelError e = Init(load, kind)) return e;
    return Parse();
}

uint32_t DXmlRelationshipPart::LowerBound(const char* id) const
{
    uint32_t lo = 0, hi = table.count;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (strcmp(table[mid].id, id) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

QelError DXmlRelationshipPart::AddToTable(const char* id, const char* target, bool external)
{
    if (!id || !target) return generalErrInvalidParameter;
    RelationshipEntry entry{RelsCopyString(id, strlen(id)), RelsCopyString(target, strlen(target)),
                            uint8_t(external ? 1 : 0)};
    if (!entry.id || !entry.target) {
        free(entry.id);
        free(entry.target);
        return wordErrMemoryError;
    }
    // After every id that is not greater, so equal ids keep their order.
    uint32_t at = LowerBound(id);
    while (at < table.count && strcmp(table[at].id, id) == 0) ++at;
    if (QelError e = table.InsertItem(at, entry)) {
        free(entry.id);
        free(entry.target);
        return e;
    }
    return kQelOk;
}

QelError DXmlRelationshipPart::Parse()
{
    ClearTable();
    insertionPoint = kQelUnknown;
    emptyRootEnd = kQelUnknown;
    if (!dataStream) return kQelOk;
    if (QelError e = dataStream->Seek(0, 0)) return e;
    if (XmlTokenizerStart(&tokenizer, XmlReadFromDataStream, dataStream) != kXmlResultOk) return wordErrMemoryError;
    bool inside = false;
    for (;;) {
        XmlToken token;
        const uint32_t r = XmlTokenizerNextToken(&tokenizer, &token);
        if (r == kXmlResultEnd) return kQelOk;
        if (r != kXmlResultOk) return DocxXmlError(r);
        if (!inside) {
            if (RelsNameIs(token, "Relationships")) {
                if (token.kind == kXmlTokenStartTag) {
                    if (insertionPoint == kQelUnknown) insertionPoint = token.endOffset;
                    inside = true;
                } else if (token.kind == kXmlTokenEmptyElement && insertionPoint == kQelUnknown &&
                           emptyRootEnd == kQelUnknown) {
                    emptyRootEnd = token.endOffset;
                }
            }
            continue;
        }
        if (token.kind == kXmlTokenEndTag && RelsNameIs(token, "Relationships")) {
            inside = false;
            continue;
        }
        // Written as an empty element or as a start tag with an end tag: both are relationships.
        if ((token.kind != kXmlTokenEmptyElement && token.kind != kXmlTokenStartTag) ||
            !RelsNameIs(token, "Relationship"))
            continue;
        const char* id = XmlTokenGetAttribute(&token, "Id");
        const char* target = XmlTokenGetAttribute(&token, "Target");
        if (!id || !target) continue;
        const char* mode = XmlTokenGetAttribute(&token, "TargetMode");
        std::string decoded;
        XmlDecodeAttributeValue(target, uint32_t(strlen(target)), &decoded);
        if (QelError e = AddToTable(id, decoded.c_str(), mode && strcmp(mode, "External") == 0)) return e;
    }
}

QelError DXmlRelationshipPart::GetTarget(const char* id, char** out, bool prependFolder) const
{
    if (!id || !out) return generalErrNULLPointer;
    const uint32_t at = LowerBound(id);
    if (at >= table.count || strcmp(table[at].id, id) != 0) return kQelOk;
    const RelationshipEntry& entry = table[at];
    if (!prependFolder) {
        char* copy = RelsCopyString(entry.target, strlen(entry.target));
        if (!copy) return wordErrMemoryError;
        *out = copy;
        return kQelOk;
    }
    std::string partName;
    if (!OpcResolveRelationshipTarget(baseFolder ? baseFolder : "", entry.target, entry.external != 0, &partName))
        return kQelOk; // an address outside the package, or a target that names no part
    char* copy = RelsCopyString(partName.data(), partName.size());
    if (!copy) return wordErrMemoryError;
    *out = copy;
    return kQelOk;
}

QelError DXmlRelationshipPart::MakeFreeId(char** idOut) const
{
    // Numbers compare as numbers: leading zeros are dropped before the largest is chosen, so "rId007"
    // counts as 7.
    char* largest = nullptr;
    QelError e = RelationshipIdSetMax("0", &largest);
    for (uint32_t i = 0; e == kQelOk && i < table.count; ++i) {
        const char* id = table[i].id;
        if (strncmp(id, "rId", 3) != 0 || id[3] == '\0') continue;
        const char* digits = id + 3;
        if (strspn(digits, "0123456789") != strlen(digits)) continue;
        while (digits[0] == '0' && digits[1] != '\0') ++digits;
        e = RelationshipIdSetMax(digits, &largest);
    }
    std::string candidate;
    // Increment until the id is free: "rId8" may exist beside a larger "rId007"-style spelling.
    for (uint32_t guard = 0; e == kQelOk; ++guard) {
        e = RelationshipIdIncrement(&largest);
        if (e != kQelOk) break;
        candidate = std::string("rId") + largest;
        const uint32_t at = LowerBound(candidate.c_str());
        if (at >= table.count || strcmp(table[at].id, candidate.c_str()) != 0) break;
        if (guard > table.count) {
            e = generalErrInvalidParameter;
            break;
        }
    }
    free(largest);
    if (e != kQelOk) return e;
    char* copy = RelsCopyString(candidate.data(), candidate.size());
    if (!copy) return wordErrMemoryError;
    *idOut = copy;
    return kQelOk;
}

QelError DXmlRelationshipPart::AddRelationship(const char* type, const char* target, char** idOut)
{
    if (!type || !target) return generalErrInvalidParameter;
    if (!dataStream || (insertionPoint == kQelUnknown && emptyRootEnd == kQelUnknown)) return generalErrNotInitialized;
    char* id = nullptr;
    if (QelError e = MakeFreeId(&id)) return e;
    XmlTag tag;
    XmlTagInit(&tag);
    tag.kind = kXmlTokenEmptyElement;
    uint8_t* text = nullptr;
    uint32_t textLength = 0;
    QelError e = XmlTagSetName(&tag, "Relationship", 12, kXmlTokenEmptyElement);
    if (e == kQelOk) e = XmlTagSetAttribute(&tag, "Id", 2, id, uint32_t(strlen(id)));
    if (e == kQelOk) e = XmlTagSetAttributeText(&tag, "Type", 4, type, uint32_t(strlen(type)));
    if (e == kQelOk) e = XmlTagSetAttributeText(&tag, "Target", 6, target, uint32_t(strlen(target)));
    if (e == kQelOk) e = XmlTagToText(&tag, &text, &textLength);
    // A root written as "<Relationships/>" has no inside yet: it becomes a start and an end tag.
    if (e == kQelOk && insertionPoint == kQelUnknown) {
        static const char kClose[] = "></Relationships>";
        e = dataStream->Seek(0, int32_t(emptyRootEnd - 2));
        if (e == kQelOk) e = dataStream->Delete(2);
        if (e == kQelOk) e = dataStream->Insert(uint32_t(sizeof kClose - 1), kClose);
        if (e == kQelOk) {
            insertionPoint = emptyRootEnd - 1;
            emptyRootEnd = kQelUnknown;
        }
    }
    // A plain insertion, not recorded: the relationship is part of opening the document.
    if (e == kQelOk) e = dataStream->Seek(0, int32_t(insertionPoint));
    if (e == kQelOk) e = dataStream->Insert(textLength, text);
    if (e == kQelOk) e = AddToTable(id, target, false);
    if (e == kQelOk && idOut) {
        *idOut = id;
        id = nullptr;
    }
    free(text);
    XmlTagFree(&tag);
    free(id);
    return e;
}

QelError DXmlRelationshipPart::ParseAfterReplay(bool applied)
{
    return applied ? Parse() : kQelOk;
}

QelError DXmlRelationshipPart::Undo()
{
    bool applied = false;
    if (QelError e = UndoChange(&applied)) return e;
    return ParseAfterReplay(applied);
}

QelError DXmlRelationshipPart::Redo()
{
    bool applied = false;
    if (QelError e = RedoChange(&applied)) return e;
    return ParseAfterReplay(applied);
}

}  // namespace scribon
