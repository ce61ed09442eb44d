// Scenes of the later effects: the physics cube in each variant, the Koch
// zoom, both scrollers alone and over the Koch zoom, the end text held
// flat, and a sheet of the big font's glyphs.
#include "effects/big_font.h"
#include "effects/koch_zoomer.h"
#include "effects/physics_scene.h"
#include "effects/scrollers.h"
#include "effects/texts.h"
#include "host/show_script.h"
#include "picture/canvas.h"
#include "scene.h"

namespace {

Scene physics_scene(int variant) {
  return Scene{"physics" + std::to_string(variant),
               [] {
                 physics_reset();
                 physics_init();
               },
               [variant](FrameBuffer& f, uint32_t now, uint32_t) { physics_effect(f.pixels, now, variant); },
               first_order_of(ShowEffect::physics, variant), 0};
}

const SceneRegistration physics0_scene{physics_scene(0)};
const SceneRegistration physics1_scene{physics_scene(1)};
const SceneRegistration physics2_scene{physics_scene(2)};
const SceneRegistration physics3_scene{physics_scene(3)};

const int koch_order = first_order_of(ShowEffect::koch_end_scroller);
const SceneRegistration koch_scene{Scene{"koch",
                                         [] {
                                           koch_reset();
                                           koch_init();
                                         },
                                         [](FrameBuffer& f, uint32_t now, uint32_t) {
                                           koch_effect(f.pixels, now, koch_order, 0);
                                         },
                                         koch_order, 0}};

// The top scroller on the show's clock, the end scroller started with the scene.
const SceneRegistration scrollers_scene{Scene{"scrollers",
                                              [] {
                                                bigfont_init();
                                                scrollers_reset();
                                              },
                                              [](FrameBuffer& f, uint32_t now, uint32_t elapsed) {
                                                end_scroller(f.pixels, now);
                                                top_scroller(f.pixels, static_cast<int>(elapsed));
                                              },
                                              17, 0}};

// The closing section as the show draws it in its mono stretches: the Koch
// zoom with both scrollers over it.
const int ending_order = koch_order + 1;
const SceneRegistration ending_scene{Scene{"ending",
                                           [] {
                                             koch_reset();
                                             koch_init();
                                             bigfont_init();
                                             scrollers_reset();
                                           },
                                           [](FrameBuffer& f, uint32_t now, uint32_t elapsed) {
                                             koch_effect(f.pixels, now, ending_order, 0);
                                             end_scroller(f.pixels, now);
                                             top_scroller(f.pixels, static_cast<int>(elapsed));
                                           },
                                           ending_order, 0}};

// The end text rising as in the show but with the bobbing held still, to
// judge the font through the converters apart from the wave.
const SceneRegistration flat_end_text_scene{
    Scene{"endtext_flat", [] { bigfont_init(); },
          [](FrameBuffer& f, uint32_t, uint32_t elapsed) {
            for (int i = 0; i < end_text_lines; ++i)
              draw_big_text_centred(f.pixels, end_text[i], 160,
                                    228 + 28 * i - static_cast<int>(elapsed / 15), 0);
          },
          17, 0}};

// Every glyph of the font, 16 to a row, over the background.
const SceneRegistration bigfont_scene{Scene{"bigfont", [] { bigfont_init(); },
                                            [](FrameBuffer& f, uint32_t, uint32_t) {
                                              int slot = 0;
                                              for (int code = 33; code <= 255; ++code) {
                                                const bool listed = code <= 96 ||
                                                                    (code >= 123 && code <= 126) ||
                                                                    code == 196 || code == 197 ||
                                                                    code == 214;
                                                if (!listed) continue;
                                                draw_big_glyph(f.pixels, code, (slot % 16) * 20,
                                                               8 + (slot / 16) * 28);
                                                ++slot;
                                              }
                                            },
                                            0, 0}};

}  // namespace
