// Runs the built executable as a user would: arguments, standard input, and what comes back.
#ifndef ZEVRIN_TEST_PROCESS_H
#define ZEVRIN_TEST_PROCESS_H

#include <functional>
#include <string>
#include <vector>

namespace zevrin_test {

struct Exit {
    int status; // exit status as the platform reports it, or -1 when killed by a signal
    std::string out;
    std::string err;
};

enum class Stdin { null, closed, pipe };

// Arguments and paths are UTF-8 (on POSIX, any bytes): on Windows the child receives them as
// UTF-16, as a program started from a shell does. during, when given, runs in this process
// while the child runs. With Stdin::pipe it gets the write end of the child's standard
// input, which is closed when it returns; otherwise -1.
Exit run_tool(const std::vector<std::string> &args, Stdin in = Stdin::null,
              const std::function<void(int)> &during = nullptr);

#ifndef _WIN32
// More control over the child, for the Unix-only tests.
struct Child {
    Stdin in = Stdin::null;
    int out_fd = -1;             // standard output on this descriptor, not captured (-1: captured)
    std::function<void()> setup; // runs in the child just before the tool starts
};

// As above; a child still running a minute after `during` returns is killed (status -1).
Exit run_tool(const std::vector<std::string> &args, const Child &child,
              const std::function<void(int)> &during = nullptr);
#endif

// The exit status that a result code shows as: Unix keeps its low 8 bits, Windows all 32.
inline int status_of(int result) {
#ifdef _WIN32
    return result;
#else
    return result & 0xFF;
#endif
}

// Console texts end their lines with CR LF where standard output's text mode adds the CR.
#ifdef _WIN32
constexpr const char *NL = "\r\n";
#else
constexpr const char *NL = "\n";
#endif

// An argument that the tool receives as the byte 0xE9 ("é" in Windows-1252): on Windows the
// tests pass arguments as UTF-8, which the tool reads in the ANSI code page.
#ifdef _WIN32
constexpr const char *E_ACUTE = "\xC3\xA9";
#else
constexpr const char *E_ACUTE = "\xE9";
#endif

// A fresh directory, removed with its files when the object goes.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    std::string path(const std::string &name) const { return dir_ + "/" + name; }

  private:
    std::string dir_;
};

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &data);
bool exists(const std::string &path);

} // namespace zevrin_test

#endif
