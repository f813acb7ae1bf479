/*
 * Ignores write signals first, then runs the tool on the system platform.
 */
#include "platform.h"
#include "zevrin.h"

#include <cstdio>

int main(int argc, char **argv) {
    zevrin::ignore_write_signals();
    return zevrin::run(argc, argv, zevrin::system_platform(), stdout, stderr);
}
