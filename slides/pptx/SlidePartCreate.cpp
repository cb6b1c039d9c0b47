// New slide and notes parts from their templates, and duplicated slides with the parts they own.
#include "slides/pptx/SlidePartCreate.h"

#include "foundation/io/IQelStream.h"
#include "foundation/xml/XmlEscape.h"
#include "slides/pptx/DXmlCommonPart.h"
#include "slides/pptx/DXmlPowerPointFile.h"
#include "slides/pptx/DXmlPresentationPart.h"
#include "slides/pptx/PackagePartCache.h"
#include "slides/pptx/PackageRelationships.h"
#include "slides/pptx/PartStreams.h"
#include "slides/pptx/XmlValues.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#define SLIDE_PART_DECLARATION "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
#define SLIDE_PART_NAMESPACES                                                                                   \
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "                                       \
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "                         \
    "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\""
#define SLIDE_PART_GROUP                                                                                        \
    "<p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr><a:xfrm>"      \
    "<a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/><a:chOff x=\"0\" y=\"0\"/><a:chExt cx=\"0\" cy=\"0\"/>"  \
    "</a:xfrm></p:grpSpPr>"
#define SLIDE_PART_RELATIONSHIPS "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"

namespace vistrel {

const char kNewSlidePartTemplate[] =
    SLIDE_PART_DECLARATION "<p:sld " SLIDE_PART_NAMESPACES "><p:cSld><p:spTree>" SLIDE_PART_GROUP
    "<p:sp><p:nvSpPr><p:cNvPr id=\"4\" name=\"Title 3\"/><p:cNvSpPr><a:spLocks noGrp=\"1\"/></p:cNvSpPr><p:nvPr>"
    "<p:ph type=\"title\"/></p:nvPr></p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/><a:lstStyle/><a:p>"
    "<a:endParaRPr lang=\"en-US\"/></a:p></p:txBody></p:sp>"
    "<p:sp><p:nvSpPr><p:cNvPr id=\"5\" name=\"Content Placeholder 4\"/><p:cNvSpPr><a:spLocks noGrp=\"1\"/>"
    "</p:cNvSpPr><p:nvPr><p:ph idx=\"1\"/></p:nvPr></p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/><a:lstStyle/><a:p>"
    "<a:endParaRPr lang=\"en-US\"/></a:p></p:txBody></p:sp>"
    "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>";

const char kNewSlideRelationshipsTemplate[] =
    SLIDE_PART_DECLARATION SLIDE_PART_RELATIONSHIPS "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/slideLayout\" Target=\"\"/>"
    "</Relationships>";

const char kNewNotesPartTemplate[] =
    SLIDE_PART_DECLARATION "<p:notes " SLIDE_PART_NAMESPACES "><p:cSld><p:spTree>" SLIDE_PART_GROUP
    "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"Slide Image Placeholder 1\"/><p:cNvSpPr>"
    "<a:spLocks noGrp=\"1\" noRot=\"1\" noChangeAspect=\"1\"/></p:cNvSpPr><p:nvPr><p:ph type=\"sldImg\"/></p:nvPr>"
    "</p:nvSpPr><p:spPr/></p:sp>"
    "<p:sp><p:nvSpPr><p:cNvPr id=\"3\" name=\"Notes Placeholder 2\"/><p:cNvSpPr><a:spLocks noGrp=\"1\"/>"
    "</p:cNvSpPr><p:nvPr><p:ph type=\"body\" idx=\"1\"/></p:nvPr></p:nvSpPr><p:spPr/><p:txBody><a:bodyPr>"
    "<a:normAutofit/></a:bodyPr><a:lstStyle/><a:p><a:endParaRPr lang=\"en-US\" dirty=\"0\"/></a:p></p:txBody></p:sp>"
    "<p:sp><p:nvSpPr><p:cNvPr id=\"4\" name=\"Slide Number Placeholder 3\"/><p:cNvSpPr><a:spLocks noGrp=\"1\"/>"
    "</p:cNvSpPr><p:nvPr><p:ph type=\"sldNum\" sz=\"quarter\" idx=\"10\"/></p:nvPr></p:nvSpPr><p:spPr/><p:txBody>"
    "<a:bodyPr/><a:lstStyle/><a:p><a:fld id=\"{0F674D2C-06E8-4CF2-8101-274F52ADD64F}\" type=\"slidenum\">"
    "<a:rPr lang=\"en-US\" smtClean=\"0\"/><a:t>1</a:t></a:fld><a:endParaRPr lang=\"en-US\"/></a:p></p:txBody></p:sp>"
    "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:notes>";

const char kNewNotesRelationshipsTemplate[] =
    SLIDE_PART_DECLARATION SLIDE_PART_RELATIONSHIPS "<Relationship Id=\"rId2\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide\" Target=\"\"/>"
    "</Relationships>";

static_assert(sizeof kNewSlidePartTemplate - 1 == kNewSlidePartSize);
static_assert(sizeof kNewSlideRelationshipsTemplate - 1 == kNewSlideRelationshipsSize);
static_assert(sizeof kNewNotesPartTemplate - 1 == kNewNotesPartSize);
static_assert(sizeof kNewNotesRelationshipsTemplate - 1 == kNewNotesRelationshipsSize);

namespace {

constexpr const char* kOwnedTypes[] = {
    "notesSlide",
    "vmlDrawing",
    "oleObject",
    "diagramLayout",
    "diagramData",
    "diagramColors",
    "diagramQuickStyle",
    "chart",
    "package",
    "legacyDiagramText",
};

std::string CreateTypeUri(const char* last) { return std::string(kRelationshipTypeBase) + last; }

bool CreateNamed(const XmlToken& t, const char* name) {
    return XmlTokenNamed(t, name);
}

// An attribute value between double quotes with the markup characters as entities.
std::string CreateQuoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        const char* entity = XmlMarkupEntity(uint8_t(c), kXmlQuotingDouble);
        if (entity)
            out += entity;
        else
            out.push_back(c);
    }
    return out + "\"";
}

// Writes the whole text at the start of a stream that is empty.
QelError CreateWriteAll(IQelShiftStream* stream, const char* bytes, uint32_t count) {
    if (QelError e = stream->Seek(0, kStreamSeekStart))
        return e;
    uint32_t done = 0;
    if (QelError e = stream->Write(count, bytes, &done))
        return e;
    return done == count ? kQelOk : ssdmErrMemoryError;
}

QelError CreateInsertAt(IQelShiftStream* stream, uint32_t offset, const std::string& bytes) {
    if (QelError e = stream->Seek(int32_t(offset), kStreamSeekStart))
        return e;
    return stream->InsertBytes(uint32_t(bytes.size()), bytes.data());
}

// The escaped form of a target as it stands inside the template's quotes.
std::string CreateEscapedTarget(const std::string& target) {
    const std::string quoted = CreateQuoted(target);
    return quoted.substr(1, quoted.size() - 2);
}

// Streams taken from the cache for one operation, given back in every case.
struct CreateStreams {
    PackagePartCache* cache;
    std::vector<IQelStream*> held;
    ~CreateStreams() {
        for (IQelStream* s : held)
            cache->ReleasePart(s);
    }
    void Hold(IQelStream* s) {
        try {
            held.push_back(s);
        } catch (const std::bad_alloc&) {
            cache->ReleasePart(s);
            throw;
        }
    }
};

// A part read for its relationships or root through a stream of its own.
struct CreateReadStream {
    IQelStream* stream = nullptr;
    ~CreateReadStream() {
        if (stream)
            stream->Release();
    }
};

} // namespace

bool IsOwnedRelationshipType(const std::string& type) {
    for (const char* last : kOwnedTypes)
        if (type == CreateTypeUri(last))
            return true;
    return false;
}

// ---- Relationship elements ----

RelationshipWalk::RelationshipWalk() { XmlTokenizerInit(&tokenizer); }

RelationshipWalk::~RelationshipWalk() { XmlTokenizerFree(&tokenizer); }

QelError RelationshipWalk::Next(IQelStream* stream, RelationshipElement* out) {
    if (!stream || !out)
        return ssdmErrNULLPointer;
    if (ended)
        return ssdmErrXmlRelationshipNotFound;
    XmlToken t{};
    auto fail = [&]() {
        ended = true;
        return ssdmErrXmlRelationshipNotFound;
    };
    if (!started) {
        started = true;
        if (stream->Seek(0, kStreamSeekStart) || XmlTokenizerStart(&tokenizer, &StreamDataCallback, stream))
            return fail();
        for (;;) {
            if (XmlTokenizerNextToken(&tokenizer, &t) || XmlTokenRefused(t))
                return fail();
            if (t.kind == kXmlTokenEmptyElement && CreateNamed(t, "Relationships"))
                return fail();
            if (t.kind == kXmlTokenStartTag && CreateNamed(t, "Relationships"))
                break;
        }
    }
    for (;;) {
        if (XmlTokenizerNextToken(&tokenizer, &t) || XmlTokenRefused(t))
            return fail();
        if (t.kind == kXmlTokenEndTag && CreateNamed(t, "Relationships"))
            return fail();
        if (!(t.kind == kXmlTokenStartTag || t.kind == kXmlTokenEmptyElement) || !CreateNamed(t, "Relationship"))
            continue;
        *out = RelationshipElement{};
        out->start = t.startOffset;
        out->end = t.endOffset;
        bool id = false, type = false, target = false;
        try {
            for (uint32_t k = 0; k < t.attributeCount; ++k) {
                const XmlAttribute& a = t.attributes[k];
                const std::string name(a.name, a.nameLength);
                const std::string value = XmlAttributeText(a.value, a.valueLength);
                if (name == "Id") {
                    out->id = value;
                    id = true;
                } else if (name == "Type") {
                    out->type = value;
                    type = true;
                } else if (name == "Target") {
                    out->target = value;
                    target = true;
                } else if (name == "TargetMode") {
                    out->targetMode = value;
                }
            }
        } catch (const std::bad_alloc&) {
            return ssdmErrMemoryError;
        }
        out->complete = id && type && target;
        // Written with an end tag, the element runs through it: a rewrite replaces all of it.
        if (t.kind == kXmlTokenStartTag) {
            uint32_t end = 0;
            if (XmlTokenizerSkipElement(&tokenizer, nullptr, &end))
                return fail();
            out->end = end;
        }
        return kQelOk;
    }
}

QelError FindRelationshipOfType(IQelStream* stream, const std::string& type, RelationshipWalk* walk,
                                RelationshipElement* out) {
    for (;;) {
        if (QelError e = walk->Next(stream, out))
            return e;
        if (out->complete && out->type == type)
            return kQelOk;
    }
}

QelError WriteRelationshipElement(IQelShiftStream* stream, const RelationshipElement& element, const std::string& id,
                                  const std::string& type, const std::string& target) {
    if (!stream)
        return ssdmErrNULLPointer;
    std::string bytes;
    try {
        bytes = "<Relationship Id=" + CreateQuoted(id) + " Type=" + CreateQuoted(type) + " Target=" +
                CreateQuoted(target) + " />";
    } catch (const std::bad_alloc&) {
        return ssdmErrMemoryError;
    }
    if (QelError e = stream->Seek(int32_t(element.start), kStreamSeekStart))
        return e;
    if (QelError e = stream->DeleteBytes(element.end - element.start))
        return e;
    return stream->InsertBytes(uint32_t(bytes.size()), bytes.data());
}

QelError FindRelationshipTargetPart(IQelStream* stream, const std::string& relsPartName, const std::string& type,
                                    std::string* partName) {
    RelationshipWalk walk;
    RelationshipElement element;
    if (QelError e = FindRelationshipOfType(stream, type, &walk, &element))
        return e;
    const std::string folder = RelsSourceFolder(relsPartName);
    return ResolveRelationshipTarget(folder.c_str(), element.target.c_str(), element.targetMode == "External",
                                     partName);
}

QelError RetargetRelationship(IQelShiftStream* stream, const std::string& relsPartName, const std::string& type,
                              const std::string& newTargetPart) {
    RelationshipElement element;
    {
        RelationshipWalk walk;
        if (QelError e = FindRelationshipOfType(stream, type, &walk, &element))
            return e;
    }
    return WriteRelationshipElement(stream, element, element.id, element.type,
                                    MakeRelativeTarget(RelsSourceFolder(relsPartName), newTargetPart));
}

// ---- New parts ----

QelError CreateSlidePartWithLayout(const SlidePartPackage& package, const std::string& currentSlidePart,
                                   const std::string& layoutPartName, std::string* newName) {
    if (!package.cache || !package.contentTypes)
        return ssdmErrNULLPointer;
    std::string name;
    if (QelError e = CreateSlidePartFiles(package.cache, currentSlidePart, layoutPartName, &name))
        return e;
    try {
        if (QelError e = package.contentTypes->AddOverride(name, kSlideContentType))
            return e;
    } catch (const std::bad_alloc&) {
        return ssdmErrMemoryError;
    }
    if (newName)
        *newName = std::move(name);
    return kQelOk;
}

QelError CreateSlidePartFiles(PackagePartCache* cache, const std::string& currentSlidePart,
                              const std::string& layoutPartName, std::string* newName) {
    if (!cache)
        return ssdmErrNULLPointer;
    const SlidePartPackage package{cache, nullptr};
    CreateStreams streams{package.cache, {}};
    std::string name;
    try {
        DXmlStream* part = nullptr;
        if (QelError e = package.cache->CreatePart("ppt/slides/default.xml", &part, &name))
            return e;
        streams.Hold(part);
        if (QelError e = CreateWriteAll(part, kNewSlidePartTemplate, kNewSlidePartSize))
            return e;
        std::string relsName = RelsPartName(name);
        DXmlStream* rels = nullptr;
        if (QelError e = package.cache->CreatePart(nullptr, &rels, &relsName))
            return e;
        streams.Hold(rels);
        if (QelError e = CreateWriteAll(rels, kNewSlideRelationshipsTemplate, kNewSlideRelationshipsSize))
            return e;
        const std::string target = MakeRelativeTarget(RelsSourceFolder(RelsPartName(currentSlidePart)), layoutPartName);
        if (QelError e = CreateInsertAt(rels, kNewSlideTargetOffset, CreateEscapedTarget(target)))
            return e;
    } catch (const std::bad_alloc&) {
        return ssdmErrMemoryError;
    }
    if (newName)
        *newName = std::move(name);
    return kQelOk;
}

QelError ChooseLayoutForSlideAfter(PackagePartCache* cache, const std::string& slidePartName,
                                   std::string* layoutPartName) {
    if (!cache || !layoutPartName)
        return ssdmErrNULLPointer;
    const std::string layoutType = CreateTypeUri("slideLayout");
    const std::string masterType = CreateTypeUri("slideMaster");
    try {
        // The slide's layout, then the layout's master.
        std::string layout, master;
        auto targetOf = [&](const std::string& part, const std::string& type, std::string* out) -> bool {
            CreateReadStream rels;
            const std::string relsName = RelsPartName(part);
            if (cache->OpenPartForRead(relsName.c_str(), &rels.stream))
                return false;
            return FindRelationshipTargetPart(rels.stream, relsName, type, out) == kQelOk;
        };
        if (!targetOf(slidePartName, layoutType, &layout) || !targetOf(layout, masterType, &master))
            return ssdmErrNoLayoutForNewSlide;
        return ChooseLayoutOfMaster(cache, master, "obj", layoutPartName);
    } catch (const std::bad_alloc&) {
        return ssdmErrMemoryError;
    }
}

QelError ChooseLayoutOfMaster(PackagePartCache* cache, const std::string& master, const char* wantedType,
                              std::string* layoutPartName) {
    if (!cache || !layoutPartName || !wantedType)
        return ssdmErrNULLPointer;
    try {
        // The master's layouts in the order of its layout id list.
        std::vector<std::string> ids;
        {
            CreateReadStream part;
            if (cache->OpenPartForRead(master.c_str(), &part.stream) || part.stream->Seek(0, kStreamSeekStart))
                return ssdmErrNoLayoutForNewSlide;
            XmlTokenizer tokenizer{};
            XmlTokenizerInit(&tokenizer);
            XmlToken t{};
            bool inList = false;
            if (XmlTokenizerStart(&tokenizer, &StreamDataCallback, part.stream) == 0) {
                while (XmlTokenizerNextToken(&tokenizer, &t) == 0 && !XmlTokenRefused(t)) {
                    if (CreateNamed(t, "p:sldLayoutIdLst")) {
                        if (t.kind != kXmlTokenStartTag)
                            break;
                        inList = true;
                    } else if (inList && t.kind == kXmlTokenEndTag && CreateNamed(t, "p:sldLayoutIdLst")) {
                        break;
                    } else if (inList && XmlIsElement(t) && CreateNamed(t, "p:sldLayoutId")) {
                        if (const XmlAttribute* id = XmlTokenAttribute(t, "r:id"))
                            ids.push_back(XmlAttributeText(id->value, id->valueLength));
                    }
                }
            }
            XmlTokenizerFree(&tokenizer);
        }
        if (ids.empty())
            return ssdmErrNoLayoutForNewSlide;
        std::vector<std::string> layouts;
        {
            CreateReadStream rels;
            const std::string relsName = RelsPartName(master);
            if (cache->OpenPartForRead(relsName.c_str(), &rels.stream))
                return ssdmErrNoLayoutForNewSlide;
            for (const std::string& id : ids) {
                RelationshipWalk walk;
                RelationshipElement element;
                std::string name;
                while (walk.Next(rels.stream, &element) == kQelOk) {
                    if (element.complete && element.id == id) {
                        if (ResolveRelationshipTarget(RelsSourceFolder(relsName).c_str(), element.target.c_str(),
                                                      element.targetMode == "External", &name) == kQelOk)
                            break;
                    }
                }
                layouts.push_back(name);
            }
        }
        for (const std::string& candidate : layouts) {
            if (candidate.empty())
                continue;
            CreateReadStream part;
            if (cache->OpenPartForRead(candidate.c_str(), &part.stream) || part.stream->Seek(0, kStreamSeekStart))
                continue;
            XmlTokenizer tokenizer{};
            XmlTokenizerInit(&tokenizer);
            XmlToken t{};
            bool obj = false;
            if (XmlTokenizerStart(&tokenizer, &StreamDataCallback, part.stream) == 0) {
                while (XmlTokenizerNextToken(&tokenizer, &t) == 0 && !XmlTokenRefused(t)) {
                    if (XmlIsElement(t)) {
                        const char* type = XmlAttrValue(t, "type");
                        obj = CreateNamed(t, "p:sldLayout") && type && strcmp(type, wantedType) == 0;
                        break;
                    }
                }
            }
            XmlTokenizerFree(&tokenizer);
            if (obj) {
                *layoutPartName = candidate;
                return kQelOk;
            }
        }
        const std::string& fallback = layouts[layouts.size() >= 2 ? 1 : 0];
        if (fallback.empty())
            return ssdmErrNoLayoutForNewSlide;
        *layoutPartName = fallback;
    } catch (const std::bad_alloc&) {
        return ssdmErrMemoryError;
    }
    return kQelOk;
}

QelError CreateSlidePart(DXmlPowerPointFile* model, uint32_t index, std::string* newName) {
    if (!model || !model->GetPresentationPart())
        return ssdmErrNULLPointer;
    PresentationListEntry entry{};
    if (QelError e = model->GetPresentationPart()->GetSlideEntry(index, &entry))
        return e;
    std::string slidePart, layout;
    if (QelError e = model->GetPresentationPart()->GetSlideTarget(entry, &slidePart))
        return e;
    if (QelError e = ChooseLayoutForSlideAfter(model->Cache(), slidePart, &layout))
        return e == ssdmErrMemoryError ? e : ssdmErrNoLayoutForNewSlide;
    return CreateSlidePartWithLayout({model->Cache(), model->ContentTypes()}, slidePart, layout, newName);
}

QelError NewSlideTitleShape(uint32_t shapeId, bool centred, std::string* xml) {
    if (!xml || shapeId == 0)
        return ssdmErrNULLPointer;
    try {
        // The template's first shape is its title; its id and name are the only attributes that change.
        const std::string slide(kNewSlidePartTemplate, kNewSlidePartSize);
        const size_t start = slide.find("<p:sp>");
        const size_t end = slide.find("</p:sp>", start);
        if (start == std::string::npos || end == std::string::npos)
            return ssdmErrInvalidXml;
        const std::string templateName = "<p:cNvPr id=\"4\" name=\"Title 3\"/>";
        std::string shape = slide.substr(start, end + 7 - start);
        const size_t name = shape.find(templateName);
        if (name == std::string::npos)
            return ssdmErrInvalidXml;
        shape.replace(name, templateName.size(),
                      "<p:cNvPr id=\"" + std::to_string(shapeId) + "\" name=\"Title " +
                          std::to_string(shapeId - 1) + "\"/>");
        const std::string title = "<p:ph type=\"title\"/>";
        const size_t type = shape.find(title);
        if (type == std::string::npos)
            return ssdmErrInvalidXml;
        if (centred)
            shape.replace(type, title.size(), "<p:ph type=\"ctrTitle\"/>");
        *xml = std::move(shape);
    } catch (const std::bad_alloc&) {
        return ssdmErrMemoryError;
    }
    return kQelOk;
}

QelError CreateNotesPartFor(const SlidePartPackage& package, const std::string& slidePartName,
                            std::string* notesName) {
    if (!package.cache || !package.contentTypes)
        return ssdmErrNULLPointer;
    CreateStreams streams{package.cache, {}};
    std::string name;
    try {
        DXmlStream* part = nullptr;
        if (QelError e = package.cache->CreatePart("ppt/notesSlides/default.xml", &part, &name))
            return e;
        streams.Hold(part);
        if (QelError e = CreateWriteAll(part, kNewNotesPartTemplate, kNewNotesPartSize))
            return e;
        std::string relsName = RelsPartName(name);
        DXmlStream* rels = nullptr;
        if (QelError e = package.cache->CreatePart(nullptr, &rels, &relsName))
            return e;
        streams.Hold(rels);
        if (QelError e = CreateWriteAll(rels, kNewNotesRelationshipsTemplate, kNewNotesRelationshipsSize))
            return e;
        const std::string target = MakeRelativeTarget(RelsSourceFolder(relsName), slidePartName);
        if (QelError e = CreateInsertAt(rels, kNewNotesTargetOffset, CreateEscapedTarget(target)))
            return e;
        if (QelError e = package.contentTypes->AddOverride(name, kNotesContentType))
            return e;
    } catch (const std::bad_alloc&) {
        return ssdmErrMemoryError;
    }
    if (notesName)
        *notesName = std::move(name);
    return kQelOk;
}

// ---- Duplicates ----

QelError CopyPartWithRelationships(const SlidePartPackage& package, const std::string& name, std::string* newName,
                                   CopiedParts* copies) {
    if (!package.cache || !package.contentTypes || !copies)
        return ssdmErrNULLPointer;
    try {
        if (auto it = copies->find(name); it != copies->end()) {
            if (newName)
                *newName = it->second;
            return kQelOk;
        }
        CreateStreams streams{package.cache, {}};
        std::string copy;
        DXmlStream* part = nullptr;
        if (QelError e = package.cache->DuplicatePart(name.c_str(), &part, &copy))
            return e;
        streams.Hold(part);
        // Known before its targets are copied: a target that leads back here reuses this copy.
        (*copies)[name] = copy;
        if (QelError e = package.contentTypes->AddOverrideLike(name, copy))
            return e;
        const std::string rels = RelsPartName(name);
        bool exists = false;
        if (QelError e = package.cache->PartExists(rels.c_str(), &exists))
            return e;
        if (exists) {
            std::string relsCopy = RelsPartName(copy);
            DXmlStream* relsStream = nullptr;
            if (QelError e = package.cache->DuplicatePart(rels.c_str(), &relsStream, &relsCopy))
                return e;
            streams.Hold(relsStream);
            if (QelError e = DuplicateOwnedTargets(package, relsStream, relsCopy, copies))
                return e;
        }
        if (newName)
            *newName = copy;
    } catch (const std::bad_alloc&) {
        return ssdmErrMemoryError;
    }
    return kQelOk;
}

QelError DuplicateOwnedTargets(const SlidePartPackage& package, IQelShiftStream* stream,
                               const std::string& relsPartName, CopiedParts* copies) {
    std::vector<uint32_t> owned;
    try {
        RelationshipWalk walk;
        RelationshipElement element;
        QelError e = kQelOk;
        while ((e = walk.Next(stream, &element)) == kQelOk)
            if (element.complete && IsOwnedRelationshipType(element.type))
                owned.push_back(element.start);
        if (e != ssdmErrXmlRelationshipNotFound)
            return e;
    } catch (const std::bad_alloc&) {
        return ssdmErrMemoryError;
    }
    // From the last to the first: a rewrite moves only the elements behind it.
    for (size_t i = owned.size(); i-- > 0;)
        if (QelError e = CopyRelationshipTarget(package, stream, relsPartName, owned[i], copies))
            return e;
    return kQelOk;
}

QelError CopyRelationshipTarget(const SlidePartPackage& package, IQelShiftStream* stream,
                                const std::string& relsPartName, uint32_t elementOffset, CopiedParts* copies) {
    RelationshipElement element;
    {
        RelationshipWalk walk;
        do {
            if (QelError e = walk.Next(stream, &element))
                return e;
        } while (element.start != elementOffset);
    }
    if (element.targetMode == "External")
        return kQelOk;
    try {
        const std::string folder = RelsSourceFolder(relsPartName);
        std::string target;
        if (ResolveRelationshipTarget(folder.c_str(), element.target.c_str(), false, &target))
            return kQelOk; // names no part: nothing to copy
        bool exists = false;
        if (QelError e = package.cache->PartExists(target.c_str(), &exists))
            return e;
        if (!exists)
            return kQelOk;
        std::string copy;
        if (QelError e = CopyPartWithRelationships(package, target, &copy, copies))
            return e;
        return WriteRelationshipElement(stream, element, element.id, element.type, MakeRelativeTarget(folder, copy));
    } catch (const std::bad_alloc&) {
        return ssdmErrMemoryError;
    }
}

QelError RelinkCopiedNotes(const SlidePartPackage& package, const std::string& newSlidePart) {
    try {
        CreateStreams streams{package.cache, {}};
        const std::string rels = RelsPartName(newSlidePart);
        // A slide without relationships has no notes to relink (the cache answers a missing part
        // with its archive's own error, not ssdmErrPartNotFound).
        bool slideRelsExist = false;
        if (QelError e = package.cache->PartExists(rels.c_str(), &slideRelsExist))
            return e;
        if (!slideRelsExist)
            return kQelOk;
        DXmlStream* slideRels = nullptr;
        if (QelError e = package.cache->OpenPart(rels.c_str(), 0, &slideRels))
            return e == ssdmErrPartNotFound ? kQelOk : e;
        streams.Hold(slideRels);
        std::string notes;
        QelError e = FindRelationshipTargetPart(slideRels, rels, CreateTypeUri("notesSlide"), &notes);
        if (e == ssdmErrXmlRelationshipNotFound)
            return kQelOk;
        if (e)
            return e;
        const std::string notesRels = RelsPartName(notes);
        bool exists = false;
        if (QelError f = package.cache->PartExists(notesRels.c_str(), &exists))
            return f;
        if (!exists)
            return kQelOk;
        DXmlStream* notesStream = nullptr;
        if (QelError f = package.cache->OpenPart(notesRels.c_str(), 1, &notesStream))
            return f;
        streams.Hold(notesStream);
        e = RetargetRelationship(notesStream, notesRels, CreateTypeUri("slide"), newSlidePart);
        return e == ssdmErrXmlRelationshipNotFound ? kQelOk : e;
    } catch (const std::bad_alloc&) {
        return ssdmErrMemoryError;
    }
}

QelError DuplicateSlidePartNamed(const SlidePartPackage& package, const std::string& slidePart, std::string* newName) {
    std::string copy;
    CopiedParts copies;
    if (QelError e = CopyPartWithRelationships(package, slidePart, &copy, &copies))
        return e;
    if (QelError e = RelinkCopiedNotes(package, copy))
        return e;
    if (newName)
        *newName = std::move(copy);
    return kQelOk;
}

QelError DuplicateSlidePart(DXmlPowerPointFile* model, uint32_t index, std::string* newName) {
    if (!model || !model->GetPresentationPart())
        return ssdmErrNULLPointer;
    PresentationListEntry entry{};
    if (QelError e = model->GetPresentationPart()->GetSlideEntry(index, &entry))
        return e;
    std::string slidePart;
    if (QelError e = model->GetPresentationPart()->GetSlideTarget(entry, &slidePart))
        return e;
    // The copy holds the latest text: the parts' edit buffers go to their streams first.
    if (QelError e = model->FlushAll())
        return e;
    return DuplicateSlidePartNamed({model->Cache(), model->ContentTypes()}, slidePart, newName);
}

}  // namespace vistrel
