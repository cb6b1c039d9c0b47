// Story position mapper over the seven stories stored one after another.
#include "word/model/interface/StoryCpMapper.h"

namespace scribon {

// Treats the document as one run of positions in which each story starts where the lengths of the
// stories before it end. Starts and ends are summed afresh from the length record, while the
// active story's own length is cached in activeLength. The constructor reads the main story's
// length at once, so the record must be filled in first. SetStory chooses the story that the
// conversions and AdjustStoryLength then work on.
StoryCpMapper::StoryCpMapper(IStoryLengths* info)
    : documentInfo(info), activeStory(kStoryMain), activeLength(info->GetStoryLength(kStoryMain)) {}

StoryCpMapper* StoryCpMapper::SetStory(uint32_t story, uint8_t* changedOut) {
    if (story == activeStory) {
        if (changedOut) *changedOut = 0;
        return this;
    }
    activeStory = story;
    if (story < kStoryNone) activeLength = documentInfo->GetStoryLength(story);
    if (changedOut) *changedOut = 1;
    return this;
}

uint32_t StoryCpMapper::StartOfActiveStory() const {
    // With no active story the start is 0, so global and story positions coincide.
    if (activeStory >= kStoryNone) return 0;
    uint32_t sum = 0;
    for (uint32_t s = 0; s < activeStory; ++s) sum += documentInfo->GetStoryLength(s);
    return sum;
}

void StoryCpMapper::ToGlobalCp(uint32_t storyCp, uint32_t* globalOut) const {
    if (globalOut) *globalOut = storyCp + StartOfActiveStory();
}

void StoryCpMapper::ToStoryCp(uint32_t globalCp, uint32_t* storyCpOut, bool clamp) const {
    // The signed difference exposes positions before the story, which become 0. With lengths 100
    // and 20 and story 1 active, 90 gives 0, and 130 gives 30, or 20 when clamped.
    int32_t difference = int32_t(globalCp - StartOfActiveStory());
    uint32_t result = difference < 0 ? 0 : uint32_t(difference);
    if (clamp && result > activeLength) result = activeLength;
    if (storyCpOut) *storyCpOut = result;
}

void StoryCpMapper::ToStoryRange(uint32_t* start, uint32_t* end) const {
    if (end) {
        uint32_t globalEnd = 0;
        ToGlobalCp(activeLength, &globalEnd);
        if (*end > globalEnd) *end = globalEnd;
        ToStoryCp(*end, end, true);
    }
    if (start) ToStoryCp(*start, start, true);
}

uint32_t StoryCpMapper::StoryOfGlobalCp(uint32_t globalCp) const {
    uint32_t sum = 0;
    for (uint32_t s = 0; s < kStoryHeaderTextBoxes; ++s) {
        sum += documentInfo->GetStoryLength(s);
        // The strict comparison gives a boundary to the next story that holds text: with lengths
        // 100, 0 and 20, position 100 lies in story 2.
        if (globalCp < sum) return s;
    }
    return kStoryHeaderTextBoxes;
}

uint32_t StoryCpMapper::GlobalEndOfStory(uint32_t story) const {
    const uint32_t last = story < kStoryHeaderTextBoxes ? story : kStoryHeaderTextBoxes;
    uint32_t sum = 0;
    for (uint32_t s = 0; s <= last; ++s) sum += documentInfo->GetStoryLength(s);
    return sum;
}

void StoryCpMapper::AdjustStoryLength(int32_t delta) {
    if (activeStory < kStoryNone) documentInfo->AddToStoryLength(delta, activeStory);
    // Adding a negative delta as unsigned wraps round to a subtraction, keeping the cached length
    // in step with the record.
    activeLength += uint32_t(delta);
}

uint8_t StoryCpMapper::IsMainFlowStory(uint32_t story) {
    return (story <= kStoryTextBoxes && story != kStoryHeaders) ? 1 : 0;
}

}  // namespace scribon
