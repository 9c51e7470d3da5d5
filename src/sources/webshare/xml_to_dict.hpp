#pragma once
// Turns one Webshare reply (an XML document) into a tree of dictionaries keyed by element and
// attribute names. The tree's shape is what the reply builders rely on:
// - an element with non-blank text and no attributes or children becomes text in its parent;
// - an element with children or attributes stays a dictionary (its own text under "_text");
// - an element without content stays an empty dictionary;
// - a name that occurs more than once under one parent becomes a list in document order, except
//   for text elements, where the last occurrence wins;
// - the document element's own name is a key nowhere.
// The reader is strict about hostile input: no DOCTYPE, no entity declarations, no external
// entities, bounded nesting and size. Any of those, or a body that is not well-formed, fails.
#include <cstddef>
#include <exception>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/error_text.hpp"

namespace tavek::webshare {

struct XmlValue;
using XmlDictionary = std::map<std::string, XmlValue>;
using XmlList = std::vector<XmlValue>;

// A text, a dictionary, or a list (whose items are dictionaries, except that the first may be a
// text when an attribute and child elements share a name).
struct XmlValue {
  std::variant<std::string, XmlDictionary, XmlList> value;

  XmlValue() = default;
  XmlValue(std::string text) : value(std::move(text)) {}
  XmlValue(const char* text) : value(std::string(text)) {}
  XmlValue(XmlDictionary dictionary) : value(std::move(dictionary)) {}
  XmlValue(XmlList list) : value(std::move(list)) {}

  const std::string* text() const { return std::get_if<std::string>(&value); }
  const XmlDictionary* dictionary() const { return std::get_if<XmlDictionary>(&value); }
  const XmlList* list() const { return std::get_if<XmlList>(&value); }

  bool operator==(const XmlValue&) const = default;
};

class XMLToDictError : public std::exception, public platform::ConsoleText {
 public:
  enum class Code { parsingFailed, invalidXMLStructure };
  explicit XMLToDictError(Code code = Code::parsingFailed) : code_(code) {}
  Code code() const { return code_; }
  const char* what() const noexcept override;
  // The same words (the reader's own).
  platform::console::Text consoleText() const override;

 private:
  Code code_;
};

class XMLToDict {
 public:
  // Bounds for hostile replies; generous for any real Webshare answer (a search page of a
  // hundred files is about 100 KB and 2,000 elements). Each element and attribute costs a few
  // hundred bytes while the tree is built and converted, so the count bounds the memory a
  // reply of millions of empty elements would otherwise take.
  static constexpr std::size_t maxBodyBytes = 4 * 1024 * 1024;
  static constexpr std::size_t maxDepth = 128;
  static constexpr std::size_t maxNodes = 50'000;

  XMLToDict() = default;
  XMLToDict(const XMLToDict&) = delete;
  XMLToDict& operator=(const XMLToDict&) = delete;

  // Reads the whole body; returns the root element's converted dictionary (empty for a document
  // whose root has only text) or throws XMLToDictError::parsingFailed.
  XmlDictionary parse(std::string_view data);

 private:
  bool used_ = false;
};

}  // namespace tavek::webshare
