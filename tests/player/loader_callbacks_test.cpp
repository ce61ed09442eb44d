// The player's file callbacks: a complete set or none, and a loader that
// reads only through them, from any storage the host registers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/xm_writer.h"

namespace {

// Each pass registers the full set first, so the null result must come from the incomplete call
// and not from the pass before.
TEST(FileCallbacks, OneMissingRoutineClearsTheWholeSet) {
  for (int missing = 0; missing < 5; ++missing) {
    SCOPED_TRACE(missing);
    set_file_callbacks(file_open, file_close, file_read, file_seek, file_tell);
    ASSERT_NE(file_callbacks(), nullptr);
    set_file_callbacks(missing == 0 ? nullptr : file_open, missing == 1 ? nullptr : file_close,
                       missing == 2 ? nullptr : file_read, missing == 3 ? nullptr : file_seek,
                       missing == 4 ? nullptr : file_tell);
    EXPECT_EQ(file_callbacks(), nullptr);
  }
  set_file_callbacks(file_open, file_close, file_read, file_seek, file_tell);
  const FileCallbacks* set = file_callbacks();
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->open, &file_open);
  EXPECT_EQ(set->close, &file_close);
  EXPECT_EQ(set->read, &file_read);
  EXPECT_EQ(set->seek, &file_seek);
  EXPECT_EQ(set->tell, &file_tell);
}

// A storage of its own: one memory file behind an opaque handle, counting
// opens and closes.
struct MemoryFile {
  std::vector<uint8_t> bytes;
  // Reading and seeking keep this between 0 and the size of bytes.
  int pos = 0;
};
MemoryFile memory_file;
int opens = 0;
int closes = 0;

// Only a successful open is counted. All opens share one object and one position, so the rewind
// lets the second load start at the first byte, and two handles could not be used at once.
EmbeddedFileHandle* memory_open(const char* name) {
  if (std::strcmp(name, "song.xm") != 0) return nullptr;
  ++opens;
  memory_file.pos = 0;
  return reinterpret_cast<EmbeddedFileHandle*>(&memory_file);
}
void memory_close(EmbeddedFileHandle*) { ++closes; }
// A read past the end is cut short: with 100 bytes and position 90, asking for 20 returns 10, and
// the next read returns 0.
int memory_read(void* destination, int length, EmbeddedFileHandle* handle) {
  auto* f = reinterpret_cast<MemoryFile*>(handle);
  int left = static_cast<int>(f->bytes.size()) - f->pos;
  int count = length < left ? length : left;
  if (count <= 0) return 0;
  std::memcpy(destination, f->bytes.data() + f->pos, static_cast<size_t>(count));
  f->pos += count;
  return count;
}
// Mode 0 counts from the start and mode 1 from the current position; any other mode goes to the
// end and ignores the offset. The target is clamped to the file: position 90 plus 20 in 100 bytes
// lands on 100.
void memory_seek(EmbeddedFileHandle* handle, int offset, int mode) {
  auto* f = reinterpret_cast<MemoryFile*>(handle);
  int size = static_cast<int>(f->bytes.size());
  int target = mode == 0 ? offset : mode == 1 ? f->pos + offset : size;
  f->pos = target < 0 ? 0 : target > size ? size : target;
}
int memory_tell(EmbeddedFileHandle* handle) { return reinterpret_cast<MemoryFile*>(handle)->pos; }

TEST(FileCallbacks, LoaderReadsThroughWhateverIsRegisteredAndClosesTheFile) {
  XmModule m;
  m.patterns.push_back({.rows = 3});
  m.set_cell(0, 2, 3, {.note = 44});
  m.instruments.push_back({.samples = {XmSample{.points = {1, 2, 3}}}});
  memory_file.bytes = xm_write(m);
  opens = closes = 0;
  set_file_callbacks(memory_open, memory_close, memory_read, memory_seek, memory_tell);

  EXPECT_EQ(module_load("XM.XM", nullptr), nullptr) << "the table is not consulted";
  Song* song = module_load("song.xm", nullptr);
  ASSERT_NE(song, nullptr);
  // Cells are stored row by row, so row 2, channel 3 of four channels is cell 11.
  EXPECT_EQ(song->patterns[0].cells[2 * 4 + 3].note, 44);
  // The 8-bit point 3 is widened to 16 bits, giving 768.
  EXPECT_EQ(song->instruments[0].samples[0]->data[2], 3 * 256);
  module_free(song);

  memory_file.bytes[0] = 'e';  // a rejected file is closed too
  EXPECT_EQ(module_load("song.xm", nullptr), nullptr);
  // The two opens are the good load and the rejected one; the request for the unknown name
  // returned before the count.
  EXPECT_EQ(opens, 2);
  EXPECT_EQ(closes, 2);
  // The callbacks are global, so the usual set is put back for tests that run later in the same
  // process.
  set_file_callbacks(file_open, file_close, file_read, file_seek, file_tell);
}

}  // namespace
