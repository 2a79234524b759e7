/*
 * Decides by error domain first and by code second, because GLib error codes are numbered
 * separately in each domain.
 */
#include "shell/load_failure.hpp"

#include <gio/gio.h>

bool isNetworkFailure(GQuark domain, int code) {
  // Any resolver error counts, whatever its code.
  if (domain == G_RESOLVER_ERROR) {
    return true;
  }
  if (domain != G_IO_ERROR) {
    return false;
  }
  switch (code) {
  case G_IO_ERROR_CONNECTION_REFUSED:
  case G_IO_ERROR_CONNECTION_CLOSED:
  case G_IO_ERROR_HOST_NOT_FOUND:
  case G_IO_ERROR_HOST_UNREACHABLE:
  case G_IO_ERROR_NETWORK_UNREACHABLE:
  case G_IO_ERROR_TIMED_OUT:
  case G_IO_ERROR_NOT_CONNECTED:
  case G_IO_ERROR_PROXY_FAILED:
    return true;
  default:
    return false;
  }
}
