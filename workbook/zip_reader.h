// Reads the members of a zip file in place: the central directory is read once, and a member's
// data is inflated as it is read, in constant memory. Zip64 sizes and offsets are understood.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "io/byte_source.h"

struct z_stream_s;

enum class ZipProblem { none, broken, encrypted };

struct ZipMember {
  std::string name;
  std::uint64_t offset = 0;  // of its local header
  std::uint64_t compressed = 0;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
};

// One member's data, inflated (or stored) as it is read. A read that finds the data broken,
// cut short or with another CRC returns 0 and sets problem().
class ZipMemberSource : public ByteSource {
 public:
  ZipMemberSource(std::FILE* file, const ZipMember& member);
  ~ZipMemberSource() override;
  ZipMemberSource(const ZipMemberSource&) = delete;
  ZipMemberSource& operator=(const ZipMemberSource&) = delete;

  std::size_t read(unsigned char* buffer, std::size_t capacity) override;
  ZipProblem problem() const { return problem_; }

 private:
  bool start();
  std::size_t fail(ZipProblem problem);

  std::FILE* file_;
  ZipMember member_;
  std::unique_ptr<z_stream_s> stream_;
  std::unique_ptr<unsigned char[]> input_;
  std::uint64_t left_ = 0;      // compressed bytes not yet read from the file
  std::uint64_t produced_ = 0;  // data bytes handed out
  std::uint32_t crc_ = 0;
  bool started_ = false;
  bool stream_ended_ = false;
  bool ended_ = false;
  ZipProblem problem_ = ZipProblem::none;
};

class ZipReader {
 public:
  // The most members a directory may list, and the most bytes of names: beyond them the file
  // is taken as broken rather than held in memory.
  static constexpr std::size_t max_members = 65535;
  static constexpr std::size_t max_directory_size = std::size_t{16} * 1024 * 1024;

  explicit ZipReader(std::FILE* file) : file_(file) {}

  // Reads the central directory. False when the file is no zip this reader can read.
  bool read_directory();

  // The member of that name, or nullptr.
  const ZipMember* find(const std::string& name) const;

  // The member's data, inflated as it is read.
  std::unique_ptr<ZipMemberSource> open(const ZipMember& member) const;

  // The whole data of a small member, of at most `limit` bytes. False, with `problem` set,
  // where it is broken, encrypted or larger.
  bool read_whole(const ZipMember& member, std::size_t limit, std::string& data,
                  ZipProblem& problem) const;

 private:
  std::FILE* file_;
  std::vector<ZipMember> members_;
};
