// The data messenger's broadcasts.
#include "word/model/plex/DDataMessenger.h"

#include "word/model/records/DDataObject.h"
#include "word/model/streams/StreamNotices.h"

namespace scribon {

// Sends one call to the data objects in array order, skipping null entries. The life cycle, undo
// and change methods pass a lambda to Broadcast, which ends at the first error, so objects further
// on do not see that call while earlier ones have already acted on it. CloseFiles, DestroyObjects
// and Refresh have loops of their own because they go on to the end of the array. ReceiveMessage
// turns a dispatcher notice into one of these calls. SetObjects has to come first, since without
// an array nothing is sent.
template <typename Call> QelError DDataMessenger::Broadcast(Call call) {
    for (uint32_t i = 0; i < objectCount; ++i) {
        DDataObject* object = objects ? objects[i] : nullptr;
        if (!object) continue;
        QelError e = call(object);
        if (e != kQelOk) return e;
    }
    return kQelOk;
}

QelError DDataMessenger::SetObjects(DDataObject** array, uint32_t count) {
    objects = array;
    // A null array forces the count to 0, whatever the caller passed.
    objectCount = array ? count : 0;
    return kQelOk;
}

QelError DDataMessenger::CompleteLoad() { return Broadcast([](DDataObject* o) { return o->CompleteLoad(); }); }
QelError DDataMessenger::FlushJournal() { return Broadcast([](DDataObject* o) { return o->FlushJournal(); }); }
QelError DDataMessenger::ClearJournal() { return Broadcast([](DDataObject* o) { return o->ClearJournal(); }); }
QelError DDataMessenger::DiscardRedo() { return Broadcast([](DDataObject* o) { return o->DiscardRedo(); }); }
QelError DDataMessenger::Undo() { return Broadcast([](DDataObject* o) { return o->Undo(); }); }
QelError DDataMessenger::Redo() { return Broadcast([](DDataObject* o) { return o->Redo(); }); }
QelError DDataMessenger::Flush() { return Broadcast([](DDataObject* o) { return o->Flush(); }); }
QelError DDataMessenger::StartChange() { return Broadcast([](DDataObject* o) { return o->StartChange(); }); }
QelError DDataMessenger::EndChange() { return Broadcast([](DDataObject* o) { return o->EndChange(); }); }

QelError DDataMessenger::OnStreamShift(uint32_t position, int32_t delta, IQelShiftStream* stream) {
    return Broadcast([&](DDataObject* o) { return o->OnStreamShift(position, delta, stream); });
}

QelError DDataMessenger::CloseFiles(bool discard) {
    QelError first = kQelOk;
    for (uint32_t i = 0; i < objectCount; ++i) {
        DDataObject* object = objects ? objects[i] : nullptr;
        if (!object) continue;
        QelError e = object->CloseFiles(discard);
        // Results of ok, A, ok, B return A.
        if (first == kQelOk) first = e;
    }
    return first;
}

void DDataMessenger::DestroyObjects() {
    for (uint32_t i = 0; i < objectCount; ++i) {
        if (!objects || !objects[i]) continue;
        // The entry goes first: notices sent while the object is torn down must not reach it.
        DDataObject* object = objects[i];
        objects[i] = nullptr;
        // objectCount stays, but the entry is now null, so later broadcasts and a second call pass
        // over it.
        delete object;
    }
}

void DDataMessenger::Refresh() {
    for (uint32_t i = 0; i < objectCount; ++i)
        if (objects && objects[i]) (void)objects[i]->Refresh();
}

QelError DDataMessenger::ReceiveMessage(uint32_t, IMessage* message) {
    if (!message) return generalErrNULLPointer;
    switch (message->GetType()) {
    case kShiftNotifyType: {
        // The type number is the only check before this cast, so a message of this type has to be
        // a DStreamNotifyMessage.
        auto* notice = static_cast<DStreamNotifyMessage*>(message);
        return OnStreamShift(notice->position, notice->delta, notice->stream);
    }
    // Accepted with nothing to do; without this case a size notice would end as
    // wpdmErrUnknownNotice.
    case kSizeNotifyType: return kQelOk;
    case kFlushNotifyType: return Flush();
    case kStartChangeNotifyType: return StartChange();
    case kEndChangeNotifyType: return EndChange();
    default: return wpdmErrUnknownNotice;
    }
}

}  // namespace scribon
