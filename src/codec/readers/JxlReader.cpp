// JPEG XL through libjxl: the first frame as shown (an animation's frames
// put together, the orientation applied), alpha kept.
//
// libjxl writes its R, G, B, A bytes straight into the picture, whose rows
// are exactly as long as it wants them; one pass then turns them into the
// picture's words in place. There is no second buffer. (Handing libjxl a row
// callback instead cost a quarter more time on a 12-megapixel photo.)

#include "codec/readers/ReadUtil.h"

#include <jxl/decode.h>
#include <jxl/thread_parallel_runner.h>
#include <optional>
#include <thread>

namespace codec {

using namespace detail;

namespace {

struct Decoder {
  JxlDecoder* d = JxlDecoderCreate(nullptr);
  ~Decoder() { JxlDecoderDestroy(d); }
};
struct Runner {
  void* r;
  ~Runner() {
    if (r) JxlThreadParallelRunnerDestroy(r);
  }
};

// R, G, B, A bytes (straight alpha) into 0xAARRGGBB words, premultiplied,
// in place.
void toWords(uchar* bits, qsizetype count) {
  auto* word = reinterpret_cast<uint32_t*>(bits);
  for (qsizetype i = 0; i < count; ++i) {
    const uchar* p = bits + 4 * i;
    const uint32_t a = p[3];
    if (a == 255) {
      word[i] = 0xff000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    } else {
      auto mul = [a](uint32_t c) { return (c * a + 127) / 255; };
      word[i] = a << 24 | mul(p[0]) << 16 | mul(p[1]) << 8 | mul(p[2]);
    }
  }
}

}  // namespace

QImage readJxl(const uchar* data, size_t size, PictureInfo* info, const ReadLimits& limits) {
  Decoder dec;
  if (!dec.d) throwOutOfMemory();
  const unsigned cores = std::thread::hardware_concurrency();
  Runner runner{cores > 1 ? JxlThreadParallelRunnerCreate(nullptr, cores) : nullptr};
  if (runner.r && JxlDecoderSetParallelRunner(dec.d, JxlThreadParallelRunner, runner.r) != JXL_DEC_SUCCESS)
    throwOutOfMemory();
  if (JxlDecoderSubscribeEvents(dec.d, JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS ||
      JxlDecoderSetInput(dec.d, data, size) != JXL_DEC_SUCCESS)
    throwDamaged(ImageFormat::Jxl);
  JxlDecoderCloseInput(dec.d);

  // Four channels whether or not the file has alpha: without it libjxl
  // writes it opaque, and each pixel is one word of the picture.
  const JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  PictureInfo pi{ImageFormat::Jxl, 0, 0, 0, 96};
  std::optional<NewPicture> picture;
  bool alpha = false;
  for (;;) {
    const JxlDecoderStatus status = JxlDecoderProcessInput(dec.d);
    if (status == JXL_DEC_BASIC_INFO) {
      JxlBasicInfo basic;
      if (JxlDecoderGetBasicInfo(dec.d, &basic) != JXL_DEC_SUCCESS) throwDamaged(ImageFormat::Jxl);
      // The sizes are the stored ones; the picture is shown turned.
      const bool turned = basic.orientation >= JXL_ORIENT_TRANSPOSE;
      const qint64 w = turned ? basic.ysize : basic.xsize, h = turned ? basic.xsize : basic.ysize;
      checkPictureSize(w, h, limits);
      pi.width = int(w);
      pi.height = int(h);
      alpha = basic.alpha_bits > 0;
      pi.bitsPerPixel = int(basic.bits_per_sample * (basic.num_color_channels + (alpha ? 1 : 0)));
      picture.emplace(pi.width, pi.height);
    } else if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
      if (!picture) throwDamaged(ImageFormat::Jxl);
      QImage& image = picture->image;
      size_t wanted = 0;
      if (JxlDecoderImageOutBufferSize(dec.d, &format, &wanted) != JXL_DEC_SUCCESS ||
          image.bytesPerLine() != qsizetype(image.width()) * 4 || wanted != size_t(image.sizeInBytes()) ||
          JxlDecoderSetImageOutBuffer(dec.d, &format, image.bits(), wanted) != JXL_DEC_SUCCESS)
        throwDamaged(ImageFormat::Jxl);
    } else if (status == JXL_DEC_FULL_IMAGE) {
      break;  // the first frame is all that is shown
    } else {
      // An error, or the input is all there is: more wanted means it was
      // cut short; done without a frame means there was none.
      throwDamaged(ImageFormat::Jxl);
    }
  }
  QImage image = std::move(picture->image);
  toWords(image.bits(), qsizetype(image.width()) * image.height());
  if (alpha) image.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
  if (info) *info = pi;
  return finishPicture(std::move(image));
}

}  // namespace codec
