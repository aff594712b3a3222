// Reads XML front to back in constant memory, one tag or one piece of text at a time: the
// small part of XML that workbooks use. Elements are named by their local names (a prefix
// such as "x:" is dropped); attributes by their names as written, so that "t" is the
// attribute of no namespace and "x:t" another, or by their namespaces through XmlNamespaces;
// comments and processing instructions are skipped; a document type declaration, which could
// define entities, is taken as broken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "io/byte_source.h"

class XmlScanner {
 public:
  // The most bytes one tag may take.
  static constexpr std::size_t max_tag_size = std::size_t{64} * 1024;

  enum class Event {
    start,   // <name ...>
    empty,   // <name .../>
    end,     // </name>
    text,    // character data, raw (entities not yet decoded); a long text comes in pieces
    done,    // the end of the text
    broken,  // not XML this scanner can read
  };

  explicit XmlScanner(ByteSource& source);

  Event next();

  // How many bytes of the text have been scanned or taken: the event just given ends there.
  std::uint64_t position() const { return dropped_ + next_; }

  // The local name of the last start, empty or end tag.
  std::string_view name() const { return name_; }
  // The last text piece: raw character data, or a CDATA section's text as it is (cdata()).
  std::string_view text() const { return text_; }
  bool cdata() const { return cdata_; }
  // The value of the last start or empty tag's attribute of that name, prefix and all, its
  // references decoded (raw where one cannot be).
  bool attribute(std::string_view name, std::string& value) const;
  // The last start or empty tag's attributes one by one: `at` starts at 0 and is moved past
  // each that is given. False after the last.
  bool next_attribute(std::size_t& at, std::string_view& name, std::string_view& raw) const;

  // For a reader that takes common forms itself, a step ahead of next(): the bytes not yet
  // scanned, at least `size` of them where the text has that many (false where it has not),
  // and how many of them it took.
  bool ensure(std::size_t size);
  std::string_view ahead() const { return {buffer_.get() + next_, size_ - next_}; }
  void take(std::size_t size) { next_ += size; }

 private:
  bool fill();  // moves what is left to the front and reads more; false when nothing came
  Event tag(std::size_t end);
  std::size_t find(std::string_view what, std::size_t from);

  ByteSource& source_;
  std::unique_ptr<char[]> buffer_;
  std::size_t size_ = 0;       // bytes in buffer_
  std::size_t next_ = 0;       // the first not yet scanned
  std::uint64_t dropped_ = 0;  // bytes scanned and moved out of buffer_
  bool source_ended_ = false;
  std::string_view name_;
  std::string_view text_;
  std::string_view attributes_;  // of the last start or empty tag
  bool cdata_ = false;
};

// The namespaces that the prefixes stand for where a scanner is, for a document held whole:
// the declarations of every open element are kept.
class XmlNamespaces {
 public:
  // The most declarations in scope at once: a spreadsheet's file declares a few dozen, at
  // its root. More make the document one this reader does not take (overflowed()), so that
  // no file can make each lookup long.
  static constexpr std::size_t max_declarations = 256;

  // After each event of the scanner.
  void follow(const XmlScanner& scanner, XmlScanner::Event event);
  // Ends the scope of an empty element's declarations now, where the next event is not to be
  // waited for: after its own attributes are read.
  void settle();
  // Declarations passed max_declarations.
  bool overflowed() const { return overflowed_; }
  // Changes whenever a declaration comes into or goes out of scope.
  std::uint64_t generation() const { return generation_; }
  // The value of the last start or empty tag's attribute of namespace `uri` and that local
  // name, its references decoded.
  bool attribute(const XmlScanner& scanner, std::string_view uri, std::string_view local_name,
                 std::string& value) const;
  // Likewise, adding to `steps` each attribute examined and each declaration compared.
  bool attribute(const XmlScanner& scanner, std::string_view uri, std::string_view local_name,
                 std::string& value, std::uint64_t& steps) const;
  // The namespace that `prefix` stands for here; false where it stands for none. Adds each
  // declaration compared to `steps`.
  bool uri_of(std::string_view prefix, std::string_view& uri, std::uint64_t& steps) const;

 private:
  struct Declaration {
    std::size_t depth;
    std::string prefix;
    std::string uri;
  };
  void leave();

  std::vector<Declaration> declarations_;
  std::size_t depth_ = 0;  // the open elements
  bool in_empty_ = false;  // the last is an empty one, open only until the next event
  bool overflowed_ = false;
  std::uint64_t generation_ = 0;
};

// The text of XML character data: the five named entities and character references
// decoded into UTF-8. False where a reference is unknown or broken.
bool decode_xml_text(std::string_view raw, std::string& decoded);
