// Typing into Vistrel's outline as the user types: the program started on a copy of the 1,000-slide deck
// (k 2 .ppt, k 3 .pptx; see VistrelBenchSupport.h) under an input script that switches to the outline,
// taps the caret to the end of the first slide's first body paragraph and types 200 characters, one key
// at a time: the script gives the next key only when the program is idle, so each key's change, layout and
// paint are done before the next comes. The keys' time is read from the program itself: the script dumps
// the windows before the first key, after it and after the last, and the dumps' modification times bound
// the typing (start-up, loading and the close are outside it).
//   BM_VistrelOutlineTyping/k: time = the 200 keys; counters keys_ms (the 200) and ms_per_key, medians
//   over the iterations, first_key_ms (its median), peak_MB (the whole run's, the largest).
//   BM_LibreOfficeFirstSlidePng/k: soffice --convert-to png of the same deck, in the same run; counters
//   keys_ratio (our 200 keys, work inside the running program, over LibreOffice's work on the deck: its
//   conversion less that of the blank presentation, office_work_ms; goal at most 0.2) and rss_ratio (our
//   peak over its, goal at most 0.1), with keys_goal and rss_goal 1 when held.
// Before the timed runs one run types the same, saves from the menu and is read back with pptdump: the
// typed text must stand at the end of the first body paragraph, else the benchmark reports an error.
#include "slides/app/bench/VistrelBenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace vistrel {

namespace fs = std::filesystem;

namespace {

constexpr int kKeys = 200;

struct TypingRun {
    bool ok = false;
    double keysSeconds = 0;     // the 200 keys
    double firstKeySeconds = 0; // the first of them
    double peakMb = 0;
};

std::map<int, TypingRun> gTyping; // per deck, medians (peak: the largest)

// 200 characters of words, so that the paragraph wraps line after line as it grows.
std::string TypedText() {
    const std::string words = " quick brown fox jumps over the lazy dog";
    std::string text;
    while (text.size() < size_t(kKeys))
        text += words;
    text.resize(kKeys);
    return text;
}

// The view soft key goes slide -> notes -> outline. At 240x320 the first slide's title takes two lines and
// its first bullet the next two ("Point 1 of slide 1, with" / "a few words to wrap"): a tap right of the
// fourth line's end puts the caret at the paragraph's end.
const char* const kToFirstBody = "wait 1500\nkey softkey1\nwait 300\nkey softkey1\nwait 300\n"
                                 "tap 215 110\nwait 300\n";
// The Menu soft key, File, Save.
const char* const kSave =
    "key softkey2\nwait 200\nkey right\nwait 100\nkey down\nkey down\nkey enter\nwait 500\n";

// A dump the script writes in the run's device folder, whose modification time marks a moment of the run.
std::string Stamp(const TestDevice& device, const std::string& name) {
    return device.HostPath("/stamp-" + name + ".dump");
}

double Seconds(const fs::file_time_type& from, const fs::file_time_type& to) {
    return std::chrono::duration<double>(to - from).count();
}

// The first slide's block of pptdump --texts.
std::string FirstSlideTexts(const std::string& deck) {
    std::string out;
    RunHostCommand("'" + BinaryDir() + "/bin/pptdump' --texts '" + deck + "' 2>&1", &out);
    const size_t from = out.find("\nslide 0\n");
    if (from == std::string::npos)
        return out.substr(0, 2000);
    const size_t to = out.find("\nslide 1\n", from + 1);
    return out.substr(from + 1, to == std::string::npos ? std::string::npos : to - from - 1);
}

double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void BM_VistrelOutlineTyping(benchmark::State& state) {
    const int k = int(state.range(0));
    const std::string deck = VistrelBenchDeck(k);
    if (deck.empty())
        return state.SkipWithError("no 1,000-slide deck (LibreOffice makes it)");
    const std::string text = TypedText();
    {
        TestDevice device;
        std::string copy;
        const VistrelBenchRun run = VistrelBenchOurs(
            device, deck, std::string(kToFirstBody) + "text \"" + text + "\"\n" + kSave + "quit\n", &copy);
        const std::string texts = FirstSlideTexts(copy);
        if (!run.ok || texts.find("\nbody Point 1 of slide 1, with a few words to wrap" + text +
                                  " Point 2") == std::string::npos) {
            std::fprintf(stderr, "the first slide after typing and saving:\n%s\n", texts.c_str());
            return state.SkipWithError("the typed text is not at the end of the first body paragraph");
        }
    }
    std::vector<double> keys, first;
    double peak = 0;
    for (auto _ : state) {
        TestDevice device;
        const std::string script = std::string(kToFirstBody) + "dump " + Stamp(device, "0") + "\ntext \"" +
                                   text.substr(0, 1) + "\"\ndump " + Stamp(device, "1") + "\ntext \"" +
                                   text.substr(1) + "\"\ndump " + Stamp(device, "200") + "\n" +
                                   VistrelBenchShotSteps("typed") + "quit\n";
        const VistrelBenchRun run = VistrelBenchOurs(device, deck, script);
        if (!run.ok || !VistrelBenchShown("typed"))
            return state.SkipWithError("Vistrel did not run the script to its end");
        std::error_code ec;
        const fs::file_time_type t0 = fs::last_write_time(Stamp(device, "0"), ec);
        const fs::file_time_type t1 = ec ? t0 : fs::last_write_time(Stamp(device, "1"), ec);
        const fs::file_time_type t200 = ec ? t0 : fs::last_write_time(Stamp(device, "200"), ec);
        if (ec)
            return state.SkipWithError("a dump of the script is missing");
        const double seconds = Seconds(t0, t200);
        state.SetIterationTime(seconds);
        keys.push_back(seconds);
        first.push_back(Seconds(t0, t1));
        peak = std::max(peak, run.peakMb);
    }
    TypingRun& result = gTyping[k];
    result = {true, Median(keys), Median(first), peak};
    state.counters["keys_ms"] = result.keysSeconds * 1000;
    state.counters["ms_per_key"] = result.keysSeconds * 1000 / kKeys;
    state.counters["first_key_ms"] = result.firstKeySeconds * 1000;
    state.counters["peak_MB"] = peak;
}

void BM_LibreOfficeFirstSlidePng(benchmark::State& state) {
    const int k = int(state.range(0));
    const VistrelBenchRun office = VistrelBenchOfficePng(state, VistrelBenchDeck(k));
    const auto ours = gTyping.find(k);
    if (!office.ok || ours == gTyping.end() || !ours->second.ok)
        return;
    // Our keys are work inside a running program: they are set against LibreOffice's work on the deck,
    // its conversion less its start and set-up (the blank presentation's conversion).
    const double officeWork = office.seconds - VistrelBenchOfficeBlankSeconds();
    state.counters["office_work_ms"] = officeWork * 1000;
    if (officeWork > 0) {
        const double ratio = ours->second.keysSeconds / officeWork;
        state.counters["keys_ratio"] = ratio;
        state.counters["keys_goal"] = ratio <= 0.2 ? 1 : 0;
    }
    if (office.peakMb > 0) {
        const double ratio = ours->second.peakMb / office.peakMb;
        state.counters["rss_ratio"] = ratio;
        state.counters["rss_goal"] = ratio <= 0.1 ? 1 : 0;
    }
}

BENCHMARK(BM_VistrelOutlineTyping)
    ->DenseRange(2, 3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_LibreOfficeFirstSlidePng)
    ->DenseRange(2, 3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace

}  // namespace vistrel
