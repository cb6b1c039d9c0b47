// A test double of the platform object's model services: work files live in the test device's "\Temp"
// folder, and message boxes are counted instead of shown.
#pragma once

#include "foundation/io/VFile.h"
#include "word/model/model/IPlatformModelExtender.h"

#include <string>

class TestModelResources : public IModelResourceManager {
public:
    QelError ShowMessageBox(uint32_t style, const char* caption, const char* text, uint32_t buttons,
                            uint32_t* resultOut) override {
        ++shown;
        lastStyle = style;
        lastCaption = caption ? caption : "";
        lastText = text ? text : "";
        lastButtons = buttons;
        if (resultOut) *resultOut = 1;
        return 0;
    }
    int shown = 0;
    uint32_t lastStyle = 99, lastButtons = 99;
    std::string lastCaption, lastText;
};

class TestModelExtender : public IPlatformModelExtender {
public:
    QelError SetTempFilePath(VFile* file, const char* name) override {
        if (file == nullptr || name == nullptr) return generalErrNULLPointer;
        std::u16string path = u"\\Temp\\";
        for (const char* p = name; *p; ++p) path += char16_t(uint8_t(*p));
        return file->SetPath(path.c_str());
    }
    QelError FileExists(VFile* file, uint8_t* out) override {
        bool exists = false;
        if (QelError e = file->Exists(&exists)) return e;
        *out = exists ? 1 : 0;
        return 0;
    }
    uint8_t KeepsTempFiles() override { return keeps; }
    IModelResourceManager* GetResourceManager(uint32_t) override { return withResources ? &resources : nullptr; }

    uint8_t keeps = 0;
    bool withResources = true;
    TestModelResources resources;
};
