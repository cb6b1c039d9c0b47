#include "wince/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// The read end of each running child's message pipe (parent side) and the write end in a child.
std::map<int, int> g_childMessages;
int g_parentMessage = -1;

void ForgetChild(int child) {
    const auto it = g_childMessages.find(child);
    if (it == g_childMessages.end())
        return;
    close(it->second);
    g_childMessages.erase(it);
}

int ChildEnd(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}
} // namespace

int WinceRunInChild(const std::function<void()>& child) {
    const int pid = WinceStartInChild(child);
    return pid < 0 ? -1 : WinceWaitChild(pid, -1);
}

void WinceEndChild(int code) {
    _exit(code);
}

int WinceStartInChild(const std::function<void()>& child) {
    int message[2];
    if (pipe2(message, O_CLOEXEC) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid < 0) {
        close(message[0]);
        close(message[1]);
        return -1;
    }
    if (pid == 0) {
        close(message[0]);
        g_parentMessage = message[1];
        child();
        _exit(7);
    }
    close(message[1]);
    g_childMessages[pid] = message[0];
    return pid;
}

int WinceWaitChild(int child, int timeoutMs) {
    if (child <= 0)
        return -1;
    int status = 0;
    if (timeoutMs < 0) {
        pid_t got;
        while ((got = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
        }
        ForgetChild(child);
        return got == child ? ChildEnd(status) : -1;
    }
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        if (waitpid(child, &status, WNOHANG) == child) {
            ForgetChild(child);
            return ChildEnd(status);
        }
        usleep(10000);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    ForgetChild(child);
    return -1;
}

bool WinceChildEnded(int child, int* end) {
    int status = 0;
    if (child <= 0) {
        *end = -1;
        return true;
    }
    if (waitpid(child, &status, WNOHANG) != child)
        return false;
    ForgetChild(child);
    *end = ChildEnd(status);
    return true;
}

int WinceKillChild(int child) {
    if (child <= 0)
        return -1;
    kill(child, SIGKILL);
    return WinceWaitChild(child, -1);
}

bool WinceTellParent(char byte) {
    return g_parentMessage >= 0 && write(g_parentMessage, &byte, 1) == 1;
}

int WinceChildMessage(int child) {
    const auto it = g_childMessages.find(child);
    if (it == g_childMessages.end())
        return -1;
    unsigned char byte = 0;
    ssize_t n;
    while ((n = read(it->second, &byte, 1)) < 0 && errno == EINTR) {
    }
    return n == 1 ? byte : -1;
}

void WinceWaitToBeKilled() {
    for (;;)
        pause();
}

int WinceHostProcessId() {
    return int(getpid());
}
