// What the metafile players' tests share: playing bytes through a player's
// draw entry (at once, step-wise or stopped midway) and the corpus's files.
#pragma once

#include "platformlib/metafile/tests/RecordingCanvas.h"
#include "platformlib/pictures/GraphicDraw.h"
#include "platformlib/pictures/GraphicWork.h"
#include "platformlib/streams/DPointerStream.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

using MetafileDrawFn = QelError (*)(GraphicDrawRequest* request, ICanvas* canvas);

struct Played {
    QelError err;
    uint32_t progress;
    void* keptState;
};

// Plays bytes onto canvas; a step-wise request is called until it ends, or `calls` times and then
// stopped when calls is not 0.
inline Played PlayBytes(MetafileDrawFn draw, uint32_t kind, const std::string& bytes, ICanvas& canvas,
                        CanvasRect target, bool stepwise, int calls = 0) {
    DPointerStream* stream = new DPointerStream(bytes.data(), uint32_t(bytes.size()));
    GraphicDrawRequest r{};
    r.kind = kind;
    r.stream = stream;
    r.target = &target;
    r.stepwise = stepwise;
    QelError err = draw(&r, &canvas);
    for (int n = 1; stepwise && err == kQelOk && r.progress != 100 && n < 100000; ++n) {
        if (calls != 0 && n == calls) r.stop = 1;
        err = draw(&r, &canvas);
    }
    stream->Release();
    return {err, r.progress, r.keptState};
}

// Draws bytes through the canvas's picture dispatch (the kind sniffed) onto the target.
inline QelError DrawPictureBytes(ICanvas* canvas, const std::string& bytes, CanvasRect target,
                                 uint32_t* kindOut = nullptr) {
    DPointerStream* stream = new DPointerStream(bytes.data(), uint32_t(bytes.size()));
    GraphicDrawRequest r{};
    r.stream = stream;
    r.target = &target;
    const QelError err = canvas->DrawGraphic(&r);
    if (kindOut != nullptr) *kindOut = r.kind;
    stream->Release();
    return err;
}

// The player pushed the canvas's state first and popped it last, and holds no reference to the canvas.
inline void ExpectCanvasLeftAsFound(const RecordingCanvas& c) {
    ASSERT_FALSE(c.calls.empty());
    EXPECT_EQ(c.calls.front(), "PushState");
    EXPECT_EQ(c.calls.back(), "PopState");
    EXPECT_EQ(c.depth, 0);
    EXPECT_EQ(c.refs, 1);
}

// Little-endian fields of the records the tests write.
inline void PutLe16(std::string& s, uint16_t v) { s += char(v & 0xFF), s += char(v >> 8); }
inline void PutLe32(std::string& s, uint32_t v) { PutLe16(s, uint16_t(v)), PutLe16(s, uint16_t(v >> 16)); }

// A packed DIB (info header and bottom-up rows) of width x height 24-bit pixels of one colour.
inline std::string SolidDib(int32_t width, int32_t height, uint8_t r, uint8_t g, uint8_t b) {
    std::string d;
    PutLe32(d, 40), PutLe32(d, uint32_t(width)), PutLe32(d, uint32_t(height));
    d += std::string("\x01\x00\x18\x00", 4);
    for (int i = 0; i < 6; ++i) PutLe32(d, 0);
    for (int32_t row = 0; row < height; ++row) {
        std::string line;
        for (int32_t x = 0; x < width; ++x) line += char(b), line += char(g), line += char(r);
        while (line.size() % 4) line += '\0';
        d += line;
    }
    return d;
}

// The files of a folder (a path from the project root), in name order: the fuzz targets' seeds.
inline std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> out;
    if (DIR* d = opendir((SourceDir() + "/" + folder).c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') out.push_back(SourceDir() + "/" + folder + "/" + e->d_name);
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Plays bytes as the fuzz targets do (a 64 x 48 canvas, a 48 x 32 target inside it) and counts the
// work done: what the picture cost, whatever its budget.
inline Played PlayCounted(MetafileDrawFn draw, uint32_t kind, const std::string& bytes, RecordingCanvas& canvas,
                          bool stepwise, GraphicWork* work) {
    canvas.bounds = CanvasRect{0, 0, 64, 48};
    const GraphicWorkScope scope(work);
    return PlayBytes(draw, kind, bytes, canvas, CanvasRect{4, 4, 48, 32}, stepwise);
}

// The most pixels a picture drawn on that canvas may convert: a bitmap converts at most the source
// columns and rows that the part of its destination on the canvas uses (twice the canvas each way
// when reducing, and the filter's reach), and every bitmap carries a header of at least 40 bytes.
inline uint64_t ConvertedBound(size_t bytes) {
    return uint64_t(2 * 64 + 7) * (2 * 48 + 7) * (1 + bytes / 40);
}

// A packed 24-bit DIB that declares width x height pixels but carries only `bits` after its header.
inline std::string DibCarrying(int32_t width, int32_t height, const std::string& bits) {
    std::string d;
    PutLe32(d, 40), PutLe32(d, uint32_t(width)), PutLe32(d, uint32_t(height));
    d += std::string("\x01\x00\x18\x00", 4);
    for (int i = 0; i < 6; ++i) PutLe32(d, 0);
    return d + bits;
}

// The corpus's picture files whose names end with the extension (".wmf").
inline std::vector<std::string> CorpusPictures(const std::string& extension) {
    std::vector<std::string> out;
    const std::string dir = CorpusPath("pictures");
    if (dir.empty()) return out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > extension.size() && name.substr(name.size() - extension.size()) == extension)
                out.push_back(dir + "/" + name);
        }
        closedir(d);
    }
    return out;
}
