// Every model and view call of an editing run fails in turn, once with a view error and once with a
// failure of the storage: the controller never keeps half a document, a view error is mended by the
// re-layout, a full storage refuses the call and keeps the document as its work files hold it, any other
// failure closes the document but keeps its work files, from which the document comes back, and a
// failure while loading leaves nothing behind.
#include "word/app/controller/tests/ControllerRun.h"
#include "word/app/controller/tests/FailingParts.h"

#include <gtest/gtest.h>

namespace scribon {

namespace {

std::vector<std::string> ModelWorkFiles(ControllerViewWorld& w) {
    std::vector<std::string> names;
    for (const std::string& name : w.WorkFiles())
        if (name.rfind("$QL", 0) != 0)
            names.push_back(name);
    return names;
}

struct SweepOp {
    const char* what;
    std::function<QelError(ControllerViewWorld&, ControllerRun&, DocumentId*)> run;
};

std::vector<SweepOp> SweepOps(const std::string& name, const char* skip) {
    std::vector<SweepOp> ops;
    ops.push_back({"load", [name](ControllerViewWorld& w, ControllerRun&, DocumentId* id) {
                       return w.Load(name, id);
                   }});
    ControllerRun steps;
    for (size_t i = 0; i < steps.Steps().size(); ++i) {
        if (skip && std::string(steps.Steps()[i].what) == skip)
            continue;
        ops.push_back({"step", [i](ControllerViewWorld& w, ControllerRun& r, DocumentId*) {
                           return r.Steps()[i].run(w.controller);
                       }});
    }
    auto add = [&ops](const char* what, std::function<QelError(DWordDocController&)> f) {
        ops.push_back(
            {what, [f](ControllerViewWorld& w, ControllerRun&, DocumentId*) { return f(w.controller); }});
    };
    add("pen", [](DWordDocController& c) {
        QelError e = c.OnPenDown(0, 1, 0, PenPoint{30, 5}, 0);
        if (e == kQelOk)
            e = c.OnPenMove(nullptr, 1, 0, PenPoint{60, 5}, 0);
        return e ? e : c.OnPenUp(0, 1, 0, PenPoint{60, 5}, 0);
    });
    add("page", [](DWordDocController& c) { return c.ScrollPage(1, 0x7fff7fff); });
    add("thumb", [](DWordDocController& c) { return c.ScrollToVerticalPosition(0, 0x7fff7fff); });
    add("rect", [](DWordDocController& c) { return c.SetViewRect(ViewRect{0, 0, 240, 300}); });
    add("pixels", [](DWordDocController& c) { return c.ViewCommand1(1, 20, 0x7fff7fff); });
    add("split", [](DWordDocController& c) { return c.SplitWindow(); });
    add("switch", [](DWordDocController& c) { return c.SwitchPane(); });
    add("close panes", [](DWordDocController& c) { return c.CloseOtherPanes(); });
    add("caret", [](DWordDocController& c) { return c.MoveCaret(1, 0); });
    add("reformat", [](DWordDocController& c) { return c.Reformat(); });
    add("save", [](DWordDocController& c) { return c.Save(nullptr); });
    ops.push_back({"suspend and reopen", [name](ControllerViewWorld& w, ControllerRun&, DocumentId* id) {
                       QelError e = w.controller.Suspend();
                       return e ? e : w.Open(name, id, 1);
                   }});
    return ops;
}

// Runs the ops until one fails; the index of that op (ops.size() when none failed) and its result.
size_t RunOps(ControllerViewWorld& w, const std::vector<SweepOp>& ops, DocumentId* id, QelError* result) {
    ControllerRun run;
    *result = kQelOk;
    for (size_t i = 0; i < ops.size(); ++i) {
        *result = ops[i].run(w, run, id);
        uint8_t has = 9;
        EXPECT_EQ(w.controller.HasDocument(&has), kQelOk);
        // Model and view come and go together.
        EXPECT_EQ(has != 0, w.controller.GetModel() != nullptr) << ops[i].what;
        if (*result != kQelOk)
            return i;
        EXPECT_EQ(has, 1) << ops[i].what << ": a call that answers 0 keeps the document";
    }
    return ops.size();
}

// Calls first, first + 2, ... fail in turn (two tests share a sweep to stay short).
// skip names a step of the run left out.
void Sweep(QelError code, bool viewError, uint32_t first, uint32_t kind = kFileKindDoc,
           const char* skip = nullptr) {
    const std::string name = kind == kFileKindDoc ? "s.doc" : "s.docx";
    const std::vector<SweepOp> ops = SweepOps(name, skip);
    uint32_t total = 0;
    {
        FailingFactory factory;
        ControllerViewWorld w(240, 320, &factory);
        VFile file;
        ASSERT_EQ(file.SetPath(ControllerViewWorld::DevicePath(name).c_str()), kQelOk);
        ASSERT_EQ(w.controller.CreateBlankDocument(&file, kind), kQelOk);
        DocumentId id{};
        QelError result = 0;
        ASSERT_EQ(RunOps(w, ops, &id, &result), ops.size()) << std::hex << result;
        total = factory.script.calls;
        ASSERT_GT(total, 30u);
    }
    uint32_t mended = 0, recovered = 0, kept = 0, refusedLoads = 0;
    for (uint32_t n = first; n <= total; n += 2) {
        FailingFactory factory;
        ControllerViewWorld w(240, 320, &factory);
        VFile file;
        ASSERT_EQ(file.SetPath(ControllerViewWorld::DevicePath(name).c_str()), kQelOk);
        ASSERT_EQ(w.controller.CreateBlankDocument(&file, kind), kQelOk);
        factory.script.failAt = n;
        factory.script.code = code;
        DocumentId id{};
        QelError result = 0;
        const size_t failedOp = RunOps(w, ops, &id, &result);
        SCOPED_TRACE(std::to_string(n) + " " + factory.script.failed + " in " +
                     (failedOp < ops.size() ? ops[failedOp].what : "none"));
        ASSERT_FALSE(factory.script.failed.empty());
        if (failedOp == ops.size()) {
            ++mended; // mended, or a failure the run does not see
            continue;
        }
        if (failedOp == 0) {
            // The load failed: nothing is open and nothing is left behind.
            EXPECT_EQ(w.HasDocument(), 0);
            EXPECT_TRUE(ModelWorkFiles(w).empty()) << ::testing::PrintToString(w.WorkFiles());
            ++refusedLoads;
            continue;
        }
        if (result != code)
            continue; // the script's own check after a mended failure (a word it looks for is missing)
        ASSERT_FALSE(viewError && factory.script.failed != "Reformat" &&
                     ops[failedOp].what != std::string("suspend and reopen"))
            << "a view error is mended by the re-layout";
        // Its work stays, and the document comes back from it.
        EXPECT_FALSE(ModelWorkFiles(w).empty());
        if (w.HasDocument()) {
            // Only a full storage keeps the document open: the user makes room and goes on. What is
            // shown is what the work files hold, so a suspend and reopen brings it back from them.
            EXPECT_TRUE(!viewError && code == vfileErrOutOfStorageSpace) << "a failure closes the document";
            factory.script.failAt = 0;
            EXPECT_EQ(w.controller.Suspend(), kQelOk);
            EXPECT_EQ(w.Open(name, &id, 1), kQelOk);
            EXPECT_EQ(w.HasDocument(), 1);
            ++kept;
            continue;
        }
        factory.script.failAt = 0;
        EXPECT_EQ(w.Open(name, &id, 1), kQelOk);
        EXPECT_EQ(w.HasDocument(), 1);
        ++recovered;
    }
    EXPECT_GT(refusedLoads, 0u);
    if (viewError) {
        EXPECT_GT(mended, total / 4) << "most view errors are mended";
    } else {
        EXPECT_GT(recovered + kept, total / 4) << "most failures keep the document or close one that comes back";
    }
}

TEST(DWordDocControllerSweep, OddCallsFailWithAViewError) {
    Sweep(wordViewErrMemoryError, true, 1);
}

TEST(DWordDocControllerSweep, EvenCallsFailWithAViewError) {
    Sweep(wordViewErrMemoryError, true, 2);
}

TEST(DWordDocControllerSweep, OddCallsFailWithAFullStorage) {
    Sweep(vfileErrOutOfStorageSpace, false, 1);
}

TEST(DWordDocControllerSweep, EvenCallsFailWithAFullStorage) {
    Sweep(vfileErrOutOfStorageSpace, false, 2);
}

// The .docx run, the paste through the RTF exchange file included.
TEST(DWordDocControllerSweep, OddCallsOfADocxRunFailWithAFullStorage) {
    Sweep(vfileErrOutOfStorageSpace, false, 1, kFileKindDocx);
}

TEST(DWordDocControllerSweep, EvenCallsOfADocxRunFailWithAFullStorage) {
    Sweep(vfileErrOutOfStorageSpace, false, 2, kFileKindDocx);
}

} // namespace

}  // namespace scribon
