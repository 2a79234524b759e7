// Every way a page reads the clipboard: the asynchronous API and the paste
// command into a field of its own. Resolves with what each got, null for
// nothing.
"use strict";
async function readClipboard(target) {
  const readText = await Promise.race([
    navigator.clipboard.readText().then((text) => text, () => null),
    new Promise((resolve) => setTimeout(() => resolve("no answer"), 5000)),
  ]);
  target.value = "";
  target.focus();
  const pasted = document.execCommand("paste");
  const value = target.value;
  target.blur();
  return { readText, paste: pasted ? value : null };
}
