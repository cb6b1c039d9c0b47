// What the .doc model's fuzz targets share: a device of their own, an emptied work folder before each
// input, a file of the input's bytes on the device, and a listener that answers one password request
// with a given password and cancels any further one.
#pragma once

#include "foundation/messaging/DPasswordMessage.h"
#include "foundation/messaging/ListenerMap.h"
#include "foundation/messaging/MessageChannels.h"
#include "foundation/text/VString.h"
#include "wince/testing/FuzzDevice.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

// The device's folder set-up copies two shell pictures into a new device; the fuzz targets' devices need
// none of them, and the generated file that holds them is the main build's.
extern const unsigned char kWinceQuestionPicture[] = {0};
extern const unsigned kWinceQuestionPictureSize = 0;
extern const unsigned char kWinceWarningPicture[] = {0};
extern const unsigned kWinceWarningPictureSize = 0;

namespace scribon {

namespace docfuzz {

inline void EmptyTemp(const std::filesystem::path& root) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(root / "Temp", ec))
        std::filesystem::remove_all(entry.path(), ec);
}

inline bool TempIsEmpty(const std::filesystem::path& root) {
    std::error_code ec;
    return std::filesystem::directory_iterator(root / "Temp", ec) == std::filesystem::directory_iterator();
}

// Writes bytes to "\My Documents\<name>" of the device.
inline bool Place(const std::filesystem::path& root, const char* name, const void* data, size_t size) {
    std::ofstream out(root / "My Documents" / name, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), std::streamsize(size));
    return bool(out);
}

// Answers the first password request with its password, cancels the rest.
class PasswordAnswer : public IListener {
public:
    QelError ReceiveMessage(uint32_t, IMessage* message) override {
        if (message->GetType() != kMessagePassword)
            return kQelOk;
        auto* m = static_cast<DPasswordMessage*>(message);
        ++asked;
        if (asked > 1 || !m->password) {
            *m->cancelled = 1;
            return kQelOk;
        }
        if (m->password->SetWide(reinterpret_cast<const WCHAR*>(password.data()), uint32_t(password.size()), 1))
            return generalErrMemoryError;
        *m->answered = 1;
        return kQelOk;
    }
    std::u16string password;
    int asked = 0;
};

// The password in front of a password target's input: a length byte (at most 63 units are taken)
// and that many UTF-16LE units; the rest of the input is the file. False when the input is shorter
// than its password.
inline bool SplitPassword(const uint8_t*& data, size_t& size, std::u16string* password) {
    if (size < 1)
        return false;
    const size_t units = data[0] & 63;
    if (size < 1 + 2 * units)
        return false;
    password->clear();
    for (size_t i = 0; i < units; ++i)
        password->push_back(char16_t(data[1 + 2 * i] | data[2 + 2 * i] << 8));
    data += 1 + 2 * units;
    size -= 1 + 2 * units;
    return true;
}

} // namespace docfuzz

}  // namespace scribon
