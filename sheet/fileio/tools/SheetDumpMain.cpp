// sheet_dump [--structure | --formats] FILE: prints the cells of a workbook (or its sheets'
// structure, or its cells' formats) as tab-separated lines, or the open's error.
#include <cstdio>
#include <string>

#include "sheet/fileio/tools/SheetDump.h"

int main(int argc, char** argv) {
    const std::string option = argc == 3 ? argv[1] : "";
    const bool structure = option == "--structure", formats = option == "--formats";
    if (argc != 2 && !structure && !formats) {
        fprintf(stderr, "usage: sheet_dump [--structure | --formats] FILE\n");
        return 2;
    }
    std::string out;
    QelError e = structure ? SheetDumpStructureFile(argv[2], &out)
                 : formats ? SheetDumpFormatsFile(argv[2], &out)
                           : SheetDumpFile(argv[1], &out);
    fwrite(out.data(), 1, out.size(), stdout);
    if (e != kQelOk) {
        fprintf(stderr, "error 0x%08X\n", e);
        return 1;
    }
    return 0;
}
