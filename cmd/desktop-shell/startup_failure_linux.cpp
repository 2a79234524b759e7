/*
 * Passes noWindowMessage as an argument, so percent signs stay literal.
 */
#include "startup_failure.hpp"

#include <cstdio>

void reportNoWindow() { std::fprintf(stderr, "%s\n", noWindowMessage); }
