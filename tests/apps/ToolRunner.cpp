// Starting the tool with pipes on its three standard streams.
#include "tests/apps/ToolRunner.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace velin::test {

// The path is compiled in through the VELIN_TOOL macro, so the tests run the tool of their own
// build whatever folder they start in.
std::string ToolPath() {
    return VELIN_TOOL;
}
std::string SamplesDir() {
    return std::string(VELIN_SOURCE_DIR) + "/apps/velin/samples";
}
std::string GoldenDir() {
    return std::string(VELIN_SOURCE_DIR) + "/tests/apps/golden";
}

// The child wires its three streams and executes the tool. The parent then feeds and drains the
// pipes in one poll loop until all three are finished, and only then collects the exit status.
// Failing to set up the pipes, the terminal or the fork throws.
TToolResult RunTool(const std::vector<std::string>& Args, const std::string& Input, const std::string& Cwd,
                    const std::string& StdoutPath, bool StderrTerminal) {
    // O_CLOEXEC closes these descriptors at exec, while the dup2 copies on 0, 1 and 2 stay open. A
    // tool that inherited in[1] would hold its own input open and never see its end.
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (StderrTerminal) {
        // err[0] the terminal's master side, err[1] the side the tool writes to.
        if (::openpty(&err[0], &err[1], nullptr, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        ::fcntl(err[0], F_SETFD, FD_CLOEXEC);
        ::fcntl(err[1], F_SETFD, FD_CLOEXEC);
    } else if (::pipe2(err, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    std::vector<std::string> argv{ToolPath()};
    argv.insert(argv.end(), Args.begin(), Args.end());
    // These pointers lead into the strings of argv, so argv must not change after this. The null
    // entry at the end is what execv requires.
    std::vector<char*> pointers;
    for (std::string& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::dup2(in[0], 0);
        if (StdoutPath.empty()) {
            ::dup2(out[1], 1);
        } else {
            // The file is opened without O_CREAT, so it has to exist. Statuses 125, 126 and 127
            // mark a failed open, chdir and exec in the child.
            const int fd = ::open(StdoutPath.c_str(), O_WRONLY);
            if (fd < 0) ::_exit(125);
            ::dup2(fd, 1);
        }
        ::dup2(err[1], 2);
        if (!Cwd.empty() && ::chdir(Cwd.c_str()) != 0) ::_exit(126);
        ::execv(pointers[0], pointers.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // Feeding the input while reading both outputs, so that no pipe fills up and stalls the tool.
    TToolResult result;
    size_t fed = 0;
    int inFd = in[1];
    if (Input.empty()) {
        ::close(inFd);
        inFd = -1;
    }
    // If the tool exits without reading its input, the write then returns an error instead of
    // killing the test process.
    std::signal(SIGPIPE, SIG_IGN);
    bool outOpen = true, errOpen = true;
    char buffer[65536];
    while (outOpen || errOpen || inFd >= 0) {
        pollfd fds[3];
        int n = 0;
        if (outOpen) fds[n++] = {out[0], POLLIN, 0};
        if (errOpen) fds[n++] = {err[0], POLLIN, 0};
        if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
        if (::poll(fds, nfds_t(n), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < n; ++i) {
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == inFd) {
                const ssize_t w = ::write(inFd, Input.data() + fed, Input.size() - fed);
                if (w > 0) fed += size_t(w);
                if (w < 0 || fed == Input.size()) {
                    ::close(inFd);
                    inFd = -1;
                }
                continue;
            }
            const ssize_t r = ::read(fds[i].fd, buffer, sizeof buffer);
            if (r > 0) {
                (fds[i].fd == out[0] ? result.Out : result.Err).append(buffer, size_t(r));
            } else {
                // A read of 0 or an error both count as the end: on Linux a terminal's master side
                // fails with EIO once the other side is closed.
                if (fds[i].fd == out[0])
                    outOpen = false;
                else
                    errOpen = false;
            }
        }
    }
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // For example, a tool killed by signal 11 gives 139, which an ordinary small exit status
    // cannot be mistaken for.
    result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

} // namespace velin::test
