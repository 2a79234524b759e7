// What the program's own WebView2 loader finds, for the tests that hold the
// installer's runtime check to it:
//   webview2_lookup.exe
// prints "found" and ends with status 0 when the webview header's loader
// finds a runtime it would start, else prints "none" and ends with status 1.
// It asks the loader exactly what webview_create asks it first
// (is_webview2_available), with nothing of its own in between.

#include <webview.h>

#include <cstdio>

int main() {
  const webview::detail::mswebview2::loader loader;
  LPWSTR version = nullptr;
  const HRESULT result =
      loader.get_available_browser_version_string(nullptr, &version);
  // The loader's version text lacks its closing NUL, so only its presence
  // counts, as in the program.
  const bool found = SUCCEEDED(result) && version != nullptr;
  if (version != nullptr) {
    CoTaskMemFree(version);
  }
  std::puts(found ? "found" : "none");
  return found ? 0 : 1;
}
