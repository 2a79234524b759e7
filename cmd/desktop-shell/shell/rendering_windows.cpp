#include "shell/rendering.hpp"

// Edge WebView2 chooses between its GPU and software paths by itself.
Rendering chooseRendering() { return Rendering::engineDefault; }

void applyRendering(void *, Rendering) {}
