// The class factory wrapper.
#include "pdfviewer/DFolianClassFactory.h"

// Sends each factory call on to platformFactory unless the class id is on the list kept here.
// CreateInstance consults that list before it looks at the pointer, so the listed ids succeed even
// without a platform factory. For the rest, a null pointer gives generalErrNULLPointer, a version
// of 0, or no action in SetResolution.
bool DFolianClassFactory::AnswersItself(uint32_t classId) {
    return classId == QelClassId('c', 'c', 'v', 's') || classId == QelClassId('c', 'm', 'a', 'p') ||
           classId == QelClassId('d', 'c', 't', 's') || classId == QelClassId('e', 'x', 'p', 'l') ||
           classId == QelClassId('p', 'l', 'w', 'e');
}

QelError DFolianClassFactory::CreateInstance(uint32_t classId, void** objectOut) {
    if (AnswersItself(classId)) {
        // Nothing is made: the caller must not take whatever the pointer held before for an object.
        if (objectOut) *objectOut = nullptr;
        // Success does not mean an object exists, so callers must test the pointer as well.
        return kQelOk;
    }
    if (!platformFactory) return generalErrNULLPointer;
    return platformFactory->CreateInstance(classId, objectOut);
}

QelError DFolianClassFactory::CreateCanvasWithFonts(ICanvas** canvasOut, int32_t kind, const CanvasRect* bounds) {
    if (!platformFactory) return generalErrNULLPointer;
    return platformFactory->CreateCanvasWithFonts(canvasOut, kind, bounds);
}

// A platform version of 0x00020005 comes back as 5.
uint32_t DFolianClassFactory::GetVersion() { return platformFactory ? platformFactory->GetVersion() & 0xFFFF : 0; }

QelError DFolianClassFactory::SetMainWindow(HWND window) {
    if (!platformFactory) return generalErrNULLPointer;
    return platformFactory->SetMainWindow(window);
}

void DFolianClassFactory::SetResolution(int32_t dotsPerInch) {
    if (platformFactory) platformFactory->SetResolution(dotsPerInch);
}
