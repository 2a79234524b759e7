// Runs first in every frame of the window, in the page's own script world:
// a document of another origin than the application's gets no alert,
// confirm or prompt over the window, since the engine's dialog signal does
// not say which frame asks. A function of the application's origin, which
// the shell passes in.
(function (application) {
  "use strict";

  if (self.origin === application) {
    return;
  }
  // What each answers when the user dismisses it.
  var answers = { alert: undefined, confirm: false, prompt: null };
  Object.keys(answers).forEach(function (name) {
    var answer = answers[name];
    Object.defineProperty(window, name, {
      value: function () {
        return answer;
      },
      writable: false,
      configurable: false,
    });
  });
})
