// JPEG files made with libjpeg: colour spaces, resolution and orientation.

#include "ExpectPicture.h"
#include "Fixtures.h"
#include "codec/CodecImage.h"
#include "codec/read_picture.h"

#include <functional>

using namespace fixtures;
using codec::ImageFormat;

namespace {

// Quadrants red, green / blue, white, so that orientation shows.
void quadrants(int x, int y, uint8_t* px) {
  const bool right = x >= 8, bottom = y >= 8;
  const uint32_t c = bottom ? (right ? 0xffffff : 0x0000ff) : (right ? 0x00ff00 : 0xff0000);
  px[0] = uint8_t(c >> 16), px[1] = uint8_t(c >> 8), px[2] = uint8_t(c);
}

const std::vector<Px> kQuadrants = {{3, 3, 0xff0000}, {12, 3, 0x00ff00}, {3, 12, 0x0000ff}, {12, 12, 0xffffff}};

QByteArray exifWithResolution(uint32_t numerator, uint16_t unit) {
  QByteArray e("Exif\0\0", 6);
  e.append("II");
  put16(e, 42);
  put32(e, 8);
  put16(e, 2);  // entries
  put16(e, 0x011A), put16(e, 5), put32(e, 1), put32(e, 38);
  put16(e, 0x0128), put16(e, 3), put32(e, 1), put32(e, unit);
  put32(e, 0);  // no next directory
  put32(e, numerator), put32(e, 1);
  return e;
}

}  // namespace

TEST(ReadJpeg, ColourGreyCmykAndResolution) {
  struct Case {
    const char* name;
    JpegOptions options;
    std::function<void(int, int, uint8_t*)> pixel;
    int depth;
    double dpi;
    std::vector<Px> pixels;
  };
  JpegOptions progressive;
  progressive.progressive = true, progressive.densityUnit = 2, progressive.density = 100;
  JpegOptions dpi300;
  dpi300.densityUnit = 1, dpi300.density = 300;
  JpegOptions grey;
  grey.space = JCS_GRAYSCALE, grey.components = 1;
  JpegOptions cmyk;
  cmyk.space = JCS_CMYK, cmyk.components = 4;
  JpegOptions plainCmyk = cmyk;
  plainCmyk.adobeMarker = false;
  JpegOptions exif;
  exif.app1 = exifWithResolution(72, 2);
  const Case cases[] = {
      {"baseline, JFIF dpi", dpi300, quadrants, 24, 300, kQuadrants},
      {"progressive, dots per cm", progressive, quadrants, 24, 254, kQuadrants},
      {"greyscale", grey, [](int, int y, uint8_t* p) { p[0] = y < 8 ? 0x80 : 0x20; }, 8, 96,
       {{3, 3, 0x808080}, {3, 12, 0x202020}}},
      // Adobe stores inverted inks: 255, 0, 0, 255 is no cyan, full magenta and yellow, no black.
      {"CMYK, Adobe inverted", cmyk, [](int, int, uint8_t* p) { p[0] = 255, p[1] = 0, p[2] = 0, p[3] = 255; }, 32, 96,
       {{3, 3, 0xff0000}}},
      {"CMYK, plain inks", plainCmyk, [](int, int, uint8_t* p) { p[0] = 0, p[1] = 0, p[2] = 255, p[3] = 0; }, 32, 96,
       {{3, 3, 0xffff00}}},
      {"Exif resolution without JFIF density", exif, quadrants, 24, 72, kQuadrants},
  };
  QTemporaryDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QByteArray bytes = encodeJpeg(16, 16, c.options, c.pixel);
    expectPicture(writeFile(dir, QStringLiteral("p.jpg"), bytes), ImageFormat::Jpeg, 16, 16, c.depth, c.dpi, c.pixels,
                  6);
  }
}
