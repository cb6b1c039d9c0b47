// The record of one chart frame of a slide part: its frame, the chart part it points to, and (once the
// slide object loads it) that part's bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vistrel {

struct SlideChart {
    int32_t left = 0;   // EMU until converted
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> chartPartBytes; // zero-terminated when loaded; empty until then
    std::string relationshipId;          // the c:chart r:id
    std::string chartPartName;
    void* engineContext = nullptr;       // the chart engine's, set on the first draw
    uint32_t parentGroup = 0;            // id of the enclosing group, 0 at the top level
    uint8_t converted = 0;               // the frame is in slide units

    void Init();
    void Free();
};

}  // namespace vistrel
