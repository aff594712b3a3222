// What reading a CSV costs gridpal's way (read() into a 256 KiB block) against mapping it
// (mmap, the pages touched in order), the file's bytes each looked at once: whether a read
// without a copy would pay. Linux only; built by hand:
//
//     g++ -O2 -o read_or_map bench/read_or_map.cpp && ./read_or_map FILE [ROUNDS]
//
// Prints the minimum seconds of each way over ROUNDS rounds (15 unless given), in turn.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A byte of every 64, so that every page and every cache line is brought in.
std::uint64_t read_through_a_block(const char* path) {
  const int file = open(path, O_RDONLY);
  std::vector<unsigned char> block(std::size_t{256} * 1024);
  std::uint64_t sum = 0;
  for (ssize_t got; (got = read(file, block.data(), block.size())) > 0;) {
    for (ssize_t i = 0; i < got; i += 64) sum += block[static_cast<std::size_t>(i)];
  }
  close(file);
  return sum;
}

std::uint64_t read_through_a_map(const char* path) {
  const int file = open(path, O_RDONLY);
  struct stat status {};
  fstat(file, &status);
  const auto size = static_cast<std::size_t>(status.st_size);
  void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file, 0);
  if (map == MAP_FAILED) std::exit(1);
  madvise(map, size, MADV_SEQUENTIAL);
  const auto* bytes = static_cast<const unsigned char*>(map);
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < size; i += 64) sum += bytes[i];
  munmap(map, size);
  close(file);
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: read_or_map FILE [ROUNDS]\n");
    return 2;
  }
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 15;
  double block = 1e9;
  double map = 1e9;
  for (int round = 0; round < rounds; ++round) {
    Clock::time_point start = Clock::now();
    const std::uint64_t by_block = read_through_a_block(argv[1]);
    block = std::min(block, seconds_since(start));
    start = Clock::now();
    const std::uint64_t by_map = read_through_a_map(argv[1]);
    map = std::min(map, seconds_since(start));
    if (by_block != by_map) return 1;
  }
  std::printf("read into a block: %.4f s, mapped: %.4f s, ratio %.2f\n", block, map, map / block);
  return 0;
}
