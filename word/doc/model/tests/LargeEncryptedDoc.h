// A password-protected .doc whose "WordDocument" stream passes 32 MB (block 65535 of the stream cipher),
// made when a test or benchmark runs: too large to commit. The builder writes the plain twin from
// generated Greek paragraphs (wide text, two bytes a character); word/doc/model/tools/encrypt_doc_streams.py
// encrypts its streams with code of its own (python's MD5 and RC4), and the compound-file writer puts them
// in a copy of the twin.
#pragma once

#include "foundation/io/VFile.h"
#include "foundation/ole/Ole.h"
#include "foundation/text/VString.h"
#include "wince/Paths.h"
#include "wince/testing/TestSupport.h"
#include "word/doc/builder/DocBuilder.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace scribon {

constexpr uint32_t kLargeDocBlockLimit = 65536u * 512u; // the stream offset of block 65536

// The document's text as the model shows it: paragraphs ending in a paragraph mark, every one numbered.
inline std::u16string LargeDocText(size_t characters) {
    static const char16_t* const words[] = {u"λέξη",    u"κείμενο",    u"σελίδα",     u"γραμμή",
                                            u"κλειδί",  u"αρχείο",     u"μπλοκ",      u"ροή",
                                            u"πίνακας", u"χαρακτήρας", u"παράγραφος", u"έγγραφο"};
    std::u16string text;
    text.reserve(characters + 512);
    uint32_t seed = 1997;
    for (uint32_t paragraph = 1; text.size() < characters; ++paragraph) {
        for (char c : std::to_string(paragraph))
            text += char16_t(c);
        const int count = 20 + int(seed % 60);
        for (int i = 0; i < count; ++i) {
            seed = seed * 1103515245u + 12345u;
            text += u' ';
            text += words[(seed >> 16) % (sizeof words / sizeof words[0])];
        }
        text += u".\r";
    }
    return text;
}

// Makes folder/plain.doc and folder/encrypted.doc (host paths) from text, which ends in a paragraph
// mark; false with the reason in why when python, one of its modules or a step fails (*peerMissing,
// when given, is set when python3 lacks the modules the encryption script needs).
inline bool MakeLargeEncryptedDoc(const std::string& folder, const std::u16string& text,
                                  const std::string& password, std::string* why, bool* peerMissing = nullptr) {
    if (peerMissing)
        *peerMissing = false;
    namespace fs = std::filesystem;
    const std::string plain = folder + "/plain.doc", encrypted = folder + "/encrypted.doc";
    const std::string streams = folder + "/streams", sourcePath = folder + "/source.txt";
    std::error_code ec;
    fs::create_directories(folder, ec);
    {
        // UTF-16LE with its mark, paragraphs on lines; the builder adds the last mark itself.
        std::string source = "\xFF\xFE";
        source.reserve(2 * text.size() + text.size() / 20);
        for (size_t i = 0; i + 1 < text.size(); ++i) {
            const char16_t c = text[i];
            if (c == u'\r') {
                source.append("\r\0\n\0", 4);
                continue;
            }
            source += char(c & 0xFF);
            source += char(c >> 8);
        }
        if (!WriteHostFile(sourcePath, source)) {
            *why = "cannot write the source text";
            return false;
        }
    }
    {
        VFile target, source;
        QelError e = target.SetPath(WinceDevicePath(plain).c_str());
        if (e == kQelOk)
            e = source.SetPath(WinceDevicePath(sourcePath).c_str());
        if (e == kQelOk)
            e = source.Open(kVFileReadOnly);
        DocBuilder builder;
        if (e == kQelOk)
            e = builder.WriteDocFile(&target, &source, kDocBuilderUtf16LE, kVStringCp1252);
        (void)source.Close();
        fs::remove(sourcePath, ec);
        if (e != kQelOk) {
            *why = "the builder failed: " + std::to_string(e);
            return false;
        }
    }
    const std::string command = "/usr/bin/python3 '" + SourceDir() +
                                "/word/doc/model/tools/encrypt_doc_streams.py' '" + plain + "' '" + password +
                                "' '" + streams + "'";
    const int status = std::system(command.c_str());
    if (status != 0) {
        *why = "encrypt_doc_streams.py answered " + std::to_string(status) +
               " (python3 with olefile and cryptography needed)";
        if (peerMissing)
            *peerMissing = std::system("/usr/bin/python3 -c 'import olefile, cryptography' >/dev/null 2>&1") != 0;
        return false;
    }
    // The encrypted streams replace the plain ones in a copy of the twin.
    fs::copy_file(plain, encrypted, fs::copy_options::overwrite_existing, ec);
    VFile file;
    OleStorageState* storage = nullptr;
    QelError e = ec ? vfileErrCantCreateFile : file.SetPath(WinceDevicePath(encrypted).c_str());
    if (e == kQelOk)
        e = OleStorageOpen(&file, 1, &storage);
    for (const auto& entry : fs::directory_iterator(streams, ec)) {
        const std::string name = entry.path().filename().string();
        VFile stream;
        if (e == kQelOk)
            e = OleStorageDeleteStream(storage, name.c_str());
        if (e == kQelOk)
            e = stream.SetPath(WinceDevicePath(entry.path().string()).c_str());
        if (e == kQelOk)
            e = stream.Open(kVFileReadOnly);
        if (e == kQelOk)
            e = OleStorageAddStreamFromFile(storage, name.c_str(), &stream);
        (void)stream.Close();
    }
    if (storage) {
        const QelError closed = OleStorageClose(storage);
        if (e == kQelOk)
            e = closed;
    }
    fs::remove_all(streams, ec);
    if (e != kQelOk) {
        *why = "storing the encrypted streams failed: " + std::to_string(e);
        return false;
    }
    return true;
}

}  // namespace scribon
