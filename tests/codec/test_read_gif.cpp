// GIF files made with giflib.

#include "ExpectPicture.h"
#include "Fixtures.h"
#include "codec/CodecImage.h"
#include "codec/read_picture.h"

using namespace fixtures;
using codec::ImageFormat;

TEST(ReadGif, FirstFrameOnlyTransparencyOntoWhite) {
  GifFrame first;
  first.left = 1, first.top = 1, first.width = 2, first.height = 2, first.transparent = 3;
  first.indices = {0, 3, 1, 2};
  GifFrame second;  // would paint everything red
  second.width = 4, second.height = 3, second.indices.assign(12, 0);
  const QByteArray bytes = encodeGif(4, 3, {0xff0000, 0x00ff00, 0x0000ff, 0x000000}, {first, second});
  QTemporaryDir dir;
  expectPicture(writeFile(dir, QStringLiteral("a.gif"), bytes), ImageFormat::Gif, 4, 3, 8, 96,
                {{1, 1, 0xff0000}, {2, 1, 0xffffff}, {1, 2, 0x00ff00}, {2, 2, 0x0000ff}, {0, 0, 0xffffff},
                 {3, 2, 0xffffff}});
}

TEST(ReadGif, InterlacedRowsWithLocalColourMap) {
  GifFrame f;
  f.width = 1, f.height = 10, f.interlace = true, f.colours = greys16();
  for (uint8_t y = 0; y < 10; ++y) f.indices.push_back(y);
  QTemporaryDir dir;
  std::vector<Px> expected;
  for (int y = 0; y < 10; ++y) expected.push_back({0, y, uint32_t(y) * 0x111111u});
  expectPicture(writeFile(dir, QStringLiteral("i.gif"), encodeGif(1, 10, {}, {f})), ImageFormat::Gif, 1, 10, 8, 96,
                expected);
}

namespace {

// A GIF without any colour table, which giflib will not write: LZW data of
// 9-bit literal codes only (clear, the indices, end), enough for a few pixels.
QByteArray gifWithoutColourTable(int w, int h, const std::vector<uint8_t>& indices) {
  QByteArray out("GIF89a");
  put16(out, uint32_t(w)), put16(out, uint32_t(h));
  out.append(3, '\0');  // no global table, background 0, no aspect
  out.append(',');
  put16(out, 0), put16(out, 0), put16(out, uint32_t(w)), put16(out, uint32_t(h));
  out.append('\0');  // no local table, not interlaced
  out.append(char(8));
  std::vector<uint16_t> codes{256};
  codes.insert(codes.end(), indices.begin(), indices.end());
  codes.push_back(257);
  QByteArray data;
  uint32_t bits = 0, held = 0;
  for (uint16_t c : codes) {
    bits |= uint32_t(c) << held;
    for (held += 9; held >= 8; held -= 8, bits >>= 8) data.append(char(bits & 0xff));
  }
  if (held) data.append(char(bits & 0xff));
  out.append(char(data.size()));
  out += data;
  out.append('\0');
  out.append(';');
  return out;
}

}  // namespace

TEST(ReadGif, NoColourTableShowsIndicesAsGrey) {
  QTemporaryDir dir;
  expectPicture(writeFile(dir, QStringLiteral("n.gif"), gifWithoutColourTable(2, 2, {0, 1, 128, 255})),
                ImageFormat::Gif, 2, 2, 8, 96, {{0, 0, 0x000000}, {1, 0, 0x010101}, {0, 1, 0x808080}, {1, 1, 0xffffff}});
}
