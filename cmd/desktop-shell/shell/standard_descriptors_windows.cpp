#include "shell/standard_descriptors.hpp"

// A Windows GUI program has no standard handles that a file it opens could
// take the place of.
void ensureStandardDescriptors() {}
