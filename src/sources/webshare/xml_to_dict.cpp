/*
 * Reads an XML reply with expat into nested dictionaries, in two stages. While expat runs, its
 * handlers build a tree of shared nodes: a start tag hangs a new dictionary under the open parent,
 * character data gathers in one buffer, and the end tag decides where that text goes. Once the
 * whole body is accepted, the tree is copied into plain values. The handlers share one parse
 * state; a refusal or syntax error throws, so no partial tree is returned.
 */
#include "sources/webshare/xml_to_dict.hpp"

#include <expat.h>

#include <climits>
#include <memory>
#include <utility>

namespace tavek::webshare {

platform::console::Text XMLToDictError::consoleText() const {
  using platform::console::Text;
  if (code_ == Code::invalidXMLStructure) return Text("The server's reply has an unexpected structure.");
  return Text("The server's reply could not be read.");
}

// Returns string literals, so nothing is allocated and the pointer outlives the error object.
const char* XMLToDictError::what() const noexcept {
  switch (code_) {
    case Code::parsingFailed:
      return "The server's reply could not be read.";
    case Code::invalidXMLStructure:
      return "The server's reply has an unexpected structure.";
  }
  return "The server's reply could not be read.";
}

namespace {

// The tree under construction: dictionaries and lists are shared by reference, so the parent's
// entry and the element stack see the same object while the element is open.
struct BuildDict;
struct BuildList;
using BuildValue = std::variant<std::string, std::shared_ptr<BuildDict>, std::shared_ptr<BuildList>>;
struct BuildDict {
  std::map<std::string, BuildValue> entries;
};
struct BuildList {
  std::vector<BuildValue> items;
};

// Length of the UTF-8 white-space or line-break character starting at `s[i]` (0 when none).
std::size_t spaceAt(std::string_view s, std::size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') return 1;
  auto rest = s.substr(i);
  auto starts = [&](std::string_view p) { return rest.substr(0, p.size()) == p; };
  if (starts("\xC2\x85") || starts("\xC2\xA0")) return 2;
  if (starts("\xE1\x9A\x80") || starts("\xE2\x80\xA8") || starts("\xE2\x80\xA9") ||
      starts("\xE2\x80\xAF") || starts("\xE2\x81\x9F") || starts("\xE3\x80\x80"))
    return 3;
  // U+2000 to U+200A, told apart by the last byte. Without the cast, a signed char would make 0x80
  // negative and the range test fail. U+200B, ending in 0x8B, is not counted as blank.
  if (rest.size() >= 3 && rest[0] == '\xE2' && rest[1] == '\x80' &&
      static_cast<unsigned char>(rest[2]) >= 0x80 && static_cast<unsigned char>(rest[2]) <= 0x8A)
    return 3;
  return 0;
}

// Length of the white-space character that ends at `end` (exclusive), 0 when none.
std::size_t spaceBefore(std::string_view s, std::size_t end) {
  // `end` must be above 0, or this wraps round. The loop steps back over continuation bytes to a
  // first byte: for C2 A0 with `end` 2 it goes from 1 to 0, where spaceAt gives 2, the whole
  // distance, so 2 is returned.
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  return spaceAt(s, start) == end - start ? end - start : 0;
}

std::string trimmed(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t n = spaceAt(s, begin);
    if (n == 0) break;
    begin += n;
  }
  std::size_t end = s.size();
  while (end > begin) {
    std::size_t n = spaceBefore(s, end);
    if (n == 0) break;
    end -= n;
  }
  return std::string(s.substr(begin, end - begin));
}

XmlValue plainCopy(const BuildValue& value);

XmlDictionary plainDict(const BuildDict& dict) {
  XmlDictionary out;
  for (const auto& [key, value] : dict.entries) out.emplace(key, plainCopy(value));
  return out;
}

// Keeps each dictionary as it is, even one holding only "_text"; folding that into a string is
// left to convert.
XmlValue plainCopy(const BuildValue& value) {
  if (auto text = std::get_if<std::string>(&value)) return XmlValue(*text);
  if (auto dict = std::get_if<std::shared_ptr<BuildDict>>(&value)) return XmlValue(plainDict(**dict));
  XmlList list;
  for (const auto& item : std::get<std::shared_ptr<BuildList>>(value)->items) list.push_back(plainCopy(item));
  return XmlValue(std::move(list));
}

// The folding of a lone "_text" applies to entries below `dict`, not to `dict` itself, so the root
// stays a dictionary. The recursion is no deeper than maxDepth allowed while parsing.
XmlDictionary convert(const BuildDict& dict) {
  XmlDictionary out;
  for (const auto& [key, value] : dict.entries) {
    if (auto child = std::get_if<std::shared_ptr<BuildDict>>(&value)) {
      const auto& entries = (*child)->entries;
      if (entries.size() == 1 && entries.begin()->first == "_text" &&
          std::holds_alternative<std::string>(entries.begin()->second)) {
        out.emplace(key, std::get<std::string>(entries.begin()->second));
      } else {
        out.emplace(key, convert(**child));
      }
    } else if (auto list = std::get_if<std::shared_ptr<BuildList>>(&value)) {
      // A string can come first in a list, for example when a text element is followed by an empty
      // one of the same name. Such a mixed list is copied as it stands.
      bool allDictionaries = true;
      for (const auto& item : (*list)->items)
        allDictionaries = allDictionaries && std::holds_alternative<std::shared_ptr<BuildDict>>(item);
      if (allDictionaries) {
        XmlList converted;
        for (const auto& item : (*list)->items)
          converted.emplace_back(convert(*std::get<std::shared_ptr<BuildDict>>(item)));
        out.emplace(key, std::move(converted));
      } else {
        out.emplace(key, plainCopy(value));
      }
    } else {
      out.emplace(key, plainCopy(value));
    }
  }
  return out;
}

struct ParseState {
  XML_Parser parser = nullptr;
  std::string currentValue;
  std::vector<std::pair<std::string, std::shared_ptr<BuildDict>>> elementStack;
  std::shared_ptr<BuildDict> rootDictionary;
  std::size_t nodes = 0;  // elements and attributes read so far
  bool refused = false;   // hostile or oversized document: stop and fail

  void refuse() {
    refused = true;
    // XML_FALSE makes the stop final. Expat may still call a handler afterwards, such as the end
    // of an empty element, so the element and text handlers test `refused` first.
    XML_StopParser(parser, XML_FALSE);
  }
};

void XMLCALL onStart(void* userData, const XML_Char* name, const XML_Char** attributes) {
  auto& st = *static_cast<ParseState*>(userData);
  if (st.refused) return;
  if (st.elementStack.size() >= XMLToDict::maxDepth) {
    st.refuse();
    return;
  }
  std::size_t attributeCount = 0;
  while (attributes[2 * attributeCount] != nullptr) ++attributeCount;
  // An element with three attributes counts as 4, and the total is checked before its dictionary
  // is allocated.
  st.nodes += 1 + attributeCount;
  if (st.nodes > XMLToDict::maxNodes) {
    st.refuse();
    return;
  }
  st.currentValue.clear();
  auto dict = std::make_shared<BuildDict>();
  for (int i = 0; attributes[i] != nullptr; i += 2) dict->entries[attributes[i]] = std::string(attributes[i + 1]);

  if (!st.rootDictionary) {
    st.rootDictionary = dict;
  } else if (!st.elementStack.empty()) {
    auto& parent = st.elementStack.back().second->entries;
    auto found = parent.find(name);
    if (found == parent.end()) {
      parent.emplace(name, dict);
    } else if (auto list = std::get_if<std::shared_ptr<BuildList>>(&found->second)) {
      (*list)->items.emplace_back(dict);
    } else {
      // Second occurrence of the name: the earlier value, dictionary or string, moves to the front
      // of a new list. Later ones are appended in the branch above, which keeps document order.
      auto pair = std::make_shared<BuildList>();
      pair->items.push_back(std::move(found->second));
      pair->items.emplace_back(dict);
      found->second = std::move(pair);
    }
  }
  st.elementStack.emplace_back(name, std::move(dict));
}

void XMLCALL onCharacters(void* userData, const XML_Char* text, int length) {
  auto& st = *static_cast<ParseState*>(userData);
  if (st.refused || length <= 0) return;
  // Expat may deliver one run of text in several pieces, so trimming has to wait for the end tag.
  st.currentValue.append(text, static_cast<std::size_t>(length));
}

void XMLCALL onEnd(void* userData, const XML_Char* name) {
  auto& st = *static_cast<ParseState*>(userData);
  if (st.refused) return;
  std::string text = trimmed(st.currentValue);
  if (!text.empty() && !st.elementStack.empty()) {
    auto& own = st.elementStack.back().second->entries;
    // Stays true for an element without entries, or whose names all begin with an underscore. An
    // attribute id="1" makes it false, so the text abc is kept beside it under "_text".
    bool textElement = true;
    for (const auto& entry : own) textElement = textElement && !entry.first.empty() && entry.first[0] == '_';
    if (textElement) {
      // The string replaces whatever onStart put under this name, even a list, so the last text
      // occurrence wins. The root has no parent, and its text is dropped.
      if (st.elementStack.size() >= 2) {
        st.elementStack[st.elementStack.size() - 2].second->entries[name] = std::move(text);
      }
    } else {
      own["_text"] = std::move(text);
    }
  }
  if (!st.elementStack.empty() && st.elementStack.back().first == name) st.elementStack.pop_back();
}

// A DOCTYPE opens the door to entity expansion and external loads; replies never carry one.
void XMLCALL onDoctype(void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  static_cast<ParseState*>(userData)->refuse();
}

void XMLCALL onEntityDecl(void* userData, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                          const XML_Char*, const XML_Char*, const XML_Char*) {
  static_cast<ParseState*>(userData)->refuse();
}

// The error status makes expat fail the parse rather than skip the entity.
int XMLCALL onExternalEntity(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
  return XML_STATUS_ERROR;
}

struct ParserDeleter {
  void operator()(XML_ParserStruct* p) const { XML_ParserFree(p); }
};

}  // namespace

XmlDictionary XMLToDict::parse(std::string_view data) {
  // The flag is set before the other checks, so a reader whose first parse failed cannot be used
  // again.
  if (used_) throw XMLToDictError(XMLToDictError::Code::parsingFailed);
  used_ = true;
  // XML_Parse takes its length as an int; the second test keeps the cast exact even if
  // maxBodyBytes is raised.
  if (data.size() > maxBodyBytes || data.size() > static_cast<std::size_t>(INT_MAX))
    throw XMLToDictError(XMLToDictError::Code::parsingFailed);

  std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreate(nullptr));
  if (!parser) throw XMLToDictError(XMLToDictError::Code::parsingFailed);

  ParseState state;
  state.parser = parser.get();
  XML_SetUserData(parser.get(), &state);
  XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
  XML_SetElementHandler(parser.get(), onStart, onEnd);
  XML_SetCharacterDataHandler(parser.get(), onCharacters);
  XML_SetStartDoctypeDeclHandler(parser.get(), onDoctype);
  XML_SetEntityDeclHandler(parser.get(), onEntityDecl);
  XML_SetExternalEntityRefHandler(parser.get(), onExternalEntity);

  // XML_TRUE marks the last piece, so an empty body or an unclosed element is an error here.
  XML_Status status = XML_Parse(parser.get(), data.data(), static_cast<int>(data.size()), XML_TRUE);
  if (status != XML_STATUS_OK || state.refused) throw XMLToDictError(XMLToDictError::Code::parsingFailed);
  if (!state.rootDictionary) return {};
  return convert(*state.rootDictionary);
}

}  // namespace tavek::webshare
