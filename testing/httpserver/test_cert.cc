#include "testing/httpserver/test_cert.h"

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <utility>

namespace hov::httpserver {

TestCert::TestCert() : key_(EVP_EC_gen("P-256")), cert_(X509_new()) {
  X509_set_version(cert_, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert_), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert_), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert_), 3600);
  X509_set_pubkey(cert_, key_);
  X509_NAME* name = X509_get_subject_name(cert_);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert_, name);
  X509V3_CTX v3;
  X509V3_set_ctx(&v3, cert_, cert_, nullptr, nullptr, 0);
  for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                            std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
    X509_add_ext(cert_, ext, -1);
    X509_EXTENSION_free(ext);
  }
  X509_sign(cert_, key_, EVP_sha256());
}

TestCert::~TestCert() {
  X509_free(cert_);
  EVP_PKEY_free(key_);
}

void TestCert::WriteCertPEM(const std::string& path) const {
  FILE* f = std::fopen(path.c_str(), "w");
  PEM_write_X509(f, cert_);
  std::fclose(f);
}

void TestCert::WriteKeyPEM(const std::string& path) const {
  FILE* f = std::fopen(path.c_str(), "w");
  PEM_write_PrivateKey(f, key_, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
}

}  // namespace hov::httpserver
