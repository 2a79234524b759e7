// The engine answers Notification.requestPermission() "denied" whenever no
// user action is under way, even for an origin already granted, and asks
// again when one is. As the standard says, a decided state is the answer,
// without asking; only an undecided one goes to the engine.
(function () {
  "use strict";
  if (typeof Notification !== "function") return;
  const ask = Notification.requestPermission;
  Object.defineProperty(Notification, "requestPermission", {
    configurable: true,
    writable: true,
    value: function requestPermission(callback) {
      const state = Notification.permission;
      if (state === "default") return ask.call(Notification, callback);
      if (typeof callback === "function") queueMicrotask(() => callback(state));
      return Promise.resolve(state);
    },
  });
})();
