// libFuzzer target for the sprm engine: the input is cut into a base list, additions and a removal list;
// ApplyGrpprl runs the base and the additions over the three records, and MergeGrpprl, OverlayGrpprl and
// ApplyTableOperations combine them. The fuzzer runs without a Data stream, so properties kept there
// are reported missing.
#include "word/doc/sprm/ApplySprm.h"
#include "word/doc/sprm/SprmEngine.h"

#include <cstddef>
#include <cstring>
#include <vector>

using namespace scribon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 8192) return 0;
    const uint32_t cut = data[0] % (size - 1) + 1;
    const uint8_t* base = data + 1;
    const uint32_t baseLength = cut - 1 < size - 1 ? cut - 1 : uint32_t(size - 1);
    const uint8_t* additions = data + 1 + baseLength;
    const uint32_t additionsLength = uint32_t(size - 1 - baseLength);

    ParagraphProperties pap{};
    CharacterProperties chp{};
    TableRowProperties tap{};
    (void)ApplyGrpprl(nullptr, base, baseLength, &pap, &chp, &tap);
    (void)ApplyGrpprl(nullptr, additions, additionsLength, &pap, &chp, &tap);

    std::vector<uint8_t> out(4096);
    uint32_t outLength = 0;
    const uint16_t removals[2] = {uint16_t(data[0] | data[0] << 8), 0x2A0C};
    if (MergeGrpprl(base, baseLength, additions, additionsLength, out.data(), &outLength, uint32_t(out.size()),
                    removals, 2) == kQelOk)
        (void)ApplyGrpprl(nullptr, out.data(), outLength, &pap, &chp, &tap);
    if (OverlayGrpprl(baseLength, base, additionsLength, additions, &outLength, out.data(), uint32_t(out.size())) ==
        kQelOk)
        (void)ApplyGrpprl(nullptr, out.data(), outLength, &pap, &chp, &tap);
    if (ApplyTableOperations(baseLength, base, additionsLength, additions, &outLength, out.data(),
                             uint32_t(out.size())) == kQelOk && outLength >= 2)
        (void)ApplyGrpprl(nullptr, out.data() + 2, outLength - 2, &pap, &chp, &tap);
    return 0;
}
