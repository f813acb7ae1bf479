/*
 * Gives the tests a fresh temporary directory and whole-file reads, writes and existence checks.
 * Each takes UTF-8 paths and turns them into filesystem paths through native.
 */
#include "support/process.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace zevrin_test {

namespace fs = std::filesystem;

namespace {

// Test paths are UTF-8 everywhere; on POSIX that is the name's bytes as they are.
fs::path native(const std::string &path) {
    return fs::u8path(path);
}

} // namespace

TempDir::TempDir() {
    std::random_device random;
    const fs::path base = fs::temp_directory_path();
    // create_directory returns false when the name is already there, so a clash draws another
    // random name. After 100 clashes the constructor throws.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path dir = base / ("zevrin-test-" + std::to_string(random()));
        if (fs::create_directory(dir)) {
            dir_ = dir.u8string();
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload is used so that a failed removal cannot throw from the destructor.
    fs::remove_all(dir_, ignored);
}

std::string read_file(const std::string &path) {
    std::ifstream f(native(path), std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void write_file(const std::string &path, const std::string &data) {
    std::ofstream f(native(path), std::ios::binary | std::ios::trunc);
    f.write(data.data(), static_cast<std::streamsize>(data.size()));
}

bool exists(const std::string &path) {
    std::error_code ignored;
    // symlink_status does not follow links, so a dangling symbolic link still counts as existing.
    return fs::exists(fs::symlink_status(native(path), ignored));
}

} // namespace zevrin_test
