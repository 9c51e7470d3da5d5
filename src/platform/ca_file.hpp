#pragma once
// The transport's reading of a configured CA file, apart from the transport so that a benchmark
// can set it against OpenSSL's own loading of the same file.
#include <openssl/types.h>

#include <cstddef>
#include <string>
#include <utility>

struct stack_st_X509_INFO;

namespace tavek::platform::detail {

// What a CA file gives the trust, as OpenSSL's loading of the file (X509_STORE_load_file) reads
// it: its blocks in the file's order, whose certificates (a trusted form's with its own trust
// settings) and revocation lists go into a store.
class CaFileTrust {
 public:
  explicit CaFileTrust(stack_st_X509_INFO* blocks) : blocks_(blocks) {}
  CaFileTrust(CaFileTrust&& other) noexcept : blocks_(std::exchange(other.blocks_, nullptr)) {}
  CaFileTrust(const CaFileTrust&) = delete;
  CaFileTrust& operator=(const CaFileTrust&) = delete;
  CaFileTrust& operator=(CaFileTrust&&) = delete;
  ~CaFileTrust();

  // Each certificate and revocation list, added to `store` in the file's order as OpenSSL's
  // loading adds them: one already in the store stays as it is there.
  void addTo(X509_STORE* store) const;
  // How many certificates and revocation lists it gives.
  std::size_t objects() const;

 private:
  stack_st_X509_INFO* blocks_;
};

// The trust the CA file at `path` gives; throws HttpError when the file cannot be used (OpenSSL's
// loading refuses it, or it gives nothing), and then the console's words for why are kept for
// the line that names the file.
CaFileTrust readCaFile(const std::string& path);

}  // namespace tavek::platform::detail
