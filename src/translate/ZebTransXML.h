#pragma once
// A small XML reader and writer for the dictionary file: nested elements
// without attributes, text between tags, the five predefined entities and one
// leading declaration. Element names are upper-cased as they are read, so
// callers look names up in upper case.
#include <memory>
#include <string>
#include <vector>

#include "core/UString.h"
#include "translate/XmlText.h" // the text rules the tree reads by

namespace quillon {

enum TNodeType { ndValue, ndIdent };

class TXMLNode {
public:
  TXMLNode() = default;
  TXMLNode(const TXMLNode&) = delete;
  TXMLNode& operator=(const TXMLNode&) = delete;
  // Frees the whole subtree (without recursion, so any depth is safe).
  virtual ~TXMLNode();

  // Children in document order; the node owns them.
  std::vector<std::unique_ptr<TXMLNode>> childs;
  // Element name (upper-cased as read) or text content, as single-byte text:
  // the file's own bytes, or a wide text narrowed through the ANSI code page.
  std::string text;
  TNodeType NodeType = ndValue;

  int ChildCount() const { return int(childs.size()); }
  // Null when the node has no children; EListError for a position outside a
  // non-empty list.
  TXMLNode* Child(int i) const;
  // First child whose text, widened through the ANSI code page, equals `name`
  // exactly; null when there is none.
  TXMLNode* ChildByName(StringView name) const;
  // Position of that child, or -1.
  int ChildIndex(StringView name) const;
  // Same as ChildByName for a name given as single-byte text (no widening);
  // equal to it for ASCII names.
  TXMLNode* ChildByNameA(std::string_view name) const;

  // Reads the file into this node (appending to its children) and returns
  // this node; null when the file holds no token. A file that cannot be read
  // raises EFOpenError; malformed XML raises Exception "Invalid dictionary!"
  // (children read before the fault stay appended).
  TXMLNode* XMLParseFile(const String& xml);
  // XMLParseFile on bytes already read: drops a UTF-8 byte-order mark, ends at
  // the first NUL, turns every line break into CR LF and trims the ends.
  TXMLNode* XMLParseBytes(std::string bytes);
  // Parses a wide text into a new node named "ROOT" that the caller owns; null
  // when the text holds no token. Malformed XML raises Exception with the
  // parser's own message ("Expected </NAME>").
  static std::unique_ptr<TXMLNode> XMLParseString(StringView xml);
  // XML text of `Node` and its subtree (empty for null). Closing tags are
  // followed by LF then CR; text is written without entity encoding, widened
  // through the ANSI code page.
  static String GetAsXML(const TXMLNode* Node);
  // The same text without widening: the stored bytes as they are (for a tree
  // read from a UTF-8 file, UTF-8).
  static std::string GetAsXMLBytes(const TXMLNode* Node);
};

} // namespace quillon
