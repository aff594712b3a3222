// The entry of both programs, in its two forms. Windows hands the operands over as UTF-16 (wmain,
// linked with -municode), so that no name reaches the program through the ANSI code page; it holds
// them in UTF-8. Elsewhere the operands are bytes and stay as they are.
#include <string>
#include <vector>

#include "app/front_end.h"

#ifdef _WIN32
#include <cwchar>

#include "console/utf16.h"
#include "console/wide_names.h"

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> operands;
  for (int i = 1; i < argc; ++i) {
    operands.push_back(utf16_to_utf8(from_wide(argv[i], std::wcslen(argv[i]))));
  }
  run_front_end(operands, this_program());
}

#else

int main(int argc, char** argv) {
  run_front_end(std::vector<std::string>(argv + 1, argv + argc), this_program());
}

#endif
