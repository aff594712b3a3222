// A Windows helper for the tests: starts a program with a command line taken byte for byte
// from a file, so that the tests can hand palgrid.exe the exact command line whose splitting
// they check. Its exit status is the program's.
//
//     run_command_line.exe PROGRAM COMMAND_LINE_FILE
#include <windows.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) return 120;
  std::FILE* file = std::fopen(argv[2], "rb");
  if (file == nullptr) return 121;
  std::string line;
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file))
    line.push_back(static_cast<char>(c));
  std::fclose(file);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(argv[1], line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return 122;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  return static_cast<int>(status);
}
