// libFuzzer target of the .doc model's decryption: the input is a password (a length byte and that
// many UTF-16LE units) and then a whole compound file. The file is opened with that password offered
// once; an open document answers its main text and closes. The seeds are encrypted documents with
// their right passwords and near misses, so the runs start inside the key check and the decryption.
// A refused or failed open and a closed document leave no work file; nothing may crash, hang or read
// outside its input.
#include "word/doc/model/fuzz/DocFuzzCommon.h"

#include "foundation/io/VFile.h"
#include "word/doc/model/DWordModel.h"
#include "appshell/workfiles/testing/TestModelExtender.h"

#include <cstdlib>
#include <memory>

using namespace scribon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path& root = FuzzDevice("doc-password-fuzz-");
    docfuzz::EmptyTemp(root);
    docfuzz::PasswordAnswer answer;
    if (!docfuzz::SplitPassword(data, size, &answer.password) || !docfuzz::Place(root, "e.doc", data, size))
        return 0;
    VFile file;
    if (file.SetPath(u"\\My Documents\\e.doc"))
        return 0;
    TestModelExtender extender;
    if (ListenerMapAdd(&extender.listeners, kChannelPassword, &answer))
        return 0;
    auto model = std::make_unique<DWordModel>();
    uint32_t flags = 0;
    const QelError opened = model->LoadDocument(&file, &extender, 0, 0, nullptr, &flags, 0);
    if (opened == kQelOk) {
        uint32_t start = 0, end = 0;
        if (model->GetStoryRange(0, &start, &end) == kQelOk && end > start) {
            for (uint32_t at = start; at < end && at < start + 8192; at += 512) {
                VString text;
                const uint32_t length = end - at < 512 ? end - at : 512;
                if (model->GetText(0, at, length, &text) != kQelOk)
                    break;
                if (text.GetLength() > length)
                    abort();
            }
        }
        (void)model->CloseDocument();
    }
    model.reset();
    ListenerMapClear(&extender.listeners);
    if (answer.asked > 2)
        abort(); // a cancel is final: no third request
    if (!docfuzz::TempIsEmpty(root))
        abort(); // neither a refused open nor a closed document leaves work files
    return 0;
}
