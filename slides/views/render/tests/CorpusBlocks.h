// A page cut into blocks of 16 x 16 pixels, 40 a row, as the corpus mask scripts cut LibreOffice's pages:
// a block is inked when at least 8 of its pixels carry ink. A page's rows are as many whole blocks as its
// height holds (30 at 480, 22 at 360). Near() scores one page's inked blocks against another's.
#pragma once

#include "platformlib/canvas/tests/InkMask.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vistrel {

namespace corpusblocks {

constexpr int32_t kBlock = 16, kColumns = 40, kInked = 8;

using Blocks = std::vector<uint8_t>; // kColumns a row, row by row

inline Blocks FromHex(const std::string& hex) {
    Blocks b;
    for (char c : hex) {
        const int v = std::stoi(std::string(1, c), nullptr, 16);
        for (int bit = 3; bit >= 0; --bit) b.push_back(uint8_t((v >> bit) & 1));
    }
    return b;
}

inline Blocks FromMask(const InkMask& m, int32_t rows) {
    Blocks b(size_t(kColumns * rows));
    for (int32_t by = 0; by < rows; ++by)
        for (int32_t bx = 0; bx < kColumns; ++bx) {
            int count = 0;
            for (int32_t y = by * kBlock; y < by * kBlock + kBlock; ++y)
                for (int32_t x = bx * kBlock; x < bx * kBlock + kBlock; ++x) count += m.At(x, y) ? 1 : 0;
            b[size_t(by * kColumns + bx)] = count >= kInked;
        }
    return b;
}

// The share of a's inked blocks with an inked block of b within one block (1 when a has none). Both pages
// have the same rows.
inline double Near(const Blocks& a, const Blocks& b) {
    const int32_t rows = int32_t(a.size() / kColumns);
    if (b.size() != a.size()) return 0;
    int total = 0, near = 0;
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < kColumns; ++x) {
            if (!a[size_t(y * kColumns + x)]) continue;
            ++total;
            bool found = false;
            for (int32_t dy = -1; dy <= 1 && !found; ++dy)
                for (int32_t dx = -1; dx <= 1 && !found; ++dx) {
                    const int32_t nx = x + dx, ny = y + dy;
                    found = nx >= 0 && ny >= 0 && nx < kColumns && ny < rows && b[size_t(ny * kColumns + nx)];
                }
            near += found ? 1 : 0;
        }
    return total == 0 ? 1.0 : double(near) / total;
}

} // namespace corpusblocks

}  // namespace vistrel
