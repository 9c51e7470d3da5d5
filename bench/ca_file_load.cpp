// The system's CA bundle given as the CA file (`caFile`): the transport's reading of it, put into a
// trust store, against OpenSSL's own loading of it into one (X509_STORE_load_file, what a CA file
// means to curl), in one run, taken in turn so that a busy machine weighs on both alike. Both end
// with the same store; the transport's reading checks the file before it opens it and reads
// outside every lock, and should cost no more than that. The bundle is libcurl's (the one the
// transport trusts besides the CA file) unless a path is given.
// Prints "FIGURE ca_file_load_tavek_ms <ms>", "FIGURE ca_file_load_openssl_ms <ms>" (the median of
// several loads each) and "FIGURE ca_file_load_ratio <tavek / openssl>".
//
// `--files <path>...` prints instead, for each file, what each loading trusted (or why it
// refused), its read calls and its time (the median of several loads).
#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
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

// What a loading left in its store: "<certificates> certificates, <lists> CRLs", or its refusal.
struct Loaded {
  std::string said;
  bool taken = false;
};

Loaded described(X509_STORE* store) {
  int certificates = 0;
  int lists = 0;
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
  for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
    const X509_LOOKUP_TYPE type = X509_OBJECT_get_type(sk_X509_OBJECT_value(objects, i));
    certificates += type == X509_LU_X509;
    lists += type == X509_LU_CRL;
  }
  X509_STORE_free(store);
  return {std::to_string(certificates) + " certificates, " + std::to_string(lists) + " CRLs", true};
}

Loaded opensslLoad(const std::string& path) {
  X509_STORE* store = X509_STORE_new();
  if (X509_STORE_load_file(store, path.c_str()) != 1) {
    const bool none = ERR_GET_REASON(ERR_peek_last_error()) == X509_R_NO_CERTIFICATE_OR_CRL_FOUND;
    ERR_clear_error();
    X509_STORE_free(store);
    return {none ? "refused: no certificate or CRL" : "refused: damaged", false};
  }
  return described(store);
}

Loaded tavekLoad(const std::string& path) {
  try {
    const auto read = tavek::platform::detail::readCaFile(path);
    X509_STORE* store = X509_STORE_new();
    read.addTo(store);
    return described(store);
  } catch (const tavek::platform::HttpError& error) {
    const std::string detail = error.detail();
    return {"refused: " + detail.substr(detail.find(path) + path.size() + 1), false};
  }
}

// The read calls this thread has made.
long readCalls() {
  std::ifstream io("/proc/thread-self/io");
  std::map<std::string, long> values;
  std::string name;
  long value = 0;
  while (io >> name >> value) values[name] = value;
  return values["syscr:"];
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Milliseconds for one load, and what it gave.
template <typename Load>
std::pair<double, Loaded> timed(Load load) {
  const auto start = Clock::now();
  Loaded loaded = load();
  return {std::chrono::duration<double, std::milli>(Clock::now() - start).count(), std::move(loaded)};
}

int table(int count, char** files) {
  std::printf("%-34s | %-44s %6s %9s | %-34s %6s %9s\n", "file", "Tavek", "reads", "ms", "X509_STORE_load_file",
              "reads", "ms");
  for (int i = 0; i < count; ++i) {
    const std::string path = files[i];
    const long beforeOurs = readCalls();
    const Loaded ours = tavekLoad(path);
    const long ourReads = readCalls() - beforeOurs;
    const long beforeTheirs = readCalls();
    const Loaded theirs = opensslLoad(path);
    const long theirReads = readCalls() - beforeTheirs;
    std::vector<double> ourTimes;
    std::vector<double> theirTimes;
    for (int round = 0; round < 5; ++round) {
      ourTimes.push_back(timed([&] { return tavekLoad(path); }).first);
      theirTimes.push_back(timed([&] { return opensslLoad(path); }).first);
    }
    const std::string name = path.substr(path.rfind('/') + 1);
    std::printf("%-34s | %-44s %6ld %9.3f | %-34s %6ld %9.3f\n", name.c_str(), ours.said.c_str(), ourReads,
                median(ourTimes), theirs.said.c_str(), theirReads, median(theirTimes));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--files") return table(argc - 2, argv + 2);
  const std::string bundle = argc > 1 ? argv[1] : systemBundle();
  constexpr int kLoads = 9;
  std::vector<double> tavek;
  std::vector<double> openssl;
  for (int round = 0; round < kLoads; ++round) {
    const auto ours = timed([&] { return tavekLoad(bundle); });
    const auto theirs = timed([&] { return opensslLoad(bundle); });
    if (!ours.second.taken || ours.second.said != theirs.second.said) {
      std::printf("  %s: %s here, %s by OpenSSL: no figure\n", bundle.c_str(), ours.second.said.c_str(),
                  theirs.second.said.c_str());
      return 1;
    }
    tavek.push_back(ours.first);
    openssl.push_back(theirs.first);
  }
  const double ours = median(tavek);
  const double theirs = median(openssl);
  std::printf("  %s as the CA file: %.2f ms here, %.2f ms by OpenSSL's X509_STORE_load_file (median of %d loads each)\n",
              bundle.c_str(), ours, theirs, kLoads);
  std::printf("FIGURE ca_file_load_tavek_ms %.3f\n", ours);
  std::printf("FIGURE ca_file_load_openssl_ms %.3f\n", theirs);
  std::printf("FIGURE ca_file_load_ratio %.3f\n", ours / theirs);
  return 0;
}
