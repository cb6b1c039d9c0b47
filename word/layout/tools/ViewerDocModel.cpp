/*
 * Chooses a Word model by the file's extension, loads the host file into it through a device path,
 * and lends out that model and its selection changer.
 */
#include "word/layout/tools/ViewerDocModel.h"

#include "foundation/io/VFile.h"
#include "wince/Paths.h"
#include "word/doc/model/DWordModel.h"
#include "word/docx/model/DXmlWordModel.h"

#include <filesystem>

namespace scribon {

// Defined here because the header only forward-declares DWordModelBase, and unique_ptr needs the
// complete type to delete it.
ViewerDocModel::ViewerDocModel() = default;

ViewerDocModel::~ViewerDocModel() {
    if (model) (void)model->CloseDocument();
}

bool ViewerDocModel::Handles(const char* hostPath) {
    const std::filesystem::path extension = std::filesystem::path(hostPath).extension();
    return extension == ".doc" || extension == ".docx";
}

QelError ViewerDocModel::Open(const char* hostPath, IPlatformModelExtender* platform) {
    std::error_code ec;
    const std::filesystem::path host = std::filesystem::absolute(hostPath, ec);
    if (ec) return vfileErrFileNotFound;
    if (host.extension() == ".docx") model = std::make_unique<DXmlWordModel>();
    else model = std::make_unique<DWordModel>();
    VFile file;
    uint32_t flags = 0;
    QelError e = file.SetPath(WinceDevicePath(host.string()).c_str());
    if (e == kQelOk) e = model->LoadDocument(&file, platform, 0, 0, nullptr, &flags, 0);
    // A model that failed to load is dropped, so Model() and Changer() then answer null.
    if (e != kQelOk) model.reset();
    return e;
}

// The pointer stays owned here and dies with this object or when Open replaces the model.
IModel* ViewerDocModel::Model() { return model.get(); }

ISelectionChanger* ViewerDocModel::Changer() { return model ? model->GetSelectionChanger() : nullptr; }

}  // namespace scribon
