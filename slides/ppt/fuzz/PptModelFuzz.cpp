// libFuzzer target of the .ppt editing model (DPowerPointFile): the input is a whole compound file, opened,
// walked, edited and saved as a copy (DeckFuzz.h). Seeded with small corpus decks (make_ppt_fuzz_seeds.py).
#include "slides/ppt/fuzz/DeckFuzz.h"

#include "slides/ppt/DPowerPointFile.h"

using namespace vistrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return deckfuzz::RunDeck<DPowerPointFile>(
        "ppt-model-fuzz-", u"f.ppt", u"copy.ppt", data, size,
        [] {
            auto* model = new DPowerPointFile();
            // The work files take a fixed number: a random one would make each input's files differ.
            model->UseFixedTempNumber(true);
            return model;
        },
        [](TestModelExtender*) {});
}
