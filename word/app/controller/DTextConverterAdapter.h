// The text converter as the document controller drives it: text files go into a working .doc and the
// document's main text comes back out as text, through DWordTextConverter over the open model.
#pragma once

#include "word/app/controller/IDocControllerParts.h"
#include "word/doc/text/DWordTextConverter.h"

namespace scribon {

class DTextConverterAdapter : public IDocTextConverter {
public:
    DTextConverterAdapter() : host(nullptr, nullptr), converter(&host) {}
    void Attach(IPlatformModelExtender* platform) override { host.platform = platform; }
    [[nodiscard]] QelError ImportText(VFile* source, uint32_t kind, uint32_t lineEnd,
                                      VFile** workOut) override;
    [[nodiscard]] QelError OpenTextWorkFile(VFile* source, uint32_t documentId, VFile** workOut) override;
    [[nodiscard]] QelError RenameWorkFile(IModel* model) override;
    [[nodiscard]] QelError SaveAsText(IModel* model, VFile* target, uint32_t kind, uint32_t lineEnd) override;
    [[nodiscard]] QelError WriteBack(IModel* model, uint32_t kind, uint32_t lineEnd) override;

private:
    ModelTextConverterHost host;
    DWordTextConverter converter;
};

}  // namespace scribon
