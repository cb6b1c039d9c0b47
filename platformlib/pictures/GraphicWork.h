// The work a picture costs, counted where it is done: the decoders count the
// pixels they convert, the raster drawing the pixels it writes and the table
// entries it prepares for a target, the players
// the shapes, points and characters they hand to the canvas. A player gives
// each picture a budget scaled by its bytes and its target, so that a few
// bytes can never buy minutes of drawing.
#pragma once

#include <cstdint>

struct GraphicWork {
    uint64_t converted = 0;  // source pixels a decoder turned into 32-bit pixels
    uint64_t drawn = 0;      // target pixels blended or covered by a shape
    uint64_t primitives = 0; // shapes, points and characters handed to the canvas
    uint64_t prepared = 0;   // row buffer and scaling table entries made for a drawing's target
    uint64_t budget = UINT64_MAX;

    uint64_t Total() const { return converted + drawn + primitives + prepared; }
    bool Exhausted() const { return Total() > budget; }
};

// Counts the work of this thread into `work` while it lives. The meter it
// replaces (a caller's, a test's) is given the same counts when it ends, but
// only the innermost budget stops a drawing.
class GraphicWorkScope {
public:
    explicit GraphicWorkScope(GraphicWork* work);
    ~GraphicWorkScope();
    GraphicWorkScope(const GraphicWorkScope&) = delete;
    GraphicWorkScope& operator=(const GraphicWorkScope&) = delete;

private:
    GraphicWork* previous;
    GraphicWork* current;
    GraphicWork atStart;
};

void GraphicWorkConverted(uint64_t pixels);
void GraphicWorkDrawn(uint64_t pixels);
void GraphicWorkPrimitives(uint64_t count);
void GraphicWorkPrepared(uint64_t entries);
// Whether the meter of this thread is past its budget (false without a meter).
bool GraphicWorkExhausted();

// A picture's budget: a fixed allowance, a few hundred units per byte, and the visible target covered
// once for every eight bytes (the smallest record that can fill it) besides a few times over. Real
// pictures stay far below it; what reaches it is a picture whose records repeat work by counts they
// do not pay for.
uint64_t GraphicWorkBudget(uint64_t pictureBytes, uint64_t targetPixels);
