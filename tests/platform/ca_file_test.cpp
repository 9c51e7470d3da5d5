// The transport's reading of a CA file gives, for every file, exactly the certificates OpenSSL's
// own loading of that file gives (PEM_read_bio_X509 over BIO_new_file), over the bytes a reader
// may take for an end: NUL bytes at a line's start, in its middle, between and after
// certificates, a file of zeros; and over a bundle with NULs and line ends put in anywhere. A file
// OpenSSL dismisses at once (a gigabyte of zeros) is dismissed at once here too, not read to its end.
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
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

// Each certificate's DER, in the order read.
std::vector<std::string> ders(const std::vector<X509*>& certificates) {
  std::vector<std::string> out;
  for (X509* cert : certificates) {
    unsigned char* der = nullptr;
    const int length = i2d_X509(cert, &der);
    out.emplace_back(reinterpret_cast<const char*>(der), length > 0 ? length : 0);
    OPENSSL_free(der);
    X509_free(cert);
  }
  return out;
}

std::vector<std::string> opensslLoad(const std::string& path) {
  std::vector<X509*> certificates;
  if (BIO* file = BIO_new_file(path.c_str(), "r")) {
    while (X509* cert = PEM_read_bio_X509(file, nullptr, nullptr, nullptr)) certificates.push_back(cert);
    BIO_free(file);
  }
  ERR_clear_error();
  return ders(certificates);
}

// What the transport trusts from the file: nothing when it refuses a file that holds no
// certificate (any other refusal fails the test).
std::vector<std::string> transportLoad(const std::string& path) {
  try {
    return ders(detail::readCaFile(path));
  } catch (const HttpError& error) {
    EXPECT_NE(error.detail().find("holds no certificate"), std::string::npos) << error.detail();
  }
  return {};
}

std::string pem(const std::string& der) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
  X509* cert = d2i_X509(nullptr, &bytes, static_cast<long>(der.size()));
  BIO* out = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(out, cert);
  char* data = nullptr;
  const long length = BIO_get_mem_data(out, &data);
  std::string text(data, static_cast<std::size_t>(length));
  BIO_free(out);
  X509_free(cert);
  return text;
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
    EXPECT_TRUE(ours == theirs) << ours.size() << " certificates read here, " << theirs.size() << " by OpenSSL";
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
  };
  for (const auto& [name, bytes] : rows) {
    SCOPED_TRACE(name);
    expectSameAsOpenSsl(write("row.pem", bytes));
  }
  // The system's bundle, whose certificates the transport trusts anyway.
  for (const char* bundle : {"/etc/ssl/certs/ca-certificates.crt"}) {
    if (!std::filesystem::exists(bundle)) continue;
    SCOPED_TRACE(bundle);
    EXPECT_GT(opensslLoad(bundle).size(), 10u);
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
      ADD_FAILURE() << ours.size() << " certificates read here, " << theirs.size() << " by OpenSSL, from:\n" << shown.str();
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
  EXPECT_TRUE(opensslLoad(path).empty());
  const ReadCount before = ReadCount::now();
  EXPECT_TRUE(transportLoad(path).empty());
  const ReadCount after = ReadCount::now();
  EXPECT_LE(after.bytes - before.bytes, 1 << 20) << "bytes read";
  EXPECT_LE(after.calls - before.calls, 16) << "read calls";
}

}  // namespace
}  // namespace tavek::platform
