// Shows the cases of link-cases.json, reports every click on one of their
// links to the server, and lets the page call qvDesktopOpen by hand.
//
// For the automated tests, links.html?walk=PLAN clicks cases by itself, one
// after the other, keeping its place in sessionStorage across the reloads and
// navigations the cases cause. PLAN is "links" (reload once, then every case
// clicked by script that brings the window back here), "all" (the same with
// the bridge calls after the reload) or a comma-separated list of case ids.
"use strict";

(async function () {
  const table = await (await fetch("/link-cases.json", { cache: "no-store" })).json();
  // The stand-in's second origin, where it has one, for frames of another origin.
  const other = await fetch("/other-origin").then((r) => (r.ok ? r.json() : null), () => null);
  const otherOrigin = other ? other.origin : location.origin;
  const port = Number(location.port || (location.protocol === "https:" ? 443 : 80));
  const blob = URL.createObjectURL(new Blob(["case download-blob\n"], { type: "text/plain" }));
  const fill = (text) => text
    .replaceAll("{origin}", location.origin)
    .replaceAll("{hostname}", location.hostname)
    .replaceAll("{port}", String(port))
    .replaceAll("{nextport}", String(port + 1))
    .replaceAll("{blob}", blob);
  const beacon = (data) => navigator.sendBeacon("/beacon", JSON.stringify({ page: "links", ...data }));
  const cell = (row, content, className) => {
    const td = row.insertCell();
    if (className) td.className = className;
    td.append(content);
    return td;
  };

  const pill = (id, ok, text) => {
    const el = document.getElementById(id);
    el.textContent = text;
    el.className = "pill " + (ok ? "yes" : "no");
  };
  pill("desktop-flag", window.QV_DESKTOP === true,
       "QV_DESKTOP " + (window.QV_DESKTOP === true ? "set" : "not set"));
  const hasOpen = typeof window.qvDesktopOpen === "function";
  pill("open-fn", hasOpen, "qvDesktopOpen " + (hasOpen ? "present" : "absent"));

  // What the shell should do, in a few words; the whole of it as a tooltip.
  const describe = (c) => {
    if (c.expect === "follow") return ["opens here", "opens here, in this window"];
    if (c.expect === "frame") return ["in its frame", "opens inside its frame; the window stays here"];
    if (c.expect === "download") return ["browser, not saved", "not saved: opens the browser"];
    if (c.expect === "keep") return ["engine's own", "not sent out; the web engine handles it as usual"];
    if (c.expect === "stay") return ["nothing", "nothing opens and the window stays here"];
    if (!c.handler) return ["nothing", "sent out and refused: nothing happens at all"];
    const mail = c.href.startsWith("mailto:");
    return mail ? ["mail client", "opens the mail client"] : ["browser", "opens the browser"];
  };

  // What each case's own click handler saw last, for the walk.
  let lastClick = null;
  // A case's own script, as a page of the application would run it on the
  // user's click: url is the case's address, settled(value) tells the walk
  // that the script is done.
  const run = (c, url, event) => new Function("url", "event", "settled", c.script)(
    url, event, (value) => beacon({ settled: c.id, value: value === undefined ? null : value }));
  const clickables = {};
  // The page's own handler: it runs after the shell's and sees whether the
  // click was cancelled.
  const watch = (c, el, link) => {
    const report = (event, prevented = event.defaultPrevented) => {
      lastClick = { id: c.id, defaultPrevented: prevented };
      // An SVG link holds its address as an animated string.
      const href = link.href instanceof SVGAnimatedString
        ? new URL(link.href.baseVal, link.baseURI).href : link.href;
      beacon({ click: c.id, href,
               defaultPrevented: prevented,
               target: event.composedPath()[0].localName, trusted: event.isTrusted });
    };
    if (c.click.startsWith("context-")) {
      el.addEventListener("contextmenu", report);
    } else if (c.click === "middle") {
      el.addEventListener("auxclick", (event) => event.button === 1 && report(event));
    } else if (c.click === "double") {
      // One report for the two clicks, on the second.
      let first = null;
      el.addEventListener("click", (event) => {
        if (event.detail === 1) first = event.defaultPrevented;
        if (event.detail === 2) report(event, first && event.defaultPrevented);
      });
      return;
    } else if (c.in === "window-stop") {
      // Stopped on the window in the capture phase, before any other
      // listener of the page; the shell's listener is there before it.
      window.addEventListener("click", (event) => {
        if (event.composedPath().includes(link)) {
          report(event);
          event.stopPropagation();
        }
      }, true);
    } else {
      el.addEventListener("click", report);
    }
  };
  const attributes = (el, c) => {
    if ("href" in c) el.setAttribute("href", fill(c.href));
    if ("target" in c) el.setAttribute("target", c.target);
    if ("download" in c) el.setAttribute("download", c.download);
    if ("onclick" in c) el.setAttribute("onclick", c.onclick);
  };
  const svgNs = "http://www.w3.org/2000/svg";
  const badge = () => {
    const img = new Image(48, 16);
    img.alt = "";
    img.src = "data:image/svg+xml," + encodeURIComponent(
      '<svg xmlns="http://www.w3.org/2000/svg" width="48" height="16">' +
      '<rect width="48" height="16" rx="4" fill="#23408e"/></svg>');
    return img;
  };
  // Builds a case's link; gives the element to put in the table, the link,
  // and the element a pointer clicks (points are taken from it later).
  const build = (c) => {
    const a = document.createElement("a");
    a.id = c.id;
    attributes(a, c);
    a.textContent = c.label;
    const kind = c.in || "plain";
    if (kind === "open-shadow" || kind === "closed-shadow") {
      const host = document.createElement("span");
      host.attachShadow({ mode: kind === "open-shadow" ? "open" : "closed" }).append(a);
      return { cell: host, link: a, clickable: a };
    }
    if (kind === "slot") {
      const host = document.createElement("span");
      const text = document.createElement("span");
      text.textContent = c.label;
      host.append(text);
      const root = host.attachShadow({ mode: "open" });
      a.replaceChildren(document.createElement("slot"));
      root.append(a);
      return { cell: host, link: a, clickable: text };
    }
    if (kind === "svg" || kind === "svg-xlink") {
      const svg = document.createElementNS(svgNs, "svg");
      svg.setAttribute("width", "48");
      svg.setAttribute("height", "16");
      const link = document.createElementNS(svgNs, "a");
      if (kind === "svg-xlink") {
        link.setAttributeNS("http://www.w3.org/1999/xlink", "xlink:href", fill(c.href));
      } else {
        link.setAttribute("href", fill(c.href));
      }
      if ("target" in c) link.setAttribute("target", c.target);
      const rect = document.createElementNS(svgNs, "rect");
      rect.setAttribute("width", "48");
      rect.setAttribute("height", "16");
      rect.setAttribute("fill", "#23408e");
      link.append(rect);
      svg.append(link);
      const span = document.createElement("span");
      span.append(svg, " " + c.label);
      return { cell: span, link, clickable: rect };
    }
    if (kind === "map") {
      const span = document.createElement("span");
      const map = document.createElement("map");
      map.name = "map-" + c.id;
      const area = document.createElement("area");
      area.shape = "rect";
      area.coords = "0,0,48,16";
      area.alt = c.label;
      attributes(area, c);
      map.append(area);
      const img = badge();
      img.useMap = "#" + map.name;
      span.append(map, img, c.label);
      return { cell: span, link: area, clickable: img, watched: area };
    }
    if (kind === "button") {
      const button = document.createElement("button");
      button.type = "button";
      button.textContent = c.label;
      button.addEventListener("click", (event) => run(c, fill(c.href), event));
      return { cell: button, link: button, clickable: button };
    }
    if (kind === "key-input") {
      // Enter in the field runs the script, given when the field was clicked.
      const input = document.createElement("input");
      input.placeholder = c.label;
      let clickedAt = 0;
      input.addEventListener("click", () => { clickedAt = performance.now(); });
      input.addEventListener("keydown", (event) => {
        if (event.key === "Enter") {
          run(c, fill(c.href), { clickedAt, pressedAt: performance.now() });
        }
      });
      return { cell: input, link: input, clickable: input, target: "input" };
    }
    if (kind === "frame-page") {
      // Made by link-frame.html, which reports its own clicks.
      const frame = document.createElement("iframe");
      const query = new URLSearchParams({ id: c.id, href: fill(c.href), label: c.label });
      if ("target" in c) query.set("target", c.target);
      if (c.nest) query.set("nest", "1");
      frame.src = (c.origin === "other" ? otherOrigin : location.origin) + "/link-frame.html?" + query;
      return { cell: frame, link: null, clickable: frame, remote: true };
    }
    if (kind === "button-open") {
      const button = document.createElement("button");
      button.type = "button";
      button.textContent = c.label;
      button.addEventListener("click", () => window.open(fill(c.href)));
      return { cell: button, link: button, clickable: button };
    }
    if (kind === "form-blank") {
      const url = new URL(fill(c.href));
      const form = document.createElement("form");
      form.action = url.origin + url.pathname;
      form.target = "_blank";
      for (const [name, value] of url.searchParams) {
        const input = document.createElement("input");
        input.type = "hidden";
        input.name = name;
        input.value = value;
        form.append(input);
      }
      const button = document.createElement("button");
      button.textContent = c.label;
      form.append(button);
      form.style.display = "inline";
      return { cell: form, link: button, clickable: button };
    }
    if (kind === "frame" || kind === "frame-base-blank" || kind === "frame-sandboxed") {
      const frame = document.createElement("iframe");
      // No script runs in it, the shell's neither.
      if (kind === "frame-sandboxed") frame.sandbox = "allow-same-origin";
      frame.srcdoc = '<!doctype html><style>body{margin:0;font:13px/1.35 sans-serif}</style>' +
        (kind === "frame-base-blank" ? '<base target="_blank">' : "");
      return { cell: frame, link: a, clickable: a, frame };
    }
    if ("script" in c) {
      a.addEventListener("click", (event) => run(c, a.href, event));
    }
    if (c.inner === "img") {
      a.replaceChildren(badge(), c.label);
      return { cell: a, link: a, clickable: a.firstChild };
    }
    if (c.inner === "span") {
      const span = document.createElement("span");
      span.textContent = c.label;
      a.replaceChildren(span);
      return { cell: a, link: a, clickable: span };
    }
    return { cell: a, link: a, clickable: a };
  };
  const cases = [...table.links, ...table.addresses.map((d) => ({
    id: d.id, label: "Address " + d.serialised, href: d.serialised, click: "script", expect: "divert",
    handler: true, url: d.url }))];
  const frames = [];
  const links = document.getElementById("links");
  for (const c of cases) {
    const built = build(c);
    clickables[c.id] = built;
    const [brief, full] = describe(c);
    const what = document.createElement("span");
    what.className = "expect";
    what.textContent = brief;
    what.title = full;
    const place = document.createElement("span");
    place.title = c.label;
    place.append(built.cell);
    built.place = place;
    links.append(place, what);
    if (built.frame) {
      // The frame's document is made when the frame is in the page.
      frames.push(new Promise((done) => built.frame.addEventListener("load", () => {
        const doc = built.frame.contentDocument;
        doc.body.append(doc.adoptNode(built.link));
        if (c.in === "frame-sandboxed") {
          // No script runs in the frame, the page's neither: what the page
          // sees of the click is the frame's next load.
          built.frame.addEventListener("load", () => {
            lastClick = { id: c.id, defaultPrevented: false };
            beacon({ click: c.id, href: built.link.href, seen: "frame-load" });
          }, { once: true });
        } else {
          watch(c, built.link, built.link);
        }
        done();
      }, { once: true })));
    } else if (!built.remote) {
      watch(c, built.watched || built.clickable, built.link);
    }
  }
  await Promise.all(frames);
  // A click in the window away from every link, for the cases that need one
  // before theirs.
  const heading = document.querySelector("h1");
  heading.addEventListener("click", (event) => beacon({ pageClick: event.isTrusted }));
  // The window leaving this page, and after which case's click.
  addEventListener("pagehide", () => beacon({ left: location.href, after: lastClick && lastClick.id }));

  const callBridge = async (b) => {
    try {
      return await window.qvDesktopOpen(...b.args).then(
        (value) => ({ settled: "resolved", value, type: typeof value }),
        (value) => ({ settled: "rejected", value, type: typeof value }));
    } catch (error) {
      return { settled: "threw", value: String(error) };
    }
  };
  const bridge = document.getElementById("bridge");
  for (const b of table.bridge) {
    const row = bridge.insertRow();
    const button = document.createElement("button");
    button.type = "button";
    button.textContent = "Call";
    cell(row, button);
    cell(row, JSON.stringify(b.args).slice(1, -1) || "(none)", "result");
    cell(row, b.expect === "resolve" ? "resolve with null" + (b.handler ? ", open the browser" : "")
                                     : "reject" + (b.message ? ': "' + b.message + '"' : ""), "expect");
    const result = cell(row, "", "result");
    button.addEventListener("click", async () => {
      const outcome = await callBridge(b);
      result.textContent = outcome.settled + ": " + JSON.stringify(outcome.value);
    });
  }

  // Where a real pointer should press for each case, in viewport pixels.
  const points = {};
  const headingBox = heading.getClientRects()[0];
  points.page = [headingBox.left + headingBox.width / 2, headingBox.top + headingBox.height / 2];
  for (const [id, built] of Object.entries(clickables)) {
    const box = built.clickable.getClientRects()[0];
    const offset = built.frame ? built.frame.getBoundingClientRect() : { left: 0, top: 0 };
    if (box) {
      // The middle of what its cell shows of it: a long label is cut off.
      const cell = built.place.getBoundingClientRect();
      const left = Math.max(offset.left + box.left, cell.left);
      const right = Math.min(offset.left + box.right, cell.right);
      points[id] = [(left + right) / 2, offset.top + box.top + box.height / 2];
    }
  }
  const navigation = performance.getEntriesByType("navigation")[0];
  beacon({ load: location.href, navigation: navigation ? navigation.type : null,
           firstScript: window.standinFirstScript, desktopFlag: window.QV_DESKTOP === true,
           hasOpen, guardChannel: Boolean(window.webkit && window.webkit.messageHandlers &&
                                          window.webkit.messageHandlers.userInput),
           points, viewport: [innerWidth, innerHeight, devicePixelRatio] });

  const walkKey = "standinLinkWalk";
  const stepsOf = (plan) => {
    const scripted = cases.filter((c) => c.click === "script" && !c.leaves).map((c) => c.id);
    if (plan === "links") return ["reload", ...scripted];
    if (plan === "all") return ["reload", "bridge", ...scripted];
    return plan.split(",");
  };
  const plan = new URLSearchParams(location.search).get("walk");
  let walk = JSON.parse(sessionStorage.getItem(walkKey) || "null");
  if (plan && !(navigation && navigation.type === "reload")) {
    walk = { name: plan, steps: stepsOf(plan) };
  }
  if (!walk || walk.steps.length === 0) return;
  const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
  while (walk.steps.length > 0) {
    const step = walk.steps.shift();
    sessionStorage.setItem(walkKey, JSON.stringify(walk));
    if (step === "reload") {
      location.reload();
      return;
    }
    if (step === "bridge") {
      for (const b of table.bridge) beacon({ bridge: b.id, ...(await callBridge(b)) });
      continue;
    }
    lastClick = null;
    clickables[step].clickable.click();
    if (!lastClick || !lastClick.defaultPrevented) {
      // The window may be leaving for the link's address; if it stays, go on.
      await sleep(3000);
    }
  }
  beacon({ walkDone: walk.name });
})();
