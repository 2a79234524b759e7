// The body of a 401: the frame got its answer, no credentials were asked.
navigator.sendBeacon(
  "/beacon",
  JSON.stringify({ page: "trust", unauthorised: location.href, origin: location.origin })
);
