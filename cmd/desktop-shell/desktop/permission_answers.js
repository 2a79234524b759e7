// Runs first in every frame of the window, in the page's own script world,
// so that what a page reads of a permission is what the shell decides. A
// function of the application's origin, which the shell passes in.
(function (application) {
  "use strict";

  // The application's origin is granted its notifications before any of its
  // pages starts, and every other origin is refused without asking: the
  // engine's "default" is a refusal already made. The engine would also
  // answer requestPermission() "denied" for a granted origin whenever no user
  // action is under way; as the standard says, a decided state is the answer.
  // No grant changes while a document lives.
  if (typeof Notification === "function") {
    const decided = Notification.permission === "granted" ? "granted" : "denied";
    const permission = () => decided;
    Object.defineProperty(Notification, "permission", {
      configurable: true,
      enumerable: true,
      get: permission,
    });
    Object.defineProperty(Notification, "requestPermission", {
      configurable: true,
      writable: true,
      value: function requestPermission(callback) {
        const state = permission();
        if (typeof callback === "function") queueMicrotask(() => callback(state));
        return Promise.resolve(state);
      },
    });
  }

  if (self.origin === application) {
    return;
  }
  // The engine asks the shell of the window's origin, whichever frame asks:
  // a document of another origin reads its own refusal here.
  if (typeof Permissions === "function") {
    const query = Permissions.prototype.query;
    const refused = ["notifications", "microphone", "camera", "geolocation"];
    Object.defineProperty(Permissions.prototype, "query", {
      configurable: false,
      writable: false,
      value: function (descriptor) {
        return query.call(this, descriptor).then((status) => {
          if (refused.includes(descriptor && descriptor.name)) {
            Object.defineProperty(status, "state", { value: "denied" });
          }
          return status;
        });
      },
    });
  }
  // A document of another origin gets no device and no screen, and asks no
  // question over the window, even where a page lets its frame ask.
  if (typeof MediaDevices === "function") {
    const refuse = () =>
      Promise.reject(new DOMException("Not allowed in this frame", "NotAllowedError"));
    for (const name of ["getUserMedia", "getDisplayMedia"]) {
      if (name in MediaDevices.prototype) {
        Object.defineProperty(MediaDevices.prototype, name, {
          configurable: false,
          writable: false,
          value: function () {
            return refuse();
          },
        });
      }
    }
  }
})
