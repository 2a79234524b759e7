#include "rendering.hpp"

// Edge WebView2 chooses between its GPU and software paths by itself.
void chooseRendering(void *) {}
