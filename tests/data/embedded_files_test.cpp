#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "data/builtin_presets.h"
#include "data/embedded_files.h"

namespace {

// Tests register their own bytes; each restores the rows it touched, since
// the table is the one the show uses.
class EmbeddedFiles : public ::testing::Test {
 protected:
  void SetUp() override { std::memcpy(saved_, embedded_file_table, sizeof(saved_)); }
  void TearDown() override { std::memcpy(embedded_file_table, saved_, sizeof(saved_)); }
  EmbeddedFile saved_[embedded_file_rows];
};

TEST_F(EmbeddedFiles, TableRowsAreThePresetsInInstrumentOrderThenTheSong) {
  ASSERT_EQ(file_count, 17);
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    const int preset = instrument_presets[i].preset;
    // Each row carries its own preset's name and bytes.
    EXPECT_EQ(std::string(embedded_file_table[i].name), std::string(builtin_preset_names[preset]));
    EXPECT_EQ(embedded_file_table[i].data, builtin_preset_data[preset]);
    EXPECT_EQ(embedded_file_table[i].size, builtin_preset_size[preset]);
  }
  // The song's first and last instruments, and the shared snare.
  EXPECT_STREQ(embedded_file_table[0].name, "Dist1c.kef");
  EXPECT_STREQ(embedded_file_table[14].name, "Bassdr1g.kef");
  EXPECT_STREQ(embedded_file_table[15].name, "Jsnare1g.kef");
  EXPECT_EQ(embedded_file_table[15].data, embedded_file_table[4].data);
  EXPECT_STREQ(embedded_file_table[16].name, "XM.XM");
  EXPECT_EQ(embedded_file_table[16].data, nullptr);
  EXPECT_EQ(embedded_file_table[16].size, 0);
}

TEST_F(EmbeddedFiles, LookupIgnoresAsciiCaseButRegistrationDoesNot) {
  const uint8_t song[3] = {1, 2, 3};
  EXPECT_EQ(file_open("XM.XM"), nullptr) << "nothing to open before registration";

  embedded_file_register("xm.xm", song, 3);  // case matters: no row changes
  EXPECT_EQ(embedded_file_data("XM.XM"), nullptr);

  embedded_file_register("XM.XM", song, 3);
  EXPECT_EQ(embedded_file_data("xm.xm"), song);
  EXPECT_EQ(embedded_file_size("Xm.xM"), 3);
  // Names that only a sloppy comparison would take for "XM.XM": a prefix,
  // a longer name, and '.' vs 0x0E, which agree once bit 5 is forced.
  for (const char* other : {"XM.X", "XM.XMX", "XM\x0eXM", "", "XM.XM "}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(embedded_file_data(other), nullptr);
    EXPECT_EQ(embedded_file_size(other), 0);
    EXPECT_EQ(file_open(other), nullptr);
  }
  EXPECT_EQ(embedded_file_data(nullptr), nullptr);
}

TEST_F(EmbeddedFiles, RegistrationSetsEveryEqualRowAndLookupFindsTheFirst) {
  const uint8_t snare[1665] = {7};
  embedded_file_register("Jsnare1g.kef", snare, 1665);
  EXPECT_EQ(embedded_file_table[4].data, snare);
  EXPECT_EQ(embedded_file_table[15].data, snare);

  EmbeddedFileHandle* handle = file_open("JSNARE1G.KEF");
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->data, snare);
  EXPECT_EQ(handle->size, 1665);
  EXPECT_EQ(handle->pos, 0);
  file_close(handle);

  // A different row 15 would still never be found: the first match wins.
  const uint8_t other[2] = {9, 9};
  embedded_file_table[15].data = other;
  embedded_file_table[15].size = 2;
  EXPECT_EQ(embedded_file_data("jsnare1g.kef"), snare);
  EXPECT_EQ(embedded_file_size("jsnare1g.kef"), 1665);
}

class OpenFile : public EmbeddedFiles {
 protected:
  void SetUp() override {
    EmbeddedFiles::SetUp();
    for (int i = 0; i < 100; ++i) bytes_[i] = static_cast<uint8_t>(i);
    embedded_file_register("XM.XM", bytes_, 100);
    handle_ = file_open("XM.XM");
    ASSERT_NE(handle_, nullptr);
  }
  void TearDown() override {
    file_close(handle_);
    EmbeddedFiles::TearDown();
  }
  uint8_t bytes_[100];
  EmbeddedFileHandle* handle_ = nullptr;
};

TEST_F(OpenFile, ReadsClipAtTheEnd) {
  struct Case {
    int pos, length, returned, pos_after;
  };
  const Case cases[] = {
      {0, 10, 10, 10},   {90, 20, 10, 100}, {100, 5, 0, 100}, {95, 5, 5, 100},
      {50, 0, 0, 50},    {50, -1, 0, 50},   {50, INT_MIN, 0, 50},
      {90, INT_MAX, 10, 100},  // pos + length would overflow
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "pos " << c.pos << " length " << c.length);
    file_seek(handle_, c.pos, 0);
    // Room for the whole file and a marker: a read never copies more than
    // what remains, whatever length it is asked for.
    std::vector<uint8_t> out(128, 0xee);
    int got = file_read(out.data(), c.length, handle_);
    EXPECT_EQ(got, c.returned);
    EXPECT_EQ(file_tell(handle_), c.pos_after);
    for (int k = 0; k < got; ++k) EXPECT_EQ(out[k], c.pos + k);
    EXPECT_EQ(out[got > 0 ? got : 0], 0xee) << "wrote past the bytes it returned";
  }
}

TEST_F(OpenFile, SeeksClampToTheFile) {
  struct Case {
    int pos, offset, mode, pos_after;
  };
  const Case cases[] = {
      {80, 50, 1, 100},  {80, -30, 1, 50},  {10, 999, 2, 100}, {10, -5, 2, 100},
      {50, 20, 0, 20},   {50, 150, 0, 100}, {50, 7, 3, 50},    {50, 7, -1, 50},
      {50, -5, 0, 0},    {50, -60, 1, 0},   // before the start lands at the start
      {50, INT_MAX, 1, 100},  {50, INT_MIN, 1, 0},
      {50, 20, 0x100, 20},    {50, 20, 0x201, 70},  // only the low 8 bits choose
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "pos " << c.pos << " offset " << c.offset << " mode " << c.mode);
    file_seek(handle_, c.pos, 0);
    file_seek(handle_, c.offset, c.mode);
    EXPECT_EQ(file_tell(handle_), c.pos_after);
  }
}

TEST_F(OpenFile, HandlesKeepTheirOwnPositionAndCloseLeavesTheData) {
  EmbeddedFileHandle* second = file_open("xm.xm");
  ASSERT_NE(second, nullptr);
  uint8_t out[4];
  file_read(out, 4, handle_);
  EXPECT_EQ(file_tell(handle_), 4);
  EXPECT_EQ(file_tell(second), 0);
  file_close(second);  // frees the handle only (the sanitizer would see the bytes freed)
  EXPECT_EQ(file_read(out, 1, handle_), 1);
  EXPECT_EQ(out[0], 4);
}

TEST_F(EmbeddedFiles, NegativeRegisteredSizeOpensAsEmpty) {
  const uint8_t bytes[4] = {1, 2, 3, 4};
  embedded_file_register("XM.XM", bytes, -4);
  EmbeddedFileHandle* handle = file_open("XM.XM");
  ASSERT_NE(handle, nullptr);
  uint8_t out[4];
  EXPECT_EQ(file_read(out, 4, handle), 0);
  file_seek(handle, 0, 2);
  EXPECT_EQ(file_tell(handle), 0);
  file_close(handle);
}

}  // namespace
