// The relationships part of a story part ("word/_rels/document.xml.rels" and the like): its XML in a
// part work stream like every part object, and a table from relationship id to target that the story
// parts use to resolve r:id and r:embed references. New relationships (a font table or numbering part
// the package lacked) get ids "rId" and a number no relationship uses yet.
#pragma once

#include "foundation/containers/ValueArray.h"
#include "word/docx/DXmlDataObject.h"

namespace scribon {

struct RelationshipEntry {
    char* id;       // as written in the part; C heap, owned
    char* target;   // the Target attribute with its entities decoded; C heap, owned
    uint8_t external; // TargetMode="External"
};

class DXmlRelationshipPart : public DXmlDataObject {
public:
    DXmlRelationshipPart() = default;
    ~DXmlRelationshipPart() override;

    [[nodiscard]] QelError Flush() override;
    // The part's undo or redo; when it changed the part, the table is read again.
    [[nodiscard]] QelError Undo() override;
    [[nodiscard]] QelError Redo() override;

    // baseFolder: the folder of the story part, with its trailing '/'.
    [[nodiscard]] QelError LoadPart(const PartLoadContext* load, const char* baseFolder, uint32_t kind);
    // Reads the part into the table and finds the insertion point. A part without a Relationships
    // element gives an empty table.
    [[nodiscard]] QelError Parse();
    // When the id is in the table, *out receives a new C-heap string (the caller frees it): with
    // prependFolder the part name the target names in the package (resolved against the base folder;
    // nothing for an external target or one that names no part), without it the target as written
    // (a link's address). An id not in the table leaves *out untouched. 0 or wordErrMemoryError.
    [[nodiscard]] QelError GetTarget(const char* id, char** out, bool prependFolder) const;
    // Writes a "Relationship" element with a fresh id right after the "Relationships" start tag and
    // adds it to the table. type and target are plain text (escaped on the way into the XML).
    // generalErrNotInitialized when no "Relationships" element was read. idOut (may be null) receives
    // a new C-heap copy of the id.
    [[nodiscard]] QelError AddRelationship(const char* type, const char* target, char** idOut = nullptr);
    // Copies both strings and inserts the pair in id order (after equal ids).
    [[nodiscard]] QelError AddToTable(const char* id, const char* target, bool external = false);
    // The id AddRelationship would use next: one more than the largest number of an "rId<digits>" id
    // (compared as numbers), and free in the table. A new C-heap string.
    [[nodiscard]] QelError MakeFreeId(char** idOut) const;
    void ClearTable();

    uint32_t GetCount() const { return table.count; }
    const RelationshipEntry& GetEntry(uint32_t index) const { return table[index]; }

    char* baseFolder = nullptr;               // owned
    ValueArrayOf<RelationshipEntry> table;    // sorted by id, byte order
    uint32_t insertionPoint = kQelUnknown;    // just after the "Relationships" start tag
    uint32_t emptyRootEnd = kQelUnknown;      // end of a "<Relationships .../>" written without content

private:
    [[nodiscard]] QelError ParseAfterReplay(bool applied);
    // Binary search: the first entry whose id is not below id.
    uint32_t LowerBound(const char* id) const;
};

}  // namespace scribon
