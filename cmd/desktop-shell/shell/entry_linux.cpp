/*
 * Runs the shell on the initial thread and returns its status.
 */
#include "shell/entry.hpp"

int main() { return runShell(); }
