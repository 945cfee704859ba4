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
