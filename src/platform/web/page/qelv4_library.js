// The page's side of the calls the show makes (page_calls.h). Each one hands
// over to the page controller of page.js, which the page passes in as
// Module.page; the two that wait return to the browser until it answers.
mergeInto(LibraryManager.library, {
  qelv4_page_title: function (text) {
    Module['page'].setTitle(UTF8ToString(text));
  },
  qelv4_page_draw: function (pixels, x, y, width, height, frame) {
    var at = frame >> 2;
    Module['page'].draw(HEAPU8.buffer, pixels, x, y, width, height,
      { tick: HEAPU32[at], order: HEAP32[at + 1], row: HEAP32[at + 2], mono: HEAP32[at + 3] });
  },
  qelv4_page_wait_start: function (rate) {
    return Asyncify.handleSleep(function (wakeUp) {
      Module['page'].waitStart(rate).then(function (sound) { wakeUp(sound ? 1 : 0); });
    });
  },
  qelv4_page_no_sound_reason: function (text, size) {
    stringToUTF8(Module['page'].noSoundReason(), text, size);
  },
  qelv4_page_wait_frame: function () {
    return Asyncify.handleSleep(function (wakeUp) {
      Module['page'].nextFrame(function (end) { wakeUp(end ? 1 : 0); });
    });
  },
  qelv4_page_show_ended: function () {
    Module['page'].showEnded();
  },
  qelv4_audio_start: function (blockFrames, blocks) {
    Module['page'].audio.start(blockFrames, blocks);
  },
  qelv4_audio_block: function (sequence, frames) {
    var audio = Module['page'].audio;
    var first = frames >> 1;
    audio.block(sequence, HEAP16.slice(first, first + audio.blockFrames * 2));
  },
  qelv4_audio_frames_heard: function () {
    return Module['page'].audio.framesHeard();
  },
  qelv4_audio_stop: function () {
    Module['page'].audio.stop();
  },
});
