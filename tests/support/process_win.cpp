// Runs the executable with CreateProcessW, standard output and error captured in files. The
// tests give arguments and paths in UTF-8; the child gets them as UTF-16, as from a shell.
#include "support/process.h"

#include <stdexcept>
#include <windows.h>

namespace zevrin_test {

namespace {

std::wstring wide(const std::string &utf8) {
    if (utf8.empty()) return std::wstring();
    const int size = static_cast<int>(utf8.size());
    const int n =
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
    if (n <= 0) throw std::runtime_error("not UTF-8: " + utf8);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, &w[0], n);
    return w;
}

// One argument as the C runtime's command-line parser reads it back: quoted, with
// backslashes doubled only where they precede a quote.
std::string quote(const std::string &arg) {
    std::string q = "\"";
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        q.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        q += c;
    }
    q.append(2 * backslashes, '\\');
    return q + '"';
}

// Under wine the build hands over Unix paths; drive Z: is the Unix root there.
std::string windows_path(std::string path) {
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
    for (char &c : path)
        if (c == '/') c = '\\';
    return path;
}

HANDLE inheritable(const std::string &path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE h = ::CreateFileW(wide(path).c_str(), access,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa,
                             disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path);
    return h;
}

} // namespace

Exit run_tool(const std::vector<std::string> &args, Stdin in,
              const std::function<void(int)> &during) {
    if (in != Stdin::null) throw std::runtime_error("only Stdin::null on Windows");
    TempDir dir;
    const std::string out_name = dir.path("stdout"), err_name = dir.path("stderr");
    HANDLE null_in = inheritable("NUL", GENERIC_READ, OPEN_EXISTING);
    HANDLE out = inheritable(out_name, GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE err = inheritable(err_name, GENERIC_WRITE, CREATE_ALWAYS);

    std::string command = quote(windows_path(ZEVRIN_EXE));
    for (const std::string &a : args) command += " " + quote(a);
    std::wstring wide_command = wide(command);

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = null_in;
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    const BOOL started = ::CreateProcessW(nullptr, &wide_command[0], nullptr, nullptr, TRUE, 0,
                                          nullptr, nullptr, &si, &pi);
    ::CloseHandle(null_in);
    ::CloseHandle(out);
    ::CloseHandle(err);
    if (!started) throw std::runtime_error("cannot start " + command);
    if (during) during(-1);
    ::WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(pi.hProcess, &code);
    ::CloseHandle(pi.hProcess);
    ::CloseHandle(pi.hThread);
    return Exit{static_cast<int>(code), read_file(out_name), read_file(err_name)};
}

} // namespace zevrin_test
