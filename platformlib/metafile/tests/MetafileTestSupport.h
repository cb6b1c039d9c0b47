// What the metafile players' tests share: playing bytes through a player's
// draw entry (at once, step-wise or stopped midway) and the corpus's files.
#pragma once

#include "platformlib/metafile/tests/RecordingCanvas.h"
#include "platformlib/pictures/GraphicDraw.h"
#include "platformlib/streams/DPointerStream.h"
#include "wince/testing/TestSupport.h"

#include <dirent.h>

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

// A packed DIB (info header and bottom-up rows) of width x height 24-bit pixels of one colour.
inline std::string SolidDib(int32_t width, int32_t height, uint8_t r, uint8_t g, uint8_t b) {
    std::string d;
    auto put32 = [&d](uint32_t v) {
        for (int i = 0; i < 4; ++i) d += char((v >> (8 * i)) & 0xFF);
    };
    put32(40), put32(uint32_t(width)), put32(uint32_t(height));
    d += std::string("\x01\x00\x18\x00", 4);
    for (int i = 0; i < 6; ++i) put32(0);
    for (int32_t row = 0; row < height; ++row) {
        std::string line;
        for (int32_t x = 0; x < width; ++x) line += char(b), line += char(g), line += char(r);
        while (line.size() % 4) line += '\0';
        d += line;
    }
    return d;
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
