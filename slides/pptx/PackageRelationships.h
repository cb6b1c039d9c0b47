// The parts that tie an Open XML package together: "[Content_Types].xml" (DXmlContentTypesPart) and the
// relationships parts (DXmlRelationshipPart), with the part-name helpers the model resolves targets by.
// Names and targets follow the suite's one set of package rules (foundation/zip/OpcPartName.h): a target
// starting with '/' is that part name, one climbing above the package root names no part, and an
// External target is never a part name.
#pragma once

#include "slides/pptx/DXmlDataObject.h"

#include <string>
#include <utility>
#include <vector>

namespace vistrel {

// The relationship types whose Type string a relationships part keeps, by their last segment.
constexpr const char kRelationshipTypeBase[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// "ppt/slides/slide1.xml" gives "ppt/slides/_rels/slide1.xml.rels"; "" gives "".
std::string RelsPartName(const std::string& partName);
// "ppt/slides/_rels/slide1.xml.rels" gives "ppt/slides/"; "_rels/.rels" gives "".
std::string RelsSourceFolder(const std::string& relsPartName);
// The part a Target names: resolved against base (a folder; null drops the target's leading "../" steps
// and takes the rest from the package root). ssdmErrXmlRelationshipNotFound for no target, an external
// one, or one that names no part.
[[nodiscard]] QelError ResolveRelationshipTarget(const char* base, const char* target, bool external,
                                                 std::string* partName);
// The Target to write for partName in the relationships of a part in sourceFolder.
std::string MakeRelativeTarget(const std::string& sourceFolder, const std::string& partName);
// The object whose target, its leading "../" steps dropped, ends partName; ssdmErrXmlRelationshipNotFound
// when none does.
[[nodiscard]] QelError FindPartByTargetTail(const std::vector<std::pair<void*, std::string>>& list,
                                            const std::string& partName, void** objectOut);

// An attribute value with its entity references decoded, as UTF-8.
std::string XmlAttributeText(const char* value, uint32_t length);

struct PackageRelationship {
    std::string id;
    std::string target; // as written
    std::string type;   // kept for the listed types only, else empty
    bool external = false;
};

class DXmlRelationshipPart : public DXmlDataObject {
public:
    [[nodiscard]] QelError Flush() override { return FlushBuffer(); }
    [[nodiscard]] QelError Undo(uint8_t* changed) override;
    [[nodiscard]] QelError Redo(uint8_t* changed) override;

    // Keeps the folder of the part whose relationships these are, loads the part and reads them.
    [[nodiscard]] QelError LoadPart(const PartLoadRequest& request, const std::string& sourceFolder);
    // Found: *partName (found set when given); not found: success, nothing set. resolve 1 resolves against
    // the source folder, 0 drops the "../" steps. Of two relationships with one id the first written wins.
    [[nodiscard]] QelError FindTargetById(const char* id, std::string* partName, bool resolve, bool* found = nullptr);
    [[nodiscard]] QelError FindTargetByType(const char* type, std::string* partName, bool resolve);
    // Adds a relationship to partName of the type; *idOut gets its fresh identifier.
    [[nodiscard]] QelError AddRelationship(const std::string& partName, const std::string& type, std::string* idOut);
    void ClearRelationships();
    [[nodiscard]] QelError ParseRelationships();

    const std::vector<PackageRelationship>& Relationships() const { return relationships; }
    uint32_t InsertionOffset() const { return insertionOffset; }

private:
    void AddToList(PackageRelationship relationship);
    const PackageRelationship* FindById(const std::string& id) const;

    std::string sourceFolder;
    std::vector<PackageRelationship> relationships; // sorted by id; equal ids in document order
    uint32_t insertionOffset = kEditBufferLogicalEndFollows;
    uint32_t nextIdNumber = 0;
    uint32_t rootEnd = kEditBufferLogicalEndFollows;      // where "</Relationships>" begins
    uint32_t emptyRootEnd = kEditBufferLogicalEndFollows; // just after "<Relationships/>", when so written
};

class DXmlContentTypesPart : public DXmlDataObject {
public:
    [[nodiscard]] QelError Flush() override { return FlushBuffer(); }
    // An "Override" for the part (as the first child of "Types").
    [[nodiscard]] QelError AddOverride(const std::string& partName, const std::string& contentType);
    // An "Override" for newPart with existingPart's content type; nothing when it has none.
    [[nodiscard]] QelError AddOverrideLike(const std::string& existingPart, const std::string& newPart);
    // The content type of an "Override" of the part, or "" (success) when there is none.
    [[nodiscard]] QelError FindOverride(const std::string& partName, std::string* contentType);

private:
    [[nodiscard]] QelError InsertFirstChild(const std::string& element);
};

}  // namespace vistrel
