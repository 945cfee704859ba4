#pragma once
// Scroll bars whose range may run below their minimum of 0: the program keeps
// the maximum it computed (negative when the picture is smaller than the
// viewport) while the bar itself never offers anything but 0 then.
//
// The scroll and pan figures are 16-bit numbers while both sides of the work
// image fit 16 bits, overflow failures included, as they have always been;
// for a larger picture they are 32-bit, so that the bars and the pan reach
// its far edges.

#include <QScrollBar>
#include <cstdint>

int32_t ScrollMax(const QScrollBar* bar);
void SetScrollMax(QScrollBar* bar, int32_t max);

class ScrollNumbers {
 public:
  explicit ScrollNumbers(bool wide) : wide_(wide) {}
  // For a picture of this size (in pixels).
  static ScrollNumbers forPicture(double width, double height);

  bool wide() const { return wide_; }
  // Nearest integer, halves to even; forms::RuntimeError(6) outside the range.
  int32_t round(double value) const;
  int32_t add(int32_t a, int32_t b) const;
  int32_t sub(int32_t a, int32_t b) const;

 private:
  bool wide_;
};
