// The part storage under random use, against plain byte vectors: insertions and deletions of up to 5,000
// bytes in changes, undo, redo, parts released and parked, suspend and resume, on corpus parts; then runs
// killed at random points (between operations and in the middle of a write) and restored from a change
// archive: the parts hold the bytes of the last ended change.
#include "slides/pptx/testing/PartsHarness.h"
#include "slides/pptx/tests/PptxWorld.h"
#include "wince/Files.h"

#include <csignal>
#include <random>

namespace vistrel {

namespace {

// The document as plain bytes, with the changes that undo and redo step over.
struct Model {
    // One edit of a change together with what is needed to take it back. A step handed out by the
    // script has an empty removed until Apply runs; an insertion needs none, since its own bytes
    // tell the length to erase.
    struct Step {
        HarnessEdit edit;
        std::string removed; // the bytes a deletion took
    };
    std::map<std::string, std::string> bytes;
    // Two stacks of whole changes with the latest at the back. An undo moves a change from done to
    // undone and a redo moves it back.
    std::vector<std::vector<Step>> done, undone;

    // Runs the edits front to back, because a position counts in the bytes as the earlier edits of
    // the same change left them. Steps are taken by pointer since a deletion stores the bytes it
    // takes; a redo comes through here too and stores them afresh.
    void Apply(std::vector<Step>* steps) {
        for (Step& s : *steps) {
            std::string& b = bytes[s.edit.part];
            if (s.edit.insert) {
                b.insert(s.edit.position, s.edit.bytes);
            } else {
                s.removed = b.substr(s.edit.position, s.edit.length);
                b.erase(s.edit.position, s.edit.length);
            }
        }
    }
    // Goes back to front, so that a position meets the same bytes it was chosen for. With an
    // insertion at 10 followed by a deletion at 12, the deleted bytes must return at 12 before the
    // insertion at 10 is erased.
    void Unapply(const std::vector<Step>& steps) {
        for (auto s = steps.rbegin(); s != steps.rend(); ++s) {
            std::string& b = bytes[s->edit.part];
            if (s->edit.insert)
                b.erase(s->edit.position, s->edit.bytes.size());
            else
                b.insert(s->edit.position, s->removed);
        }
    }
};

// A failed operation prints this as a number, from 0 for Change to 4 for Suspend.
enum class Op { Change, Undo, Redo, Release, Suspend };

// The operations of one run, chosen from the model alone so that a second process can follow them.
class Script {
public:
    // Equal seeds, names in equal order and equal start bytes give the same sequence of
    // operations, which is what lets a parent process recompute what its killed child did.
    Script(uint32_t seed, std::vector<std::string> names, const std::map<std::string, std::string>& start)
        : rng(seed), parts(std::move(names)) {
        model.bytes = start;
    }
    // Picks the next operation and carries it out on the model before returning, so the model is
    // one step ahead until the caller has run the operation on the harness. Sets edits for a
    // Change and part for a Release; the other kinds leave both alone.
    Op Next(std::vector<HarnessEdit>* edits, std::string* part) {
        const uint32_t roll = rng() % 100;
        // A roll that finds its stack empty falls through to the tests below. On the first call
        // nothing can be undone or redone, so rolls 0 to 29 all end as a Release; from 34 up the
        // roll makes a Change.
        if (roll < 12 && !model.done.empty())
            return Step(Op::Undo);
        if (roll < 20 && !model.undone.empty())
            return Step(Op::Redo);
        if (roll < 30) {
            *part = parts[rng() % parts.size()];
            return Op::Release;
        }
        if (roll < 34)
            return Op::Suspend;
        edits->clear();
        std::vector<Model::Step> steps;
        const uint32_t count = 1 + rng() % 3;
        // A scratch copy that takes the edits as they are drawn, so that the second and third get
        // positions valid after the ones before. The model itself must stay untouched here, since
        // Apply below runs the same edits on it.
        std::map<std::string, std::string> after = model.bytes;
        for (uint32_t i = 0; i < count; ++i) {
            HarnessEdit e;
            e.part = parts[rng() % parts.size()];
            std::string& b = after[e.part];
            // An empty part has nothing to delete, so it gets an insertion; this also keeps the
            // deletion branch from taking a remainder by zero.
            e.insert = b.empty() || rng() % 2;
            // Three times in four the length is 1 to 40 bytes, otherwise 1 to 5000.
            const uint32_t length = 1 + rng() % (rng() % 4 == 0 ? 5000 : 40);
            if (e.insert) {
                // The extra 1 lets an insertion land right behind the last byte.
                e.position = uint32_t(rng() % (b.size() + 1));
                for (uint32_t k = 0; k < length; ++k)
                    e.bytes.push_back(char('a' + rng() % 26));
                b.insert(e.position, e.bytes);
            } else {
                e.position = uint32_t(rng() % b.size());
                // Cuts the deletion at the end of the part: 40 bytes at position 95 of 100 become
                // 5. As position lies below the size, at least one byte goes.
                e.length = std::min<uint32_t>(length, uint32_t(b.size() - e.position));
                b.erase(e.position, e.length);
            }
            edits->push_back(e);
            steps.push_back({e, ""});
        }
        model.Apply(&steps);
        model.done.push_back(std::move(steps));
        // A fresh change makes the undone ones unreachable, as their positions belong to bytes
        // that no longer exist in that form.
        model.undone.clear();
        return Op::Change;
    }
    Model model;

private:
    // The change has to be unapplied or applied while it is still on its stack, before it is moved
    // to the other one. Next has checked that the stack is not empty.
    Op Step(Op op) {
        if (op == Op::Undo) {
            model.Unapply(model.done.back());
            model.undone.push_back(std::move(model.done.back()));
            model.done.pop_back();
        } else {
            model.Apply(&model.undone.back());
            model.done.push_back(std::move(model.undone.back()));
            model.undone.pop_back();
        }
        return op;
    }
    std::mt19937 rng;
    std::vector<std::string> parts;
};

QelError RunOperation(PartsHarness* h, Op op, const std::vector<HarnessEdit>& edits, const std::string& part) {
    switch (op) {
    case Op::Change:
        return h->Change(edits);
    case Op::Undo:
        return h->Undo();
    case Op::Redo:
        return h->Redo();
    // The script may name a part that is not open, so that error counts as success, and the idle
    // flush follows in either case.
    case Op::Release: {
        QelError e = h->Release(part);
        if (e == ssdmErrPartNotFound)
            e = kQelOk; // not open
        return e ? e : h->FlushIdle();
    }
    // Resume follows at once, so the next operation finds the harness running again.
    case Op::Suspend: {
        QelError e = h->Suspend();
        return e ? e : h->Resume();
    }
    }
    return kQelOk;
}

class PartsHarnessTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(device.HostPath("/Temp"));
        std::filesystem::create_directories(device.HostPath("/My Documents"));
    }
    // Copies a corpus package onto the device and reads the XML parts the runs edit (the largest few).
    bool Package(const std::string& corpusName, size_t count) {
        const std::string path = CorpusPath("ooxml/pptx/" + corpusName);
        if (path.empty() || !std::filesystem::exists(path))
            return false;
        std::filesystem::copy_file(path, device.HostPath("/My Documents/p.pptx"),
                                   std::filesystem::copy_options::overwrite_existing);
        std::vector<std::pair<std::string, std::string>> entries;
        if (!PythonZipEntries(path, &entries))
            return false;
        // With the entries in falling order of size, the loop below can take the first ones that
        // end in .xml.
        std::sort(entries.begin(), entries.end(),
                  [](const auto& a, const auto& b) { return a.second.size() > b.second.size(); });
        names.clear();
        start.clear();
        for (const auto& [name, bytes] : entries)
            if (names.size() < count && name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0) {
                names.push_back(name);
                start[name] = bytes;
            }
        return names.size() == count;
    }
    void Check(PartsHarness* h, const Model& model, const char* when) {
        for (const auto& [name, bytes] : model.bytes) {
            std::string now;
            ASSERT_EQ(h->PartBytes(name, &now), kQelOk) << when << " " << name;
            // Compares inside ASSERT_TRUE so that a mismatch prints the two sizes instead of whole
            // parts.
            ASSERT_TRUE(now == bytes) << when << " " << name << ": " << now.size() << " bytes, expected "
                                      << bytes.size();
        }
    }

public:
    std::string TempDir() const { return device.HostPath("/Temp"); }

protected:
    TestDevice device;
    std::vector<std::string> names;
    std::map<std::string, std::string> start;
};

TEST_F(PartsHarnessTest, RandomEditsUndoRedoParkingAndSuspendMatchPlainBytes) {
    for (const char* corpus : {"sample.pptx", "shapes.pptx", "SampleShow.pptx"}) {
        SCOPED_TRACE(corpus);
        if (!Package(corpus, 4))
            GTEST_SKIP() << "no corpus or python3";
        PartsHarness h("p.pptx");
        ASSERT_EQ(h.Start(), kQelOk);
        // Seeding from the file name gives the packages different sequences.
        Script script(uint32_t(std::hash<std::string>()(corpus)), names, start);
        for (int i = 0; i < 70; ++i) {
            std::vector<HarnessEdit> edits;
            std::string part;
            const Op op = script.Next(&edits, &part);
            ASSERT_EQ(RunOperation(&h, op, edits, part), kQelOk) << "operation " << i << " kind " << int(op);
            // Compares after operations 6, 13, 20 and so on, and also right after a suspend and
            // resume.
            if (i % 7 == 6 || op == Op::Suspend)
                Check(&h, script.model, "after an operation");
        }
        Check(&h, script.model, "at the end");
    }
}

// Runs a script in a child that dies at a random point; the parent restores and compares. The child
// reports the operations it completed through a pipe (the number, before and after each commit).
void KilledRun(PartsHarnessTest* t, uint32_t seed, bool midWrite, const std::vector<std::string>& names,
               const std::map<std::string, std::string>& start, const std::function<void(PartsHarness*, const Model&, const char*)>& check) {
    // Draws the point of death apart from the script's own generator, so the parent can replay the
    // script without knowing it. The run completes 5 to 34 operations before the kill or the
    // arming of the failing write.
    std::mt19937 pick(seed);
    const int operations = 5 + int(pick() % 30);
    const unsigned failingWrite = 1 + pick() % 400;
    // The child notes each operation it completed in a host file: the last number there is where it died.
    const std::string progress = ScratchDir() + "/harness-progress-" + std::to_string(seed);
    // A file left by an earlier run would otherwise be read as this child's progress if the child
    // died before opening it.
    std::filesystem::remove(progress);
    // Empties the stdio buffers so that the child does not inherit pending output and print it a
    // second time.
    fflush(nullptr);
    const int code = RunInChild([&] {
        std::ofstream done(progress, std::ios::binary);
        PartsHarness h("p.pptx");
        if (h.Start())
            EndChild(3);
        Script script(seed, names, start);
        for (int i = 0;; ++i) {
            std::vector<HarnessEdit> edits;
            std::string part;
            const Op op = script.Next(&edits, &part);
            // The operation has been drawn but not run. A kill here falls between two operations;
            // with midWrite the run goes on until the injected exit stops it, perhaps several
            // operations later.
            if (i == operations) {
                if (midWrite)
                    WinceInjectExitAtWrite(failingWrite, 9);
                else
                    raise(SIGKILL);
            }
            if (RunOperation(&h, op, edits, part))
                EndChild(4);
            const int32_t completed = i + 1;
            // Flushed after each operation, since a killed process loses what is still in the
            // stream's buffer.
            if (!done.write(reinterpret_cast<const char*>(&completed), sizeof completed).flush())
                EndChild(5);
            if (i > operations + 40)
                raise(SIGKILL); // the injected write never came
        }
    });
    int32_t completed = 0, n = 0;
    {
        std::ifstream done(progress, std::ios::binary);
        // Reads into n and copies only whole numbers, so a torn last one leaves completed at the
        // number before it.
        while (done.read(reinterpret_cast<char*>(&n), sizeof n))
            completed = n;
    }
    // 128 + SIGKILL is the kill and 9 the injected exit. The child's own failures end with 3 for
    // the start, 4 for an operation and 5 for the progress file.
    ASSERT_TRUE(code == 128 + SIGKILL || code == 9) << "child " << code;
    // The state after `completed` operations, or after the next one if the run died after committing it.
    Script follow(seed, names, start);
    std::vector<Model> candidates;
    // The model is stored before Next moves it on. With completed at 5, the turns 5 and 6 store
    // the states after five and after six operations.
    for (int i = 0; i <= completed + 1; ++i) {
        if (i >= completed)
            candidates.push_back(follow.model);
        std::vector<HarnessEdit> edits;
        std::string part;
        (void)follow.Next(&edits, &part);
    }
    PartsHarness h("p.pptx");
    const QelError restored = h.Restore();
    ASSERT_EQ(restored, kQelOk) << "after " << completed << " operations";
    std::string failures;
    for (size_t c = 0; c < candidates.size(); ++c) {
        // One candidate has to match in all its parts; a mix of parts from before and after a
        // change matches neither.
        bool same = true;
        for (const auto& [name, bytes] : candidates[c].bytes) {
            std::string now;
            if (h.PartBytes(name, &now) != kQelOk || now != bytes)
                same = false;
        }
        if (same)
            return;
    }
    // Reached when neither candidate matched; comparing with the first one again makes the test
    // fail with the name and sizes of a differing part.
    check(&h, candidates[0], "restored");
    (void)t;
}

TEST_F(PartsHarnessTest, KilledRunsAreRestoredToTheLastEndedChange) {
    if (!Package("sample.pptx", 3))
        GTEST_SKIP() << "no corpus or python3";
    for (uint32_t seed = 1; seed <= 16; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // Clears the work files of the previous seed, so that Restore finds those of this seed's
        // child.
        for (const char* folder : {"/Temp"}) {
            std::filesystem::remove_all(device.HostPath(folder));
            std::filesystem::create_directories(device.HostPath(folder));
        }
        // Even seeds die in a write, odd ones between operations. The comparison goes in as a
        // lambda because Check is protected and KilledRun is a free function.
        KilledRun(this, seed, seed % 2 == 0, names, start,
                  [this](PartsHarness* h, const Model& m, const char* when) { Check(h, m, when); });
        // A failed ASSERT in KilledRun leaves just that function, so the loop has to stop itself.
        if (HasFatalFailure())
            return;
    }
}

} // namespace

namespace {

// A journal cut short anywhere (a record cut in the middle included) replays the whole records it still
// holds, and the parts' later chunks are not replayed.
TEST_F(PartsHarnessTest, AJournalCutAnywhereReplaysItsWholeRecords) {
    if (!Package("sample.pptx", 2))
        GTEST_SKIP() << "no corpus or python3";
    std::mt19937 rng(7);
    Model replay;
    replay.bytes = start;
    // Indexed by the number of changes replayed: after[0] is the start and after[3] the state with
    // all three.
    std::vector<Model> after = {replay};
    std::vector<std::vector<HarnessEdit>> changes;
    for (int c = 0; c < 3; ++c) {
        std::vector<Model::Step> steps;
        for (int k = 0; k < 2; ++k) {
            HarnessEdit e;
            e.part = names[rng() % names.size()];
            const std::string& b = replay.bytes[e.part];
            e.insert = k == 0;
            if (e.insert) {
                e.position = uint32_t(rng() % (b.size() + 1));
                // The first change inserts a run of a, the second of b, the third of c, which
                // tells them apart in a part's bytes.
                e.bytes = std::string(1 + rng() % 3000, char('a' + c));
            } else {
                e.position = uint32_t(rng() % b.size());
                e.length = std::min<uint32_t>(1 + rng() % 2000, uint32_t(b.size() - e.position));
            }
            // Applied at once, so that the deletion is placed in bytes that already hold the
            // insertion of the same change.
            std::vector<Model::Step> one = {{e, ""}};
            replay.Apply(&one);
            steps.push_back(one[0]);
        }
        std::vector<HarnessEdit> edits;
        for (auto& st : steps)
            edits.push_back(st.edit);
        changes.push_back(edits);
        after.push_back(replay);
    }
    fflush(nullptr);
    const int code = RunInChild([&] {
        PartsHarness h("p.pptx");
        if (h.Start())
            EndChild(3);
        for (auto& edits : changes)
            if (h.Change(edits))
                EndChild(4);
        // Dies without running the harness's destructor, which leaves the work files as the last
        // change left them.
        raise(SIGKILL);
    });
    ASSERT_EQ(code, 128 + SIGKILL);
    const std::string temp = device.HostPath("/Temp");
    const std::string saved = ScratchDir() + "/journal-cut";
    std::filesystem::remove_all(saved);
    std::filesystem::copy(temp, saved, std::filesystem::copy_options::recursive);
    const uint32_t full = uint32_t(std::filesystem::file_size(saved + "/hGenericChange.qel"));
    // Three changes of two edits make three records, so a record stands for a whole change. The
    // index into after below rests on this.
    ASSERT_EQ(full, 3 * kGenericChangeRecordSize);
    // Steps by 9, and by 1 from multiples of 29: 0, 1, 10, 19 and on to 145, then 146. The single
    // steps shift the stride, so the cuts fall at varied offsets within a record.
    for (uint32_t length = 0; length <= full; length += length % 29 == 0 ? 1 : 9) {
        SCOPED_TRACE("journal of " + std::to_string(length) + " bytes");
        // Starts from the saved folder each time. Lengths grow, and resize_file would fill a
        // journal cut earlier with zeros instead of bringing its bytes back.
        std::filesystem::remove_all(temp);
        std::filesystem::copy(saved, temp, std::filesystem::copy_options::recursive);
        std::filesystem::resize_file(temp + "/hGenericChange.qel", length);
        PartsHarness h("p.pptx");
        const QelError e = h.Restore();
        // Restore may refuse a cut journal with this error, and then there is nothing to compare.
        if (e == ssdmErrInvalidChangeData)
            continue;
        ASSERT_EQ(e, kQelOk);
        // The division drops a partial record: one byte short of two records gives 1, the state
        // after the first change.
        Check(&h, after[length / kGenericChangeRecordSize], "restored");
    }
}

} // namespace

}  // namespace vistrel
