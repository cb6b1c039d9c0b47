// The word program's platform object as its views see it: the model's services of the platform
// (IPlatformModelExtender) and, for the layout, the canvas manager and the program's application record.
#pragma once

#include "appshell/workfiles/IPlatformModelExtender.h"

namespace scribon {

class DCanvasManager;

class IPlatformExtender : public IPlatformModelExtender {
public:
    // Borrowed.
    virtual DCanvasManager* GetCanvasManager() = 0;
    // The application record given at initialisation; borrowed.
    virtual void* GetAppData() = 0;
};

}  // namespace scribon
