// Vistrel as the user starts it, each run a child process (wall time; peak resident memory from wait4,
// counter peak_MB), against LibreOffice headless converting the same deck to PNG (its first slide) in the
// same run.
//   BM_VistrelFirstSlide/k: the program started on a copy of deck k until its input script's first shot,
//   which is taken once the program is idle with the first slide drawn, and its quit (the close after the
//   shot is in the time, so the figure is an upper bound). Decks: 0 the largest corpus .ppt, 1 the largest
//   corpus .pptx, 2 and 3 the 1,000-slide deck of slides/tools/make_large_deck.py as .ppt and .pptx.
//   BM_LibreOfficeFirstSlidePng/k: soffice --convert-to png of deck k; counters time_ratio and rss_ratio are
//   ours over LibreOffice's (goals: at most 1/5 and 1/10).
//   BM_VistrelNextSlideAt500/k (k 2 and 3): on the 1,000-slide deck, slide 500 is chosen from the Go To list
//   and shot, then the next slide is chosen the same way and shot; the time is that run's less the run that
//   stops at slide 500, so it is the next slide's step with its Go To list opened once more.
//   BM_LibreOfficeOneSlidePng/k: the conversion of a one-slide deck of the same kind made by the same
//   script, the peer's nearest equal of showing one slide of the deck.
// Without LibreOffice the peers skip and ours are reported alone; without it the 1,000-slide deck cannot be
// made either, and those runs skip.
#include "slides/app/bench/VistrelBenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>

namespace vistrel {

namespace {

std::map<int, VistrelBenchRun> gOurs;     // first slide, per deck
std::map<int, VistrelBenchRun> gOursNext; // next slide at 500, per deck

// The Menu soft key's Go To list (the seventh menu), slide index chosen.
std::string VistrelBenchGoTo(int index) {
    std::string keys = "key softkey2\nwait 200\n";
    for (int i = 0; i < 6; ++i)
        keys += "key down\n";
    keys += "key right\nwait 100\n";
    for (int i = 0; i < index; ++i)
        keys += "key down\n";
    return keys + "key enter\nwait 300\n";
}

void BM_VistrelFirstSlide(benchmark::State& state) {
    const int k = int(state.range(0));
    const std::string deck = VistrelBenchDeck(k);
    if (deck.empty())
        return state.SkipWithError("no deck (no corpus, or no LibreOffice to make the large one)");
    double total = 0, peak = 0;
    for (auto _ : state) {
        const VistrelBenchRun run = VistrelBenchOurs(deck, VistrelBenchShotSteps("first") + "quit\n");
        if (!run.ok || !VistrelBenchShown("first"))
            return state.SkipWithError("Vistrel did not show the deck");
        state.SetIterationTime(run.seconds);
        total += run.seconds;
        peak = std::max(peak, run.peakMb);
    }
    gOurs[k] = {true, total / double(state.iterations()), peak};
    state.counters["peak_MB"] = peak;
}

void BM_VistrelNextSlideAt500(benchmark::State& state) {
    const int k = int(state.range(0));
    const std::string deck = VistrelBenchDeck(k);
    if (deck.empty())
        return state.SkipWithError("no 1,000-slide deck (LibreOffice makes it)");
    const std::string at500 = VistrelBenchGoTo(499) + "shot " + VistrelBenchShot("500") + "\n";
    double total = 0, peak = 0;
    for (auto _ : state) {
        const VistrelBenchRun base = VistrelBenchOurs(deck, at500 + "quit\n");
        const VistrelBenchRun next =
            VistrelBenchOurs(deck, at500 + VistrelBenchGoTo(500) + VistrelBenchShotSteps("501") + "quit\n");
        if (!base.ok || !next.ok || !VistrelBenchShown("501"))
            return state.SkipWithError("Vistrel did not show the deck");
        const double step = std::max(0.0, next.seconds - base.seconds);
        state.SetIterationTime(step);
        total += step;
        peak = std::max(peak, next.peakMb);
    }
    gOursNext[k] = {true, total / double(state.iterations()), peak};
    state.counters["peak_MB"] = peak;
}

// LibreOffice converting the deck to PNG, with the ratios of ours (from the map) to it.
void VistrelBenchOffice(benchmark::State& state, const std::string& deck, const VistrelBenchRun* ours) {
    const VistrelBenchRun office = VistrelBenchOfficePng(state, deck);
    if (!office.ok)
        return;
    if (ours && ours->ok && office.seconds > 0)
        state.counters["time_ratio"] = ours->seconds / office.seconds;
    if (ours && ours->ok && office.peakMb > 0)
        state.counters["rss_ratio"] = ours->peakMb / office.peakMb;
}

void BM_LibreOfficeFirstSlidePng(benchmark::State& state) {
    const int k = int(state.range(0));
    VistrelBenchOffice(state, VistrelBenchDeck(k), gOurs.count(k) ? &gOurs[k] : nullptr);
}

void BM_LibreOfficeOneSlidePng(benchmark::State& state) {
    const int k = int(state.range(0));
    VistrelBenchOffice(state, VistrelBenchMadeDeck(1, k == 3), gOursNext.count(k) ? &gOursNext[k] : nullptr);
}

BENCHMARK(BM_VistrelFirstSlide)->DenseRange(0, 3)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LibreOfficeFirstSlidePng)
    ->DenseRange(0, 3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_VistrelNextSlideAt500)->DenseRange(2, 3)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LibreOfficeOneSlidePng)->DenseRange(2, 3)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

}  // namespace vistrel
