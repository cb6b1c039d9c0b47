// New and duplicated parts of an open .pptx: a new slide or notes part written from a fixed template with
// its relationships, and a duplicated slide copied with everything it owns through its relationships
// (notes, charts with their embedded packages, drawings, embedded objects), recursively, the copies'
// relationships pointing at the copies. Registering a new slide in the presentation's slide list is the
// caller's.
#pragma once

#include "foundation/ErrorCodes.h"
#include "foundation/xml/XmlTokenizer.h"

#include <cstdint>
#include <map>
#include <string>

class IQelShiftStream;
class IQelStream;

namespace vistrel {

class DXmlContentTypesPart;
class DXmlPowerPointFile;
class PackagePartCache;

// The templates, byte for byte, and where the target goes in the two relationships templates.
extern const char kNewSlidePartTemplate[];
extern const char kNewSlideRelationshipsTemplate[];
extern const char kNewNotesPartTemplate[];
extern const char kNewNotesRelationshipsTemplate[];
constexpr uint32_t kNewSlidePartSize = 1064;
constexpr uint32_t kNewSlideRelationshipsSize = 279;
constexpr uint32_t kNewSlideTargetOffset = 260;
constexpr uint32_t kNewNotesPartSize = 1482;
constexpr uint32_t kNewNotesRelationshipsSize = 273;
constexpr uint32_t kNewNotesTargetOffset = 254;

constexpr const char kSlideContentType[] = "application/vnd.openxmlformats-officedocument.presentationml.slide+xml";
constexpr const char kNotesContentType[] =
    "application/vnd.openxmlformats-officedocument.presentationml.notesSlide+xml";

// Where new parts go: the part cache and the content types part (edited within the caller's change).
struct SlidePartPackage {
    PackagePartCache* cache = nullptr;
    DXmlContentTypesPart* contentTypes = nullptr;
};

// Whether a relationship type (a whole type URI) is one whose target a duplicated slide gets a copy of.
bool IsOwnedRelationshipType(const std::string& type);

// ---- Relationship elements ----

// One "Relationship" element, written either as an empty element or with an end tag: its bytes
// [start, end) and its attribute values with their references decoded.
struct RelationshipElement {
    uint32_t start = 0;
    uint32_t end = 0;
    std::string id;
    std::string type;
    std::string target;
    std::string targetMode;
    bool complete = false; // Id, Type and Target were all there
};

// A walk over the relationships of one relationships part stream.
class RelationshipWalk {
public:
    RelationshipWalk();
    ~RelationshipWalk();
    RelationshipWalk(const RelationshipWalk&) = delete;
    RelationshipWalk& operator=(const RelationshipWalk&) = delete;
    // The next element; ssdmErrXmlRelationshipNotFound at the end of the list and on every failure.
    [[nodiscard]] QelError Next(IQelStream* stream, RelationshipElement* out);

private:
    XmlTokenizer tokenizer{};
    bool started = false;
    bool ended = false;
};

// The next element whose Type is that type (whole-string comparison).
[[nodiscard]] QelError FindRelationshipOfType(IQelStream* stream, const std::string& type, RelationshipWalk* walk,
                                              RelationshipElement* out);
// Replaces the element's bytes (through its end tag when it has one) by "<Relationship Id=.. Type=..
// Target=.. />".
[[nodiscard]] QelError WriteRelationshipElement(IQelShiftStream* stream, const RelationshipElement& element,
                                                const std::string& id, const std::string& type,
                                                const std::string& target);
// The part the first relationship of the type names.
[[nodiscard]] QelError FindRelationshipTargetPart(IQelStream* stream, const std::string& relsPartName,
                                                  const std::string& type, std::string* partName);
// Points the first relationship of the type at another part (written relative to the source's folder).
[[nodiscard]] QelError RetargetRelationship(IQelShiftStream* stream, const std::string& relsPartName,
                                            const std::string& type, const std::string& newTargetPart);

// ---- New parts ----

// A new slide part beside currentSlidePart whose one relationship names the layout part.
[[nodiscard]] QelError CreateSlidePartWithLayout(const SlidePartPackage& package, const std::string& currentSlidePart,
                                                 const std::string& layoutPartName, std::string* newName);
// The slide part and its relationships alone (no content type is registered): the caller registers it.
[[nodiscard]] QelError CreateSlidePartFiles(PackagePartCache* cache, const std::string& currentSlidePart,
                                            const std::string& layoutPartName, std::string* newName);
// The layout a new slide after that slide is based on: the first layout of type "obj" of the slide's
// master, else its second, else its first. ssdmErrNoLayoutForNewSlide when there is none.
[[nodiscard]] QelError ChooseLayoutForSlideAfter(PackagePartCache* cache, const std::string& slidePartName,
                                                 std::string* layoutPartName);
// The same choice among a master's layouts, the first of wantedType ("obj", "title") first.
[[nodiscard]] QelError ChooseLayoutOfMaster(PackagePartCache* cache, const std::string& masterPartName,
                                            const char* wantedType, std::string* layoutPartName);
// A new slide part based on the layout the slide at index chooses (ssdmErrNoLayoutForNewSlide: none).
[[nodiscard]] QelError CreateSlidePart(DXmlPowerPointFile* model, uint32_t index, std::string* newName);
// The new slide template's title placeholder shape ("p:sp" whole), with the shape id given and the name
// that goes with it ("Title " and the id less one), a centred title when asked: the title a slide without
// one gets.
[[nodiscard]] QelError NewSlideTitleShape(uint32_t shapeId, bool centred, std::string* xml);
// A notes part for the slide; the caller adds the slide's notesSlide relationship.
[[nodiscard]] QelError CreateNotesPartFor(const SlidePartPackage& package, const std::string& slidePartName,
                                          std::string* notesName);

// ---- Duplicates ----

// The parts copied in one duplication: source -> copy. A part met again reuses its copy, so owned
// relationships that form a cycle end.
using CopiedParts = std::map<std::string, std::string>;

[[nodiscard]] QelError CopyPartWithRelationships(const SlidePartPackage& package, const std::string& name,
                                                 std::string* newName, CopiedParts* copies);
// Every owned relationship of a copied relationships part pointed at a copy of its target.
[[nodiscard]] QelError DuplicateOwnedTargets(const SlidePartPackage& package, IQelShiftStream* stream,
                                             const std::string& relsPartName, CopiedParts* copies);
[[nodiscard]] QelError CopyRelationshipTarget(const SlidePartPackage& package, IQelShiftStream* stream,
                                              const std::string& relsPartName, uint32_t elementOffset,
                                              CopiedParts* copies);
// The copied notes of a copied slide name the copy, not the source.
[[nodiscard]] QelError RelinkCopiedNotes(const SlidePartPackage& package, const std::string& newSlidePart);
// The slide at index with everything it owns; the model's buffers are written back first.
[[nodiscard]] QelError DuplicateSlidePart(DXmlPowerPointFile* model, uint32_t index, std::string* newName);
[[nodiscard]] QelError DuplicateSlidePartNamed(const SlidePartPackage& package, const std::string& slidePart,
                                               std::string* newName);

}  // namespace vistrel
