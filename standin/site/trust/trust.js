// What the trust pages share: reports to the server they came from, and a
// look at the bridge as a page sees it.
"use strict";

const trust = {
  beacon(data) {
    navigator.sendBeacon(
      "/beacon",
      JSON.stringify({
        page: "trust",
        origin: location.origin,
        href: location.href,
        top: window.top === window,
        ...data,
      })
    );
  },

  async otherOrigin() {
    return (await (await fetch("/other-origin", { cache: "no-store" })).json()).origin;
  },

  // Calls qvDesktopOpen and tells, after a while, how the call stood.
  call(url, wait = 1500) {
    if (typeof window.qvDesktopOpen !== "function") {
      return Promise.resolve("absent");
    }
    let state = "pending";
    window.qvDesktopOpen(url).then(
      () => (state = "resolved"),
      () => (state = "rejected")
    );
    return new Promise((done) => setTimeout(() => done(state), wait));
  },

  bridge() {
    return { flag: window.QV_DESKTOP === true, hasOpen: typeof window.qvDesktopOpen === "function" };
  },

  // A frame at a fixed place, so that the test knows where to click.
  frame(src, x, y, attributes = {}) {
    const frame = document.createElement("iframe");
    for (const [name, value] of Object.entries(attributes)) {
      frame.setAttribute(name, value);
    }
    frame.style.cssText = `position:absolute;left:${x}px;top:${y}px;width:300px;height:120px;border:1px solid #888`;
    if (src !== null) {
      frame.src = src;
    }
    document.body.append(frame);
    return frame;
  },

  // The middle of an element in the window's pixels.
  point(element) {
    const r = element.getBoundingClientRect();
    return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
  },
};
