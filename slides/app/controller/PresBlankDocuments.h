// The program's two blank presentations, fixed byte images made by slides/app/blank/make_blank.py and
// embedded at build time.
#pragma once

extern const unsigned char kPresBlankPpt[];
extern const unsigned int kPresBlankPptSize;
extern const unsigned char kPresBlankPptx[];
extern const unsigned int kPresBlankPptxSize;
