/*
 * Runs the real .doc and .docx models while making one chosen call among those listed fail. One
 * template subclasses either model, and each listed override first asks the shared FailureScript,
 * then either answers the script's code or hands the same arguments to the base model. Methods not
 * listed keep the base behaviour and leave the count alone. The script is only borrowed, so it
 * must outlive the model.
 */
#include "word/doc/model/DWordModel.h"
#include "word/docx/model/DXmlWordModel.h"
#include "word/app/controller/tests/FailingParts.h"

#include <new>

namespace scribon {

namespace {

// As a subclass rather than a wrapper, this also counts a listed virtual call that the base model
// makes on itself, so one outside call can move the count by more than one.
template <class Model> class CountingFailModel : public Model {
public:
    explicit CountingFailModel(FailureScript* s) : script(s) {}
// The failing call skips the base completely, so its out parameters stay as the caller left them.
// The qualified Model::name matters: an unqualified call would come back to this override without
// end.
#define COUNTED(name, params, args)                                                                          \
    QelError name params override {                                                                          \
        return script->Fails(#name) ? script->code : Model::name args;                                       \
    }
    COUNTED(LoadDocument,
            (VFile * file, IPlatformModelExtender* platform, uint32_t unused, uint32_t notice,
             const CpRange* sel, uint32_t* flags, uint32_t option),
            (file, platform, unused, notice, sel, flags, option))
    COUNTED(OpenDocument,
            (VFile * file, IPlatformModelExtender* platform, const DocumentId* id, DWordViewState* state,
             uint32_t mode),
            (file, platform, id, state, mode))
    COUNTED(SaveRecoveryState, (DWordViewState * state), (state))
    COUNTED(Save, (), ())
    COUNTED(InsertText, (const VString* text, uint32_t flags), (text, flags))
    COUNTED(InsertTable, (uint32_t columns, uint32_t rows), (columns, rows))
    COUNTED(ApplyCharacterFormat, (DCharFormat * format), (format))
    COUNTED(ApplyListFormat, (IListFormat * format, IListManager* manager, uint8_t flags),
            (format, manager, flags))
    COUNTED(GetListFormat, (IListFormat * *format, uint8_t* mixed, uint8_t* restart),
            (format, mixed, restart))
    COUNTED(CreateListManager, (IListManager * *manager), (manager))
    COUNTED(InsertBookmark, (const VString* name), (name))
    COUNTED(InsertHyperlink, (const VString* address, const VString* shown), (address, shown))
    COUNTED(ReplaceAll,
            (const VString* search, const VString* replacement, uint32_t options,
             IFindProgressCallback* callback, uint32_t* countOut, uint32_t* resultOut),
            (search, replacement, options, callback, countOut, resultOut))
    COUNTED(CopySelection, (ExchangeFileList * files), (files))
    COUNTED(Paste, (ExchangeFileEntry * file), (file))
    COUNTED(Undo, (), ())
    COUNTED(Redo, (), ())
#undef COUNTED

private:
    FailureScript* script;
};

} // namespace

IModel* NewFailingDocModel(FailureScript* script) {
    // A failed allocation of the model object gives null, not an exception.
    return new (std::nothrow) CountingFailModel<DWordModel>(script);
}

IModel* NewFailingDocxModel(FailureScript* script) {
    return new (std::nothrow) CountingFailModel<DXmlWordModel>(script);
}

}  // namespace scribon
