// The zip container of a workbook: what ZipWriter writes, ZipReader reads back member by member,
// in sizes across the writer's output block, stored or deflated, with the Zip64 form that a
// member which may pass 4 GiB takes; a wrong CRC or cut data is found.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/memory_io.h"
#include "workbook/chunk_deflate.h"
#include "workbook/zip_reader.h"
#include "workbook/zip_writer.h"

namespace {

using test::File;
using test::file_of;

// Bytes that deflate poorly, and bytes that deflate well.
std::string data_of(std::size_t size, bool noisy) {
  std::string data(size, '\0');
  std::uint32_t state = static_cast<std::uint32_t>(size);
  for (std::size_t i = 0; i < size; ++i) {
    state = state * 1103515245U + 12345U;
    data[i] = noisy ? static_cast<char>(state >> 16) : "<c><v>17</v></c>"[i % 16];
  }
  return data;
}

std::string read_member(const ZipReader& zip, const std::string& name, ZipProblem& problem) {
  const ZipMember* member = zip.find(name);
  if (member == nullptr) return "(none)";
  const std::unique_ptr<ZipMemberSource> source = zip.open(*member);
  std::string data;
  unsigned char buffer[7000];
  for (std::size_t got; (got = source->read(buffer, sizeof buffer)) > 0;) {
    data.append(reinterpret_cast<const char*>(buffer), got);
  }
  problem = source->problem();
  return data;
}

// Members of sizes across the writer's output block and across the deflater's chunks, in
// uneven pieces; `written` gets their data.
std::string zip_of_members(unsigned workers, std::vector<std::string>& written) {
  constexpr std::size_t chunk = ChunkDeflater::chunk_size;
  const std::vector<std::size_t> sizes = {0,
                                          1,
                                          100,
                                          ChunkDeflater::dictionary_size + 1,
                                          chunk - 1,
                                          chunk,
                                          chunk + 1,
                                          2 * chunk,
                                          ZipWriter::output_size - 1,
                                          ZipWriter::output_size,
                                          ZipWriter::output_size + 1,
                                          3 * ZipWriter::output_size + 7,
                                          11 * chunk + 5};
  test::MemorySink sink;
  ZipWriter zip(sink, workers);
  written.clear();
  for (std::size_t i = 0; i < sizes.size() * 2; ++i) {
    const std::string data = data_of(sizes[i / 2], i % 2 == 0);
    zip.begin_member("m" + std::to_string(i), i % 3 == 0);
    for (std::size_t at = 0; at < data.size(); at += 5000 + i) {
      zip.write(data.data() + at, std::min<std::size_t>(5000 + i, data.size() - at));
    }
    zip.end_member();
    written.push_back(data);
  }
  EXPECT_TRUE(zip.finish());
  return sink.bytes();
}

// Every member comes back whole, and the zip is the same byte for byte whether the chunks are
// deflated in the writer's thread or on two, three or four workers.
TEST(Zip, MembersOfEverySizeComeBackWholeAndTheSameOnAnyNumberOfWorkers) {
  std::vector<std::string> written;
  const std::string alone = zip_of_members(0, written);
  for (const unsigned workers : {2U, 3U, 4U}) {
    std::vector<std::string> again;
    EXPECT_TRUE(zip_of_members(workers, again) == alone) << workers << " workers";
  }
  const File file = file_of(alone);
  ZipReader reader(file.get());
  ASSERT_TRUE(reader.read_directory());
  for (std::size_t i = 0; i < written.size(); ++i) {
    ZipProblem problem = ZipProblem::broken;
    EXPECT_TRUE(read_member(reader, "m" + std::to_string(i), problem) == written[i]) << i;
    EXPECT_EQ(problem, ZipProblem::none) << i;
  }
  EXPECT_EQ(reader.find("m99"), nullptr);
}

// A member whose local header took the Zip64 form has its sizes in the directory's Zip64
// field too: the 32-bit fields say 0xFFFFFFFF, and the extra field holds both sizes.
TEST(Zip, AZip64MembersDirectoryEntryAgreesWithItsLocalHeader) {
  test::MemorySink sink;
  ZipWriter zip(sink);
  zip.begin_member("big", true);
  zip.write("abc", 3);
  zip.end_member();
  ASSERT_TRUE(zip.finish());
  const std::string& bytes = sink.bytes();
  const std::size_t central = bytes.find("PK\x01\x02");
  ASSERT_NE(central, std::string::npos);
  EXPECT_EQ(bytes.substr(central + 20, 8), std::string(8, '\xFF'));
  const std::size_t extra = central + 46 + 3;  // after the name "big"
  EXPECT_EQ(bytes.substr(extra, 4), std::string("\x01\x00\x10\x00", 4));
  EXPECT_EQ(bytes.substr(extra + 4, 8), std::string("\x03\0\0\0\0\0\0\0", 8));  // the size
  // The local header's sizes say 0xFFFFFFFF, its extra field follows the name, and a 24-byte
  // data descriptor with 64-bit sizes follows the data.
  EXPECT_EQ(bytes.substr(18, 8), std::string(8, '\xFF'));
  const File file = file_of(bytes);
  ZipReader reader(file.get());
  ASSERT_TRUE(reader.read_directory());
  ZipProblem problem = ZipProblem::broken;
  EXPECT_EQ(read_member(reader, "big", problem), "abc");
  EXPECT_EQ(problem, ZipProblem::none);
}

struct LimitCase {
  std::size_t limit;
  std::size_t size;
  bool taken;
};

// A member is read whole up to its limit, however its size falls on the reader's 16 KiB
// pieces; a byte more and it is refused as broken.
TEST(Zip, AMemberIsReadWholeUpToItsLimitAndNoByteMore) {
  const std::vector<LimitCase> cases = {
      {0, 0, true},          {0, 1, false},         {100, 100, true},      {100, 101, false},
      {16384, 16384, true},  {16384, 16385, false}, {16383, 16384, false}, {40000, 40000, true},
      {40000, 40001, false}, {40001, 40000, true}};
  test::MemorySink sink;
  ZipWriter zip(sink);
  for (const LimitCase& c : cases) {
    const std::string data = data_of(c.size, true);
    zip.begin_member(std::to_string(c.size));
    zip.write(data.data(), data.size());
    zip.end_member();
  }
  ASSERT_TRUE(zip.finish());
  const File file = file_of(sink.bytes());
  ZipReader reader(file.get());
  ASSERT_TRUE(reader.read_directory());
  for (const LimitCase& c : cases) {
    const ZipMember* member = reader.find(std::to_string(c.size));
    ASSERT_NE(member, nullptr);
    std::string data = "old";
    ZipProblem problem = ZipProblem::encrypted;
    EXPECT_EQ(reader.read_whole(*member, c.limit, data, problem), c.taken)
        << c.size << " of " << c.limit;
    EXPECT_EQ(problem, c.taken ? ZipProblem::none : ZipProblem::broken)
        << c.size << " of " << c.limit;
    if (c.taken) {
      EXPECT_TRUE(data == data_of(c.size, true)) << c.size << " of " << c.limit;
    }
  }
}

struct DamageCase {
  const char* name;
  std::size_t offset_from_data;  // the byte changed, counted from the member's data
  bool in_directory;             // counted from the directory entry instead
};

TEST(Zip, AWrongCrcOrBrokenDataIsFound) {
  test::MemorySink sink;
  ZipWriter zip(sink);
  const std::string data = data_of(100000, true);
  zip.begin_member("x");
  zip.write(data.data(), data.size());
  zip.end_member();
  ASSERT_TRUE(zip.finish());
  const std::string good = sink.bytes();
  const std::size_t central = good.find("PK\x01\x02");
  for (const DamageCase& c :
       {DamageCase{"Crc", 16, true}, DamageCase{"Size", 24, true},
        DamageCase{"FirstByte", 0, false}, DamageCase{"MiddleByte", 50000, false}}) {
    std::string bytes = good;
    const std::size_t at = c.in_directory ? central + c.offset_from_data : 31 + c.offset_from_data;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x21);
    const File file = file_of(bytes);
    ZipReader reader(file.get());
    ASSERT_TRUE(reader.read_directory()) << c.name;
    ZipProblem problem = ZipProblem::none;
    read_member(reader, "x", problem);
    EXPECT_EQ(problem, ZipProblem::broken) << c.name;
  }
  const File cut = file_of(good.substr(0, good.size() - 1));
  EXPECT_FALSE(ZipReader(cut.get()).read_directory());
}

}  // namespace
