// The MinGW build's default terminate handler, in place of libstdc++'s own
// (__gnu_cxx::__verbose_terminate_handler, declared in <exception>), which
// writes the uncaught exception's type out through the C++ demangler. A
// WIN32-subsystem program has nowhere to write it, and the demangler would
// be a sizeable part of the statically linked program. With the name defined
// here, the library's definition stays out of the link; like it, this one
// ends the process with abort().

#include <cstdlib>
#include <exception>

void __gnu_cxx::__verbose_terminate_handler() { std::abort(); }
