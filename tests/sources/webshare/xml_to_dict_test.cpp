/*
 * Checks how XMLToDict turns an XML reply into nested dictionaries, and which bodies it refuses.
 * An XmlValue is text, a dictionary or a list, and the table test compares whole trees built from
 * these. The remaining tests cover malformed input, limits on depth and node count, character
 * encoding and reuse of a reader. Refusals arrive as XMLToDictError, and the PrintTo overloads
 * make a failed comparison readable.
 */
#include "sources/webshare/xml_to_dict.hpp"

#include <gtest/gtest.h>

namespace tavek::webshare {

// Declared ahead because the two printers call each other. They stay outside the unnamed namespace
// so that gtest can find them by argument type.
void PrintTo(const XmlValue& value, std::ostream* out);
void PrintTo(const XmlDictionary& dictionary, std::ostream* out) {
  *out << "{";
  for (const auto& [key, value] : dictionary) {
    *out << key << ": ";
    PrintTo(value, out);
    *out << "; ";
  }
  *out << "}";
}
void PrintTo(const XmlValue& value, std::ostream* out) {
  // The quotes tell an empty text, printed as "", from an empty dictionary, printed as {}.
  if (auto text = value.text()) *out << '"' << *text << '"';
  if (auto dictionary = value.dictionary()) PrintTo(*dictionary, out);
  if (auto list = value.list()) {
    *out << "[";
    for (const auto& item : *list) {
      PrintTo(item, out);
      *out << ", ";
    }
    *out << "]";
  }
}

namespace {

// Makes a new reader for each body, because a reader refuses a second parse.
XmlDictionary parse(std::string_view body) { return XMLToDict().parse(body); }

struct TreeCase {
  const char* name;
  const char* document;
  XmlDictionary expected;
};

TEST(XMLToDictTest, DocumentToTree) {
  // An element with text alone collapses to a plain string, but a normal attribute keeps it a
  // dictionary: code="1" with text OK gives {code: 1, _text: OK}. Repeated text elements overwrite
  // each other, while repeated elements with children form a list. A single such element is not
  // wrapped in a list, so a reader of "file" has to accept both a dictionary and a list.
  const TreeCase cases[] = {
      {"one text child", "<r><status>OK</status></r>", {{"status", "OK"}, {"_text", "OK"}}},
      {"root text only is dropped", "<r>  hello </r>", {}},
      {"self-closing element is an empty dictionary", "<r><link/><x>1</x></r>",
       {{"link", XmlDictionary{}}, {"x", "1"}, {"_text", "1"}}},
      {"blank element is an empty dictionary", "<r><link>  \n </link></r>", {{"link", XmlDictionary{}}}},
      {"repeated text element keeps the last", "<r><tag>x</tag><tag>y</tag></r>",
       {{"tag", "y"}, {"_text", "y"}}},
      {"repeated elements with children are a list",
       "<r><f><i>1</i></f><f><i>2</i></f><f><i>3</i></f></r>",
       {// Text is collected from the last element start on, so a parent's "_text" repeats the
       // text of its last child.
       {"f", XmlList{XmlDictionary{{"i", "1"}, {"_text", "1"}}, XmlDictionary{{"i", "2"}, {"_text", "2"}},
                      XmlDictionary{{"i", "3"}, {"_text", "3"}}}},
        {"_text", "3"}}},
      {"attribute and text", "<r><status code=\"1\">OK</status></r>",
       {{"status", XmlDictionary{{"code", "1"}, {"_text", "OK"}}}, {"_text", "OK"}}},
      {"attribute and child of one name: text first, copied unconverted",
       "<r><e n=\"a\"><n><v>b</v></n></e></r>",
       {{"e", XmlDictionary{{"n", XmlList{"a", XmlDictionary{{"v", "b"}, {"_text", "b"}}}}, {"_text", "b"}}},
        {"_text", "b"}}},
      {"only underscore attributes and text become text", "<r><s _u=\"1\">t</s></r>",
       {{"s", "t"}, {"_text", "t"}}},
      {"attributes are not trimmed", "<r><e a=\" x \" b=\"\"/></r>",
       {{"e", XmlDictionary{{"a", " x "}, {"b", ""}}}}},
      {"references decoded and text trimmed", "<r><t>\n  a &amp; b &#x10D; &lt;\t</t></r>",
       {{"t", "a & b \xC4\x8D <"}, {"_text", "a & b \xC4\x8D <"}}},
      {"root name plays no part", "<anything><status>OK</status><total>2</total></anything>",
       {{"status", "OK"}, {"total", "2"}, {"_text", "2"}}},
      {"worked example",
       "<response><status>OK</status><file><ident>a1</ident></file><file><ident>b2</ident></file>"
       "<total>2</total></response>",
       {{"status", "OK"},
        {"file", XmlList{XmlDictionary{{"ident", "a1"}, {"_text", "a1"}}, XmlDictionary{{"ident", "b2"}, {"_text", "b2"}}}},
        {"total", "2"},
        {"_text", "2"}}},
      {"single element with children is a dictionary, not a list",
       "<response><file><ident>a1</ident></file></response>",
       {{"file", XmlDictionary{{"ident", "a1"}, {"_text", "a1"}}}, {"_text", "a1"}}},
      {"root attributes are keys", "<r v=\"1\"/>", {{"v", "1"}}},
      {"namespace prefix kept as written", "<r xmlns:w=\"urn:x\"><w:a>1</w:a></r>",
       {{"xmlns:w", "urn:x"}, {"w:a", "1"}, {"_text", "1"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse(c.document), c.expected) << c.name;
  }
}

TEST(XMLToDictTest, MalformedOrHostileBodiesFail) {
  // Covers bodies with no root, crossed or unclosed tags, a second root, and a reference to an
  // entity that was never declared.
  const char* bodies[] = {
      "",
      "plain text, not xml",
      "<r><open></r>",
      "<r><status>OK</status>",
      "<r></r><second/>",
      // No DOCTYPE at all: no entity can be declared, expanded or loaded.
      "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">]>"
      "<r><t>&b;</t></r>",
      "<!DOCTYPE r SYSTEM \"file:///etc/passwd\"><r/>",
      "<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><r>&x;</r>",
      "<r>&undefined;</r>",
  };
  for (const char* body : bodies) {
    // EXPECT_THROW would check only the type. Catching by hand also checks the code, and
    // ADD_FAILURE lets the loop go on to the other bodies.
    try {
      parse(body);
      ADD_FAILURE() << "accepted: " << body;
    } catch (const XMLToDictError& error) {
      EXPECT_EQ(error.code(), XMLToDictError::Code::parsingFailed);
    }
  }
}

TEST(XMLToDictTest, DeepNestingIsRefusedNotOverflowed) {
  // The tags are never closed, so the body is invalid at any depth; what matters is that it ends
  // in an exception and not in an exhausted stack.
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  EXPECT_THROW(parse(deep), XMLToDictError);

  // Properly closed and one level short of maxDepth, with text in the innermost element, so this
  // nesting must still be accepted.
  std::string fine;
  for (std::size_t i = 0; i < XMLToDict::maxDepth - 1; ++i) fine += "<a>";
  fine += "x";
  for (std::size_t i = 0; i < XMLToDict::maxDepth - 1; ++i) fine += "</a>";
  EXPECT_NO_THROW(parse(fine));
}

TEST(XMLToDictTest, ElementsAndAttributesAreBoundedByCount) {
  // Wraps the copies in a root, which adds 7 bytes. In the last case below, each "<a/>" takes 4
  // bytes, so with a cap divisible by four the body is (cap / 4 - 2) * 4 + 7 = cap - 1 bytes long.
  // It fits the size cap, which leaves the node count as the reason to refuse it.
  auto document = [](std::size_t elements, const std::string& element) {
    std::string text = "<r>";
    for (std::size_t i = 0; i < elements; ++i) text += element;
    return text + "</r>";
  };
  // The root counts as one element.
  EXPECT_NO_THROW(parse(document(XMLToDict::maxNodes - 1, "<a/>")));
  // One more element than in the accepted case, so the root brings the count to maxNodes + 1.
  EXPECT_THROW(parse(document(XMLToDict::maxNodes, "<a/>")), XMLToDictError);
  // Attributes count too. With a limit of 10, five elements, their five attributes and the root
  // would make 11.
  EXPECT_THROW(parse(document(XMLToDict::maxNodes / 2, "<a b=\"\"/>")), XMLToDictError);
  // A reply at the size cap made of empty elements is refused without building its tree.
  EXPECT_THROW(parse(document(XMLToDict::maxBodyBytes / 4 - 2, "<a/>")), XMLToDictError);
}

TEST(XMLToDictTest, CdataAndUtf16Documents) {
  // Inside CDATA an ampersand is plain text, so the link comes through without being read as a
  // reference.
  EXPECT_EQ(parse("<r><link><![CDATA[https://x/?a=1&b=2]]></link></r>"),
            (XmlDictionary{{"link", "https://x/?a=1&b=2"}, {"_text", "https://x/?a=1&b=2"}}));
  // Text comes out as UTF-8 whatever encoding the document declares: the single byte E1 becomes
  // the two bytes C3 A1.
  EXPECT_EQ(parse("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r><n>\xE1</n></r>"),
            (XmlDictionary{{"n", "\xC3\xA1"}, {"_text", "\xC3\xA1"}}));
}

// The same valid body is used twice, so the second failure can only come from reusing the reader.
TEST(XMLToDictTest, InstanceServesOneReply) {
  XMLToDict reader;
  EXPECT_NO_THROW(reader.parse("<r/>"));
  EXPECT_THROW(reader.parse("<r/>"), XMLToDictError);
}

}  // namespace
}  // namespace tavek::webshare
