// What the host layer's fuzz targets share: a device of their own (wince/testing/FuzzDevice.h), the
// two shell pictures a new device would copy (none here: the generated file that holds them is the
// main build's), and a host file of the device written from the input.
#pragma once

#include "wince/testing/FuzzDevice.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>

extern const unsigned char kWinceQuestionPicture[] = {0};
extern const unsigned kWinceQuestionPictureSize = 0;
extern const unsigned char kWinceWarningPicture[] = {0};
extern const unsigned kWinceWarningPictureSize = 0;

inline bool WriteDeviceFile(const std::filesystem::path& path, const uint8_t* data, size_t size) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    return bool(out);
}
