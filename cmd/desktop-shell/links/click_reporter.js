// Runs in every frame of the window in a script world of the shell's own,
// which the pages' scripts cannot reach. Tells the native guard of each
// press of a button or key the user makes, in which origin, and, since the
// engine's navigation requests do not say which frame they navigate, where
// a click came from: from the window's own document, or from a frame's link,
// and whether that link navigates the window (which the guard judges) or a
// frame (which is left alone). Once a click's task is over, whatever it
// navigates has been asked for, and the guard hears that too. Asked by the
// shell at a press, the window's document tells the links of a frame where
// no script runs under it.
(function () {
  "use strict";

  var SVG = "http://www.w3.org/2000/svg";
  var inFrame = window.top !== window;

  function post(message) {
    window.webkit.messageHandlers.userInput.postMessage(message);
  }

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

  function targetOf(link) {
    var target =
      link.namespaceURI === SVG ? link.target.baseVal : link.target || "";
    if (!target) {
      var base = document.querySelector("base[target]");
      target = base ? base.target : "";
    }
    return target;
  }

  // A link in a frame that navigates the window: its target names the top
  // window, or the parent that is the top window. A name the frame cannot
  // look up in the top window counts as the window's, to be judged.
  function navigatesTop(link) {
    if (link.hasAttribute("download")) {
      return true;
    }
    var target = targetOf(link);
    var keyword = target.toLowerCase();
    if (keyword === "" || keyword === "_self" || target === window.name) {
      return false;
    }
    if (keyword === "_top") {
      return true;
    }
    if (keyword === "_parent") {
      return window.parent === window.top;
    }
    if (keyword === "_blank") {
      return false;
    }
    try {
      return window.top.name === target;
    } catch (error) {
      return true;
    }
  }

  function reportClick(event) {
    if (!event.isTrusted) {
      return;
    }
    setTimeout(function () {
      post({ kind: "end" });
    }, 0);
    var message = { kind: "click", from: inFrame ? "frame" : "window" };
    var link = inFrame ? linkOf(event) : null;
    if (link) {
      var raw = link.namespaceURI === SVG ? link.href.baseVal : link.href;
      message.link = new URL(raw, link.baseURI).href;
      message.top = navigatesTop(link);
    }
    post(message);
  }

  // The user's action begins with the press, before the click that the
  // page script may already send out. The later presses of a double click
  // continue it.
  function reportPress(event) {
    if (event.isTrusted) {
      post({
        kind: "press",
        origin: window.origin,
        frame: inFrame,
        continues: event.type === "mousedown" && event.detail > 1,
      });
    }
  }

  function allows(frame, token) {
    return !frame.hasAttribute("sandbox") || frame.sandbox.contains(token);
  }

  // Where a link of a frame's document leads, and whether it navigates the
  // top window (the window's own document holds the frame).
  function frameLink(link, base) {
    var target = link.getAttribute("target");
    if (target === null) {
      var baseTarget = link.ownerDocument.querySelector("base[target]");
      target = baseTarget ? baseTarget.getAttribute("target") : "";
    }
    var keyword = target.toLowerCase();
    return {
      href: new URL(link.getAttribute("href"), base).href,
      top:
        link.hasAttribute("download") ||
        keyword === "_top" ||
        keyword === "_parent" ||
        (target !== "" && target === window.name),
    };
  }

  // The links of a frame where no script runs, under a press in the
  // window's document, for the guard to judge the link the press may
  // activate before the engine loads anything: no reporter runs in such a
  // frame, and the engine does not say which frame a link navigates. Known
  // for a sandboxed frame made from srcdoc, whose document is that text;
  // for any other frame where no script runs, nothing is known.
  function reportFrameLinksAt(x, y) {
    var message = { kind: "frameLinks", top: [], self: [] };
    var frame = document.elementFromPoint(x, y);
    if (
      frame &&
      frame.localName === "iframe" &&
      frame.hasAttribute("srcdoc") &&
      !allows(frame, "allow-scripts") &&
      (allows(frame, "allow-top-navigation") ||
        allows(frame, "allow-top-navigation-by-user-activation"))
    ) {
      var doc = new DOMParser().parseFromString(frame.srcdoc, "text/html");
      var baseHref = doc.querySelector("base[href]");
      var base = baseHref
        ? new URL(baseHref.getAttribute("href"), document.baseURI).href
        : document.baseURI;
      var links = doc.querySelectorAll("a[href], area[href]");
      for (var i = 0; i < links.length; i++) {
        var link = frameLink(links[i], base);
        (link.top ? message.top : message.self).push(link.href);
      }
    }
    post(message);
  }

  if (!inFrame) {
    // For the shell alone: this script world is its own.
    window.desktopShellFrameLinksAt = reportFrameLinksAt;
  }

  window.addEventListener("mousedown", reportPress, true);
  window.addEventListener("keydown", reportPress, true);
  window.addEventListener("click", reportClick, true);
  window.addEventListener("auxclick", reportClick, true);
})();
