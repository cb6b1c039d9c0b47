// What the table tests share: stories with tables written in the test model's format from short
// descriptions (cell widths in pixels at 15 twips a pixel, cell texts, merge flags, hidden end marks),
// table metrics set on the canvas manager, and row blocks made straight from the model.
#pragma once

#include "ManagerTestWorld.h"

#include "word/layout/DCanvasManager.h"
#include "word/layout/blocks/DRowBlock.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace scribon {

constexpr int32_t kTableTwips = 15;

struct TableRowSpec {
    std::vector<int32_t> widths;    // pixels
    std::vector<std::string> texts; // one a cell; "" for an empty cell; "|" separates paragraphs
    std::vector<uint16_t> tc = {};  // cell flag words
    int32_t jc = 0;
    bool hidden = false;
    int32_t left = 0;        // pixels of the first boundary
    std::string nested = {}; // source of rows put at the start of the first cell
    std::vector<uint16_t> shd = {}; // cell shading words
};

inline std::string TableRowSource(const TableRowSpec& row) {
    std::string out = "row bounds=";
    int32_t x = row.left;
    out += std::to_string(x * kTableTwips);
    for (int32_t w : row.widths) {
        x += w;
        out += "," + std::to_string(x * kTableTwips);
    }
    if (!row.tc.empty()) {
        out += " tc=";
        for (size_t i = 0; i < row.tc.size(); ++i)
            out += (i ? "," : "") + std::to_string(row.tc[i]);
    }
    if (!row.shd.empty()) {
        out += " shd=";
        for (size_t i = 0; i < row.shd.size(); ++i)
            out += (i ? "," : "") + std::to_string(row.shd[i]);
    }
    if (row.jc)
        out += " jc=" + std::to_string(row.jc);
    if (row.hidden)
        out += " hidden";
    out += "\n";
    for (size_t c = 0; c < row.widths.size(); ++c) {
        if (c == 0 && !row.nested.empty())
            out += row.nested;
        const std::string text = c < row.texts.size() ? row.texts[c] : std::string();
        size_t from = 0;
        bool any = false;
        while (!text.empty() && from <= text.size()) {
            const size_t bar = text.find('|', from);
            const std::string part =
                text.substr(from, bar == std::string::npos ? std::string::npos : bar - from);
            out += "para\nrun : " + part + "\n";
            any = true;
            if (bar == std::string::npos)
                break;
            from = bar + 1;
        }
        (void)any;
        out += "cell\n";
    }
    out += "endrow\n";
    return out;
}

inline std::string TableSource(const std::vector<TableRowSpec>& rows) {
    std::string out;
    for (const TableRowSpec& r : rows)
        out += TableRowSource(r);
    return out;
}

// A story: a paragraph, the table, a paragraph.
inline std::string TableStory(const std::vector<TableRowSpec>& rows, const std::string& before = "before",
                              const std::string& after = "after") {
    return "para\nrun : " + before + "\n" + TableSource(rows) + "para\nrun : " + after + "\n";
}

// Table metrics of the word processor's canvas at 15 twips a pixel, a view of the given width.
inline void TableMetrics(BlockWorld& world, int32_t viewWidth = 240, int32_t margin = 0) {
    ViewMetrics& m = world.canvasWorld.canvas.metrics;
    m.tableTwipsPerPixel = kTableTwips;
    m.viewWidth = viewWidth;
    m.blockMargin = margin;
    m.pixelUnit = 1;
    m.tableLevelLimit = 3;
}

// The rows of story 0 in order, as the model keeps them.
inline const std::vector<TestWordRow>& TableRows(BlockWorld& world) {
    return world.model.Story(0).rows;
}

// A row block over a model row, given width (kBlockUnknown for a body table).
inline std::unique_ptr<DRowBlock> TableMakeRow(BlockWorld& world, const TestWordRow& row, int32_t given,
                                               const uint32_t* tableEnd, bool filler = false) {
    std::unique_ptr<DRowBlock> block(filler ? new DRowFillerBlock() : new DRowBlock());
    EXPECT_EQ(kQelOk, block->InitRow(0, row.start, row.end, int32_t(row.level), given, 0, &row.properties,
                                     tableEnd, &world.environment, &world.shifter, &world.pane));
    return block;
}

}  // namespace scribon
