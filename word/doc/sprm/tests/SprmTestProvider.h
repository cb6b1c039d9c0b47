// The model's side of the sprm engine for its tests: a Data work stream on a test device (made on demand
// like the model's "Data.qel"), fixed style and list override counts and a small font table.
#pragma once

#include "foundation/text/VString.h"
#include "wince/testing/TestSupport.h"
#include "word/doc/sprm/ISprmInfoProvider.h"
#include "word/doc/testing/DocTestWorld.h"
#include "word/model/streams/DStream.h"

#include <filesystem>
#include <string>
#include <vector>

namespace scribon {

class SprmTestProvider : public ISprmInfoProvider {
public:
    // withData: the document comes with a Data stream holding these bytes.
    explicit SprmTestProvider(bool withData = false, const std::string& dataBytes = std::string()) {
        std::filesystem::create_directories(device.HostPath("/Temp"));
        if (withData) data = OpenWorkStream(u"\\Temp\\7Data.qel", dataBytes, true);
    }
    ~SprmTestProvider() override {
        if (data) data->Release();
    }
    DStream* GetOrCreateDataStream() override {
        if (!data && allowCreate) data = OpenWorkStream(u"\\Temp\\7Data.qel", std::string(), true);
        return data;
    }
    DStream* GetDataStream() override { return data; }
    uint32_t GetListOverrideCount() override { return listOverrides; }
    uint32_t GetStyleCount() override { return styles; }
    QelError FindFontIndex(const VString* name, uint16_t* indexOut) override {
        std::string utf8;
        for (uint32_t i = 0; i < name->GetLength(); ++i) utf8.push_back(char(name->GetCharAt(i)));
        for (size_t i = 0; i < fonts.size(); ++i)
            if (fonts[i] == utf8) {
                *indexOut = uint16_t(i);
                return kQelOk;
            }
        return wpdmErrNotFound;
    }
    std::string DataBytes() { return data ? ReadWhole(data) : std::string(); }

    TestDevice device;
    DStream* data = nullptr; // one reference, owned
    bool allowCreate = true;
    uint32_t listOverrides = 3;
    uint32_t styles = 15;
    std::vector<std::string> fonts{"Times New Roman", "Symbol", "Arial"};
};

// Little-endian bytes for building lists in the tests.
inline std::string SprmBytes(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s.push_back(char(uint8_t(b)));
    return s;
}
inline std::string SprmU16(uint32_t v) { return SprmBytes({int(v & 0xFF), int((v >> 8) & 0xFF)}); }
inline std::string SprmU32(uint32_t v) { return SprmU16(v & 0xFFFF) + SprmU16(v >> 16); }
inline const uint8_t* SprmData(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

}  // namespace scribon
