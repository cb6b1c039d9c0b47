// The viewer's Word document: the real .doc or .docx model over a file of the host, kept apart from the
// view's headers (the two name the stories alike).
#pragma once

#include "foundation/ErrorCodes.h"

#include <memory>

class IPlatformModelExtender;

namespace scribon {

class IModel;
class ISelectionChanger;
class DWordModelBase;

class ViewerDocModel {
public:
    ViewerDocModel();
    ~ViewerDocModel();
    // Whether the viewer opens the file through a Word model (.doc or .docx, by its extension).
    static bool Handles(const char* hostPath);
    // Opens the host file through the platform's model services, by the .docx model when the name ends so
    // and by the .doc model otherwise; the model's error otherwise.
    [[nodiscard]] QelError Open(const char* hostPath, IPlatformModelExtender* platform);
    IModel* Model();
    ISelectionChanger* Changer();

private:
    std::unique_ptr<DWordModelBase> model;
};

}  // namespace scribon
