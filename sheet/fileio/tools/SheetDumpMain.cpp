// sheet_dump [--structure] FILE: prints the cells of a workbook (or its sheets' structure) as
// tab-separated lines, or the open's error.
#include <cstdio>
#include <string>

#include "sheet/fileio/tools/SheetDump.h"

int main(int argc, char** argv) {
    const bool structure = argc == 3 && std::string(argv[1]) == "--structure";
    if (argc != 2 && !structure) {
        fprintf(stderr, "usage: sheet_dump [--structure] FILE\n");
        return 2;
    }
    std::string out;
    QelError e = structure ? SheetDumpStructureFile(argv[2], &out) : SheetDumpFile(argv[1], &out);
    fwrite(out.data(), 1, out.size(), stdout);
    if (e != kQelOk) {
        fprintf(stderr, "error 0x%08X\n", e);
        return 1;
    }
    return 0;
}
