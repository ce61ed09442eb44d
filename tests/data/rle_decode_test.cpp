/*
 * Runs the run-length decoder over small hand-made streams, both valid and broken, and checks the
 * returned buffer, the reported size and the failures. One list of cases drives the parameterised
 * test and is also written out as seed files, so a new case reaches both. A stream is a four-byte
 * size followed by packed data.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data/embedded_files.h"

namespace {

// The size goes out lowest byte first. It is shifted as unsigned, so -1 becomes four 0xff bytes.
std::vector<uint8_t> packed(int32_t declared, std::vector<uint8_t> stream) {
  std::vector<uint8_t> bytes;
  for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(declared) >> (8 * k)));
  bytes.insert(bytes.end(), stream.begin(), stream.end());
  return bytes;
}

struct RleCase {
  const char* name;
  std::vector<uint8_t> input;
  bool decodes;
  std::vector<uint8_t> output;  // the whole declared size when it decodes
};

std::vector<uint8_t> repeated(size_t count, uint8_t value) { return std::vector<uint8_t>(count, value); }

// In these streams a nonzero byte stands for itself and a zero is an escape: 00 00 is one literal
// zero, while 00 n v with nonzero n is n + 1 copies of v. Thus 41 00 00 00 03 07 gives 41, 00 and
// four 07, six bytes in all: it fits a declared 6 and fails with 5. Output that falls short of the
// declared size is filled with zeros, but a stream cut inside an escape fails.
const std::vector<RleCase>& rle_cases() {
  static const std::vector<RleCase> cases = {
      {"literal_zero_and_run", packed(6, {0x41, 0x00, 0x00, 0x00, 0x03, 0x07}), true,
       {0x41, 0x00, 0x07, 0x07, 0x07, 0x07}},
      {"run_past_declared_size", packed(5, {0x41, 0x00, 0x00, 0x00, 0x03, 0x07}), false, {}},
      {"literal_past_declared_size", packed(2, {1, 2, 3}), false, {}},
      {"longest_run_fills_exactly", packed(256, {0x00, 0xff, 0x09}), true, repeated(256, 0x09)},
      {"run_of_zeros", packed(3, {0x00, 0x02, 0x00}), true, {0, 0, 0}},
      {"short_stream_leaves_zeros", packed(5, {0x41, 0x42}), true, {0x41, 0x42, 0, 0, 0}},
      {"header_only", packed(3, {}), true, {0, 0, 0}},
      {"empty_file", packed(0, {}), true, {}},
      {"byte_into_empty_file", packed(0, {1}), false, {}},
      {"ends_after_escape", packed(4, {0x41, 0x00}), false, {}},
      {"ends_after_run_length", packed(4, {0x41, 0x00, 0x05}), false, {}},
      {"negative_size", packed(-1, {1}), false, {}},
      {"absurd_size", packed(64 * 1024 * 1024 + 1, {1}), false, {}},
  };
  return cases;
}

class RleDecode : public ::testing::TestWithParam<RleCase> {};

TEST_P(RleDecode, DecodesOrFails) {
  const RleCase& c = GetParam();
  // An arbitrary start value that no case declares, so a decoder that leaves the size unset is
  // noticed.
  int out_size = 12345;
  uint8_t* out = rle_decode(c.input.data(), static_cast<int>(c.input.size()), &out_size);
  // Reads the header back independently of the decoder; every case has four header bytes, so the
  // indexing holds. The top byte is shifted as unsigned because 0xff << 24 does not fit an int.
  int32_t declared = static_cast<int32_t>(c.input[0] | (c.input[1] << 8) | (c.input[2] << 16) |
                                          (static_cast<uint32_t>(c.input[3]) << 24));
  EXPECT_EQ(out_size, declared) << "the declared size is reported also on failure";
  if (!c.decodes) {
    EXPECT_EQ(out, nullptr);
    return;
  }
  // This holds for a declared size of zero too, so a null result means failure and not an empty
  // file.
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(out, out + out_size), c.output);
  // The caller owns the buffer and releases it with free, not delete[].
  std::free(out);
  // Without a size pointer the result is the same.
  out = rle_decode(c.input.data(), static_cast<int>(c.input.size()), nullptr);
  EXPECT_NE(out, nullptr);
  std::free(out);
}

// Case names become part of the test names, so they must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Streams, RleDecode, ::testing::ValuesIn(rle_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RleDecodeHeader, IncompleteHeaderFails) {
  const uint8_t bytes[3] = {1, 0, 0};
  int out_size = 99;
  EXPECT_EQ(rle_decode(bytes, 3, &out_size), nullptr);
  // Without a full header there is no size to report, so it becomes 0, unlike later failures,
  // which keep the declared size.
  EXPECT_EQ(out_size, 0);
  EXPECT_EQ(rle_decode(nullptr, 8, &out_size), nullptr);
  EXPECT_EQ(rle_decode(bytes, -1, &out_size), nullptr);
}

// The streams above are good starting points for the unpacker's fuzzer,
// which reads them from the build tree (never from the project).
TEST(RleDecodeSeeds, WriteFuzzSeeds) {
  namespace fs = std::filesystem;
  fs::path folder = fs::path(QELV4_SOURCE_DIR) / "build" / "fuzz-seeds" / "rle_decode";
  std::error_code error;
  fs::create_directories(folder, error);
  // A folder that cannot be created says nothing about the decoder, so the test is skipped instead
  // of failing.
  if (error) GTEST_SKIP() << "cannot write seeds to " << folder;
  for (const RleCase& c : rle_cases()) {
    // The case name is also the file name, and binary mode keeps bytes such as 0x0a unchanged on
    // every platform.
    std::ofstream(folder / c.name, std::ios::binary)
        .write(reinterpret_cast<const char*>(c.input.data()), static_cast<std::streamsize>(c.input.size()));
  }
}

}  // namespace
