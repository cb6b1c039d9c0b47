// Formula records: freeing, copying and the text kind.
#include "sheet/formula/Formula.h"

#include <cstring>

#include "sheet/engine/MemPool.h"
#include "sheet/engine/WStr.h"

// A null formula is accepted, and text marked kFormulaTextBorrowed is left to its owner. The final
// memset clears both pointers, so freeing the same record twice does nothing the second time.
void FormulaFree(Formula* f) {
    if (!f) return;
    if (f->text && !(f->flags & kFormulaTextBorrowed)) EngineFree(f->text);
    if (f->nodes) EngineFree(f->nodes);
    memset(f, 0, sizeof *f);
}

QelError FormulaCopy(Formula* target, const Formula* source) {
    memset(target, 0, sizeof *target);
    if (source->nodes || source->nodeCount) return generalErrNotImplemented; // nodes come with the parser
    target->flags = source->flags;
    if (source->text) {
        if (source->flags & kFormulaTextBorrowed) {
            // Both formulas now point at the same text. The borrowed flag was copied with it, so
            // freeing either one leaves the text alone, and its owner must outlive both.
            target->text = source->text;
        } else if (!(target->text = WStrDup(source->text))) {
            memset(target, 0, sizeof *target);
            return generalErrMemoryError;
        }
    }
    return kQelOk;
}

QelError FormulaSetText(Formula* f, const WCHAR* text, uint16_t flags) {
    memset(f, 0, sizeof *f);
    f->text = WStrDup(text ? text : u"");
    if (!f->text) return generalErrMemoryError;
    // The text is this formula's own copy, so the borrowed bit is dropped or FormulaFree would
    // skip it: flags 0x0006 become 0x0003.
    f->flags = uint16_t((flags | kFormulaIsText) & ~kFormulaTextBorrowed);
    return kQelOk;
}
