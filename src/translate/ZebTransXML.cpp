#include "translate/ZebTransXML.h"

#include <utility>

#include "core/Exceptions.h"
#include "core/Platform.h"
#include "translate/XmlText.h"

namespace quillon {

namespace {

template <class CharT>
bool IsBlankUnit(CharT c) {
  return static_cast<std::make_unsigned_t<CharT>>(c) <= 0x20;
}

// The tokenizer. Its quirks are part of the format: the last character of the
// text is never skipped nor returned alone, and a text token keeps the white
// space skipped before it.
template <class CharT>
class Tokenizer {
public:
  using Str = std::basic_string<CharT>;
  using View = std::basic_string_view<CharT>;

  explicit Tokenizer(View text) : s_(text) {}

  // Whether the read position is before the last character.
  bool BeforeLast() const { return pos_ + 1 < s_.size(); }
  bool IsTag() const { return tag_; }
  const Str& Token() const { return token_; }
  Str& Token() { return token_; }

  void Next() {
    const size_t start = pos_;
    while (BeforeLast() && IsBlankUnit(s_[pos_])) ++pos_;
    if (!BeforeLast()) {
      token_.clear(); // position and tag flag stay as they are
      return;
    }
    if (s_[pos_] == CharT('<')) {
      const size_t open = pos_;
      while (BeforeLast() && s_[pos_] != CharT('>')) ++pos_;
      // With or without '>', the name ends before the character reached.
      token_ = XMLUnescape(s_.substr(open + 1, pos_ - open - 1));
      ++pos_;
      for (auto& c : token_)
        if (c >= CharT('a') && c <= CharT('z')) c = CharT(c - ('a' - 'A'));
      tag_ = true;
    } else {
      while (BeforeLast() && s_[pos_] != CharT('<')) ++pos_;
      token_ = XMLUnescape(s_.substr(start, pos_ - start));
      tag_ = false;
    }
  }

private:
  View s_;
  size_t pos_ = 0;
  bool tag_ = false;
  Str token_;
};

std::string Narrow(String&& token) { return platform::WideToCodePage(platform::AnsiCodePage(), token); }
std::string Narrow(std::string&& token) { return std::move(token); }

bool ClosesWith(const std::string& token, const std::string& name) {
  return token.size() == name.size() + 1 && token[0] == '/' && token.compare(1, name.size(), name) == 0;
}
bool ClosesWith(const String& token, const std::string& name) {
  return token == u"/" + platform::CodePageToWide(platform::AnsiCodePage(), name);
}

// Reads the children of `root` from the current token on. Written with an
// explicit stack so that deeply nested input cannot exhaust the call stack;
// the order of reads and checks is that of the plain recursive reader.
template <class CharT>
void ParseNodes(TXMLNode& root, Tokenizer<CharT>& tok) {
  struct Frame {
    TXMLNode* node;
    std::unique_ptr<TXMLNode> pending; // the element being read, appended once closed
  };
  std::vector<Frame> stack;
  stack.push_back({&root, nullptr});
  for (;;) {
    Frame& top = stack.back();
    const auto& token = tok.Token();
    const bool more = (!tok.IsTag() || (!token.empty() && token[0] != CharT('/'))) && tok.BeforeLast();
    if (more) {
      auto child = std::make_unique<TXMLNode>();
      child->NodeType = tok.IsTag() ? ndIdent : ndValue;
      child->text = Narrow(std::move(tok.Token()));
      if (child->NodeType == ndIdent) {
        tok.Next();
        TXMLNode* raw = child.get();
        stack.push_back({raw, std::move(child)});
      } else {
        top.node->childs.push_back(std::move(child));
        tok.Next();
      }
      continue;
    }
    if (stack.size() == 1) return; // the caller's node: its closing tag is the caller's business
    std::unique_ptr<TXMLNode> done = std::move(top.pending);
    stack.pop_back();
    if (!ClosesWith(token, done->text))
      throw Exception(u"Expected </" + platform::CodePageToWide(platform::AnsiCodePage(), done->text) + u">");
    stack.back().node->childs.push_back(std::move(done));
    tok.Next();
  }
}

struct WideSink {
  String out;
  void Lit(const char* s) {
    for (; *s; ++s) out.push_back(Char(*s));
  }
  void Text(const std::string& t) { out += platform::CodePageToWide(platform::AnsiCodePage(), t); }
};

struct ByteSink {
  std::string out;
  void Lit(const char* s) { out += s; }
  void Text(const std::string& t) { out += t; }
};

template <class Sink>
void WriteXML(const TXMLNode* node, Sink& sink) {
  if (!node) return;
  struct Frame {
    const TXMLNode* node;
    size_t next;
  };
  std::vector<Frame> stack;
  auto visit = [&](const TXMLNode* n) {
    if (!n->childs.empty()) {
      sink.Lit("<");
      sink.Text(n->text);
      sink.Lit(">");
      stack.push_back({n, 0});
    } else if (n->NodeType == ndIdent) {
      sink.Lit("<");
      sink.Text(n->text);
      sink.Lit("></");
      sink.Text(n->text);
      sink.Lit(">\n\r");
    } else {
      sink.Text(n->text);
    }
  };
  visit(node);
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next < top.node->childs.size()) {
      visit(top.node->childs[top.next++].get());
      continue;
    }
    sink.Lit("</");
    sink.Text(top.node->text);
    sink.Lit(">\n\r");
    stack.pop_back();
  }
}

} // namespace

TXMLNode::~TXMLNode() {
  if (childs.empty()) return;
  // Flatten instead of recursing: each node is freed once it has no children.
  std::vector<std::unique_ptr<TXMLNode>> pending = std::move(childs);
  while (!pending.empty()) {
    std::unique_ptr<TXMLNode> n = std::move(pending.back());
    pending.pop_back();
    for (auto& c : n->childs) pending.push_back(std::move(c));
    n->childs.clear();
  }
}

TXMLNode* TXMLNode::Child(int i) const {
  if (childs.empty()) return nullptr;
  if (i < 0 || size_t(i) >= childs.size()) RaiseListIndexError(i);
  return childs[size_t(i)].get();
}

int TXMLNode::ChildIndex(StringView name) const {
  const TNameCompare names;
  for (size_t i = 0; i < childs.size(); ++i)
    if (names.Equal(childs[i]->text, name)) return int(i);
  return -1;
}

TXMLNode* TXMLNode::ChildByName(StringView name) const {
  const int i = ChildIndex(name);
  return i < 0 ? nullptr : childs[size_t(i)].get();
}

TXMLNode* TXMLNode::ChildByNameA(std::string_view name) const {
  for (const auto& c : childs)
    if (c->text == name) return c.get();
  return nullptr;
}

TXMLNode* TXMLNode::XMLParseFile(const String& xml) {
  std::string bytes;
  if (uint32_t code = platform::ReadFileBytes(xml, bytes)) throw MakeFOpenError(xml, code);
  return XMLParseBytes(std::move(bytes));
}

TXMLNode* TXMLNode::XMLParseBytes(std::string bytes) {
  std::string_view in(bytes);
  if (in.size() >= 3 && in.compare(0, 3, "\xEF\xBB\xBF") == 0) in.remove_prefix(3);
  if (size_t nul = in.find('\0'); nul != in.npos) in = in.substr(0, nul);

  // Every line break becomes CR LF, so multi-line texts read the same whatever
  // the file used; then the ends are trimmed.
  std::string text;
  text.reserve(in.size() + in.size() / 16);
  AppendWithCrLf(in, text);
  size_t first = 0, last = text.size();
  while (first < last && IsBlank(text[first])) ++first;
  while (last > first && IsBlank(text[last - 1])) --last;

  Tokenizer<char> tok(std::string_view(text).substr(first, last - first));
  tok.Next();
  if (tok.Token().empty()) return nullptr;
  if (tok.Token()[0] == '?') tok.Next(); // the one leading declaration
  try {
    ParseNodes(*this, tok);
  } catch (const Exception&) {
    throw Exception(u"Invalid dictionary!");
  }
  return this;
}

std::unique_ptr<TXMLNode> TXMLNode::XMLParseString(StringView xml) {
  Tokenizer<Char> tok(xml);
  tok.Next();
  if (tok.Token().empty()) return nullptr;
  if (tok.Token()[0] == u'?') tok.Next();
  auto root = std::make_unique<TXMLNode>();
  root->text = "ROOT";
  ParseNodes(*root, tok); // on failure the root goes with the unwinding
  return root;
}

String TXMLNode::GetAsXML(const TXMLNode* Node) {
  WideSink sink;
  WriteXML(Node, sink);
  return std::move(sink.out);
}

std::string TXMLNode::GetAsXMLBytes(const TXMLNode* Node) {
  ByteSink sink;
  WriteXML(Node, sink);
  return std::move(sink.out);
}

} // namespace quillon
