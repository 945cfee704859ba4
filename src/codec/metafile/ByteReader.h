#pragma once
// Little-endian reading inside one stretch of a metafile. Every read is
// checked: a record that claims more than it holds is a malformed picture, so
// running past the end throws instead of reading the neighbour's bytes.

#include <QtGlobal>
#include <cstddef>
#include <cstdint>

#include "forms/RuntimeError.h"

namespace codec::wmf {

[[noreturn]] inline void throwInvalid() {
  throw forms::RuntimeError(forms::ErrInvalidPicture, QStringLiteral("Immagine non valida"));
}

[[noreturn]] inline void throwOutOfMemory() {
  throw forms::RuntimeError(forms::ErrOutOfMemory, QStringLiteral("Memoria insufficiente"));
}

class ByteReader {
 public:
  ByteReader(const uchar* data, size_t size) : data_(size ? data : nullptr), size_(data ? size : 0) {}

  size_t remaining() const { return size_ - pos_; }
  bool has(size_t count) const { return count <= remaining(); }
  void need(size_t count) const {
    if (!has(count)) throwInvalid();
  }

  uint8_t u8() {
    need(1);
    return data_[pos_++];
  }
  uint16_t u16() {
    need(2);
    const uint16_t v = uint16_t(data_[pos_] | (data_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
  }
  int16_t s16() { return int16_t(u16()); }
  uint32_t u32() {
    need(4);
    const uint32_t v = uint32_t(data_[pos_]) | uint32_t(data_[pos_ + 1]) << 8 |
                       uint32_t(data_[pos_ + 2]) << 16 | uint32_t(data_[pos_ + 3]) << 24;
    pos_ += 4;
    return v;
  }
  int32_t s32() { return int32_t(u32()); }

  // The next `count` bytes, consumed.
  const uchar* take(size_t count) {
    need(count);
    const uchar* p = data_ + pos_;
    pos_ += count;
    return p;
  }
  void skip(size_t count) { take(count); }

  // Everything not read yet, as a reader of its own; consumes nothing.
  ByteReader rest() const { return remaining() ? ByteReader(data_ + pos_, remaining()) : ByteReader(nullptr, 0); }
  const uchar* current() const { return remaining() ? data_ + pos_ : nullptr; }

 private:
  const uchar* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace codec::wmf
