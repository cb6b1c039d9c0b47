// Opening documents, programs and addresses, and the message outbox. The names
// these calls get come from documents and archives, so nothing a name says can
// change which program runs or how its arguments split: documents open only
// through the device's own associations, programs only from the suite's
// folder, addresses only as text in the outbox.
#include "wince/ShellServices.h"

#include "wince/Device.h"
#include "wince/Kernel.h"
#include "wince/Modules.h"
#include "wince/Paths.h"
#include "wince/Process.h"
#include "wince/WideString.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool ShellStartsWithNoCase(const std::u16string& s, const char16_t* prefix) {
    size_t n = WcsLen(prefix);
    return s.size() >= n && WcsNICmp(s.c_str(), prefix, n) == 0;
}

// One line of an outbox file: a value never breaks its line, so it cannot
// make up fields of its own.
std::string OutboxValue(LPCWSTR text) {
    std::string v = text ? WideToUtf8(text) : std::string();
    for (char& c : v)
        if (c == '\r' || c == '\n') c = ' ';
    return v;
}

// Writes a new file "\Windows\Outbox\<kind>-NNNN.txt"; false with the last error set.
bool WriteOutboxFile(const char* kind, const std::string& text, std::u16string* devicePath) {
    std::string folder;
    if (!WinceHostPath(u"\\Windows\\Outbox", folder)) return false;
    mkdir(folder.c_str(), 0755);
    for (int n = 1; n < 100000; ++n) {
        char name[64];
        snprintf(name, sizeof name, "%s-%04d.txt", kind, n);
        std::string path = folder + "/" + name;
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            WinceSetLastErrorFromErrno(errno);
            return false;
        }
        size_t done = 0;
        while (done < text.size()) {
            ssize_t w = write(fd, text.data() + done, text.size() - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) break;
            done += static_cast<size_t>(w);
        }
        bool ok = done == text.size() && fsync(fd) == 0;
        int saved = errno;
        close(fd);
        if (!ok) {
            unlink(path.c_str());
            WinceSetLastErrorFromErrno(saved ? saved : ENOSPC);
            return false;
        }
        if (devicePath) *devicePath = u"\\Windows\\Outbox\\" + Utf8ToWide(name);
        return true;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return false;
}

// A default value of the class registry.
bool ShellClassDefault(const std::u16string& key, std::u16string* value) {
    HKEY k;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    WCHAR buffer[MAX_PATH * 2];
    DWORD size = sizeof buffer, type = 0;
    LONG r = RegQueryValueExW(k, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(k);
    if (r != ERROR_SUCCESS || type != REG_SZ) return false;
    buffer[std::min<size_t>(size / sizeof(WCHAR), MAX_PATH * 2 - 1)] = 0;
    *value = buffer;
    return !value->empty();
}

// The program of an open command (its first word, quoted or not) and the rest.
void ShellSplitCommand(const std::u16string& command, std::u16string* program, std::u16string* rest) {
    size_t i = command.find_first_not_of(u' ');
    if (i == std::u16string::npos) i = command.size();
    size_t end;
    if (i < command.size() && command[i] == u'"') {
        end = command.find(u'"', i + 1);
        *program = command.substr(i + 1, end == std::u16string::npos ? std::u16string::npos : end - i - 1);
        end = end == std::u16string::npos ? command.size() : end + 1;
    } else {
        end = command.find(u' ', i);
        if (end == std::u16string::npos) end = command.size();
        *program = command.substr(i, end - i);
    }
    size_t next = command.find_first_not_of(u' ', end);
    *rest = next == std::u16string::npos ? std::u16string() : command.substr(next);
}

// The arguments of an open command with "%1" (or "%L") replaced by the
// document's path as one argument: quoted unless the command quotes it.
std::u16string ShellExpandArguments(const std::u16string& pattern, const std::u16string& path) {
    std::u16string out;
    bool quoted = false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        char16_t c = pattern[i];
        if (c == u'"') quoted = !quoted;
        if (c == u'%' && i + 1 < pattern.size()) {
            char16_t n = pattern[i + 1];
            if (n == u'1' || n == u'l' || n == u'L') {
                out += quoted ? path : u"\"" + path + u"\"";
                ++i;
                continue;
            }
            if (n == u'%') {
                out += u'%';
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// The folder a host file lies in, with its links and ".." resolved (the file
// itself may be a link: the folder is what counts).
std::string ShellRealFolder(const std::string& hostFile) {
    std::string folder = hostFile.substr(0, hostFile.find_last_of('/'));
    char* real = realpath(folder.empty() ? "/" : folder.c_str(), nullptr);
    if (!real) return std::string();
    std::string path = real;
    free(real);
    return path;
}

int ShellErrorToInstance(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND: return SE_ERR_FNF;
    case ERROR_PATH_NOT_FOUND: return SE_ERR_PNF;
    case ERROR_ACCESS_DENIED: return SE_ERR_ACCESSDENIED;
    case ERROR_NOT_ENOUGH_MEMORY: return SE_ERR_OOM;
    default: return SE_ERR_NOASSOC;
    }
}

BOOL ShellFail(LPSHELLEXECUTEINFO info, DWORD error) {
    info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(ShellErrorToInstance(error)));
    SetLastError(error);
    return FALSE;
}

BOOL ShellStart(LPSHELLEXECUTEINFO info, const std::u16string& program, const std::u16string& commandLine) {
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(program.c_str(), commandLine.c_str(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                        &pi))
        return ShellFail(info, GetLastError());
    CloseHandle(pi.hThread);
    if (info->fMask & SEE_MASK_NOCLOSEPROCESS)
        info->hProcess = pi.hProcess;
    else
        CloseHandle(pi.hProcess);
    info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(SE_ERR_SUCCESS));
    return TRUE;
}

} // namespace

BOOL ShellExecuteExW(LPSHELLEXECUTEINFO info) {
    if (!info || info->cbSize != sizeof(SHELLEXECUTEINFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    info->hProcess = nullptr;
    if (!info->lpFile || !*info->lpFile) return ShellFail(info, ERROR_FILE_NOT_FOUND);
    std::u16string file(info->lpFile);
    std::u16string verb = info->lpVerb && *info->lpVerb ? std::u16string(info->lpVerb) : u"open";

    // Addresses: the web ones go to the browser's queue, the others nowhere.
    if (ShellStartsWithNoCase(file, u"http://") || ShellStartsWithNoCase(file, u"https://")) {
        std::string text = "Kind: link\nURL: " + OutboxValue(file.c_str()) + "\n";
        if (!WriteOutboxFile("link", text, nullptr)) return ShellFail(info, GetLastError());
        info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(SE_ERR_SUCCESS));
        return TRUE;
    }
    size_t colon = file.find(u':');
    if (colon != std::u16string::npos && colon >= 2) return ShellFail(info, ERROR_NO_ASSOCIATION);

    size_t lastSep = file.find_last_of(u"\\/");
    std::u16string name = lastSep == std::u16string::npos ? file : file.substr(lastSep + 1);
    size_t dot = name.find_last_of(u'.');
    std::u16string extension = dot == std::u16string::npos ? std::u16string() : name.substr(dot);

    // A program: only the suite's own, beside the running program.
    if (WcsICmp(extension.c_str(), u".exe") == 0) {
        if (WcsICmp(verb.c_str(), u"open") != 0) return ShellFail(info, ERROR_NO_ASSOCIATION);
        std::string host;
        if (!WinceFindProgram(file.c_str(), &host)) return ShellFail(info, GetLastError());
        const std::string self = WinceHostExecutable();
        std::string own = self.empty() ? std::string() : ShellRealFolder(self);
        std::string theirs = ShellRealFolder(host);
        if (own.empty() || theirs != own) return ShellFail(info, ERROR_ACCESS_DENIED);
        return ShellStart(info, file, info->lpParameters ? std::u16string(info->lpParameters) : std::u16string());
    }

    // A document: through the association of its type.
    DWORD attributes = GetFileAttributesW(file.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return ShellFail(info, GetLastError());
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) || extension.size() < 2) return ShellFail(info, ERROR_NO_ASSOCIATION);
    std::u16string progId, command;
    if (!ShellClassDefault(extension, &progId) ||
        !ShellClassDefault(progId + u"\\shell\\" + verb + u"\\command", &command))
        return ShellFail(info, ERROR_NO_ASSOCIATION);
    std::u16string program, arguments;
    ShellSplitCommand(command, &program, &arguments);
    if (program.empty()) return ShellFail(info, ERROR_NO_ASSOCIATION);
    return ShellStart(info, program, ShellExpandArguments(arguments, file));
}

HRESULT MailComposeMessage(MAILCOMPOSEFIELDS* fields) {
    if (!fields || fields->cbSize != sizeof(MAILCOMPOSEFIELDS) ||
        (fields->cAttachments && !fields->pszAttachments) || fields->cAttachments > 64)
        return E_INVALIDARG;
    std::string text = "Kind: message\n";
    text += "To: " + OutboxValue(fields->pszTo) + "\n";
    text += "Cc: " + OutboxValue(fields->pszCc) + "\n";
    text += "Bcc: " + OutboxValue(fields->pszBcc) + "\n";
    text += "Subject: " + OutboxValue(fields->pszSubject) + "\n";
    text += "Account: " + OutboxValue(fields->pszAccount) + "\n";
    text += "Class: " + OutboxValue(fields->pszMsgClass) + "\n";
    text += "Flags: " + std::to_string(fields->dwFlags) + "\n";
    text += "Attachments: " + std::to_string(fields->cAttachments) + "\n";
    LPCWSTR attachment = fields->pszAttachments;
    for (DWORD i = 0; i < fields->cAttachments; ++i) {
        text += "Attachment: " + OutboxValue(attachment) + "\n";
        attachment += WcsLen(attachment) + 1;
    }
    std::string body = fields->pszBody ? WideToUtf8(fields->pszBody) : std::string();
    text += "\n" + body;
    if (!WriteOutboxFile("message", text, nullptr)) return E_FAIL;
    return S_OK;
}
