#include "shell/load_failure.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

namespace {

struct Case {
  const char *name;
  GQuark domain;
  int code;
  bool network;
};

// Only what the network's return can mend is loaded again: never a
// certificate, a cancelled load or the server's own answer.
TEST(LoadFailure, WhatTheNetworkCanMend) {
  const Case cases[] = {
      {"refused", G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, true},
      {"reset", G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, true},
      {"no route", G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, true},
      {"host unreachable", G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE, true},
      {"timeout", G_IO_ERROR, G_IO_ERROR_TIMED_OUT, true},
      {"name", G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, true},
      {"name server", G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE,
       true},
      {"cancelled", G_IO_ERROR, G_IO_ERROR_CANCELLED, false},
      {"bad certificate", G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, false},
      {"handshake", G_TLS_ERROR, G_TLS_ERROR_HANDSHAKE, false},
      {"not tls", G_TLS_ERROR, G_TLS_ERROR_NOT_TLS, false},
      {"permission", G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, false},
      {"engine's own", g_quark_from_static_string("WebKitNetworkError"), 302,
       false},
      {"policy", g_quark_from_static_string("WebKitPolicyError"), 102, false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(isNetworkFailure(c.domain, c.code), c.network) << c.name;
  }
}

} // namespace
