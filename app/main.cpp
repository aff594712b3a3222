// The entry, in its two forms. Windows hands the operands over as UTF-16 (wmain, linked with
// -municode), so that no name reaches palgrid through the ANSI code page; palgrid holds them in
// UTF-8. Elsewhere the operands are bytes and stay as they are.
#include <string>
#include <vector>

#include "app/front_end.h"

#ifdef _WIN32
#include "console/utf16.h"

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> operands;
  for (int i = 1; i < argc; ++i) {
    const std::wstring operand(argv[i]);
    operands.push_back(utf16_to_utf8(std::u16string(operand.begin(), operand.end())));
  }
  run_front_end(operands);
}

#else

int main(int argc, char** argv) { run_front_end(std::vector<std::string>(argv + 1, argv + argc)); }

#endif
