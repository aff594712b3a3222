/*
 * Cuts the bytes of a source into tags and pieces of text without building a tree, and keeps a
 * stack of namespace declarations beside them. next() works on the bytes of buffer_ from next_ to
 * size_; fill() moves them to the front and reads more behind them. The name, text and attributes
 * are views into buffer_, so they must be used or copied before next() or ensure() is called
 * again. XmlNamespaces must be given each event in order through follow(), while that event's
 * attributes can still be read, or its depth no longer matches the document.
 */
#include "workbook/xml_scanner.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace {

// Must stay larger than max_tag_size: a search for the end of markup refills only while fewer
// bytes than that are held, so fill() has room. With a full buffer fill() would ask for 0 bytes,
// and getting 0 marks the source as ended.
constexpr std::size_t buffer_size = std::size_t{256} * 1024;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view local_part(std::string_view name) {
  const std::size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Each byte after the first carries six bits: 0x20AC gives 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C,
// that is E2 82 AC. The caller keeps code at 0x10FFFF or below, which four bytes can hold.
void append_utf8(std::uint32_t code, std::string& out) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

XmlScanner::XmlScanner(ByteSource& source) : source_(source), buffer_(new char[buffer_size]) {}

bool XmlScanner::fill() {
  if (source_ended_) return false;
  std::memmove(buffer_.get(), buffer_.get() + next_, size_ - next_);
  dropped_ += next_;
  size_ -= next_;
  next_ = 0;
  const std::size_t got =
      source_.read(reinterpret_cast<unsigned char*>(buffer_.get() + size_), buffer_size - size_);
  if (got == 0) source_ended_ = true;
  size_ += got;
  return got > 0;
}

bool XmlScanner::ensure(std::size_t size) {
  while (size_ - next_ < size) {
    if (!fill()) return false;
  }
  return true;
}

// Takes `from` relative to next_ but returns an index into buffer_, to be used with next_ as it is
// afterwards, since fill() may have moved the bytes. Each round searches again from `from`, so a
// closing mark split between two reads is still found.
std::size_t XmlScanner::find(std::string_view what, std::size_t from) {
  for (;;) {
    const std::string_view held(buffer_.get() + next_, size_ - next_);
    const std::size_t at = held.find(what, from);
    if (at != std::string_view::npos) return next_ + at;
    if (size_ - next_ >= max_tag_size || !fill()) return std::string_view::npos;
  }
}

XmlScanner::Event XmlScanner::next() {
  for (;;) {  // until an event: comments and processing instructions are passed over
    if (next_ == size_ && !fill()) return Event::done;
    cdata_ = false;
    const char* start = buffer_.get() + next_;
    if (*start != '<') {
      const void* tag_start = std::memchr(start, '<', size_ - next_);
      const std::size_t length =
          tag_start == nullptr
              ? size_ - next_
              : static_cast<std::size_t>(static_cast<const char*>(tag_start) - start);
      // A piece also ends where the held bytes end, so a reference such as &amp; may be split
      // between two pieces: join them before decoding.
      text_ = std::string_view(start, length);
      next_ += length;
      return Event::text;
    }
    // Markup whose text may hold quotes and '>' is known by its start, and runs to its end.
    ensure(9);
    const std::string_view markup(buffer_.get() + next_, size_ - next_);
    if (markup.substr(0, 2) == "<?" || markup.substr(0, 4) == "<!--") {
      const bool comment = markup[1] == '!';
      // The search starts behind the opening mark, so that a comment's two opening hyphens cannot
      // also count as its closing ones.
      const std::size_t close = find(comment ? "-->" : "?>", comment ? 4 : 2);
      if (close == std::string_view::npos) return Event::broken;
      next_ = close + (comment ? 3 : 2);
      continue;
    }
    if (markup.substr(0, 9) == "<![CDATA[") {
      const std::size_t close = find("]]>", 9);
      if (close == std::string_view::npos) return Event::broken;
      const std::size_t text_start = next_ + 9;  // after find, which may have moved the bytes
      text_ = std::string_view(buffer_.get() + text_start, close - text_start);
      next_ = close + 3;
      cdata_ = true;
      return Event::text;
    }
    if (markup.substr(0, 2) == "<!") return Event::broken;  // a DOCTYPE among others
    // A tag: up to its '>', outside quoted attribute values.
    for (;;) {
      // After a refill the scan starts over with no quote open: the bytes have moved, so the old
      // index no longer fits.
      char quote = 0;
      for (std::size_t i = next_ + 1; i < size_; ++i) {
        const char c = buffer_[i];
        if (quote != 0) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          return tag(i);
        }
      }
      if (size_ - next_ >= max_tag_size || !fill()) return Event::broken;
    }
  }
}

XmlScanner::Event XmlScanner::tag(std::size_t end) {
  std::string_view whole(buffer_.get() + next_ + 1, end - next_ - 1);  // between < and >
  next_ = end + 1;
  if (whole.empty()) return Event::broken;
  if (whole[0] == '/') {
    std::size_t length = 1;
    while (length < whole.size() && !is_space(whole[length])) ++length;
    name_ = local_part(whole.substr(1, length - 1));
    return Event::end;
  }
  const bool empty = whole.back() == '/';
  if (empty) whole.remove_suffix(1);
  std::size_t length = 0;
  while (length < whole.size() && !is_space(whole[length])) ++length;
  name_ = local_part(whole.substr(0, length));
  attributes_ = whole.substr(length);
  return empty ? Event::empty : Event::start;
}

// A malformed attribute ends the list just as the last one does: without '=', an opening quote or
// its match, the result is false and `at` stays. For the attributes ' r="B5" t="s"' the first
// value's opening quote is at offset 3 and its closing quote 3 further on, so `at` becomes 3 + 3 +
// 1 = 7, the space before t.
bool XmlScanner::next_attribute(std::size_t& at, std::string_view& name,
                                std::string_view& raw) const {
  std::string_view rest = attributes_.substr(std::min(at, attributes_.size()));
  while (!rest.empty() && is_space(rest.front())) rest.remove_prefix(1);
  const std::size_t equals = rest.find('=');
  if (equals == std::string_view::npos) return false;
  name = rest.substr(0, equals);
  while (!name.empty() && is_space(name.back())) name.remove_suffix(1);
  rest.remove_prefix(equals + 1);
  while (!rest.empty() && is_space(rest.front())) rest.remove_prefix(1);
  if (rest.empty() || (rest.front() != '"' && rest.front() != '\'')) return false;
  const std::size_t close = rest.find(rest.front(), 1);
  if (close == std::string_view::npos) return false;
  raw = rest.substr(1, close - 1);
  at = static_cast<std::size_t>(rest.data() - attributes_.data()) + close + 1;
  return true;
}

bool XmlScanner::attribute(std::string_view name, std::string& value) const {
  std::string_view found;
  std::string_view raw;
  for (std::size_t at = 0; next_attribute(at, found, raw);) {
    if (found == name) {
      // The decoder may have filled part of value before it fails, so the raw text is then
      // assigned over it.
      if (raw.find('&') == std::string_view::npos || !decode_xml_text(raw, value)) value = raw;
      return true;
    }
  }
  return false;
}

// The declarations are in order of depth, so those of the element being left are together at the
// back. depth_ must be above 0 or it would wrap: follow() checks that for end tags, and in_empty_
// is set only after depth_ was raised.
void XmlNamespaces::leave() {
  while (!declarations_.empty() && declarations_.back().depth == depth_) {
    declarations_.pop_back();
    ++generation_;
  }
  --depth_;
}

void XmlNamespaces::settle() {
  if (in_empty_) leave();
  in_empty_ = false;
}

void XmlNamespaces::follow(const XmlScanner& scanner, XmlScanner::Event event) {
  // An empty element has no end event of its own, so its scope is closed here, before this event
  // changes the depth.
  settle();
  if (event == XmlScanner::Event::end && depth_ > 0) leave();
  if (event != XmlScanner::Event::start && event != XmlScanner::Event::empty) return;
  ++depth_;
  in_empty_ = event == XmlScanner::Event::empty;
  std::string_view name;
  std::string_view raw;
  for (std::size_t at = 0; scanner.next_attribute(at, name, raw);) {
    // A plain xmlns is passed over: it sets the default namespace, which does not apply to
    // attributes without a prefix.
    if (name.substr(0, 6) != "xmlns:") continue;
    std::string uri;
    if (!decode_xml_text(raw, uri)) uri = raw;
    if (declarations_.size() == max_declarations) {
      overflowed_ = true;
      return;
    }
    declarations_.push_back({depth_, std::string(name.substr(6)), std::move(uri)});
    ++generation_;
  }
}

bool XmlNamespaces::uri_of(std::string_view prefix, std::string_view& uri,
                           std::uint64_t& steps) const {
  for (auto declaration = declarations_.rbegin(); declaration != declarations_.rend();
       ++declaration) {
    ++steps;
    if (declaration->prefix != prefix) continue;
    // This is a view into declarations_, to be used before follow() or settle() changes them.
    uri = declaration->uri;
    return true;
  }
  return false;
}

bool XmlNamespaces::attribute(const XmlScanner& scanner, std::string_view uri,
                              std::string_view local_name, std::string& value) const {
  std::uint64_t steps = 0;
  return attribute(scanner, uri, local_name, value, steps);
}

bool XmlNamespaces::attribute(const XmlScanner& scanner, std::string_view uri,
                              std::string_view local_name, std::string& value,
                              std::uint64_t& steps) const {
  std::string_view name;
  std::string_view raw;
  for (std::size_t at = 0; scanner.next_attribute(at, name, raw);) {
    ++steps;
    const std::size_t colon = name.find(':');
    if (colon == std::string_view::npos || name.substr(colon + 1) != local_name) continue;
    const std::string_view prefix = name.substr(0, colon);
    for (auto declaration = declarations_.rbegin(); declaration != declarations_.rend();
         ++declaration) {
      ++steps;
      if (declaration->prefix != prefix) continue;
      // The innermost declaration of a prefix hides the outer ones, so another namespace here
      // rules the attribute out, and no outer declaration is tried.
      if (declaration->uri != uri) break;
      if (!decode_xml_text(raw, value)) value = raw;
      return true;
    }
  }
  return false;
}

// raw must not be a view of decoded, which is cleared first. On false, decoded holds the text up
// to the broken reference.
bool decode_xml_text(std::string_view raw, std::string& decoded) {
  decoded.clear();
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '&') {
      decoded += raw[i];
      continue;
    }
    const std::size_t semicolon = raw.find(';', i);
    if (semicolon == std::string_view::npos) return false;
    const std::string_view entity = raw.substr(i + 1, semicolon - i - 1);
    i = semicolon;
    if (entity == "lt") {
      decoded += '<';
    } else if (entity == "gt") {
      decoded += '>';
    } else if (entity == "amp") {
      decoded += '&';
    } else if (entity == "quot") {
      decoded += '"';
    } else if (entity == "apos") {
      decoded += '\'';
    } else if (entity.size() >= 2 && entity[0] == '#') {
      const bool hex = entity[1] == 'x';
      std::uint32_t code = 0;
      const std::string_view digits = entity.substr(hex ? 2 : 1);
      // At most eight digits keep code within 32 bits, even for ffffffff, so the range test below
      // sees the true value.
      if (digits.empty() || digits.size() > 8) return false;
      for (const char c : digits) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return false;
        code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
      }
      if (code == 0 || code > 0x10FFFF) return false;
      append_utf8(code, decoded);
    } else {
      return false;
    }
  }
  return true;
}
