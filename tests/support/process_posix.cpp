/*
 * Starts the built executable with fork and execv. Standard error, and standard output unless the
 * caller passes its own descriptor, go to temporary files that are read back and unlinked once the
 * child has exited. Standard input is /dev/null, closed, or a pipe whose write end goes to the
 * caller's during callback. Descriptors are moved above 2 first, so the child's dup2 onto 0 to 2
 * cannot overwrite one still needed.
 */
#include "support/process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace zevrin_test {

namespace {

// Moves a descriptor above 2, so that a test process started without standard input or
// output does not hand its own files to the child as those.
int high_fd(int fd) {
    if (fd > 2) return fd;
    // F_DUPFD gives the lowest free descriptor of at least 3. The original is closed whether or
    // not the move worked.
    const int moved = ::fcntl(fd, F_DUPFD, 3);
    ::close(fd);
    if (moved < 0) throw std::runtime_error("fcntl failed");
    return moved;
}

int temp_file(std::string *name) {
    std::string pattern = (std::filesystem::temp_directory_path() / "zevrin-test-XXXXXX").string();
    // mkstemp rewrites the XXXXXX in place, so it needs the pattern's own writable buffer.
    int fd = ::mkstemp(&pattern[0]);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    *name = pattern;
    return high_fd(fd);
}

std::string take_file(int fd, const std::string &name) {
    ::close(fd);
    std::string data = read_file(name);
    ::unlink(name.c_str());
    return data;
}

// Waits for the child, for a minute at most: a tool that hangs fails its test, not the suite.
int wait_for(pid_t pid) {
    int wstatus = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (;;) {
        const pid_t done = ::waitpid(pid, &wstatus, WNOHANG);
        if (done == pid) return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
        // EINTR is retried; any other waitpid failure reports -1.
        if (done < 0 && errno != EINTR) return -1;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &wstatus, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace

Exit run_tool(const std::vector<std::string> &args, const Child &child,
              const std::function<void(int)> &during) {
    std::string out_name, err_name;
    const bool capture_out = child.out_fd < 0;
    const int out_fd = capture_out ? temp_file(&out_name) : child.out_fd;
    const int err_fd = temp_file(&err_name);
    int feed_fds[2] = {-1, -1};
    if (child.in == Stdin::pipe) {
        if (::pipe(feed_fds) != 0) throw std::runtime_error("pipe failed");
        feed_fds[0] = high_fd(feed_fds[0]);
        feed_fds[1] = high_fd(feed_fds[1]);
    }

    std::vector<char *> argv;
    std::string exe = ZEVRIN_EXE;
    argv.push_back(&exe[0]);
    std::vector<std::string> copy = args;
    // execv takes non-const char pointers, so the arguments are copied into strings it may point
    // into.
    for (std::string &a : copy) argv.push_back(&a[0]);
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (child.in == Stdin::pipe) {
            ::dup2(feed_fds[0], 0);
            ::close(feed_fds[0]);
            ::close(feed_fds[1]);
        } else {
            ::close(0);
            // After 0 is closed, open returns the lowest free descriptor, which is 0.
            if (child.in == Stdin::null) ::open("/dev/null", O_RDONLY);
        }
        ::dup2(out_fd, 1);
        ::dup2(err_fd, 2);
        ::close(out_fd);
        ::close(err_fd);
        // setup runs after the redirections; if execv fails the child exits with 127.
        if (child.setup) child.setup();
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // The parent drops its read end so that the child sees end of input once the write end is
    // closed after during.
    if (child.in == Stdin::pipe) ::close(feed_fds[0]);
    if (during) during(feed_fds[1]);
    if (child.in == Stdin::pipe) ::close(feed_fds[1]);
    Exit e;
    e.status = wait_for(pid);
    // A caller-supplied output descriptor is left open and unread.
    if (capture_out) e.out = take_file(out_fd, out_name);
    e.err = take_file(err_fd, err_name);
    return e;
}

Exit run_tool(const std::vector<std::string> &args, Stdin in,
              const std::function<void(int)> &during) {
    Child child;
    child.in = in;
    return run_tool(args, child, during);
}

} // namespace zevrin_test
