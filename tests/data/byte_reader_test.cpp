/*
 * Checks that the reader assembles little-endian values and, once input runs out, returns zeros,
 * stays at the end and keeps its failed flag set.
 */
#include "data/byte_reader.h"

#include <gtest/gtest.h>

namespace {

TEST(ByteReader, ReadsLittleEndianAndGivesZerosPastTheEndWithAStickyError) {
  const uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
  ByteReader in(bytes, sizeof bytes);
  EXPECT_EQ(in.u8(), 0x01);
  EXPECT_EQ(in.u16le(), 0x0302);
  EXPECT_EQ(in.u32le(), 0x07060504u);
  // Consuming the last byte exactly is not an error; only the next read sets the flag.
  EXPECT_FALSE(in.failed);
  EXPECT_TRUE(in.at_end());
  EXPECT_EQ(in.u8(), 0);
  EXPECT_TRUE(in.failed);
  EXPECT_EQ(in.pos, sizeof bytes) << "never moves past the end";

  ByteReader partial(bytes, 3);
  EXPECT_EQ(partial.u32le(), 0x00030201u) << "the missing byte reads as zero";
  EXPECT_TRUE(partial.failed);
}

TEST(ByteReader, SkipStopsAtTheEndAndAnEmptyReaderFailsAtOnce) {
  const uint8_t bytes[] = {1, 2, 3, 4};
  ByteReader in(bytes, sizeof bytes);
  in.skip(3);
  EXPECT_EQ(in.remaining(), 1u);
  EXPECT_FALSE(in.failed);
  // The largest size_t added to position 3 would wrap round to 2, so this catches an end check
  // made on the sum.
  in.skip(static_cast<size_t>(-1));
  EXPECT_TRUE(in.failed);
  EXPECT_EQ(in.pos, 4u);

  ByteReader none(nullptr, 100);  // no bytes, whatever the length says
  EXPECT_EQ(none.remaining(), 0u);
  EXPECT_EQ(none.u16le(), 0);
  EXPECT_TRUE(none.failed);
}

}  // namespace
