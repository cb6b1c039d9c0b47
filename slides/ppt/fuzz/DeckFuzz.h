// What the whole-deck fuzz targets of both slideshow models share (PptModelFuzz through DPowerPointFile,
// PptxDeckFuzz through DXmlPowerPointFile): the input is a whole presentation file. It is opened as
// Vistrel opens it, with work files; every slide (at most 16) answers its texts, runs, bullets, notes,
// background and shapes; a new slide goes in and is undone; a copy is saved, and the copy opens again
// with the same slides. A failed open and a closed deck leave no work file; the device's work folder is
// emptied before each input, so that what a run does depends on its input alone.
#pragma once

#include "foundation/io/VFile.h"
#include "slides/model/IModel.h"
#include "slides/ppt/testing/PptTextDump.h"
#include "wince/Device.h"
#include "wince/fuzz/WinceFuzzDevice.h"
#include "appshell/workfiles/testing/TestModelExtender.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace vistrel {

namespace deckfuzz {

inline void EmptyFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        std::filesystem::remove_all(entry.path(), ec);
}

inline bool FolderIsEmpty(const std::filesystem::path& folder) {
    std::error_code ec;
    return std::filesystem::directory_iterator(folder, ec) == std::filesystem::directory_iterator();
}

// The deck's slide count, each slide walked; -1 when the count cannot be had.
inline int WalkSlides(IModel* model) {
    uint16_t count = 0;
    if (model->GetSlideCount(&count, 0) != kQelOk)
        return -1;
    std::string out;
    for (uint32_t i = 0; i < count && i < 16; ++i) {
        uint32_t id = 0;
        ISlide* slide = nullptr;
        if (model->GetSlideId(i, &id, 0) != kQelOk || model->GetSlide(id, &slide) != kQelOk || !slide)
            continue;
        (void)PptDumpSlide(slide, "slide", i, &out);
        slide->Release();
        out.clear();
        VString title;
        (void)model->GetSlideTitle(id, &title);
    }
    return count;
}

inline void CloseModel(IModel* model) {
    (void)model->Close();
    model->Release();
}

// Runs one input through models that make() makes (new references), which open a file named name in
// "\My Documents".
template <typename Model> int RunDeck(const char* prefix, const char16_t* name, const char16_t* copyName,
                                      const uint8_t* data, size_t size, Model* (*make)(),
                                      void (*prepare)(TestModelExtender*)) {
    const std::filesystem::path& root = FuzzDevice(prefix);
    EmptyFolder(root / "Temp");
    EmptyFolder(root / "My Documents");
    std::u16string hostName;
    for (const char16_t* c = name; *c; ++c)
        hostName += *c;
    if (!WriteDeviceFile(root / "My Documents" / std::string(hostName.begin(), hostName.end()), data, size))
        return 0;
    TestModelExtender services;
    prepare(&services);
    VFile document;
    if (document.SetPath((std::u16string(u"\\My Documents\\") + name).c_str()) != kQelOk)
        return 0;
    Model* model = make();
    if (model->OpenWithServices(&document, &services) != kQelOk) {
        CloseModel(model);
        if (!FolderIsEmpty(root / "Temp"))
            abort(); // a failed open leaves no work file
        return 0;
    }
    const int slides = WalkSlides(model);
    if (slides < 0)
        abort(); // an open deck counts its slides
    uint16_t count = 0;
    if (model->InsertNewSlide() == kQelOk &&
        (model->GetSlideCount(&count, 0) != kQelOk || count != slides + 1 || model->Undo() != kQelOk ||
         model->GetSlideCount(&count, 0) != kQelOk || count != slides))
        abort(); // a new slide counts, and its undo takes it away
    VFile copy;
    const bool saved = copy.SetPath((std::u16string(u"\\My Documents\\") + copyName).c_str()) == kQelOk &&
                       model->SaveCopy(&copy) == kQelOk;
    CloseModel(model);
    if (!FolderIsEmpty(root / "Temp"))
        abort(); // a closed deck leaves no work file
    if (saved) {
        Model* again = make();
        if (again->OpenWithServices(&copy, &services) != kQelOk || WalkSlides(again) != slides)
            abort(); // a saved copy opens with the same slides
        CloseModel(again);
    }
    return 0;
}

} // namespace deckfuzz

}  // namespace vistrel
