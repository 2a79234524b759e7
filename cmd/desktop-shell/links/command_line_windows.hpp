#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// One argument written so that CommandLineToArgvW and the C runtime both give
// it back unchanged. Text that needs no quotes stays as it is: rundll32 hands
// the rest of its command line to the handler unparsed, so an address must not
// gain quotes it does not need.
std::wstring quoteArgument(std::wstring_view argument);

// The command line for CreateProcessW: the program's path, then the
// arguments, each quoted as above.
std::wstring commandLine(std::wstring_view program,
                         std::initializer_list<std::wstring_view> arguments);
