// TIFF pages beyond plain 8-bit samples, each class from a small file made
// here with libtiff: depths, sample formats, layouts, colour spaces, alpha and
// orientations.

#include "TiffCases.h"

using namespace fixtures;

TEST(ReadTiffSamples, IntegerDepthsScaleFromTheirOwnMaximum) {
  std::vector<Case> cases;
  // Zero, full scale and one value between, for every depth grey and RGB take.
  for (int bits : {2, 4, 6, 10, 12, 14, 16, 24, 32}) {
    const uint64_t max = (uint64_t(1) << bits) - 1;
    const uint64_t third = max / 3;  // 85 of 255, truncated
    const uint32_t mid = uint32_t(third * 255 / max);
    const std::string name = std::to_string(bits) + "-bit";
    cases.push_back({name + " grey", grey(bits, {0, max, third}),
                     {{0, 0, 0}, {1, 0, 0xffffff}, {2, 0, mid * 0x010101u}}});
    for (bool planar : {false, true})
      cases.push_back({name + (planar ? " RGB planar" : " RGB contiguous"),
                       rgb(bits, planar, {max, 0, third}, {0, max, third}, {0, max, max}),
                       {{0, 0, 0xff0000}, {1, 0, 0x00ffff}, {2, 0, mid << 16 | mid << 8 | 0xff}}});
  }
  Page whiteIsZero = grey(12, {0, 4095});
  whiteIsZero.photometric = PHOTOMETRIC_MINISWHITE;
  cases.push_back({"12-bit white is zero", whiteIsZero, {{0, 0, 0xffffff}, {1, 0, 0}}});
  // Tiles of 16 columns: the second tile starts at pixel 16 of a 12-bit planar row.
  Page tiled;
  tiled.width = 20, tiled.height = 3, tiled.bits = 12, tiled.samples = 3, tiled.photometric = PHOTOMETRIC_RGB;
  tiled.planar = PLANARCONFIG_SEPARATE, tiled.tile = 16;
  std::vector<uint64_t> red(60, 0), green(60, 0), blue(60, 4095);
  red[2 * 20 + 17] = 4095;  // (17, 2)
  tiled.planes = {pack(12, 20, red), pack(12, 20, green), pack(12, 20, blue)};
  cases.push_back({"12-bit planar tiles", tiled, {{17, 2, 0xff00ff}, {16, 2, 0x0000ff}, {3, 0, 0x0000ff}}});
  // Strips of two rows, the last one short, compressed, planar and not.
  for (bool planar : {false, true}) {
    std::vector<uint64_t> r(15, 0), g(15, 0), b(15, 1023);
    r[4 * 3 + 2] = 1023, g[2 * 3 + 1] = 1023;  // (2, 4) magenta, (1, 2) cyan
    Page strips = rgb(10, planar, r, g, b);
    strips.width = 3, strips.height = 5, strips.rowsPerStrip = 2, strips.compression = COMPRESSION_LZW;
    if (planar) {
      strips.planes = {pack(10, 3, r), pack(10, 3, g), pack(10, 3, b)};
    } else {
      std::vector<uint64_t> all;
      for (size_t i = 0; i < r.size(); ++i) all.insert(all.end(), {r[i], g[i], b[i]});
      strips.planes = {pack(10, 9, all)};
    }
    cases.push_back({planar ? "10-bit planar strips" : "10-bit contiguous strips", strips,
                     {{2, 4, 0xff00ff}, {1, 2, 0x00ffff}, {0, 0, 0x0000ff}, {2, 3, 0x0000ff}}});
  }
  Page contiguousTiles = rgb(16, false, std::vector<uint64_t>(20, 0), std::vector<uint64_t>(20, 65535),
                             std::vector<uint64_t>(20, 0));
  contiguousTiles.tile = 16;
  cases.push_back({"16-bit contiguous tiles", contiguousTiles, {{0, 0, 0x00ff00}, {19, 0, 0x00ff00}}});
  runCases(cases);
}

TEST(ReadTiffSamples, SignedSamplesAreShownAsTheirWriterMeantThem) {
  // Read the smoother way, two's complement or unsigned; then over their
  // whole range when they use half of it or more, else stretched from their
  // smallest to their largest value. Each page is a ramp of 17 steps.
  auto ramp = [](int bits, int64_t from, int64_t to, bool rgbPage = false) {
    std::vector<uint64_t> values;
    const uint64_t mask = bits == 64 ? ~uint64_t(0) : (uint64_t(1) << bits) - 1;
    for (int i = 0; i <= 16; ++i) values.push_back(uint64_t(from + (to - from) * i / 16) & mask);
    Page p = rgbPage ? rgb(bits, false, values, values, values) : grey(bits, values);
    p.format = SAMPLEFORMAT_INT;
    return p;
  };
  auto level = [](uint32_t v) { return v * 0x010101u; };
  std::vector<Case> cases = {
      // Unsigned values under the signed label: as read unsigned, no bands.
      {"8-bit, unsigned values labelled signed", ramp(8, 8, 248), {{0, 0, level(8)}, {8, 0, level(128)}, {16, 0, level(248)}}},
      {"8-bit two's complement across zero", ramp(8, -112, 112), {{0, 0, level(16)}, {8, 0, level(128)}, {16, 0, level(240)}}},
      {"8-bit two's complement, a narrow range", ramp(8, -16, 16), {{0, 0, 0}, {8, 0, level(127)}, {16, 0, 0xffffff}}, 1},
      {"16-bit over the whole range", ramp(16, -32768, 32767), {{0, 0, 0}, {16, 0, 0xffffff}, {8, 0, level(127)}}, 1},
      {"16-bit, a narrow range across zero", ramp(16, -2000, 2000), {{0, 0, 0}, {8, 0, level(127)}, {16, 0, 0xffffff}}, 1},
      {"16-bit, unsigned values labelled signed", ramp(16, 30000, 36400), {{0, 0, 0}, {8, 0, level(127)}, {16, 0, 0xffffff}}, 1},
      {"16-bit RGB, a narrow range", ramp(16, -300, 500, true), {{0, 0, 0}, {16, 0, 0xffffff}, {8, 0, level(127)}}, 1},
      {"32-bit, a narrow range below zero", ramp(32, -90000, -10000), {{0, 0, 0}, {8, 0, level(127)}, {16, 0, 0xffffff}}, 1},
      {"32-bit over most of the range", ramp(32, -2000000000, 2000000000), {{0, 0, level(8)}, {16, 0, level(246)}}, 1},
  };
  runCases(cases);
}

TEST(ReadTiffSamples, FloatsClampFromZeroToOne) {
  std::vector<Case> cases;
  for (int bits : {16, 24, 32, 64}) {
    const std::string name = std::to_string(bits) + "-bit float";
    Page g;
    g.width = 5, g.bits = uint16_t(bits), g.format = SAMPLEFORMAT_IEEEFP;
    g.planes = {floats(bits, {-0.5, 0, 0.25, 1, 2})};
    const std::vector<Px> greys = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0x3f3f3f}, {3, 0, 0xffffff}, {4, 0, 0xffffff}};
    cases.push_back({name + " grey", g, greys});
    // Deflate with the floating-point predictor, which libtiff undoes for these depths.
    Page predicted = g;
    predicted.compression = COMPRESSION_ADOBE_DEFLATE, predicted.predictor = PREDICTOR_FLOATINGPOINT;
    cases.push_back({name + " floating-point predictor", predicted, greys});
    Page colour;
    colour.width = 2, colour.bits = uint16_t(bits), colour.samples = 3, colour.format = SAMPLEFORMAT_IEEEFP;
    colour.photometric = PHOTOMETRIC_RGB, colour.planar = PLANARCONFIG_SEPARATE;
    colour.planes = {floats(bits, {1, 0}), floats(bits, {0.5, 0}), floats(bits, {0, 1})};
    cases.push_back({name + " RGB planar", colour, {{0, 0, 0xff7f00}, {1, 0, 0x0000ff}}});
  }
  runCases(cases);
}

TEST(ReadTiffSamples, PalettesCmykAndAlpha) {
  std::vector<Case> cases;
  Page palette = grey(16, {0, 300, 65535});
  palette.photometric = PHOTOMETRIC_PALETTE;
  palette.colormap.assign(3 * 65536, 0);
  auto entry = [&](size_t i, uint16_t r, uint16_t g, uint16_t b) {
    palette.colormap[i] = r, palette.colormap[65536 + i] = g, palette.colormap[2 * 65536 + i] = b;
  };
  entry(0, 65535, 0, 0), entry(300, 0, 0x8080, 0), entry(65535, 0, 0, 65535);
  cases.push_back({"16-bit palette", palette, {{0, 0, 0xff0000}, {1, 0, 0x008000}, {2, 0, 0x0000ff}}});

  Page cmyk;
  cmyk.width = 3, cmyk.bits = 16, cmyk.samples = 4, cmyk.photometric = PHOTOMETRIC_SEPARATED;
  cmyk.planes = {pack(16, 12, {0, 0, 0, 0, 65535, 0, 0, 0, 0, 0, 65535, 32768})};
  cases.push_back({"16-bit CMYK", cmyk, {{0, 0, 0xffffff}, {1, 0, 0x00ffff}, {2, 0, 0x7f7f00}}});

  // JPEG-compressed CMYK: libtiff hands over the inks, converted like any other.
  Page cmykJpeg;
  cmykJpeg.width = 16, cmykJpeg.height = 16, cmykJpeg.samples = 4, cmykJpeg.photometric = PHOTOMETRIC_SEPARATED;
  cmykJpeg.compression = COMPRESSION_JPEG;
  std::vector<uint64_t> inks;
  for (int i = 0; i < 256; ++i) inks.insert(inks.end(), {i % 16 < 8 ? 255u : 0u, 0, 0, 0});  // cyan | white
  cmykJpeg.planes = {pack(8, 64, inks)};
  cases.push_back({"8-bit CMYK, JPEG", cmykJpeg, {{2, 5, 0x00ffff}, {13, 10, 0xffffff}}, 6});

  // Red, transparent, half-covered red (premultiplied), opaque grey.
  Page rgba4444;
  rgba4444.width = 4, rgba4444.bits = 4, rgba4444.samples = 4, rgba4444.photometric = PHOTOMETRIC_RGB;
  rgba4444.extra = {EXTRASAMPLE_ASSOCALPHA};
  rgba4444.planes = {pack(4, 16, {15, 0, 0, 15, 0, 0, 0, 0, 5, 0, 0, 5, 5, 5, 5, 15})};
  cases.push_back(
      {"RGBA 4444", rgba4444, {{0, 0, 0xff0000}, {1, 0, 0, 0}, {2, 0, 0xff0000, 85}, {3, 0, 0x555555}}, 1});

  Page greyAlpha;
  greyAlpha.width = 2, greyAlpha.bits = 16, greyAlpha.samples = 2, greyAlpha.extra = {EXTRASAMPLE_UNASSALPHA};
  greyAlpha.planes = {pack(16, 4, {0, 32768, 0, 65535})};
  cases.push_back({"16-bit grey, unassociated alpha", greyAlpha, {{0, 0, 0, 128}, {1, 0, 0}}, 1});

  // A fourth sample the file marks as of no stated meaning: colours stay as stored.
  for (int bits : {8, 16}) {
    Page unspecified;
    unspecified.width = 2, unspecified.bits = uint16_t(bits), unspecified.samples = 4;
    unspecified.photometric = PHOTOMETRIC_RGB, unspecified.extra = {EXTRASAMPLE_UNSPECIFIED};
    const uint64_t max = (uint64_t(1) << bits) - 1;
    unspecified.planes = {pack(bits, 8, {max, 0, 0, 0, 0, 0, max, max / 2})};
    cases.push_back({bits == 8 ? "8-bit RGB, unspecified extra sample" : "16-bit RGB, unspecified extra sample",
                     unspecified, {{0, 0, 0xff0000}, {1, 0, 0x0000ff}}});
  }
  // A palette page's one extra sample holds the coverage of its edges, named
  // or not: red fully covered, not covered, half covered.
  for (int bits : {4, 8}) {
    Page covered;
    covered.width = 3, covered.bits = uint16_t(bits), covered.samples = 2, covered.photometric = PHOTOMETRIC_PALETTE;
    covered.extra = {EXTRASAMPLE_UNSPECIFIED};
    const size_t entries = size_t(1) << bits;
    covered.colormap.assign(3 * entries, 0);
    covered.colormap[1] = 65535;  // index 1: red
    const uint64_t max = (uint64_t(1) << bits) - 1;
    covered.planes = {pack(bits, 6, {1, max, 1, 0, 1, max / 2 + 1})};
    cases.push_back({std::to_string(bits) + "-bit palette, unspecified extra sample", covered,
                     {{0, 0, 0xff0000}, {1, 0, 0, 0}, {2, 0, 0xff0000, 128}}, 10});
  }
  // Planes apart: only the grey plane makes the picture.
  Page planarGrey;
  planarGrey.width = 3, planarGrey.bits = 16, planarGrey.samples = 2, planarGrey.planar = PLANARCONFIG_SEPARATE;
  planarGrey.extra = {EXTRASAMPLE_UNSPECIFIED};
  planarGrey.planes = {pack(16, 3, {0, 65535, 0}), pack(16, 3, {65535, 0, 0})};
  cases.push_back({"16-bit grey planar, unspecified extra sample", planarGrey,
                   {{0, 0, 0}, {1, 0, 0xffffff}, {2, 0, 0}}});
  runCases(cases);
}

TEST(ReadTiffSamples, LabColours) {
  std::vector<Case> cases;
  const std::vector<float> d65 = {0.3127f, 0.3290f};
  // CIE Lab, a and b signed: white, black, sRGB red (L 53, a 80, b 67, which
  // 8-bit pages give as 79.5 and 66.5 like the reference decoder) and mid grey
  // under D65; under the default D50 white, neutrals stay neutral and colours
  // are adapted to sRGB's white.
  Page cie;
  cie.width = 4, cie.samples = 3, cie.photometric = PHOTOMETRIC_CIELAB, cie.whitePoint = d65;
  cie.planes = {pack(8, 12, {255, 0, 0, 0, 0, 0, 136, 80, 67, 128, 0, 0})};
  cases.push_back({"8-bit CIE Lab, D65",
                   cie,
                   {{0, 0, 0xffffff}, {1, 0, 0}, {2, 0, 0xff0703}, {3, 0, 0x777777}},
                   1});
  Page d50;
  d50.width = 2, d50.samples = 3, d50.photometric = PHOTOMETRIC_CIELAB;
  d50.planes = {pack(8, 6, {128, 0, 0, 128, 40, uint64_t(uint8_t(-30))})};
  cases.push_back({"8-bit CIE Lab, default white", d50, {{0, 0, 0x777777}, {1, 0, 0xa65cac}}, 1});
  // 16-bit: L over 0..65535, a and b in 1/256ths.
  Page cie16;
  cie16.width = 1, cie16.bits = 16, cie16.samples = 3, cie16.photometric = PHOTOMETRIC_CIELAB;
  cie16.planes = {pack(16, 3, {uint64_t(65535 * 50 / 100), 40 * 256, uint64_t(uint16_t(-30 * 256))})};
  cases.push_back({"16-bit CIE Lab", cie16, {{0, 0, 0xa55bab}}, 1});
  // ICC Lab: a and b unsigned around 128.
  Page icc;
  icc.width = 1, icc.samples = 3, icc.photometric = PHOTOMETRIC_ICCLAB;
  icc.planes = {pack(8, 3, {128, 128 + 40, 128 - 30})};
  cases.push_back({"8-bit ICC Lab", icc, {{0, 0, 0xa65cac}}, 1});
  // ITU Lab: a over -85..85 and b over -75..125, both unsigned.
  Page itu = icc;
  itu.photometric = PHOTOMETRIC_ITULAB;
  itu.planes = {pack(8, 3, {128, 187, 57})};
  cases.push_back({"8-bit ITU Lab", itu, {{0, 0, 0xa55cac}}, 1});
  // With alpha: opaque white, transparent, half-covered black.
  Page alpha;
  alpha.width = 3, alpha.samples = 4, alpha.photometric = PHOTOMETRIC_CIELAB, alpha.whitePoint = d65;
  alpha.extra = {EXTRASAMPLE_UNASSALPHA};
  alpha.planes = {pack(8, 12, {255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 128})};
  cases.push_back({"CIE Lab with alpha", alpha, {{0, 0, 0xffffff}, {1, 0, 0, 0}, {2, 0, 0, 128}}, 1});
  runCases(cases);
}

TEST(ReadTiffSamples, PlanarYcbcrWithSubsampledChroma) {
  // 4 x 4 luma, 2 x 2 chroma: the top left block neutral, the top right red
  // (luma 76 with Cb 85, Cr 255 in JPEG's YCbCr), the bottom neutral grey.
  const std::vector<uint64_t> luma = {0, 255, 76, 76, 128, 128, 76, 76, 128, 128, 128, 128, 128, 128, 128, 128};
  const std::vector<uint64_t> cb = {128, 85, 128, 128}, cr = {128, 255, 128, 128};
  for (bool predicted : {false, true}) {
    SCOPED_TRACE(predicted ? "LZW with predictor" : "uncompressed");
    Page p;
    p.width = 4, p.height = 4, p.samples = 3, p.photometric = PHOTOMETRIC_YCBCR, p.planar = PLANARCONFIG_SEPARATE;
    p.subsampling[0] = 2, p.subsampling[1] = 2;
    p.planes = {pack(8, 4, luma), pack(8, 2, cb), pack(8, 2, cr)};
    if (predicted) {
      p.compression = COMPRESSION_LZW, p.predictor = PREDICTOR_HORIZONTAL;
      // The file must hold differences along each 2-sample chroma row, but
      // libtiff's writer differences rows of luma width (4 samples). Handing it
      // the running sums of the wanted differences over its 4-sample rows makes
      // it write exactly those.
      for (int plane = 1; plane < 3; ++plane) {
        QByteArray& b = p.planes[size_t(plane)];
        QByteArray diff = b;
        for (int i = 0; i < 4; i += 2) diff[i + 1] = char(uint8_t(b[i + 1]) - uint8_t(b[i]));
        for (int i = 1; i < 4; ++i) diff[i] = char(uint8_t(diff[i]) + uint8_t(diff[i - 1]));
        b = diff;
      }
    }
    expectPixels(bytesOf(p), 4, 4,
                 {{0, 0, 0}, {1, 0, 0xffffff}, {0, 1, 0x808080}, {2, 0, 0xfe0000}, {3, 1, 0xfe0000}, {3, 3, 0x808080}},
                 2);
  }
}

TEST(ReadTiffSamples, PlanarYcbcrWithSubsampledChromaInTiles) {
  // 32 x 16 in two 16 x 16 tiles. Left tile: white over grey. Right tile: its
  // top left quarter red (luma 76 with Cb 85, Cr 255), the rest grey 76, so a
  // chroma sample taken from the wrong tile, row or column shows.
  struct Case {
    const char* name;
    uint16_t h, v;
    bool predicted;
  } cases[] = {{"2 x 2", 2, 2, false}, {"4 x 1", 4, 1, false}, {"2 x 2, LZW with predictor", 2, 2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int w = 32, ht = 16, cw = w / c.h, ch = ht / c.v;
    auto red = [](int x, int y) { return x >= 16 && x < 24 && y < 8; };
    std::vector<uint64_t> luma, cb, cr;
    for (int y = 0; y < ht; ++y)
      for (int x = 0; x < w; ++x) luma.push_back(x < 16 ? (y < 8 ? 255 : 128) : 76);
    for (int y = 0; y < ch; ++y)
      for (int x = 0; x < cw; ++x) {
        const bool r = red(x * c.h, y * c.v);
        cb.push_back(r ? 85 : 128), cr.push_back(r ? 255 : 128);
      }
    Page p;
    p.width = w, p.height = ht, p.samples = 3, p.photometric = PHOTOMETRIC_YCBCR, p.planar = PLANARCONFIG_SEPARATE;
    p.subsampling[0] = c.h, p.subsampling[1] = c.v, p.tile = 16;
    if (c.predicted) p.compression = COMPRESSION_LZW, p.predictor = PREDICTOR_HORIZONTAL;
    p.planes = {pack(8, w, luma), pack(8, cw, cb), pack(8, cw, cr)};
    expectPixels(bytesOf(p), w, ht,
                 {{0, 0, 0xffffff}, {15, 7, 0xffffff}, {0, 8, 0x808080}, {15, 15, 0x808080}, {16, 0, 0xfe0000},
                  {23, 7, 0xfe0000}, {24, 0, 0x4c4c4c}, {16, 8, 0x4c4c4c}, {31, 15, 0x4c4c4c}},
                 2);
  }
}

TEST(ReadTiffSamples, EveryOrientationShowsUpright) {
  // Stored 3 x 2: red green blue / white black grey. Upright, whatever the tag,
  // the page shows the same picture: the tag says where stored row 0 and column 0 go.
  const std::vector<uint64_t> stored = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 128, 128, 128};
  struct Where {
    uint16_t orientation;
    int w, h;
    std::vector<Px> corners;  // where stored red (0,0) and stored grey (2,1) end up
  };
  const Where cases[] = {
      {1, 3, 2, {{0, 0, 0xff0000}, {2, 1, 0x808080}}}, {2, 3, 2, {{2, 0, 0xff0000}, {0, 1, 0x808080}}},
      {3, 3, 2, {{2, 1, 0xff0000}, {0, 0, 0x808080}}}, {4, 3, 2, {{0, 1, 0xff0000}, {2, 0, 0x808080}}},
      {5, 2, 3, {{0, 0, 0xff0000}, {1, 2, 0x808080}}}, {6, 2, 3, {{1, 0, 0xff0000}, {0, 2, 0x808080}}},
      {7, 2, 3, {{1, 2, 0xff0000}, {0, 0, 0x808080}}}, {8, 2, 3, {{0, 2, 0xff0000}, {1, 0, 0x808080}}},
  };
  for (const Where& c : cases) {
    for (int bits : {8, 16}) {
      SCOPED_TRACE(testing::Message() << "orientation " << c.orientation << ", " << bits << "-bit");
      std::vector<uint64_t> values = stored;
      if (bits == 16)
        for (uint64_t& v : values) v *= 257;
      Page p;
      p.width = 3, p.height = 2, p.bits = uint16_t(bits), p.samples = 3, p.photometric = PHOTOMETRIC_RGB;
      p.orientation = c.orientation;
      p.planes = {pack(bits, 9, values)};
      expectPixels(bytesOf(p), c.w, c.h, c.corners, 0);
    }
  }
  // Some writers store the tag as a BYTE rather than a SHORT. Turned upright,
  // the stored vertical resolution runs across.
  Page p;
  p.width = 3, p.height = 2, p.samples = 3, p.photometric = PHOTOMETRIC_RGB, p.orientation = 6;
  p.resolution[0] = 100, p.resolution[1] = 200;
  p.planes = {pack(8, 9, stored)};
  QByteArray file = bytesOf(p);
  // Entry: tag 274, type 3 (SHORT), count 1, value 6 -> type 1 (BYTE), value in the first byte.
  const QByteArray entry("\x12\x01\x03\x00\x01\x00\x00\x00\x06\x00", 10);
  const qsizetype at = file.indexOf(entry);
  ASSERT_GE(at, 0);
  file[at + 2] = 1;
  EXPECT_EQ(expectPixels(file, 2, 3, {{1, 0, 0xff0000}, {0, 2, 0x808080}}, 0).dpi, 200);
}

TEST(ReadTiffSamples, BilevelPagesAnyWidth) {
  // 11 pixels: one whole byte and three bits of the next, every compression a fax uses.
  const std::vector<uint64_t> bitsRow = {1, 0, 1, 1, 0, 0, 0, 1, 0, 1, 1};
  for (uint16_t photometric : {uint16_t(PHOTOMETRIC_MINISWHITE), uint16_t(PHOTOMETRIC_MINISBLACK)})
    for (uint16_t compression : {uint16_t(COMPRESSION_NONE), uint16_t(COMPRESSION_CCITTFAX3),
                                 uint16_t(COMPRESSION_CCITTFAX4), uint16_t(COMPRESSION_PACKBITS)}) {
      SCOPED_TRACE(testing::Message() << "photometric " << photometric << ", compression " << compression);
      Page p = grey(1, bitsRow);
      p.height = 2;
      p.photometric = photometric, p.compression = compression;
      p.planes = {pack(1, 11, bitsRow) + pack(1, 11, bitsRow)};
      std::vector<Px> expected;
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 11; ++x)
          expected.push_back({x, y, (bitsRow[size_t(x)] == 1) == (photometric == PHOTOMETRIC_MINISBLACK) ? 0xffffffu : 0});
      expectPixels(bytesOf(p), 11, 2, expected, 0);
    }
}
