// The part-storage harness.
#include "slides/pptx/testing/PartsHarness.h"

#include "foundation/zip/UnzNameIndex.h"
#include "foundation/zip/ZipWriter.h"
#include "platformlib/streams/VZlibStream.h"
#include "slides/pptx/PartStreams.h"
#include "third_party/minizip/ioapi.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>

namespace vistrel {

namespace {

// A part kept as plain bytes, with no model of its content: Flush hands straight on to
// FlushBuffer, which is all the harness needs before it reads or releases the part's stream.
class HarnessPart : public DXmlDataObject {
public:
    QelError Flush() override { return FlushBuffer(); }
};

// Widens byte by byte with no UTF-8 decoding. The uint8_t cast matters where char is signed: byte
// 0xE9 becomes U+00E9, and without the cast it would become U+FFE9.
std::u16string DevicePath(const std::string& folder, const std::string& name) {
    std::u16string path;
    for (char c : folder + name)
        path += char16_t(uint8_t(c));
    return path;
}

// Rewinds first, so the result does not depend on where earlier reads or edits left the stream;
// the stream is left at its end. A read of zero bytes with no error is the end of the data. On an
// error, out holds what was read up to then.
QelError ReadStream(IQelStream* stream, std::string* out) {
    out->clear();
    QelError e = stream->Seek(0, kStreamSeekStart);
    char buffer[16384];
    while (!e) {
        uint32_t got = 0;
        e = stream->Read(sizeof buffer, buffer, &got);
        if (e || got == 0)
            break;
        out->append(buffer, got);
    }
    return e;
}

// The entry names of a zip archive in the temporary folder, or "(none)" / "(unreadable)".
std::string ArchiveNames(const std::string& name) {
    VFile file;
    if (file.SetPath(DevicePath("\\Temp\\", name).c_str()))
        return "(none)";
    bool exists = false;
    (void)file.Exists(&exists);
    if (!exists)
        return "(none)";
    // The reader works through file and context, so both must stay in scope until unzClose.
    ZipVFileContext context{};
    ZipFileFuncs funcs{};
    unzFile r = ZipOpenVFileReader(&file, &context, &funcs);
    if (!r)
        return "(empty or unreadable)";
    std::string names;
    for (int e = unzGoToFirstFile(r); e == UNZ_OK; e = unzGoToNextFile(r)) {
        char entry[300] = {};
        unz_file_info info{};
        if (unzGetCurrentFileInfo(r, &info, entry, sizeof entry, nullptr, 0, nullptr, 0) == UNZ_OK)
            names += std::string(names.empty() ? "" : " ") + entry;
    }
    unzClose(r);
    return names;
}

} // namespace

// The hook returns null when memory runs out, since it allocates with nothrow. It is set here
// because Start, Resume and Restore all pass the extender on to the saved state, the cache and the
// journal.
PartsHarness::PartsHarness(const std::string& name) : packageName(name) {
    extender.makeZlibStream = []() -> IQelStream* { return new (std::nothrow) VZlibStream(); };
}

// Takes things down in the reverse order of their set-up: parts before the cache that gave out
// their streams, the package reader after the cache that was given it, and the saved state last,
// since cache and journal were both opened on it. Errors are dropped, as a destructor cannot
// return them.
PartsHarness::~PartsHarness() {
    if (!started)
        return;
    (void)DropObjects();
    (void)cache.CloseAll(false, false);
    // A Start that failed before its last step leaves the journal unopened, while started is
    // already set.
    if (journal.IsOpen())
        (void)journal.Close(true);
    ClosePackage();
    (void)SavedStateFileClose(&saved, &extender, true);
}

// Can be called again: a reader still held is closed first. The package file and its context are
// members because the reader goes on using them after this returns.
QelError PartsHarness::OpenPackage() {
    ClosePackage();
    if (QelError e = package.SetPath(DevicePath("\\My Documents\\", packageName).c_str()))
        return e;
    reader = ZipOpenVFileReader(&package, &packageContext, &packageFuncs);
    if (!reader)
        return ssdmErrFileNotRecognized;
    (void)UnzBuildNameIndex(reader);
    return kQelOk;
}

// Clearing reader makes a second call do nothing. That happens in each Suspend and Resume pair:
// Suspend closes the reader, then OpenPackage calls this again.
void PartsHarness::ClosePackage() {
    if (reader)
        unzClose(reader);
    reader = nullptr;
}

// The order follows what each step takes: the cache needs the open package reader and the saved
// state, the journal needs the saved state. started is set as soon as the saved state is open, so
// that the destructor cleans up if a later step fails.
QelError PartsHarness::Start() {
    if (QelError e = SavedStateFileOpen(&saved, &extender, kPrefix, true))
        return e;
    started = true;
    if (QelError e = SavedStateFileSetDocState(&saved, kDocStateOpen))
        return e;
    if (QelError e = OpenPackage())
        return e;
    if (QelError e = cache.Init(&extender, &package, reader, &saved, kPrefix))
        return e;
    return journal.Open(&saved, &extender, nullptr, kPrefix, true);
}

// Ties the object to the journal at its present count: a part opened when the journal stands at 3
// changes is loaded with change number 3. On failure the stream still belongs to the caller, who
// must release it.
QelError PartsHarness::LoadObject(const std::string& name, OpenPart* part) {
    part->object = std::make_unique<HarnessPart>();
    PartLoadRequest r;
    r.stream = part->stream;
    r.changeNumber = journal.GetChangeCount();
    r.journal = &journal;
    r.cache = &cache;
    r.partName = name.c_str();
    return part->object->Load(r);
}

// Mode 1 asks for a part that can be edited, so success in that mode guarantees an entry in parts
// with an object. A part already open is left as it is: without an object it satisfies other modes
// but gives ssdmErrPartInUse for mode 1.
QelError PartsHarness::Open(const std::string& name, uint32_t mode) {
    auto found = parts.find(name);
    if (found != parts.end())
        return mode == 1 && !found->second.object ? ssdmErrPartInUse : kQelOk;
    OpenPart part;
    if (QelError e = cache.OpenPart(name.c_str(), mode, &part.stream))
        return e;
    // The stream decides whether an object is made, not the mode asked for, so a caller that did
    // not ask for mode 1 can still end up with one.
    if (part.stream->IsEditable()) {
        if (QelError e = LoadObject(name, &part)) {
            cache.ReleasePart(part.stream);
            return e;
        }
    } else if (mode == 1) {
        cache.ReleasePart(part.stream);
        return ssdmErrPartInUse; // opened read-only before: not upgraded
    }
    parts[name] = std::move(part);
    return kQelOk;
}

// A failed flush returns before the release, so the part stays open with its edits and the call
// can be repeated.
QelError PartsHarness::Release(const std::string& name) {
    auto found = parts.find(name);
    if (found == parts.end())
        return ssdmErrPartNotFound;
    if (found->second.object)
        if (QelError e = found->second.object->Flush())
            return e;
    cache.ReleasePart(found->second.stream);
    parts.erase(found);
    return kQelOk;
}

// Reaches only parts that have an object, and stops at the first error, so the parts after it are
// not called. Undo and Redo loop for themselves because their operations take an argument.
QelError PartsHarness::Broadcast(QelError (DXmlDataObject::*op)()) {
    for (auto& [name, part] : parts)
        if (part.object)
            if (QelError e = (part.object.get()->*op)())
                return e;
    return kQelOk;
}

QelError PartsHarness::Change(const std::vector<HarnessEdit>& edits) {
    // A new change cuts off whatever could still be redone. The objects drop their share first,
    // then the journal is trimmed; both must happen before BeginChange adds a new step.
    if (journal.CanRedo()) {
        if (QelError e = Broadcast(&DXmlDataObject::DiscardRedo))
            return e;
        if (QelError e = journal.TrimAfterReplay())
            return e;
    }
    if (QelError e = journal.BeginChange(1))
        return e;
    if (QelError e = Broadcast(&DXmlDataObject::StartChange))
        return e;
    // A part may get its object only here, after the StartChange broadcast. The broadcasts below
    // walk the parts afresh and so include it.
    for (const HarnessEdit& edit : edits) {
        if (QelError e = Open(edit.part, 1))
            return e;
        DXmlDataObject* object = parts[edit.part].object.get();
        // Edits run in order on the same buffer, so a position counts in the part as the earlier
        // edits left it. After 5 bytes are inserted at 10, what stood at 20 must be addressed as
        // 25.
        if (QelError e = object->Buffer()->Seek(0, edit.position))
            return e;
        QelError e = edit.insert ? object->InsertWithRecord(edit.bytes.data(), uint32_t(edit.bytes.size()))
                                 : object->DeleteWithRecord(edit.length);
        if (e)
            return e;
    }
    // Every part's chunk is complete on disk before the journal counts the change.
    if (QelError e = Broadcast(&DXmlDataObject::EndChange))
        return e;
    if (QelError e = Broadcast(&DXmlDataObject::FlushJournal))
        return e;
    if (QelError e = journal.EndChange())
        return e;
    return journal.FlushJournal();
}

// Undoes one whole action, which may span several changes. The search for parked parts walks a
// copy of the table, because Open works on the cache that owns the table and could alter it during
// the walk.
QelError PartsHarness::Undo() {
    // Every part with a change file takes part: parked ones are opened again.
    for (const auto& entry : std::vector<PartTableEntry>(cache.Table().begin(), cache.Table().end()))
        if (entry.state == kPartInArchive && !entry.stream && !entry.name.empty())
            if (QelError e = Open(entry.name, 1))
                return e;
    // Goes back one change at a time until it has undone the one that opened the action. For an
    // action of three changes the rounds undo the third, the second and the first, then stop.
    while (journal.CanUndo()) {
        // The journal steps first, so that the objects, which were given this journal at loading,
        // find it on the change they are to undo.
        if (QelError e = journal.StepBack())
            return e;
        for (auto& [name, part] : parts)
            if (part.object)
                if (QelError e = part.object->Undo(nullptr))
                    return e;
        // Must be read before ResetAfterReplay, while the journal still stands on the change just
        // replayed.
        const bool first = journal.Flags() & kGenericChangeOpensAction;
        if (QelError e = journal.ResetAfterReplay())
            return e;
        if (first)
            break;
    }
    return Broadcast(&DXmlDataObject::FlushJournal);
}

// The mirror of Undo: the parked parts are opened first, because the replay below reaches only
// parts with an object.
QelError PartsHarness::Redo() {
    for (const auto& entry : std::vector<PartTableEntry>(cache.Table().begin(), cache.Table().end()))
        if (entry.state == kPartInArchive && !entry.stream && !entry.name.empty())
            if (QelError e = Open(entry.name, 1))
                return e;
    while (journal.CanRedo()) {
        if (QelError e = journal.StepForward())
            return e;
        for (auto& [name, part] : parts)
            if (part.object)
                if (QelError e = part.object->Redo(nullptr))
                    return e;
        // Going forward, the action ends at the change that closes it, where Undo looks for the
        // one that opens it.
        const bool last = journal.Flags() & kGenericChangeClosesAction;
        if (QelError e = journal.ResetAfterReplay())
            return e;
        if (last)
            break;
    }
    return Broadcast(&DXmlDataObject::FlushJournal);
}

// Goes on after a failed flush so that every stream is given back and the map ends up empty. If
// several parts fail, the last error is the one returned.
QelError PartsHarness::DropObjects() {
    QelError last = kQelOk;
    for (auto& [name, part] : parts) {
        if (part.object)
            if (QelError e = part.object->Flush())
                last = e;
        cache.ReleasePart(part.stream);
    }
    parts.clear();
    return last;
}

// Flushes every part before anything is given up, so a failure here leaves all parts open. The
// part table is written next, while the parts are still held, because DropObjects then releases
// them.
QelError PartsHarness::Suspend() {
    for (auto& [name, part] : parts)
        if (part.object)
            if (QelError e = part.object->Flush())
                return e;
    if (QelError e = cache.WritePartTable())
        return e;
    if (QelError e = DropObjects())
        return e;
    if (QelError e = cache.CloseAll(true, false))
        return e;
    if (QelError e = cache.Destroy())
        return e;
    if (QelError e = journal.Close(false))
        return e;
    ClosePackage();
    if (QelError e = SavedStateFileSetDocState(&saved, kDocStateSuspended))
        return e;
    // started is cleared even if the close fails, which keeps the destructor from taking
    // everything down a second time. A failure before this point leaves it set, so the destructor
    // still does the work.
    QelError e = SavedStateFileClose(&saved, &extender, false);
    started = false;
    return e;
}

// Unlike Start, it opens the existing saved state and journal and sets the cache up from that
// state. No part is opened here: parts stays empty until Open, Undo or Redo fills it.
QelError PartsHarness::Resume() {
    if (QelError e = SavedStateFileOpen(&saved, &extender, kPrefix, false))
        return e;
    started = true;
    if (QelError e = SavedStateFileSetDocState(&saved, kDocStateOpen))
        return e;
    if (QelError e = OpenPackage())
        return e;
    if (QelError e = cache.InitFromSavedState(&extender, &package, reader, &saved, kPrefix))
        return e;
    return journal.Open(&saved, &extender, nullptr, kPrefix, false);
}

// Gathers the change files a crashed run left behind into one zip: a copy of the parked archive,
// if there is one, with the loose change files put in over it. The parked archive itself is only
// read. The path stays set in archive, so the caller can use the file and delete it.
QelError PartsHarness::BuildChangeArchive(VFile* archive) {
    std::string bytes;
    {
        VFile parked;
        if (QelError e = parked.SetPath(DevicePath("\\Temp\\", std::string(kPrefix) + kArchiveFileName).c_str()))
            return e;
        bool exists = false;
        (void)parked.Exists(&exists);
        if (exists) {
            if (QelError e = parked.Open(kVFileReadOnly))
                return e;
            uint32_t size = 0;
            (void)parked.GetSize(&size);
            bytes.resize(size);
            uint32_t got = 0;
            // An archive of size zero leaves bytes empty and is then treated like a missing one.
            QelError e = size ? parked.Read(size, bytes.data(), &got) : kQelOk;
            (void)parked.Close();
            if (e)
                return e;
        }
    }
    if (QelError e = archive->SetPath(DevicePath("\\Temp\\", std::string(kPrefix) + "changeArchive.qel").c_str()))
        return e;
    if (QelError e = archive->Create())
        return e;
    if (!bytes.empty()) {
        if (QelError e = archive->Open(kVFileReadWrite))
            return e;
        QelError e = archive->Write(uint32_t(bytes.size()), bytes.data(), nullptr);
        // Closed whether or not the write worked; the write's error takes precedence over the
        // close's.
        const QelError c = archive->Close();
        if (e || c)
            return e ? e : c;
    }
    std::vector<uint32_t> numbers;
    if (QelError e = SavedStateFileGetNumbers(&saved, &numbers))
        return e;
    ZipVFileContext context{};
    ZipFileFuncs funcs{};
    context.file = archive;
    ZipFileFuncsInitForVFile(&funcs, &context);
    // Adding to a zip needs an existing zip, and the file just created is empty unless parked
    // bytes were copied into it, hence the two modes.
    ZipWriter* w = zipOpen2(kZipVFileMarker, bytes.empty() ? APPEND_STATUS_CREATE : APPEND_STATUS_ADDINZIP, nullptr,
                            &funcs);
    if (!w)
        return ssdmErrFileNotRecognized;
    // The loose change files: newer than an archive entry of the same name (a part taken back, not yet
    // parked again). One shorter than its header was made by a change the crash interrupted before anything
    // of it was flushed; that change never reached the journal, so there is nothing in it to rescue.
    std::vector<std::pair<std::string, std::string>> loose;
    // A number listed twice would otherwise put two entries of the same name into the archive.
    std::set<uint32_t> seen;
    for (uint32_t n : numbers) {
        if (!seen.insert(n).second)
            continue;
        // A number whose file is missing or cannot be opened is passed over, not treated as an
        // error.
        const std::string name = PartChangeFileName(n);
        VFile file;
        bool exists = false;
        if (file.SetPath(DevicePath("\\Temp\\", kPrefix + name).c_str()) != kQelOk ||
            file.Exists(&exists) != kQelOk || !exists || file.Open(kVFileReadOnly) != kQelOk)
            continue;
        uint32_t size = 0, got = 0;
        (void)file.GetSize(&size);
        std::string change(size, '\0');
        if (size)
            (void)file.Read(size, change.data(), &got);
        (void)file.Close();
        if (size >= kChangeFileHeaderSize && got == size)
            loose.emplace_back(name, std::move(change));
    }
    // Entries of those names go first: the writer removes entries only before it adds any.
    if (!bytes.empty())
        for (const auto& item : loose)
            (void)ZipRemoveEntry(w, item.first.c_str());
    for (const auto& [name, change] : loose) {
        ZipFileInfo info{};
        // Method 8 is deflate and level 1 its fastest setting.
        if (zipOpenNewFileInZip(w, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 8, 1) != ZIP_OK ||
            zipWriteInFileInZip(w, change.data(), uint32_t(change.size())) != ZIP_OK || zipCloseFileInZip(w) != ZIP_OK) {
            (void)zipClose(w, nullptr);
            return ssdmErrFileNotRecognized;
        }
    }
    // Closing writes the zip's central directory, without which the entries cannot be found, so a
    // failure here fails the whole build.
    return zipClose(w, nullptr) == ZIP_OK ? kQelOk : ssdmErrFileNotRecognized;
}

// Rebuilds the document after a crash by replaying the journal over the package. The state is
// kDocStateRebuilding from the start and becomes kDocStateOpen only in the last call, so an error
// on the way leaves the document marked as rebuilding.
QelError PartsHarness::Restore() {
    if (QelError e = SavedStateFileOpen(&saved, &extender, kPrefix, false))
        return e;
    started = true;
    if (QelError e = SavedStateFileSetDocState(&saved, kDocStateRebuilding))
        return e;
    VFile changeArchive;
    // Comes before cache.Init, so the files are collected as the crashed run left them, before a
    // cache with the same prefix starts work.
    if (QelError e = BuildChangeArchive(&changeArchive))
        return e;
    if (QelError e = OpenPackage())
        return e;
    if (QelError e = cache.Init(&extender, &package, reader, &saved, kPrefix))
        return e;
    if (QelError e = cache.RestoreFromChangeArchive(&changeArchive))
        return e;
    if (QelError e = journal.Open(&saved, &extender, nullptr, kPrefix, false))
        return e;
    // Every part with change records needs its object before the replay starts, since the loop
    // below skips parts without one.
    for (const std::string& name : cache.ChangeRecordParts())
        if (QelError e = Open(name, 1))
            return e;
    // Replays to the end of the journal, without stopping where an action closes as Redo does.
    while (journal.CanRedo()) {
        if (QelError e = journal.StepForward())
            return e;
        for (auto& [name, part] : parts)
            if (part.object)
                if (QelError e = part.object->Redo(nullptr))
                    return e;
        if (QelError e = journal.ResetAfterReplay())
            return e;
    }
    if (QelError e = Broadcast(&DXmlDataObject::FlushJournal))
        return e;
    if (QelError e = journal.TrimAfterReplay())
        return e;
    // The cache lets go of the archive before its file is deleted and before changeArchive, a
    // local, goes out of scope.
    cache.ForgetChangeArchive();
    (void)changeArchive.DeleteFromDisk();
    return SavedStateFileSetDocState(&saved, kDocStateOpen);
}

// Needs an open package and moves the reader's current entry. Folder entries such as "ppt/slides/"
// are left out, as are names over kPartNameMax; the test of entry[0] keeps the index strlen - 1
// from wrapping on an empty name.
std::vector<std::string> PartsHarness::PackageParts() {
    std::vector<std::string> names;
    for (int e = unzGoToFirstFile(reader); e == UNZ_OK; e = unzGoToNextFile(reader)) {
        char entry[300] = {};
        unz_file_info info{};
        if (unzGetCurrentFileInfo(reader, &info, entry, sizeof entry, nullptr, 0, nullptr, 0) == UNZ_OK &&
            info.size_filename <= kPartNameMax && entry[0] && entry[strlen(entry) - 1] != '/')
            names.push_back(entry);
    }
    return names;
}

// For an open part the flush comes first, so the bytes include edits still in the object's buffer.
// Any other part is read through the cache without being entered in parts, and the archive reader
// is closed again whether or not the read worked.
QelError PartsHarness::PartBytes(const std::string& name, std::string* out) {
    auto found = parts.find(name);
    if (found != parts.end()) {
        if (found->second.object)
            if (QelError e = found->second.object->Flush())
                return e;
        return ReadStream(found->second.stream, out);
    }
    if (QelError e = cache.OpenArchiveReader())
        return e;
    IQelStream* stream = nullptr;
    QelError e = cache.OpenPartForRead(name.c_str(), &stream);
    if (!e) {
        e = ReadStream(stream, out);
        stream->Release();
    }
    cache.CloseArchiveReader();
    return e;
}

// Writes the storage state as text, so that two moments, such as before a change and after its
// undo, can be compared. It is not a pure read: PartBytes flushes the open objects.
std::string PartsHarness::Report() {
    std::ostringstream s;
    s << "part table:\n";
    const char* states[] = {"package", "archive", "idle", "in use"};
    for (size_t i = 0; i < cache.Table().size(); ++i) {
        const PartTableEntry& entry = cache.Table()[i];
        s << "  " << i << " " << (entry.state < 4 ? states[entry.state] : "?") << " flags " << entry.flags << " n "
          << entry.number << " " << (entry.name.empty() ? "(free)" : entry.name) << "\n";
    }
    s << "archive.qel: " << ArchiveNames(std::string(kPrefix) + kArchiveFileName) << "\n";
    s << "insertArchive.qel: " << ArchiveNames(std::string(kPrefix) + kInsertArchiveFileName) << "\n";
    s << "journal: " << journal.GetChangeCount() << " applied, undo " << journal.CanUndo() << ", redo "
      << journal.CanRedo() << "\n";
    // The names are collected in full before any part is read, because the cache was given the
    // same reader and its reads could move the entry the listing stands on.
    for (const std::string& name : PackageParts()) {
        std::string bytes;
        const QelError e = PartBytes(name, &bytes);
        // A part that cannot be read shows its error number in place of the hash, and the report
        // goes on.
        s << "  " << (e ? "error " + std::to_string(e) : HarnessSha256(bytes)) << "  " << name << "\n";
    }
    return s.str();
}

// ---- SHA-256 ----

namespace {

// One constant for each of the 64 rounds, in round order.
constexpr std::array<uint32_t, 64> kSha256Rounds = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Rotates right. n must lie between 1 and 31, since a shift by 32 is undefined; the calls here use
// 2 to 25. Rotate(1, 2) gives 0x40000000.
uint32_t Rotate(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

} // namespace

// Returns 64 lower-case hex digits. It pads a copy of the whole input, so it needs about that much
// memory again.
std::string HarnessSha256(const std::string& bytes) {
    uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::string m = bytes;
    const uint64_t bits = uint64_t(bytes.size()) * 8;
    // Padding is the byte 0x80, zeros up to 56 modulo 64, then 8 bytes of length, which always
    // fills whole blocks. A 3-byte input gets 52 zeros and makes one block of 64; a 56-byte input
    // has no room left for the length, gets 63 zeros and makes two.
    m.push_back(char(0x80));
    while (m.size() % 64 != 56)
        m.push_back('\0');
    // The length is in bits, taken before the padding, highest byte first: for 3 bytes it is 24,
    // so seven zero bytes and then 0x18.
    for (int i = 7; i >= 0; --i)
        m.push_back(char(bits >> (8 * i)));
    for (size_t block = 0; block < m.size(); block += 64) {
        uint32_t w[64];
        // Words are read highest byte first on any machine. The uint8_t casts stop a char above
        // 0x7F from spreading its sign bit over the rest of the word.
        for (int i = 0; i < 16; ++i)
            w[i] = uint32_t(uint8_t(m[block + 4 * i])) << 24 | uint32_t(uint8_t(m[block + 4 * i + 1])) << 16 |
                   uint32_t(uint8_t(m[block + 4 * i + 2])) << 8 | uint32_t(uint8_t(m[block + 4 * i + 3]));
        for (int i = 16; i < 64; ++i) {
            const uint32_t s0 = Rotate(w[i - 15], 7) ^ Rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const uint32_t s1 = Rotate(w[i - 2], 17) ^ Rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        // k is the eighth working variable, as h already names the running state.
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
        for (int i = 0; i < 64; ++i) {
            const uint32_t t1 = k + (Rotate(e, 6) ^ Rotate(e, 11) ^ Rotate(e, 25)) + ((e & f) ^ (~e & g)) +
                                kSha256Rounds[size_t(i)] + w[i];
            const uint32_t t2 = (Rotate(a, 2) ^ Rotate(a, 13) ^ Rotate(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            k = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        // Each block's result is added to the state the next one starts from, so blocks must be
        // taken in order. The sums wrap at 32 bits, as SHA-256 requires.
        h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += k;
    }
    // Each snprintf writes 8 digits and a terminator that the next one overwrites; the last
    // terminator lands in out[64], hence 65 bytes.
    char out[65];
    for (int i = 0; i < 8; ++i)
        snprintf(out + 8 * i, 9, "%08x", h[i]);
    return std::string(out, 64);
}

}  // namespace vistrel
