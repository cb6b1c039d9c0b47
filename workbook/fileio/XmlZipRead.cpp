// The tokenizer's read callback over the parts of a workbook package. Built outside the library's
// unity groups: it calls the package reader, which a program links only with the package itself.
#include "workbook/fileio/XlsxPackage.h"
#include "workbook/fileio/XmlQuery.h"

uint32_t XmlZipReadCallback(void* context, uint32_t n, uint8_t* buffer, uint32_t* count) {
    auto* c = static_cast<XmlZipReadContext*>(context);
    QelError error = kQelOk;
    uint32_t got = XlsxPackageReadPart(c->package, c->partName, buffer, n, c->position, &error);
    if (error != kQelOk && error != vfileErrEOF) return error;
    if (got > n || c->position + got < c->position) return generalErrUnknownError;
    c->position += got;
    *count = got;
    return kQelOk;
}
