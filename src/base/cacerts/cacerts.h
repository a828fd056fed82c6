// Root certificates carried inside the program, for clients that must trust only these roots
// instead of the system's store.
#pragma once

#include <memory>
#include <string_view>

#include <openssl/x509_vfy.h>

namespace hov::cacerts {

struct X509StoreDeleter {
  void operator()(X509_STORE* s) const { X509_STORE_free(s); }
};
using CertPool = std::unique_ptr<X509_STORE, X509StoreDeleter>;

// A new pool holding every certificate of the built-in bundle. A bundle from which not a single
// certificate parses is a build fault: the first call panics with
// "failed to parse root certificates".
CertPool GetRootCerts();

// The bundle as PEM text (each certificate preceded by a "# Label:" comment line).
std::string_view RootsPEM();

// Number of certificates in a pool.
int CountCerts(const X509_STORE* pool);

}  // namespace hov::cacerts
