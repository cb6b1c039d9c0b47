// Record types of a .ppt text object's atoms, shared by the slide objects that read them and the text
// commands that rewrite them.
#pragma once

#include <cstdint>

namespace vistrel {

constexpr uint16_t kRecTextChars = 4000;     // text as UTF-16 characters
constexpr uint16_t kRecStyleTextProp = 4001; // the character and paragraph runs
constexpr uint16_t kRecTextBytes = 4008;     // text as one byte a character

}  // namespace vistrel
