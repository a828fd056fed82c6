#include "base/cacerts/cacerts.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <string>

#include "gtest/gtest.h"

namespace hov::cacerts {
namespace {

TEST(CACertsTest, EveryCallGivesADistinctFullPool) {
  CertPool a = GetRootCerts();
  CertPool b = GetRootCerts();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(CountCerts(a.get()), HOV_ROOT_CERT_COUNT);
  EXPECT_EQ(CountCerts(b.get()), HOV_ROOT_CERT_COUNT);
  a.reset();  // freeing one pool leaves the other's certificates intact
  EXPECT_EQ(CountCerts(b.get()), HOV_ROOT_CERT_COUNT);
}

// A pool must verify a certificate that chains to one of its roots: here a root verifies
// itself, and a root of the system that is not in the bundle does not verify.
TEST(CACertsTest, PoolVerifiesItsRootsOnly) {
  std::string pem(RootsPEM());
  EXPECT_NE(pem.find("# Label: \"DigiCert Global Root G2\""), std::string::npos);
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* inside = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  ASSERT_NE(inside, nullptr);

  auto verifies = [](X509* cert) {
    CertPool pool = GetRootCerts();
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    X509_STORE_CTX_init(ctx, pool.get(), cert, nullptr);
    bool ok = X509_verify_cert(ctx) == 1;
    X509_STORE_CTX_free(ctx);
    return ok;
  };
  EXPECT_TRUE(verifies(inside));
  X509_free(inside);

  FILE* f = fopen("/usr/share/ca-certificates/mozilla/ISRG_Root_X1.crt", "r");
  if (f == nullptr) GTEST_SKIP() << "no outside root to compare with";
  X509* outside = PEM_read_X509(f, nullptr, nullptr, nullptr);
  fclose(f);
  ASSERT_NE(outside, nullptr);
  EXPECT_FALSE(verifies(outside));
  X509_free(outside);
}

}  // namespace
}  // namespace hov::cacerts
