/*
 * Fills a title from the demo generator, reseeded by the tick.
 */
#include "host/console.h"

#include "picture/rand.h"

void build_random_title(char* title, unsigned tick_ms) {
  demo_srand(tick_ms);
  for (int i = 0; i < 80; ++i) title[i] = static_cast<char>('A' + (demo_rand() & 0x31));
  title[80] = '\0';
}
