// GIF files made with giflib.

#include "ExpectPicture.h"
#include "Fixtures.h"
#include "codec/CodecImage.h"
#include "codec/readers/Readers.h"
#include "forms/RuntimeError.h"

#include <map>
#include <utility>

using namespace fixtures;
using codec::ImageFormat;

// Outside the first frame of a file with transparency there is nothing: transparent.
TEST(ReadGif, FirstFrameOnlyTransparencyKept) {
  GifFrame first;
  first.left = 1, first.top = 1, first.width = 2, first.height = 2, first.transparent = 3;
  first.indices = {0, 3, 1, 2};
  GifFrame second;  // would paint everything red
  second.width = 4, second.height = 3, second.indices.assign(12, 0);
  const QByteArray bytes = encodeGif(4, 3, {0xff0000, 0x00ff00, 0x0000ff, 0x000000}, {first, second});
  QTemporaryDir dir;
  expectPicture(writeFile(dir, QStringLiteral("a.gif"), bytes), ImageFormat::Gif, 4, 3, 8, 96,
                {{1, 1, 0xff0000}, {2, 1, 0, 0}, {1, 2, 0x00ff00}, {2, 2, 0x0000ff}, {0, 0, 0, 0}, {3, 2, 0, 0}});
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

// A colour table in the file's own form: its size is a power of two from 2
// to 256, the unused tail black.
QByteArray colourTable(const std::vector<uint32_t>& colours, uint8_t* sizeField) {
  int bits = 1;
  while ((size_t(1) << bits) < colours.size()) ++bits;
  *sizeField = uint8_t(0x80 | (bits - 1));
  QByteArray out(3 << bits, '\0');
  for (size_t i = 0; i < colours.size(); ++i) {
    out[int(3 * i)] = char(colours[i] >> 16), out[int(3 * i + 1)] = char(colours[i] >> 8);
    out[int(3 * i + 2)] = char(colours[i]);
  }
  return out;
}

// A GIF written byte by byte, for what giflib will not write: no colour table
// at all, or indices past the table (giflib masks them to the table's depth).
// The LZW data is 9-bit literal codes only (clear, the indices, end), enough
// for a few pixels.
QByteArray gifByHand(int w, int h, const std::vector<uint8_t>& indices, const std::vector<uint32_t>& global = {},
                     const std::vector<uint32_t>& local = {}, int transparent = -1) {
  QByteArray out("GIF89a");
  put16(out, uint32_t(w)), put16(out, uint32_t(h));
  uint8_t flags = 0;
  const QByteArray globalTable = global.empty() ? QByteArray() : colourTable(global, &flags);
  out.append(char(flags));
  out.append(2, '\0');  // background 0, no aspect
  out += globalTable;
  if (transparent >= 0) {
    out.append("\x21\xf9\x04\x01\x00\x00", 6);
    out.append(char(transparent));
    out.append('\0');
  }
  out.append(',');
  put16(out, 0), put16(out, 0), put16(out, uint32_t(w)), put16(out, uint32_t(h));
  flags = 0;  // not interlaced
  const QByteArray localTable = local.empty() ? QByteArray() : colourTable(local, &flags);
  out.append(char(flags));
  out += localTable;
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
  expectPicture(writeFile(dir, QStringLiteral("n.gif"), gifByHand(2, 2, {0, 1, 128, 255})),
                ImageFormat::Gif, 2, 2, 8, 96, {{0, 0, 0x000000}, {1, 0, 0x010101}, {0, 1, 0x808080}, {1, 1, 0xffffff}});
}

// Writers do leave indices past a short colour table. Such a pixel shows
// black, the table taken as padded with black to 256 entries, and the rest of
// the picture as usual; a local table replaces the global one, so its short
// tail is not filled from the global table either.
TEST(ReadGif, IndexPastTheColourTableShowsBlack) {
  const uint32_t red = 0xff0000, green = 0x00ff00, blue = 0x0000ff, white = 0xffffff;
  struct Case {
    const char* name;
    QByteArray bytes;
    std::vector<Px> expected;
  };
  const std::vector<Case> cases{
      {"global table of two", gifByHand(2, 2, {0, 1, 2, 255}, {red, green}),
       {{0, 0, red}, {1, 0, green}, {0, 1, 0}, {1, 1, 0}}},
      {"transparent index past the table is still transparent", gifByHand(2, 2, {3, 2, 1, 0}, {red, green}, {}, 3),
       {{0, 0, 0, 0}, {1, 0, 0}, {0, 1, green}, {1, 1, red}}},
      {"short local table over a longer global one",
       gifByHand(2, 2, {0, 1, 2, 3}, {red, green, blue, white}, {blue, red}),
       {{0, 0, blue}, {1, 0, red}, {0, 1, 0}, {1, 1, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    expectPicture(writeFile(dir, QStringLiteral("p.gif"), c.bytes), ImageFormat::Gif, 2, 2, 8, 96, c.expected);
  }
}

namespace {

// A GIF of greys (index i is grey level i) whose LZW codes start at a
// minimum code size of our choosing, coded by a real LZW encoder: table
// codes, growing code widths, a full table that stops growing. `keep`
// cuts the coded bytes short.
QByteArray greyGifWithCodeSize(int w, int h, const std::vector<uint16_t>& indices, int minCodeSize,
                               size_t keep = SIZE_MAX) {
  QByteArray out("GIF89a");
  put16(out, uint32_t(w)), put16(out, uint32_t(h));
  out.append(char(0x87)), out.append(2, '\0');  // a global table of 256
  for (int i = 0; i < 256; ++i) out.append(3, char(i));
  out.append(',');
  put16(out, 0), put16(out, 0), put16(out, uint32_t(w)), put16(out, uint32_t(h));
  out.append('\0');
  out.append(char(minCodeSize));
  const int clear = 1 << minCodeSize, end = clear + 1;
  int next = clear + 2, width = minCodeSize + 1;
  QByteArray data;
  uint32_t bits = 0;
  int held = 0;
  auto writeCode = [&](int code) {
    // The reader widens its codes once its table reaches the next power of
    // two, one entry behind this table.
    while (next - 1 >= (1 << width) && width < 12) ++width;
    bits |= uint32_t(code) << held;
    for (held += width; held >= 8; held -= 8, bits >>= 8) data.append(char(bits & 0xff));
  };
  writeCode(clear);
  std::map<std::pair<int, int>, int> table;
  int prefix = indices[0];
  for (size_t i = 1; i < indices.size(); ++i) {
    const auto found = table.find({prefix, indices[i]});
    if (found != table.end()) {
      prefix = found->second;
      continue;
    }
    writeCode(prefix);
    if (next < 4096) table[{prefix, indices[i]}] = next++;
    prefix = indices[i];
  }
  writeCode(prefix);
  writeCode(end);
  if (held) data.append(char(bits & 0xff));
  data.truncate(qsizetype(std::min<size_t>(keep, size_t(data.size()))));
  for (qsizetype at = 0; at < data.size(); at += 255) {
    const QByteArray block = data.mid(at, 255);
    out.append(char(block.size()));
    out += block;
  }
  out.append('\0');
  out.append(';');
  return out;
}

}  // namespace

// Some writers store 8-bit frames with LZW codes that start wider than 9
// bits; giflib refuses them, the common decoders show them.
TEST(ReadGif, WideStartingCodesAreRead) {
  const int w = 64, h = 64;
  std::vector<uint16_t> indices;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) indices.push_back(uint16_t((x / 4 + y * 3) % 256));
  auto expected = [&](const std::vector<QPoint>& at) {
    std::vector<Px> px;
    for (QPoint p : at) px.push_back({p.x(), p.y(), uint32_t(indices[size_t(p.y() * w + p.x())]) * 0x010101u});
    return px;
  };
  const std::vector<QPoint> spread = {{0, 0}, {63, 0}, {17, 9}, {40, 33}, {0, 63}, {63, 63}};
  QTemporaryDir dir;
  for (int codeSize : {8, 9, 10, 11}) {
    SCOPED_TRACE(codeSize);
    expectPicture(writeFile(dir, QStringLiteral("w.gif"), greyGifWithCodeSize(w, h, indices, codeSize)),
                  ImageFormat::Gif, w, h, 8, 96, expected(spread));
  }
  // Codes that stop short leave the rest of the frame in the first colour.
  const QByteArray cut = greyGifWithCodeSize(w, h, indices, 10, 100);
  std::vector<Px> partial = expected({{0, 0}, {63, 0}});
  partial.push_back({63, 63, 0});
  expectPicture(writeFile(dir, QStringLiteral("c.gif"), cut), ImageFormat::Gif, w, h, 8, 96, partial);
  // Twelve bits leave no room for the clear code: not a GIF.
  QByteArray tooWide = greyGifWithCodeSize(4, 1, {1, 2, 3, 4}, 8);
  tooWide[13 + 768 + 10] = 12;
  EXPECT_THROW(codec::readPicture(reinterpret_cast<const uchar*>(tooWide.constData()), size_t(tooWide.size()), nullptr),
               forms::RuntimeError);
}
