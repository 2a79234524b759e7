// The page of a day's use: it reports to the stand-in what a user's keys did
// to it (its keydowns, its width as the zoom changes, the text found), keeps
// a cookie of each kind, and asks before it is closed with unsaved text.
(() => {
  const params = new URLSearchParams(location.search);
  const n = Number(params.get("n") || "1");
  const report = (event, extra) =>
    navigator.sendBeacon(
      "/beacon",
      JSON.stringify({ page: "day", event, n, href: location.href, ...extra })
    );
  const takesKeys = window.dayTakesKeys === true;

  window.addEventListener("keydown", (e) => {
    report("keydown", { key: e.key, ctrl: e.ctrlKey, alt: e.altKey, shift: e.shiftKey });
    if (takesKeys) e.preventDefault();
    // A page that stops answering, for the close of a hung page; one busy
    // for a while, for the close of a busy page.
    if (e.key === "H" && e.shiftKey) setTimeout(() => { for (;;) {} }, 0);
    if (e.key === "B" && e.shiftKey) {
      setTimeout(() => {
        const end = Date.now() + 1500;
        while (Date.now() < end) {}
      }, 0);
    }
  });
  window.addEventListener("pageshow", (e) => report("show", { persisted: e.persisted }));
  // The page loses the keys to the window's own find bar.
  window.addEventListener("blur", () => report("blur"));
  window.addEventListener("resize", () => report("resize", { width: window.innerWidth }));
  document.addEventListener("selectionchange", () => {
    const selection = document.getSelection();
    const text = selection.toString();
    if (!text) return;
    // Which occurrence of the text in the paragraph is selected.
    const paragraph = document.getElementById("text").textContent.toLowerCase();
    let at = -1;
    let occurrence = 0;
    const offset = selection.anchorNode === document.getElementById("text").firstChild
      ? Math.min(selection.anchorOffset, selection.focusOffset) : -1;
    while ((at = paragraph.indexOf(text.toLowerCase(), at + 1)) !== -1 && at < offset) occurrence++;
    report("selection", { text, occurrence: offset < 0 ? -1 : occurrence });
  });
  window.addEventListener("beforeunload", (e) => {
    const draft = document.getElementById("draft");
    if (draft && draft.value) {
      e.preventDefault();
      e.returnValue = "";
    }
  });
  window.addEventListener("DOMContentLoaded", () => {
    const next = document.getElementById("next");
    const url = new URL(location.href);
    url.searchParams.set("n", String(n + 1));
    next.href = url.pathname + url.search;
  });
  window.addEventListener("load", async () => {
    const cookies = document.cookie;
    await fetch("/day/cookies", { method: "POST" });
    report("load", { width: window.innerWidth, cookies });
  });
})();
