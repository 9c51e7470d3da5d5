/*
 * Each Kra API call is described as data here and turned into an HTTP request that the Provider
 * sends. A KraRequest holds one case, from which its base address, path, method, headers and body
 * are derived; makeRequest gathers these and fails before anything is sent when the address is
 * missing, a secret would travel without https or the body cannot be encoded. exchange and request
 * send at once, requestPublisher only when its function is called. KraError keeps separate texts
 * for the console and the viewer, so a service message can be shown in full to one and only
 * measured for the other.
 */
#include "sources/kra/kra_request.hpp"

#include <cctype>

#include "platform/concurrency.hpp"
#include "platform/config.hpp"
#include "platform/localization.hpp"
#include "streams/source_user_agent.hpp"

namespace tavek::kra {

namespace {

// One name serves as the key of the configuration, the transport's service, the user agent and the
// NotConfigured error, so these stay in step.
const char* const kServiceName = "kra";

platform::console::Words networkErrorName(NetworkError error) {
  switch (error) {
    case NetworkError::invalidRequest: return "invalidRequest";
    case NetworkError::invalidResponse: return "invalidResponse";
    case NetworkError::requestFailed: return "requestFailed";
  }
  // Reached only by a value that is none of the enumerators; the switch itself returns for each
  // named one.
  return "requestFailed";
}

std::string caseText(const KraError::Case& value) {
  if (auto network = std::get_if<NetworkError>(&value)) return std::string(networkErrorName(*network).text());
  if (auto message = std::get_if<KraError::Message>(&value)) return message->text;
  return "Decoding error: " + std::get<KraError::Decoding>(value).description;
}

// Paths begin with "/", so a base ending in "//" loses both slashes and the joined address has
// just one. An absent base gives empty text, which makeRequest reports as not configured.
std::string trimmedBase(std::optional<std::string> base) {
  std::string text = base.value_or("");
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

std::shared_ptr<const ParameterEncoding> jsonEncoding() {
  // The encoder is made on the first call and shared by all later tasks.
  static const auto encoding = std::make_shared<const JSONEncoding>();
  return encoding;
}

Task parameters(nlohmann::json table) { return Task{Task::RequestParameters{std::move(table), jsonEncoding()}}; }

}  // namespace

// text_ is made from the member value_, because the parameter has already been moved from; value_
// must therefore be declared before text_ in the class.
KraError::KraError(Case value) : value_(std::move(value)), text_(caseText(value_)) {
  // A message of unknown origin may be the service's: its size only.
  namespace console = platform::console;
  if (auto network = std::get_if<NetworkError>(&value_))
    consoleText_ = console::Text(networkErrorName(*network));
  else if (auto message = std::get_if<Message>(&value_))
    consoleText_ = console::Text("Kra's message: ", console::ReplyText(message->text));
  else
    consoleText_ = console::Text("Decoding error");
}

KraError KraError::message(platform::console::Words text) {
  KraError error(Message{std::string(text.text())});
  // The constructor has set the form that gives only a message's size. These words come as console
  // Words, so they replace it in full.
  error.consoleText_ = platform::console::Text(text);
  return error;
}

KraError KraError::decoding(const platform::DecodingError& decoding) {
  KraError error(Decoding{decoding.what()});
  error.consoleText_ = platform::console::Text("Decoding error: ", decoding.consoleText());
  return error;
}

KraError KraError::decoding(platform::console::Words description) {
  KraError error(Decoding{std::string(description.text())});
  error.consoleText_ = platform::console::Text("Decoding error: ", description);
  return error;
}

KraError& KraError::from(platform::console::Service service, const platform::console::Reply& reply) {
  // The text so far is wrapped, not replaced, so a second call would wrap it again. When the error
  // already tells its status, the reply is printed without it: a refused 503 shows the number
  // once.
  consoleText_ = platform::console::Text(service, ": ", consoleText_, " (", givesStatus_ ? reply.withoutStatus() : reply, ")");
  return *this;
}

KraError KraError::refusedStatus(int status) {
  KraError error(Message{"Unknown error code: " + std::to_string(status)});
  // Set so that from() leaves the status out of the reply it appends.
  error.givesStatus_ = true;
  error.consoleText_ = platform::console::Text("Unknown error code: ", status);
  error.viewerText_ =
      platform::localized("%@ answered with the status %lld", {std::string("Kra"), static_cast<long long>(status)});
  return error;
}

KraError KraError::noSession() {
  KraError error(Message{"Unknown error"});
  error.consoleText_ = platform::console::Text("Unknown error");
  // The viewer reads a log-in text of its own here, since "Unknown error" would otherwise be shown
  // as the message.
  error.viewerText_ = platform::localized("login_error_missing_token");
  return error;
}

std::string KraError::viewerText() const {
  // A text set by refusedStatus or noSession wins. Otherwise a network case gets a fixed sentence,
  // a message is shown as it stands, and a decoding failure gets a general sentence without its
  // details.
  if (!viewerText_.empty()) return viewerText_;
  if (auto network = std::get_if<NetworkError>(&value_)) {
    switch (*network) {
      // A secret that would go over plain http, a body that could not be encoded.
      case NetworkError::invalidRequest: return platform::localized("The request could not be made.");
      case NetworkError::invalidResponse: return platform::localized("The server's answer could not be read.");
      case NetworkError::requestFailed: return platform::localized("The server could not be reached.");
    }
  }
  if (auto message = std::get_if<Message>(&value_)) return message->text;
  return platform::localized("The server's answer could not be read.");
}

std::optional<NetworkError> KraError::networkError() const {
  if (auto network = std::get_if<NetworkError>(&value_)) return *network;
  return std::nullopt;
}

// Gives empty text for a network or decoding error, so an empty result does not prove that a
// message was there.
std::string KraError::messageText() const {
  if (auto message = std::get_if<Message>(&value_)) return message->text;
  return {};
}

void JSONEncoding::encode(platform::HttpRequest& request, const nlohmann::json& parameters) const {
  // Empty parameters leave the request as it is, with its headers and without a body.
  if (parameters.empty()) return;
  // Header names are equal whatever their case, and makeRequest has already added a Content-Type.
  // Without the removal the request would carry two.
  std::erase_if(request.headers, [](const auto& header) {
    std::string name = header.first;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name == "content-type";
  });
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = parameters.dump();  // throws on text that is not UTF-8
}

// ---- KraRequest ----------------------------------------------------------------------------

std::string KraRequest::baseURL() const {
  const auto service = platform::Config::shared().service(kServiceName);
  // Uploads take their base from an extra entry of the configuration, the other cases from the
  // service's main address; neither falls back on the other.
  if (std::holds_alternative<UploadFile>(value_)) {
    auto upload = service.extra.find("uploadBaseUrl");
    return trimmedBase(upload == service.extra.end() ? std::nullopt : std::optional<std::string>(upload->second));
  }
  return trimmedBase(service.baseUrl);
}

// The path is read from the endpoint, so the address requested and the endpoint set on the request
// cannot differ.
std::string KraRequest::path() const { return std::string(endpoint().path()); }

platform::console::Endpoint KraRequest::endpoint() const {
  using platform::console::Endpoint;
  // One overload per case, none for the rest: a new case is named by the compiler here.
  struct Visitor {
    Endpoint operator()(const Login&) const { return "/user/login"; }
    Endpoint operator()(const UserInfo&) const { return "/user/info"; }
    Endpoint operator()(const Logout&) const { return "/user/logout"; }
    Endpoint operator()(const ListFiles&) const { return "/file/list"; }
    Endpoint operator()(const DownloadFile&) const { return "/file/download"; }
    Endpoint operator()(const UploadFile&) const { return "/upload/upload/"; }
    Endpoint operator()(const CreateFolder&) const { return "/file/create"; }
    Endpoint operator()(const DeleteObject&) const { return "/file/delete"; }
    Endpoint operator()(const ObjectInfo&) const { return "/file/info"; }
    Endpoint operator()(const Version&) const { return "/version"; }
  };
  return std::visit(Visitor{}, value_);
}

// makeRequest knows an upload by this "PATCH" and refuses it, so the two must change together.
std::string KraRequest::method() const { return std::holds_alternative<UploadFile>(value_) ? "PATCH" : "POST"; }

Task KraRequest::task() const {
  using nlohmann::json;
  return std::visit(
      [](const auto& c) -> Task {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, Login>) {
          // The JSON library reads a list of pairs that begin with a string as an object, so this
          // becomes a "data" object with the two names as keys. A log-in has no session_id yet.
          return Task{Task::RequestJSONEncodable{json{{"data", {{"username", c.username}, {"password", c.password}}}}}};
        } else if constexpr (std::is_same_v<T, UserInfo> || std::is_same_v<T, Logout>) {
          return Task{Task::RequestJSONEncodable{json{{"session_id", c.sessionId}}}};
        } else if constexpr (std::is_same_v<T, ListFiles>) {
          json table = {{"session_id", c.sessionId}};
          // Without a folder the "data" key is left out altogether, not sent as null.
          if (c.folderIdent) table["data"] = {{"ident", *c.folderIdent}};
          return parameters(std::move(table));
        } else if constexpr (std::is_same_v<T, DownloadFile>) {
          return parameters({{"session_id", c.sessionId}, {"data", {{"ident", c.fileIdent}}}});
        } else if constexpr (std::is_same_v<T, UploadFile>) {
          return Task{Task::RequestPlain{}};
        } else if constexpr (std::is_same_v<T, CreateFolder>) {
          json data = {{"name", c.name}, {"folder", true}, {"shared", c.isShared}};
          if (c.parentFolderIdent) data["parent"] = *c.parentFolderIdent;
          return parameters({{"session_id", c.sessionId}, {"data", std::move(data)}});
        } else if constexpr (std::is_same_v<T, DeleteObject>) {
          json data = {{"ident", c.objectIdent}};
          // The key is sent only when true; a plain delete does not mention it.
          if (c.recursive) data["recursive"] = true;
          return parameters({{"session_id", c.sessionId}, {"data", std::move(data)}});
        } else if constexpr (std::is_same_v<T, ObjectInfo>) {
          return parameters({{"session_id", c.sessionId}, {"data", {{"ident", c.objectIdent}}}});
        } else {
          // Version ends up here, and so would any new case without a branch of its own: it would
          // be sent with no body.
          return Task{Task::RequestPlain{}};
        }
      },
      value_);
}

std::map<std::string, std::string> KraRequest::headers() const {
  std::map<std::string, std::string> table;
  if (std::holds_alternative<UploadFile>(value_)) {
    table = {{"Tus-Resumable", "1.0.0"}, {"Content-Type", "application/offset+octet-stream"}};
  } else {
    table = {{"Content-Type", "application/json"}};
  }
  // Added after the tables above, because assigning them replaces the whole map.
  table["User-Agent"] = kraUserAgent();
  return table;
}

std::string kraUserAgent() {
  return streams::sourceUserAgent(kServiceName, "tvos/");
}

// ---- Provider ------------------------------------------------------------------------------

Provider::Provider(std::shared_ptr<platform::HttpClient> session)
    : session_(platform::forService(kServiceName, session ? std::move(session) : platform::defaultHttpClient())) {}

platform::HttpRequest Provider::makeRequest(const TargetType& target) const {
  // This system sends no uploads: a PATCH would go without its file body.
  if (target.method() == "PATCH") throw KraError::network(NetworkError::invalidRequest);
  const std::string base = target.baseURL();
  // Checked before the secret rule: an empty base does not begin with https either, and would
  // otherwise be reported as an invalid request.
  if (base.empty()) throw platform::NotConfigured(kServiceName);
  // Passwords and sessions never travel in the clear, whatever the configuration allows.
  if (target.carriesSecret() && base.rfind("https://", 0) != 0) throw KraError::network(NetworkError::invalidRequest);
  platform::HttpRequest request;
  request.url = base + target.path();
  request.endpoint = target.endpoint();
  request.timeout = std::chrono::seconds(60);
  request.maxResponseBytes = maxReplyBytes;
  request.method = target.method();
  // The headers go in before the body is encoded, because JSONEncoding replaces the Content-Type
  // it finds.
  for (const auto& [name, value] : target.headers()) request.headers.emplace_back(name, value);
  try {
    std::visit(
        [&](const auto& task) {
          using T = std::decay_t<decltype(task)>;
          if constexpr (std::is_same_v<T, Task::RequestParameters>) {
            if (!task.encoding) throw KraError::network(NetworkError::invalidRequest);
            task.encoding->encode(request, task.parameters);
          } else if constexpr (std::is_same_v<T, Task::RequestJSONEncodable>) {
            // dump() throws on text that is not UTF-8, such as a password with a stray byte; the
            // last handler below makes that an invalidRequest. A plain task matches neither branch
            // and leaves the body empty.
            request.body = task.value.dump();
          }
        },
        target.task().value);
  } catch (const KraError&) {
    // A KraError already has its meaning and must pass ahead of the general handler, which would
    // replace it.
    throw;
  } catch (const std::exception&) {
    throw KraError::network(NetworkError::invalidRequest);
  }
  return request;
}

// Keeps only the status and body of the reply and judges neither: a 500 is returned like a 200.
std::pair<int, std::string> Provider::request(const TargetType& target) const {
  auto response = exchange(target);
  return {response.status, std::move(response.body)};
}

platform::HttpResponse Provider::exchange(const TargetType& target) const {
  platform::HttpRequest built = makeRequest(target);
  try {
    return session_->send(built);
  } catch (const platform::HttpError& error) {
    // A cancelled transfer becomes Cancelled, the type callers catch to end their task; other
    // transport errors go on unchanged.
    if (error.reason() == platform::HttpError::Reason::cancelled) throw platform::Cancelled();
    throw;
  }
}

std::function<std::string()> Provider::requestPublisher(const TargetType& target) const {
  std::optional<platform::HttpRequest> built;
  std::exception_ptr failure;
  try {
    built = makeRequest(target);
  } catch (...) {
    // A request that cannot be built does not throw here: the failure is kept and thrown on each
    // call of the returned function.
    failure = std::current_exception();
  }
  return [session = session_, built = std::move(built), failure] {
    // This must come first, because built is empty whenever a failure was kept.
    if (failure) std::rethrow_exception(failure);
    try {
      return session->send(*built).body;
    } catch (const platform::HttpError& error) {
      if (error.reason() == platform::HttpError::Reason::cancelled) throw platform::Cancelled();
      throw;
    }
  };
}

KraProviderFactory& KraProviderFactory::shared() {
  static KraProviderFactory factory;
  return factory;
}

std::shared_ptr<Provider> KraProviderFactory::kraProvider() {
  // Threads that arrive together wait for one Provider and share it. If making it throws, the flag
  // stays unset and the next call tries again.
  std::call_once(once_, [this] { provider_ = std::make_shared<Provider>(); });
  return provider_;
}

}  // namespace tavek::kra
