// Seeds of the WebP, AVIF, HEIC, JPEG XL and PSD targets: WebP, HEIF and
// JPEG XL made with their libraries' own encoders, PSD written by hand.

#include "SeedParts.h"
#include "codec/PsdFiles.h"

#include <jxl/encode.h>
#include <libheif/heif.h>
#include <webp/encode.h>
#include <webp/mux.h>

namespace fuzz::seeds {

namespace {

// Interleaved 8-bit R, G, B(, A) samples of the seed pattern; alpha, where
// wanted, runs from clear to opaque across the picture.
std::vector<uint8_t> samples(int w, int h, bool alpha) {
  std::vector<uint8_t> out;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t p = pattern(x, y);
      out.push_back(uint8_t(p >> 16)), out.push_back(uint8_t(p >> 8)), out.push_back(uint8_t(p));
      // Alpha is x × 255 / (w − 1): for w 13, x 12 gives 255 and x 6 gives 127. The max keeps a
      // width of 1 from dividing by zero.
      if (alpha) out.push_back(uint8_t(x * 255 / std::max(1, w - 1)));
    }
  return out;
}

// Copies the encoder's buffer into a QByteArray and frees the original with WebPFree. A failed
// encode reports size 0, which gives an empty array that add then drops.
QByteArray takeWebp(uint8_t* data, size_t size) {
  QByteArray out(reinterpret_cast<const char*>(data), qsizetype(size));
  WebPFree(data);
  return out;
}

// Encodes two identical lossless frames at 0 and 100 ms into one animated WebP and returns the
// assembled bytes, or an empty array if assembly left nothing.
QByteArray webpAnimation(int w, int h) {
  WebPAnimEncoderOptions options;
  WebPAnimEncoderOptionsInit(&options);
  WebPAnimEncoder* enc = WebPAnimEncoderNew(w, h, &options);
  WebPConfig config;
  WebPConfigInit(&config);
  config.lossless = 1;
  for (int frame = 0; frame < 2; ++frame) {
    WebPPicture pic;
    WebPPictureInit(&pic);
    // use_argb selects the ARGB picture form that lossless encoding works on.
    pic.use_argb = 1, pic.width = w, pic.height = h;
    const std::vector<uint8_t> rgba = samples(w, h, true);
    WebPPictureImportRGBA(&pic, rgba.data(), w * 4);
    WebPAnimEncoderAdd(enc, &pic, frame * 100, &config);
    WebPPictureFree(&pic);
  }
  // The null frame ends the animation, and its 200 ms timestamp sets how long the last frame
  // lasts.
  WebPAnimEncoderAdd(enc, nullptr, 200, nullptr);
  WebPData data;
  WebPDataInit(&data);
  WebPAnimEncoderAssemble(enc, &data);
  // The assembled data is owned by WebPData, so it is copied before WebPDataClear releases it.
  QByteArray out(reinterpret_cast<const char*>(data.bytes), qsizetype(data.size));
  WebPDataClear(&data);
  WebPAnimEncoderDelete(enc);
  return out;
}

// heif_context_write may call this several times; each chunk is appended to the QByteArray passed
// as userdata, and success is always reported.
heif_error writeTo(heif_context*, const void* data, size_t size, void* userdata) {
  static_cast<QByteArray*>(userdata)->append(static_cast<const char*>(data), qsizetype(size));
  return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
}

// An empty result when the library has no encoder for the format.
QByteArray heifOf(heif_compression_format format, int w, int h, bool alpha, int bits) {
  QByteArray out;
  heif_context* ctx = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  // Without an encoder for the format nothing is allocated, and out stays empty.
  if (heif_context_get_encoder_for_format(ctx, format, &encoder).code == heif_error_Ok) {
    heif_encoder_set_lossy_quality(encoder, 50);
    heif_image* image = nullptr;
    // Depths above 8 bits use 16-bit little-endian interleaved samples, so 10 bits with alpha
    // selects RRGGBBAA_LE.
    const heif_chroma chroma = bits > 8 ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                        : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    heif_image_create(w, h, heif_colorspace_RGB, chroma, &image);
    heif_image_add_plane(image, heif_channel_interleaved, w, h, bits);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    const std::vector<uint8_t> s = samples(w, h, alpha);
    const int channels = alpha ? 4 : 3;
    for (int y = 0; y < h; ++y)
      for (int i = 0; i < w * channels; ++i) {
        const uint8_t v = s[size_t(y * w * channels + i)];
        if (bits > 8) {
          // The 8-bit value is shifted into the top of the wider depth and stored low byte first:
          // at 10 bits, 255 becomes 1020, stored as 0xFC then 0x03.
          const uint16_t wide = uint16_t(v << (bits - 8));
          plane[y * stride + 2 * i] = uint8_t(wide), plane[y * stride + 2 * i + 1] = uint8_t(wide >> 8);
        } else {
          plane[y * stride + i] = v;
        }
      }
    heif_image_handle* handle = nullptr;
    // The file is written only when encoding succeeds; otherwise out stays empty.
    if (heif_context_encode_image(ctx, image, encoder, nullptr, &handle).code == heif_error_Ok) {
      heif_writer writer{1, writeTo};
      heif_context_write(ctx, &writer, &out);
    }
    heif_image_handle_release(handle);
    heif_image_release(image);
    heif_encoder_release(encoder);
  }
  heif_context_free(ctx);
  return out;
}

// Encodes one 8-bit sRGB frame with 3 or 4 channels at effort 3, lossless or lossy, with the given
// orientation stored in the header. It returns an empty array if encoding fails.
QByteArray jxlOf(int w, int h, bool alpha, bool lossless, JxlOrientation orientation) {
  JxlEncoder* enc = JxlEncoderCreate(nullptr);
  JxlBasicInfo info;
  JxlEncoderInitBasicInfo(&info);
  info.xsize = uint32_t(w), info.ysize = uint32_t(h);
  info.bits_per_sample = 8;
  info.num_color_channels = 3;
  info.alpha_bits = alpha ? 8 : 0;
  // Alpha is declared both through alpha_bits and as the one extra channel.
  info.num_extra_channels = alpha ? 1 : 0;
  // libjxl needs the original profile kept for lossless frames, so this follows the lossless flag.
  info.uses_original_profile = lossless;
  info.orientation = orientation;
  JxlEncoderSetBasicInfo(enc, &info);
  JxlColorEncoding colour;
  JxlColorEncodingSetToSRGB(&colour, JXL_FALSE);
  JxlEncoderSetColorEncoding(enc, &colour);
  JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(enc, nullptr);
  JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_EFFORT, 3);
  if (lossless) JxlEncoderSetFrameLossless(settings, JXL_TRUE);
  const JxlPixelFormat format{uint32_t(alpha ? 4 : 3), JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  const std::vector<uint8_t> s = samples(w, h, alpha);
  JxlEncoderAddImageFrame(settings, &format, s.data(), s.size());
  // Closing input after the single frame lets the output loop run to completion.
  JxlEncoderCloseInput(enc);
  // Output starts at 4096 bytes and doubles each time the encoder needs more: 8192, then 16384,
  // and so on.
  QByteArray out(4096, '\0');
  size_t used = 0;
  for (;;) {
    uint8_t* next = reinterpret_cast<uint8_t*>(out.data()) + used;
    size_t avail = size_t(out.size()) - used;
    const JxlEncoderStatus st = JxlEncoderProcessOutput(enc, &next, &avail);
    // The written length is measured from where next was left, and the pointer is rebuilt from
    // out.data() on each pass because the resize may move the buffer.
    used = size_t(next - reinterpret_cast<uint8_t*>(out.data()));
    if (st != JXL_ENC_NEED_MORE_OUTPUT) {
      // Any status other than success or need-more-output truncates the result to nothing.
      if (st != JXL_ENC_SUCCESS) used = 0;
      break;
    }
    out.resize(out.size() * 2);
  }
  JxlEncoderDestroy(enc);
  out.resize(qsizetype(used));
  return out;
}

// Empty results are dropped, so a missing encoder or a failed encode produces no seed rather than
// an empty file.
void add(std::vector<Seed>& seeds, std::string name, QByteArray bytes) {
  if (!bytes.isEmpty()) seeds.push_back({std::move(name), std::move(bytes)});
}

}  // namespace

std::vector<Seed> webpSeeds() {
  std::vector<Seed> out;
  // The odd 13 by 9 size leaves partial blocks at the right and bottom edges.
  const int w = 13, h = 9;
  uint8_t* data = nullptr;
  std::vector<uint8_t> rgb = samples(w, h, false), rgba = samples(w, h, true);
  // 80 is the lossy quality; the stride is three bytes per pixel.
  size_t n = WebPEncodeRGB(rgb.data(), w, h, w * 3, 80, &data);
  add(out, "lossy.webp", takeWebp(data, n));
  n = WebPEncodeRGBA(rgba.data(), w, h, w * 4, 80, &data);
  add(out, "lossy-alpha.webp", takeWebp(data, n));
  n = WebPEncodeLosslessRGB(rgb.data(), w, h, w * 3, &data);
  add(out, "lossless.webp", takeWebp(data, n));
  n = WebPEncodeLosslessRGBA(rgba.data(), w, h, w * 4, &data);
  add(out, "lossless-alpha.webp", takeWebp(data, n));
  add(out, "animation.webp", webpAnimation(w, h));
  return out;
}

std::vector<Seed> heicSeeds() {
  std::vector<Seed> out;
  add(out, "plain.heic", heifOf(heif_compression_HEVC, 24, 16, false, 8));
  add(out, "alpha.heic", heifOf(heif_compression_HEVC, 17, 9, true, 8));
  add(out, "10bit.heic", heifOf(heif_compression_HEVC, 16, 16, false, 10));
  return out;
}

std::vector<Seed> avifSeeds() {
  std::vector<Seed> out;
  add(out, "plain.avif", heifOf(heif_compression_AV1, 24, 16, false, 8));
  add(out, "alpha.avif", heifOf(heif_compression_AV1, 17, 9, true, 8));
  // Unlike its HEIC counterpart, the 10-bit AVIF seed also carries alpha.
  add(out, "10bit.avif", heifOf(heif_compression_AV1, 16, 16, true, 10));
  return out;
}

std::vector<Seed> jxlSeeds() {
  std::vector<Seed> out;
  add(out, "lossless.jxl", jxlOf(13, 9, false, true, JXL_ORIENT_IDENTITY));
  add(out, "lossless-alpha.jxl", jxlOf(13, 9, true, true, JXL_ORIENT_ROTATE_90_CW));
  add(out, "lossy.jxl", jxlOf(20, 12, false, false, JXL_ORIENT_FLIP_HORIZONTAL));
  add(out, "lossy-alpha.jxl", jxlOf(20, 12, true, false, JXL_ORIENT_TRANSPOSE));
  return out;
}

std::vector<Seed> psdSeeds() {
  std::vector<Seed> out;
  // Each channel takes one byte of the pattern, chosen by ch % 3: channel 0 the low byte, 1 the
  // middle, 2 the high, and channel 3 wraps back to the low byte.
  const auto sample = [](int ch, int x, int y) { return uint32_t(pattern(x, y) >> (ch % 3 * 8)) & 0xff; };
  struct Kind {
    const char* name;
    fixtures::PsdLayout s;
  } kinds[] = {
      {"rgb.psd", {3, 8, 7, 5}},
      {"rgb-rle.psd", {3, 8, 7, 5, 0, true}},
      {"rgb16-alpha-rle.psd", {3, 16, 6, 4, 0, true, false, true}},
      {"grey-rle.psb", {1, 8, 9, 3, 0, true, true}},
      {"indexed.psd", {2, 8, 5, 5}},
      {"cmyk-alpha.psd", {4, 8, 5, 3, 0, false, false, true}},
      {"bitmap-rle.psd", {0, 1, 11, 3, 0, true}},
  };
  // Each layout is handed to encodePsd with the sample callback, and the name is used unchanged as
  // the file name.
  for (const Kind& k : kinds) out.push_back({k.name, fixtures::encodePsd(k.s, sample)});
  return out;
}

}  // namespace fuzz::seeds
