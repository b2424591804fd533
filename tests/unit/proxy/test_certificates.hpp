// Certificates made for a test run: a root and a server certificate for 127.0.0.1 and localhost.
#pragma once

#include <string>

struct TestCertificates {
  std::string root_pem;         // the test's own root, to be trusted by the client
  std::string server_cert_pem;  // issued by that root for IP 127.0.0.1 and DNS localhost
  std::string server_key_pem;
};

// A fresh root and server certificate; each call makes a new, unrelated root. The server
// certificate names the given subject alternative names (OpenSSL's "IP:…,DNS:…" form).
TestCertificates make_test_certificates(const char* subject_alt_names = "IP:127.0.0.1,DNS:localhost");

// One set made per process whose root the proxy's client trusts (added as a test root).
const TestCertificates& trusted_test_certificates();
