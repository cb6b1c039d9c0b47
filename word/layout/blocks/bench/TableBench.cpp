// Tables in the pane: a 10,000-row table shown at its start, middle and end; a row of 64 cells scrolled
// sideways; typing in a cell. Each goal is a ratio measured in the same run, never a time.
// Goals (counters): "ratio" of a first screen in the middle or at the end over one at the start <= 1.5;
// a sideways scroll step over a first screen at the start <= 1; a keystroke in a cell over a first screen at
// the start <= 1. Beside them: rows made for a screen beyond those it shows (at most 2) and cells made a
// sideways step.
#include "word/layout/blocks/DTableBlock.h"
#include "word/layout/blocks/tests/TableTestWorld.h"
#include "word/model/messages/DDataChangeMessage.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace scribon {

namespace {

void TableBenchNoRaster(BlockWorld& world) {
    world.canvasWorld.canvas.Screen()->rasterize = false;
    world.canvasWorld.canvas.Offscreen()->rasterize = false;
}

void TableBenchForget(BlockWorld& world) {
    world.canvasWorld.canvas.Screen()->calls.clear();
    world.canvasWorld.canvas.Offscreen()->calls.clear();
}

std::string TableBenchRows(int rows, int cells, int cellWidth) {
    std::vector<TableRowSpec> specs;
    for (int r = 0; r < rows; ++r) {
        TableRowSpec row{std::vector<int32_t>(size_t(cells), cellWidth), {}};
        for (int c = 0; c < cells; ++c)
            row.texts.push_back("r" + std::to_string(r) + " c" + std::to_string(c));
        specs.push_back(row);
    }
    return TableStory(specs);
}

struct TableBenchPane {
    explicit TableBenchPane(const std::string& source) : pane(world) {
        TableMetrics(world);
        ok = world.Load(source);
        TableBenchNoRaster(world);
        ok = ok && pane.Attach() == kQelOk;
    }
    DTableBlock* Table() const {
        for (uint32_t i = 0; pane.manager && i < pane.manager->children.count; ++i)
            if (auto* t = dynamic_cast<DTableBlock*>(pane.manager->children.items[i]))
                return t;
        return nullptr;
    }
    // Seconds a first screen takes at a position, over n screens; the rows made for the last one beyond
    // those it shows.
    double FirstScreen(uint32_t at, int n, int64_t* extraRowsOut) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < n; ++i) {
            TableBenchForget(world);
            world.engine.InvalidateLine();
            if (pane.manager->SetTopPosition(at, 0) != kQelOk)
                return -1;
        }
        const double each = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / n;
        if (DTableBlock* t = Table(); t && extraRowsOut) {
            int64_t shown = 0;
            for (uint32_t i = 0; i < t->children.count; ++i)
                shown += t->children.items[i]->screen.height > 0 ? 1 : 0;
            *extraRowsOut = int64_t(t->rowsCreated) - shown;
        }
        return each;
    }
    BlockWorld world;
    ManagerPane pane;
    bool ok = false;
};

void BM_TenThousandRowsAtStartMiddleAndEnd(benchmark::State& state) {
    TableBenchPane p(TableBenchRows(10000, 3, 70));
    if (!p.ok) {
        state.SkipWithError("no layout");
        return;
    }
    const std::vector<TestWordRow>& rows = TableRows(p.world);
    const uint32_t places[] = {rows.front().start, rows[rows.size() / 2].start, rows[rows.size() - 12].start};
    double times[3] = {0, 0, 0};
    int64_t extra[3] = {0, 0, 0};
    for (auto _ : state) {
        for (int k = 0; k < 3; ++k)
            times[k] += p.FirstScreen(places[k], 5, &extra[k]);
    }
    state.counters["ratio_middle"] = times[1] / times[0];
    state.counters["ratio_end"] = times[2] / times[0];
    state.counters["rows_made_beyond_shown"] = double(std::max({extra[0], extra[1], extra[2]}));
}
BENCHMARK(BM_TenThousandRowsAtStartMiddleAndEnd)->Unit(benchmark::kMillisecond);

void BM_SixtyFourCellRowScrolledSideways(benchmark::State& state) {
    TableBenchPane p(TableBenchRows(20, 64, 60));
    if (!p.ok) {
        state.SkipWithError("no layout");
        return;
    }
    const double reference = p.FirstScreen(0, 5, nullptr);
    int64_t steps = 0;
    double spent = 0;
    uint64_t cells0 = 0, cells1 = 0;
    for (auto _ : state) {
        (void)p.pane.manager->ScrollToX(0);
        for (DTableBlock* t = p.Table(); t && cells0 == 0;) {
            for (uint32_t i = 0; i < t->children.count; ++i)
                cells0 += static_cast<DRowBlock*>(t->children.items[i])->cellsCreated;
            break;
        }
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < 40; ++i) {
            TableBenchForget(p.world);
            int32_t delta = 45;
            if (p.pane.manager->ScrollBy(0, &delta) != kQelOk)
                state.SkipWithError("scroll failed");
            ++steps;
        }
        spent += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    if (DTableBlock* t = p.Table())
        for (uint32_t i = 0; i < t->children.count; ++i)
            cells1 += static_cast<DRowBlock*>(t->children.items[i])->cellsCreated;
    state.counters["ratio"] = spent / double(steps) / reference;
    state.counters["cells_made_a_step"] = double(cells1 > cells0 ? cells1 - cells0 : 0) / double(steps);
}
BENCHMARK(BM_SixtyFourCellRowScrolledSideways)->Unit(benchmark::kMillisecond);

void BM_TypingInACell(benchmark::State& state) {
    TableBenchPane p(TableBenchRows(200, 4, 55));
    if (!p.ok) {
        state.SkipWithError("no layout");
        return;
    }
    const double reference = p.FirstScreen(0, 5, nullptr);
    int64_t keys = 0;
    double spent = 0;
    for (auto _ : state) {
        const TestWordRow& row = TableRows(p.world)[3];
        uint32_t at = row.cellEnds[1] - 1;
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < 20; ++i) {
            TableBenchForget(p.world);
            DDataChangeEntry change{};
            p.world.model.InsertText(0, at++, u"k", &change);
            if (p.pane.manager->OnTextChanged(&change) != kQelOk)
                state.SkipWithError("edit failed");
            ++keys;
        }
        spent += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["ratio"] = spent / double(keys) / reference;
}
BENCHMARK(BM_TypingInACell)->Unit(benchmark::kMillisecond);

} // namespace

}  // namespace scribon
