// The place of one find hit or of a find start: view, slide, text object, start and length. The document
// controller also takes it as the parameters of an open that should show a given place.
#pragma once

#include <cstdint>

namespace vistrel {

// What an open may be handed to place the first view; reference counted, the last Release destroys it.
class IOpenFileParams {
public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
    virtual void DeletingDestructor(uint32_t flags) = 0;

protected:
    ~IOpenFileParams() = default;
};

class DPresFindResult final : public IOpenFileParams {
public:
    // A cleared result with one reference; null when memory runs out.
    static DPresFindResult* Create();

    uint32_t AddRef() override;
    uint32_t Release() override;
    void DeletingDestructor(uint32_t flags) override;

    // View code, slide, text object, start and length to 0, both flags clear.
    void Clear();
    void SetFound(bool value) { found = value ? 1 : 0; }
    bool IsFound() const { return found != 0; }
    // The pass in this view has been set up.
    void SetStarted(bool value) { started = value ? 1 : 0; }
    bool IsStarted() const { return started != 0; }

    uint32_t viewCode = 0;   // 'slid', 'outl' or 'note'
    uint32_t slideIndex = 0;
    uint32_t textObject = 0; // 0 for notes text
    // Full 32 bits: a notes text may run past 65,535 characters.
    uint32_t start = 0;
    uint32_t length = 0;
    int32_t referenceCount = 1;
    uint8_t found = 0;
    uint8_t started = 0;

private:
    DPresFindResult() = default;
    ~DPresFindResult() = default;
};

}  // namespace vistrel
