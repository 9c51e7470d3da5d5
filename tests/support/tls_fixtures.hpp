#pragma once
// Certificates made at test time with OpenSSL: a root CA and a leaf for a host name (EC P-256),
// or a chain with an intermediate (RSA root -> EC P-256 intermediate -> RSA leaf). Files are PEM in a
// private temporary folder that goes away with the fixture.
//
// Key generation is slow, so keys are cached per process by (kind, variant); fixtures with the
// same variant share keys (and so key pins) but never trust each other: every root has its own
// name. Use a different variant when a test needs different keys.
//
//   auto tls = test::TlsFixture::localhost();          // cached for the whole process
//   test::FakeServer server(tls->serverTls());
//   auto client = platform::makeCurlHttpClient(server.clientOptions(tls->caFile()));
#include <memory>
#include <string>
#include <vector>

#include "support/fake_server.hpp"

namespace tavek::test {

struct CertificateInfo {
  std::string pemFile;
  std::string der;
  // Base64(SHA-256) of the raw subjectPublicKey bits (X509_pubkey_digest).
  std::string publicKeyBitsSha256Base64;
  // Base64(SHA-256) of the whole DER SubjectPublicKeyInfo (the HPKP form).
  std::string spkiSha256Base64;
};

class TlsFixture {
 public:
  struct Options {
    std::string host = "localhost";
    bool withIntermediate = false;
    int variant = 0;  // different variants use different keys
  };

  static std::shared_ptr<const TlsFixture> create(Options options);
  static std::shared_ptr<const TlsFixture> create() { return create(Options{}); }
  // Process-wide fixtures for the common cases.
  static std::shared_ptr<const TlsFixture> localhost();       // root -> leaf for "localhost"
  static std::shared_ptr<const TlsFixture> localhostChain();  // root -> intermediate -> leaf

  ~TlsFixture();
  TlsFixture(const TlsFixture&) = delete;
  TlsFixture& operator=(const TlsFixture&) = delete;

  const std::string& host() const { return host_; }
  const std::string& caFile() const { return root_.pemFile; }  // trust this
  ServerTls serverTls() const;

  const CertificateInfo& root() const { return root_; }
  const CertificateInfo& leaf() const { return leaf_; }
  bool hasIntermediate() const { return !intermediate_.der.empty(); }
  const CertificateInfo& intermediate() const { return intermediate_; }
  // Leaf first, then the intermediate (if any), then the root: what a verified chain holds.
  std::vector<CertificateInfo> chainLeafFirst() const;

 private:
  TlsFixture() = default;
  std::string directory_;
  std::string host_;
  std::string chainFile_;
  std::string keyFile_;
  CertificateInfo root_;
  CertificateInfo intermediate_;
  CertificateInfo leaf_;
};

// The certificate `der` in the trusted form ("BEGIN TRUSTED CERTIFICATE", as `openssl x509
// -addtrust` writes it; some systems extract their bundle so), trusted for the purposes `trusted`
// and rejected for `rejected` (NIDs, such as NID_server_auth).
std::string trustedFormPem(const std::string& der, const std::vector<int>& trusted, const std::vector<int>& rejected = {});

}  // namespace tavek::test
