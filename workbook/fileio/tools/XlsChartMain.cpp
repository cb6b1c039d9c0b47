// xls_chart CORPUS_FOLDER CASE OUT: applies one chart case (XlsChartScript.h) and saves the
// workbook; xls_chart --list prints the case names.
#include <cstdio>
#include <cstring>

#include "workbook/fileio/tools/XlsChartScript.h"

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
        for (const std::string& name : XlsChartCaseNames())
            std::printf("%s\n", name.c_str());
        return 0;
    }
    if (argc != 4) {
        std::fprintf(stderr, "usage: xls_chart CORPUS_FOLDER CASE OUT | xls_chart --list\n");
        return 2;
    }
    QelError e = XlsChartCaseFile(argv[1], argv[2], argv[3]);
    if (e != kQelOk) {
        std::fprintf(stderr, "error 0x%08X\n", e);
        return 1;
    }
    return 0;
}
