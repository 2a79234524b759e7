#include "entry.hpp"

int main() { return runShell(); }
