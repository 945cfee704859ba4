#pragma once
// The file a writer produces: written under a temporary name beside the target
// and renamed over it only once complete, so that a failed save never leaves a
// partial file and never costs the user the file they already had.

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace codec::writers {

class OutputFile {
 public:
  // Creates the temporary file; throws forms::RuntimeError when the folder is
  // missing or cannot be written to.
  explicit OutputFile(const QString& path);
  // Removes the temporary file unless commit() went through.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Appends through a large buffer; big blocks go straight to the file.
  void write(const void* data, std::size_t size);
  // Writes at an absolute offset, unbuffered (for formats laid out out of order).
  void writeAt(std::uint64_t offset, const void* data, std::size_t size);
  // Claims the file's final size up front where the file system allows it, so
  // that a full disk shows before the work rather than at its end.
  void reserve(std::uint64_t size);
  // The open descriptor, for libraries that write through their own calls;
  // flush() first if write() was used.
  int fd() const { return fd_; }
  void flush();
  // Empties the file to write it again from its start.
  void rewind();
  // Finishes the file and renames it over the target.
  void commit();

  // The run-time error an errno value stands for.
  [[noreturn]] static void fail(int err);

 private:
  QByteArray target_;
  QByteArray temp_;
  int fd_ = -1;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  bool committed_ = false;
};

}  // namespace codec::writers
