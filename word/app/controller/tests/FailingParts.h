// Failure injection for the controller's sweep: a count of the model's and the view's calls shared by
// both, the nth of which answers a chosen code instead of doing its work; the .doc model and the real
// view wrapped so that every call of theirs that a run makes is counted.
#pragma once

#include "word/app/controller/IDocControllerParts.h"

#include <string>

namespace scribon {

struct FailureScript {
    uint32_t calls = 0;  // calls counted so far
    uint32_t failAt = 0; // the call (from 1) that fails; 0 none
    QelError code = 0;   // what it answers
    std::string failed;  // the name of the call that failed
    // True when this call is the one to fail.
    bool Fails(const char* name) {
        if (++calls != failAt)
            return false;
        failed = name;
        return true;
    }
};

// A .doc or .docx model whose editing, saving and life-cycle calls are counted (made apart from the view's
// headers, which name the stories as the model's do).
IModel* NewFailingDocModel(FailureScript* script);
IModel* NewFailingDocxModel(FailureScript* script);

// The real word view with every call counted.
IDocControllerView* NewFailingView(FailureScript* script);

class FailingFactory : public DDefaultDocControllerFactory {
public:
    IModel* NewModel(uint32_t modelKind) override {
        return modelKind == kModelKindDoc    ? NewFailingDocModel(&script)
               : modelKind == kModelKindDocx ? NewFailingDocxModel(&script)
                                             : nullptr;
    }
    IDocControllerView* NewView() override { return NewFailingView(&script); }
    FailureScript script;
};

}  // namespace scribon
