// The built-in bullet, numbering and outline list presets (presets 0 to 4, levels 0 to 8) that the
// bullets-and-numbering commands build list levels from. A level text is UTF-16 units where a unit 0 to 8
// stands for that level's number.
#pragma once

#include "foundation/ErrorCodes.h"
#include "wince/WinTypes.h"

#include <cstdint>

namespace scribon {

class DCharFormat;
class DParaFormat;

constexpr uint32_t kListPresetCount = 5;
constexpr uint32_t kListPresetLevels = 9;
constexpr uint32_t kListPresetMaxUnits = 18; // the longest level text (legal numbering, level 8)
constexpr uint32_t kListFormatBullet = 23;

// text must hold kListPresetMaxUnits units. Unknown preset or level: generalErrInvalidParameter.
[[nodiscard]] QelError ListPresetNumberedLevel(uint32_t preset, uint32_t level, uint32_t* formatOut,
                                               uint32_t* alignmentOut, WCHAR* text, uint32_t* countOut);
[[nodiscard]] QelError ListPresetNumberedIndent(uint32_t preset, uint32_t level, DParaFormat* paraFormat,
                                                DCharFormat* charFormat);
[[nodiscard]] QelError ListPresetBulletChar(uint32_t preset, uint32_t level, WCHAR* text, uint32_t* countOut);
[[nodiscard]] QelError ListPresetBulletIndentAndFont(uint32_t preset, uint32_t level, DParaFormat* paraFormat,
                                                     DCharFormat* charFormat);
[[nodiscard]] QelError ListPresetOutlineLevel(uint32_t preset, uint32_t level, uint32_t* formatOut,
                                              uint32_t* alignmentOut, WCHAR* text, uint32_t* countOut);
[[nodiscard]] QelError ListPresetOutlineIndent(uint32_t preset, uint32_t level, DParaFormat* paraFormat,
                                               DCharFormat* charFormat);

}  // namespace scribon
