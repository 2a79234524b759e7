#pragma once

#include <glib.h>

// True for a page load that failed because the server could not be reached
// (connection refused or reset, no route, a name that did not resolve, a
// timeout); false for a cancelled load, a certificate or other TLS error, a
// policy decision and everything else.
bool isNetworkFailure(GQuark domain, int code);
