// Reads XML front to back in constant memory, one tag or one piece of text at a time: the
// small part of XML that workbooks use. Elements are named by their local names (a prefix
// such as "x:" is dropped); comments and processing instructions are skipped; a document
// type declaration, which could define entities, is taken as broken.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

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

  // The local name of the last start, empty or end tag.
  std::string_view name() const { return name_; }
  // The last text piece: raw character data, or a CDATA section's text as it is (cdata()).
  std::string_view text() const { return text_; }
  bool cdata() const { return cdata_; }
  // The value of the last start or empty tag's attribute of that local name, its references
  // decoded (raw where one cannot be).
  bool attribute(std::string_view local_name, std::string& value) const;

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
  std::size_t size_ = 0;  // bytes in buffer_
  std::size_t next_ = 0;  // the first not yet scanned
  bool source_ended_ = false;
  std::string_view name_;
  std::string_view text_;
  std::string_view attributes_;  // of the last start or empty tag
  bool cdata_ = false;
};

// The text of XML character data: the five named entities and character references
// decoded into UTF-8. False where a reference is unknown or broken.
bool decode_xml_text(std::string_view raw, std::string& decoded);
