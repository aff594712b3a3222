#include "console/enclosing_quotes.h"

std::string_view without_enclosing_quotes(std::string_view name) {
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
    return name.substr(1, name.size() - 2);
  }
  return name;
}
