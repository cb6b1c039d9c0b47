// The device's file system is a folder on the host. This is where it lies.
#pragma once

#include <string>

// Host path of the device folder (no trailing slash): TESSARY_DEVICE when set,
// else $XDG_DATA_HOME/tessary/device (or ~/.local/share/tessary/device).
// The standard folders ("\My Documents", "\Temp", "\Windows",
// "\Application Data", "\Program Files") are created on first use.
const std::string& WinceDeviceRoot();

// Points the device at another host folder (tests give each test its own).
// An empty path goes back to the environment's choice.
void WinceSetDeviceRoot(const std::string& hostPath);
