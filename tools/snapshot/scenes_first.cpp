// Scenes of the opening effects: the bare background, both spinner logos,
// the photon cylinder and the burning-ship zoom.
#include "effects/burning_ship.h"
#include "effects/photon.h"
#include "effects/span_logos.h"
#include "host/show_script.h"
#include "picture/canvas.h"
#include "picture/rand.h"
#include "scene.h"

namespace {

// Static construction adds these scenes to the shared registry before main uses it, in the order
// written here. A scene's setup puts its effect into a starting state, then draw passes the
// frame's pixels and the virtual clock to that effect, ignoring the elapsed time. The background
// scene has an empty setup, which throws std::bad_function_call if called untested, and its draw
// leaves the frame as it came.
const SceneRegistration background_scene{Scene{
    "background", nullptr, [](FrameBuffer&, uint32_t, uint32_t) {}, 0, 0}};

const SceneRegistration logos0_scene{
    Scene{"logos0", [] { span_logos_reset(); },
          [](FrameBuffer& f, uint32_t now, uint32_t) { span_logos_effect(f.pixels, now, 0); },
          first_order_of(ShowEffect::span_logos, 0), 0}};

const SceneRegistration logos1_scene{
    Scene{"logos1", [] { span_logos_reset(); },
          [](FrameBuffer& f, uint32_t now, uint32_t) { span_logos_effect(f.pixels, now, 1); },
          first_order_of(ShowEffect::span_logos, 1), 0}};

const SceneRegistration photon_scene{Scene{"photon",
                                           [] {
                                             // Seeded before the two photon calls, so any numbers
                                             // they take from this generator repeat from run to
                                             // run.
                                             demo_srand(1);
                                             photon_init();
                                             photon_reset();
                                           },
                                           [](FrameBuffer& f, uint32_t now, uint32_t) {
                                             photon_effect(f.pixels, now);
                                           },
                                           first_order_of(ShowEffect::photon), 0}};

// At namespace scope the draw lambda can read this without a capture, and it is initialised before
// ship_scene copies it.
const int ship_order = first_order_of(ShowEffect::burning_ship);
const SceneRegistration ship_scene{
    Scene{"ship", [] { burning_ship_reset(); },
          [](FrameBuffer& f, uint32_t now, uint32_t) { burning_ship_effect(f.pixels, now, ship_order); },
          ship_order, 0}};

}  // namespace
