// Baseline JPEG through libjpeg-turbo, fed the RGB32 rows as they are (BGRX),
// a band at a time.
//
// Quality 90. Chroma is subsampled 4:2:0 for pictures, where it halves the
// colour data at no visible cost, but kept whole (4:4:4) for icon-sized
// pictures, where a one-pixel coloured edge is the picture and the file is tiny
// anyway. Huffman tables are not optimized: in libjpeg that keeps every
// coefficient of the picture in memory for a second pass (about 3 bytes per
// pixel), which a streaming writer cannot afford for a few percent of size.

#include "codec/writers/Bands.h"
#include "codec/writers/Encoders.h"
#include "forms/RuntimeError.h"

#include <csetjmp>
#include <cstdio>
#include <exception>
#include <memory>
#include <vector>

#include <jpeglib.h>

namespace codec::writers {

namespace {

constexpr int kQuality = 90;
constexpr long long kFullChromaMaxPixels = 256 * 256;
constexpr std::size_t kOutputChunk = 256 * 1024;

// Errors from libjpeg and from the file both come back to encode() by longjmp,
// so that no C++ exception has to travel through libjpeg's frames.
struct Context {
  jpeg_error_mgr err;
  jpeg_destination_mgr dest;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  OutputFile* out;
  std::exception_ptr fileError;
  std::unique_ptr<JOCTET[]> chunk;
};

Context* contextOf(j_common_ptr cinfo) { return static_cast<Context*>(cinfo->client_data); }

void errorExit(j_common_ptr cinfo) {
  Context* ctx = contextOf(cinfo);
  cinfo->err->format_message(cinfo, ctx->message);
  std::longjmp(ctx->jump, 1);
}

void outputMessage(j_common_ptr) {}  // warnings are not the user's business

void initDestination(j_compress_ptr cinfo) {
  Context* ctx = contextOf(reinterpret_cast<j_common_ptr>(cinfo));
  ctx->dest.next_output_byte = ctx->chunk.get();
  ctx->dest.free_in_buffer = kOutputChunk;
}

// Returns whether the bytes went out; a failure is kept for encode() to throw.
bool flushChunk(Context* ctx, std::size_t size) noexcept {
  try {
    ctx->out->write(ctx->chunk.get(), size);
    return true;
  } catch (...) {
    ctx->fileError = std::current_exception();
    return false;
  }
}

boolean emptyOutputBuffer(j_compress_ptr cinfo) {
  Context* ctx = contextOf(reinterpret_cast<j_common_ptr>(cinfo));
  if (!flushChunk(ctx, kOutputChunk)) std::longjmp(ctx->jump, 1);
  ctx->dest.next_output_byte = ctx->chunk.get();
  ctx->dest.free_in_buffer = kOutputChunk;
  return TRUE;
}

void termDestination(j_compress_ptr cinfo) {
  Context* ctx = contextOf(reinterpret_cast<j_common_ptr>(cinfo));
  if (!flushChunk(ctx, kOutputChunk - ctx->dest.free_in_buffer)) std::longjmp(ctx->jump, 1);
}

// Owns the compressor so that it is released however encode() is left.
struct Compressor {
  jpeg_compress_struct cinfo{};
  bool created = false;
  ~Compressor() {
    if (created) jpeg_destroy_compress(&cinfo);
  }
};

// Everything that must survive a longjmp lives in `ctx`, `jc` and `reader`,
// which outlive this function; its own locals are plain values.
void encode(Context& ctx, Compressor& jc, BandReader& reader, std::vector<JSAMPROW>& rowPointers, int width,
            int height) {
  jpeg_compress_struct& cinfo = jc.cinfo;
  if (setjmp(ctx.jump)) {
    if (ctx.fileError) std::rethrow_exception(ctx.fileError);
    failEncoder("libjpeg", ctx.message);
  }
  cinfo.err = jpeg_std_error(&ctx.err);
  ctx.err.error_exit = errorExit;
  ctx.err.output_message = outputMessage;
  jpeg_create_compress(&cinfo);
  jc.created = true;
  cinfo.client_data = &ctx;

  ctx.dest.init_destination = initDestination;
  ctx.dest.empty_output_buffer = emptyOutputBuffer;
  ctx.dest.term_destination = termDestination;
  cinfo.dest = &ctx.dest;

  cinfo.image_width = JDIMENSION(width);
  cinfo.image_height = JDIMENSION(height);
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, kQuality, TRUE);
  cinfo.optimize_coding = FALSE;
  cinfo.dct_method = JDCT_ISLOW;
  const int sampling = (long long)width * height <= kFullChromaMaxPixels ? 1 : 2;
  cinfo.comp_info[0].h_samp_factor = sampling;
  cinfo.comp_info[0].v_samp_factor = sampling;
  cinfo.comp_info[1].h_samp_factor = cinfo.comp_info[1].v_samp_factor = 1;
  cinfo.comp_info[2].h_samp_factor = cinfo.comp_info[2].v_samp_factor = 1;
  cinfo.write_JFIF_header = TRUE;
  cinfo.density_unit = 1;  // dots per inch
  cinfo.X_density = 96;
  cinfo.Y_density = 96;

  jpeg_start_compress(&cinfo, TRUE);
  for (int y = 0; y < height; y += reader.bandRows()) {
    const int count = std::min(reader.bandRows(), height - y);
    reader.load(y, count);  // may throw: plain C++ unwinding, libjpeg is not on the stack
    for (int i = 0; i < count; ++i)
      rowPointers[std::size_t(i)] = reinterpret_cast<JSAMPROW>(const_cast<uint32_t*>(reader.row(i)));
    JDIMENSION done = 0;
    while (done < JDIMENSION(count))
      done += jpeg_write_scanlines(&cinfo, rowPointers.data() + done, JDIMENSION(count) - done);
  }
  jpeg_finish_compress(&cinfo);
}

}  // namespace

void writeJpeg(RowSource& rows, OutputFile& out) {
  const int width = rows.width();
  const int height = rows.height();
  static_assert(kMaxJpegSide == JPEG_MAX_DIMENSION);
  // Refused before any file is touched (checkWritableSize); the library would
  // refuse as well, only later.
  if (width > kMaxJpegSide || height > kMaxJpegSide) throw forms::RuntimeError::overflow();

  Context ctx{};
  ctx.out = &out;
  ctx.chunk.reset(new JOCTET[kOutputChunk]);
  Compressor jc;
  BandReader reader(rows, bandRowsFor(width, height));
  std::vector<JSAMPROW> rowPointers(std::size_t(reader.bandRows()));
  encode(ctx, jc, reader, rowPointers, width, height);
}

}  // namespace codec::writers
