#include <gtest/gtest.h>

#include "support/xm_writer.h"

TEST(Loader, Smoke) {
  XmModule m;
  m.patterns.push_back({.rows = 16});
  Song* song = xm_load(xm_write(m));
  ASSERT_NE(song, nullptr);
  module_free(song);
}
