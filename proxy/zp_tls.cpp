// The shared TLS client context with the built-in root set.
#include "zp_tls.hpp"

#include "fatal.hpp"

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

namespace {

struct X509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};

std::unique_ptr<X509, X509Free> read_certificate(std::string_view pem) {
  // A read-only BIO over pem's bytes without copying them. pem outlives it because the BIO is
  // freed on return.
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return nullptr;
  // Only the first certificate in the text is read. Text that does not parse gives null.
  return std::unique_ptr<X509, X509Free>(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

boost::asio::ssl::context build_context() {
  boost::asio::ssl::context context(boost::asio::ssl::context::tls_client);
  SSL_CTX* native = context.native_handle();
  SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
  // Without a verify callback, a server certificate that does not chain to the store fails the
  // handshake.
  SSL_CTX_set_verify(native, SSL_VERIFY_PEER, nullptr);
  X509_STORE* store = SSL_CTX_get_cert_store(native);
  for (std::string_view pem : zp_root_certificates()) {
    auto cert = read_certificate(pem);
    // The store takes its own reference, so the unique_ptr may free the parsed copy afterwards. A
    // built-in root that cannot be read ends the process.
    if (!cert || X509_STORE_add_cert(store, cert.get()) != 1)
      fatal("a built-in root certificate could not be read");
  }
  return context;
}

}  // namespace

boost::asio::ssl::context& zp_tls_context() {
  // A function-local static is initialised once, even when threads race, on the first call.
  static boost::asio::ssl::context context = build_context();
  return context;
}

Result<> trust_additional_root_certificate(std::string_view pem) {
  auto cert = read_certificate(pem);
  if (!cert) return make_error("not a PEM certificate");
  // The store locks itself, so adding while other threads verify is safe.
  if (X509_STORE_add_cert(SSL_CTX_get_cert_store(zp_tls_context().native_handle()), cert.get()) != 1)
    return make_error("the certificate could not be added");
  return {};
}
