// The slideshow's platform object as the slide models and the views see it: the document model's services
// of the platform (IPlatformModelExtender, shared with the word models' work files) and the slideshow's own
// operations after them, in the order the views call them through.
#pragma once

#include "appshell/workfiles/IPlatformModelExtender.h"

#include <cstdint>

class IQelStream;
class IScrollbarManager;

namespace vistrel {

class DCanvasManager;
class DResourceManager;

// Class of the stream handed out by CreateSubRangeStream.
class IPlatformExtender : public IPlatformModelExtender {
public:
    // Reference counted: the main view holds the first reference, the view context and the models more.
    virtual uint32_t AddRef() = 0;
    // At zero the object is destroyed and 0 is the answer.
    virtual uint32_t Release() = 0;
    using IPlatformModelExtender::GetResourceManager;
    // The slideshow's resource manager (strings, message boxes, note-marker bitmaps); borrowed.
    virtual DResourceManager* GetResourceManager() = 0;
    // A new stream over a sub-range of another stream ('olss'), with one reference.
    [[nodiscard]] virtual QelError CreateSubRangeStream(IQelStream** streamOut) = 0;
    // As SetRawDeflateSource, with the inflated size already known (from a zip directory): the stream's size
    // is answered at once; reads still end where the inflated data really ends.
    [[nodiscard]] virtual QelError SetRawDeflateSourceWithSize(IQelStream* zlibStream, IQelStream* source,
                                                               uint32_t inflatedSize) = 0;
    // The value a model stores for "not set" under key; always -1 here.
    [[nodiscard]] virtual QelError GetInvalidValue(uint32_t key, int32_t* valueOut) = 0;
    // Borrowed.
    virtual DCanvasManager* GetCanvasManager() = 0;
    // The main view's scroll bars; borrowed.
    virtual IScrollbarManager* GetScrollbarManager() = 0;

protected:
    ~IPlatformExtender() override = default;
};

}  // namespace vistrel
