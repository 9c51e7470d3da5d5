#pragma once
// The transport's reading of a configured CA file, apart from the transport so that a benchmark
// can set it against OpenSSL's own loading of the same file.
#include <openssl/types.h>

#include <string>
#include <vector>

namespace tavek::platform::detail {

// The certificates of the CA file at `path`, each the caller's to free (X509_free); throws
// HttpError when the file cannot be used, and then the console's words for why are kept for the
// line that names the file.
std::vector<X509*> readCaFile(const std::string& path);

}  // namespace tavek::platform::detail
