// The floor of the benchmark: the webview library's own minimum, with the
// shell's window title and size, showing the address it is given.
// Usage: bench_baseline [--shell-rendering] ADDRESS
// --shell-rendering adds the shell's choice of how the engine draws (no GL
// compositing where the GL is a software one), to compare like with like.

#include "shell/rendering.hpp"

#include <webview.h>

#include <string_view>

int main(int argc, char **argv) {
  const bool shellRendering =
      argc == 3 && std::string_view(argv[1]) == "--shell-rendering";
  if (argc != 2 && !shellRendering) {
    return 2;
  }
  const Rendering rendering =
      shellRendering ? chooseRendering() : Rendering::engineDefault;
  webview_t window = webview_create(0, nullptr);
  if (window == nullptr) {
    return 1;
  }
  if (shellRendering) {
    applyRendering(webview_get_window(window), rendering);
  }
  webview_set_title(window, "VA Dorodu Dedudoz");
  webview_set_size(window, 1360, 860, WEBVIEW_HINT_NONE);
  webview_navigate(window, argv[argc - 1]);
  webview_run(window);
  webview_destroy(window);
  return 0;
}
