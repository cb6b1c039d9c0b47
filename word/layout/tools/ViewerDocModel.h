// The viewer's .doc document: the real model over a file of the host, kept apart from the view's headers
// (the two name the stories alike).
#pragma once

#include "foundation/ErrorCodes.h"

#include <memory>

class IModel;
class ISelectionChanger;
class IPlatformModelExtender;
class DWordModel;

class ViewerDocModel {
public:
    ViewerDocModel();
    ~ViewerDocModel();
    // Opens the host file through the platform's model services; the model's error otherwise.
    [[nodiscard]] QelError Open(const char* hostPath, IPlatformModelExtender* platform);
    IModel* Model();
    ISelectionChanger* Changer();

private:
    std::unique_ptr<DWordModel> model;
};
