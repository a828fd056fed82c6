// A throwaway TLS identity for test peers on 127.0.0.1.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>

namespace hov::httpserver {

// A fresh P-256 key and a self-signed certificate for 127.0.0.1 (common name and subject
// alternative name IP:127.0.0.1), valid for an hour and marked as a CA, so a client can take the
// certificate itself as its only trusted root.
class TestCert {
 public:
  TestCert();
  ~TestCert();
  TestCert(const TestCert&) = delete;
  TestCert& operator=(const TestCert&) = delete;

  EVP_PKEY* key() const { return key_; }
  X509* cert() const { return cert_; }
  // Write the certificate / the unencrypted key as PEM files.
  void WriteCertPEM(const std::string& path) const;
  void WriteKeyPEM(const std::string& path) const;

 private:
  EVP_PKEY* key_ = nullptr;
  X509* cert_ = nullptr;
};

}  // namespace hov::httpserver
