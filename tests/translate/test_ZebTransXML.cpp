/*
 * Checks that markup turns into the expected node tree, the way back to text, and the entity and
 * line-break decoding used on dictionary bytes. Small helpers flatten a parse outcome into one
 * string, so a table row can state a tree, a null result or an error message alike. Most inputs go
 * through both the wide-string and the byte parser, since the two differ in line breaks and error
 * texts. The last tests compare the combined decoders with the separate passes they stand for,
 * over fixed and pseudo-random inputs.
 */
#include "translate/ZebTransXML.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "core/Exceptions.h"
#include "core/Platform.h"
#include "translate/XmlText.h"
#include "translate_test_support.h"

namespace quillon {
namespace {

// Children of a node in a compact form: NAME[children] for elements, "text" for texts.
std::string Dump(const TXMLNode& node) {
  // Recurses once per nesting level, so it suits small trees only; the deep nesting test walks its
  // tree with a loop instead. Siblings are joined by commas: A holding an empty B and the text x
  // gives A[B[],"x"].
  std::string out;
  for (const auto& c : node.childs) {
    if (!out.empty()) out += ",";
    if (c->NodeType == ndIdent) out += c->text + "[" + Dump(*c) + "]";
    else out += "\"" + c->text + "\"";
  }
  return out;
}

// Keeps a null result apart from a root without children, which dumps as an empty string: "x"
// parses to null, "<abc" to an empty root.
constexpr const char* kNothing = "(nothing)";
constexpr const char* kSame = "(same)";

// What a parse gives: the tree, kNothing, or "!" and the error message.
std::string ParseString(const std::string& xml) {
  try {
    auto root = TXMLNode::XMLParseString(FromUtf8(xml));
    if (!root) return kNothing;
    // These are EXPECT and not ASSERT because gtest's fatal assertions return without a value and
    // so need a void function.
    EXPECT_EQ(root->text, "ROOT");
    EXPECT_EQ(root->NodeType, ndValue);
    return Dump(*root);
  } catch (const Exception& e) {
    return "!" + ToUtf8(e.Message());
  }
}

// Parses into a node it owns. A non-null result must be that same node, which is why the tree is
// dumped from the receiver and why nothing is released here.
std::string ParseBytes(const std::string& bytes) {
  TXMLNode receiver;
  try {
    TXMLNode* r = receiver.XMLParseBytes(bytes);
    if (!r) return kNothing;
    EXPECT_EQ(r, &receiver);
    return Dump(receiver);
  } catch (const Exception& e) {
    return "!" + ToUtf8(e.Message());
  }
}

struct ParseCase {
  const char* name;
  std::string input;
  const char* fromString; // XMLParseString
  const char* fromFile;   // XMLParseFile on the same bytes; kSame when alike
};

TEST(XMLParse, TreesAndErrors) {
  // The two "amp then" rows pin the order of entity decoding. In "&amp;lt;" the new "&lt;" stays,
  // but in "&amp;quot;" the new "&quot;" is decoded again and leaves one quotation mark.
  const ParseCase cases[] = {
      {"white space only content", "<a> \r\n\t </a>", "A[]", kSame},
      {"text keeps its spaces", "<a>  x y  </a>", "A[\"  x y  \"]", kSame},
      {"text after a child keeps skipped blanks", "<a><b></b>  x</a>", "A[B[],\"  x\"]", kSame},
      {"closing tag in other letter case", "<Native>x</NATIVE>", "NATIVE[\"x\"]", kSame},
      {"nested and mixed", "<d><e><n>Hi</n></e>text<f></f></d>", "D[E[N[\"Hi\"]],\"text\",F[]]", kSame},
      {"declaration skipped", "<?xml version=\"1.0\"?>\n<a>x</a>", "A[\"x\"]", kSame},
      {"declaration alone", "<?xml?>", "", kSame},
      {"second declaration", "<?xml?><?xml?><a></a>", "!Expected </?XML?>", "!Invalid dictionary!"},
      {"comment", "<a><!-- c --></a>", "!Expected </!-- C -->", "!Invalid dictionary!"},
      {"attribute", "<a x=\"1\">v</a>", "!Expected </A X=\"1\">", "!Invalid dictionary!"},
      {"self-closing tag", "<r><a/></r>", "!Expected </A/>", "!Invalid dictionary!"},
      {"other closing tag", "<a>x</b>", "!Expected </A>", "!Invalid dictionary!"},
      {"missing closing tag", "<a><b>x</a>", "!Expected </B>", "!Invalid dictionary!"},
      {"entities in order", "<a>&lt;&gt;&amp;&apos;&quot;</a>", "A[\"<>&'\"\"]", kSame},
      {"amp then lt", "<a>&amp;lt;</a>", "A[\"&lt;\"]", kSame},
      {"amp then quot decodes twice", "<a>&amp;quot;</a>", "A[\"\"\"]", kSame},
      {"numeric reference stays", "<a>&#65;&#x42;</a>", "A[\"&#65;&#x42;\"]", kSame},
      {"entity in a name", "<a&amp;b>x</A&amp;B>", "A&B[\"x\"]", kSame},
      {"lone last character never read", "<r><a>bc", "!Expected </A>", "!Invalid dictionary!"},
      {"tag reaching the end is no node", "<a>b", "", kSame},
      {"last character after the tree dropped", "<a></a>x", "A[]", kSame},
      {"top-level text dropped", "xy", "", kSame},
      {"single character", "x", kNothing, kSame},
      {"unterminated tag", "<abc", "", kSame},
      {"top-level closing tag ends the read", "<a></a></x><b></b>", "A[]", kSame},
      {"empty", "", kNothing, kSame},
      {"blanks only", " \r\n\t ", kNothing, kSame},
      {"LF line breaks", "<a>one\ntwo\n</a>\n", "A[\"one\ntwo\n\"]", "A[\"one\r\ntwo\r\n\"]"},
      {"CR line breaks", "<a>one\rtwo</a>", "A[\"one\rtwo\"]", "A[\"one\r\ntwo\"]"},
      {"CR LF kept", "<a>one\r\n\r\ntwo</a>", "A[\"one\r\n\r\ntwo\"]", kSame},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The inputs are ASCII, so both parsers can share one expected tree. With an accented letter
    // they would differ: the string parser holds text in the ANSI code page, the byte parser keeps
    // the UTF-8 bytes.
    EXPECT_EQ(ParseString(c.input), c.fromString);
    // This compares addresses, not characters, so a row has to use the kSame constant itself; a
    // literal spelled the same need not match.
    EXPECT_EQ(ParseBytes(c.input), c.fromFile == kSame ? c.fromString : c.fromFile);
  }
}

TEST(XMLParse, FileBytesDropMarkAndEndAtNul) {
  const struct {
    const char* name;
    std::string bytes;
    const char* tree;
  } cases[] = {
      {"byte-order mark", "\xEF\xBB\xBF<a>x</a>", "A[\"x\"]"},
      {"NUL ends the text", std::string("<a>x</a>\0<b>", 12), "A[\"x\"]"},
      {"leading and trailing blanks trimmed", "\r\n  <a>x</a>  \r\n", "A[\"x\"]"},
      {"UTF-8 bytes kept", "<a>\xC3\x89</a>", "A[\"\xC3\x89\"]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParseBytes(c.bytes), c.tree);
  }
}

TEST(XMLParse, FileErrorKeepsWhatWasAppended) {
  TXMLNode receiver;
  // A child present before the parse shows that parsing appends to the receiver and does not clear
  // it.
  receiver.childs.push_back(std::make_unique<TXMLNode>());
  try {
    receiver.XMLParseBytes("<a></a><b>xy");
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Invalid dictionary!");
  }
  ASSERT_EQ(receiver.ChildCount(), 2); // the earlier child, then A
  EXPECT_EQ(receiver.Child(1)->text, "A");
}

TEST(XMLParse, MissingFileRaisesFileError) {
  testing::ScratchFolder folder;
  TXMLNode receiver;
  EXPECT_THROW(receiver.XMLParseFile(folder.Path("missing.dic")), EFOpenError);
  const String file = folder.Write("a.xml", "<a>\nx</a>");
  EXPECT_EQ(receiver.XMLParseFile(file), &receiver);
  EXPECT_EQ(Dump(receiver), "A[\"\r\nx\"]");
}

TEST(XMLParse, DeepNestingNeedsNoDeepStack) {
  const int depth = 200000;
  std::string xml;
  for (int i = 0; i < depth; ++i) xml += "<a>";
  // Copied before the closing tags are added, so it holds the opening tags alone.
  std::string unclosed = xml;
  for (int i = 0; i < depth; ++i) xml += "</a>";
  TXMLNode receiver;
  ASSERT_EQ(receiver.XMLParseBytes(xml), &receiver);
  int levels = 0;
  for (const TXMLNode* n = &receiver; n->ChildCount() > 0; n = n->Child(0)) ++levels;
  EXPECT_EQ(levels, depth);
  EXPECT_EQ(TXMLNode::GetAsXMLBytes(receiver.Child(0)).size(), size_t(depth) * 9); // "<A>" + "</A>\n\r" per level
  TXMLNode other;
  // The failure path must cope with the same depth as the successful one, and so must the
  // destruction of both nodes at the end of the test.
  EXPECT_THROW(other.XMLParseBytes(unclosed), Exception);
}

TEST(XMLNode, Lookups) {
  TXMLNode empty;
  EXPECT_EQ(empty.ChildCount(), 0);
  // Without children, Child(0) gives null, while an index out of range on a node that has children
  // raises EListError, as checked below.
  EXPECT_EQ(empty.Child(0), nullptr);
  EXPECT_EQ(empty.ChildByName(u"A"), nullptr);
  EXPECT_EQ(empty.ChildIndex(u"A"), -1);

  auto root = TXMLNode::XMLParseString(u"<native>x</native><context></context><native>y</native>");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->ChildCount(), 3);
  EXPECT_EQ(root->ChildByName(u"native"), nullptr); // stored upper-cased
  // Two children bear this name; the first one wins.
  EXPECT_EQ(root->ChildByName(u"NATIVE"), root->Child(0));
  EXPECT_EQ(root->ChildIndex(u"CONTEXT"), 1);
  EXPECT_EQ(root->ChildIndex(u"TRANS"), -1);
  EXPECT_EQ(root->ChildByNameA("CONTEXT"), root->Child(1));
  try {
    root->Child(3);
    FAIL() << "no error";
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), u"List index out of bounds (3)");
  }
  EXPECT_THROW(root->Child(-1), EListError);
}

TEST(XMLNode, GetAsXML) {
  EXPECT_EQ(TXMLNode::GetAsXML(nullptr), u"");
  auto root = TXMLNode::XMLParseString(u"<a><b></b><c>t\u00e9\u20ac</c></a>");
  ASSERT_TRUE(root);
  // Wide text is narrowed to the ANSI code page and widened back on output.
  const String expected = u"<ROOT><A><B></B>\n\r<C>t\u00e9\u20ac</C>\n\r</A>\n\r</ROOT>\n\r";
  // The narrowed bytes depend on the system: only under Windows-1252 do the accented e and the
  // euro sign become E9 and 80.
  if (platform::AnsiCodePage() == platform::kCpWindows1252) {
    EXPECT_EQ(TXMLNode::GetAsXML(root.get()), expected);
    EXPECT_EQ(root->Child(0)->Child(1)->Child(0)->text, "t\xE9\x80");
  }
  TXMLNode text;
  text.text = "a&b<";
  EXPECT_EQ(TXMLNode::GetAsXML(&text), u"a&b<"); // no entity encoding

  // An element-only tree reads back as itself.
  const String doc = u"<DICTIONARY><ENTRY><NATIVE>x</NATIVE><TRANS><PT-PT></PT-PT></TRANS></ENTRY></DICTIONARY>";
  auto once = TXMLNode::XMLParseString(doc);
  ASSERT_TRUE(once);
  const String written = TXMLNode::GetAsXML(once->Child(0));
  // The breaks written after each closing tag are blanks between elements, which the parser skips.
  // Before a text they would become part of it, so mixed content would not survive the trip.
  auto twice = TXMLNode::XMLParseString(written);
  ASSERT_TRUE(twice);
  EXPECT_EQ(TXMLNode::GetAsXML(twice->Child(0)), written);
  EXPECT_EQ(Dump(*twice), Dump(*once));
}

TEST(XMLUnescape, OnlyTokensWithAmpersandChange) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"}, {"&amp;amp;", "&amp;"}, {"&gt;&lt;", "><"}, {"&lt", "&lt"}, {"&&amp;;", "&&;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(XMLUnescape(std::string_view(c.in)), c.out);
    EXPECT_EQ(XMLUnescape(StringView(FromUtf8(c.in))), FromUtf8(c.out));
  }
}

// The one-walk forms must give what joining the breaks and then decoding the
// entities (and then the UTF-8) gives, wherever the pieces fall against the
// blocks they copy; a UTF-8 sequence that is not whole (a stray byte, a lead
// cut short by the end, a break or an entity, four bytes or more) included.
TEST(XMLUnescape, OneWalkAgreesWithTheTwoPasses) {
  // Fragments are included so that neighbours can combine: "&" and "apos;" form an entity, "\xC3"
  // and "\xA7" a whole sequence, "\r" and "\n" a single break.
  const char* const pieces[] = {
      "&amp;",    "&lt;",         "&gt;", "&apos;",   "&quot;", "apos;", "quot;",           "&",
      "&am",      "\r",           "\n",   "\r\n",     "\n\r",   "x",     "text of a line",  ";",
      "\xC3\xA7", "\xE2\x82\xAC", "\xC3", "\xE2\x82", "\xA7",   "\xFF",  "\xF0\x9F\x98\x80"};
  // The fixed seed gives the same inputs on each run, so a failure can be repeated.
  std::mt19937 rng(17);
  std::vector<std::string> inputs = {"",       "&amp;apos;", "&amp;&amp;quot;",          "a\r\r\nb",
                                     "&l\nt;", "\xC3&amp;",  std::string(40, 'y') + "&", std::string(20, 'y') + "\xC3"};
  for (int i = 0; i < 4000; ++i) {
    std::string s;
    for (int k = int(rng() % 24); k > 0; --k) s += pieces[rng() % (sizeof pieces / sizeof *pieces)];
    inputs.push_back(s);
  }
  for (const std::string& in : inputs) {
    SCOPED_TRACE(in);
    // The reference result: breaks first, then entities. In "&l\nt;" the break therefore splits
    // the entity, which stays undecoded.
    std::string expected;
    AppendWithCrLf(in, expected);
    expected.resize(UnescapeInPlace(&expected[0], expected.size()));
    // Twice the input is the worst case, where each byte is a lone break that grows to CR LF. The
    // call returns the length used, and the resize cuts the rest: "a\r\r\nb" has 5 bytes, gets
    // room for 10 and uses 6.
    std::string oneWalk(2 * in.size(), '\0');
    oneWalk.resize(JoinLinesAndUnescape(in, &oneWalk[0]));
    EXPECT_EQ(oneWalk, expected);
    String decoded(2 * in.size(), Char(0));
    decoded.resize(JoinLinesUnescapeAndDecodeUTF8(in, &decoded[0]));
    EXPECT_EQ(decoded, DecodeUTF8(expected));
    // The ASCII form is compared only on input below 0x80. Without the cast, a signed char would
    // make higher bytes negative and let them pass.
    if (std::all_of(in.begin(), in.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
      String wide(2 * in.size(), Char(0));
      wide.resize(JoinLinesAndUnescapeAscii(in, &wide[0]));
      EXPECT_EQ(wide, FromUtf8(expected));
    }
  }
}

} // namespace
} // namespace quillon
