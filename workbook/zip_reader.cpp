/*
 * Reads the list of a zip file's members from the directory at its end, and gives out a member's
 * bytes as a stream, copied or inflated. read_directory() comes first: it fills members_, where
 * find() looks up the member to pass to open() or read_whole(). A ZipMemberSource seeks at its
 * first read() and from then on reads wherever the file stands. Sources share that file, so
 * nothing else may move its position while one is being read. read() gives 0 both at the end and
 * on failure; problem() tells which.
 */
#include "workbook/zip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "io/platform.h"
#include "workbook/zip_records.h"

namespace {

constexpr std::size_t input_size = std::size_t{64} * 1024;

bool read_at(std::FILE* file, std::uint64_t offset, unsigned char* buffer, std::size_t size) {
  return seek_file(file, offset) && std::fread(buffer, 1, size, file) == size;
}

// The Zip64 extra field's values, for those of the member's 32-bit fields that say they are
// there, in the order the format gives: the size, the compressed size, the header's offset.
bool read_zip64_extra(const unsigned char* extra, std::size_t size, ZipMember& member,
                      bool size_there, bool compressed_there, bool offset_there) {
  // The extra field is a row of records, each an id, a length and that many bytes. The Zip64
  // record packs just the values called for: with the size and the offset there but not the
  // compressed size, the size is at byte 0 and the offset at byte 8. A record too short for them
  // fails, as does having none where a value is needed.
  while (size >= 4) {
    const std::uint16_t id = le16(extra);
    const std::size_t length = le16(extra + 2);
    if (length > size - 4) return false;
    if (id == zip64_extra_id) {
      const unsigned char* value = extra + 4;
      std::size_t left = length;
      for (auto [there, field] :
           {std::pair{size_there, &member.size}, std::pair{compressed_there, &member.compressed},
            std::pair{offset_there, &member.offset}}) {
        if (!there) continue;
        if (left < 8) return false;
        *field = le64(value);
        value += 8;
        left -= 8;
      }
      return true;
    }
    extra += 4 + length;
    size -= 4 + length;
  }
  return !size_there && !compressed_there && !offset_there;
}

}  // namespace

bool ZipReader::read_directory() {
  std::uint64_t size = 0;
  if (!file_size(file_, size) || size < end_size) return false;
  // The end record is in the last 64 KiB and 22 bytes: its comment is at most 65535 bytes.
  const std::size_t tail_size = static_cast<std::size_t>(std::min<std::uint64_t>(size, 65557));
  std::vector<unsigned char> tail(tail_size);
  if (!read_at(file_, size - tail_size, tail.data(), tail_size)) return false;
  // One past the last place where the record fits, as the loop steps down before it looks. A
  // signature counts where the comment length after it leads exactly to the file's end. In a file
  // of 100000 bytes without a comment, the tail starts at 34443 and the record is found at 65535
  // in it, offset 99978.
  std::size_t end = tail_size - end_size + 1;
  do {
    --end;
  } while (end > 0 && !(le32(&tail[end]) == end_signature &&
                        end + end_size + le16(&tail[end + 20]) == tail_size));
  if (le32(&tail[end]) != end_signature) return false;
  std::uint64_t count = le16(&tail[end + 10]);
  std::uint64_t directory_size = le32(&tail[end + 12]);
  std::uint64_t directory_start = le32(&tail[end + 16]);
  const std::uint64_t end_offset = size - tail_size + end;
  // The Zip64 locator stands right before the end record. Without one the values above hold; with
  // one, the record it points to must be readable, and its values replace all three.
  if (end_offset >= zip64_locator_size) {
    unsigned char locator[zip64_locator_size];
    if (read_at(file_, end_offset - zip64_locator_size, locator, zip64_locator_size) &&
        le32(locator) == zip64_locator_signature) {
      unsigned char record[zip64_end_size];
      if (!read_at(file_, le64(locator + 8), record, zip64_end_size) ||
          le32(record) != zip64_end_signature) {
        return false;
      }
      count = le64(record + 32);
      directory_size = le64(record + 40);
      directory_start = le64(record + 48);
    }
  }
  // The order matters: once directory_start is known to be no more than size, the subtraction
  // cannot wrap. The limit on directory_size also bounds the allocation below.
  if (count > max_members || directory_size > max_directory_size || directory_start > size ||
      directory_size > size - directory_start) {
    return false;
  }
  std::vector<unsigned char> directory(static_cast<std::size_t>(directory_size));
  if (!read_at(file_, directory_start, directory.data(), directory.size())) return false;
  std::size_t at = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    // Each record is checked to be whole before `at` moves past it, so this difference cannot
    // wrap.
    if (directory.size() - at < central_header_size) return false;
    const unsigned char* header = &directory[at];
    if (le32(header) != central_header_signature) return false;
    ZipMember member;
    member.flags = le16(header + 8);
    member.method = le16(header + 10);
    member.crc = le32(header + 16);
    member.compressed = le32(header + 20);
    member.size = le32(header + 24);
    const std::size_t name_size = le16(header + 28);
    const std::size_t extra_size = le16(header + 30);
    const std::size_t comment_size = le16(header + 32);
    member.offset = le32(header + 42);
    const std::size_t record_size = central_header_size + name_size + extra_size + comment_size;
    if (directory.size() - at < record_size) return false;
    member.name.assign(reinterpret_cast<const char*>(header + central_header_size), name_size);
    if (!read_zip64_extra(header + central_header_size + name_size, extra_size, member,
                          member.size == in_zip64_record, member.compressed == in_zip64_record,
                          member.offset == in_zip64_record)) {
      return false;
    }
    members_.push_back(std::move(member));
    at += record_size;
  }
  return true;
}

const ZipMember* ZipReader::find(const std::string& name) const {
  // Of two members of one name, the later: a zip that was added to keeps its newer copy last.
  const auto found = std::find_if(members_.rbegin(), members_.rend(),
                                  [&](const ZipMember& member) { return member.name == name; });
  // The pointer is into members_, so it holds only until that vector changes.
  return found == members_.rend() ? nullptr : &*found;
}

std::unique_ptr<ZipMemberSource> ZipReader::open(const ZipMember& member) const {
  return std::make_unique<ZipMemberSource>(file_, member);
}

bool ZipReader::read_whole(const ZipMember& member, std::size_t limit, std::string& data,
                           ZipProblem& problem) const {
  data.clear();
  ZipMemberSource source(file_, member);
  unsigned char buffer[16384];
  for (;;) {
    const std::size_t got = source.read(buffer, sizeof buffer);
    if (got == 0) break;
    // Counts the bytes really given out, not the size the directory states.
    if (data.size() + got > limit) {
      problem = ZipProblem::broken;
      return false;
    }
    data.append(reinterpret_cast<const char*>(buffer), got);
  }
  problem = source.problem();
  return problem == ZipProblem::none;
}

ZipMemberSource::ZipMemberSource(std::FILE* file, const ZipMember& member)
    : file_(file), member_(member) {}

ZipMemberSource::~ZipMemberSource() {
  if (stream_) inflateEnd(stream_.get());
}

// Returns 0 for read() to pass on; ended_ makes the reads after it give 0 too.
std::size_t ZipMemberSource::fail(ZipProblem problem) {
  problem_ = problem;
  ended_ = true;
  return 0;
}

bool ZipMemberSource::start() {
  started_ = true;
  if ((member_.flags & flag_encrypted) != 0 || member_.method == method_aes) {
    fail(ZipProblem::encrypted);
    return false;
  }
  unsigned char header[local_header_size];
  // The local header is read for its own name and extra lengths, which may differ from the
  // directory's and decide where the data starts.
  if ((member_.method != method_stored && member_.method != method_deflate) ||
      !read_at(file_, member_.offset, header, local_header_size) ||
      le32(header) != local_header_signature ||
      !seek_file(file_,
                 member_.offset + local_header_size + le16(header + 26) + le16(header + 28))) {
    fail(ZipProblem::broken);
    return false;
  }
  left_ = member_.compressed;
  input_.reset(new unsigned char[input_size]);
  if (member_.method == method_deflate) {
    stream_.reset(new z_stream_s());
    // -15 asks for raw deflate, without zlib's header and checksum, as zip members hold it. On
    // failure stream_ is dropped, so that the destructor does not end a stream that was never set
    // up.
    if (inflateInit2(stream_.get(), -15) != Z_OK) {
      stream_.reset();
      fail(ZipProblem::broken);
      return false;
    }
  }
  return true;
}

std::size_t ZipMemberSource::read(unsigned char* buffer, std::size_t capacity) {
  if (!started_ && !start()) return 0;
  if (ended_ || capacity == 0) return 0;
  // Keeps the counts within zlib's uInt.
  capacity = std::min<std::size_t>(capacity, std::size_t{1} << 30);
  std::size_t got = 0;
  if (!stream_) {  // stored
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, left_));
    got = std::fread(buffer, 1, want, file_);
    if (got != want) return fail(ZipProblem::broken);
    left_ -= got;
  } else if (!stream_ended_) {
    stream_->next_out = buffer;
    stream_->avail_out = static_cast<uInt>(capacity);
    // A result of 0 would mean the end to the caller, so this goes on until at least one byte has
    // come out or the stream ends: inflate() may take input and give nothing yet.
    while (stream_->avail_out == capacity) {
      if (stream_->avail_in == 0) {
        if (left_ == 0) return fail(ZipProblem::broken);  // the data ends before its stream
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(input_size, left_));
        if (std::fread(input_.get(), 1, want, file_) != want) return fail(ZipProblem::broken);
        left_ -= want;
        stream_->next_in = input_.get();
        stream_->avail_in = static_cast<uInt>(want);
      }
      const int result = inflate(stream_.get(), Z_NO_FLUSH);
      if (result == Z_STREAM_END) {
        stream_ended_ = true;
        break;
      }
      if (result != Z_OK) return fail(ZipProblem::broken);
    }
    got = capacity - stream_->avail_out;
  }
  produced_ += got;
  if (produced_ > member_.size) return fail(ZipProblem::broken);
  crc_ = static_cast<std::uint32_t>(crc32(crc_, buffer, static_cast<uInt>(got)));
  if (got == 0) {
    // The end: every byte there, with its CRC.
    ended_ = true;
    // The size and CRC are compared only here, so a caller that stops before read() gives 0 holds
    // bytes that were not checked.
    if (produced_ != member_.size || crc_ != member_.crc) return fail(ZipProblem::broken);
  }
  return got;
}
