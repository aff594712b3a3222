// The quotes around a typed name. The Windows console types a dragged file's name in double
// quotes when it holds a blank, and no Windows name can hold a double quote. A Linux terminal
// types a dropped file's name quoted for its shell, with a blank after it: GNOME's terminal
// writes '/home/me/My Pictures/map.bmp' and a blank.
#pragma once

#include <string_view>

// `name` without one pair of double quotes that encloses it whole.
std::string_view without_enclosing_quotes(std::string_view name);

// `name` without one pair of single or double quotes that encloses it, and without the blanks
// after the closing quote; a name not so enclosed is returned whole, blanks included.
std::string_view without_dropped_name_quotes(std::string_view name);
