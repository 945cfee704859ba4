#pragma once
// Helpers the decoders share: bounded byte access, the failures they raise,
// the one way a picture is allocated, and the one way it is handed back.

#include "codec/readers/Readers.h"
#include "forms/RuntimeError.h"

#include <QImage>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>

namespace codec::detail {

// Failures are told in the program's language, and name the format where
// the reader knows it. throwInvalidPicture says "damaged" without a name; the
// dispatch that chose the reader adds it (see readPicture).
[[noreturn]] void throwInvalidPicture();
[[noreturn]] void throwOutOfMemory();
[[noreturn]] void throwDamaged(ImageFormat format);
// A file of a known format in a variant the program does not read; `what`
// says which, in Italian ("PSD a 32 bit").
[[noreturn]] void throwUnsupported(const QString& what);
// Rethrows a reader's unnamed "damaged" as damaged in the given format;
// returns for any other failure, which the caller then rethrows as it is.
void nameDamaged(const forms::RuntimeError& e, ImageFormat format);
// The format a sniffed content is read as.
ImageFormat formatOf(Content content);

// Refuses sizes that are not positive (invalid) or whose 32-bit picture would
// not fit the limits (out of memory). Takes 64-bit values so that a header's
// raw numbers can be passed before anything is multiplied.
void checkPictureSize(qint64 width, qint64 height, const ReadLimits& limits);

// The size a file's first bytes declare, for PNG, GIF and JPEG (when its
// frame header lies within them): lets a picture beyond the limits be refused
// before the whole file is read in. False when they do not tell.
bool declaredSize(const uchar* head, size_t size, qint64* width, qint64* height);

// A new opaque RGB32 picture, contents undefined: it may hold an earlier
// picture's pixels, so decoders write every pixel. Large pictures reuse the
// pages of the last large picture freed (see ReadCommon.cpp), which keeps
// page-fault cost out of opening one photo after another. Throws
// out-of-memory when it cannot be had.
QImage allocatePicture(int width, int height);

// Raw bytes of a whole file, uninitialised: zero-filling megabytes only to
// overwrite them shows in the time to open a photo.
class ByteBuffer {
 public:
  explicit ByteBuffer(size_t size);  // throws out-of-memory
  ~ByteBuffer();
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  uchar* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  uchar* data_ = nullptr;
  size_t size_ = 0;
};

// A new picture, as allocatePicture gives it, for a decoder to fill. While
// the decoder writes, the pages of a large one are faulted in on another
// core, so that decoding never waits for the kernel to clear memory; small
// pictures and recycled pages, which are already there, need none of it.
// Stops and waits when destroyed.
class NewPicture {
 public:
  NewPicture(int width, int height);  // throws out-of-memory
  ~NewPicture();
  NewPicture(const NewPicture&) = delete;
  NewPicture& operator=(const NewPicture&) = delete;

  QImage image;

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Stored 8-bit R, G, B samples into a row of opaque pixels. The row is
// written past the cache, as a picture is far larger than it.
void widenRgbRow(const uchar* in, uint32_t width, uint32_t* out);

// Every decoder returns its picture through finishPicture (Readers.h), never
// flattening transparency itself.

inline uint16_t le16(const uchar* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t le32(const uchar* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
inline uint16_t be16(const uchar* p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t be32(const uchar* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]); }

// True when [offset, offset + length) lies within a buffer of `size` bytes,
// without overflowing on hostile values.
inline bool fits(uint64_t offset, uint64_t length, uint64_t size) {
  return offset <= size && length <= size - offset;
}

}  // namespace codec::detail
