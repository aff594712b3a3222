/*
 * Strips one enclosing pair of quotes from a name, returning views into the caller's characters,
 * which must outlive the result.
 */
#include "console/enclosing_quotes.h"

namespace {

bool enclosed_by(std::string_view name, char quote) {
  // A lone quote is both first and last character; the size check keeps it from counting as a
  // pair.
  return name.size() >= 2 && name.front() == quote && name.back() == quote;
}

std::string_view inside(std::string_view name) { return name.substr(1, name.size() - 2); }

}  // namespace

std::string_view without_enclosing_quotes(std::string_view name) {
  return enclosed_by(name, '"') ? inside(name) : name;
}

std::string_view without_dropped_name_quotes(std::string_view name) {
  const std::size_t last = name.find_last_not_of(" \t");
  const std::string_view quoted = last == std::string_view::npos ? "" : name.substr(0, last + 1);
  if (enclosed_by(quoted, '\'') || enclosed_by(quoted, '"')) return inside(quoted);
  return name;
}
