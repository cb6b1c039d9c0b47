#include "wince/testing/PythonPeer.h"

#include "wince/testing/TestSupport.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// The python process of this test process: a child forked from a test (a kill sweep's) starts its own
// rather than talking over its parent's socket.
struct Peer {
    pid_t owner = 0;
    pid_t child = 0;
    int fd = -1;

    void Stop() {
        if (fd >= 0)
            close(fd);
        fd = -1;
        if (child > 0 && owner == getpid()) {
            int status = 0;
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
        }
        child = 0;
    }
    bool Start() {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // dup2 onto another number clears close-on-exec on the copy.
        posix_spawn_file_actions_adddup2(&actions, pair[1], 3);
        const std::string script = SourceDir() + "/wince/testing/python_peer.py";
        char* argv[] = {const_cast<char*>("/usr/bin/python3"), const_cast<char*>(script.c_str()), nullptr};
        pid_t pid = 0;
        const int e = posix_spawn(&pid, "/usr/bin/python3", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(pair[1]);
        if (e != 0) {
            close(pair[0]);
            return false;
        }
        owner = getpid();
        child = pid;
        fd = pair[0];
        return true;
    }
    bool SendAll(const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += size_t(n);
        }
        return true;
    }
    bool ReadExact(char* to, size_t size) {
        size_t done = 0;
        while (done < size) {
            const ssize_t n = recv(fd, to + done, size - done, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += size_t(n);
        }
        return true;
    }
    bool ReadLine(std::string* line) {
        line->clear();
        char c = 0;
        while (ReadExact(&c, 1)) {
            if (c == '\n')
                return true;
            line->push_back(c);
            if (line->size() > 64)
                return false;
        }
        return false;
    }
    int Run(const std::string* folder, const std::vector<std::string>& args, std::string* output,
            bool merge) {
        if (fd >= 0 && owner != getpid()) {
            // The parent's socket: leave it to the parent.
            close(fd);
            fd = -1;
            child = 0;
        }
        if (fd < 0 && !Start())
            return -1;
        std::string request = std::to_string(args.size() + (folder ? 1 : 0)) + (merge ? " 1" : " 0") +
                              (folder ? " 1\n" : " 0\n");
        if (folder)
            request += std::to_string(folder->size()) + "\n" + *folder;
        for (const std::string& a : args)
            request += std::to_string(a.size()) + "\n" + a;
        std::string header;
        int status = 0;
        unsigned long long size = 0;
        if (!SendAll(request) || !ReadLine(&header) ||
            std::sscanf(header.c_str(), "%d %llu", &status, &size) != 2) {
            Stop();
            return -1;
        }
        output->resize(size_t(size));
        if (size && !ReadExact(output->data(), size_t(size))) {
            Stop();
            return -1;
        }
        return status;
    }
};

Peer& ThePeer() {
    static Peer peer;
    return peer;
}

} // namespace

int RunPython(const std::vector<std::string>& args, std::string* output, bool mergeErrors) {
    output->clear();
    if (args.empty())
        return -1;
    return ThePeer().Run(nullptr, args, output, mergeErrors);
}

int RunPythonIn(const std::string& folder, const std::vector<std::string>& args, std::string* output,
                bool mergeErrors) {
    output->clear();
    if (args.empty())
        return -1;
    return ThePeer().Run(&folder, args, output, mergeErrors);
}

int RunPythonTo(const std::vector<std::string>& args, const std::string& outputPath, bool mergeErrors) {
    std::string output;
    const int status = RunPython(args, &output, mergeErrors);
    std::ofstream out(outputPath, std::ios::binary | std::ios::trunc);
    out.write(output.data(), std::streamsize(output.size()));
    out.close();
    return out ? status : -1;
}

bool PythonImports(const std::string& module) {
    std::string output;
    return RunPython({"-c", "import " + module}, &output, false) == 0;
}

std::string RunPythonMaker(const std::vector<std::string>& args, const std::string& module, bool* lacksModule) {
    std::string output;
    const int status = RunPython(args, &output);
    *lacksModule = status != 0 && output.find("No module named '" + module + "'") != std::string::npos;
    if (status == 0)
        return "";
    std::string command = "python3";
    for (const std::string& arg : args)
        command += " " + arg;
    return command + " ended with status " + std::to_string(status) + ":\n" + output;
}
