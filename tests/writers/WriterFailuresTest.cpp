// A failed save leaves the folder as it was: targets that cannot be written,
// users who may not write there, sizes a format cannot hold; and the
// permissions a written file ends up with.

#include "WriterTestSupport.h"

using namespace writertest;

namespace {

TEST(ImageWriter, UnwritableTargetsThrowAndLeaveNothing) {
  QTemporaryDir dir;
  {
    QFile f(dir.filePath("plain"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  const QImage img = richPicture(20, 20);
  for (const FormatCase& fc : kFormats) {
    SCOPED_TRACE(fc.name);
    EXPECT_EQ(errorOf([&] { write(img, fc.format, dir.filePath("missing/x")); }), forms::ErrPathNotFound);
    // A regular file where a folder should be: fails even for root.
    EXPECT_EQ(errorOf([&] { write(img, fc.format, dir.filePath("plain/x")); }), forms::ErrPathNotFound);
    // A folder where the file should be.
    QDir(dir.path()).mkdir("folder");
    EXPECT_EQ(errorOf([&] { write(img, fc.format, dir.filePath("folder")); }), 75);
    EXPECT_EQ(entries(dir.filePath("folder")), QStringList());
  }
  EXPECT_EQ(entries(dir.path()), (QStringList{"folder", "plain"}));
}

// The error a write ends with when made by someone who may write only where
// the permissions say: this process, or, as root (who may write anywhere, and
// as whom CI runs), a child process that has given root up for nobody. The
// folder is handed to nobody first. `why` says what kept the write from
// being made at all; `error` is -1 when the write died.
struct WriteWithoutRoot {
  int error = -1;
  std::string why;
};
WriteWithoutRoot writeWithoutRoot(const QString& folder, const std::function<void()>& f) {
  if (::geteuid() != 0) return {errorOf(f), {}};
  constexpr uid_t kNobody = 65534;
  const std::string name = QFile::encodeName(folder).toStdString();
  for (const auto& entry : std::filesystem::recursive_directory_iterator(name))
    if (::lchown(entry.path().c_str(), kNobody, kNobody) != 0) return {-1, "cannot hand the folder to nobody"};
  if (::chown(name.c_str(), kNobody, kNobody) != 0) return {-1, "cannot hand the folder to nobody"};
  const pid_t child = ::fork();
  if (child < 0) return {-1, "cannot start a child process"};
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
        ::setresuid(kNobody, kNobody, kNobody) != 0)
      ::_exit(255);
    ::_exit(errorOf(f) & 0xff);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return {-1, "lost the child process"};
  if (!WIFEXITED(status)) return {-1, {}};
  if (WEXITSTATUS(status) == 255) return {-1, "root cannot become nobody here (no CAP_SETUID?)"};
  return {WEXITSTATUS(status), {}};
}

// A folder the user may not write in, and a file the user may not write,
// refuse the save and stay as they were.
TEST(ImageWriter, WhatTheUserMayNotWriteStaysAsItWas) {
  QTemporaryDir dir;
  const QImage img = richPicture(20, 20);
  QDir(dir.path()).mkdir("locked");
  ::chmod(QFile::encodeName(dir.filePath("locked")).constData(), 0555);
  const QString readOnly = dir.filePath("read-only.png");
  write(img, ImageFormat::Png, readOnly);
  const QByteArray before = readAll(readOnly);
  ::chmod(QFile::encodeName(readOnly).constData(), 0444);

  const WriteWithoutRoot intoLocked =
      writeWithoutRoot(dir.path(), [&] { write(img, ImageFormat::Png, dir.filePath("locked/x.png")); });
  if (!intoLocked.why.empty()) GTEST_SKIP() << "root could not write as another user: " << intoLocked.why;
  EXPECT_EQ(intoLocked.error, 75);
  EXPECT_EQ(entries(dir.filePath("locked")), QStringList());

  const WriteWithoutRoot overReadOnly =
      writeWithoutRoot(dir.path(), [&] { write(richPicture(5, 5), ImageFormat::Png, readOnly); });
  ASSERT_EQ(overReadOnly.why, "");
  EXPECT_EQ(overReadOnly.error, 75);
  EXPECT_TRUE(readAll(readOnly) == before) << "the file was replaced";
  EXPECT_EQ(entries(dir.path()), (QStringList{"locked", "read-only.png"}));
}

TEST(ImageWriter, RejectsWhatItCannotWrite) {
  QTemporaryDir dir;
  EXPECT_EQ(errorOf([&] { write(richPicture(4, 4), ImageFormat::Wmf, dir.filePath("x")); }), forms::ErrInvalidCall);
  EXPECT_EQ(errorOf([&] { write(QImage(), ImageFormat::Png, dir.filePath("x")); }), forms::ErrInvalidPicture);
  EXPECT_EQ(entries(dir.path()), QStringList());
}

// A size and no pixels: a writer that asks for a row has not refused first.
class ClaimedSize final : public codec::RowSource {
 public:
  ClaimedSize(int w, int h) : w_(w), h_(h) {}
  int width() const override { return w_; }
  int height() const override { return h_; }
  void readRows(int, int, uint32_t*, qsizetype) override {
    ADD_FAILURE() << "rows read from a picture the format cannot hold";
    throw forms::RuntimeError(forms::ErrFileIo, QStringLiteral("Device I/O error"));
  }

 private:
  int w_, h_;
};

// Each format refuses, before touching any file, the sizes its fields cannot
// hold, saying so; the sizes at its limit go through.
TEST(ImageWriter, EachFormatRefusesWhatItCannotHold) {
  struct Case {
    ImageFormat format;
    int w, h;
    const char* refusal;  // nullptr: the format holds it
  } cases[] = {
      {ImageFormat::Jpeg, 65501, 8, "JPEG: 65501 x 8 pixel; il limite è 65500 pixel per lato"},
      {ImageFormat::Jpeg, 8, 65501, "JPEG: 8 x 65501 pixel; il limite è 65500 pixel per lato"},
      {ImageFormat::Jpeg, 65500, 65500, nullptr},
      {ImageFormat::Gif, 65536, 8, "GIF: 65536 x 8 pixel; il limite è 65535 pixel per lato"},
      {ImageFormat::Gif, 65535, 65535, nullptr},
      // 24-bit rows of 120,000 bytes: 35,791 of them and the headers make the
      // last file size 32 bits hold.
      {ImageFormat::Bmp, 40000, 35792, "BMP: 40000 x 35792 pixel (4296 MB); il limite è 4294 MB"},
      {ImageFormat::Bmp, 40000, 35791, nullptr},
      {ImageFormat::Png, 100000, 100000, nullptr},
      {ImageFormat::Tiff, 100000, 100000, nullptr},
      // Icons are reduced to entries of 256 pixels at most: any size goes.
      {ImageFormat::Ico, 100000, 100000, nullptr},
  };
  QTemporaryDir dir;
  const QString target = dir.filePath("out");
  const QByteArray before("the user's earlier file");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " " << (c.refusal ? c.refusal : "held"));
    if (!c.refusal) {
      EXPECT_NO_THROW(codec::checkWritableSize(c.format, c.w, c.h));
      continue;
    }
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(before);
    f.close();
    ClaimedSize rows(c.w, c.h);
    try {
      codec::writeImageFile(rows, c.format, target);
      ADD_FAILURE() << "written";
    } catch (const forms::RuntimeError& e) {
      EXPECT_EQ(e.number(), forms::ErrOverflow);
      EXPECT_EQ(e.description(), QStringLiteral("Immagine troppo grande per il formato ") + QString::fromUtf8(c.refusal));
    }
    EXPECT_EQ(readAll(target), before);
    EXPECT_EQ(entries(dir.path()), QStringList{"out"});
  }
  // At their limit the encoders themselves go through.
  QImage row(65500, 1, QImage::Format_RGB32);
  row.fill(qRgb(10, 200, 30));
  EXPECT_EQ(errorOf([&] { write(row, ImageFormat::Jpeg, target); }), 0);
  EXPECT_EQ(readBack(target).size(), QSize(65500, 1));
  row = QImage(65535, 1, QImage::Format_RGB32);
  row.fill(qRgb(10, 200, 30));
  EXPECT_EQ(errorOf([&] { write(row, ImageFormat::Gif, target); }), 0);
  EXPECT_EQ(readBack(target).size(), QSize(65535, 1));
  row = QImage(100000, 2, QImage::Format_RGB32);
  row.fill(qRgb(10, 200, 30));
  EXPECT_EQ(errorOf([&] { write(row, ImageFormat::Ico, target); }), 0);
  EXPECT_EQ(readAll(target).left(4), QByteArray("\0\0\1\0", 4));
}

// New files get the permissions any new file gets (the umask decides); a
// replaced file keeps its own.
TEST(ImageWriter, Permissions) {
  QTemporaryDir dir;
  const QByteArray fresh = QFile::encodeName(dir.filePath("fresh.png"));
  const QByteArray kept = QFile::encodeName(dir.filePath("kept.png"));
  const mode_t oldMask = ::umask(027);
  write(richPicture(8, 8), ImageFormat::Png, QFile::decodeName(fresh));
  ::umask(oldMask);
  struct stat st {};
  ASSERT_EQ(::stat(fresh.constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  write(richPicture(8, 8), ImageFormat::Png, QFile::decodeName(kept));
  ::chmod(kept.constData(), 0604);
  write(richPicture(9, 9), ImageFormat::Png, QFile::decodeName(kept));
  ASSERT_EQ(::stat(kept.constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0604u);
}

}  // namespace
