#pragma once

#include <string>
#include <string_view>

// The origin WebKitGTK gives a document at this address, serialised; empty
// when it gives none, or one that is not a web origin (http or https).
std::string engineOrigin(std::string_view address);
