// What the show calls in the page around it (page/qelv4_library.js): the
// canvas, the title, the start gesture, the animation frames, the audio
// worklet. Two of them wait for the page (the start and the next frame);
// the build lets them return to the browser meanwhile (Asyncify).
#pragma once

#include <cstdint>

// What the page keeps of each frame it shows (the tests read it): the show's
// time, the song position heard and the converter, all read when the frame
// loop took the time for that frame.
struct PageFrame {
  uint32_t tick_ms;
  int32_t order;
  int32_t row;
  int32_t mono;
};

extern "C" {
void qelv4_page_title(const char* text);
// Copies the rectangle (x, y, width, height) of the 640 x 600 RGBA picture
// at `pixels` into the page's canvas (none when nothing changed); `tick_ms`
// and `frame` say which frame it is.
void qelv4_page_draw(const uint8_t* pixels, int x, int y, int width, int height, const struct PageFrame* frame);
// Shows the first picture with the invitation to start and waits for the
// listener's key or click. 1 once the page's audio plays, 0 when the show
// has to run in silence (qelv4_page_no_sound_reason says why).
int qelv4_page_wait_start(int rate);
// Copies into `text` (`size` bytes) why the page has no sound, or "".
void qelv4_page_no_sound_reason(char* text, int size);
// Waits for the next animation frame (or a moment, in a hidden page);
// 1 once the listener has asked to end the show.
int qelv4_page_wait_frame();
// Says the show is over (the page offers to play it again).
void qelv4_page_show_ended();

// The worklet's ring: `blocks` blocks of `block_frames` stereo frames.
void qelv4_audio_start(int block_frames, int blocks);
// Block number `sequence` (counting from the start) at `frames`.
void qelv4_audio_block(double sequence, const int16_t* frames);
// Frames the listener has heard since the start: what the worklet has
// played, less what is still on its way to the speakers.
double qelv4_audio_frames_heard();
void qelv4_audio_stop();
}

// The frame being made, as web_host.cpp's clock last read it.
extern PageFrame frame_being_made;
