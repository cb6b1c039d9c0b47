// A scripted PDF kit for the viewer's tests: documents and pages are counted, answers can be set.
#pragma once

#include "pdfkit/PdfKit.h"

#include <cstdint>
#include <string>
#include <vector>

struct FakeKit {
    int pageCount = 3;
    int pageWidth = 61200, pageHeight = 79200;  // hundredths of a point
    std::string userPassword;                   // empty: none needed
    int loadAnswer = 0;                         // forced answer of a load, when not 0
    int loadPageAnswer = 0;
    int parseSteps = 1;    // continue steps a parse takes
    int parseAnswer = 0;   // forced failure of a parse step, when not 0
    int renderProgress = 0;
    int renderSteps = 1;          // continue steps a render takes
    int renderAnswer = 0;         // forced failure of a render step, when not 0
    int bitmapAnswer = 0;         // forced failure of creating a bitmap, when not 0
    uint32_t renderColor = 0x00FF8040;  // what a finished render fills the bitmap with
    int liveBitmaps = 0;
    std::vector<PdfKitRect> results;    // what a search finds
    // Counters.
    int initCalls = 0, loadCalls = 0, openDocuments = 0, openPages = 0;
    int continueParseCalls = 0, trims = 0, releases = 0, closedPages = 0;
    std::vector<std::string> passwordsSeen;
    std::vector<int> pagesLoaded;
    std::string memoryCalls;  // "T" trim, "R" release, in order
};

extern FakeKit g_fakeKit;
void ResetFakeKit();
