// Runs in every frame of the window in a script world of the shell's own,
// which the pages' scripts cannot reach. The engine's navigation requests do
// not say which frame they navigate, so this tells the native guard where
// the user's click came from: from the window's own document, or from a
// frame's link, and whether that link navigates the frame itself (which is
// then left alone) or the window.
(function () {
  "use strict";

  var SVG = "http://www.w3.org/2000/svg";
  var inFrame = window.top !== window;

  function linkOf(event) {
    var path = event.composedPath();
    for (var i = 0; i < path.length; i++) {
      var node = path[i];
      var name = node.nodeType === 1 ? node.localName : "";
      if ((name === "a" || name === "area") && node.hasAttribute("href")) {
        return node;
      }
      if (name === "a" && node.namespaceURI === SVG) {
        return node;
      }
    }
    return null;
  }

  function staysInFrame(link) {
    var target =
      link.namespaceURI === SVG ? link.target.baseVal : link.target || "";
    if (!target) {
      var base = document.querySelector("base[target]");
      target = base ? base.target : "";
    }
    var keyword = target.toLowerCase();
    return keyword === "" || keyword === "_self" || target === window.name;
  }

  function report(event) {
    if (!event.isTrusted) {
      return;
    }
    var message = { from: "window" };
    var link = inFrame ? linkOf(event) : null;
    if (link) {
      var raw = link.namespaceURI === SVG ? link.href.baseVal : link.href;
      message = {
        from: "frame",
        link: new URL(raw, link.baseURI).href,
        self: !link.hasAttribute("download") && staysInFrame(link),
      };
    } else if (inFrame) {
      return;
    }
    window.webkit.messageHandlers.userClick.postMessage(message);
  }

  window.addEventListener("click", report, true);
  window.addEventListener("auxclick", report, true);
})();
