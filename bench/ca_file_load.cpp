// The system's CA bundle given as the CA file (`caFile`): the transport's reading of it against
// OpenSSL's own (PEM_read_bio_X509 over BIO_new_file, a buffered file), in one run, taken in turn
// so that a busy machine weighs on both alike. Both end with the same certificates in memory; the
// transport's reading checks the file before it opens it and reads outside every lock, and should
// cost no more than that. The bundle is libcurl's (the one the transport trusts besides the CA
// file) unless a path is given.
// Prints "FIGURE ca_file_load_tavek_ms <ms>", "FIGURE ca_file_load_openssl_ms <ms>" (the median of
// several loads each) and "FIGURE ca_file_load_ratio <tavek / openssl>".
#include <curl/curl.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/ca_file.hpp"
#include "platform/http.hpp"

namespace {

using Clock = std::chrono::steady_clock;

std::string systemBundle() {
  std::string bundle;
  if (CURL* probe = curl_easy_init()) {
    char* value = nullptr;
    if (curl_easy_getinfo(probe, CURLINFO_CAINFO, &value) == CURLE_OK && value) bundle = value;
    curl_easy_cleanup(probe);
  }
  return bundle.empty() ? X509_get_default_cert_file() : bundle;
}

std::size_t freeAll(const std::vector<X509*>& certificates) {
  for (X509* cert : certificates) X509_free(cert);
  return certificates.size();
}

std::vector<X509*> opensslLoad(const std::string& path) {
  std::vector<X509*> certificates;
  BIO* file = BIO_new_file(path.c_str(), "r");
  if (!file) return certificates;
  while (X509* cert = PEM_read_bio_X509(file, nullptr, nullptr, nullptr)) certificates.push_back(cert);
  BIO_free(file);
  ERR_clear_error();
  return certificates;
}

// Milliseconds for one load, and how many certificates it gave (0: none, or it failed).
template <typename Load>
std::pair<double, std::size_t> timed(Load load) {
  const auto start = Clock::now();
  const std::vector<X509*> certificates = load();
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  return {ms, freeAll(certificates)};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::string bundle = argc > 1 ? argv[1] : systemBundle();
  constexpr int kLoads = 9;
  std::vector<double> tavek;
  std::vector<double> openssl;
  for (int round = 0; round < kLoads; ++round) {
    std::pair<double, std::size_t> ours;
    try {
      ours = timed([&] { return tavek::platform::detail::readCaFile(bundle); });
    } catch (const tavek::platform::HttpError& error) {
      std::printf("  %s: %s: no figure\n", bundle.c_str(), error.detail().c_str());
      return 1;
    }
    const auto theirs = timed([&] { return opensslLoad(bundle); });
    if (ours.second == 0 || ours.second != theirs.second) {
      std::printf("  %s: %zu certificates read here, %zu by OpenSSL: no figure\n", bundle.c_str(), ours.second,
                  theirs.second);
      return 1;
    }
    tavek.push_back(ours.first);
    openssl.push_back(theirs.first);
  }
  const double ours = median(tavek);
  const double theirs = median(openssl);
  std::printf("  %s as the CA file: %.2f ms here, %.2f ms by OpenSSL (median of %d loads each)\n", bundle.c_str(), ours,
              theirs, kLoads);
  std::printf("FIGURE ca_file_load_tavek_ms %.3f\n", ours);
  std::printf("FIGURE ca_file_load_openssl_ms %.3f\n", theirs);
  std::printf("FIGURE ca_file_load_ratio %.3f\n", ours / theirs);
  return 0;
}
