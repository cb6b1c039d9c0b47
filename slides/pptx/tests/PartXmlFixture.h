// Part objects over XML held in memory, for the reader tests of the DrawingML parts: a shift stream over a
// string, and a part loaded from it with its own font table and picture list.
#pragma once

#include "foundation/io/IQelStream.h"
#include "slides/pptx/DXmlCommonPart.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace vistrel {

class MemoryShiftStream : public IQelShiftStream {
public:
    explicit MemoryShiftStream(std::string bytes) : data(std::move(bytes)) {}
    virtual ~MemoryShiftStream() = default;
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    QelError Read(uint32_t count, void* destination, uint32_t* countOut) override {
        const uint32_t n = position >= data.size() ? 0 : std::min<uint32_t>(count, uint32_t(data.size() - position));
        memcpy(destination, data.data() + position, n);
        position += n;
        if (countOut)
            *countOut = n;
        return kQelOk;
    }
    QelError Write(uint32_t count, const void* source, uint32_t* countOut) override {
        if (position + count > data.size())
            data.resize(position + count);
        memcpy(data.data() + position, source, count);
        position += count;
        if (countOut)
            *countOut = count;
        return kQelOk;
    }
    QelError Seek(int32_t offset, uint32_t origin) override {
        int64_t base = origin == kStreamSeekStart ? 0 : origin == kStreamSeekCurrent ? position : int64_t(data.size());
        if (base + offset < 0)
            return generalErrInvalidParameter;
        position = uint32_t(base + offset);
        return kQelOk;
    }
    QelError Tell(uint32_t* positionOut) override {
        *positionOut = position;
        return kQelOk;
    }
    QelError GetSize(uint32_t* sizeOut) override {
        *sizeOut = uint32_t(data.size());
        return kQelOk;
    }
    QelError SetSize(uint32_t newSize) override {
        data.resize(newSize);
        return kQelOk;
    }
    QelError InsertBytes(uint32_t count, const void* source) override {
        if (position > data.size())
            return generalErrInvalidParameter;
        data.insert(position, static_cast<const char*>(source), count);
        position += count;
        return kQelOk;
    }
    QelError DeleteBytes(uint32_t count) override {
        if (position + uint64_t(count) > data.size())
            return generalErrInvalidParameter;
        data.erase(position, count);
        return kQelOk;
    }

    std::string data;
    uint32_t position = 0;
};

// A part object of class Part over XML in memory.
template <class Part>
struct MemoryPart : Part {
    explicit MemoryPart(std::string xml) : stream(std::move(xml)) {}
    QelError Load() {
        PartLoadRequest r;
        r.stream = &stream;
        r.partName = "ppt/test.xml";
        return Part::LoadPart(r, &fonts, &pictures);
    }
    // Starts the tokenizer and reads up to the first element of that name whose attribute n (when given)
    // has the value; the token is left in *t.
    QelError Find(const char* name, XmlToken* t, const char* n = nullptr) {
        if (QelError e = this->StartTokenizerAt(0))
            return e;
        for (;;) {
            if (QelError e = this->Next(t))
                return e;
            if ((t->kind == kXmlTokenStartTag || t->kind == kXmlTokenEmptyElement) && XmlTokenNamed(*t, name)) {
                const XmlAttribute* a = XmlTokenAttribute(*t, "n");
                if (!n || (a && strcmp(a->value, n) == 0))
                    return kQelOk;
            }
        }
    }
    MemoryShiftStream stream;
    FontTable fonts;
    StringList pictures;
};

}  // namespace vistrel
