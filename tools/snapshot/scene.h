// A scene of the snapshot tool: one effect of the show, drawn over the
// background the way the show draws it. Each effect file of this folder
// registers its scenes with a static SceneRegistration.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct FrameBuffer;

struct Scene {
  std::string name;  // as typed on the command line: "logos0", "photon", ...
  // Called once before the first frame (build tables, latch nothing).
  std::function<void()> setup;
  // Draws one frame over the background already in `frame`. now_ms is the
  // virtual clock (a fixed base time plus the elapsed time), elapsed_ms the
  // time since the scene started.
  std::function<void(FrameBuffer& frame, uint32_t now_ms, uint32_t elapsed_ms)> draw;
  // The music position the scene belongs to, for the background colour and
  // the converter choice.
  int order = 0;
  int row = 0;
};

std::vector<Scene>& scene_registry();

struct SceneRegistration {
  explicit SceneRegistration(Scene scene) { scene_registry().push_back(std::move(scene)); }
};
