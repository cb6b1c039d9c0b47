// Overflow-free proportional scaling.
#include "foundation/base/MulDiv.h"

uint32_t MulDivScaled(uint32_t part, uint32_t whole, uint32_t target) {
    if (part > whole || whole == 0 || target == 0) return 0;
    if (whole > 1024 && target > 1024) {
        // Express the part in 1024ths first, so the product below stays within 32 bits.
        part = MulDivScaled(part, whole, 1024);
        whole = 1024;
    }
    if (target >= 0x400000) return (part * (target / 1024) / whole) * 1024;
    if (whole >= 0x400000) {
        part /= 1024;
        whole /= 1024;
    }
    return part * target / whole;
}
