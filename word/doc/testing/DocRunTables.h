// The run tables of a test world: the character, paragraph and list-level runs loaded beside the piece
// table and the text, and every run of a table read in bin order, for the tests, the tools and the
// benchmark until the model exists.
#pragma once

#include "foundation/ErrorCodes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace scribon {

class DocTestWorld;
class DChpx;
class DPapx;
class DLvcx;
class DPx;

struct DocRun {
    uint32_t firstFc;
    uint32_t limitFc;
    bool hasProperties;
    std::string bytes;
};

// Creates the tables, hands them to the world (which destroys them) and initialises them over its
// streams; lvcx may be null (the list-level table is then left alone). Any output that is given gets
// its table.
[[nodiscard]] QelError DocOpenRunTables(DocTestWorld* world, DChpx** chpx, DPapx** papx, DLvcx** lvcx);
// Every run of every page, in bin order.
[[nodiscard]] QelError DocCollectRuns(DPx* table, std::vector<DocRun>* runs);
// "chp|pap first limit hex" lines, one per run, as the tests compare them with the python reader.
std::string DocRunLines(const char* tag, const std::vector<DocRun>& runs);

}  // namespace scribon
