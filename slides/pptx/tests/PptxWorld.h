// What the package tests of the Open XML slideshow model share: a device folder, the test platform with
// the platform library's inflating stream, a saved-state file, packages written or copied onto the device
// and opened with a name-indexed reader, and the work files read back from "\Temp".
#pragma once

#include "foundation/io/VFile.h"
#include "foundation/zip/UnzNameIndex.h"
#include "foundation/zip/ZipFileFuncs.h"
#include "foundation/zip/ZipWriter.h"
#include "platformlib/streams/VZlibStream.h"
#include "slides/model/SavedStateFile.h"
#include "third_party/minizip/ioapi.h"
#include "wince/testing/PythonPeer.h"
#include "wince/testing/TestSupport.h"
#include "appshell/workfiles/testing/TestModelExtender.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace vistrel {

struct ZipItem {
    std::string name;
    std::string data;
    int method = 8; // 0 stored
};

// Writes the entries as a zip archive at file's path (deflate level 6 or stored).
inline bool WriteZipFile(VFile* file, const std::vector<ZipItem>& items) {
    ZipVFileContext context{};
    context.file = file;
    ZipFileFuncs funcs{};
    ZipFileFuncsInitForVFile(&funcs, &context);
    ZipWriter* w = zipOpen2(kZipVFileMarker, APPEND_STATUS_CREATE, nullptr, &funcs);
    if (!w)
        return false;
    for (const auto& item : items) {
        ZipFileInfo info{};
        if (zipOpenNewFileInZip(w, item.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, item.method,
                                item.method ? 6 : 0) != ZIP_OK)
            return false;
        if (!item.data.empty() && zipWriteInFileInZip(w, item.data.data(), uint32_t(item.data.size())) != ZIP_OK)
            return false;
        if (zipCloseFileInZip(w) != ZIP_OK)
            return false;
    }
    return zipClose(w, nullptr) == ZIP_OK;
}

// The entries of a zip archive on the device as python's zipfile reads them: name -> bytes. False, with
// why, when python could not list them (the caller fails).
inline bool PythonZipEntries(const std::string& hostPath, std::vector<std::pair<std::string, std::string>>* out,
                             std::string* why = nullptr) {
    const std::string dir = ScratchDir() + "/pyzip";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string script = SourceDir() + "/slides/pptx/tests/zip_entries.py";
    std::string output;
    if (RunPython({script, hostPath, dir}, &output) != 0) {
        if (why)
            *why = "python3 could not list " + hostPath + ": " + output;
        return false;
    }
    std::ifstream list(dir + "/list.tsv");
    std::string line;
    out->clear();
    while (std::getline(list, line)) {
        const size_t tab = line.find('\t');
        std::string data;
        ReadHostFile(dir + "/" + line.substr(0, tab) + ".bin", data);
        out->emplace_back(line.substr(tab + 1), data);
    }
    return true;
}

class PptxWorld {
public:
    PptxWorld() {
        std::filesystem::create_directories(device.HostPath("/Temp"));
        std::filesystem::create_directories(device.HostPath("/My Documents"));
        extender.makeZlibStream = []() -> IQelStream* { return new (std::nothrow) VZlibStream(); };
        EXPECT_EQ(SavedStateFileOpen(&saved, &extender, kPrefix, true), kQelOk);
    }
    ~PptxWorld() {
        ClosePackage();
        (void)SavedStateFileClose(&saved, &extender, true);
    }

    static constexpr const char* kPrefix = "t";

    // The package at the device path "\My Documents\<name>", opened with a name-indexed reader.
    bool OpenPackage(const std::string& name) {
        ClosePackage();
        std::u16string path = u"\\My Documents\\";
        for (char c : name)
            path += char16_t(uint8_t(c));
        if (package.SetPath(path.c_str()) != kQelOk)
            return false;
        reader = ZipOpenVFileReader(&package, &packageContext, &packageFuncs);
        if (!reader)
            return false;
        (void)UnzBuildNameIndex(reader);
        return true;
    }
    bool WritePackage(const std::string& name, const std::vector<ZipItem>& items) {
        ClosePackage();
        std::u16string path = u"\\My Documents\\";
        for (char c : name)
            path += char16_t(uint8_t(c));
        VFile file;
        if (file.SetPath(path.c_str()) != kQelOk || file.Create() != kQelOk)
            return false;
        return WriteZipFile(&file, items) && OpenPackage(name);
    }
    bool CopyPackage(const std::string& hostPath, const std::string& name) {
        ClosePackage();
        std::error_code ec;
        std::filesystem::copy_file(hostPath, device.HostPath("/My Documents/" + name),
                                   std::filesystem::copy_options::overwrite_existing, ec);
        return !ec && OpenPackage(name);
    }
    void ClosePackage() {
        if (reader)
            unzClose(reader);
        reader = nullptr;
    }
    std::string PackageHostPath(const std::string& name) const { return device.HostPath("/My Documents/" + name); }
    std::string TempHostPath(const std::string& name) const { return device.HostPath("/Temp/" + std::string(kPrefix) + name); }
    std::string TempBytes(const std::string& name) const {
        std::string s;
        ReadHostFile(TempHostPath(name), s);
        return s;
    }
    bool TempExists(const std::string& name) const { return std::filesystem::exists(TempHostPath(name)); }

    TestDevice device;
    TestModelExtender extender;
    SavedStateFile saved;
    VFile package;
    unzFile reader = nullptr;
    ZipVFileContext packageContext{};
    ZipFileFuncs packageFuncs{};
};

// Reads a stream from its start to its end.
inline std::string ReadAll(IQelStream* stream, QelError* error = nullptr) {
    std::string out;
    QelError e = stream->Seek(0, kStreamSeekStart);
    char buffer[7000];
    while (e == kQelOk) {
        uint32_t got = 0;
        e = stream->Read(sizeof buffer, buffer, &got);
        if (got == 0)
            break;
        out.append(buffer, got);
    }
    if (error)
        *error = e;
    return out;
}

}  // namespace vistrel
