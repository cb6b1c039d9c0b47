/*
 * Creates the model, view and text converter that DWordDocController works with, using
 * non-throwing new so that a failed allocation reaches the controller as null. The controller owns
 * the results and deletes them in ReleaseModel. CheckPackage goes straight to the docx model's own
 * test.
 */
#include "word/doc/model/DWordModel.h"
#include "word/docx/model/DXmlWordModel.h"
#include "word/app/controller/DTextConverterAdapter.h"
#include "word/app/controller/DWordViewAdapter.h"
#include "word/app/controller/IDocControllerParts.h"

#include <new>

namespace scribon {

IModel* DDefaultDocControllerFactory::NewModel(uint32_t modelKind) {
    if (modelKind == kModelKindDocx)
        return new (std::nothrow) DXmlWordModel();
    if (modelKind == kModelKindDoc)
        return new (std::nothrow) DWordModel();
    return nullptr;
}

QelError DDefaultDocControllerFactory::CheckPackage(VFile* file) {
    return DXmlWordModel::CheckPackage(file);
}

IDocControllerView* DDefaultDocControllerFactory::NewView() {
    return new (std::nothrow) DWordViewAdapter(scrollbars);
}

IDocTextConverter* DDefaultDocControllerFactory::NewTextConverter() {
    return new (std::nothrow) DTextConverterAdapter();
}

}  // namespace scribon
