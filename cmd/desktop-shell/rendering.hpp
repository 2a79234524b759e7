#pragma once

#include <string_view>

// Chooses how the web engine draws the window's pages, before the first
// navigation. Where the only GL is a software rasterizer, the engine's GL
// compositing is turned off: drawing through it there costs CPU time and
// memory for pages that look the same without it. Everywhere else the
// engine's own choice stands. Takes the webview library's native window.
void chooseRendering(void *nativeWindow);

// True for the driver names of Mesa's software rasterizers, as
// eglGetDisplayDriverName gives them (swrast, kms_swrast) or as the
// rasterizers call themselves; false for every other name and for "".
bool isSoftwareGlDriver(std::string_view driverName);
