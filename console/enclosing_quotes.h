// The quotes around a typed name. The Windows console types a dragged file's name in double
// quotes when it holds a blank, and no Windows name can hold a double quote.
#pragma once

#include <string_view>

// `name` without one pair of double quotes that encloses it whole.
std::string_view without_enclosing_quotes(std::string_view name);
