// xls_edit IN OUT [OPERATIONS]: applies the shared edit sequence (or, given, the structural
// operations) to a workbook and saves it (the peer tables are made from what it writes).
#include <cstdio>

#include "workbook/fileio/tools/XlsEditScript.h"

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        fprintf(stderr, "usage: xls_edit IN OUT [OPERATIONS]\n");
        return 2;
    }
    QelError e =
        argc == 4 ? XlsStructureScriptFile(argv[1], argv[2], argv[3]) : XlsEditScriptFile(argv[1], argv[2]);
    if (e != kQelOk) {
        fprintf(stderr, "error 0x%08X\n", e);
        return 1;
    }
    return 0;
}
