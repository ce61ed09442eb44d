// The program's outputs on Windows: bytes as they are (no text-mode line
// ends, no end at byte 26), either slash in the path, and a second write
// replacing the first (Windows renames onto no existing file by itself).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "files/output_file.h"

namespace {

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(WindowsOutputFile, BytesAsTheyAreAndASecondWriteReplacesTheFirst) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / "qelv4-output-test";
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::string bytes("line\nnext\r\n\x1a after the DOS end\0zero", 36);
  // A backslash path, as a user on Windows types it.
  const std::string path = folder.string() + "\\out.wav";
  std::string error;
  ASSERT_TRUE(write_file_atomically(path, bytes.data(), bytes.size(), &error)) << error;
  EXPECT_EQ(read_all(path), bytes);
  ASSERT_TRUE(write_file_atomically(path, "second", 6, &error)) << error;
  EXPECT_EQ(read_all(path), "second");
  int files = 0;
  for (const auto& entry : fs::directory_iterator(folder)) files += entry.is_regular_file();
  EXPECT_EQ(files, 1);  // no temporary file left beside it

  // A file rewritten at an offset (a WAV header) keeps the rest.
  OutputFile file(folder.string() + "/header.bin");
  ASSERT_TRUE(file.open());
  ASSERT_TRUE(file.write("0123456789", 10));
  ASSERT_TRUE(file.rewrite(2, "ab", 2));
  ASSERT_TRUE(file.write("\n", 1));
  ASSERT_TRUE(file.commit());
  EXPECT_EQ(read_all(folder.string() + "/header.bin"), "01ab456789\n");

  std::string refused;
  EXPECT_FALSE(write_file_atomically(folder.string() + "\\no such folder\\x.wav", "x", 1, &refused));
  EXPECT_NE(refused.find("cannot create"), std::string::npos) << refused;
  fs::remove_all(folder);
}

}  // namespace
