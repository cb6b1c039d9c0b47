// The none values of a slideshow selection and the check that a selection has none of them.
#include "slides/model/IModel.h"

namespace vistrel {

void PresSelectionReset(PresSelection* selection) {
    selection->anchorSlide = kPresNone16;
    selection->anchorText = kPresNone16;
    selection->anchorPosition = kPresNonePosition;
    selection->activeSlide = kPresNone16;
    selection->activeText = kPresNone16;
    selection->activePosition = kPresNonePosition;
}

bool PresSelectionIsValid(const PresSelection* selection) {
    return selection->anchorSlide != kPresNone16 && selection->anchorText != kPresNone16 &&
           selection->anchorPosition != kPresNonePosition && selection->activeSlide != kPresNone16 &&
           selection->activeText != kPresNone16 && selection->activePosition != kPresNonePosition;
}

bool PresSelectionIsCollapsed(const PresSelection* selection) {
    return selection->anchorSlide == selection->activeSlide && selection->anchorText == selection->activeText &&
           selection->anchorPosition == selection->activePosition;
}

// ---- Shared selection arithmetic ----

}  // namespace vistrel
#include "foundation/text/WordSeparator.h"
#include "slides/model/PresSelectionRegion.h"

#include <algorithm>
namespace vistrel {

namespace {

bool IsCaretSelection(const PresSelection& s) {
    return PresSelectionIsValid(&s) && PresSelectionIsCollapsed(&s);
}

bool IsRangeSelection(const PresSelection& s) {
    return PresSelectionIsValid(&s) && s.anchorPosition != s.activePosition;
}

} // namespace

bool PresComputeSelectionRedraw(const PresSelection& o, const PresSelection& n, PresSelectionRegion* out) {
    const bool oValid = PresSelectionIsValid(&o), nValid = PresSelectionIsValid(&n);
    const PresSelection* ends = nullptr;
    uint32_t start = 0, end = 0;
    auto span = [&](const PresSelection& s) {
        ends = &s;
        start = std::min(s.anchorPosition, s.activePosition);
        end = std::max(s.anchorPosition, s.activePosition);
    };
    if (!nValid && IsRangeSelection(o)) {
        span(o);
    } else if (nValid && (!oValid || IsCaretSelection(o)) && IsRangeSelection(n)) {
        span(n);
    } else if (IsCaretSelection(n) && IsRangeSelection(o)) {
        span(o);
    } else if (IsRangeSelection(o) && IsRangeSelection(n) && o.anchorPosition != n.anchorPosition) {
        ends = &n;
        start = std::min({o.anchorPosition, o.activePosition, n.anchorPosition, n.activePosition});
        end = std::max({o.anchorPosition, o.activePosition, n.anchorPosition, n.activePosition});
    } else if (IsRangeSelection(o) && IsRangeSelection(n) && o.activePosition != n.activePosition) {
        ends = &n;
        start = std::min(o.activePosition, n.activePosition);
        end = std::max(o.activePosition, n.activePosition);
    }
    if (!ends)
        return false;
    if (out) {
        out->firstSlide = ends->anchorSlide;
        out->firstText = ends->anchorText;
        out->start = start;
        out->secondSlide = ends->activeSlide;
        out->secondText = ends->activeText;
        out->end = end;
    }
    return true;
}

void PresWordBoundariesInText(const uint16_t* text, uint32_t n, uint32_t p, bool skipSpaces, uint32_t* start,
                              uint32_t* end) {
    uint32_t s = 0;
    if (p > 0 && n > 0) {
        bool seen = false;
        for (uint32_t i = std::min(p, n - 1); i > 0; --i) {
            if (text[i] != u' ')
                seen = true;
            if (IsWordSeparator(text[i]) && seen) {
                s = i == p ? p : i + 1;
                break;
            }
        }
    }
    uint32_t t = std::min(p, n);
    while (t < n && !IsWordSeparator(text[t]))
        ++t;
    if (t == p && p < n)
        t = p + 1;
    if (skipSpaces)
        while (t < n && text[t] == u' ')
            ++t;
    if (start)
        *start = s;
    if (end)
        *end = t;
}

}  // namespace vistrel
