// An endless zoom into a Koch-type curve. The curve is a list of straight
// segments in world units; each frame magnifies the view around the world
// origin (pixel 160, 100), draws every visible segment, drops the ones that
// left the screen and splits visible ones that grew past a threshold, so
// only the part on screen is ever refined.
#pragma once

#include <cstdint>

struct Segment {
  float x, y;    // start point
  float dx, dy;  // start to end
};

// An owning, doubly linked list of segments. Insertion before a node and
// removal of the node being visited keep a forward walk valid.
class KochCurve {
 public:
  struct Node {
    Segment segment;
    Node* prev;
    Node* next;
  };

  KochCurve() = default;
  KochCurve(const KochCurve&) = delete;
  KochCurve& operator=(const KochCurve&) = delete;
  ~KochCurve() { clear(); }

  Node* first() const { return head_; }
  int count() const { return count_; }
  void push_back(const Segment& s) { insert_before(nullptr, s); }
  // Inserts before `pos` (at the end when pos is null).
  void insert_before(Node* pos, const Segment& s);
  // Removes `pos` and returns the node that followed it.
  Node* erase(Node* pos);
  void clear();

 private:
  Node* head_ = nullptr;
  Node* tail_ = nullptr;
  int count_ = 0;
};

// Starts the curve as its two initial segments (a T around the origin).
void koch_init();
// Draws one frame; `order` and `row` are the music position being heard
// (the picture dims over the first 32 rows of order 20).
void koch_effect(uint32_t* frame, uint32_t now, int order, int row);
// Bresenham from (x1, y1) to (x2, y2) inclusive; writes `value` at every
// point with xmin <= x < xmax and ymin <= y < ymax.
void draw_line_solid(int x1, int y1, int x2, int y2, int xmin, int ymin, int xmax, int ymax,
                     uint32_t value, int stride, uint32_t* pixels);

// Back to the state before koch_init (tests and offline tools only).
void koch_reset();
KochCurve& koch_curve();
// Squared pixel length above which a visible segment is split.
int koch_split_threshold(int32_t elapsed_ms);
float koch_zoom();
