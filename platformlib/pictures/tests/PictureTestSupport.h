// Shared pieces of the picture tests: memory streams, the committed fixtures
// and their expected pixels, and whole-picture decoding through IGraphicData.
#pragma once

#include "platformlib/pictures/IGraphicData.h"
#include "platformlib/streams/DPointerStream.h"
#include "wince/testing/TestSupport.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// A stream over its own copy of the bytes; owned by the test (Release is never allowed to free it).
class OwnedPointerStream {
public:
    explicit OwnedPointerStream(std::string data) : bytes(std::move(data)), stream(bytes.data(), uint32_t(bytes.size())) {}
    IQelStream* get() { return &stream; }

private:
    std::string bytes;
    DPointerStream stream;
};

inline std::string FixturePath(const std::string& name) {
    return SourceDir() + "/platformlib/pictures/tests/data/" + name;
}

inline std::string ReadFixture(const std::string& name) {
    std::string data;
    ReadHostFile(FixturePath(name), data);
    return data;
}

struct RgbPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb; // rows top to bottom
    uint8_t At(uint32_t x, uint32_t y, int channel) const { return rgb[(size_t(y) * width + x) * 3 + channel]; }
};

// "<name>.rgb": width, height, then red, green, blue rows top to bottom.
inline bool ReadExpected(const std::string& name, RgbPicture& out) {
    std::string data = ReadFixture(name);
    if (data.size() < 8) return false;
    memcpy(&out.width, data.data(), 4);
    memcpy(&out.height, data.data() + 4, 4);
    out.rgb.assign(data.begin() + 8, data.end());
    return out.rgb.size() == size_t(out.width) * out.height * 3;
}

// All rows of a decoder as delivered (first row first).
inline QelError DecodeAll(IGraphicData* data, std::vector<std::vector<GraphicPixel>>& rows,
                          const GraphicPixel* transparent = nullptr) {
    uint32_t height = 0, width = 0;
    QelError err = data->GetInfo(&height, &width, nullptr);
    if (err != kQelOk) return err;
    rows.clear();
    for (uint32_t y = 0; y < height; ++y) {
        GraphicPixel* row = nullptr;
        err = data->ReadNextRow(&row, transparent);
        if (err != kQelOk) return err;
        rows.emplace_back(row, row + width);
        GraphicFreeRow(row);
    }
    return kQelOk;
}
