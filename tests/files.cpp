/*
 * Gives tests a scratch directory that is removed with its TempDir object, plus whole-file byte
 * helpers.
 */
#include "process.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace zevrin_test {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::random_device random;
    const fs::path base = fs::temp_directory_path();
    // A name that already exists makes create_directory return false, so a collision just draws
    // another name; construction throws only after 100 misses.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path dir = base / ("zevrin-test-" + std::to_string(random()));
        if (fs::create_directory(dir)) {
            dir_ = dir.string();
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir() {
    // The error_code form keeps the destructor from throwing.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
}

std::string read_file(const std::string &path) {
    // Binary mode keeps CR LF bytes exactly as stored.
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void write_file(const std::string &path, const std::string &data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(data.data(), static_cast<std::streamsize>(data.size()));
}

bool exists(const std::string &path) {
    std::error_code ignored;
    // symlink_status counts a dangling symlink as existing; a failed lookup gives false instead of
    // throwing.
    return fs::exists(fs::symlink_status(path, ignored));
}

} // namespace zevrin_test
