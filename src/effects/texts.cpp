/*
 * Supplies the scrollers' texts: the invitation is padded to its fixed length during compilation
 * and exposed by reference, while the credits are a plain table of lines.
 */
#include "effects/texts.h"

#include <cstddef>
#include <string_view>

namespace {

constexpr std::string_view invitation_message =
    "QELV4 - THE MODERN WAY    YOU ARE INVITED TO THE FOURTH PSEUDOANNUAL INTERNATIONAL QELV  -  "
    "CHECK OUT THE FULL INFORMATION FROM QELV4 WEBSITE AT "
    "HTTP://QELV4.EXAMPLE.ORG/"
    "  -  IF YOU DON'T CONTRIBUTE, YOU OBVIOUSLY CAN'T DO IT IN TEXTMODE!";

// With 20-pixel cells the first letter starts at x = 400, so it enters the 320-pixel canvas after
// 80 pixels, about 1.3 s at 16 ms each.
constexpr int leading_spaces = 20;
// A message grown too long stops the build here; raise invitation_text_length with it.
static_assert(leading_spaces + invitation_message.size() <= invitation_text_length);

// A function cannot return a bare array, so the struct carries it.
struct PaddedText {
  char text[invitation_text_length + 1];
};

constexpr PaddedText padded_invitation() {
  PaddedText padded{};
  // Spaces go in first, so whatever the message doesn't overwrite remains as padding at both ends.
  for (int i = 0; i < invitation_text_length; ++i) padded.text[i] = ' ';
  for (size_t i = 0; i < invitation_message.size(); ++i) {
    padded.text[leading_spaces + i] = invitation_message[i];
  }
  padded.text[invitation_text_length] = '\0';
  return padded;
}

constexpr PaddedText invitation_storage = padded_invitation();

}  // namespace

const char (&invitation_text)[invitation_text_length + 1] = invitation_storage.text;

// Keep the count equal to end_text_lines: surplus entries don't compile, but absent ones become
// null pointers that end_scroller would pass on for drawing.
const char* const end_text[end_text_lines] = {
    "NORB 2001-2002",
    "",
    "QELV4 INVITATION",
    "",
    "A.K.A. SUVANTO",
    "LAMPIMARJAKKO",
    "",
    // Greetings to groups of our own invention, in words and letters that
    // still read at four pixels to a cell.
    "PIXEL POSSE",
    "CURSOR OTTERS",
    "ORCA FLEET",
    "ASCII BADGERS",
    "SALTY LABS",
    "BYTE PATROL",
    "ROYAL TEAPOTS",
    "SLEEPY SEALS",
    "CHARSET CAFE",
    "",
    "",
    "EFFECTS YOU SAW:",
    "",
    "CELL AUTOMATON",
    "SIERPINSKI",
    "FRACTAL",
    "",
    "SPINNING LOGOS",
    "",
    "LIGHT REFRACTION",
    "VOXEL CYLINDER",
    "",
    "BURNING SHIP",
    "FRACTAL ZOOMER",
    "",
    "REAL PHYSICS",
    "SIMULATOR",
    "",
    "KOCH CURVE",
    "FRACTAL ZOOMER",
    "",
    "ENDING SCROLLER",
    "",
    "2.7MB MODULE",
    "",
    "",
    "NORB HALLITSEE",
    "TEKSTIMOODIAKIN",
};
