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

  const describe = (c) => {
    if (c.expect === "follow") return "opens here, in this window";
    if (c.expect === "keep") return "not sent out; the web engine handles it as usual";
    if (!c.handler) return "sent out and refused: nothing happens at all";
    return c.href.startsWith("mailto:") ? "opens the mail client" : "opens the browser";
  };

  // What each case's own click handler saw last, for the walk.
  let lastClick = null;
  const clickables = {};
  const links = document.getElementById("links");
  for (const c of table.links) {
    const a = document.createElement("a");
    a.id = c.id;
    if ("href" in c) a.setAttribute("href", fill(c.href));
    if ("target" in c) a.setAttribute("target", c.target);
    if ("download" in c) a.setAttribute("download", c.download);
    let clickable = a;
    if (c.inner === "img") {
      clickable = new Image(48, 16);
      clickable.alt = "";
      clickable.src = "data:image/svg+xml," + encodeURIComponent(
        '<svg xmlns="http://www.w3.org/2000/svg" width="48" height="16">' +
        '<rect width="48" height="16" rx="4" fill="#23408e"/></svg>');
      a.append(clickable, c.label);
    } else if (c.inner === "span") {
      clickable = document.createElement("span");
      clickable.textContent = c.label;
      a.append(clickable);
    } else {
      a.textContent = c.label;
    }
    clickables[c.id] = clickable;
    // The page's own handler: it runs after the shell's and sees whether the
    // click was cancelled.
    a.addEventListener("click", (event) => {
      lastClick = { id: c.id, defaultPrevented: event.defaultPrevented };
      beacon({ click: c.id, href: a.href, defaultPrevented: event.defaultPrevented,
               target: event.target.localName, trusted: event.isTrusted });
    });
    const row = links.insertRow();
    cell(row, a);
    cell(row, describe(c), "expect");
  }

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
  for (const [id, el] of Object.entries(clickables)) {
    const box = el.getClientRects()[0];
    if (box) points[id] = [box.left + box.width / 2, box.top + box.height / 2];
  }
  const navigation = performance.getEntriesByType("navigation")[0];
  beacon({ load: location.href, navigation: navigation ? navigation.type : null,
           firstScript: window.standinFirstScript, desktopFlag: window.QV_DESKTOP === true,
           hasOpen, points, viewport: [innerWidth, innerHeight, devicePixelRatio] });

  const walkKey = "standinLinkWalk";
  const stepsOf = (plan) => {
    const scripted = table.links.filter((c) => c.click === "script" && !c.leaves).map((c) => c.id);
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
    clickables[step].click();
    if (!lastClick || !lastClick.defaultPrevented) {
      // The window may be leaving for the link's address; if it stays, go on.
      await sleep(3000);
    }
  }
  beacon({ walkDone: walk.name });
})();
