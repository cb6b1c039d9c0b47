// libFuzzer target of the .pptx model (DXmlPowerPointFile): the input is a whole package, opened, walked,
// edited and saved as a copy (slides/ppt/fuzz/DeckFuzz.h). Seeded with small decks of the tree's fixtures.
#include "slides/ppt/fuzz/DeckFuzz.h"

#include "platformlib/streams/VZlibStream.h"
#include "slides/pptx/DXmlPowerPointFile.h"

#include <new>

using namespace vistrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return deckfuzz::RunDeck<DXmlPowerPointFile>("pptx-deck-fuzz-", u"f.pptx", u"copy.pptx", data, size,
                                                 [] { return new DXmlPowerPointFile(); },
                                                 [](TestModelExtender* services) {
                                                     services->makeZlibStream = []() -> IQelStream* {
                                                         return new (std::nothrow) VZlibStream();
                                                     };
                                                 });
}
