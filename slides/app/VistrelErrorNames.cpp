// Names of error codes for Vistrel's error messages.
#include "slides/app/VistrelErrorNames.h"

#include <cstdio>
#include <cstring>

namespace vistrel {

namespace {

void CopyCut(char* buffer, size_t bufferSize, const char* text) {
    if (!buffer || bufferSize == 0) return;
    const size_t n = std::strlen(text) < bufferSize - 1 ? std::strlen(text) : bufferSize - 1;
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
}

void Undefined(char* buffer, size_t bufferSize, const char* module, unsigned number) {
    char text[64];
    std::snprintf(text, sizeof text, "Undefined %s Error (%u)", module, number);
    CopyCut(buffer, bufferSize, text);
}

bool IsVistrelModule(uint32_t module) { return module == 0x28 || module == 0x29 || module == 0x2A || module == 0x2C; }

} // namespace

void VistrelErrorName(char* buffer, size_t bufferSize, QelError code) {
    const char* name = QelErrorName(code);
    if (name && (code >> 16) == 0x0737 && IsVistrelModule(QelErrorModule(code))) return CopyCut(buffer, bufferSize, name);
    if ((code & 0xFFFFFF00u) == 0x07372C00u) return Undefined(buffer, bufferSize, "Slideshow Data Manager", code & 0xFF);
    ModuleErrorName(buffer, bufferSize, code);
}

void ModuleErrorName(char* buffer, size_t bufferSize, QelError code) {
    if (code == kQelOk) return CopyCut(buffer, bufferSize, "NO_ERROR");
    if (const char* name = QelErrorName(code)) return CopyCut(buffer, bufferSize, name);
    if ((code >> 16) != 0x0737) {
        (void)WindowsErrorName(buffer, bufferSize, code);
        return;
    }
    switch (QelErrorModule(code)) {
    case 0x00: return Undefined(buffer, bufferSize, "General", code & 0xFF);
    case 0x01: return Undefined(buffer, bufferSize, "VFile", code & 0xFF);
    case 0x02: return Undefined(buffer, bufferSize, "OLE", code & 0xFF);
    case 0x06: return Undefined(buffer, bufferSize, "VString", code & 0xFF);
    case 0xF0: return Undefined(buffer, bufferSize, "Custom", code & 0xFF);
    default: return Undefined(buffer, bufferSize, "Morvane", code & 0xFFFF);
    }
}

int WindowsErrorName(char* buffer, size_t bufferSize, QelError code) {
    char text[40];
    std::snprintf(text, sizeof text, "Windows Error (%d)", int32_t(code));
    CopyCut(buffer, bufferSize, text);
    return 0;
}

}  // namespace vistrel
