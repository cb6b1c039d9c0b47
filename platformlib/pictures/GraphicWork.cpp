// The work meter of the picture drawing: one per thread, installed by the
// players for each picture (and by tests that count).
#include "platformlib/pictures/GraphicWork.h"

namespace {

// Null means that nothing on this thread is being metered: the counting functions then do nothing
// and GraphicWorkExhausted answers false.
thread_local GraphicWork* gGraphicWorkMeter = nullptr;

uint64_t GraphicWorkSaturatingAdd(uint64_t a, uint64_t b)
{
    // An unsigned sum that wraps comes out smaller than either operand: UINT64_MAX + 1 gives 0, so
    // the result stays at UINT64_MAX.
    return a + b < a ? UINT64_MAX : a + b;
}

} // namespace

// Scopes on a thread must end in reverse order of their creation, and the work must outlive its
// scope, since the destructor reads it.
GraphicWorkScope::GraphicWorkScope(GraphicWork* work) : previous(gGraphicWorkMeter), current(work)
{
    // The work may already hold counts; with 100 at the start and 130 at the end, only 30 are
    // passed on.
    if (work != nullptr) atStart = *work;
    gGraphicWorkMeter = work;
}

GraphicWorkScope::~GraphicWorkScope()
{
    // Restored before the early return, so the meter never keeps pointing at the ended scope's
    // work.
    gGraphicWorkMeter = previous;
    if (previous == nullptr || current == nullptr) return;
    previous->converted = GraphicWorkSaturatingAdd(previous->converted, current->converted - atStart.converted);
    previous->drawn = GraphicWorkSaturatingAdd(previous->drawn, current->drawn - atStart.drawn);
    previous->primitives = GraphicWorkSaturatingAdd(previous->primitives, current->primitives - atStart.primitives);
    previous->prepared = GraphicWorkSaturatingAdd(previous->prepared, current->prepared - atStart.prepared);
}

void GraphicWorkConverted(uint64_t pixels)
{
    if (gGraphicWorkMeter != nullptr)
        gGraphicWorkMeter->converted = GraphicWorkSaturatingAdd(gGraphicWorkMeter->converted, pixels);
}

void GraphicWorkDrawn(uint64_t pixels)
{
    if (gGraphicWorkMeter != nullptr) gGraphicWorkMeter->drawn = GraphicWorkSaturatingAdd(gGraphicWorkMeter->drawn, pixels);
}

void GraphicWorkPrimitives(uint64_t count)
{
    if (gGraphicWorkMeter != nullptr)
        gGraphicWorkMeter->primitives = GraphicWorkSaturatingAdd(gGraphicWorkMeter->primitives, count);
}

void GraphicWorkPrepared(uint64_t entries)
{
    if (gGraphicWorkMeter != nullptr)
        gGraphicWorkMeter->prepared = GraphicWorkSaturatingAdd(gGraphicWorkMeter->prepared, entries);
}

bool GraphicWorkExhausted()
{
    return gGraphicWorkMeter != nullptr && gGraphicWorkMeter->Exhausted();
}

// For 1,000 bytes and 76,800 pixels: 4,194,304 + 512,000 + (16 + 125) * 76,800 = 15,535,104.
uint64_t GraphicWorkBudget(uint64_t pictureBytes, uint64_t targetPixels)
{
    constexpr uint64_t kFixed = uint64_t{1} << 22;
    constexpr uint64_t kPerByte = 512;
    constexpr uint64_t kTargetCovers = 16;
    constexpr uint64_t kBytesPerCover = 8;
    // Both factors are far below 2^32 for any stream a 32-bit size can describe.
    if (pictureBytes > 0xFFFFFFFFu) pictureBytes = 0xFFFFFFFFu;
    if (targetPixels > 0xFFFFFFFFu) targetPixels = 0xFFFFFFFFu;
    const uint64_t covers = kTargetCovers + pictureBytes / kBytesPerCover;
    // The + 1 keeps the divisor from being zero for an empty target.
    return GraphicWorkSaturatingAdd(kFixed + kPerByte * pictureBytes,
                                     covers > UINT64_MAX / (targetPixels + 1) ? UINT64_MAX : covers * targetPixels);
}
