// The tests' run tables (see the header).
#include "word/doc/testing/DocRunTables.h"

#include "word/doc/runs/DChpx.h"
#include "word/doc/runs/DLvcx.h"
#include "word/doc/runs/DPapx.h"
#include "word/doc/testing/DocTestWorld.h"

#include <cstdio>

namespace scribon {

// Opens a document's run tables and flattens them into lists and text lines that can be compared.
// A table must be initialised here before DocCollectRuns can read it, and DocRunLines then prints
// what was collected. The world owns each table from before its initialisation, so an early error
// return leaks nothing. The character and paragraph tables are both built even when the caller
// passes null for one of them.
QelError DocOpenRunTables(DocTestWorld* world, DChpx** chpx, DPapx** papx, DLvcx** lvcx) {
    auto* c = new DChpx();
    world->AddObject(c);
    QelError e = c->Init(&world->context, world->document, world->data, kPxChpxPair);
    if (e != kQelOk) return e;
    auto* p = new DPapx();
    world->AddObject(p);
    if ((e = p->Init(&world->context, world->document, world->data, kPxPapxPair)) != kQelOk) return e;
    // Neither output is written until both tables have initialised. A later list-level failure
    // leaves these two set.
    if (chpx) *chpx = c;
    if (papx) *papx = p;
    if (lvcx) {
        auto* l = new DLvcx();
        world->AddObject(l);
        if ((e = l->InitAndCollapse(&world->context, world->document, world->data)) != kQelOk) return e;
        *lvcx = l;
    }
    return kQelOk;
}

QelError DocCollectRuns(DPx* table, std::vector<DocRun>* runs) {
    uint8_t bytes[kPxPropertyBuffer];
    for (uint32_t b = 0; b < table->binCount; ++b) {
        uint32_t page = 0;
        QelError e = table->GetBinEntry(b, nullptr, nullptr, &page);
        // The run count and GetRun below refer to the page loaded last, so the load must come
        // first for each bin.
        if (e == kQelOk) e = table->LoadPage(page);
        if (e != kQelOk) return e;
        const uint32_t count = table->GetRunCount();
        for (uint32_t r = 0; r < count; ++r) {
            uint32_t first = 0, limit = 0, offset = 0, length = 0;
            if ((e = table->GetRun(r, &first, &limit, &offset, &length, bytes)) != kQelOk) return e;
            // Runs are appended without clearing the list. The flag keeps a run without properties
            // apart from one whose property bytes are empty.
            runs->push_back({first, limit, offset != 0, std::string(reinterpret_cast<char*>(bytes), length)});
        }
    }
    return kQelOk;
}

std::string DocRunLines(const char* tag, const std::vector<DocRun>& runs) {
    std::string out;
    for (const DocRun& r : runs) {
        char head[64];
        snprintf(head, sizeof head, "%s %u %u ", tag, r.firstFc, r.limitFc);
        out += head;
        if (!r.hasProperties) out += "-";
        // Unsigned, so that a byte such as 0x80 prints as 80 and is not sign-extended. Bytes 35 08
        // in a run from 1024 to 1030 give "chp 1024 1030 3508".
        for (unsigned char c : r.bytes) {
            char hex[3];
            snprintf(hex, sizeof hex, "%02x", c);
            out += hex;
        }
        out += "\n";
    }
    return out;
}

}  // namespace scribon
