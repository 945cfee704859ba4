#include "codec/writers/OutputFile.h"

#include "forms/RuntimeError.h"

#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace codec::writers {

namespace {

constexpr std::size_t kBufferSize = std::size_t(1) << 20;

void writeAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t done = ::write(fd, p, n);
    if (done < 0) {
      if (errno == EINTR) continue;
      OutputFile::fail(errno);
    }
    p += done;
    n -= std::size_t(done);
  }
}

// A name nobody else is likely to pick; O_EXCL settles the rest.
QByteArray tempName(const QByteArray& target) {
  static std::atomic<unsigned> counter{0};
  static const unsigned seed = std::random_device{}();
  const unsigned n = seed ^ (unsigned(::getpid()) << 12) ^ (counter.fetch_add(1) * 2654435761u);
  const int slash = target.lastIndexOf('/');
  const QByteArray dir = target.left(slash + 1);
  const QByteArray name = target.mid(slash + 1);
  return dir + '.' + name + '.' + QByteArray::number(n, 36) + ".tmp";
}

}  // namespace

void OutputFile::fail(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      throw forms::RuntimeError(forms::ErrPathNotFound, QStringLiteral("Percorso non trovato"));
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ENAMETOOLONG:
    case ETXTBSY:
      throw forms::RuntimeError(75, QStringLiteral("Errore di accesso al percorso o al file"));
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      throw forms::RuntimeError(61, QStringLiteral("Disco pieno"));
    case ENOMEM:
      throw forms::RuntimeError(forms::ErrOutOfMemory, QStringLiteral("Memoria insufficiente"));
    default:
      throw forms::RuntimeError(forms::ErrFileIo, QStringLiteral("Errore di lettura o scrittura sul dispositivo"));
  }
}

OutputFile::OutputFile(const QString& path) {
  if (path.isEmpty()) fail(ENOENT);
  QFileInfo info(path);
  // Saving over a link replaces the file it points at, not the link.
  if (info.isSymLink()) info = QFileInfo(info.symLinkTarget());
  target_ = QFile::encodeName(info.absoluteFilePath());

  struct stat existing {};
  const bool replacing = ::stat(target_.constData(), &existing) == 0 && S_ISREG(existing.st_mode);
  // The rename could replace a file the user may not write to; writing in
  // place could not, and neither may we.
  if (replacing && ::access(target_.constData(), W_OK) != 0) fail(errno);

  for (int attempt = 0;; ++attempt) {
    temp_ = tempName(target_);
    // 0666 so that the umask decides, as for any file the user creates.
    fd_ = ::open(temp_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) break;
    if (errno != EEXIST || attempt > 100) fail(errno);
  }
  // A replaced file keeps who may read it, as it would if written in place.
  if (replacing) (void)::fchmod(fd_, existing.st_mode & 07777);
  buffer_.reset(new char[kBufferSize]);
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !temp_.isEmpty()) ::unlink(temp_.constData());
}

void OutputFile::write(const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  if (used_ + size <= kBufferSize) {
    std::memcpy(buffer_.get() + used_, p, size);
    used_ += size;
    return;
  }
  flush();
  if (size >= kBufferSize / 2) {
    writeAll(fd_, p, size);
  } else {
    std::memcpy(buffer_.get(), p, size);
    used_ = size;
  }
}

void OutputFile::flush() {
  if (used_ == 0) return;
  const std::size_t n = used_;
  used_ = 0;
  writeAll(fd_, buffer_.get(), n);
}

void OutputFile::rewind() {
  used_ = 0;
  if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) fail(errno);
}

void OutputFile::writeAt(std::uint64_t offset, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t done = ::pwrite(fd_, p, size, off_t(offset));
    if (done < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    p += done;
    size -= std::size_t(done);
    offset += std::uint64_t(done);
  }
}

void OutputFile::reserve(std::uint64_t size) {
  // Only a real shortage counts; file systems without the call just go on.
  if (::fallocate(fd_, 0, 0, off_t(size)) != 0 && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG))
    fail(errno);
}

void OutputFile::commit() {
  flush();
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) fail(errno);
  if (::rename(temp_.constData(), target_.constData()) != 0) fail(errno);
  committed_ = true;
}

}  // namespace codec::writers
