/*
 * Hands the command line to the shell's main and returns its exit status.
 */
#include "shell/main.hpp"

int main(int argc, char** argv) {
    return trelvan::shell::main(argc, argv);
}
