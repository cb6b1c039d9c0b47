// A device folder of its own for a fuzz target's process (a temporary folder with "Temp" and
// "My Documents"), removed when the process ends normally.
#pragma once

#include <filesystem>
#include <random>
#include <string>

#include "wince/Device.h"

inline const std::filesystem::path& FuzzDevice(const char* prefix) {
    struct Device {
        std::filesystem::path root;
        explicit Device(const char* prefix)
            : root(std::filesystem::temp_directory_path() / (prefix + std::to_string(std::random_device{}()))) {
            std::error_code ec;
            std::filesystem::create_directories(root / "Temp", ec);
            std::filesystem::create_directories(root / "My Documents", ec);
            WinceSetDeviceRoot(root.string());
        }
        ~Device() {
            std::error_code ec;
            std::filesystem::remove_all(root, ec);
        }
    };
    static const Device device(prefix);
    return device.root;
}
