// Runs first in every frame of the window, in the page's own script world.
// The engine tells a page "show" as soon as the shell takes its
// notification, before the desktop's notification service has shown or
// refused it; here a document of the application's origin hears "show" once
// the service showed it and "error" when it did not. The shell finds the
// notification again by a token it reads in the tag, and says which through
// a function of the main frame. The tag also carries what the engine keeps
// from the shell: whether the notification asks to stay until the user
// dismisses it. A function of the application's origin,
// which the shell passes in.
(function (application) {
  "use strict";

  if (self.origin !== application || typeof Notification !== "function") {
    return;
  }
  const Engine = Notification;
  const told = Symbol("told");
  const waiting = new Map();
  let count = 0;

  // The shell's word on one notification, in this document or in a frame of
  // its own origin.
  function tell(token, outcome) {
    const settle = waiting.get(token);
    if (settle) {
      waiting.delete(token);
      settle(outcome);
      return;
    }
    for (let i = 0; i < frames.length; i++) {
      try {
        frames[i][Symbol.for("desktop-shell.notification")](token, outcome);
      } catch (error) {
        // A frame of another origin, or one without notifications.
      }
    }
  }
  Object.defineProperty(window, Symbol.for("desktop-shell.notification"), { value: tell });

  class ShellNotification extends Engine {
    constructor(title, options) {
      const given = options === undefined || options === null ? {} : options;
      const tag = given.tag === undefined ? "" : String(given.tag);
      const token = (++count).toString(36) + Math.random().toString(36).slice(2, 10);
      const stays = given.requireInteraction ? "r" : "";
      // The page's options as they are, getters and all, with the tag over
      // them.
      const engineOptions = Object.create(given, {
        tag: { value: "desktop-shell:" + token + ":" + stays + ":" + tag, enumerable: true },
      });
      super(title, engineOptions);
      let outcome = "";
      const send = (type) => {
        const event = new Event(type);
        event[told] = true;
        this.dispatchEvent(event);
      };
      this.addEventListener("show", (event) => {
        if (!event[told]) event.stopImmediatePropagation();
      });
      // Not shown is not closed.
      this.addEventListener("close", (event) => {
        waiting.delete(token);
        if (outcome === "error") event.stopImmediatePropagation();
      });
      Object.defineProperty(this, "tag", { get: () => tag });
      waiting.set(token, (said) => {
        outcome = said === "show" ? "show" : "error";
        send(outcome);
      });
    }
  }
  Object.defineProperty(ShellNotification, "name", { value: "Notification" });
  Object.defineProperty(window, "Notification", {
    configurable: true,
    writable: true,
    value: ShellNotification,
  });
})
