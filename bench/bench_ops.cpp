// The program's own operations on an 8000 x 6000 photo, each against the
// limit it is held to, measured in the same run: mirror and half turn against
// a memcpy of the same bytes into touched memory, resize 50 % against writing
// its output, capture against the toolkit's own smooth reduction of the same
// square, a pointer move on a huge picture against one on a small picture,
// saving as JPEG against encoding alone, and the peak memory of open, mirror
// and save against the picture's bytes.

#include "app/Atelier.h"
#include "app/Module1.h"
#include "codec/RowSource.h"
#include "codec/writers/ImageWriter.h"
#include "common/Photo.h"
#include "common/Timing.h"
#include "dialogs/frmInput.h"
#include "forms/CommonDialog.h"
#include "forms/Modal.h"

#include <QApplication>
#include <QFile>
#include <QStandardPaths>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <cstring>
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
  a.FlipOrizzontale();
  answerSave(out, 1);
  a.SalvaFile();
  const long peak = bench::statusKb("VmHWM");
  const double pictureKb = double(a.Picture1->Picture().sizeInBytes()) / 1024.0;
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
  return ms < 0 ? QString() : QStringLiteral(", %1 %2 ms").arg(QString::fromLatin1(name)).arg(ms, 0, 'f', 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  forms::setModalResponder([](QDialog* d) {
    if (auto* input = qobject_cast<frmInput*>(d)) {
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

  // memcpy of the picture's bytes into memory that has been written before.
  std::vector<uchar> target(bytes);
  std::memset(target.data(), 1, bytes);
  const double memcpyMs = bestMs(5, [&] { std::memcpy(target.data(), photo.constBits(), bytes); });

  const double mirrorMs = bestMs(5, [&] { a.FlipOrizzontale(); });
  const double turnMs = bestMs(5, [&] { a.FlipVerticale(); });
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
    if (a.Picture1->Picture().size() != QSize(cropW, cropH)) std::printf("crop: the picture was not cut\n");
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

  // Pointer moves: erase and redraw the frame and repaint what changed.
  a.Command1_Click();  // icon mode
  a.st.CaptureW = a.st.CaptureH = 256;
  auto moveCost = [&](const QImage& pic) {
    a.Picture1->setPicture(pic);
    a.RefitCanvas(false, true);
    QApplication::processEvents();
    int i = 0;
    return bestMs(200, [&] {
      const float x = 100 + (i % 50), y = 100 + (i % 37);
      ++i;
      a.Picture1_MouseMove(0, 0, x, y);
      QApplication::processEvents();
    });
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
  const double saveMs = bestMs(3, [&] { a.SalvaFile(); });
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
    if (p && std::fscanf(p, "%ld %ld %lf", &before, &peak, &pictureKb) == 3) {
      peakRatio = (peak - before) / pictureKb;
      std::printf("peak-memory: grew %.1f MB over the baseline, picture %.1f MB\n", (peak - before) / 1024.0,
                  pictureKb / 1024.0);
    }
    if (p) pclose(p);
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

  bench::ratioLine("mirror", mirrorMs / memcpyMs);
  bench::ratioLine("turn", turnMs / memcpyMs);
  bench::ratioLine("resize50", resizeMs / writeMs);
  bench::ratioLine("capture", captureMs / qtCaptureMs);
  bench::ratioLine("pointer-move", hugeMove / smallMove);
  std::printf("pointer-move-ms %.3f\n", hugeMove);
  bench::ratioLine("save-jpeg", saveMs / encodeMs);
  bench::ratioLine("peak-memory", peakRatio);
  forms::setModalResponder(nullptr);
  forms::CommonDialog::setAnswerer(nullptr);
  return 0;
}
