// Plain-text files edited as documents: the converter imports a text file into a working .doc in the
// program's temporary folder, names that working file after the document id, and writes the main text
// back as a text file in its own encoding and line-end convention.
#pragma once

#include "foundation/ErrorCodes.h"
#include "foundation/io/VFile.h"

#include <cstdint>

class IPlatformModelExtender;
class VString;

namespace scribon {

class IModel;

// What the converter needs of its document controller: the platform object, the model's main text and
// document id, and the controller's file-type detection.
class ITextConverterHost {
public:
    virtual ~ITextConverterHost() = default;
    // Borrowed.
    virtual IPlatformModelExtender* GetPlatform() = 0;
    [[nodiscard]] virtual QelError GetStoryRange(uint32_t story, uint32_t* startOut, uint32_t* endOut) = 0;
    [[nodiscard]] virtual QelError GetTextRun(uint32_t story, uint32_t position, uint32_t* runStartOut,
                                              uint32_t* runEndOut, uint8_t* isTextOut) = 0;
    [[nodiscard]] virtual QelError GetText(uint32_t story, uint32_t position, uint32_t count,
                                           VString* textOut) = 0;
    [[nodiscard]] virtual QelError GetDocumentId(uint32_t* idOut) = 0;
    // The given file's path becomes the model's document path.
    [[nodiscard]] virtual QelError CopyFileTo(VFile* file) = 0;
    // The text kind and line-end kind of a file (kind 0: not text).
    [[nodiscard]] virtual QelError DetectFileType(VFile* file, uint32_t* kindOut, uint32_t* lineEndOut) = 0;
};

// The text half of file-type detection: the UTF-16 test, the UTF-8 test, then the plain-text test
// (which lets control characters pass for a name ending in ".txt"). file need not be open.
[[nodiscard]] QelError DetectTextFileType(VFile* file, uint32_t* kindOut, uint32_t* lineEndOut);

// A host over a model and a platform object (both borrowed).
class ModelTextConverterHost : public ITextConverterHost {
public:
    ModelTextConverterHost(IModel* model, IPlatformModelExtender* platform)
        : model(model), platform(platform) {}
    IPlatformModelExtender* GetPlatform() override { return platform; }
    [[nodiscard]] QelError GetStoryRange(uint32_t story, uint32_t* startOut, uint32_t* endOut) override;
    [[nodiscard]] QelError GetTextRun(uint32_t story, uint32_t position, uint32_t* runStartOut,
                                      uint32_t* runEndOut, uint8_t* isTextOut) override;
    [[nodiscard]] QelError GetText(uint32_t story, uint32_t position, uint32_t count,
                                   VString* textOut) override;
    [[nodiscard]] QelError GetDocumentId(uint32_t* idOut) override;
    [[nodiscard]] QelError CopyFileTo(VFile* file) override;
    [[nodiscard]] QelError DetectFileType(VFile* file, uint32_t* kindOut, uint32_t* lineEndOut) override {
        return DetectTextFileType(file, kindOut, lineEndOut);
    }

    IModel* model;
    IPlatformModelExtender* platform;
};

// Pieces of the main text handed to the line writers hold at most this many characters.
constexpr uint32_t kTextSavePieceLength = 512;

class DWordTextConverter {
public:
    // controller is borrowed.
    explicit DWordTextConverter(ITextConverterHost* controller) : controller(controller) {}
    DWordTextConverter(const DWordTextConverter&) = delete;
    DWordTextConverter& operator=(const DWordTextConverter&) = delete;

    // Writes a new working .doc with the text of source (kind 7 to 10) under a fresh name in the
    // temporary folder. *workFileOut is a new VFile the caller owns, handed over even when the import
    // then fails. The line-end kind is the caller's to keep for the way back.
    [[nodiscard]] QelError ImportText(VFile* source, uint32_t kind, uint32_t lineEnd, VFile** workFileOut);
    // Names workFile after the working file of a known document id (a suspended or crashed session).
    [[nodiscard]] QelError OpenTextWorkFile(VFile* source, uint32_t documentId, VFile* workFile);
    // Renames the working file after the model's document id and makes it the model's document path.
    [[nodiscard]] QelError RenameWorkFile(VFile* workFile);
    // Writes the main text to target as text of kind and line-end kind (0: the platform's defaults). When
    // target is the source text file itself, the kind and line end found in it again hold. The text goes
    // to a new file beside target, which replaces it only once complete.
    [[nodiscard]] QelError SaveAsText(VFile* target, uint32_t kind, uint32_t lineEnd);

    // The line writers: append text (paragraph marks become the line end) to target.
    [[nodiscard]] QelError WriteTextLines(VString* text, VFile* target, uint32_t kind, uint32_t lineEnd);
    [[nodiscard]] QelError WriteUtf16TextLines(VString* text, VFile* target, uint32_t kind, uint32_t lineEnd);
    [[nodiscard]] QelError WriteEncodedTextLines(VString* text, VFile* target, uint32_t kind,
                                                 uint32_t lineEnd);

    ITextConverterHost* controller;
    uint8_t sourceIsText = 0;
    VFile sourceFile;
    char workFileName[32] = {};
};

}  // namespace scribon
