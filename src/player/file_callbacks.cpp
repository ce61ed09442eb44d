#include "player/song.h"

namespace {

FileCallbacks registered_callbacks{};
bool callbacks_complete = false;

}  // namespace

void set_file_callbacks(FileOpenFn open, FileCloseFn close, FileReadFn read, FileSeekFn seek,
                        FileTellFn tell) {
  // A partial set would let the loader open a file it cannot read or close,
  // so one missing routine clears them all.
  if (open && close && read && seek && tell) {
    registered_callbacks = FileCallbacks{open, close, read, seek, tell};
    callbacks_complete = true;
  } else {
    registered_callbacks = FileCallbacks{};
    callbacks_complete = false;
  }
}

const FileCallbacks* file_callbacks() { return callbacks_complete ? &registered_callbacks : nullptr; }
