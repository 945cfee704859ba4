// Opening today's formats, each against its library's own decode of the same
// file into memory, measured in the same run with the two alternated:
//
//   open-webp  a 12-megapixel photo as cwebp saves it at quality 80; libwebp
//              decoding it into a buffer it already has (WebPDecodeBGRAInto)
//   open-avif  the photo as avifenc saves it; libheif decoding the primary
//              image to interleaved RGB in memory it allocates
//   open-heic  the photo as heif-enc saves it at quality 60; the same
//   open-jxl   the photo as cjxl saves it at distance 1; libjxl decoding it on
//              its thread runner into a buffer it already has (RGBA, 8 bits)
//
// Ours is CodecImage::LoadFile + Picture(): reading the file, decoding and the
// picture ready to show. Each figure is the best of a few runs; processor
// times are printed beside them for reading on a busy machine.

#include "codec/CodecImage.h"
#include "common/Photo.h"
#include "common/Timing.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <jxl/decode.h>
#include <jxl/thread_parallel_runner.h>
#include <libheif/heif.h>
#include <sys/resource.h>
#include <webp/decode.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace {

constexpr int kRuns = 5;

QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool run(const QString& tool, const QStringList& args) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(tool, args);
  if (!p.waitForFinished(600000) || p.exitCode() != 0) {
    std::printf("FAILED %s: %s\n", qPrintable(tool), p.readAll().constData());
    return false;
  }
  return true;
}

bool openOurs(const QString& path, int w, int h) {
  codec::CodecImage img;
  img.LoadFile(path);
  const QImage picture = img.Picture();
  return picture.width() == w && picture.height() == h;
}

bool decodeWebp(const QByteArray& file, std::vector<uchar>& buffer, int w) {
  return WebPDecodeBGRAInto(reinterpret_cast<const uint8_t*>(file.constData()), size_t(file.size()), buffer.data(),
                            buffer.size(), w * 4) != nullptr;
}

bool decodeHeif(const QByteArray& file) {
  heif_context* ctx = heif_context_alloc();
  bool ok = false;
  heif_image_handle* handle = nullptr;
  heif_image* image = nullptr;
  if (heif_context_read_from_memory_without_copy(ctx, file.constData(), size_t(file.size()), nullptr).code ==
          heif_error_Ok &&
      heif_context_get_primary_image_handle(ctx, &handle).code == heif_error_Ok)
    ok = heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code ==
         heif_error_Ok;
  heif_image_release(image);
  heif_image_handle_release(handle);
  heif_context_free(ctx);
  return ok;
}

bool decodeJxl(const QByteArray& file, std::vector<uchar>& buffer) {
  JxlDecoder* dec = JxlDecoderCreate(nullptr);
  void* runner = JxlThreadParallelRunnerCreate(nullptr, std::thread::hardware_concurrency());
  JxlDecoderSetParallelRunner(dec, JxlThreadParallelRunner, runner);
  JxlDecoderSubscribeEvents(dec, JXL_DEC_FULL_IMAGE);
  JxlDecoderSetInput(dec, reinterpret_cast<const uint8_t*>(file.constData()), size_t(file.size()));
  JxlDecoderCloseInput(dec);
  const JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  bool ok = false;
  for (;;) {
    const JxlDecoderStatus st = JxlDecoderProcessInput(dec);
    if (st == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
      if (JxlDecoderSetImageOutBuffer(dec, &format, buffer.data(), buffer.size()) != JXL_DEC_SUCCESS) break;
    } else {
      ok = st == JXL_DEC_FULL_IMAGE;
      break;
    }
  }
  JxlThreadParallelRunnerDestroy(runner);
  JxlDecoderDestroy(dec);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  auto wanted = [&](const char* name) {
    if (argc < 2) return true;
    for (int i = 1; i < argc; ++i)
      if (std::strcmp(argv[i], name) == 0) return true;
    return false;
  };
  heif_init(nullptr);
  QTemporaryDir dir;
  auto at = [&](const char* name) { return dir.filePath(QString::fromLatin1(name)); };
  const int w = 4000, h = 3000;
  if (!bench::makePhoto(w, h).save(at("photo.png"))) {
    std::printf("FAILED open-today: the photo could not be written\n");
    return 1;
  }
  const QString png = at("photo.png");
  struct Line {
    const char* ratio;
    const char* file;
    QString tool;
    QStringList args;
  } lines[] = {
      {"open-webp", "photo.webp", QStringLiteral("cwebp"),
       {QStringLiteral("-quiet"), QStringLiteral("-q"), QStringLiteral("80"), png, QStringLiteral("-o"), at("photo.webp")}},
      {"open-avif", "photo.avif", QStringLiteral("avifenc"),
       {QStringLiteral("-s"), QStringLiteral("8"), QStringLiteral("-j"), QStringLiteral("all"), png, at("photo.avif")}},
      {"open-heic", "photo.heic", QStringLiteral("heif-enc"),
       {QStringLiteral("-q"), QStringLiteral("60"), png, QStringLiteral("-o"), at("photo.heic")}},
      {"open-jxl", "photo.jxl", QStringLiteral("cjxl"),
       {QStringLiteral("-d"), QStringLiteral("1"), QStringLiteral("-e"), QStringLiteral("3"), png, at("photo.jxl")}},
  };
  std::vector<uchar> buffer(size_t(w) * size_t(h) * 4);
  std::vector<std::pair<const char*, double>> ratios;
  bool failed = false;
  for (const Line& line : lines) {
    if (!wanted(line.ratio)) continue;
    if (!run(line.tool, line.args)) {
      failed = true;
      continue;
    }
    const QString path = at(line.file);
    const QByteArray file = readAll(path);
    std::function<bool()> raw;
    if (std::strcmp(line.ratio, "open-webp") == 0) raw = [&] { return decodeWebp(file, buffer, w); };
    else if (std::strcmp(line.ratio, "open-jxl") == 0) raw = [&] { return decodeJxl(file, buffer); };
    else raw = [&] { return decodeHeif(file); };
    bench::Pair t;
    if (!bench::timePair(line.ratio, kRuns, raw, [&] { return openOurs(path, w, h); }, t)) {
      failed = true;
      continue;
    }
    ratios.emplace_back(line.ratio, t.ours / t.raw);
  }
  for (const auto& [name, value] : ratios) bench::ratioLine(name, value);
  return failed ? 1 : 0;
}
