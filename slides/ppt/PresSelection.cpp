// The none values of a slideshow selection and the check that a selection has none of them.
#include "slides/ppt/IModel.h"

// Both ends get the same none values, so a reset selection fails PresSelectionIsValid yet counts
// as collapsed.
void PresSelectionReset(PresSelection* selection) {
    selection->anchorSlide = kPresNone16;
    selection->anchorText = kPresNone16;
    selection->anchorPosition = kPresNonePosition;
    selection->activeSlide = kPresNone16;
    selection->activeText = kPresNone16;
    selection->activePosition = kPresNonePosition;
}

// A single none value at either end fails the check; whether the slide, text or position exists is
// not tested.
bool PresSelectionIsValid(const PresSelection* selection) {
    return selection->anchorSlide != kPresNone16 && selection->anchorText != kPresNone16 &&
           selection->anchorPosition != kPresNonePosition && selection->activeSlide != kPresNone16 &&
           selection->activeText != kPresNone16 && selection->activePosition != kPresNonePosition;
}

// None values compare equal too, so true means a real caret only when PresSelectionIsValid also
// holds.
bool PresSelectionIsCollapsed(const PresSelection* selection) {
    return selection->anchorSlide == selection->activeSlide && selection->anchorText == selection->activeText &&
           selection->anchorPosition == selection->activePosition;
}
