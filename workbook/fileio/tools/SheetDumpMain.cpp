// sheet_dump [--structure | --formats | --recalc] FILE: prints the cells of a workbook (or its
// sheets' structure, or its cells' formats, or its cells after a full recalculation) as
// tab-separated lines, or the open's error.
#include <cstdio>
#include <string>

#include "workbook/engine/CalcChain.h"
#include "workbook/fileio/tools/SheetDump.h"

int main(int argc, char** argv) {
    const std::string option = argc == 3 ? argv[1] : "";
    const bool structure = option == "--structure", formats = option == "--formats",
               recalc = option == "--recalc";
    if (argc != 2 && !structure && !formats && !recalc) {
        fprintf(stderr, "usage: sheet_dump [--structure | --formats | --recalc] FILE\n");
        return 2;
    }
    std::string out;
    // The open shows the results the file stored; --recalc shows what the engine computes instead.
    const auto recalculated = [&](Document* document, const EngineLocale* locale) {
        QelError r = CalcChainRecalcAll(document, locale);
        return r == kQelOk ? SheetDumpDocument(document, locale, &out) : r;
    };
    QelError e = structure ? SheetDumpStructureFile(argv[2], &out)
                 : formats ? SheetDumpFormatsFile(argv[2], &out)
                 : recalc  ? SheetDumpWithOpenFile(argv[2], recalculated)
                           : SheetDumpFile(argv[1], &out);
    fwrite(out.data(), 1, out.size(), stdout);
    if (e != kQelOk) {
        fprintf(stderr, "error 0x%08X\n", e);
        return 1;
    }
    return 0;
}
