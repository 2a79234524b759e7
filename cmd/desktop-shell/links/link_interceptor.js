// Runs at the start of every page in the shell window, right after the
// webview library's stub for qvDesktopOpen and before the page's own scripts.
// Tells the page it is shown by the desktop shell, and hands links that leave
// the application, open a new window or download a file to the desktop
// instead of following them inside the window. A function of the
// application's origin, which the shell passes in.
(function (application) {
  "use strict";

  window.QV_DESKTOP = true;

  // A frame has no voice on the bridge, and a page of another origin gets no
  // answer from it: what their links ask of the window is the native guard's
  // to judge.
  if (window.top !== window || location.origin !== application) {
    return;
  }

  var HTML = "http://www.w3.org/1999/xhtml";
  var SVG = "http://www.w3.org/2000/svg";
  var XLINK = "http://www.w3.org/1999/xlink";

  // The nearest link on the event's composed path, so that links in open
  // shadow trees and around slotted content are found too.
  function linkOf(event) {
    var path = event.composedPath();
    for (var i = 0; i < path.length; i++) {
      var node = path[i];
      if (node.nodeType !== 1) {
        continue;
      }
      var name = node.localName;
      if (
        node.namespaceURI === HTML &&
        (name === "a" || name === "area") &&
        node.hasAttribute("href")
      ) {
        return node;
      }
      if (
        node.namespaceURI === SVG &&
        name === "a" &&
        (node.hasAttribute("href") || node.hasAttributeNS(XLINK, "href"))
      ) {
        return node;
      }
    }
    return null;
  }

  // SVG links hold their address and target as animated strings.
  function addressOf(link) {
    if (link.namespaceURI === SVG) {
      return new URL(link.href.baseVal, link.baseURI);
    }
    return new URL(link.href, location.href);
  }

  function targetOf(link) {
    return link.namespaceURI === SVG ? link.target.baseVal : link.target;
  }

  // RFC 3986 lets these stand anywhere in a path; queries and fragments also
  // take "?". Everything else is percent-encoded as UTF-8, and a "%" that
  // does not begin an escape becomes "%25".
  var PATH_CHARACTER = /[A-Za-z0-9\-._~!$&'()*+,;=:@\/]/;

  function encodePart(text, alsoAllowed) {
    var out = "";
    for (var i = 0; i < text.length; i++) {
      var c = text[i];
      if (c === "%") {
        out += /^[0-9A-Fa-f]{2}$/.test(text.substr(i + 1, 2)) ? "%" : "%25";
      } else if (PATH_CHARACTER.test(c) || c === alsoAllowed) {
        out += c;
      } else {
        var point = String.fromCodePoint(text.codePointAt(i));
        i += point.length - 1;
        out += encodeURIComponent(point);
      }
    }
    return out;
  }

  // The engine's serialisation leaves some characters raw that RFC 3986
  // forbids where they stand (a "|" in a query, a second "#", a space in a
  // mailto address); the desktop's parser refuses such text.
  function rfc3986Address(href) {
    var colon = href.indexOf(":");
    var rest = href.slice(colon + 1);
    var authority = "";
    if (rest.slice(0, 2) === "//") {
      var end = rest.slice(2).search(/[\/?#]/);
      end = end < 0 ? rest.length : end + 2;
      authority = rest.slice(0, end).replace(/%(?![0-9A-Fa-f]{2})/g, "%25");
      rest = rest.slice(end);
    }
    var hash = rest.indexOf("#");
    var fragment = hash < 0 ? null : rest.slice(hash + 1);
    rest = hash < 0 ? rest : rest.slice(0, hash);
    var mark = rest.indexOf("?");
    var query = mark < 0 ? null : rest.slice(mark + 1);
    var path = mark < 0 ? rest : rest.slice(0, mark);
    return (
      href.slice(0, colon + 1) +
      authority +
      encodePart(path, "") +
      (query === null ? "" : "?" + encodePart(query, "?")) +
      (fragment === null ? "" : "#" + encodePart(fragment, "?"))
    );
  }

  function divert(event, newWindow) {
    var link = linkOf(event);
    if (!link) {
      return;
    }
    // An address that cannot be parsed throws here, before anything is
    // cancelled, and the engine handles the click as it would without us.
    var url = addressOf(link);
    // Opaque origins serialise as "null" and never match anything.
    var otherOrigin = url.origin === "null" || url.origin !== application;
    if (
      !newWindow &&
      !otherOrigin &&
      targetOf(link) !== "_blank" &&
      !link.hasAttribute("download") &&
      !url.pathname.startsWith("/dl/")
    ) {
      return;
    }
    var address = rfc3986Address(url.href);
    // Not stopped: the page's own handlers still run and see the click
    // cancelled. Whether anything was opened is not the page's business.
    event.preventDefault();
    // The later clicks of a double click are the same action as the first.
    if (event.detail > 1) {
      return;
    }
    window.qvDesktopOpen(address);
  }

  // Capture phase on the window, the first stop of every event's path: a
  // page that stops clicks there stops them after us.
  window.addEventListener(
    "click",
    function (event) {
      divert(event, false);
    },
    true
  );
  // A middle click asks for a new window, as a "_blank" link does.
  window.addEventListener(
    "auxclick",
    function (event) {
      if (event.button === 1) {
        divert(event, true);
      }
    },
    true
  );
})
