#pragma once

#include <webview.h>

// Spell checking in the window's text fields, in the languages of the user's
// locale, with suggestions in the context menu; a field the page marks
// spellcheck=false stays unchecked. Call before the first navigation.
void installSpellChecking(webview_t window);
