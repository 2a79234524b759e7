#pragma once

// Some launchers and service managers start a program with its standard
// descriptors closed; the next files it opened would then take their places,
// and any library's write to standard error would land in one of them. Puts
// the null device on whichever of them is closed. First thing in main.
void ensureStandardDescriptors();
