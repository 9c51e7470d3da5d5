// Webshare's XML replies: the document reader and every reply record built from its tree.
#include <exception>

#include "../fuzz_target.hpp"
#include "sources/webshare/webshare_api.hpp"
#include "sources/webshare/xml_to_dict.hpp"

namespace {

template <class... Records>
void buildAll(const tavek::webshare::XmlDictionary& tree) {
  auto one = [&]<class Record>(Record*) {
    try {
      (void)Record::fromXMLDictionary(tree);
    } catch (const std::exception&) {
      // a reply without what the record needs: refused
    }
  };
  (one(static_cast<Records*>(nullptr)), ...);
}

}  // namespace

TAVEK_FUZZ_TARGET(webshare_xml) {
  using namespace tavek::webshare;
  using namespace tavek::webshare::WebShareAPI;
  XmlDictionary tree;
  try {
    tree = XMLToDict().parse(tavek::fuzz::text(data, size));
  } catch (const XMLToDictError&) {
    return 0;
  }
  buildAll<LoginResponse, RegisterResponse, LogoutResponse, FileInfoResponse, FilesResponse, FileCommentsResponse,
           FileLinkResponse, FolderResponse, CreateFolderResponse, UploadURLResponse, UploadProgressResponse,
           SearchResponse, UserDataResponse, FilePasswordSaltResponse, SaltResponse>(tree);
  return 0;
}
