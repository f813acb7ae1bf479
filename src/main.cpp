#include "platform.h"
#include "zevrin.h"

#include <cstdio>

int main(int argc, char **argv) {
    return zevrin::run(argc, argv, zevrin::system_platform(), stdout, stderr);
}
