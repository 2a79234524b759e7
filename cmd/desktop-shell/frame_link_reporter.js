// Runs in every frame of the window in a script world of the shell's own,
// which the pages' scripts cannot reach. The engine's navigation requests do
// not tell a frame's navigation from the window's, so a frame tells the
// native guard which link the user just activated to navigate the frame
// itself: that one stays inside the frame and is left alone.
(function () {
  "use strict";

  if (window.top === window) {
    return;
  }

  var SVG = "http://www.w3.org/2000/svg";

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

  window.addEventListener(
    "click",
    function (event) {
      var link = event.isTrusted && event.button === 0 ? linkOf(event) : null;
      if (!link || link.hasAttribute("download") || !staysInFrame(link)) {
        return;
      }
      var raw = link.namespaceURI === SVG ? link.href.baseVal : link.href;
      window.webkit.messageHandlers.frameLink.postMessage(
        new URL(raw, link.baseURI).href
      );
    },
    true
  );
})();
