// A harness over the package part cache, the part objects and the model's change journal, standing in for
// the model where the storage is tested alone: parts opened read-only or editable, byte edits grouped in
// changes, undo, redo, parts released and parked, a suspended document resumed, and a crashed run restored
// from the change archive the harness builds the way the model does. The randomized tests and the
// pptxparts tool drive it. Work files live in the device's "\Temp" under the prefix "h".
#pragma once

#include "foundation/io/VFile.h"
#include "foundation/zip/ZipFileFuncs.h"
#include "slides/model/SavedStateFile.h"
#include "slides/pptx/DXmlDataObject.h"
#include "slides/pptx/DXmlGenericChange.h"
#include "slides/pptx/PackagePartCache.h"
#include "third_party/minizip/unzip.h"
#include "appshell/workfiles/testing/TestModelExtender.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vistrel {

class DXmlStream;

struct HarnessEdit {
    std::string part;
    bool insert = true;
    uint32_t position = 0;
    std::string bytes;   // inserted
    uint32_t length = 0; // deleted
};

class PartsHarness {
public:
    // The package is the device file "\My Documents\<name>" (already there).
    explicit PartsHarness(const std::string& packageName);
    ~PartsHarness();

    [[nodiscard]] QelError Start();
    // One change of the model: every edit recorded in its part.
    [[nodiscard]] QelError Change(const std::vector<HarnessEdit>& edits);
    [[nodiscard]] QelError Undo();
    [[nodiscard]] QelError Redo();
    bool CanUndo() { return journal.CanUndo(); }
    bool CanRedo() { return journal.CanRedo(); }
    // mode 0 read-only, 1 editable.
    [[nodiscard]] QelError Open(const std::string& part, uint32_t mode);
    // The part object goes; the stream is released to the cache.
    [[nodiscard]] QelError Release(const std::string& part);
    [[nodiscard]] QelError FlushIdle() { return cache.FlushIdleParts(); }
    [[nodiscard]] QelError Suspend();
    [[nodiscard]] QelError Resume();
    // After a crashed run: the change archive, the cache rebuilt from it and the journal replayed.
    [[nodiscard]] QelError Restore();
    // The part's bytes as the document holds them now.
    [[nodiscard]] QelError PartBytes(const std::string& part, std::string* out);
    // Every entry name of the package.
    std::vector<std::string> PackageParts();
    // The part table, the archives' entries and every part's SHA-256.
    std::string Report();

    PackagePartCache& Cache() { return cache; }
    DXmlGenericChange& Journal() { return journal; }
    TestModelExtender& Extender() { return extender; }
    static constexpr const char* kPrefix = "h";

private:
    struct OpenPart {
        DXmlStream* stream = nullptr;
        std::unique_ptr<DXmlDataObject> object; // null for a read-only part
    };
    [[nodiscard]] QelError OpenPackage();
    void ClosePackage();
    [[nodiscard]] QelError LoadObject(const std::string& name, OpenPart* part);
    [[nodiscard]] QelError DropObjects();
    [[nodiscard]] QelError Broadcast(QelError (DXmlDataObject::*op)());
    [[nodiscard]] QelError BuildChangeArchive(VFile* archive);

    std::string packageName;
    TestModelExtender extender;
    SavedStateFile saved;
    VFile package;
    unzFile reader = nullptr;
    ZipVFileContext packageContext{};
    ZipFileFuncs packageFuncs{};
    PackagePartCache cache;
    DXmlGenericChange journal;
    std::map<std::string, OpenPart> parts;
    bool started = false;
};

// SHA-256 of bytes, as lower-case hexadecimal.
std::string HarnessSha256(const std::string& bytes);

}  // namespace vistrel
