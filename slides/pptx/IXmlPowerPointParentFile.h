// What the part, slide and notes objects of an open .pptx reach their document through: its shared
// services (platform, listener map, temp prefix, font and picture lists, part streams, relationship
// parts, themes, the table styles, the journal's text groups), and the store of slide titles. Both faces
// belong to the one model object; nothing is reference counted through them, and what they hand out
// stays the model's unless an operation says otherwise.
#pragma once

#include "foundation/ErrorCodes.h"
#include "slides/model/IModel.h"

#include <cstdint>
#include <string>

class IPlatformModelExtender;
class IQelStream;
struct ListenerMap;

namespace vistrel {

class DXmlPowerPointSlide;
class DXmlPresentationPart;
class DXmlRelationshipPart;
class DXmlStream;
class DXmlTableStylePart;
class DXmlThemePart;
struct FontTable;
struct PartLoadRequest;
struct StringList;

constexpr uint32_t kLayoutIdUnset = 0x7FFF7FFF;

class IXmlPowerPointParentFile {
public:
    virtual IPlatformModelExtender* GetPlatformExtender() = 0; // 0
    virtual ListenerMap* GetListenerMap() = 0;                 // 1 the model's own (key 2200)
    virtual const char* GetTempPrefix() = 0;                   // 2
    virtual FontTable* GetFontList() = 0;                      // 3
    virtual StringList* GetPictureList() = 0;                  // 4
    virtual DXmlPresentationPart* GetPresentationPart() = 0;   // 5
    // Leaves *id alone (and answers 0) when nothing is selected.
    [[nodiscard]] virtual QelError GetSelectedSlideId(PresSelection* scratch, uint32_t* id) = 0; // 6
    [[nodiscard]] virtual QelError GetSlideSize(int32_t* width, int32_t* height) = 0;            // 7
    [[nodiscard]] virtual QelError GetSlideByPartName(const char* partName,
                                                      DXmlPowerPointSlide** out) = 0;           // 8
    [[nodiscard]] virtual QelError GetMasterByPartName(const char* partName, ISlide** out) = 0; // 9
    // The name passes to the model in every case.
    [[nodiscard]] virtual QelError GetThemePart(std::string partName, DXmlThemePart** out) = 0; // 10
    [[nodiscard]] virtual QelError GetTableStylePart(std::string partName,
                                                     DXmlTableStylePart** out) = 0; // 11
    // mode 0 read-only, 1 editable; relationships (may be null) gets the part's relationships stream when
    // the package has one. ssdmErrFileNotRecognized without the part, ssdmErrXmlRelationshipNotFound
    // without required relationships.
    [[nodiscard]] virtual QelError OpenPartStreams(const char* partName, bool relationshipsRequired,
                                                   int32_t mode, DXmlStream** part,
                                                   DXmlStream** relationships) = 0;     // 12
    virtual void ReleasePartStreams(DXmlStream** part, DXmlStream** relationships) = 0; // 13
    // The relationships part of partName, loaded from the request's stream.
    [[nodiscard]] virtual QelError CreateRelationshipPart(const PartLoadRequest& request,
                                                          const char* partName,
                                                          DXmlRelationshipPart** out) = 0; // 14
    // Fills a load request over stream for partName (may be null, set later by the caller).
    virtual void PreparePartContext(PartLoadRequest* request, DXmlStream* stream,
                                    const char* partName) = 0; // 15
    [[nodiscard]] virtual QelError CreateNotesPart(const char* slidePartName,
                                                   std::string* notesPartName) = 0; // 16
    [[nodiscard]] virtual QelError BeginTextEdit() = 0;                             // 17
    [[nodiscard]] virtual QelError EndTextEdit() = 0;                               // 18

protected:
    ~IXmlPowerPointParentFile() = default;
};

class IXmlTitleCache {
public:
    // Stores (or replaces) a slide's title, its closing paragraph mark included.
    [[nodiscard]] virtual QelError SetTitle(uint32_t slideId, std::u16string title) = 0;
    // ssdmErrSlideNotFound with *insertAt (may be null) where the id would go.
    [[nodiscard]] virtual QelError FindTitle(uint32_t slideId, const std::u16string** title,
                                             uint32_t* insertAt) = 0;

protected:
    ~IXmlTitleCache() = default;
};

}  // namespace vistrel
