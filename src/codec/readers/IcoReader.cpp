// Icons: the largest, then deepest, image of the directory. Sizes and depths
// are taken from each image's own header, not from the directory, whose
// fields writers often leave at zero or get wrong.

#include "codec/readers/BmpReader.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace codec {

using namespace detail;

namespace {

// An entry the directory lists, described from its own header.
struct Candidate {
  const uchar* data = nullptr;
  size_t size = 0;
  bool png = false;
  qint64 area = 0;
  int depth = 0;
};

bool describePng(const uchar* p, size_t size, Candidate& c) {
  if (size < 33 || std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) != 0) return false;
  static constexpr int kChannels[] = {1, 0, 3, 1, 2, 0, 4};
  const int colourType = p[25];
  if (colourType > 6 || kChannels[colourType] == 0) return false;
  const uint32_t w = be32(p + 16), h = be32(p + 20);
  if (w > INT32_MAX || h > INT32_MAX) return false;
  c.png = true;
  c.area = qint64(w) * h;
  c.depth = p[24] * kChannels[colourType];
  return true;
}

// The length of a bitmap entry: its pixels and mask as its own header gives
// them, when the directory says less or more than the file holds, and the
// file holds what the header gives (writers get the directory's length
// wrong, not the header); otherwise the directory's length, where the file
// holds that.
std::optional<size_t> dibEntryLength(const uchar* p, uint64_t listed, uint64_t available) {
  try {
    const BmpLayout l = parseBmpLayout(p, size_t(available), BmpKind::Icon, false);
    const uint64_t maskBytes = ((uint64_t(l.width) + 31) / 32) * 4 * uint64_t(l.height);
    const uint64_t needed = l.pixelOffset + l.pixelBytes + maskBytes;
    if ((needed > listed || listed > available) && needed <= available) return size_t(needed);
  } catch (const forms::RuntimeError&) {
  }
  if (listed <= available) return size_t(listed);
  return std::nullopt;
}

bool describeDib(const uchar* p, size_t size, Candidate& c) {
  try {
    const BmpLayout layout = parseBmpLayout(p, size, BmpKind::Icon, false);
    c.area = qint64(layout.width) * layout.height;
    c.depth = layout.bitCount;
  } catch (const forms::RuntimeError&) {
    return false;
  }
  return true;
}

QImage decodeDibIcon(const BmpLayout& l, const uchar* data, size_t size, const ReadLimits& limits) {
  if (!fits(l.pixelOffset, l.pixelBytes, size)) throwInvalidPicture();
  checkPictureSize(l.width, l.height, limits);
  QImage image = allocatePicture(l.width, l.height);
  const uchar* pixels = data + l.pixelOffset;
  bool alpha = false;
  for (int y = 0; y < l.height; ++y) {
    const uchar* src = pixels + uint64_t(l.fileRow(y)) * l.stride;
    if (!convertBmpRow(l, src, reinterpret_cast<uint32_t*>(image.scanLine(y)))) throwInvalidPicture();
    if (l.bitCount == 32 && !alpha)
      for (int x = 0; x < l.width && !alpha; ++x) alpha = src[4 * x + 3] != 0;
  }
  if (alpha) {
    // Deep icons carry straight alpha, and then the AND mask is only a fallback for old systems.
    for (int y = 0; y < l.height; ++y) {
      const uchar* src = pixels + uint64_t(l.fileRow(y)) * l.stride;
      auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
      for (int x = 0; x < l.width; ++x) row[x] = uint32_t(src[4 * x + 3]) << 24 | (row[x] & 0xffffffu);
    }
    image.reinterpretAsFormat(QImage::Format_ARGB32);
    return finishPicture(std::move(image));
  }
  // Pixels the AND mask sets are transparent; the colour under them (which
  // would invert the screen) is ignored.
  const uint64_t maskStride = ((uint64_t(l.width) + 31) / 32) * 4;
  const uint64_t maskOffset = l.pixelOffset + l.pixelBytes;
  if (!fits(maskOffset, maskStride * uint64_t(l.height), size)) return image;  // no mask: opaque
  for (int y = 0; y < l.height; ++y) {
    const uchar* mask = data + maskOffset + uint64_t(l.fileRow(y)) * maskStride;
    auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
    for (int x = 0; x < l.width; ++x)
      if ((mask[x >> 3] >> (7 - (x & 7))) & 1) row[x] = 0;
  }
  image.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
  return finishPicture(std::move(image));
}

}  // namespace

QImage readIco(const uchar* d, size_t size, PictureInfo* info, const ReadLimits& limits) {
  // Type 1 is an icon, 2 a cursor: the same directory, with a hot spot where
  // icons keep planes and depth.
  if (size < 6 || le16(d) != 0 || (le16(d + 2) != 1 && le16(d + 2) != 2)) throwInvalidPicture();
  const unsigned count = le16(d + 4);
  if (count == 0 || !fits(6, uint64_t(count) * 16, size)) throwInvalidPicture();

  std::vector<Candidate> candidates;
  for (unsigned i = 0; i < count; ++i) {
    const uchar* e = d + 6 + i * 16;
    const uint32_t bytes = le32(e + 8), offset = le32(e + 12);
    if (offset >= size) continue;
    Candidate c;
    c.data = d + offset;
    if (fits(offset, bytes, size) && describePng(c.data, bytes, c)) {
      c.size = bytes;
    } else {
      const auto length = dibEntryLength(c.data, bytes, size - offset);
      if (!length || !describeDib(c.data, *length, c)) continue;
      c.size = *length;
    }
    candidates.push_back(c);
  }
  if (candidates.empty()) throwInvalidPicture();
  // Largest, then deepest; the first listed among equals.
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return a.area != b.area ? a.area > b.area : a.depth > b.depth;
  });

  // An entry whose pixels cannot be decoded gives way to the next best. A few
  // tries only, each of another image: a directory can list thousands of
  // entries pointing at broken images, and each try may cost a whole decode.
  constexpr size_t kMaxTries = 4;
  std::optional<forms::RuntimeError> firstError;
  std::vector<const Candidate*> failed;
  for (const Candidate& c : candidates) {
    if (failed.size() == kMaxTries) break;
    auto same = [&](const Candidate* f) { return f->data == c.data && f->size == c.size; };
    if (std::any_of(failed.begin(), failed.end(), same)) continue;
    try {
      QImage image;
      if (c.png) {
        PictureInfo pngInfo;
        image = readPng(c.data, c.size, &pngInfo, limits);
      } else {
        image = decodeDibIcon(parseBmpLayout(c.data, c.size, BmpKind::Icon), c.data, c.size, limits);
      }
      if (info) *info = PictureInfo{ImageFormat::Ico, image.width(), image.height(), c.depth, 96};
      return image;
    } catch (const forms::RuntimeError& e) {
      if (!firstError) firstError = e;
      failed.push_back(&c);
    }
  }
  throw *firstError;
}

}  // namespace codec
