/*
 * Passes the controller's text file requests to DWordTextConverter after checking the pointers
 * they need. Attach must supply a platform first, otherwise these calls fail with
 * docCtrlErrNULLPointer. The calls that work on an open document store its model in host before
 * the converter runs, since the converter was built on host.
 */
#include "word/app/controller/DTextConverterAdapter.h"

#include "foundation/io/VFile.h"

#include <new>

namespace scribon {

QelError DTextConverterAdapter::ImportText(VFile* source, uint32_t kind, uint32_t lineEnd, VFile** workOut) {
    if (!workOut)
        return docCtrlErrNULLPointer;
    *workOut = nullptr;
    if (!host.platform)
        return docCtrlErrNULLPointer;
    return converter.ImportText(source, kind, lineEnd, workOut);
}

QelError DTextConverterAdapter::OpenTextWorkFile(VFile* source, uint32_t documentId, VFile** workOut) {
    if (!workOut)
        return docCtrlErrNULLPointer;
    *workOut = nullptr;
    if (!host.platform)
        return docCtrlErrNULLPointer;
    // The object is handed out before the open is tried, so the caller has to delete it after a
    // failure as well.
    VFile* work = new (std::nothrow) VFile();
    if (!work)
        return docCtrlErrMemoryError;
    *workOut = work;
    return converter.OpenTextWorkFile(source, documentId, work);
}

QelError DTextConverterAdapter::RenameWorkFile(IModel* model) {
    if (!model || !host.platform)
        return docCtrlErrNULLPointer;
    host.model = model;
    VFile work;
    return converter.RenameWorkFile(&work);
}

QelError DTextConverterAdapter::SaveAsText(IModel* model, VFile* target, uint32_t kind, uint32_t lineEnd) {
    if (!model || !target || !host.platform)
        return docCtrlErrNULLPointer;
    host.model = model;
    return converter.SaveAsText(target, kind, lineEnd);
}

QelError DTextConverterAdapter::WriteBack(IModel* model, uint32_t kind, uint32_t lineEnd) {
    if (!model || !host.platform)
        return docCtrlErrNULLPointer;
    // Writing back targets converter.sourceFile, so it is refused unless the converter holds a
    // text source.
    if (!converter.sourceIsText)
        return docCtrlErrNULLPointer;
    host.model = model;
    return converter.SaveAsText(&converter.sourceFile, kind, lineEnd);
}

}  // namespace scribon
