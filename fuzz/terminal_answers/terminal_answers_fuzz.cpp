// Whatever comes back from the terminal, the reader stays inside the bytes,
// every byte is either part of an answer or typed, and nothing it keeps to
// write back later (palette entries, the title) can end or leave the
// sequence it is written in. The keyboard's classifier agrees on what is an
// answer and never counts more status reports than could fit.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/posix/terminal/keyboard.h"
#include "platform/shared/terminal_query.h"

namespace {

void check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "broken: %s\n", what);
  std::abort();
}

bool printable(const std::string& text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) == 0x7f) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const size_t length = answer_length(bytes);
  check(length <= size, "answer longer than the bytes");
  check(length == 0 || !unfinished_answer(bytes), "a whole answer taken for a cut-off one");

  const TerminalAnswers answers = read_answers(bytes);
  check(answers.typed.size() + answers.unfinished.size() <= size, "more bytes out than in");
  check(answers.unfinished.empty() || bytes.substr(size - answers.unfinished.size()) == answers.unfinished,
        "the unfinished answer is not the end of the bytes");
  for (const std::string& entry : answers.palette) check(printable(entry) && entry.size() <= 64, "palette entry");
  check(printable(answers.title), "title");
  check(answers.area_rows >= 0 && answers.area_columns >= 0 && answers.area_height >= 0 && answers.area_width >= 0,
        "negative text area");

  for (const char* choice : {static_cast<const char*>(nullptr), "16", "256", "truecolor"}) {
    const TerminalEnvironment environment{"xterm", nullptr, nullptr, choice, nullptr};
    const TerminalFeatures features = choose_features(environment, answers, 80, 50);
    if (features.set_palette)
      for (const std::string& entry : features.saved_palette) check(!entry.empty() && printable(entry), "saved");
    check(printable(features.saved_title), "saved title");
  }

  std::string unfinished;
  int reports = 0;
  const KeyInput input = classify_input(bytes.data(), static_cast<int>(size), &unfinished, &reports);
  check(reports >= 0 && static_cast<size_t>(reports) * 4 <= size, "status reports");
  check(unfinished.size() <= size, "unfinished");
  check(input != KeyInput::terminal_gone, "bytes read as a hang-up");
  // Bytes that are all answers are no key.
  if (answers.typed.empty() && answers.unfinished.empty()) check(input == KeyInput::none, "answers read as a key");
  return 0;
}
