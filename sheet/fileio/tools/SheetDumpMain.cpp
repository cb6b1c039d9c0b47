// sheet_dump FILE: prints the cells of a workbook as tab-separated lines, or the open's error.
#include <cstdio>
#include <string>

#include "sheet/fileio/tools/SheetDump.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: sheet_dump FILE\n");
        return 2;
    }
    std::string out;
    QelError e = SheetDumpFile(argv[1], &out);
    fwrite(out.data(), 1, out.size(), stdout);
    if (e != kQelOk) {
        fprintf(stderr, "error 0x%08X\n", e);
        return 1;
    }
    return 0;
}
