// The drawing records of real Word files against an independent olefile reader (shapes, picture
// store, floating anchors, inline pictures of the "Data" stream), and every corpus and hostile .doc
// through the shape manager without a crash.
#include "foundation/base/ByteOrder.h"
#include "foundation/ole/tests/OleTestSupport.h"
#include "wince/testing/TestSupport.h"
#include "word/doc/drawing/DShapeMgr.h"
#include "word/doc/testing/DocTestWorld.h"
#include "word/model/plex/DRangePlex.h"
#include "word/model/streams/DataStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

namespace scribon {

namespace {

std::string DrawingShow(uint32_t v) { return v == kShapeNone ? "none" : std::to_string(v); }

void DrawingWalkShapes(DContainer* c, std::vector<std::string>* out) {
    for (uint32_t i = 0; i < c->ChildCount(); ++i) {
        DShape* k = c->Child(i);
        if (k->Type() == kEscherSpgrContainer) {
            DrawingWalkShapes(static_cast<DContainer*>(k), out);
        } else if (k->Type() == kEscherSpContainer) {
            auto* sp = static_cast<DSpContainer*>(k);
            uint32_t spid = 0, pib = 0;
            bool found = false;
            sp->GetSpid(&spid);
            sp->GetPictureIndex(&found, &pib);
            out->push_back("shape " + DrawingShow(spid) + " " + (found ? std::to_string(pib) : "none"));
        }
    }
}

std::vector<std::string> DrawingLines(DocTestWorld& world, DShapeMgr* mgr) {
    std::vector<std::string> out;
    DEscherLayer* layer = mgr->layer;
    for (uint32_t i = 0; layer && i < layer->ChildCount(); ++i)
        if (layer->Child(i)->Type() == kEscherDgContainer) DrawingWalkShapes(static_cast<DContainer*>(layer->Child(i)), &out);
    for (uint32_t i = 0; layer && i < layer->ChildCount(); ++i) {
        if (layer->Child(i)->Type() != kEscherDggContainer) continue;
        auto* dgg = static_cast<DContainer*>(layer->Child(i));
        for (uint32_t j = 0; j < dgg->ChildCount(); ++j) {
            if (dgg->Child(j)->Type() != kEscherBstoreContainer) continue;
            auto* store = static_cast<DContainer*>(dgg->Child(j));
            uint32_t n = 0;
            for (uint32_t k = 0; k < store->ChildCount(); ++k)
                if (store->Child(k)->Type() == kEscherBse)
                    out.push_back("blip " + std::to_string(++n) + " " +
                                  DrawingShow(static_cast<DBSEShape*>(store->Child(k))->GetDelayOffset()));
        }
    }
    for (DSpa* plex : {mgr->mainAnchors, mgr->headerAnchors}) {
        for (uint32_t i = 0; i < plex->count; ++i) {
            Fspa fspa{};
            if (plex->GetEntry(i, nullptr, &fspa)) return {"<error>"};
            uint32_t pib = kShapeNone;
            ShapeRect rect{fspa.xaLeft, fspa.yaTop, fspa.xaRight - fspa.xaLeft, fspa.yaBottom - fspa.yaTop};
            if (layer) {
                layer->GetShapePictureIndex(uint32_t(fspa.spid), &pib);
                layer->GetShapeRect(fspa, &rect);
            }
            out.push_back("anchor " + std::to_string(plex->kind) + " " + std::to_string(i) + " " +
                          std::to_string(uint32_t(fspa.spid)) + " " + DrawingShow(pib) + " " + std::to_string(rect.left) +
                          " " + std::to_string(rect.top) + " " + std::to_string(rect.width) + " " +
                          std::to_string(rect.height));
        }
    }
    if (world.data) {
        // The inline pictures, one after the other: each a picture header and its drawing records.
        const std::string data = ReadWhole(world.data);
        const auto* p = reinterpret_cast<const uint8_t*>(data.data());
        uint32_t at = 0;
        while (uint64_t(at) + 6 <= data.size()) {
            const uint32_t size = ReadU32LE(p + at);
            const uint32_t header = ReadU16LE(p + at + 4);
            if (header != 0x44 || size < header || uint64_t(at) + size > data.size()) break;
            DataStream window;
            DEscherLayer picture;
            if (window.Attach(world.data, &world.map, 94, at + header, size - header, size - header, 100))
                return {"<inline error>"};
            const QelError loaded = picture.Load(&window, size - header);
            if (loaded == wpdmErrRecordPastWindow) {
                out.push_back("inline " + std::to_string(at) + " past");
                at += size;
                continue;
            }
            if (loaded != kQelOk) return {"<inline error>"};
            uint32_t spid = kShapeNone, pib = kShapeNone, word = kShapeNone;
            for (uint32_t i = 0; i < picture.ChildCount(); ++i) {
                if (picture.Child(i)->Type() != kEscherSpContainer) continue;
                auto* sp = static_cast<DSpContainer*>(picture.Child(i));
                bool found = false;
                sp->GetSpid(&spid);
                sp->GetPictureIndex(&found, &pib);
                if (!found) pib = kShapeNone;
                break;
            }
            picture.GetInlinePictureHeader(&word);
            out.push_back("inline " + std::to_string(at) + " " + DrawingShow(spid) + " " + DrawingShow(pib) + " " +
                          DrawingShow(word));
            at += size;
        }
    }
    return out;
}

TEST(DrawingCorpusTest, DrawingRecordsMatchOlefile) {
    const char* names[] = {"WithArtShapes.doc", "two_images.doc", "watermark.doc", "header_image.doc", "PngPicture.doc"};
    std::vector<std::string> files;
    for (const char* n : names) {
        const std::string path = CorpusPath(std::string("ole2/doc/") + n);
        if (!path.empty() && std::filesystem::exists(path)) files.push_back(path);
    }
    if (files.empty()) GTEST_SKIP() << "no corpus";
    if (!PeerAvailable()) GTEST_SKIP() << "no olefile";
    std::string command = "/usr/bin/python3 '" + SourceDir() + "/word/doc/drawing/tests/doc_drawing_peer.py'";
    for (const std::string& f : files) command += " '" + f + "'";
    std::map<std::string, std::vector<std::string>> peer;
    std::istringstream lines(RunCommand(command));
    std::string line;
    while (std::getline(lines, line))
        for (const std::string& f : files)
            if (line.rfind(f + " ", 0) == 0) peer[f].push_back(line.substr(f.size() + 1));
    for (const std::string& path : files) {
        SCOPED_TRACE(std::filesystem::path(path).filename().string());
        TestDevice device;
        DocTestWorld world(device.Root());
        ASSERT_EQ(world.OpenDocFile(path), 0u);
        auto* mgr = new DShapeMgr();
        world.SetObjects({mgr});
        ASSERT_EQ(mgr->Init(&world.context), 0u);
        ASSERT_FALSE(peer[path].empty());
        EXPECT_EQ(DrawingLines(world, mgr), peer[path]);
    }
}

std::vector<std::string> DrawingDocs(const std::string& folder) {
    std::vector<std::string> files;
    const std::string root = CorpusPath(folder);
    if (root.empty()) return files;
    for (const auto& e : std::filesystem::directory_iterator(root)) {
        std::string ext = e.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        if (e.is_regular_file() && ext == ".doc") files.push_back(e.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(DrawingCorpusTest, EveryDocumentLoadsOrAnswersACode) {
    std::vector<std::string> files = DrawingDocs("ole2/doc");
    const std::vector<std::string> hostile = DrawingDocs("hostile");
    files.insert(files.end(), hostile.begin(), hostile.end());
    if (files.empty()) GTEST_SKIP() << "no corpus";
    int loaded = 0;
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        TestDevice device;
        DocTestWorld world(device.Root());
        if (world.OpenDocFile(path) != kQelOk) continue;
        auto* mgr = new DShapeMgr();
        world.SetObjects({mgr});
        if (mgr->Init(&world.context) != kQelOk) continue;
        ++loaded;
        (void)DrawingLines(world, mgr);
        for (uint32_t story : {kStoryMain, kStoryHeaders}) {
            DSpa* plex = story == kStoryMain ? mgr->mainAnchors : mgr->headerAnchors;
            for (uint32_t i = 0; i < plex->count && i < 200; ++i) {
                uint32_t cp = 0, kind = 0, spid = 0, w = 0, h = 0, offset = 0, s = 0, e = 0;
                if (plex->GetCp(i, &cp)) break;
                (void)mgr->GetAnchorKind(story, cp, &kind, &spid);
                (void)mgr->GetAnchorSize(story, cp, &w, &h);
                (void)mgr->GetAnchorPictureOffset(story, cp, &offset);
                (void)mgr->GetAnchorTextRange(story, cp, &s, &e);
            }
        }
        bool linked = false;
        (void)mgr->HasLinkedTextBoxes(&linked);
    }
    EXPECT_GE(loaded, 40);
}

} // namespace

}  // namespace scribon
