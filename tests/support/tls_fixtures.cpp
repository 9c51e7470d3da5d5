/*
 * Makes throwaway X.509 certificates with OpenSSL and leaves them as PEM files that a loopback
 * server and its client can load. create() borrows keys from a process-wide cache, then builds the
 * root, the optional intermediate and the leaf in that order, because each signer must exist
 * before what it signs. The helpers add extensions, write the files and record each certificate's
 * DER and key hashes in the fixture. The files live in a temporary folder that the fixture's
 * destructor removes, so their paths are good only while a shared_ptr to the fixture is held.
 * trustedFormPem stands apart and re-encodes a certificate it is handed.
 */
#include "support/tls_fixtures.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>

namespace tavek::test {

namespace {

// Lets unique_ptr free OpenSSL objects with OpenSSL's own function. EVP_PKEY_free drops one
// reference, so a certificate that was given the key keeps its share.
struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertDeleter {
  void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Cert = std::unique_ptr<X509, CertDeleter>;

// Does not return: callers go straight on to use the value they have just checked, so this has to
// throw.
void fail(const std::string& what) { throw std::runtime_error("TLS fixture: " + what); }

enum class KeyKind { rsa, ec };

// Generated once per process and kept; the fixtures only borrow them.
EVP_PKEY* cachedKey(KeyKind kind, int slot) {
  static std::mutex mutex;
  static std::map<std::pair<KeyKind, int>, Key> keys;
  // Held during generation too, so two threads asking for the same slot get one key, the second
  // after a wait.
  std::lock_guard lock(mutex);
  // Creates an empty entry on first use. If generation fails the entry stays empty, and the next
  // call tries again.
  auto& key = keys[{kind, slot}];
  if (!key) {
    key.reset(kind == KeyKind::rsa ? EVP_RSA_gen(2048) : EVP_EC_gen("P-256"));
    if (!key) fail("key generation failed");
  }
  // The map keeps ownership until the process ends; callers must not free this pointer.
  return key.get();
}

// EVP_EncodeBlock ends its text with a NUL, which the extra byte makes room for. A 32-byte hash
// gets 4 * 11 + 1 = 45 bytes, 44 are reported as written, and the resize drops the NUL.
std::string base64(const unsigned char* data, std::size_t length) {
  std::string out(4 * ((length + 2) / 3) + 1, '\0');
  int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(length));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

// Builds an extension from its configuration text. The context names issuer and subject because
// "hash" is computed from the subject's public key and "keyid" is read from the issuer, so the key
// must be set on the certificate before this is called.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (!extension) fail(std::string("bad extension ") + value);
  X509_add_ext(cert, extension, -1);
  // X509_add_ext stored a copy, so the one made here is still ours to free.
  X509_EXTENSION_free(extension);
}

// issuer == nullptr makes a self-signed certificate.
Cert makeCertificate(const std::string& commonName, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, bool ca,
                     const std::string& subjectAltName) {
  Cert cert(X509_new());
  // The field counts from zero, so 2 means X.509 version 3, the version that may carry extensions.
  X509_set_version(cert.get(), 2);
  std::uint64_t serial = 0;
  RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial);
  // The shift drops the top bit of the random number, so the serial stays positive and fits in
  // eight bytes of DER.
  ASN1_INTEGER_set_uint64(X509_get_serialNumber(cert.get()), serial >> 1);
  // Valid from an hour ago, which tolerates a clock that is slightly behind, until 30 days ahead.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 60L * 60 * 24 * 30);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Tavek tests"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                             -1, 0);
  // A self-signed certificate is its own signer. Its subject must be complete by now, since the
  // next line copies it as the issuer name.
  X509* signer = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  // The order of these two matters for a root: "keyid:always" reads the signer's subject key
  // identifier, and there the signer is this very certificate.
  addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
  if (ca) {
    addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    // Host names are checked against this list, so a leaf needs it; for a CA the argument is
    // ignored.
    addExtension(cert.get(), signer, NID_subject_alt_name, subjectAltName.c_str());
  }
  // Signing comes last because the signature covers all the fields and extensions above; a later
  // change would invalidate it.
  if (X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) <= 0) fail("signing failed");
  return cert;
}

// Records a certificate as tests compare it: its DER and two hashes of its key. The hashes differ
// for the same key, as the first covers the bare key bits and the second also the algorithm
// identifier around them.
CertificateInfo describe(X509* cert, const std::string& pemFile) {
  CertificateInfo info;
  info.pemFile = pemFile;
  unsigned char* der = nullptr;
  // With a null pointer OpenSSL allocates the buffer itself, which is why it is released with
  // OPENSSL_free.
  int length = i2d_X509(cert, &der);
  if (length <= 0) fail("DER encoding failed");
  info.der.assign(reinterpret_cast<char*>(der), static_cast<std::size_t>(length));
  OPENSSL_free(der);

  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  X509_pubkey_digest(cert, EVP_sha256(), digest, &digestLength);
  info.publicKeyBitsSha256Base64 = base64(digest, digestLength);

  unsigned char* spki = nullptr;
  int spkiLength = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert), &spki);
  if (spkiLength <= 0) fail("SPKI encoding failed");
  // Reuses the digest buffer; the first hash has already been turned into text.
  SHA256(spki, static_cast<std::size_t>(spkiLength), digest);
  OPENSSL_free(spki);
  info.spkiSha256Base64 = base64(digest, SHA256_DIGEST_LENGTH);
  return info;
}

// Writes the certificates in the order given, then the key, unencrypted, unless it is null. An
// existing file is replaced.
void writePem(const std::string& path, const std::vector<X509*>& certs, EVP_PKEY* key) {
  FILE* file = std::fopen(path.c_str(), "w");
  if (!file) fail("cannot write " + path);
  for (X509* cert : certs) PEM_write_X509(file, cert);
  if (key) PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(file);
}

// Falls back to /tmp when TMPDIR is unset or empty. mkdtemp fills in the X's in place and makes
// the folder accessible to its owner alone.
std::string makeTempDirectory() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/tavek-tls-XXXXXX";
  if (!mkdtemp(pattern.data())) fail("cannot make a temporary folder");
  return pattern;
}

}  // namespace

std::shared_ptr<const TlsFixture> TlsFixture::create(Options options) {
  static std::atomic<int> counter{0};
  const int number = ++counter;
  // The constructor is private, so make_shared could not call it.
  std::shared_ptr<TlsFixture> fixture(new TlsFixture());
  fixture->host_ = options.host;
  // Stored before anything else can fail, so that when a later step throws, the destructor removes
  // the folder.
  fixture->directory_ = makeTempDirectory();
  const std::string dir = fixture->directory_;

  // RSA keys take a good part of a second to make, so only the chain (whose mix of key types
  // matters to pinning tests) uses them; the plain fixture is all EC P-256.
  const KeyKind outerKind = options.withIntermediate ? KeyKind::rsa : KeyKind::ec;
  // Each variant owns three slots: root, leaf, intermediate. Variant 0 uses 0, 1 and 2, variant 1
  // uses 3, 4 and 5, so variants never share a key.
  EVP_PKEY* rootKey = cachedKey(outerKind, options.variant * 3);
  EVP_PKEY* leafKey = cachedKey(outerKind, options.variant * 3 + 1);
  // Distinct root names keep fixtures that share keys from trusting each other's leaves.
  const std::string rootName = "Tavek Test Root " + std::to_string(getpid()) + "-" + std::to_string(number);
  Cert root = makeCertificate(rootName, rootKey, nullptr, nullptr, true, "");
  // Declared outside the branch because leafIssuer may point into it until the leaf is signed.
  Cert intermediate;
  X509* leafIssuer = root.get();
  EVP_PKEY* leafIssuerKey = rootKey;
  if (options.withIntermediate) {
    EVP_PKEY* intermediateKey = cachedKey(KeyKind::ec, options.variant * 3 + 2);
    intermediate = makeCertificate(rootName + " Intermediate", intermediateKey, root.get(), rootKey, true, "");
    leafIssuer = intermediate.get();
    leafIssuerKey = intermediateKey;
  }
  // Names the host and the loopback address, so a client may connect by either and still pass the
  // host check.
  std::string altNames = "DNS:" + options.host + ",IP:127.0.0.1";
  Cert leaf = makeCertificate(options.host, leafKey, leafIssuer, leafIssuerKey, false, altNames);

  writePem(dir + "/ca.pem", {root.get()}, nullptr);
  writePem(dir + "/leaf.pem", {leaf.get()}, nullptr);
  fixture->root_ = describe(root.get(), dir + "/ca.pem");
  fixture->leaf_ = describe(leaf.get(), dir + "/leaf.pem");
  // What the server presents, leaf first as TLS expects. The root is left out: the client has it
  // from ca.pem.
  std::vector<X509*> chain{leaf.get()};
  if (intermediate) {
    writePem(dir + "/intermediate.pem", {intermediate.get()}, nullptr);
    fixture->intermediate_ = describe(intermediate.get(), dir + "/intermediate.pem");
    chain.push_back(intermediate.get());
  }
  fixture->chainFile_ = dir + "/chain.pem";
  fixture->keyFile_ = dir + "/key.pem";
  writePem(fixture->chainFile_, chain, nullptr);
  writePem(fixture->keyFile_, {}, leafKey);
  std::filesystem::permissions(fixture->keyFile_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  return fixture;
}

// The static pointer keeps one reference until the process ends, so the folder outlives the tests
// that use it.
std::shared_ptr<const TlsFixture> TlsFixture::localhost() {
  static const std::shared_ptr<const TlsFixture> fixture = create(Options{});
  return fixture;
}

// Shares variant 0 with localhost() but no keys: the root and leaf here are RSA, and the EC
// intermediate sits in slot 2, which the plain fixture does not use.
std::shared_ptr<const TlsFixture> TlsFixture::localhostChain() {
  static const std::shared_ptr<const TlsFixture> fixture = create(Options{"localhost", true, 0});
  return fixture;
}

TlsFixture::~TlsFixture() {
  // With an error_code a failed removal is ignored instead of throwing out of a destructor.
  std::error_code ignored;
  if (!directory_.empty()) std::filesystem::remove_all(directory_, ignored);
}

ServerTls TlsFixture::serverTls() const { return ServerTls{chainFile_, keyFile_, host_}; }

// Decodes the DER, attaches the trust and reject purposes and writes the result through a memory
// BIO. Throws when the bytes are no certificate.
std::string trustedFormPem(const std::string& der, const std::vector<int>& trusted, const std::vector<int>& rejected) {
  // d2i_X509 moves this pointer past what it read, so it gets a local one.
  const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
  Cert cert(d2i_X509(nullptr, &bytes, static_cast<long>(der.size())));
  if (!cert) fail("not a certificate");
  for (int purpose : trusted) X509_add1_trust_object(cert.get(), OBJ_nid2obj(purpose));
  for (int purpose : rejected) X509_add1_reject_object(cert.get(), OBJ_nid2obj(purpose));
  BIO* out = BIO_new(BIO_s_mem());
  if (!out || PEM_write_bio_X509_AUX(out, cert.get()) != 1) fail("cannot write the trusted form");
  char* data = nullptr;
  const long length = BIO_get_mem_data(out, &data);
  // The data belongs to the BIO, so it is copied before the BIO is freed.
  std::string text(data, static_cast<std::size_t>(length));
  BIO_free(out);
  return text;
}

std::vector<CertificateInfo> TlsFixture::chainLeafFirst() const {
  std::vector<CertificateInfo> chain{leaf_};
  if (hasIntermediate()) chain.push_back(intermediate_);
  chain.push_back(root_);
  return chain;
}

}  // namespace tavek::test
