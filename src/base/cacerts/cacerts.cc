#include "base/cacerts/cacerts.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <vector>

#include "base/cacerts/roots_pem.h"
#include "base/errors/panic.h"

namespace hov::cacerts {
namespace {

// Parsed once; every pool takes its own references to the same certificate objects.
const std::vector<X509*>& ParsedRoots() {
  static const std::vector<X509*>& roots = *[] {
    auto* out = new std::vector<X509*>;
    std::string_view pem = RootsPEM();
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) out->push_back(cert);
    ERR_clear_error();  // the loop ends on "no start line"
    BIO_free(bio);
    return out;
  }();
  return roots;
}

}  // namespace

std::string_view RootsPEM() { return {internal::kRootsPEM, internal::kRootsPEMSize}; }

CertPool GetRootCerts() {
  CertPool pool(X509_STORE_new());
  int added = 0;
  for (X509* cert : ParsedRoots()) {
    if (X509_STORE_add_cert(pool.get(), cert) == 1) ++added;  // takes its own reference
  }
  ERR_clear_error();
  if (added == 0) PanicNow("failed to parse root certificates");
  return pool;
}

int CountCerts(const X509_STORE* pool) {
  int n = 0;
  STACK_OF(X509_OBJECT)* objs = X509_STORE_get0_objects(const_cast<X509_STORE*>(pool));
  for (int i = 0; i < sk_X509_OBJECT_num(objs); ++i) {
    if (X509_OBJECT_get_type(sk_X509_OBJECT_value(objs, i)) == X509_LU_X509) ++n;
  }
  return n;
}

}  // namespace hov::cacerts
