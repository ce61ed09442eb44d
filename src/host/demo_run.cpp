#include <memory>

#include "host/frame_loop.h"
#include "textmode/colour_converter.h"
#include "textmode/mono_converter.h"

void demo_run(DemoTimeline& timeline, const FrameLoopPorts& ports) {
  ports.console.console_set_title(run_title);
  // Declared in this order so they are destroyed colour first, then mono.
  auto mono = std::make_unique<MonoConverter>();
  auto colour = std::make_unique<ColorConverter>();
  demo_run_with(timeline, ports, *mono, *colour);
}
