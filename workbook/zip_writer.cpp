/*
 * Builds a zip front to back in one buffer: each record and each run of deflated bytes is appended
 * to it, and full or crowded buffers go to the sink. Data given to write() passes through the
 * deflater, which hands its output back through a callback into the same buffer, so the order of
 * calls is the order of bytes in the zip. Each member's place, sizes and CRC are kept in a list
 * from which finish() makes the central directory. A deflated member needs begin_member(), then
 * its writes, then end_member(), before another member or finish().
 */
#include "workbook/zip_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "workbook/zip_records.h"

namespace {

// Every member is dated 1 January 1980, the first day a zip can name: the same picture
// always makes the same file.
constexpr std::uint16_t dos_time = 0;
constexpr std::uint16_t dos_date = (1 << 5) | 1;

// A record's fields, little-endian, whatever the processor.
class Record {
 public:
  Record& u16(std::uint16_t value) { return bytes(value, 2); }
  Record& u32(std::uint32_t value) { return bytes(value, 4); }
  Record& u64(std::uint64_t value) { return bytes(value, 8); }
  Record& text(const std::string& value) {
    data_.append(value);
    return *this;
  }
  const std::string& data() const { return data_; }

 private:
  // `count` is at most 8, the size of `field`.
  Record& bytes(std::uint64_t value, std::size_t count) {
    unsigned char field[8];
    put_le(field, value, count);
    data_.append(reinterpret_cast<const char*>(field), count);
    return *this;
  }
  std::string data_;
};

// The comparison is strict because 0xFFFFFFFF is itself the marker for a Zip64 value: 4294967294
// is written as it is, 4294967295 already needs the Zip64 form.
bool fits_32_bits(std::uint64_t value) { return value < in_zip64_record; }

std::uint32_t field_32(std::uint64_t value) {
  return fits_32_bits(value) ? static_cast<std::uint32_t>(value) : in_zip64_record;
}

}  // namespace

ZipWriter::ZipWriter(ByteSink& sink, unsigned workers)
    : sink_(sink), output_(new unsigned char[output_size]) {
  // The callback keeps `this`, so the writer must stay where it was made while the deflater lives.
  deflater_ = std::make_unique<ChunkDeflater>(
      workers, [this](const unsigned char* data, std::size_t size) { put_deflated(data, size); });
}

// Nothing is flushed here: without finish(), bytes still in output_ never reach the sink.
ZipWriter::~ZipWriter() = default;

void ZipWriter::begin_member(const std::string& name, bool may_pass_4_gib) {
  Member member;
  member.name = name;
  // The sum is the offset in the whole zip: write_out() moves bytes from used_ to position_ and
  // leaves the sum as it was.
  member.offset = position_ + used_;
  member.zip64 = may_pass_4_gib;
  Record header;
  header.u32(local_header_signature)
      .u16(may_pass_4_gib ? version_zip64 : version_deflate)
      .u16(flag_data_descriptor)
      .u16(method_deflate)
      .u16(dos_time)
      .u16(dos_date)
      .u32(0)  // the CRC and the sizes follow the data
      .u32(may_pass_4_gib ? in_zip64_record : 0)
      .u32(may_pass_4_gib ? in_zip64_record : 0)
      .u16(static_cast<std::uint16_t>(name.size()))
      .u16(may_pass_4_gib ? 20 : 0)
      .text(name);
  // The 20 bytes announced above are the id and length (4) and two 8-byte sizes (16). The sizes
  // are zero here because they are known only in end_member().
  if (may_pass_4_gib) header.u16(zip64_extra_id).u16(16).u64(0).u64(0);
  put(header.data().data(), header.data().size());
  member.data_start = position_ + used_;
  members_.push_back(member);
}

// Header and data go out in a single put(), so together they must fit in output_size bytes.
void ZipWriter::write_stored_member(const std::string& name, const std::string& data) {
  Member member;
  member.name = name;
  member.offset = position_ + used_;
  member.stored = true;
  member.size = member.compressed = data.size();
  member.crc = static_cast<std::uint32_t>(crc32(
      0, reinterpret_cast<const unsigned char*>(data.data()), static_cast<uInt>(data.size())));
  Record header;
  header.u32(local_header_signature)
      .u16(version_deflate)
      .u16(0)  // no flags: the sizes are here
      .u16(method_stored)
      .u16(dos_time)
      .u16(dos_date)
      .u32(member.crc)
      .u32(static_cast<std::uint32_t>(member.compressed))
      .u32(static_cast<std::uint32_t>(member.size))
      .u16(static_cast<std::uint16_t>(name.size()))
      .u16(0)
      .text(name)
      .text(data);
  put(header.data().data(), header.data().size());
  member.data_start = member.offset + header.data().size() - data.size();
  members_.push_back(member);
}

// Needs a member begun by begin_member(): the size is added to the last one in the list.
void ZipWriter::write(const char* data, std::size_t size) {
  members_.back().size += size;
  deflater_->write(reinterpret_cast<const unsigned char*>(data), size);
}

void ZipWriter::end_member() {
  Member& member = members_.back();
  member.crc = deflater_->finish();
  // finish() has to come first, so that any deflated bytes it still hands over are counted.
  member.compressed = position_ + used_ - member.data_start;
  Record descriptor;
  descriptor.u32(data_descriptor_signature).u32(member.crc);
  // The width must match the form chosen in the local header, which may already be in the sink: 24
  // bytes with Zip64 sizes, 16 without.
  if (member.zip64) {
    descriptor.u64(member.compressed).u64(member.size);
  } else {
    descriptor.u32(static_cast<std::uint32_t>(member.compressed))
        .u32(static_cast<std::uint32_t>(member.size));
  }
  put(descriptor.data().data(), descriptor.data().size());
}

void ZipWriter::put_deflated(const unsigned char* data, std::size_t size) {
  // With an empty buffer, 300 KiB fills it with 256 KiB, writes that out and leaves 44 KiB
  // waiting. A buffer that is exactly full waits for the next byte.
  while (size > 0) {
    if (used_ == output_size) write_out();
    const std::size_t part = std::min(size, output_size - used_);
    std::memcpy(output_.get() + used_, data, part);
    used_ += part;
    data += part;
    size -= part;
  }
}

// A record is never split, so the buffer may be written out before it is full; `size` must not
// exceed output_size.
void ZipWriter::put(const void* data, std::size_t size) {
  if (output_size - used_ < size) write_out();
  std::memcpy(output_.get() + used_, data, size);
  used_ += size;
}

void ZipWriter::write_out() {
  // A failure is remembered and the counting goes on, so the caller learns of it only from
  // finish().
  if (used_ > 0 && !sink_.write(reinterpret_cast<const char*>(output_.get()), used_)) {
    failed_ = true;
  }
  position_ += used_;
  used_ = 0;
}

bool ZipWriter::finish() {
  const std::uint64_t directory_start = position_ + used_;
  for (const Member& member : members_) {
    // Any value that does not fit its 32-bit field goes in the Zip64 extra field, in this
    // order: the size, the compressed size, the header's offset. The sizes of a member whose
    // local header took the Zip64 form go there whatever they are, so that the two agree
    // for a reader that compares them.
    const bool sizes_64 =
        member.zip64 || !fits_32_bits(member.size) || !fits_32_bits(member.compressed);
    Record extra;
    if (sizes_64) extra.u64(member.size).u64(member.compressed);
    if (!fits_32_bits(member.offset)) extra.u64(member.offset);
    const bool zip64 = !extra.data().empty();
    Record header;
    header.u32(central_header_signature)
        .u16(zip64 || member.zip64 ? version_zip64 : version_deflate)  // made by: MS-DOS
        .u16(zip64 || member.zip64 ? version_zip64 : version_deflate)
        .u16(member.stored ? 0 : flag_data_descriptor)
        .u16(member.stored ? method_stored : method_deflate)
        .u16(dos_time)
        .u16(dos_date)
        .u32(member.crc)
        .u32(sizes_64 ? in_zip64_record : field_32(member.compressed))
        .u32(sizes_64 ? in_zip64_record : field_32(member.size))
        .u16(static_cast<std::uint16_t>(member.name.size()))
        .u16(static_cast<std::uint16_t>(zip64 ? 4 + extra.data().size() : 0))
        .u16(0)  // comment
        .u16(0)  // disk
        .u16(0)  // internal attributes
        .u32(0)  // external attributes
        .u32(field_32(member.offset))
        .text(member.name);
    // The extra field's own length leaves out its 4-byte id and length: two sizes give 16 here and
    // 20 in the header, and an offset as well gives 24 and 28.
    if (zip64) {
      header.u16(zip64_extra_id).u16(static_cast<std::uint16_t>(extra.data().size()));
      header.text(extra.data());
    }
    put(header.data().data(), header.data().size());
  }
  const std::uint64_t directory_end = position_ + used_;
  const std::uint64_t directory_size = directory_end - directory_start;
  const std::uint64_t count = members_.size();
  // A count of 65535 is already the marker in the 16-bit field, so 65534 is the most that goes
  // without the Zip64 records.
  if (!fits_32_bits(directory_start) || !fits_32_bits(directory_size) || count >= 0xFFFF) {
    Record zip64_end;
    zip64_end.u32(zip64_end_signature)
        .u64(44)  // the size of the rest of this record
        .u16(version_zip64)
        .u16(version_zip64)
        .u32(0)
        .u32(0)
        .u64(count)
        .u64(count)
        .u64(directory_size)
        .u64(directory_start);
    // The locator points at the Zip64 end record, which starts at directory_end because it is put
    // straight after the directory.
    zip64_end.u32(zip64_locator_signature).u32(0).u64(directory_end).u32(1);
    put(zip64_end.data().data(), zip64_end.data().size());
  }
  const auto count_16 = static_cast<std::uint16_t>(count < 0xFFFF ? count : 0xFFFF);
  Record end;
  end.u32(end_signature)
      .u16(0)
      .u16(0)
      .u16(count_16)
      .u16(count_16)
      .u32(field_32(directory_size))
      .u32(field_32(directory_start))
      .u16(0);
  put(end.data().data(), end.data().size());
  write_out();
  return !failed_ && !deflater_->failed();
}
