// The main document part as stories: the main story (the content of "w:body") and the text-box story
// (the content of every "w:txbxContent", one text box after the other in the order of their anchors
// in the main story).
#pragma once

#include "word/docx/DXmlDomainPart.h"

namespace scribon {

class DXmlMainDocPart : public DXmlDomainPart {
public:
    DXmlMainDocPart();

    // kind 0 the main story, 5 the text boxes (after the main story, whose build found the anchors);
    // any other kind does nothing. budget and endReached go to the index build unchanged.
    [[nodiscard]] QelError LoadStory(StoryBuildContext* context, uint32_t budget, bool* endReached, uint32_t kind);

private:
    // The "w:txbxContent" elements of the graphic starting at graphicOffset, not counting boxes inside boxes.
    [[nodiscard]] QelError CountTextBoxContents(uint32_t graphicOffset, uint32_t* countOut);
};

}  // namespace scribon
