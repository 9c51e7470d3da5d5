// The transport's reading of a CA file gives, for every file, exactly the trust OpenSSL's own
// loading of that file gives (X509_STORE_load_file, what a CA file means to curl and to `openssl
// verify -CAfile`): every certificate in every form it takes (a trusted form with its own trust
// settings), every revocation list, or its refusal of the whole file. Over the bytes a reader may
// take for an end: NUL bytes at a line's start, in its middle, between and after certificates, a
// file of zeros; over damaged blocks after good ones; and over a bundle with NULs and line ends put
// in anywhere. A file OpenSSL dismisses at once (a gigabyte of zeros) is dismissed at once here
// too, not read to its end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ca_file.hpp"
#include "platform/http.hpp"
#include "platform/temp_home.hpp"
#include "support/tls_fixtures.hpp"

namespace tavek::platform {
namespace {

// A trust store's contents, or why the file gave none: each certificate by its DER with its trust
// settings (i2d_X509_AUX), each revocation list by its DER, sorted.
struct Trust {
  std::string refusal;  // "holds no certificate", "holds a damaged block"; empty when taken
  std::vector<std::string> objects;
  bool operator==(const Trust&) const = default;
  std::string summary() const {
    if (!refusal.empty()) return "refused (" + refusal + ")";
    const auto certificates = std::count_if(objects.begin(), objects.end(), [](const std::string& o) { return o[0] == 'c'; });
    return std::to_string(certificates) + " certificates and " + std::to_string(objects.size() - certificates) +
           " revocation lists";
  }
};

std::vector<std::string> contents(X509_STORE* store) {
  std::vector<std::string> out;
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
  for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
    X509_OBJECT* object = sk_X509_OBJECT_value(objects, i);
    unsigned char* der = nullptr;
    int length = 0;
    std::string kind;
    if (X509* cert = X509_OBJECT_get0_X509(object)) {
      kind = "certificate ";
      length = i2d_X509_AUX(cert, &der);
    } else if (X509_CRL* crl = X509_OBJECT_get0_X509_CRL(object)) {
      kind = "revocation list ";
      length = i2d_X509_CRL(crl, &der);
    }
    out.push_back(kind + std::string(reinterpret_cast<const char*>(der), length > 0 ? length : 0));
    OPENSSL_free(der);
  }
  std::sort(out.begin(), out.end());
  return out;
}

Trust opensslLoad(const std::string& path) {
  Trust trust;
  X509_STORE* store = X509_STORE_new();
  if (X509_STORE_load_file(store, path.c_str()) == 1) {
    trust.objects = contents(store);
  } else {
    trust.refusal = ERR_GET_REASON(ERR_peek_last_error()) == X509_R_NO_CERTIFICATE_OR_CRL_FOUND ? "holds no certificate"
                                                                                                : "holds a damaged block";
  }
  ERR_clear_error();
  X509_STORE_free(store);
  return trust;
}

// What the transport trusts from the file, put into a store of its own as the transport puts it
// into the shared one; or the words of its refusal (any other refusal fails the test).
Trust transportLoad(const std::string& path) {
  Trust trust;
  try {
    const auto read = detail::readCaFile(path);
    X509_STORE* store = X509_STORE_new();
    read.addTo(store);
    trust.objects = contents(store);
    X509_STORE_free(store);
  } catch (const HttpError& error) {
    for (const char* words : {"holds no certificate", "holds a damaged block"})
      if (error.detail().find(words) != std::string::npos) trust.refusal = words;
    EXPECT_FALSE(trust.refusal.empty()) << error.detail();
  }
  ERR_clear_error();
  return trust;
}

X509* certificate(const std::string& der) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
  return d2i_X509(nullptr, &bytes, static_cast<long>(der.size()));
}

std::string text(BIO* out) {
  char* data = nullptr;
  const long length = BIO_get_mem_data(out, &data);
  std::string text(data, static_cast<std::size_t>(length));
  BIO_free(out);
  return text;
}

std::string pem(const std::string& der) {
  X509* cert = certificate(der);
  BIO* out = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(out, cert);
  X509_free(cert);
  return text(out);
}

// A revocation list in the name of `issuerDer`'s subject, revoking one serial (its signature is
// no concern of the loading).
std::string revocationList(const std::string& issuerDer) {
  X509* issuer = certificate(issuerDer);
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509_CRL* crl = X509_CRL_new();
  X509_CRL_set_version(crl, 1);
  X509_CRL_set_issuer_name(crl, X509_get_subject_name(issuer));
  ASN1_TIME* now = ASN1_TIME_set(nullptr, 1'800'000'000);
  X509_CRL_set1_lastUpdate(crl, now);
  X509_REVOKED* revoked = X509_REVOKED_new();
  ASN1_INTEGER* serial = ASN1_INTEGER_new();
  ASN1_INTEGER_set(serial, 4242);
  X509_REVOKED_set_serialNumber(revoked, serial);
  X509_REVOKED_set_revocationDate(revoked, now);
  X509_CRL_add0_revoked(crl, revoked);
  X509_CRL_sign(crl, key, EVP_sha256());
  BIO* out = BIO_new(BIO_s_mem());
  PEM_write_bio_X509_CRL(out, crl);
  ASN1_INTEGER_free(serial);
  ASN1_TIME_free(now);
  X509_CRL_free(crl);
  EVP_PKEY_free(key);
  X509_free(issuer);
  return text(out);
}

std::string replaced(std::string text, const std::string& what, const std::string& with) {
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

// The reads this thread made, and the bytes they gave.
struct ReadCount {
  long calls = 0;
  long bytes = 0;
  static ReadCount now() {
    std::ifstream io("/proc/thread-self/io");
    std::map<std::string, long> values;
    std::string name;
    long value = 0;
    while (io >> name >> value) values[name] = value;
    return {values["syscr:"], values["rchar:"]};
  }
};

class CaFileReading : public ::testing::Test {
 protected:
  static void expectSameAsOpenSsl(const std::string& path) {
    const auto ours = transportLoad(path);
    const auto theirs = opensslLoad(path);
    EXPECT_TRUE(ours == theirs) << ours.summary() << " here, " << theirs.summary() << " by OpenSSL";
  }
  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = (home.root() / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  tavek::testing::TempHome home;
  std::shared_ptr<const test::TlsFixture> chain = test::TlsFixture::localhostChain();
  const std::string a = pem(chain->root().der);
  const std::string b = pem(chain->intermediate().der);
  const std::string c = pem(chain->leaf().der);
};

TEST_F(CaFileReading, GivesWhatOpenSslsOwnLoadingGivesForEveryFile) {
  const std::string middle = a.substr(0, a.size() / 2);
  const std::size_t firstLineEnd = b.find('\n', b.find('\n') + 1);
  std::string nulInCertificate = b;
  nulInCertificate[firstLineEnd - 20] = '\0';
  std::string der = chain->root().der;
  const std::string trusted = test::trustedFormPem(chain->root().der, {NID_server_auth});
  const std::string crl = revocationList(chain->root().der);
  std::string badCharacter = b;
  badCharacter[firstLineEnd - 20] = '*';
  EVP_PKEY* key = EVP_EC_gen("P-256");
  BIO* keyOut = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(keyOut, key, nullptr, nullptr, 0, nullptr, nullptr);
  EVP_PKEY_free(key);
  const std::string privateKey = text(keyOut);
  const std::string rows[][2] = {
      {"empty", ""},
      {"NULs line before a certificate", std::string("\0\0\0\n", 4) + c},
      {"NUL line between certificates", a + b + std::string("\0\n", 2) + c},
      {"NULs after the last certificate", a + b + std::string(5000, '\0')},
      {"NUL line after the last certificate", a + std::string("\0\n", 2) + "text\n"},
      {"NUL in a comment's middle", "a comment\0 with a NUL\n" + a + std::string("more\0\n", 6) + b},
      {"NUL in a certificate's line", a + nulInCertificate + c},
      {"NUL at a line's 254th byte", std::string(253, 'x') + std::string(1, '\0') + "tail\n" + a},
      {"NUL past a line's 254th byte", std::string(300, 'x') + std::string(1, '\0') + "tail\n" + a},
      {"line longer than a block", a + std::string(100 * 1024, 'x') + "\n" + b},
      {"CRLF", replaced(a + b, "\n", "\r\n")},
      {"CR alone", replaced(a + b, "\n", "\r")},
      {"DER", der},
      {"DER then PEM", der + "\n" + a},
      {"cut certificate at the end", a + b + middle},
      {"cut certificate between", a + middle + c},
      {"BEGIN line with a NUL", replaced(a, "-----BEGIN", std::string("\0-----BEGIN", 11)) + b},
      {"trusted form", trusted},
      {"trusted form with a rejection", test::trustedFormPem(chain->root().der, {}, {NID_server_auth})},
      {"plain and trusted forms", b + trusted},
      {"one CA plain, then trusted", a + trusted},
      {"one CA trusted, then plain", trusted + a},
      {"revocation list", crl},
      {"certificate and revocation list", a + crl + b},
      {"certificate and a private key", a + privateKey},
      {"certificate and a block of another name", a + "-----BEGIN SOMETHING ELSE-----\nAAAA\n-----END SOMETHING ELSE-----\n"},
      {"certificate, then a bad base64 character", a + badCharacter},
      {"certificate, then a block named X509 CRL that is none", a + replaced(b, "CERTIFICATE", "X509 CRL")},
      {"certificate, then a cut trusted form", a + trusted.substr(0, trusted.size() / 2)},
      {"certificate, then a damaged block of another name", a + "-----BEGIN SOMETHING ELSE-----\nA*AA\n-----END SOMETHING ELSE-----\n"},
      {"certificate, then a damaged revocation list", a + crl.substr(0, crl.size() - 60) + crl.substr(crl.size() - 26)},
  };
  for (const auto& [name, bytes] : rows) {
    SCOPED_TRACE(name);
    expectSameAsOpenSsl(write("row.pem", bytes));
  }
  // The system's bundle, whose certificates the transport trusts anyway.
  for (const char* bundle : {"/etc/ssl/certs/ca-certificates.crt"}) {
    if (!std::filesystem::exists(bundle)) continue;
    SCOPED_TRACE(bundle);
    EXPECT_GT(opensslLoad(bundle).objects.size(), 10u);
    expectSameAsOpenSsl(bundle);
  }
}

// A bundle with NUL bytes, runs of them, line ends and cuts put in at random places: whatever
// OpenSSL's loading makes of it, the transport makes of it too.
TEST_F(CaFileReading, GivesWhatOpenSslsOwnLoadingGivesForDamagedBundles) {
  const std::string bundle = a + "# a comment\n" + b + c;
  const std::string damages[] = {std::string(1, '\0'), std::string("\0\n", 2), std::string("\n\0", 2),
                                 std::string(300, '\0'), "\r\n", "\n"};
  std::mt19937 random(20261216);
  int differing = 0;
  for (int round = 0; round < 400; ++round) {
    std::string bytes = bundle;
    const int places = 1 + static_cast<int>(random() % 3);
    for (int place = 0; place < places; ++place) {
      const std::string& damage = damages[random() % std::size(damages)];
      bytes.insert(random() % (bytes.size() + 1), damage);
    }
    if (round % 5 == 0) bytes.resize(random() % (bytes.size() + 1));
    const std::string path = write("damaged.pem", bytes);
    const auto ours = transportLoad(path);
    const auto theirs = opensslLoad(path);
    if (ours != theirs && ++differing <= 3) {
      std::ostringstream shown;
      for (std::size_t at = 0; at < bytes.size(); ++at) {
        if (bytes[at] != '\0') {
          shown << (bytes[at] == '\n' ? "\\n\n" : bytes[at] == '\r' ? "\\r" : std::string(1, bytes[at]));
          continue;
        }
        const std::size_t end = std::min(bytes.find_first_not_of('\0', at), bytes.size());
        shown << "\\0" << (end - at > 1 ? "x" + std::to_string(end - at) : "");
        at = end - 1;
      }
      ADD_FAILURE() << ours.summary() << " here, " << theirs.summary() << " by OpenSSL, from:\n" << shown.str();
    }
  }
  EXPECT_EQ(differing, 0) << "files read unlike OpenSSL's loading, of 400";
}

// A gigabyte of zeros (sparse) is no certificate at its first line for OpenSSL, which stops
// there: the transport reads no more than a block of it, and refuses it as it refuses any file
// without a certificate.
TEST_F(CaFileReading, AFileOfZerosIsDismissedAtItsFirstBlock) {
  const std::string path = (home.root() / "zeros.pem").string();
  std::ofstream(path).close();
  std::filesystem::resize_file(path, std::uintmax_t{1} << 30);
  EXPECT_EQ(opensslLoad(path).refusal, "holds no certificate");
  const ReadCount before = ReadCount::now();
  EXPECT_EQ(transportLoad(path).refusal, "holds no certificate");
  const ReadCount after = ReadCount::now();
  EXPECT_LE(after.bytes - before.bytes, 1 << 20) << "bytes read";
  EXPECT_LE(after.calls - before.calls, 16) << "read calls";
}

// The console names a damaged block by the place OpenSSL's reader finds it, however the lines
// before it look: a BEGIN line ending in a control byte, NULs within long lines (the reader sees
// each line only up to its NUL), a BEGIN past a long line's 254th byte, a byte-order mark.
TEST_F(CaFileReading, NamesADamagedBlockByItsPlace) {
  const auto lines = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };
  const std::string cut = b.substr(0, b.size() / 2);
  const std::string nulLine = std::string("a\0", 2) + std::string(300, 'b') + '\0' + std::string(300, 'c') + '\0' + std::string(300, 'd') + "\n";
  std::string fiveNulLines;
  for (int i = 0; i < 5; ++i) fiveNulLines += nulLine;
  const std::string longNulLine = std::string(10, 'x') + '\0' + std::string(2000, 'y') + "\n";
  struct Row {
    const char* name;
    std::string bytes;
    long block;
    long line;
  };
  const Row rows[] = {
      {"a cut certificate after a good one", a + cut, 2, lines(a) + 1},
      {"the same in CRLF", replaced(a + cut, "\n", "\r\n"), 2, lines(a) + 1},
      {"a BEGIN line ending in a vertical tab", a + replaced(cut, "CERTIFICATE-----\n", "CERTIFICATE-----\v\n"), 2, lines(a) + 1},
      {"a BEGIN line ending in a byte over 127", a + replaced(cut, "CERTIFICATE-----\n", "CERTIFICATE-----\xA0\n"), 2, lines(a) + 1},
      {"a line with a NUL and 2,000 bytes after it", longNulLine + a + cut, 2, lines(a) + 2},
      {"five lines with NULs between runs of 300 bytes", fiveNulLines + a + cut, 2, lines(a) + 6},
      {"a BEGIN past a line's 254th byte", std::string(254, 'z') + cut, 1, 1},
      {"a byte-order mark before the first block", "\xEF\xBB\xBF" + a + cut, 2, lines(a) + 1},
      {"a damaged block between good ones", a + replaced(b, "CERTIFICATE", "X509 CRL") + c, 2, lines(a) + 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = write("damaged.pem", row.bytes);
    ASSERT_EQ(opensslLoad(path).refusal, "holds a damaged block");
    try {
      detail::readCaFile(path);
      ADD_FAILURE() << "taken";
    } catch (const HttpError& error) {
      EXPECT_THAT(error.detail(), ::testing::EndsWith(" holds a damaged block (block " + std::to_string(row.block) +
                                                      ", from line " + std::to_string(row.line) + ")"));
    }
    ERR_clear_error();
  }
}

}  // namespace
}  // namespace tavek::platform
