// Seeds of the TIFF target, written with libtiff's own writer.

#include "SeedParts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <tiffio.h>

namespace fuzz::seeds {

namespace {

// ---- TIFF ----------------------------------------------------------------

struct MemoryFile {
  QByteArray bytes;
  qint64 pos = 0;
};

struct TiffLayout {
  const char* mode = "w";  // "wb": big-endian, "w8": BigTIFF
  int width = 16, height = 12;
  uint16_t compression = COMPRESSION_NONE;
  uint16_t photometric = PHOTOMETRIC_RGB;
  uint16_t samples = 3;
  uint16_t bits = 8;
  uint16_t format = SAMPLEFORMAT_UINT;
  uint16_t planar = PLANARCONFIG_CONTIG;
  uint16_t extra = 0;  // EXTRASAMPLE_* of a last sample, 0: none
  uint16_t predictor = 0;
  uint16_t orientation = 0;
  uint32_t rowsPerStrip = 4;
  bool tiled = false;
  bool jpegRgb = false;  // YCbCr JPEG fed with RGB
  uint16_t subsampling = 0;  // YCbCr chroma subsampling across and down, 0: no tag
  float xResolution = 0;
  uint16_t unit = RESUNIT_INCH;
  int pages = 1;
};

// Opens libtiff on an in-memory MemoryFile through client callbacks, writes s.pages directories
// that all share the layout's tags and carry pattern-made pixels, then closes the handle and
// returns the finished bytes.
QByteArray encodeTiff(const TiffLayout& s) {
  MemoryFile file;
  // The lambdas are, in order: read, write, seek, close, size, map and unmap. Close does nothing
  // because the MemoryFile lives on this function's stack, and map returns 0 so libtiff keeps to
  // the read and seek callbacks.
  TIFF* t = TIFFClientOpen(
      "seed", s.mode, &file,
      [](thandle_t h, void* buf, tmsize_t n) -> tmsize_t {
        auto* f = static_cast<MemoryFile*>(h);
        // Reads are clamped to the bytes that exist: with size 100, pos 90 and n 32, k is 10; a
        // pos at or past the end gives 0.
        const qint64 k = std::max<qint64>(0, std::min<qint64>(n, f->bytes.size() - f->pos));
        std::memcpy(buf, f->bytes.constData() + f->pos, size_t(k));
        f->pos += k;
        return k;
      },
      [](thandle_t h, void* buf, tmsize_t n) -> tmsize_t {
        auto* f = static_cast<MemoryFile*>(h);
        // A write past the end grows the buffer with zero bytes, so a seek beyond the end followed
        // by a write leaves a zeroed gap.
        if (f->pos + n > f->bytes.size()) f->bytes.resize(f->pos + n, '\0');
        std::memcpy(f->bytes.data() + f->pos, buf, size_t(n));
        f->pos += n;
        return n;
      },
      [](thandle_t h, toff_t offset, int whence) -> toff_t {
        auto* f = static_cast<MemoryFile*>(h);
        // SEEK_CUR counts from pos and SEEK_END from the size; anything else, that is SEEK_SET,
        // counts from 0.
        const qint64 base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->bytes.size() : 0;
        f->pos = base + qint64(offset);
        return toff_t(f->pos);
      },
      [](thandle_t) { return 0; }, [](thandle_t h) { return toff_t(static_cast<MemoryFile*>(h)->bytes.size()); },
      [](thandle_t, void**, toff_t*) { return 0; }, [](thandle_t, void*, toff_t) {});
  // Every tag is set again for each page because TIFFWriteDirectory leaves the next directory
  // empty.
  for (int page = 0; page < s.pages; ++page) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(s.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(s.height));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, s.bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, s.samples);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, s.photometric);
    TIFFSetField(t, TIFFTAG_COMPRESSION, s.compression);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, s.planar);
    // A sample format tag is written only for non-default formats; unsigned integers are what a
    // reader assumes when the tag is absent.
    if (s.format != SAMPLEFORMAT_UINT) TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, s.format);
    // The extra-samples tag has a count of 1 and so marks only the last sample.
    if (s.extra) TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &s.extra);
    if (s.predictor) TIFFSetField(t, TIFFTAG_PREDICTOR, s.predictor);
    if (s.orientation) TIFFSetField(t, TIFFTAG_ORIENTATION, s.orientation);
    if (s.photometric == PHOTOMETRIC_SEPARATED) TIFFSetField(t, TIFFTAG_INKSET, INKSET_CMYK);
    // This pseudo-tag makes libtiff's JPEG codec take RGB scanlines and do the YCbCr conversion
    // itself.
    if (s.jpegRgb) TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    // The same factor is given for across and down, so 2 writes 2,2.
    if (s.subsampling) TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, s.subsampling, s.subsampling);
    if (s.photometric == PHOTOMETRIC_PALETTE) {
      std::vector<uint16_t> r, g, b;
      // The colormap needs 1 << bits entries per channel: 16 for 4 bits and 65536 for 16 bits.
      for (uint32_t c : paletteOf(1 << s.bits)) {
        // Each 8-bit channel of 0xRRGGBB is widened to 16 bits by multiplying by 257, so 0xff
        // becomes 0xffff and 0x80 becomes 0x8080.
        r.push_back(uint16_t((c >> 16 & 0xff) * 257)), g.push_back(uint16_t((c >> 8 & 0xff) * 257));
        b.push_back(uint16_t((c & 0xff) * 257));
      }
      TIFFSetField(t, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
    }
    // A zero resolution writes no resolution tags. Otherwise Y takes the X value and the unit goes
    // along with them.
    if (s.xResolution > 0) {
      TIFFSetField(t, TIFFTAG_XRESOLUTION, s.xResolution);
      TIFFSetField(t, TIFFTAG_YRESOLUTION, s.xResolution);
      TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, s.unit);
    }
    // Multi-page files mark each directory as a page and store its index with the total, for
    // example 0/2 and then 1/2.
    if (s.pages > 1) {
      TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
      TIFFSetField(t, TIFFTAG_PAGENUMBER, uint16_t(page), uint16_t(s.pages));
    }
    // Separate planar stores one plane per sample, each pixel holding one sample; contiguous
    // stores a single plane with all samples. RGB separate therefore gives 3 planes of 1 sample
    // each.
    const int planes = s.planar == PLANARCONFIG_SEPARATE ? s.samples : 1;
    const int perPixel = s.planar == PLANARCONFIG_SEPARATE ? 1 : s.samples;
    if (s.tiled) {
      // The tiles are 16 by 16, so a 20 by 18 image takes 2 by 2 tiles, with the right and bottom
      // tiles reaching past the image.
      TIFFSetField(t, TIFFTAG_TILEWIDTH, 16u);
      TIFFSetField(t, TIFFTAG_TILELENGTH, 16u);
      // TIFFTileSize is asked only after every tag is set, because the size depends on bits,
      // samples and the planar configuration.
      std::vector<uint8_t> tile(size_t(TIFFTileSize(t)));
      for (int plane = 0; plane < planes; ++plane)
        for (int y = 0; y < s.height; y += 16)
          for (int x = 0; x < s.width; x += 16) {
            // Tile bytes come from the pattern indexed by byte position, not by pixel, so the
            // contents only vary and carry no picture.
            for (size_t i = 0; i < tile.size(); ++i) tile[i] = uint8_t(pattern(x + int(i), y + plane));
            // The coordinates are the tile's top-left corner, and the plane is passed as the
            // sample index.
            TIFFWriteTile(t, tile.data(), uint32_t(x), uint32_t(y), 0, uint16_t(plane));
          }
    } else {
      TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, s.rowsPerStrip);
      // A row holds ceil(width × samples per pixel × bits / 8) bytes. For width 16: 1 bit gives 2
      // bytes, 12-bit gray gives 24 bytes, and 10 bits with one sample per plane gives 20 bytes.
      std::vector<uint8_t> row(size_t((s.width * perPixel * s.bits + 7) / 8));
      for (int plane = 0; plane < planes; ++plane)
        for (int y = 0; y < s.height; ++y) {
          // The y + plane * 7 offset gives each plane of a separate image different bytes.
          for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(pattern(int(i), y + plane * 7));
          if (s.photometric == PHOTOMETRIC_PALETTE && s.bits == 8)
            for (auto& v : row) v = uint8_t(v % (1 << s.bits));
          // Rows go out in increasing order, and each plane is finished before the next starts,
          // which is the order libtiff needs for sequential strip writing.
          TIFFWriteScanline(t, row.data(), uint32_t(y), uint16_t(plane));
        }
    }
    // This finishes the current page, and the next loop pass fills a new directory.
    TIFFWriteDirectory(t);
  }
  // TIFFClose flushes the last directory, so file.bytes is complete only after this call.
  TIFFClose(t);
  return file.bytes;
}

}  // namespace

// Each layout starts from the defaults, 16 by 12 uncompressed 8-bit RGB in 4-row strips. Some
// entries deliberately build on the one before: ycbcr-jpeg keeps rgb8-jpeg's compression and strip
// height.
std::vector<Seed> tiffSeeds() {
  std::vector<std::pair<std::string, TiffLayout>> layouts;
  TiffLayout s;
  layouts.push_back({"rgb8", s});
  // Predictor 2 is horizontal differencing, and 300 is per inch, the default unit.
  s.compression = COMPRESSION_LZW, s.predictor = 2, s.xResolution = 300;
  layouts.push_back({"rgb8-lzw-predictor-300dpi", s});
  s = TiffLayout{};
  // The value 118 is per centimetre, which is about 300 per inch.
  s.compression = COMPRESSION_ADOBE_DEFLATE, s.xResolution = 118, s.unit = RESUNIT_CENTIMETER;
  layouts.push_back({"rgb8-deflate-dpcm", s});
  s = TiffLayout{};
  s.compression = COMPRESSION_PACKBITS, s.mode = "wb";
  layouts.push_back({"rgb8-packbits-bigendian", s});
  s = TiffLayout{};
  s.mode = "w8";
  layouts.push_back({"rgb8-bigtiff", s});
  s = TiffLayout{};
  // The 16 rows per strip match the multiple of 8 or 16 rows that libtiff's JPEG codec needs, and
  // they hold all 12 rows in one strip.
  s.compression = COMPRESSION_JPEG, s.rowsPerStrip = 16;
  layouts.push_back({"rgb8-jpeg", s});
  s.photometric = PHOTOMETRIC_YCBCR, s.jpegRgb = true;
  layouts.push_back({"ycbcr-jpeg", s});
  s = TiffLayout{};
  s.photometric = PHOTOMETRIC_MINISBLACK, s.samples = 1;
  for (uint16_t bits : {2, 4, 8, 16}) {
    s.bits = bits;
    layouts.push_back({"gray" + std::to_string(bits), s});
  }
  s = TiffLayout{};
  s.photometric = PHOTOMETRIC_MINISWHITE, s.samples = 1, s.bits = 1;
  layouts.push_back({"bilevel", s});
  // G3 and G4 keep the bilevel layout and change only the codec.
  s.compression = COMPRESSION_CCITTFAX3;
  layouts.push_back({"bilevel-g3", s});
  s.compression = COMPRESSION_CCITTFAX4;
  layouts.push_back({"bilevel-g4", s});
  s = TiffLayout{};
  s.photometric = PHOTOMETRIC_PALETTE, s.samples = 1;
  for (uint16_t bits : {4, 8}) {
    s.bits = bits;
    layouts.push_back({"palette" + std::to_string(bits), s});
  }
  s = TiffLayout{};
  s.samples = 4, s.extra = EXTRASAMPLE_UNASSALPHA;
  layouts.push_back({"rgba-straight", s});
  // This builds on rgba-straight: same four samples, now associated alpha at 16 bits.
  s.extra = EXTRASAMPLE_ASSOCALPHA, s.bits = 16;
  layouts.push_back({"rgba16-premultiplied", s});
  s = TiffLayout{};
  s.photometric = PHOTOMETRIC_SEPARATED, s.samples = 4;
  layouts.push_back({"cmyk", s});
  s = TiffLayout{};
  // A 20 by 18 size, not a multiple of the 16-pixel tile, makes edge tiles only partly covered.
  s.tiled = true, s.width = 20, s.height = 18;
  layouts.push_back({"rgb8-tiled", s});
  s = TiffLayout{};
  s.planar = PLANARCONFIG_SEPARATE;
  layouts.push_back({"rgb8-planar", s});
  s = TiffLayout{};
  s.orientation = ORIENTATION_BOTLEFT;
  layouts.push_back({"rgb8-bottom-left", s});
  s = TiffLayout{};
  s.pages = 2;
  layouts.push_back({"two-pages", s});
  // Depths, sample formats and colour spaces decoded sample by sample.
  s = TiffLayout{};
  s.orientation = ORIENTATION_RIGHTTOP;
  layouts.push_back({"rgb8-right-top", s});
  s = TiffLayout{};
  s.photometric = PHOTOMETRIC_MINISBLACK, s.samples = 1, s.bits = 12;
  layouts.push_back({"gray12", s});
  s = TiffLayout{};
  // Each of the three planes gets 20-byte rows: 16 pixels at 10 bits.
  s.bits = 10, s.planar = PLANARCONFIG_SEPARATE, s.compression = COMPRESSION_LZW;
  layouts.push_back({"rgb10-planar-lzw", s});
  s = TiffLayout{};
  s.bits = 4, s.samples = 4, s.extra = EXTRASAMPLE_ASSOCALPHA;
  layouts.push_back({"rgba4444", s});
  s = TiffLayout{};
  s.samples = 4, s.extra = EXTRASAMPLE_UNSPECIFIED, s.bits = 16;
  layouts.push_back({"rgb16-unspecified-extra", s});
  s = TiffLayout{};
  // Predictor 3 is the floating-point predictor. The float16 entry below keeps everything else
  // from this one.
  s.format = SAMPLEFORMAT_IEEEFP, s.bits = 32, s.compression = COMPRESSION_ADOBE_DEFLATE, s.predictor = 3;
  layouts.push_back({"rgb-float32-fp-predictor", s});
  s.bits = 16;
  layouts.push_back({"rgb-float16-fp-predictor", s});
  s = TiffLayout{};
  s.format = SAMPLEFORMAT_IEEEFP, s.bits = 24, s.photometric = PHOTOMETRIC_MINISBLACK, s.samples = 1;
  layouts.push_back({"gray-float24", s});
  s = TiffLayout{};
  // A 16 by 12 image fits inside one 16 by 16 tile.
  s.format = SAMPLEFORMAT_INT, s.bits = 16, s.photometric = PHOTOMETRIC_MINISBLACK, s.samples = 1, s.tiled = true;
  layouts.push_back({"gray-int16-tiled", s});
  s = TiffLayout{};
  // With 16 bits the colormap built above has 65536 entries per channel.
  s.photometric = PHOTOMETRIC_PALETTE, s.samples = 1, s.bits = 16;
  layouts.push_back({"palette16", s});
  s = TiffLayout{};
  s.photometric = PHOTOMETRIC_SEPARATED, s.samples = 4, s.bits = 16;
  layouts.push_back({"cmyk16", s});
  s = TiffLayout{};
  s.photometric = PHOTOMETRIC_CIELAB, s.samples = 4, s.extra = EXTRASAMPLE_UNASSALPHA;
  layouts.push_back({"lab8-alpha", s});
  s = TiffLayout{};
  s.photometric = PHOTOMETRIC_ICCLAB, s.bits = 16, s.planar = PLANARCONFIG_SEPARATE;
  layouts.push_back({"icclab16-planar", s});
  // Chroma planes written at full size: the reader takes the reduced part.
  s = TiffLayout{};
  // Subsampling 2 writes the tag as 2,2.
  s.photometric = PHOTOMETRIC_YCBCR, s.planar = PLANARCONFIG_SEPARATE, s.subsampling = 2;
  layouts.push_back({"ycbcr-planar-subsampled", s});
  // This keeps the subsampled planar YCbCr layout, adds 20 by 18 tiles, and uses LZW with
  // horizontal differencing.
  s.tiled = true, s.width = 20, s.height = 18, s.compression = COMPRESSION_LZW, s.predictor = 2;
  layouts.push_back({"ycbcr-planar-subsampled-tiled", s});
  // Signed samples read either way, a palette whose extra sample is coverage.
  s = TiffLayout{};
  s.format = SAMPLEFORMAT_INT, s.photometric = PHOTOMETRIC_MINISBLACK, s.samples = 1;
  layouts.push_back({"gray-int8", s});
  // This keeps signed gray and raises it to 32 bits with LZW.
  s.bits = 32, s.compression = COMPRESSION_LZW;
  layouts.push_back({"gray-int32-lzw", s});
  s = TiffLayout{};
  s.format = SAMPLEFORMAT_INT, s.bits = 16, s.planar = PLANARCONFIG_SEPARATE;
  layouts.push_back({"rgb-int16-planar", s});
  s = TiffLayout{};
  // Two samples per pixel on a palette image: the index and one extra sample.
  s.photometric = PHOTOMETRIC_PALETTE, s.samples = 2, s.extra = EXTRASAMPLE_UNSPECIFIED;
  layouts.push_back({"palette8-unspecified-extra", s});
  // These codecs are optional in libtiff builds, so these seeds appear only where the build has
  // them.
  for (auto [codec, name] : {std::pair{COMPRESSION_ZSTD, "zstd"}, std::pair{COMPRESSION_LZMA, "lzma"}})
    if (TIFFIsCODECConfigured(uint16_t(codec))) {
      s = TiffLayout{};
      s.compression = uint16_t(codec);
      layouts.push_back({std::string("rgb8-") + name, s});
    }
  std::vector<Seed> out;
  // The name plus .tif becomes the seed's file name.
  for (const auto& [name, layout] : layouts) out.push_back({name + ".tif", encodeTiff(layout)});
  // A group 4 page whose first strip breaks partway (libtiff writes the
  // strips first, from offset 8), over three strips.
  s = TiffLayout{};
  // At 64 by 48 with 16 rows per strip, the G4 page has exactly three strips.
  s.photometric = PHOTOMETRIC_MINISWHITE, s.samples = 1, s.bits = 1, s.compression = COMPRESSION_CCITTFAX4;
  s.width = 64, s.height = 48, s.rowsPerStrip = 16;
  QByteArray broken = encodeTiff(s);
  // Bytes 14 to 19 are zeroed, which is 6 to 11 bytes into the first strip's compressed data.
  for (int i = 14; i < 20; ++i) broken[i] = '\0';
  out.push_back({"bilevel-g4-broken.tif", broken});
  out.push_back({"old-jpeg-offset-past-marker.tif", oldStyleJpegTiff(6)});
  out.push_back({"old-jpeg.tif", oldStyleJpegTiff(0)});
  return out;
}

}  // namespace fuzz::seeds
