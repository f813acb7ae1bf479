// What the executable prints, for the end-to-end tests.
#ifndef ZEVRIN_TEST_E2E_COMMON_H
#define ZEVRIN_TEST_E2E_COMMON_H

#include "support/process.h"

#include <cstring>
#include <string>

namespace zevrin_test {

// Banner that opens every console output: two lines, each ending in NL.
inline std::string head() {
    return std::string("ZEVRIN inputfile outputfile mode length|pattern ") + NL +
           "zevrin, free software by the zevrin developers - Version 1.00 (01) " + NL;
}

// Printed after head() only when the argument count is wrong; the accented byte must match the
// tool's output byte for byte.
inline std::string usage() {
    return std::string("mode = 0 , length = taille de l'enregistrement maximal ") + NL +
           "mode = 3 , ajout CR/LF apr\xE8s pattern  (Pour Edifact mettre ' ) " + NL;
}

// Two spaces follow ZEVRIN, so report("a", "b", 255, 0) gives "R\xE9sultat ZEVRIN  a b
// longueur(255) = 0" followed by NL.
inline std::string report(const std::string &in, const std::string &out, long length, int result) {
    return "R\xE9sultat ZEVRIN  " + in + " " + out + " longueur(" + std::to_string(length) +
           ") = " + std::to_string(result) + NL;
}

// Standard error is in text mode too.
inline std::string diag(const std::string &path, const std::string &reason) {
    return "zevrin: " + path + ": " + reason + NL;
}

// Expects the host C library's message for err, so the expected text varies by platform.
inline std::string diag(const std::string &path, int err) {
    return diag(path, std::strerror(err));
}

} // namespace zevrin_test

#endif
