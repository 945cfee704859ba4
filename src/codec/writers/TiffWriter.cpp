// RGB TIFF, 8 bits a sample (and an alpha sample when some pixel is not
// opaque), in strips of about 64 KB, through libtiff;
// BigTIFF for a picture that classic TIFF's 4 GB cannot hold.
//
// Deflate with the horizontal predictor: on an 8000x6000 photo libtiff's own
// deflate at level 1 wrote in 0.7 s to 43.8 MB where LZW with the same
// predictor took 1.5 s for 48.3 MB, and level 6 took 6.8 s to save another
// 9 %. Every reader built on libtiff, and the common editors, read
// deflate-compressed TIFF. The strips are differenced and deflated here, by
// the PNG writer's encoder, and handed to libtiff as they are to be stored:
// its zlib at level 1 spends most of the save's time.

#include "codec/writers/Bands.h"
#include "codec/writers/Encoders.h"
#include "codec/writers/FastDeflate.h"
#include "forms/RuntimeError.h"

#include <tiffio.h>
#include <zlib.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace codec::writers {

namespace {

constexpr std::size_t kStripBytes = 64 * 1024;
constexpr std::size_t kBatchStrips = 16;

// libtiff writes straight to the descriptor; a failed call keeps its errno here
// so that a full disk is reported as such rather than as an encoder error.
struct Sink {
  int fd = -1;
  int error = 0;
  std::string message;
  bool big = false;  // BigTIFF
};

// Classic TIFF ran out of its 32-bit offsets.
struct ClassicFull {};

tmsize_t readProc(thandle_t, void*, tmsize_t) {
  errno = EBADF;
  return -1;
}

tmsize_t writeProc(thandle_t h, void* data, tmsize_t size) {
  Sink* sink = static_cast<Sink*>(h);
  const char* p = static_cast<const char*>(data);
  tmsize_t left = size;
  while (left > 0) {
    const ssize_t done = ::write(sink->fd, p, std::size_t(left));
    if (done < 0) {
      if (errno == EINTR) continue;
      if (!sink->error) sink->error = errno;
      return -1;
    }
    p += done;
    left -= done;
  }
  return size;
}

toff_t seekProc(thandle_t h, toff_t offset, int whence) {
  Sink* sink = static_cast<Sink*>(h);
  const off_t pos = ::lseek(sink->fd, off_t(offset), whence);
  if (pos < 0 && !sink->error) sink->error = errno;
  return toff_t(pos);
}

int closeProc(thandle_t) { return 0; }  // the descriptor belongs to OutputFile

toff_t sizeProc(thandle_t h) {
  struct stat st {};
  return ::fstat(static_cast<Sink*>(h)->fd, &st) == 0 ? toff_t(st.st_size) : 0;
}

int errorHandler(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  Sink* sink = static_cast<Sink*>(user);
  if (sink->message.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    sink->message = std::string(module ? module : "") + ": " + text;
  }
  return 1;
}

int warningHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct Handle {
  TIFF* tif = nullptr;
  ~Handle() {
    if (tif) TIFFClose(tif);
  }
};

struct Options {
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  ~Options() { TIFFOpenOptionsFree(opts); }
};

[[noreturn]] void fail(const Sink& sink) {
  if (sink.error) OutputFile::fail(sink.error);
  if (!sink.big && sink.message.find("Maximum TIFF file size exceeded") != std::string::npos) throw ClassicFull();
  failEncoder("libtiff", sink.message.empty() ? "write failed" : sink.message.c_str());
}

// A strip as a deflate-compressed TIFF strip holds it: each row differenced
// from its left neighbour sample by sample (the horizontal predictor), in a
// zlib stream.
void compressStrip(uint8_t* rows, std::size_t rowBytes, int count, int samples, std::vector<uint8_t>& out) {
  for (int r = 0; r < count; ++r) {
    uint8_t* row = rows + rowBytes * std::size_t(r);
    for (std::size_t i = rowBytes; i-- > std::size_t(samples);) row[i] = uint8_t(row[i] - row[i - samples]);
  }
  const std::size_t size = rowBytes * std::size_t(count);
  out.clear();
  out.push_back(0x78), out.push_back(0x01);  // deflate, 32 KB window, no dictionary
  deflateFast(rows, size, true, out);
  uLong sum = adler32(0L, Z_NULL, 0);
  for (std::size_t done = 0; done < size;) {
    const uInt piece = uInt(std::min<std::size_t>(size - done, 1u << 30));
    sum = adler32(sum, rows + done, piece);
    done += piece;
  }
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(sum >> shift));
}

void writeAs(RowSource& rows, OutputFile& out, bool big) {
  const int width = rows.width();
  const int height = rows.height();
  // Transparency as an unassociated alpha sample, which every reader takes
  // for alpha; premultiplied samples would be darkened by those that do not
  // look at the kind.
  const bool alpha = rows.hasAlpha();
  const std::size_t rowBytes = std::size_t(width) * (alpha ? 4 : 3);

  out.flush();
  Sink sink;
  sink.fd = out.fd();
  sink.big = big;
  Options options;
  TIFFOpenOptionsSetErrorHandlerExtR(options.opts, errorHandler, &sink);
  TIFFOpenOptionsSetWarningHandlerExtR(options.opts, warningHandler, &sink);
  Handle h;
  h.tif = TIFFClientOpenExt("picture", big ? "w8" : "w", &sink, readProc, writeProc, seekProc, closeProc, sizeProc, nullptr,
                            nullptr, options.opts);
  if (!h.tif) fail(sink);
  TIFF* tif = h.tif;

  const uint32_t rowsPerStrip = uint32_t(std::clamp<std::size_t>(kStripBytes / rowBytes, 1, std::size_t(height)));
  const bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(width)) &&
                  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(height)) &&
                  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8) &&
                  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, alpha ? 4 : 3) &&
                  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
                  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
                  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
                  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE) &&
                  TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL) &&
                  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip) &&
                  TIFFSetField(tif, TIFFTAG_XRESOLUTION, 96.0) && TIFFSetField(tif, TIFFTAG_YRESOLUTION, 96.0) &&
                  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
  if (!ok || (alpha && !TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra))) fail(sink);

  BandReader reader(rows, bandRowsFor(width, height), Alpha::Keep);
  const Unpremultiplier straight;
  // Strips are gathered a batch at a time and compressed on two threads, each
  // taking every other strip; libtiff then stores them in order.
  const std::size_t stripBytes = rowBytes * rowsPerStrip;
  std::vector<uint8_t> batch(stripBytes * kBatchStrips);
  std::vector<int> batchRows;
  std::vector<std::vector<uint8_t>> coded(kBatchStrips);
  uint32_t stripIndex = 0;
  int inStrip = 0;
  const int samples = alpha ? 4 : 3;
  auto flushBatch = [&] {
    const std::size_t n = batchRows.size();
    auto compressEvery = [&](std::size_t first) {
      for (std::size_t s = first; s < n; s += 2)
        compressStrip(batch.data() + stripBytes * s, rowBytes, batchRows[s], samples, coded[s]);
    };
    // Out of memory on the other thread comes back here, to be reported as
    // any failed save is.
    std::exception_ptr otherFailed;
    std::thread other;
    if (n > 1)
      other = std::thread([&] {
        try {
          compressEvery(1);
        } catch (...) {
          otherFailed = std::current_exception();
        }
      });
    try {
      compressEvery(0);
    } catch (...) {
      if (other.joinable()) other.join();
      throw;
    }
    if (other.joinable()) other.join();
    if (otherFailed) std::rethrow_exception(otherFailed);
    for (std::size_t s = 0; s < n; ++s)
      if (TIFFWriteRawStrip(tif, stripIndex++, coded[s].data(), tmsize_t(coded[s].size())) < 0) fail(sink);
    batchRows.clear();
  };
  auto endStrip = [&] {
    batchRows.push_back(inStrip);
    inStrip = 0;
    if (batchRows.size() == kBatchStrips) flushBatch();
  };
  for (int y = 0; y < height; y += reader.bandRows()) {
    const int count = std::min(reader.bandRows(), height - y);
    reader.load(y, count);
    for (int i = 0; i < count; ++i) {
      uint8_t* row = batch.data() + stripBytes * batchRows.size() + rowBytes * std::size_t(inStrip);
      if (alpha)
        packStraightRgba(reader.row(i), row, width, straight);
      else
        packRgb(reader.row(i), row, width);
      if (++inStrip == int(rowsPerStrip)) endStrip();
    }
  }
  if (inStrip > 0) endStrip();
  if (!batchRows.empty()) flushBatch();
  if (!TIFFWriteDirectory(tif)) fail(sink);
  TIFFClose(tif);
  h.tif = nullptr;
  if (sink.error) OutputFile::fail(sink.error);
}

}  // namespace

void writeTiff(RowSource& rows, OutputFile& out) {
  // Classic TIFF, which every reader takes, addresses its file in 32 bits.
  // Only a picture past 4 GB of samples that compresses little outgrows it;
  // that one is written again as BigTIFF, which libtiff and the programs
  // built on it read.
  try {
    writeAs(rows, out, false);
  } catch (const ClassicFull&) {
    out.rewind();
    writeAs(rows, out, true);
  }
}

}  // namespace codec::writers
