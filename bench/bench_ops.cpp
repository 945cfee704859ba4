// The program's own operations on an 8000 x 6000 photo, each against the
// limit it is held to, measured in the same run: mirror and half turn against
// a memcpy of the same bytes into touched memory, resize 50 % against writing
// its output, capture against the toolkit's own smooth reduction of the same
// square, a pointer move on a huge picture against one on a small picture,
// saving as JPEG against encoding alone, and the peak memory of open, mirror
// and save against the picture's bytes. Each result is checked (the photo
// opened, mirror and turn pixels, the resized size, the capture slot, the
// frame drawn by the pointer moves, the saved file read back): a line whose
// work failed prints "FAILED" in place of its ratio, and the run fails.
// bench/README says what is timed on each side of every line.

#include "app/Atelier.h"
#include "app/Module1.h"
#include "codec/CodecImage.h"
#include "codec/RowSource.h"
#include "codec/writers/ImageWriter.h"
#include "common/Photo.h"
#include "common/Timing.h"
#include "dialogs/frmInput.h"
#include "dialogs/frmMsgBox.h"
#include "forms/CommonDialog.h"
#include "forms/Modal.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstring>
#include <set>
#include <string>
#include <vector>

using bench::bestMs;

namespace {

void answerSave(const QString& file, int filter) {
  forms::CommonDialog::setAnswerer([file, filter](forms::CommonDialog& d, forms::CommonDialog::Kind) {
    d.FileName = file;
    d.FilterIndex = filter;
    return true;
  });
}

// Messages the program showed (a failed open or save shows one and goes on).
QStringList shownMessages;

// Operations whose work failed: their lines print FAILED, not a ratio.
std::set<std::string> failedLines;
void fail(const char* line, const QString& why) {
  if (failedLines.insert(line).second) std::printf("FAILED %s: %s\n", line, qPrintable(why));
}
void ratioOrFailure(const char* line, double value) {
  if (!failedLines.count(line)) bench::ratioLine(line, value);
}

// The picture, once decoded from a saved file; null when it cannot be.
QImage decoded(const QString& file) {
  codec::CodecImage img;
  try {
    img.LoadFile(file);
  } catch (...) {
    return {};
  }
  return img.Picture();
}

// A few pixels of `got` against `from` put through `where` (a mirror or a
// turn of its coordinates); the first that differs, or empty.
template <class Where>
QString spotCheck(const QImage& got, const QImage& from, Where where) {
  if (got.size() != from.size())
    return QStringLiteral("%1x%2, not %3x%4").arg(got.width()).arg(got.height()).arg(from.width()).arg(from.height());
  const int w = got.width(), h = got.height();
  for (const QPoint p : {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1), QPoint(123, 4567),
                         QPoint(w / 2, h / 3), QPoint(7777, 11)}) {
    if (p.x() >= w || p.y() >= h) continue;
    const QPoint q = where(p, w, h);
    if (got.pixel(p) != from.pixel(q))
      return QStringLiteral("pixel %1,%2 is %3, not %4 from %5,%6")
          .arg(p.x()).arg(p.y()).arg(got.pixel(p), 8, 16).arg(from.pixel(q), 8, 16).arg(q.x()).arg(q.y());
  }
  return {};
}

void openInto(Atelier& a, const QString& file) {
  forms::CommonDialog::setAnswerer([file](forms::CommonDialog& d, forms::CommonDialog::Kind) {
    d.FileName = file;
    return true;
  });
  a.Openfile();
}

// Peak memory of open + mirror + save, run in a process of its own so that
// nothing else this benchmark did counts.
int peakMemoryChild(const QString& jpeg, const QString& out) {
  Atelier a;
  StartAtelier(a);
  QApplication::processEvents();
  const long before = bench::statusKb("VmRSS");
  openInto(a, jpeg);
  const QSize opened = a.Picture1->Picture().size();
  a.FlipOrizzontale();
  answerSave(out, 1);
  a.SalvaFile();
  const long peak = bench::statusKb("VmHWM");
  const double pictureKb = double(a.Picture1->Picture().sizeInBytes()) / 1024.0;
  // The figures only when the work was done; a reason in their place if not.
  if (!shownMessages.isEmpty() || opened != QSize(8000, 6000) || !QFile::exists(out)) {
    std::printf("failed: opened %dx%d, %s, messages: %s\n", opened.width(), opened.height(),
                QFile::exists(out) ? "saved" : "nothing saved", qPrintable(shownMessages.join(QStringLiteral(" | "))));
    return 1;
  }
  std::printf("%ld %ld %.0f\n", before, peak, pictureKb);
  return 0;
}

// Whole-process time of a peer program's command, best of two; -1 when the
// program is missing or fails.
double peerMs(const QString& command) {
  double best = -1;
  for (int i = 0; i < 2; ++i) {
    int rc = 0;
    const double ms = bestMs(1, [&] { rc = std::system((command + QStringLiteral(" >/dev/null 2>&1")).toLocal8Bit().constData()); });
    if (rc != 0) return -1;
    best = best < 0 ? ms : std::min(best, ms);
  }
  return best;
}

QString peerFigure(const char* name, double ms) {
  return ms < 0 ? QStringLiteral(", %1 failed").arg(QString::fromLatin1(name))
                : QStringLiteral(", %1 %2 ms").arg(QString::fromLatin1(name)).arg(ms, 0, 'f', 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  forms::setModalResponder([](QDialog* d) {
    if (auto* box = qobject_cast<frmMsgBox*>(d)) {
      shownMessages << box->Label1->text();
      box->Command1->click();
    } else if (auto* input = qobject_cast<frmInput*>(d)) {
      input->Text1->setText(QStringLiteral("50"));
      input->Command1->click();
    } else {
      d->accept();
    }
  });
  if (argc == 4 && std::strcmp(argv[1], "--peak") == 0)
    return peakMemoryChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));

  QTemporaryDir dir;
  const QImage photo = bench::makePhoto();
  const QString jpeg = dir.filePath(QStringLiteral("photo.jpg"));
  {
    codec::ImageRowSource rows(photo);
    codec::writeImageFile(rows, codec::ImageFormat::Jpeg, jpeg);
  }
  const size_t bytes = size_t(photo.sizeInBytes());
  std::printf("picture: %dx%d, %.1f MB\n", photo.width(), photo.height(), bytes / 1e6);

  Atelier a;
  StartAtelier(a);
  QApplication::processEvents();
  openInto(a, jpeg);
  // Everything after works on the photo; without it, on the start-up grid.
  const QImage opened = a.Picture1->Picture();
  if (opened.size() != photo.size() || a.st.ImageLoaded != -1 || !shownMessages.isEmpty()) {
    std::printf("FAILED open: the photo did not open (%dx%d shown; %s)\n", opened.width(), opened.height(),
                qPrintable(shownMessages.join(QStringLiteral(" | "))));
    for (const char* line : {"mirror", "turn", "resize50", "capture", "save-jpeg", "peak-memory"})
      fail(line, QStringLiteral("the photo did not open"));
  }

  // memcpy of the picture's bytes into memory that has been written before.
  std::vector<uchar> target(bytes);
  std::memset(target.data(), 1, bytes);
  const double memcpyMs = bestMs(5, [&] { std::memcpy(target.data(), photo.constBits(), bytes); });

  // An odd number of runs each: the result is one mirror, one turn.
  const double mirrorMs = bestMs(5, [&] { a.FlipOrizzontale(); });
  const QImage mirrored = a.Picture1->Picture();
  QString wrong = spotCheck(mirrored, opened, [](QPoint p, int w, int) { return QPoint(w - 1 - p.x(), p.y()); });
  if (!wrong.isEmpty()) fail("mirror", wrong);
  const double turnMs = bestMs(5, [&] { a.FlipVerticale(); });
  wrong = spotCheck(a.Picture1->Picture(), mirrored,
                    [](QPoint p, int w, int h) { return QPoint(w - 1 - p.x(), h - 1 - p.y()); });
  if (!wrong.isEmpty()) fail("turn", wrong);
  std::printf("mirror: ours %.1f ms, memcpy %.1f ms\n", mirrorMs, memcpyMs);
  std::printf("turn: ours %.1f ms, memcpy %.1f ms\n", turnMs, memcpyMs);

  // Resize 50 % against writing a fresh 4000 x 3000 picture.
  const QImage work = a.Picture1->Picture();
  const double writeMs = bestMs(5, [&] {
    QImage out(photo.width() / 2, photo.height() / 2, QImage::Format_RGB32);
    out.fill(0xff102030);
  });
  double resizeMs = 1e300;
  for (int i = 0; i < 3; ++i) {
    a.Picture1->setPicture(work);
    resizeMs = std::min(resizeMs, bestMs(1, [&] { a.ScalaImmagine(); }));
    const QSize got = a.Picture1->Picture().size();
    if (got != work.size() / 2)
      fail("resize50", QStringLiteral("%1x%2 after it").arg(got.width()).arg(got.height()));
  }
  std::printf("resize50: ours %.1f ms, writing the output %.1f ms\n", resizeMs, writeMs);

  // Crop of most of the picture, and undo of it, against a memcpy of the bytes
  // the crop keeps (no target; shown so that a slow path would stand out).
  const int cropW = 7000, cropH = 5000;
  double cropMs = 1e300, undoMs = 1e300;
  for (int i = 0; i < 3; ++i) {
    a.Picture1->setPicture(work);
    float x0 = 500, y0 = 500, x1 = x0 + cropW, y1 = y0 + cropH;
    a.SetStartCrop(x0, y0);
    a.SetEndCrop(x1, y1);
    cropMs = std::min(cropMs, bestMs(1, [&] { a.CopiaCrop(); }));
    if (a.Picture1->Picture().size() != QSize(cropW, cropH))
      fail("crop", QStringLiteral("the picture was not cut"));
    undoMs = std::min(undoMs, bestMs(1, [&] { a.ReloadUndo(); }));
  }
  const size_t cropBytes = size_t(cropW) * cropH * 4;
  const double cropCopyMs = bestMs(5, [&] { std::memcpy(target.data(), photo.constBits(), cropBytes); });
  std::printf("crop %dx%d: ours %.1f ms, memcpy of its bytes %.1f ms; undo of it %.2f ms\n", cropW, cropH, cropMs,
              cropCopyMs, undoMs);
  a.Picture1->setPicture(work);

  // Capture of a 512 square against the toolkit's smooth reduction of it.
  a.st.CaptureW = a.st.CaptureH = 512;
  float cx = 3000, cy = 2000;
  const double captureMs = bestMs(50, [&] {
    a.st.NextSlot = 0;
    a.CaptureIcon(cx, cy);
  });
  const double qtCaptureMs = bestMs(50, [&] {
    volatile auto s = work.copy(3000, 2000, 512, 512).scaled(66, 66, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    (void)s;
  });
  std::printf("capture: ours %.3f ms, toolkit smooth scale %.3f ms\n", captureMs, qtCaptureMs);
  {
    // The slot holds the square, reduced: its mean colour is the square's.
    const QImage icon = a.picImage[0]->Picture();
    const QImage square = work.copy(3000, 2000, 512, 512);
    auto mean = [](const QImage& img) {
      return img.isNull() ? QRgb(0) : img.scaled(1, 1, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).pixel(0, 0);
    };
    const QRgb got = mean(icon), want = mean(square);
    const int off = std::max({std::abs(qRed(got) - qRed(want)), std::abs(qGreen(got) - qGreen(want)),
                              std::abs(qBlue(got) - qBlue(want))});
    if (icon.isNull() || icon.width() < 64 || off > 8)
      fail("capture", QStringLiteral("the slot holds %1x%2 of mean colour %3, the square's is %4")
                          .arg(icon.width()).arg(icon.height()).arg(got & 0xffffff, 6, 16).arg(want & 0xffffff, 6, 16));
  }

  // Pointer moves: erase and redraw the frame and repaint what changed.
  a.Command1_Click();  // icon mode
  a.st.CaptureW = a.st.CaptureH = 256;
  auto moveCost = [&](const QImage& pic) {
    a.Picture1->setPicture(pic);
    a.RefitCanvas(false, true);
    QApplication::processEvents();
    int i = 0;
    float x = 0, y = 0;
    const double ms = bestMs(200, [&] {
      x = 100 + (i % 50), y = 100 + (i % 37);
      ++i;
      a.Picture1_MouseMove(0, 0, x, y);
      QApplication::processEvents();
    });
    // The last move left the capture frame around the pointer, and nothing else.
    const auto& drawn = a.Picture1->primitives();
    const QLineF frame(x - 1.0, y - 1.0, x + a.st.CaptureW + 1.0, y + a.st.CaptureH + 1.0);
    if (drawn.size() != 1 || !drawn[0].box || !drawn[0].invert || drawn[0].line != frame)
      fail("pointer-move", QStringLiteral("no frame at %1,%2 on the %3x%4 picture after the moves")
                               .arg(x).arg(y).arg(pic.width()).arg(pic.height()));
    return ms;
  };
  QImage small(640, 480, QImage::Format_RGB32);
  small.fill(0xff556677);
  QImage huge(20000, 15000, QImage::Format_RGB32);
  huge.fill(0xff556677);
  const double smallMove = moveCost(small);
  const double hugeMove = moveCost(huge);
  std::printf("pointer-move: 20000x15000 %.3f ms, 640x480 %.3f ms\n", hugeMove, smallMove);
  huge = QImage();
  a.Picture1->setPicture(work);

  // Save as JPEG, the intermediate bitmap included, against encoding alone.
  const QString out = dir.filePath(QStringLiteral("out.jpg"));
  answerSave(out, 1);
  // A failed run shows a message; a file from before could not pass for the result.
  const qsizetype messagesBefore = shownMessages.size();
  QFile::remove(out);
  const double saveMs = bestMs(3, [&] { a.SalvaFile(); });
  const QSize saved = decoded(out).size();
  if (saved != work.size() || shownMessages.size() != messagesBefore)
    fail("save-jpeg", QStringLiteral("the file reads back as %1x%2 %3")
                          .arg(saved.width()).arg(saved.height())
                          .arg(shownMessages.mid(messagesBefore).join(QStringLiteral(" | "))));
  const double encodeMs = bestMs(3, [&] {
    codec::ImageRowSource rows(work);
    codec::writeImageFile(rows, codec::ImageFormat::Jpeg, dir.filePath(QStringLiteral("enc.jpg")));
  });
  std::printf("save-jpeg: ours %.1f ms, encode alone %.1f ms\n", saveMs, encodeMs);

  // Peak memory in a process of its own.
  double peakRatio = -1;
  {
    const QString cmd = QStringLiteral("%1 --peak %2 %3")
                            .arg(QCoreApplication::applicationFilePath(), jpeg, dir.filePath(QStringLiteral("p.jpg")));
    FILE* p = popen(cmd.toLocal8Bit().constData(), "r");
    long before = 0, peak = 0;
    double pictureKb = 1;
    char said[512] = {};
    const bool read = p && std::fgets(said, sizeof said, p) &&
                      std::sscanf(said, "%ld %ld %lf", &before, &peak, &pictureKb) == 3;
    const int status = p ? pclose(p) : -1;
    if (read && status == 0 && pictureKb > 0) {
      peakRatio = (peak - before) / pictureKb;
      std::printf("peak-memory: grew %.1f MB over the baseline, picture %.1f MB\n", (peak - before) / 1024.0,
                  pictureKb / 1024.0);
    } else {
      fail("peak-memory", QStringLiteral("the process of its own said \"%1\" and ended with %2")
                              .arg(QString::fromLocal8Bit(said).trimmed()).arg(status));
    }
  }

  // Other programs doing the same, as whole processes (start-up and reading
  // their input included; the load lines show what that costs them).
  const QString vips = QStandardPaths::findExecutable(QStringLiteral("vips"));
  QString magick = QStandardPaths::findExecutable(QStringLiteral("convert-im6.q16"));
  if (magick.isEmpty()) magick = QStandardPaths::findExecutable(QStringLiteral("convert"));
  if (!vips.isEmpty() || !magick.isEmpty()) {
    const QString in = dir.filePath(QStringLiteral("photo.v")), mpc = dir.filePath(QStringLiteral("photo.mpc"));
    const QString o = dir.filePath(QStringLiteral("peer"));
    if (!vips.isEmpty()) std::system(QStringLiteral("%1 copy %2 %3").arg(vips, jpeg, in).toLocal8Bit().constData());
    if (!magick.isEmpty()) std::system(QStringLiteral("%1 %2 %3").arg(magick, jpeg, mpc).toLocal8Bit().constData());
    struct Peer {
      const char* op;
      QString vipsCmd, magickCmd;
    } peers[] = {
        {"open (decode the JPEG)", QStringLiteral("%1 avg %2").arg(vips, jpeg), QStringLiteral("%1 %2 null:").arg(magick, jpeg)},
        {"load their own raw format", QStringLiteral("%1 avg %2").arg(vips, in), QStringLiteral("%1 %2 null:").arg(magick, mpc)},
        {"mirror", QStringLiteral("%1 flip %2 %3.v horizontal").arg(vips, in, o),
         QStringLiteral("%1 %2 -flop %3.mpc").arg(magick, mpc, o)},
        {"turn", QStringLiteral("%1 rot %2 %3.v d180").arg(vips, in, o),
         QStringLiteral("%1 %2 -rotate 180 %3.mpc").arg(magick, mpc, o)},
        {"resize50", QStringLiteral("%1 resize %2 %3.v 0.5").arg(vips, in, o),
         QStringLiteral("%1 %2 -resize 50% %3.mpc").arg(magick, mpc, o)},
        {"save-jpeg", QStringLiteral("%1 copy %2 %3.jpg[Q=90]").arg(vips, in, o),
         QStringLiteral("%1 %2 -quality 90 %3.jpg").arg(magick, mpc, o)},
    };
    std::printf("peers (whole processes):\n");
    for (const Peer& p : peers) {
      const double v = vips.isEmpty() ? -1 : peerMs(p.vipsCmd);
      const double m = magick.isEmpty() ? -1 : peerMs(p.magickCmd);
      std::printf("  %s:%s%s\n", p.op, qPrintable(peerFigure("vips", v)), qPrintable(peerFigure("ImageMagick", m)));
    }
  }

  ratioOrFailure("mirror", mirrorMs / memcpyMs);
  ratioOrFailure("turn", turnMs / memcpyMs);
  ratioOrFailure("resize50", resizeMs / writeMs);
  ratioOrFailure("capture", captureMs / qtCaptureMs);
  ratioOrFailure("pointer-move", hugeMove / smallMove);
  if (!failedLines.count("pointer-move")) std::printf("pointer-move-ms %.3f\n", hugeMove);
  ratioOrFailure("save-jpeg", saveMs / encodeMs);
  ratioOrFailure("peak-memory", peakRatio);
  forms::setModalResponder(nullptr);
  forms::CommonDialog::setAnswerer(nullptr);
  return failedLines.empty() ? 0 : 1;
}
