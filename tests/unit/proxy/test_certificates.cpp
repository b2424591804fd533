// Test certificates through OpenSSL: P-256 keys, a root CA and a server certificate it signs.
#include "test_certificates.hpp"

#include "zp_tls.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace {

// Lets unique_ptr free an OpenSSL object with its own free function, so each key, certificate and
// BIO is released even when check throws.
template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

Key new_key() {
  // Makes a fresh EC key on the P-256 curve; nullptr means generation failed.
  Key key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key");
  return key;
}

void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The issuer and subject go into the context so that "hash" and "keyid:always" values can be
  // worked out from the certificates passed in.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(ext != nullptr, "extension");
  // X509_add_ext stores a copy, so the local extension is freed right after.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

Cert new_certificate(const char* common_name, EVP_PKEY* key, long serial) {
  Cert cert(X509_new());
  // The version field is zero-based, so 2 marks an X.509 v3 certificate, which the extensions
  // need.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Valid from one hour before now until seven days ahead.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  return cert;
}

std::string pem_of(const std::function<int(BIO*)>& write) {
  Bio bio(BIO_new(BIO_s_mem()));
  check(write(bio.get()) == 1, "PEM");
  char* data = nullptr;
  // The pointer refers to the BIO's own buffer, so the string copies it before bio is freed at
  // return.
  long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

TestCertificates make_test_certificates(const char* subject_alt_names) {
  // This is shared across calls, so every certificate made in the process gets a different serial
  // number.
  static long serial = 1;
  Key root_key = new_key();
  Cert root = new_certificate("Quilvo Test Root", root_key.get(), serial++);
  X509_set_issuer_name(root.get(), X509_get_subject_name(root.get()));
  add_extension(root.get(), root.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_extension(root.get(), root.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  add_extension(root.get(), root.get(), NID_subject_key_identifier, "hash");
  check(X509_sign(root.get(), root_key.get(), EVP_sha256()) > 0, "root signature");

  Key server_key = new_key();
  Cert server = new_certificate("127.0.0.1", server_key.get(), serial++);
  X509_set_issuer_name(server.get(), X509_get_subject_name(root.get()));
  add_extension(server.get(), root.get(), NID_basic_constraints, "critical,CA:FALSE");
  add_extension(server.get(), root.get(), NID_key_usage, "critical,digitalSignature");
  add_extension(server.get(), root.get(), NID_ext_key_usage, "serverAuth");
  add_extension(server.get(), root.get(), NID_subject_alt_name, subject_alt_names);
  add_extension(server.get(), root.get(), NID_authority_key_identifier, "keyid:always");
  // The server certificate is signed with the root's key, so the root is its issuer in fact and
  // not only by name.
  check(X509_sign(server.get(), root_key.get(), EVP_sha256()) > 0, "server signature");

  TestCertificates out;
  out.root_pem = pem_of([&](BIO* bio) { return PEM_write_bio_X509(bio, root.get()); });
  out.server_cert_pem = pem_of([&](BIO* bio) { return PEM_write_bio_X509(bio, server.get()); });
  out.server_key_pem = pem_of([&](BIO* bio) {
    return PEM_write_bio_PrivateKey(bio, server_key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  });
  return out;
}

const TestCertificates& trusted_test_certificates() {
  // Made and trusted once per process on first use; if check throws, the static stays
  // uninitialised and the next call tries again.
  static const TestCertificates certificates = [] {
    TestCertificates made = make_test_certificates();
    check(trust_additional_root_certificate(made.root_pem).ok(), "trusting the test root");
    return made;
  }();
  return certificates;
}
