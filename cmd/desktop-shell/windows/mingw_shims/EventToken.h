// WebView2.h includes <EventToken.h>; MinGW ships it as eventtoken.h, which a
// case-sensitive file system does not find under the other name.
#pragma once
#include <eventtoken.h>
