// The slideshow's canvas manager on the device (placeholder until its drawing lands): what the platform
// extender gives it.
#pragma once

class IQelClassFactory;

class DCanvasManager {
public:
    virtual ~DCanvasManager() = default;
};

class DWinCanvasManager : public DCanvasManager {
public:
    // Borrowed: the platform extender owns the factory; null when the platform library is missing.
    void SetClassFactory(IQelClassFactory* factory) { classFactory = factory; }
    IQelClassFactory* classFactory = nullptr;
};
