// Converts between document-global character positions and positions within one active story, tells
// which story a global position lies in, and keeps the story lengths up to date on edits.
#pragma once

#include <cstdint>

namespace scribon {

// Story numbers; 7 and above mean no story.
enum : uint32_t {
    kStoryMain = 0,
    kStoryFootnotes = 1,
    kStoryHeaders = 2,
    kStoryComments = 3,
    kStoryEndnotes = 4,
    kStoryTextBoxes = 5,
    kStoryHeaderTextBoxes = 6,
    kStoryNone = 7,
};

// What the mapper needs of a model's document information record (the .doc and .docx models each
// provide it): the length of each story and a way to change it.
class IStoryLengths {
public:
    virtual ~IStoryLengths() = default;
    virtual uint32_t GetStoryLength(uint32_t story) const = 0;
    virtual void AddToStoryLength(int32_t delta, uint32_t story) = 0;
};

class StoryCpMapper {
public:
    // Borrows the record, which must outlive the mapper.
    explicit StoryCpMapper(IStoryLengths* documentInfo);

    StoryCpMapper* SetStory(uint32_t story, uint8_t* changedOut);
    void ToGlobalCp(uint32_t storyCp, uint32_t* globalOut) const;
    void ToStoryCp(uint32_t globalCp, uint32_t* storyCpOut, bool clamp) const;
    void ToStoryRange(uint32_t* start, uint32_t* end) const;
    uint32_t StoryOfGlobalCp(uint32_t globalCp) const;
    uint32_t GlobalEndOfStory(uint32_t story) const;
    void AdjustStoryLength(int32_t delta);
    static uint8_t IsMainFlowStory(uint32_t story);

    IStoryLengths* documentInfo;
    uint32_t activeStory;
    uint32_t activeLength;

private:
    uint32_t StartOfActiveStory() const;
};

}  // namespace scribon
