// The TLS configuration of the proxy's client: peers verified against the root set built into
// the program; built once per process on first use and then shared by every exchange.
#pragma once

#include "result.hpp"

#include <boost/asio/ssl/context.hpp>

#include <span>
#include <string_view>

// The built-in roots, PEM text one certificate each (generated at build time).
std::span<const std::string_view> zp_root_certificates();

// The shared client context: peer verification on, TLS 1.2 or later, the built-in roots only.
boost::asio::ssl::context& zp_tls_context();

// For tests only: trusts one more root (PEM) for the rest of the process, so a test can reach a
// server whose certificate it made itself. Verification itself can never be switched off.
Result<> trust_additional_root_certificate(std::string_view pem);
