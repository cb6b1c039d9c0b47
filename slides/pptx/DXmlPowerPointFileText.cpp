// The outline and notes texts of the whole presentation: every slide (and its notes page) read once more
// from the package through the text flattener, which appends the views' block descriptors.
#include "foundation/io/IQelStream.h"
#include "foundation/xml/XmlTokenizer.h"
#include "foundation/zip/OpcPartName.h"
#include "slides/pptx/DXmlPowerPointFile.h"
#include "slides/pptx/DXmlPresentationPart.h"
#include "slides/pptx/DXmlTextFlattener.h"
#include "slides/pptx/PackagePartCache.h"
#include "slides/pptx/PackageRelationships.h"

#include <cstring>
#include <memory>
#include <string>

namespace vistrel {

namespace {

struct PftReadContext {
    IQelStream* stream = nullptr;
};

uint32_t PftRead(void* context, uint32_t maxBytes, uint8_t* buffer, uint32_t* bytesRead) {
    auto* c = static_cast<PftReadContext*>(context);
    *bytesRead = 0;
    return c->stream->Read(maxBytes, buffer, bytesRead);
}

bool PftNamed(const XmlToken& t, const char* name) {
    // Relationships parts are written with or without a prefix on the element.
    const char* colon = std::strchr(t.text, ':');
    return std::strcmp(colon ? colon + 1 : t.text, name) == 0;
}

const XmlAttribute* PftAttribute(const XmlToken& t, const char* name) {
    for (uint32_t i = 0; i < t.attributeCount; ++i)
        if (std::strcmp(t.attributes[i].name, name) == 0)
            return &t.attributes[i];
    return nullptr;
}

// The part the first internal notesSlide relationship of a relationships part names; *found false when
// there is none (not an error).
QelError PftFindNotesTarget(IQelStream* rels, const std::string& slidePartName, std::string* notesPart,
                            bool* found) {
    *found = false;
    const std::string wanted = std::string(kRelationshipTypeBase) + "notesSlide";
    XmlTokenizer tokenizer;
    XmlTokenizerInit(&tokenizer);
    PftReadContext context{rels};
    QelError result = kQelOk;
    if (XmlTokenizerStart(&tokenizer, PftRead, &context)) {
        XmlTokenizerFree(&tokenizer);
        return ssdmErrMemoryError;
    }
    for (;;) {
        XmlToken t{};
        const uint32_t r = XmlTokenizerNextMarkup(&tokenizer, &t);
        if (r == kXmlResultEnd)
            break;
        if (r) {
            result = r == kXmlResultNoMemory ? ssdmErrMemoryError : ssdmErrInvalidXml;
            break;
        }
        if ((t.kind != kXmlTokenStartTag && t.kind != kXmlTokenEmptyElement) || !PftNamed(t, "Relationship"))
            continue;
        const XmlAttribute* type = PftAttribute(t, "Type");
        const XmlAttribute* target = PftAttribute(t, "Target");
        const XmlAttribute* mode = PftAttribute(t, "TargetMode");
        if (!type || !target || XmlAttributeText(type->value, type->valueLength) != wanted)
            continue;
        if (mode && XmlAttributeText(mode->value, mode->valueLength) == "External")
            continue;
        const std::string folder = OpcPartFolder(slidePartName);
        const std::string text = XmlAttributeText(target->value, target->valueLength);
        if (ResolveRelationshipTarget(folder.c_str(), text.c_str(), false, notesPart) == kQelOk) {
            *found = true;
            break;
        }
    }
    XmlTokenizerFree(&tokenizer);
    return result;
}

QelError PftCollect(DXmlPowerPointFile* model, LinkedList* list, uint32_t kind) {
    if (!list)
        return generalErrNULLPointer;
    DXmlPresentationPart* presentation = model->GetPresentationPart();
    PackagePartCache* cache = model->Cache();
    if (!presentation || !cache)
        return ssdmErrFileNotRecognized;
    // Edits still in the parts' buffers must be in the part streams the flattener reads.
    if (QelError e = model->FlushAll())
        return e;
    if (QelError e = cache->OpenArchiveReader())
        return e;
    std::unique_ptr<DXmlTextFlattener> flattener(new (std::nothrow) DXmlTextFlattener());
    if (!flattener) {
        cache->CloseArchiveReader();
        return ssdmErrMemoryError;
    }
    QelError result = kQelOk;
    const uint32_t count = presentation->SlideCount();
    for (uint32_t k = 0; k < count && !result; ++k) {
        PresentationListEntry entry;
        std::string slideName;
        if ((result = presentation->GetSlideEntry(k, &entry)))
            break;
        if ((result = presentation->GetSlideTarget(entry, &slideName)))
            break;
        std::string partName = slideName;
        if (kind == kSlidePartNotes) {
            IQelStream* rels = nullptr;
            bool found = false;
            if (cache->OpenPartForRead(RelsPartName(slideName).c_str(), &rels) == kQelOk) {
                result = PftFindNotesTarget(rels, slideName, &partName, &found);
                rels->Release();
                if (result)
                    break;
            }
            if (!found) {
                flattener->Init(entry.id, uint16_t(k), nullptr, nullptr, kSlidePartNotes);
                result = flattener->FlattenEmptyNotes(list);
                continue;
            }
        }
        IQelStream* stream = nullptr;
        if ((result = cache->OpenPartForRead(partName.c_str(), &stream)))
            break;
        flattener->Init(entry.id, uint16_t(k), stream, kind == kSlidePartSlide ? static_cast<IXmlTitleCache*>(model) : nullptr, kind);
        result = flattener->Flatten(list);
        stream->Release();
    }
    flattener.reset();
    cache->CloseArchiveReader();
    return result;
}

} // namespace

QelError DXmlPowerPointFile::CollectOutlineText(LinkedList* list) {
    return PftCollect(this, list, kSlidePartSlide);
}

QelError DXmlPowerPointFile::CollectNotesText(LinkedList* list) {
    return PftCollect(this, list, kSlidePartNotes);
}

}  // namespace vistrel
