// The compound-file engine. The FAT, MiniFAT and directory are held in memory
// (they are bounded by the container's size) and written back sector by sector
// on Commit. Every number taken from the file is checked before use, and every
// walk over file data is bounded, so a damaged file ends in an error code.
#include "foundation/ole/OleCompound.h"

#include "foundation/base/ByteOrder.h"

#include <algorithm>
#include <cstring>

namespace {

// ReadHeader compares a file's first eight bytes with this table and CreateNew writes it, so both
// ends agree on one copy.
const uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
// The header lists the first 109 FAT sectors from offset 76, which fills its 512 bytes exactly: 76
// + 4 * 109 = 512. Further ones are listed in DIFAT sectors.
constexpr uint32_t kHeaderDifatEntries = 109;
constexpr uint32_t kMiniSectorSize = 64;
constexpr uint32_t kEntrySize = 128;
const uint8_t kZeros[65536] = {};

// Folds ASCII a to z and the Latin-1 letters 0xE0 to 0xFE, whose capitals lie 32 below: 0xE9
// becomes 0xC9. 0xF7 is left out because it is the division sign, not a letter. Units outside
// these two ranges compare as they stand.
char16_t UpperUnit(char16_t c) {
    if (c >= u'a' && c <= u'z') return char16_t(c - 32);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return char16_t(c - 32);
    return c;
}

// Stops at 32 units even when no zero is found, because the name field on disk is 64 bytes long.
size_t NameLength(const char16_t* s) {
    size_t n = 0;
    while (n < 32 && s[n]) ++n;
    return n;
}

// The format's order of sibling names: shorter first, then by upper-cased units.
int CompareNames(const char16_t* a, const char16_t* b) {
    size_t la = NameLength(a), lb = NameLength(b);
    if (la != lb) return la < lb ? -1 : 1;
    for (size_t i = 0; i < la; ++i) {
        // Names that differ only in case, such as "DATA" and "data", compare equal here. Lookup
        // relies on that, and so does AddEntry when it refuses a second entry of the same name.
        char16_t x = UpperUnit(a[i]), y = UpperUnit(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

// The field counts bytes with the terminator included, so "Root Entry" gives (10 + 1) * 2 = 22. A
// value of 2 is sound but means an empty name, which WalkDirectory deals with separately.
bool NameFieldSound(uint32_t field) { return field != 0 && field % 2 == 0 && field <= 64; }

void ParseEntry(const uint8_t* p, bool wideSizes, OleEntry* e) {
    // The raw bytes are kept beside the parsed fields. StoreEntry later overwrites only what is
    // parsed here, so the bytes between offsets 80 and 115 go back to the file unchanged.
    memcpy(e->raw, p, kEntrySize);
    // A sound length counts the name's units and its terminator. A length of 0,
    // odd or beyond the field tells nothing: the name then runs to its first zero
    // unit, never past the field.
    const uint32_t field = ReadU16LE(p + 64);
    const uint32_t units = NameFieldSound(field) ? field / 2 - 1 : 32;
    size_t n = 0;
    for (; n < units; ++n) {
        char16_t c = char16_t(ReadU16LE(p + 2 * n));
        if (!c) break;
        e->name[n] = c;
    }
    // Clearing up to index 32 guarantees a terminator even when all 32 units of the field are in
    // use.
    for (; n < 33; ++n) e->name[n] = 0;
    e->type = p[66];
    e->color = p[67];
    e->left = ReadU32LE(p + 68);
    e->right = ReadU32LE(p + 72);
    e->child = ReadU32LE(p + 76);
    e->start = ReadU32LE(p + 116);
    e->size = ReadU32LE(p + 120);
    // Version-3 files may carry junk in the high size word; version-4 sizes
    // beyond 32 bits are more than this engine can address.
    if (wideSizes && ReadU32LE(p + 124) != 0) e->size = 0xFFFFFFFF;
}

} // namespace

// ---- Opening ------------------------------------------------------------------

QelError OleCompound::Open(IOleByteIO* io, bool writable, std::unique_ptr<OleCompound>* out) {
    // The result is emptied first and filled only after every load has succeeded, so a caller
    // never receives a half-loaded engine. The io pointer is kept for all later reads and writes
    // and must outlive the engine.
    out->reset();
    std::unique_ptr<OleCompound> c(new (std::nothrow) OleCompound);
    if (!c) return oleErrMemoryAllocationErr;
    c->io_ = io;
    c->writable_ = writable;
    // The order matters: the header gives the sector size and start sectors, the FAT is needed to
    // follow the directory's chain and the MiniFAT's chain, and each step runs only if the one
    // before it succeeded.
    QelError e = c->ReadHeader();
    if (e == kQelOk) e = c->LoadFat();
    if (e == kQelOk) e = c->LoadDirectory();
    if (e == kQelOk) e = c->LoadMiniFat();
    if (e != kQelOk) return e;
    *out = std::move(c);
    return kQelOk;
}

QelError OleCompound::ReadHeader() {
    QelError e = io_->GetSize(&fileSize_);
    if (e != kQelOk) return e;
    if (fileSize_ < 8) return oleErrCorruptFile;
    // Short files are told apart by their signature. A 300-byte file that starts with it is a cut
    // compound file and gives oleErrUnexpectedEOF; one that does not is no compound file and gives
    // oleErrCorruptFile.
    uint32_t n = fileSize_ < 512 ? uint32_t(fileSize_) : 512;
    e = io_->ReadAt(0, header_, n);
    if (e != kQelOk) return e;
    if (memcmp(header_, kSignature, 8) != 0) return oleErrCorruptFile;
    if (n < 512) return oleErrUnexpectedEOF;
    major_ = uint16_t(ReadU16LE(header_ + 26));
    uint32_t sectorShift = ReadU16LE(header_ + 30);
    uint32_t miniShift = ReadU16LE(header_ + 32);
    // 512-byte sectors (version 3) and 4096-byte sectors (version 4) are read by
    // their shift; anything else is not a compound file we can trust.
    if ((sectorShift != 9 && sectorShift != 12) || miniShift != 6) return oleErrCorruptFile;
    sectorSize_ = 1u << sectorShift;
    // FAT, MiniFAT and DIFAT sectors are arrays of 4-byte numbers, so a 512-byte sector holds 128
    // of them and a 4096-byte sector 1024.
    perSector_ = sectorSize_ / 4;
    firstDirSector_ = ReadU32LE(header_ + 48);
    miniCutoff_ = ReadU32LE(header_ + 56);
    firstMiniFatSector_ = ReadU32LE(header_ + 60);
    // With 4096-byte sectors the header takes up a whole sector although only 512 bytes of it are
    // read. This check also keeps the sector count in LoadFat from going below zero.
    if (fileSize_ < sectorSize_) return oleErrUnexpectedEOF;
    return kQelOk;
}

QelError OleCompound::LoadFat() {
    // Counts the sectors after the header, with a partial last one included: at 512 bytes a
    // sector, 1536 bytes give 2 and 1537 bytes give 3. Valid sector numbers are therefore 0 to
    // fileSectors - 1.
    const uint64_t fileSectors = (fileSize_ + sectorSize_ - 1) / sectorSize_ - 1;
    uint32_t fatCount = ReadU32LE(header_ + 44);
    uint32_t difat = ReadU32LE(header_ + 68);
    // A FAT cannot have more sectors than the file. Checking this before the table is allocated
    // keeps a false count from asking for a huge amount of memory.
    if (fatCount > fileSectors) return oleErrCorruptFile;
    // Some writers leave the FAT count at 0 and list the FAT in the header only:
    // take the header's entries up to the first free one.
    if (fatCount == 0) {
        while (fatCount < kHeaderDifatEntries && ReadU32LE(header_ + 76 + 4 * fatCount) < fileSectors) ++fatCount;
        // The count found here differs from the one in the file, so the header is marked for
        // Commit to write the repaired number.
        headerDirty_ = fatCount != 0;
    }

    fatSectors_.clear();
    for (uint32_t i = 0; i < kHeaderDifatEntries && fatSectors_.size() < fatCount; ++i)
        fatSectors_.push_back(ReadU32LE(header_ + 76 + 4 * i));
    std::vector<uint8_t> sector(sectorSize_);
    // The header supplies up to 109 FAT sector numbers and each DIFAT sector supplies perSector_ -
    // 1 more, its last slot being the link to the next. With 512-byte sectors and 300 FAT sectors
    // that is 109 from the header, 127 from the first DIFAT sector and 64 from the second.
    while (fatSectors_.size() < fatCount) {
        if (difat == kOleEndOfChain || difat == kOleFreeSector) return oleErrCorruptFile;
        if (difat >= fileSectors) return oleErrUnexpectedEOF;
        // A DIFAT chain can never be longer than the sectors of the file.
        if (difatSectors_.size() >= fileSectors) return oleErrCorruptFile;
        QelError e = io_->ReadAt(SectorOffset(difat), sector.data(), sectorSize_);
        if (e != kQelOk) return e;
        difatSectors_.push_back(difat);
        for (uint32_t i = 0; i + 1 < perSector_ && fatSectors_.size() < fatCount; ++i)
            fatSectors_.push_back(ReadU32LE(sector.data() + 4 * i));
        difat = ReadU32LE(sector.data() + 4 * (perSector_ - 1));
    }
    fat_.assign(uint64_t(fatCount) * perSector_, kOleFreeSector);
    for (uint32_t i = 0; i < fatCount; ++i) {
        uint32_t s = fatSectors_[i];
        // The highest numbers are reserved marks, and one of them in the FAT list means the list
        // itself is wrong. An ordinary number past the end points at a sector the file no longer
        // has, so it is reported as a cut file.
        if (s >= fileSectors) return s >= kOleDifatSector ? oleErrCorruptFile : oleErrUnexpectedEOF;
        QelError e = io_->ReadAt(SectorOffset(s), sector.data(), sectorSize_);
        if (e != kQelOk) return e;
        for (uint32_t k = 0; k < perSector_; ++k) fat_[size_t(i) * perSector_ + k] = ReadU32LE(sector.data() + 4 * k);
    }
    fatDirty_.assign(fatCount, false);
    return kQelOk;
}

// Collects the sector numbers of one chain in order, for either table. A start of kOleEndOfChain
// gives an empty chain and success. Free and other reserved marks lie above any table index, so
// the range check turns them into oleErrCorruptFile. On an error the vector holds the part walked
// so far and must not be used.
QelError OleCompound::WalkChain(const std::vector<uint32_t>& table, uint32_t start, uint64_t limit,
                                std::vector<uint32_t>* out) const {
    out->clear();
    uint32_t s = start;
    while (s != kOleEndOfChain) {
        if (s >= table.size() || s >= limit) return oleErrCorruptFile;
        // A chain longer than its table has visited some entry twice: a loop.
        if (out->size() >= table.size()) return oleErrCorruptFile;
        out->push_back(s);
        s = table[s];
    }
    return kQelOk;
}

QelError OleCompound::LoadDirectory() {
    if (firstDirSector_ == kOleEndOfChain) return oleErrNoDirChain;
    QelError e = WalkChain(fat_, firstDirSector_, fat_.size(), &dirSectors_);
    if (e != kQelOk) return e;
    if (dirSectors_.empty()) return oleErrNoDirChain;
    // An entry takes 128 bytes, so a 512-byte sector holds 4 entries and a 4096-byte sector 32.
    // Entry n therefore lives in directory sector n / perDir, and Commit uses the same layout to
    // write it back.
    const uint32_t perDir = sectorSize_ / kEntrySize;
    const bool wide = sectorSize_ != 512;
    entries_.resize(dirSectors_.size() * perDir);
    std::vector<uint8_t> sector(sectorSize_);
    for (size_t i = 0; i < dirSectors_.size(); ++i) {
        e = io_->ReadAt(SectorOffset(dirSectors_[i]), sector.data(), sectorSize_);
        if (e != kQelOk) return e;
        for (uint32_t k = 0; k < perDir; ++k) ParseEntry(sector.data() + k * kEntrySize, wide, &entries_[i * perDir + k]);
    }
    dirDirty_.assign(dirSectors_.size(), false);
    // Entry 0 must be the root, since the directory walk starts there and the mini stream hangs
    // from it. Without it nothing can be found, so this fails the opening, while damage further
    // down the tree is only recorded.
    if (entries_[0].type != kOleTypeRoot) return oleErrCorruptFile;
    // The chain caches run parallel to entries_ and start out empty. Any code that lengthens
    // entries_ has to lengthen these as well, as AddEntry does.
    chains_.assign(entries_.size(), {});
    chainKnown_.assign(entries_.size(), false);
    wholeChecked_.assign(entries_.size(), false);
    WalkDirectory();
    return kQelOk;
}

QelError OleCompound::LoadMiniFat() {
    miniFat_.clear();
    miniFatSectors_.clear();
    if (firstMiniFatSector_ != kOleEndOfChain && firstMiniFatSector_ != kOleFreeSector) {
        QelError e = WalkChain(fat_, firstMiniFatSector_, fat_.size(), &miniFatSectors_);
        if (e != kQelOk) return e;
    } else {
        // A free mark in the header is treated as having no MiniFAT at all, and is normalised so
        // that one value stands for that case.
        firstMiniFatSector_ = kOleEndOfChain;
    }
    miniFat_.resize(miniFatSectors_.size() * perSector_);
    std::vector<uint8_t> sector(sectorSize_);
    for (size_t i = 0; i < miniFatSectors_.size(); ++i) {
        QelError e = io_->ReadAt(SectorOffset(miniFatSectors_[i]), sector.data(), sectorSize_);
        if (e != kQelOk) return e;
        for (uint32_t k = 0; k < perSector_; ++k) miniFat_[i * perSector_ + k] = ReadU32LE(sector.data() + 4 * k);
    }
    miniFatDirty_.assign(miniFatSectors_.size(), false);
    return kQelOk;
}

// ---- Directory ----------------------------------------------------------------

// Walks every storage's sibling tree once, without recursion, so that each entry
// is listed at most once. A link that leaves the directory or meets an entry
// seen before (a loop, or an entry two trees claim) ends only its own branch;
// an entry of no known type hides only itself, and its sibling links are still
// followed. Damaged files circulate, and their intact streams are worth
// reading.
void OleCompound::WalkDirectory() {
    const size_t count = entries_.size();
    children_.assign(count, {});
    dirDamaged_ = false;
    entriesLeftOut_ = 0;
    std::vector<bool> seen(count, false);
    // The root counts as seen from the start, so a link that leads back to it is reported as
    // damage instead of being followed.
    seen[0] = true;
    uint32_t hidden = 0;
    // Two stacks take the place of recursion: storages still to be opened, and nodes of the
    // sibling tree now being walked. An entry is expanded only when first seen and then pushes at
    // most two links, so the walk ends however the links are arranged.
    std::vector<uint32_t> storages{0}, nodes;
    while (!storages.empty()) {
        const uint32_t storage = storages.back();
        storages.pop_back();
        nodes.clear();
        if (entries_[storage].child != kOleNoStream) nodes.push_back(entries_[storage].child);
        while (!nodes.empty()) {
            const uint32_t n = nodes.back();
            nodes.pop_back();
            if (n >= count || seen[n]) {
                dirDamaged_ = true;
                continue;
            }
            seen[n] = true;
            OleEntry& e = entries_[n];
            if (e.type == kOleTypeStream || e.type == kOleTypeStorage) {
                children_[storage].push_back(n);
                if (e.type == kOleTypeStorage) storages.push_back(n);
                // Neither the colour nor a broken name length stops us reading the
                // entry, but a tree that holds them is not one to rewrite.
                if (e.color > 1 || !NameFieldSound(ReadU16LE(e.raw + 64))) dirDamaged_ = true;
                if (!e.name[0]) {
                    // A nameless entry is named by its number, so it can still be
                    // listed and opened.
                    dirDamaged_ = true;
                    // Digits come out lowest first and are copied back reversed, so entry 17 is
                    // named "#17". A 32-bit number has at most ten digits, which fits the name
                    // field easily. Only the parsed name changes, and since the directory is now
                    // marked damaged, Commit will not write it.
                    char16_t digits[12];
                    int k = 0;
                    for (uint32_t v = n; k == 0 || v; v /= 10) digits[k++] = char16_t(u'0' + v % 10);
                    e.name[0] = u'#';
                    for (int i = 0; i < k; ++i) e.name[1 + i] = digits[k - 1 - i];
                }
            } else {
                // Linked into the tree, so in use whatever its type byte says.
                dirDamaged_ = true;
                ++hidden;
            }
            // Pre-order: the node, its left subtree, then its right subtree.
            if (e.right != kOleNoStream) nodes.push_back(e.right);
            if (e.left != kOleNoStream) nodes.push_back(e.left);
        }
    }
    // Entries left unused by a sound tree's writer are its own business; once the
    // tree is damaged, every entry in use that is not listed is one we hid.
    if (dirDamaged_) {
        // The two parts cannot overlap: hidden counts entries that were reached but had an unknown
        // type, and the loop adds only entries never reached whose type says they are in use.
        entriesLeftOut_ = hidden;
        for (size_t i = 1; i < count; ++i)
            if (!seen[i] && entries_[i].type != kOleTypeUnused) ++entriesLeftOut_;
    }
}

// Hands out a copy of the list WalkDirectory built. AddEntry and DeleteStream edit their copy and
// pass it to RebuildTree, which replaces the stored lists through a new walk. An entry without
// children gives an empty list and success.
QelError OleCompound::Children(uint32_t storage, std::vector<uint32_t>* out) const {
    out->clear();
    if (storage >= entries_.size()) return oleErrNotFound;
    *out = children_[storage];
    return kQelOk;
}

QelError OleCompound::FindChildIgnoringCase(uint32_t storage, const char16_t* name, uint32_t* out) const {
    std::vector<uint32_t> children;
    QelError e = Children(storage, &children);
    if (e != kQelOk) return e;
    // Scans the listed children one by one instead of descending the tree by name order, so an
    // entry is still found when a damaged tree is out of order. If two children share a name, the
    // first in walk order is returned.
    for (uint32_t c : children) {
        if (CompareNames(entries_[c].name, name) == 0) {
            *out = c;
            return kQelOk;
        }
    }
    return oleErrNotFound;
}

// ---- Chains -------------------------------------------------------------------

bool OleCompound::IsMini(uint32_t entry, uint32_t size) const { return entry != 0 && size < miniCutoff_; }

void OleCompound::ForgetChains() {
    std::fill(chainKnown_.begin(), chainKnown_.end(), false);
    std::fill(wholeChecked_.begin(), wholeChecked_.end(), false);
    for (auto& c : chains_) c.clear();
    miniStreamKnown_ = false;
}

// Walks a stream's chain on first use and keeps it in chains_. The pointer handed out follows
// later growth or shrinking of that stream, because those change the same vector, but it goes
// stale once AddEntry enlarges chains_.
QelError OleCompound::StreamChain(uint32_t entry, const std::vector<uint32_t>** out) {
    if (entry >= entries_.size()) return oleErrNotFound;
    if (!chainKnown_[entry]) {
        const OleEntry& e = entries_[entry];
        // An empty stream has no chain whatever its start field holds, so that field is not
        // followed. The root is exempt: its sectors are the mini stream, and they are walked in
        // the FAT even if its size reads 0.
        if (e.size == 0 && entry != 0) {
            chains_[entry].clear();
        } else {
            const bool mini = IsMini(entry, e.size);
            QelError r = WalkChain(mini ? miniFat_ : fat_, e.start, mini ? miniFat_.size() : fat_.size(),
                                   &chains_[entry]);
            // A failed walk is not remembered as known, so the next call walks again and does not
            // hand out the partial chain.
            if (r != kQelOk) return r;
        }
        chainKnown_[entry] = true;
    }
    *out = &chains_[entry];
    return kQelOk;
}

// Returns the root's sectors, in which all mini sectors are packed. This cache is separate from
// chains_[0], so code that lengthens one must update or drop the other, as AllocateMiniSector
// does.
QelError OleCompound::MiniStreamChain(const std::vector<uint32_t>** out) {
    if (!miniStreamKnown_) {
        QelError e = WalkChain(fat_, entries_[0].start, fat_.size(), &miniStream_);
        if (e != kQelOk) return e;
        miniStreamKnown_ = true;
    }
    *out = &miniStream_;
    return kQelOk;
}

// Visits the file extents that hold stream bytes [pos, pos + count), merging
// neighbours, and calls fn(fileOffset, bufferOffset, length) for each.
template <typename Fn>
static QelError ForEachExtent(const std::vector<uint32_t>& chain, const std::vector<uint32_t>* miniStream,
                              uint32_t sectorSize, uint32_t pos, uint32_t count, Fn fn) {
    const uint32_t unit = miniStream ? kMiniSectorSize : sectorSize;
    uint64_t runStart = 0, runLength = 0, runBuffer = 0;
    uint32_t done = 0;
    while (done < count) {
        uint32_t p = pos + done;
        uint32_t index = p / unit;
        // A range that outruns its chain ends here. Extents already completed have been passed to
        // fn by then, so a caller that gets an error may have part of its data read or written.
        if (index >= chain.size()) return oleErrUnexpectedEOF;
        uint32_t within = p % unit;
        uint32_t n = std::min(unit - within, count - done);
        uint64_t fileOffset;
        if (miniStream) {
            // A mini sector is located in two steps, first in the mini stream and then in the
            // file. With 512-byte sectors, byte 10 of mini sector 9 is at 9 * 64 + 10 = 586 in the
            // mini stream, which is byte 74 of its sector index 1. If that is file sector 5, the
            // offset is (5 + 1) * 512 + 74 = 3146.
            uint64_t inMini = uint64_t(chain[index]) * kMiniSectorSize + within;
            uint64_t sectorIndex = inMini / sectorSize;
            if (sectorIndex >= miniStream->size()) return oleErrUnexpectedEOF;
            fileOffset = (uint64_t((*miniStream)[sectorIndex]) + 1) * sectorSize + inMini % sectorSize;
        } else {
            fileOffset = (uint64_t(chain[index]) + 1) * sectorSize + within;
        }
        // A piece that starts where the run ends joins it, which saves calls to fn. With 512-byte
        // sectors the chain 3, 4, 9 read whole gives two calls: 1024 bytes at 2048 for buffer
        // offset 0, then 512 bytes at 5120 for buffer offset 1024.
        if (runLength && runStart + runLength == fileOffset) {
            runLength += n;
        } else {
            if (runLength) {
                QelError e = fn(runStart, runBuffer, uint32_t(runLength));
                if (e != kQelOk) return e;
            }
            runStart = fileOffset;
            runLength = n;
            runBuffer = done;
        }
        done += n;
    }
    if (runLength) return fn(runStart, runBuffer, uint32_t(runLength));
    return kQelOk;
}

// A stream is handed out whole or not at all: a prefix of a cut stream would
// pass for the document's data.
QelError OleCompound::CheckWholeStream(uint32_t entry, const std::vector<uint32_t>& chain,
                                       const std::vector<uint32_t>* miniStream) const {
    const uint32_t size = entries_[entry].size;
    const uint32_t unit = miniStream ? kMiniSectorSize : sectorSize_;
    // Rounds up to whole units: 1000 bytes in 64-byte mini sectors need 16. A chain may be longer
    // than that, but not shorter.
    const uint64_t units = (uint64_t(size) + unit - 1) / unit;
    if (chain.size() < units) return oleErrUnexpectedEOF;
    for (uint64_t k = 0; k < units; ++k) {
        // Only the bytes in use have to lie inside the file. In the 1000-byte example the last
        // unit needs 1000 - 15 * 64 = 40 bytes, so a file cut in the slack behind them still gives
        // the whole stream.
        const uint64_t used = std::min<uint64_t>(unit, size - k * unit);
        uint64_t at;
        if (miniStream) {
            const uint64_t inMini = uint64_t(chain[k]) * kMiniSectorSize;
            if (inMini / sectorSize_ >= miniStream->size()) return oleErrUnexpectedEOF;
            at = SectorOffset((*miniStream)[inMini / sectorSize_]) + inMini % sectorSize_;
        } else {
            at = SectorOffset(chain[k]);
        }
        if (at + used > fileSize_) return oleErrUnexpectedEOF;
    }
    return kQelOk;
}

// Reads like a file: a position at or past the end succeeds with 0 bytes, and a count that passes
// the end is shortened. In a 100-byte stream, 20 bytes asked for at 90 give 10. The count is
// reported only on success; after an error the buffer may be partly filled and must be ignored.
// The root may be read too, which gives the raw mini stream.
QelError OleCompound::ReadStream(uint32_t entry, uint32_t pos, void* data, uint32_t count, uint32_t* got) {
    *got = 0;
    if (entry >= entries_.size()) return oleErrNotFound;
    const OleEntry& e = entries_[entry];
    if (e.type != kOleTypeStream && e.type != kOleTypeRoot) return oleErrNotAStream;
    if (pos >= e.size || count == 0) return kQelOk;
    if (count > e.size - pos) count = e.size - pos;
    const std::vector<uint32_t>* chain = nullptr;
    QelError r = StreamChain(entry, &chain);
    if (r != kQelOk) return r;
    const std::vector<uint32_t>* mini = nullptr;
    if (IsMini(entry, e.size)) {
        r = MiniStreamChain(&mini);
        if (r != kQelOk) return r;
    }
    // The check covers the whole stream, not just the range asked for, so it runs once and its
    // success is remembered. Otherwise reading a stream in small pieces would repeat it for every
    // piece.
    if (!wholeChecked_[entry]) {
        r = CheckWholeStream(entry, *chain, mini);
        if (r != kQelOk) return r;
        wholeChecked_[entry] = true;
    }
    auto* out = static_cast<uint8_t*>(data);
    r = ForEachExtent(*chain, mini, sectorSize_, pos, count, [&](uint64_t at, uint64_t buf, uint32_t n) {
        return io_->ReadAt(at, out + buf, n);
    });
    if (r != kQelOk) return r;
    *got = count;
    return kQelOk;
}

// ---- Allocation ---------------------------------------------------------------

QelError OleCompound::AllocateSector(uint32_t* out) {
    for (;;) {
        for (size_t i = freeHint_; i < fat_.size(); ++i) {
            if (fat_[i] == kOleFreeSector) {
                freeHint_ = uint32_t(i + 1);
                *out = uint32_t(i);
                return kQelOk;
            }
        }
        // No free sector: one more FAT sector, which describes itself as its first
        // entry, and a DIFAT sector after it when the FAT list outgrows the DIFAT.
        if (fat_.size() + 2 * perSector_ >= kOleDifatSector) return vfileErrOutOfStorageSpace;
        // The new FAT sector takes the first number it describes itself. With a full FAT of 128
        // entries, sector 128 becomes the FAT sector, and the next round of the loop hands out
        // 129.
        const uint32_t s = uint32_t(fat_.size());
        fat_.resize(fat_.size() + perSector_, kOleFreeSector);
        fatDirty_.push_back(true);
        fat_[s] = kOleFatSector;
        fatSectors_.push_back(s);
        // The header has room for 109 FAT sectors and each DIFAT sector for perSector_ - 1 more.
        // With 512-byte sectors the 110th FAT sector therefore brings the first DIFAT sector, and
        // the 237th the second, since 109 + 127 = 236.
        if (fatSectors_.size() > kHeaderDifatEntries + difatSectors_.size() * (perSector_ - 1)) {
            fat_[s + 1] = kOleDifatSector;
            difatSectors_.push_back(s + 1);
        }
        headerDirty_ = true;
        freeHint_ = s;
    }
}

// Adds sectors one at a time to the end of a chain, for streams, the directory, the MiniFAT and
// the mini stream alike. Each is marked as the end before its predecessor is linked to it. The
// start is written only if the chain was empty, and the caller must see that it gets stored. If
// allocation fails midway, the sectors added so far stay in the chain.
QelError OleCompound::AppendSectors(uint32_t* start, std::vector<uint32_t>* chain, uint32_t count, uint32_t) {
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t s = 0;
        QelError e = AllocateSector(&s);
        if (e != kQelOk) return e;
        fat_[s] = kOleEndOfChain;
        MarkFat(s);
        if (chain->empty()) {
            *start = s;
        } else {
            fat_[chain->back()] = s;
            MarkFat(chain->back());
        }
        chain->push_back(s);
    }
    return kQelOk;
}

QelError OleCompound::AllocateMiniSector(uint32_t* out) {
    uint32_t m = kOleFreeSector;
    for (size_t i = 0; i < miniFat_.size(); ++i) {
        if (miniFat_[i] == kOleFreeSector) {
            m = uint32_t(i);
            break;
        }
    }
    if (m == kOleFreeSector) {
        // One more MiniFAT sector, all of its entries free.
        m = uint32_t(miniFat_.size());
        QelError e = AppendSectors(&firstMiniFatSector_, &miniFatSectors_, 1, 0);
        if (e != kQelOk) return e;
        miniFat_.resize(miniFat_.size() + perSector_, kOleFreeSector);
        miniFatDirty_.push_back(true);
        headerDirty_ = true;
    }
    // The mini stream (the root's sectors) must reach the new mini sector.
    const std::vector<uint32_t>* ms = nullptr;
    QelError e = MiniStreamChain(&ms);
    if (e != kQelOk) return e;
    // With 512-byte sectors, mini sector 8 needs (8 + 1) * 64 = 576 bytes. If the mini stream has
    // one sector, 64 bytes are missing and one more sector is added.
    uint64_t needed = (uint64_t(m) + 1) * kMiniSectorSize;
    uint64_t have = uint64_t(miniStream_.size()) * sectorSize_;
    if (needed > have) {
        uint32_t more = uint32_t((needed - have + sectorSize_ - 1) / sectorSize_);
        e = AppendSectors(&entries_[0].start, &miniStream_, more, 0);
        // The new sectors went into miniStream_ only, so the root's other cached chain is out of
        // date and has to be walked again on next use.
        chainKnown_[0] = false;
        wholeChecked_[0] = false;
        if (e != kQelOk) return e;
        // The new room may be reused sectors: it reads as zeros from the start.
        for (size_t i = miniStream_.size() - more; i < miniStream_.size(); ++i) {
            e = ZeroSector(miniStream_[i]);
            if (e != kQelOk) return e;
        }
    }
    // The root's size must cover every mini sector in use, so it is raised to the full length of
    // its sectors. StoreEntry puts both size and start into the bytes that Commit writes.
    if (entries_[0].size < uint32_t(miniStream_.size()) * sectorSize_) {
        entries_[0].size = uint32_t(miniStream_.size()) * sectorSize_;
        StoreEntry(0);
    }
    miniFat_[m] = kOleEndOfChain;
    MarkMiniFat(m);
    *out = m;
    return kQelOk;
}

// Writes zeros in blocks of at most 65536 bytes: 200000 bytes take three full blocks and one of
// 3392.
QelError OleCompound::ZeroBytes(uint64_t offset, uint32_t count) {
    while (count) {
        uint32_t n = std::min<uint32_t>(count, sizeof(kZeros));
        QelError e = io_->WriteAt(offset, kZeros, n);
        if (e != kQelOk) return e;
        offset += n;
        count -= n;
    }
    return kQelOk;
}

QelError OleCompound::ZeroSector(uint32_t sector) {
    uint64_t at = SectorOffset(sector);
    // The length is asked for again because sectors may have been written since it was last noted,
    // and a stale value would make a sector inside the file look as if it lay past the end.
    QelError e = io_->GetSize(&fileSize_);
    if (e != kQelOk) return e;
    // Sectors past the end of the container read as zeros already.
    if (at >= fileSize_) return kQelOk;
    return ZeroBytes(at, sectorSize_);
}

// Adds units to a stream's chain and sets its start if it had none; the caller sets the size and
// stores the entry. StreamChain picks the table by the stored size and not by the mini argument,
// so ResizeStream has the chain loaded before it changes the size or kind.
QelError OleCompound::GrowChain(uint32_t entry, bool mini, uint32_t units) {
    const std::vector<uint32_t>* c = nullptr;
    QelError e = StreamChain(entry, &c);
    if (e != kQelOk) return e;
    std::vector<uint32_t>& chain = chains_[entry];
    OleEntry& en = entries_[entry];
    if (!mini) {
        e = AppendSectors(&en.start, &chain, units, 0);
        if (e != kQelOk) return e;
        miniStreamKnown_ = miniStreamKnown_ && entry != 0;
        return kQelOk;
    }
    for (uint32_t i = 0; i < units; ++i) {
        uint32_t m = 0;
        e = AllocateMiniSector(&m);
        if (e != kQelOk) return e;
        if (chain.empty()) {
            en.start = m;
        } else {
            miniFat_[chain.back()] = m;
            MarkMiniFat(chain.back());
        }
        chain.push_back(m);
    }
    return kQelOk;
}

// Cuts a chain down to keepUnits units. Shrinking a mini stream from 2000 to 1000 bytes keeps 16
// of 32 units and wipes 1024 bytes from offset 1024. The size is left to the caller, but the start
// is reset when nothing is kept.
QelError OleCompound::FreeTail(uint32_t entry, bool mini, uint32_t keepUnits) {
    const std::vector<uint32_t>* c = nullptr;
    QelError e = StreamChain(entry, &c);
    if (e != kQelOk) return e;
    std::vector<uint32_t>& chain = chains_[entry];
    const std::vector<uint32_t>* ms = nullptr;
    if (mini) {
        e = MiniStreamChain(&ms);
        if (e != kQelOk) return e;
    }
    // Freed space is wiped first, so no old content survives in the container.
    e = io_->GetSize(&fileSize_);
    if (e != kQelOk) return e;
    if (chain.size() > keepUnits) {
        const uint32_t unit = mini ? kMiniSectorSize : sectorSize_;
        const uint32_t from = keepUnits * unit;
        const uint32_t length = uint32_t((chain.size() - keepUnits) * unit);
        e = ForEachExtent(chain, ms, sectorSize_, from, length, [&](uint64_t at, uint64_t, uint32_t n) {
            // Wiping stops at the end of the file, since writing zeros beyond it would only make
            // the file longer.
            if (at >= fileSize_) return kQelOk;
            return ZeroBytes(at, uint32_t(std::min<uint64_t>(n, fileSize_ - at)));
        });
        if (e != kQelOk) return e;
    }
    std::vector<uint32_t>& table = mini ? miniFat_ : fat_;
    for (size_t i = keepUnits; i < chain.size(); ++i) {
        table[chain[i]] = kOleFreeSector;
        if (mini) {
            MarkMiniFat(chain[i]);
        } else {
            MarkFat(chain[i]);
            // The hint has to drop to the lowest freed sector, because AllocateSector never looks
            // below it and would grow the file instead of reusing the space.
            freeHint_ = std::min(freeHint_, chain[i]);
        }
    }
    if (chain.size() > keepUnits) chain.resize(keepUnits);
    if (keepUnits == 0) {
        entries_[entry].start = kOleEndOfChain;
    } else {
        // The last unit kept still points at one that is now free, so it must be marked as the end
        // or the next walk would fail.
        table[chain.back()] = kOleEndOfChain;
        if (mini)
            MarkMiniFat(chain.back());
        else
            MarkFat(chain.back());
    }
    return kQelOk;
}

// Writes into sectors the stream already has and never grows the chain. Null data writes zeros.
// The range may pass the stream's size into the slack of its last unit, but the size must already
// be the new one, because it decides between mini and regular sectors.
QelError OleCompound::WriteRaw(uint32_t entry, uint32_t pos, const void* data, uint32_t count) {
    if (count == 0) return kQelOk;
    const std::vector<uint32_t>* chain = nullptr;
    QelError e = StreamChain(entry, &chain);
    if (e != kQelOk) return e;
    const std::vector<uint32_t>* ms = nullptr;
    if (IsMini(entry, entries_[entry].size)) {
        e = MiniStreamChain(&ms);
        if (e != kQelOk) return e;
    }
    auto* in = static_cast<const uint8_t*>(data);
    return ForEachExtent(*chain, ms, sectorSize_, pos, count, [&](uint64_t at, uint64_t buf, uint32_t n) {
        QelError r = in ? io_->WriteAt(at, in + buf, n) : ZeroBytes(at, n);
        // CheckWholeStream measures against fileSize_, so bytes that have just lengthened the file
        // must be counted at once or reading them back would be refused.
        if (r == kQelOk && at + n > fileSize_) fileSize_ = at + n;
        return r;
    });
}

// ---- Resizing and writing -----------------------------------------------------

QelError OleCompound::ResizeStream(uint32_t entry, uint32_t newSize) {
    if (!writable_) return vfileErrReadOnly;
    if (dirDamaged_) return oleErrCorruptFile;
    if (entry == 0 || entry >= entries_.size() || entries_[entry].type != kOleTypeStream) return oleErrNotAStream;
    wholeChecked_[entry] = false;
    OleEntry& en = entries_[entry];
    const uint32_t oldSize = en.size;
    if (newSize == oldSize) return kQelOk;
    // Kind 0 is empty, 1 uses mini sectors and 2 regular ones. With the cutoff of 4096 that
    // CreateNew writes, 4095 bytes are kind 1 and 4096 bytes kind 2.
    auto kind = [&](uint32_t s) { return s == 0 ? 0 : IsMini(entry, s) ? 1 : 2; };
    const int oldKind = kind(oldSize), newKind = kind(newSize);
    // Rounds up to whole units: 1000 bytes of kind 1 take 16 mini sectors, and 5000 bytes of kind
    // 2 take 10 sectors of 512.
    auto units = [&](uint32_t s, int k) {
        uint32_t u = k == 1 ? kMiniSectorSize : sectorSize_;
        return uint32_t((uint64_t(s) + u - 1) / u);
    };
    const std::vector<uint32_t>* chain = nullptr;
    QelError e = StreamChain(entry, &chain);
    if (e != kQelOk) return e;
    // Content that was cut off (or never had a chain) cannot be carried over.
    if (oldKind != 0 && chain->size() < units(oldSize, oldKind)) return oleErrCorruptFile;

    uint32_t zeroFrom = oldSize;
    if (oldKind != newKind) {
        // Moving across the cutoff: the kept bytes go to a chain of the new kind.
        const uint32_t keep = std::min(oldSize, newSize);
        // The kept bytes are copied into memory before the old chain goes, because FreeTail wipes
        // what it frees.
        std::vector<uint8_t> kept(keep);
        uint32_t got = 0;
        if (keep) {
            e = ReadStream(entry, 0, kept.data(), keep, &got);
            if (e != kQelOk) return e;
        }
        if (oldKind != 0) {
            e = FreeTail(entry, oldKind == 1, 0);
            if (e != kQelOk) return e;
        }
        en.size = 0;
        chains_[entry].clear();
        if (newKind != 0) {
            e = GrowChain(entry, newKind == 1, units(newSize, newKind));
            if (e != kQelOk) return e;
        }
        // The new size must be set before WriteRaw, which would otherwise look up the sectors of a
        // regular chain as mini sectors, or the reverse.
        en.size = newSize;
        e = WriteRaw(entry, 0, kept.data(), keep);
        if (e != kQelOk) return e;
        zeroFrom = keep;
    } else if (newSize < oldSize) {
        // The surplus is cut off while the old chain is still complete, and only then does the
        // size drop. Both sizes are of the same kind here, so one unit length serves for both.
        e = FreeTail(entry, newKind == 1, units(newSize, newKind));
        if (e != kQelOk) return e;
        en.size = newSize;
        zeroFrom = newSize;
    } else {
        uint32_t need = units(newSize, newKind);
        if (need > chain->size()) {
            e = GrowChain(entry, newKind == 1, need - uint32_t(chain->size()));
            if (e != kQelOk) return e;
        }
        en.size = newSize;
    }
    if (newKind == 0) en.start = kOleEndOfChain;
    StoreEntry(entry);
    // New bytes and the slack after the last byte read as zeros.
    if (newKind != 0) {
        // Growing from 1000 to 1010 bytes in mini sectors needs no new unit, but bytes 1000 to
        // 1023 are zeroed. When the kind has changed, zeroing starts behind the bytes carried
        // over.
        uint32_t unit = newKind == 1 ? kMiniSectorSize : sectorSize_;
        uint64_t end = uint64_t(units(newSize, newKind)) * unit;
        if (end > zeroFrom) {
            e = WriteRaw(entry, zeroFrom, nullptr, uint32_t(end - zeroFrom));
            if (e != kQelOk) return e;
        }
    }
    return kQelOk;
}

QelError OleCompound::WriteStream(uint32_t entry, uint32_t pos, const void* data, uint32_t count) {
    if (!writable_) return vfileErrReadOnly;
    if (dirDamaged_) return oleErrCorruptFile;
    if (entry == 0 || entry >= entries_.size() || entries_[entry].type != kOleTypeStream) return oleErrNotAStream;
    if (count == 0) return kQelOk;
    if (!data) return generalErrInvalidParameter;
    // Sizes are 32-bit, so the sum is formed in 64 bits first. Past this check, pos + count cannot
    // wrap.
    if (uint64_t(pos) + count > 0xFFFFFFFFull) return vfileErrOutOfStorageSpace;
    // Writing past the end grows the stream first, and a gap reads as zeros: 50 bytes at 300 in a
    // 100-byte stream make it 350 long, with zeros from 100 to 299. Writing inside the stream
    // never shortens it.
    if (pos + count > entries_[entry].size) {
        QelError e = ResizeStream(entry, pos + count);
        if (e != kQelOk) return e;
    }
    return WriteRaw(entry, pos, data, count);
}

// ---- Directory changes --------------------------------------------------------

void OleCompound::StoreEntry(uint32_t index) {
    OleEntry& e = entries_[index];
    uint8_t* p = e.raw;
    size_t n = NameLength(e.name);
    memset(p, 0, 64);
    for (size_t i = 0; i < n; ++i) WriteU16LE(p + 2 * i, e.name[i]);
    WriteU16LE(p + 64, e.type == kOleTypeUnused ? 0 : uint32_t((n + 1) * 2));
    p[66] = e.type;
    p[67] = e.color;
    WriteU32LE(p + 68, e.left);
    WriteU32LE(p + 72, e.right);
    WriteU32LE(p + 76, e.child);
    WriteU32LE(p + 116, e.start);
    WriteU32LE(p + 120, e.size);
    // The high size word is set to zero, since sizes here never exceed 32 bits. That also drops
    // junk a version-3 file may have carried there.
    WriteU32LE(p + 124, 0);
    MarkEntry(index);
}

void OleCompound::ClearEntry(uint32_t index) {
    OleEntry& e = entries_[index];
    memset(&e, 0, sizeof e);
    // Zero is a valid entry number, the root's, so the links of an unused entry must hold
    // kOleNoStream instead.
    e.left = e.right = e.child = kOleNoStream;
    e.start = 0;
    StoreEntry(index);
    if (index < chainKnown_.size()) {
        chainKnown_[index] = false;
        wholeChecked_[index] = false;
        chains_[index].clear();
    }
}

// Rebuilds a storage's sibling tree from the full list of its members: sort by name, make the
// middle one the root, and do the same with each half. Every link and colour is set afresh, so a
// member left out of the list is no longer reachable. Child links of the members stay as they are,
// which keeps the contents of nested storages.
QelError OleCompound::RebuildTree(uint32_t storage, const std::vector<uint32_t>& members) {
    std::vector<uint32_t> sorted = members;
    std::sort(sorted.begin(), sorted.end(),
              [&](uint32_t a, uint32_t b) { return CompareNames(entries_[a].name, entries_[b].name) < 0; });
    // A balanced tree: every empty link sits on the last two levels, so with the
    // deepest level red and all else black it is a valid red-black tree.
    struct Span {
        size_t lo, hi;
        uint32_t parent;
        int side; // 0 root, 1 left, 2 right
        uint32_t depth;
    };
    std::vector<Span> work{{0, sorted.size(), kOleNoStream, 0, 0}};
    std::vector<uint32_t> depth(sorted.size());
    uint32_t maxDepth = 0;
    entries_[storage].child = kOleNoStream;
    while (!work.empty()) {
        Span s = work.back();
        work.pop_back();
        if (s.lo >= s.hi) continue;
        size_t mid = (s.lo + s.hi) / 2;
        uint32_t node = sorted[mid];
        OleEntry& e = entries_[node];
        e.left = e.right = kOleNoStream;
        depth[mid] = s.depth;
        maxDepth = std::max(maxDepth, s.depth);
        if (s.side == 0)
            entries_[storage].child = node;
        else if (s.side == 1)
            entries_[s.parent].left = node;
        else
            entries_[s.parent].right = node;
        work.push_back({s.lo, mid, node, 1, s.depth + 1});
        work.push_back({mid + 1, s.hi, node, 2, s.depth + 1});
    }
    // A perfect tree has 1, 3, 7 and so on members, and all its nodes are black. Otherwise the
    // deepest level is red: four members put index 2 at the top, 1 and 3 below it, and 0 alone at
    // depth 2, so only index 0 is red.
    const bool perfect = ((sorted.size() + 1) & sorted.size()) == 0;
    for (size_t i = 0; i < sorted.size(); ++i) {
        entries_[sorted[i]].color = (!perfect && depth[i] == maxDepth) ? 0 : 1;
        StoreEntry(sorted[i]);
    }
    StoreEntry(storage);
    // The lists in children_ still show the old tree. The walk has to come after StoreEntry,
    // because it checks the name length in the raw bytes.
    WalkDirectory();
    return kQelOk;
}

QelError OleCompound::AddEntry(uint32_t storage, const char16_t* name, uint8_t type, uint32_t* out) {
    if (!writable_) return vfileErrReadOnly;
    if (dirDamaged_) return oleErrCorruptFile;
    if (storage >= entries_.size() ||
        (entries_[storage].type != kOleTypeRoot && entries_[storage].type != kOleTypeStorage))
        return oleErrNotFound;
    if (type != kOleTypeStream && type != kOleTypeStorage) return generalErrInvalidParameter;
    size_t n = 0;
    // A name may have 1 to 31 units, which leaves room for the terminator in the 32-unit field.
    // The four characters refused here may not occur in an entry name.
    while (name[n]) {
        if (n >= 31 || name[n] == u'/' || name[n] == u'\\' || name[n] == u':' || name[n] == u'!')
            return generalErrInvalidParameter;
        ++n;
    }
    if (n == 0) return generalErrInvalidParameter;
    std::vector<uint32_t> children;
    QelError e = Children(storage, &children);
    if (e != kQelOk) return e;
    for (uint32_t c : children)
        if (CompareNames(entries_[c].name, name) == 0) return oleErrStreamWithSameNameExists;

    uint32_t index = kOleNoStream;
    // The first unused slot is taken, from 1 on because 0 is the root. Only when there is none
    // does the directory grow by a sector, which gives 4 new entries at 512 bytes or 32 at 4096.
    for (uint32_t i = 1; i < entries_.size() && index == kOleNoStream; ++i)
        if (entries_[i].type == kOleTypeUnused) index = i;
    if (index == kOleNoStream) {
        // A copy is enough: the directory has at least one sector, so AppendSectors links behind
        // it and leaves the start alone.
        uint32_t dirStart = firstDirSector_;
        e = AppendSectors(&dirStart, &dirSectors_, 1, 0);
        if (e != kQelOk) return e;
        const uint32_t perDir = sectorSize_ / kEntrySize;
        index = uint32_t(entries_.size());
        entries_.resize(entries_.size() + perDir);
        chains_.resize(entries_.size());
        chainKnown_.resize(entries_.size(), false);
        wholeChecked_.resize(entries_.size(), false);
        dirDirty_.push_back(true);
        // The other entries of the new sector are written out too, so they need proper empty links
        // and not just zeros.
        for (uint32_t i = index; i < entries_.size(); ++i) ClearEntry(i);
        headerDirty_ = true;
    }
    // The reference is taken only now because the resize above may have moved entries_.
    OleEntry& en = entries_[index];
    memset(&en, 0, sizeof en);
    memcpy(en.name, name, n * sizeof(char16_t));
    en.type = type;
    en.color = 1;
    en.left = en.right = en.child = kOleNoStream;
    en.start = type == kOleTypeStream ? kOleEndOfChain : 0;
    en.size = 0;
    chainKnown_[index] = false;
    wholeChecked_[index] = false;
    chains_[index].clear();
    children.push_back(index);
    e = RebuildTree(storage, children);
    if (e != kQelOk) return e;
    *out = index;
    return kQelOk;
}

QelError OleCompound::DeleteStream(uint32_t storage, uint32_t entry) {
    if (!writable_) return vfileErrReadOnly;
    if (dirDamaged_) return oleErrCorruptFile;
    std::vector<uint32_t> children;
    QelError e = Children(storage, &children);
    if (e != kQelOk) return e;
    auto it = std::find(children.begin(), children.end(), entry);
    if (it == children.end()) return oleErrNotFound;
    if (entries_[entry].type != kOleTypeStream) return oleErrNotAStream;
    // Emptying the stream comes first, while the entry still has its type and chain: it wipes the
    // content and frees the sectors. If that fails, for instance because the content was cut off,
    // the entry stays in the tree.
    e = ResizeStream(entry, 0);
    if (e != kQelOk) return e;
    children.erase(it);
    ClearEntry(entry);
    return RebuildTree(storage, children);
}

// ---- Writing back -------------------------------------------------------------

QelError OleCompound::Commit() {
    // Nothing can have changed in a damaged file (every change is refused), and
    // not even the header's own repairs are written into it.
    if (!writable_ || dirDamaged_) return kQelOk;
    // A file opened for writing but left unchanged is not touched.
    auto anyDirty = [](const std::vector<bool>& v) { return std::find(v.begin(), v.end(), true) != v.end(); };
    if (!headerDirty_ && !anyDirty(fatDirty_) && !anyDirty(miniFatDirty_) && !anyDirty(dirDirty_)) return kQelOk;
    std::vector<uint8_t> sector(sectorSize_);
    // Sector i of a table holds the entries from i * perSector_ on. A flag is dropped only after
    // its sector has been written, so a failed write leaves it set.
    auto writeTable = [&](const std::vector<uint32_t>& table, const std::vector<uint32_t>& sectors,
                          std::vector<bool>& dirty) -> QelError {
        for (size_t i = 0; i < sectors.size(); ++i) {
            if (!dirty[i]) continue;
            for (uint32_t k = 0; k < perSector_; ++k) WriteU32LE(sector.data() + 4 * k, table[i * perSector_ + k]);
            QelError e = io_->WriteAt(SectorOffset(sectors[i]), sector.data(), sectorSize_);
            if (e != kQelOk) return e;
            dirty[i] = false;
        }
        return kQelOk;
    };
    QelError e = writeTable(fat_, fatSectors_, fatDirty_);
    if (e == kQelOk) e = writeTable(miniFat_, miniFatSectors_, miniFatDirty_);
    if (e != kQelOk) return e;

    const uint32_t perDir = sectorSize_ / kEntrySize;
    for (size_t i = 0; i < dirSectors_.size(); ++i) {
        if (!dirDirty_[i]) continue;
        for (uint32_t k = 0; k < perDir; ++k) memcpy(sector.data() + k * kEntrySize, entries_[i * perDir + k].raw, kEntrySize);
        e = io_->WriteAt(SectorOffset(dirSectors_[i]), sector.data(), sectorSize_);
        if (e != kQelOk) return e;
        dirDirty_[i] = false;
    }

    if (headerDirty_) {
        for (size_t d = 0; d < difatSectors_.size(); ++d) {
            for (uint32_t k = 0; k + 1 < perSector_; ++k) {
                // Continues the numbering after the header's 109 entries. With 512-byte sectors
                // the first DIFAT sector covers indexes 109 to 235 and the second starts at 236.
                // Slots past the last FAT sector are filled with the free mark.
                size_t index = kHeaderDifatEntries + d * (perSector_ - 1) + k;
                WriteU32LE(sector.data() + 4 * k, index < fatSectors_.size() ? fatSectors_[index] : kOleFreeSector);
            }
            WriteU32LE(sector.data() + 4 * (perSector_ - 1),
                       d + 1 < difatSectors_.size() ? difatSectors_[d + 1] : kOleEndOfChain);
            e = io_->WriteAt(SectorOffset(difatSectors_[d]), sector.data(), sectorSize_);
            if (e != kQelOk) return e;
        }
    }
    WriteU32LE(header_ + 44, uint32_t(fatSectors_.size()));
    WriteU32LE(header_ + 48, dirSectors_.empty() ? kOleEndOfChain : dirSectors_[0]);
    // Version-3 files do not use the count of directory sectors, so it is written only for the
    // larger sector size.
    if (sectorSize_ != 512) WriteU32LE(header_ + 40, uint32_t(dirSectors_.size()));
    WriteU32LE(header_ + 60, miniFatSectors_.empty() ? kOleEndOfChain : miniFatSectors_[0]);
    WriteU32LE(header_ + 64, uint32_t(miniFatSectors_.size()));
    WriteU32LE(header_ + 68, difatSectors_.empty() ? kOleEndOfChain : difatSectors_[0]);
    WriteU32LE(header_ + 72, uint32_t(difatSectors_.size()));
    for (uint32_t i = 0; i < kHeaderDifatEntries; ++i)
        WriteU32LE(header_ + 76 + 4 * i, i < fatSectors_.size() ? fatSectors_[i] : kOleFreeSector);
    e = io_->WriteAt(0, header_, 512);
    if (e != kQelOk) return e;
    headerDirty_ = false;

    // The container reaches the end of its last sector in use, so every sector
    // the FAT names is whole.
    uint64_t last = 0;
    for (size_t i = fat_.size(); i > 0; --i) {
        if (fat_[i - 1] != kOleFreeSector) {
            last = i;
            break;
        }
    }
    // Adds the header's sector to the ones in use. With 512-byte sectors and sector 2 the last in
    // use, last is 3 and the file must be 2048 bytes long; what is missing is filled with zeros.
    uint64_t need = (last + 1) * sectorSize_;
    e = io_->GetSize(&fileSize_);
    if (e == kQelOk && fileSize_ < need) {
        e = ZeroBytes(fileSize_, uint32_t(need - fileSize_));
        if (e == kQelOk) fileSize_ = need;
    }
    return e;
}

// Writes the smallest valid container and opens it through the normal path, so a new file passes
// the same checks as any other. It consists of three 512-byte blocks: the header, sector 0 with
// the FAT, and sector 1 with the directory.
QelError OleCompound::CreateNew(IOleByteIO* io, std::unique_ptr<OleCompound>* out) {
    out->reset();
    std::vector<uint8_t> skeleton(1536, 0);
    uint8_t* h = skeleton.data();
    memcpy(h, kSignature, 8);
    WriteU16LE(h + 24, 0x003E);
    WriteU16LE(h + 26, 3);
    WriteU16LE(h + 28, 0xFFFE);
    WriteU16LE(h + 30, 9);
    WriteU16LE(h + 32, 6);
    WriteU32LE(h + 44, 1);
    WriteU32LE(h + 48, 1);
    WriteU32LE(h + 56, 4096);
    WriteU32LE(h + 60, kOleEndOfChain);
    WriteU32LE(h + 68, kOleEndOfChain);
    WriteU32LE(h + 76, 0);
    for (uint32_t i = 1; i < kHeaderDifatEntries; ++i) WriteU32LE(h + 76 + 4 * i, kOleFreeSector);
    uint8_t* fat = h + 512;
    // The FAT describes both sectors in use: sector 0 is the FAT itself, and sector 1 is a
    // directory chain of one sector. The other 126 entries are free.
    WriteU32LE(fat, kOleFatSector);
    WriteU32LE(fat + 4, kOleEndOfChain);
    for (uint32_t i = 2; i < 128; ++i) WriteU32LE(fat + 4 * i, kOleFreeSector);
    uint8_t* dir = h + 1024;
    const char16_t* root = u"Root Entry";
    for (int i = 0; root[i]; ++i) WriteU16LE(dir + 2 * i, root[i]);
    WriteU16LE(dir + 64, 22);
    dir[66] = kOleTypeRoot;
    dir[67] = 0;
    // All four entries of the directory sector get empty links, the three unused ones included,
    // for the same reason as in ClearEntry.
    for (int k = 0; k < 4; ++k) {
        uint8_t* en = dir + k * kEntrySize;
        WriteU32LE(en + 68, kOleNoStream);
        WriteU32LE(en + 72, kOleNoStream);
        WriteU32LE(en + 76, kOleNoStream);
    }
    // The root starts without a mini stream; AllocateMiniSector gives it sectors when the first
    // small stream needs them.
    WriteU32LE(dir + 116, kOleEndOfChain);
    QelError e = io->WriteAt(0, skeleton.data(), uint32_t(skeleton.size()));
    if (e != kQelOk) return e;
    return Open(io, true, out);
}
