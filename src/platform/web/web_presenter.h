// The page's picture: the 80 x 50 cells drawn with the show's own font and
// palette into a 640 x 600 RGBA picture, as the PNG recordings draw them,
// and copied into the page's canvas (only the rectangle that changed). The
// page scales it to the window.
#pragma once

#include <cstdint>
#include <vector>

#include "host/console.h"
#include "picture/canvas.h"

class WebPresenter final : public ConsolePresenter {
 public:
  WebPresenter();
  void console_setup() override;
  bool console_set_title(const char* text) override;
  void present_cells(const CellBuffer& cells) override;

  // Presented frames so far.
  int frames() const { return frames_; }

 private:
  std::vector<uint8_t> rgba_;
  CellBuffer shown_{};
  int frames_ = 0;
};
