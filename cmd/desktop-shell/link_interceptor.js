// Runs at the start of every page in the shell window, right after the
// webview library's stub for qvDesktopOpen and before the page's own scripts.
// Tells the page it is shown by the desktop shell, and hands links that leave
// the application, open a new window or download a file to the desktop
// instead of following them inside the window.
(function () {
  "use strict";

  window.QV_DESKTOP = true;

  // Capture phase: we see the click before any handler of the page does.
  document.addEventListener(
    "click",
    function (event) {
      var target = event.target;
      if (!target || typeof target.closest !== "function") {
        return;
      }
      var link = target.closest("a[href]");
      if (!link) {
        return;
      }
      // An address that cannot be parsed throws here, before anything is
      // cancelled, and the engine handles the click as it would without us.
      var url = new URL(link.href, location.href);
      // Opaque origins serialise as "null" and never match anything.
      var otherOrigin = url.origin === "null" || url.origin !== location.origin;
      if (
        !otherOrigin &&
        link.target !== "_blank" &&
        !link.hasAttribute("download") &&
        !url.pathname.startsWith("/dl/")
      ) {
        return;
      }
      // Not stopped: the page's own handlers still run and see the click
      // cancelled. Whether anything was opened is not the page's business.
      event.preventDefault();
      window.qvDesktopOpen(url.href);
    },
    true
  );
})();
