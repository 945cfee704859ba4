#include "codec/CodecImage.h"

#include "codec/readers/BmpReader.h"
#include "codec/readers/Readers.h"
#include "codec/writers/ImageWriter.h"
#include "forms/Pixels.h"
#include "forms/RuntimeError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace codec {

using namespace detail;

namespace {

// Numbers the program's message window knows for file-access failures.
constexpr int kErrPermissionDenied = 70;
constexpr int kErrFileAccess = 75;

// Enough for any bitmap's headers, masks and palette.
constexpr size_t kHeadBytes = 64 * 1024;
// Rows read from a bitmap file in one go: big enough for few system calls
// and good read-ahead, small enough not to matter next to the picture.
constexpr uint64_t kChunkBytes = 4 << 20;

[[noreturn]] void throwOpenError(int error, const QString& path) {
  switch (error) {
    case ENOENT:
      if (!QFileInfo(path).absoluteDir().exists())
        throw forms::RuntimeError(forms::ErrPathNotFound, QStringLiteral("Percorso non trovato"));
      throw forms::RuntimeError(forms::ErrFileNotFound, QStringLiteral("File non trovato"));
    case ENOTDIR:
    case ENAMETOOLONG:
      throw forms::RuntimeError(forms::ErrPathNotFound, QStringLiteral("Percorso non trovato"));
    case EACCES:
    case EPERM:
      throw forms::RuntimeError(kErrPermissionDenied, QStringLiteral("Permesso negato"));
    case ENOMEM:
      throwOutOfMemory();
    default:
      throw forms::RuntimeError(kErrFileAccess, QStringLiteral("Errore di accesso al percorso o al file"));
  }
}

[[noreturn]] void throwNotAFile() {
  throw forms::RuntimeError(kErrFileAccess, QStringLiteral("Errore di accesso al percorso o al file"));
}

[[noreturn]] void throwIoError() { throw forms::RuntimeError(forms::ErrFileIo, QStringLiteral("Errore di lettura o scrittura sul dispositivo")); }

// Reads exactly `length` bytes at `offset`, or fails.
void readFully(int fd, uchar* out, uint64_t length, uint64_t offset) {
  while (length > 0) {
    const size_t want = size_t(std::min<uint64_t>(length, uint64_t(1) << 30));
    const ssize_t got = pread(fd, out, want, off_t(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) throwIoError();  // an error, or the file shrank under us
    out += got;
    offset += uint64_t(got);
    length -= uint64_t(got);
  }
}

struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

// A bitmap whose pixels stay in its file. The descriptor keeps working after
// the file is deleted or replaced, which the program does to its own
// intermediate file right after writing it.
struct BmpFile {
  int fd;
  BmpLayout layout;
  bool alpha;  // the fourth byte is straight alpha, and some pixel is less than opaque
  BmpFile(int f, BmpLayout l, bool a) : fd(f), layout(std::move(l)), alpha(a) {}
  ~BmpFile() { ::close(fd); }
  BmpFile(const BmpFile&) = delete;
  BmpFile& operator=(const BmpFile&) = delete;
};

class BmpFileRows final : public RowSource {
 public:
  explicit BmpFileRows(std::shared_ptr<const BmpFile> file) : file_(std::move(file)) {}
  int width() const override { return file_->layout.width; }
  int height() const override { return file_->layout.height; }
  bool hasAlpha() const override { return file_->alpha; }

  void readRows(int y, int count, uint32_t* dst, qsizetype dstStride) override {
    const BmpLayout& l = file_->layout;
    if (y < 0 || count < 0 || y > l.height - count)
      throw forms::RuntimeError(forms::ErrSubscript, QStringLiteral("Indice fuori dall'intervallo"));
    const int chunkRows = int(std::clamp<uint64_t>(kChunkBytes / l.stride, 1, uint64_t(std::max(count, 1))));
    for (int done = 0; done < count;) {
      const int rows = std::min(chunkRows, count - done);
      const int first = y + done;
      // The stored rows holding picture rows [first, first + rows) are contiguous either way round.
      const int fileFirst = l.topDown ? first : l.height - first - rows;
      scratch_.resize(size_t(uint64_t(rows) * l.stride));
      readFully(file_->fd, scratch_.data(), uint64_t(rows) * l.stride, l.pixelOffset + uint64_t(fileFirst) * l.stride);
      for (int i = 0; i < rows; ++i) {
        const uchar* src = scratch_.data() + uint64_t(l.fileRow(first + i) - fileFirst) * l.stride;
        auto* out = reinterpret_cast<uint32_t*>(reinterpret_cast<uchar*>(dst) + qsizetype(done + i) * dstStride);
        if (!convertBmpRow(l, src, out)) throwInvalidPicture();
        if (file_->alpha)
          for (int x = 0; x < l.width; ++x)
            out[x] = forms::pixels::premultiply(uint32_t(src[4 * x + 3]) << 24 | (out[x] & 0xffffffu));
      }
      done += rows;
    }
  }

 private:
  std::shared_ptr<const BmpFile> file_;
  std::vector<uchar> scratch_;
};

// A 32-bit bitmap whose alpha is the fourth byte, as the program's own
// intermediate file and most writers store it.
bool byteAlpha(const BmpLayout& l) {
  return l.bitCount == 32 && l.alphaMask == 0xff000000u && l.masks[0] == 0xff0000u && l.masks[1] == 0xff00u &&
         l.masks[2] == 0xffu;
}

// Whether such a bitmap's alpha makes some pixel less than opaque: not when
// every alpha is zero (the writer left the channel empty) or every one full.
bool someTransparency(int fd, const BmpLayout& l) {
  const int chunkRows = int(std::clamp<uint64_t>(kChunkBytes / l.stride, 1, uint64_t(l.height)));
  std::vector<uchar> chunk;
  uint32_t any = 0, all = 0xff;
  for (int y = 0; y < l.height; y += chunkRows) {
    const int rows = std::min(chunkRows, l.height - y);
    chunk.resize(size_t(uint64_t(rows) * l.stride));
    readFully(fd, chunk.data(), chunk.size(), l.pixelOffset + uint64_t(y) * l.stride);
    for (int r = 0; r < rows; ++r) {
      const uchar* row = chunk.data() + uint64_t(r) * l.stride;
      for (int x = 0; x < l.width; ++x) any |= row[4 * x + 3], all &= row[4 * x + 3];
    }
  }
  return any != 0 && all != 0xff;
}

// Depth a converted picture has once written in the given format.
qint32 writtenDepth(ImageFormat format) {
  switch (format) {
    case ImageFormat::Gif: return 8;
    case ImageFormat::Bmp:
    case ImageFormat::Jpeg:
    case ImageFormat::Png:
    case ImageFormat::Tiff: return 24;
    default: return 32;
  }
}

}  // namespace

struct CodecImage::Data {
  qint32 width = 0;
  qint32 height = 0;
  double dpi = 96;
  std::shared_ptr<const BmpFile> file;  // set while the picture is still in its file
  std::mutex mutex;                     // guards the decode on first use
  QImage picture;
  std::shared_ptr<const Drawing> drawing;
};

qint32 CodecImage::Width() const { return d_ ? d_->width : 0; }
qint32 CodecImage::Height() const { return d_ ? d_->height : 0; }
double CodecImage::HorizontalResolution() const { return d_ ? d_->dpi : 0; }
QString CodecImage::FormatID() const { return d_ ? formatId(format_) : QString(); }
std::shared_ptr<const Drawing> CodecImage::KeptDrawing() const { return d_ ? d_->drawing : nullptr; }

void CodecImage::LoadFile(const QString& path) {
  d_.reset();
  format_ = ImageFormat::Unknown;
  depth_ = 0;
  try {
    if (path.isEmpty()) throw forms::RuntimeError(forms::ErrFileNotFound, QStringLiteral("File non trovato"));
    const QByteArray native = QFile::encodeName(path);
    // Only a regular file holds a picture. Opening anything else for reading
    // can wait for ever (a named pipe with no writer, a terminal) or have
    // effects of its own (a device), so its kind is looked at first; the
    // open itself never waits, in case the name changed kind in between.
    struct stat st;
    if (::stat(native.constData(), &st) == 0 && !S_ISREG(st.st_mode)) throwNotAFile();
    Descriptor fd{::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
    if (fd.fd < 0) throwOpenError(errno, path);
    if (fstat(fd.fd, &st) != 0) throwIoError();
    if (!S_ISREG(st.st_mode)) throwNotAFile();
    // Back to ordinary reads: the descriptor may outlive this call.
    const int flags = fcntl(fd.fd, F_GETFL);
    if (flags < 0 || fcntl(fd.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) throwIoError();
    const uint64_t size = uint64_t(st.st_size);
    if (size == 0) throw forms::RuntimeError(forms::ErrInvalidPicture, QStringLiteral("File vuoto"));
    const ReadLimits limits = defaultReadLimits();

    auto data = std::make_shared<Data>();
    std::vector<uchar> head(size_t(std::min<uint64_t>(size, kHeadBytes)));
    readFully(fd.fd, head.data(), head.size(), 0);
    const Content content = sniffContent(head.data(), head.size());
    // A picture beyond the limits is refused on what its header declares,
    // before its file is read in.
    qint64 declaredWidth = 0, declaredHeight = 0;
    if (declaredSize(head.data(), head.size(), &declaredWidth, &declaredHeight))
      checkPictureSize(declaredWidth, declaredHeight, limits);
    if (content == Content::Bmp || content == Content::Dib) {
      BmpLayout layout;
      try {
        layout = parseBmpLayout(head.data(), head.size(), content == Content::Bmp ? BmpKind::File : BmpKind::Dib);
      } catch (const forms::RuntimeError& e) {
        nameDamaged(e, ImageFormat::Bmp);
        throw;
      }
      // Plain 24- and 32-bit rows, alpha in the fourth byte included (the
      // program's intermediate file of a picture with transparency), stay in
      // the file; other bitmaps with alpha are decoded now.
      if (layout.uncompressed() && (layout.bitCount == 24 || layout.bitCount == 32) &&
          (!layout.alphaMask || byteAlpha(layout))) {
        if (!fits(layout.pixelOffset, layout.pixelBytes, size)) throwDamaged(ImageFormat::Bmp);
        checkPictureSize(layout.width, layout.height, limits);
        data->width = layout.width;
        data->height = layout.height;
        data->dpi = layout.dpi;
        const int depth = layout.bitCount;
        const bool alpha = layout.alphaMask && someTransparency(fd.fd, layout);
        data->file = std::make_shared<const BmpFile>(fd.fd, std::move(layout), alpha);
        fd.release();  // only now: had that allocation failed, the descriptor would still be closed here
        d_ = std::move(data);
        format_ = ImageFormat::Bmp;
        depth_ = depth;
        return;
      }
    }

    // Everything else is decoded now: a PNG from its file as it goes, the
    // rest from the whole file in memory.
    PictureInfo info;
    QImage picture;
    if (content == Content::Png) {
      picture = readPngFile(fd.fd, size, &info, limits);
    } else {
      if (size > uint64_t(limits.maxPictureBytes)) throwOutOfMemory();
      const ByteBuffer bytes{size_t(size)};
      readFully(fd.fd, bytes.data(), size, 0);
      picture = readPicture(bytes.data(), size, &info, limits);
    }
    data->width = picture.width();
    data->height = picture.height();
    data->dpi = info.dpi;
    data->picture = std::move(picture);
    data->drawing = std::move(info.drawing);
    d_ = std::move(data);
    format_ = info.format;
    depth_ = info.bitsPerPixel;
  } catch (const forms::RuntimeError&) {
    throw;
  } catch (const std::bad_alloc&) {
    throwOutOfMemory();
  } catch (const std::exception&) {
    throwInvalidPicture();
  }
}

QImage CodecImage::Picture() const {
  if (!d_) return {};
  std::lock_guard lock(d_->mutex);
  if (d_->picture.isNull() && d_->file) {
    try {
      NewPicture target(d_->width, d_->height);
      BmpFileRows rows(d_->file);
      rows.readRows(0, d_->height, reinterpret_cast<uint32_t*>(target.image.bits()), target.image.bytesPerLine());
      if (rows.hasAlpha()) target.image.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
      d_->picture = target.image;
    } catch (const std::bad_alloc&) {
      throwOutOfMemory();
    }
  }
  return d_->picture;
}

std::unique_ptr<RowSource> CodecImage::Rows() const {
  if (!d_) throw forms::RuntimeError(forms::ErrInvalidCall, QStringLiteral("Chiamata di procedura o argomento non validi"));
  std::lock_guard lock(d_->mutex);
  if (!d_->picture.isNull()) return std::make_unique<ImageRowSource>(d_->picture);
  return std::make_unique<BmpFileRows>(d_->file);
}

void CodecImage::SaveFile(const QString& path) const {
  const std::unique_ptr<RowSource> rows = Rows();
  writeImageFile(*rows, format_, path);
}

CodecImage CodecImage::FromPicture(QImage picture, ImageFormat format) {
  CodecImage out;
  if (picture.isNull()) return out;
  picture = finishPicture(std::move(picture));
  auto data = std::make_shared<Data>();
  data->width = picture.width();
  data->height = picture.height();
  data->picture = std::move(picture);
  out.d_ = std::move(data);
  out.format_ = format;
  out.depth_ = writtenDepth(format);
  return out;
}

CodecImage CodecImage::ConvertedTo(ImageFormat format) const {
  CodecImage out;
  if (!d_) return out;
  out.d_ = d_;
  out.format_ = format;
  out.depth_ = writtenDepth(format);
  return out;
}

}  // namespace codec
