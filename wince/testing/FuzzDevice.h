// A device folder of its own for a fuzz target's process (a temporary folder with "Temp" and
// "My Documents"), removed when the process ends normally. It lies in memory (/dev/shm) where the host
// has it: the work files are flushed to the disk on every save, which would otherwise cost most of
// each run's time.
#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>

#include "wince/Device.h"

inline const std::filesystem::path& FuzzDevice(const char* prefix) {
    struct Device {
        std::filesystem::path root;
        explicit Device(const char* prefix)
            : root(Base() / (prefix + std::to_string(std::random_device{}()))) {
            std::error_code ec;
            std::filesystem::create_directories(root / "Temp", ec);
            std::filesystem::create_directories(root / "My Documents", ec);
            WinceSetDeviceRoot(root.string());
        }
        static std::filesystem::path Base() {
            std::error_code ec;
            const std::filesystem::path memory("/dev/shm");
            if (std::filesystem::is_directory(memory, ec) && access(memory.c_str(), W_OK) == 0)
                return memory;
            return std::filesystem::temp_directory_path();
        }
        ~Device() {
            std::error_code ec;
            std::filesystem::remove_all(root, ec);
        }
    };
    static const Device device(prefix);
    return device.root;
}
