// The real program started on a picture, as a file manager or a terminal
// starts it: on an X display (Xvfb) and, where a headless Wayland compositor
// can run, natively under Wayland. What is on the screen is read back.

#include "../e2e/Desktop.h"
#include "../e2e/Pictures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace e2e;

namespace {

// E2E_OUT_DIR comes from the build. Each test writes its files into a subfolder named after the
// test.
QString outputRoot() { return QStringLiteral(E2E_OUT_DIR); }

// Where the picture's top-left corner shows on the screen, if it does.
std::optional<QPoint> find(const QImage& screen, const QImage& picture) {
  // Only the picture's top-left 32x32 block is matched. The pictures used here are larger, so the
  // block lies inside them.
  const QImage s = screen.convertToFormat(QImage::Format_RGB32);
  const QImage p = picture.convertToFormat(QImage::Format_RGB32).copy(0, 0, 32, 32);
  // The alpha byte is forced to 0xff on both sides, so only colour counts. This single-pixel check
  // skips most positions before the 32x32 comparison.
  const QRgb first = p.pixel(0, 0) | 0xff000000u;
  // Positions are scanned top to bottom, left to right, so the first match found is returned. On a
  // 1280x1024 screen, y runs up to 992 and x up to 1248.
  for (int y = 0; y + p.height() <= s.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(s.constScanLine(y));
    for (int x = 0; x + p.width() <= s.width(); ++x) {
      if ((row[x] | 0xff000000u) != first) continue;
      bool all = true;
      for (int dy = 0; dy < p.height() && all; ++dy) {
        const auto* a = reinterpret_cast<const QRgb*>(s.constScanLine(y + dy)) + x;
        const auto* b = reinterpret_cast<const QRgb*>(p.constScanLine(dy));
        // XOR masked to 0xffffff is zero only when red, green and blue all agree. Any difference
        // stops both inner loops through `all`.
        for (int dx = 0; dx < p.width() && all; ++dx) all = ((a[dx] ^ b[dx]) & 0xffffffu) == 0;
      }
      if (all) return QPoint(x, y);
    }
  }
  return std::nullopt;
}

// Fixture giving each test a fresh folder named after it. The folder is removed first, so logs and
// failure.png from an earlier run cannot mix in. It holds a 300x200 test picture saved as
// picture.bmp.
class OnTheDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    work = outputRoot() + QLatin1Char('/') + QString::fromLatin1(info->name());
    QDir(work).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(work));
    ASSERT_TRUE(picture.save(work + QStringLiteral("/picture.bmp"), "BMP"));
  }

  // A stand-in for the program that starts the real one on the given
  // argument, as a desktop entry's Exec line does.
  QString launcher(const QString& argument) {
    // The script is written with owner-only read, write and execute. Desktop::start then links or
    // copies it as the program it launches, and the script execs the real program with the
    // argument.
    const QString path = work + QStringLiteral("/launch.sh");
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("#!/bin/sh\nexec '%1' '%2'\n").arg(QStringLiteral(GLYPHSMITH_PROGRAM), argument).toUtf8());
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
  }

  QString work;
  const QImage picture = testPicture(QSize(300, 200));
};

// Succeeds once a screenshot contains the picture. On failure the last screenshot is saved next to
// the logs. No window titled exactly Errore may be visible.
TEST_F(OnTheDesktop, OnAnXDisplayThePictureShowsAtStart) {
  Desktop desk;
  ASSERT_TRUE(desk.start(launcher(work + QStringLiteral("/picture.bmp")), work)) << desk.error().toStdString();
  std::optional<QPoint> at;
  QImage screen;
  desk.waitScreen([&](const QImage& s) { return (at = find(s, picture)).has_value(); }, &screen);
  if (!at) screen.save(work + QStringLiteral("/failure.png"));
  ASSERT_TRUE(at) << "the picture named at start does not show; screen in " << work.toStdString();
  EXPECT_TRUE(desk.visibleWindows(QStringLiteral("^Errore$")).isEmpty());
}

// The missing file must raise an Errore window. Return dismisses it, and then the process must
// still run with its main window visible.
TEST_F(OnTheDesktop, OnAnXDisplayAMissingFileIsReportedAndTheProgramRunsOn) {
  Desktop desk;
  ASSERT_TRUE(desk.start(launcher(work + QStringLiteral("/not-there.bmp")), work)) << desk.error().toStdString();
  const QString box = desk.waitWindow(QStringLiteral("^Errore$"));
  ASSERT_FALSE(box.isEmpty()) << "no message window for the missing file";
  ASSERT_TRUE(desk.keys(box, {QStringLiteral("Return")}));
  ASSERT_TRUE(desk.waitWindowGone(QStringLiteral("^Errore$")));
  EXPECT_TRUE(desk.programRunning());
  EXPECT_FALSE(desk.visibleWindows(QStringLiteral("^Tramontana - Glyphsmith$")).isEmpty());
}

// The program starts with no file. A separate drag source runs on the same X display with the xcb
// platform, offering picture.bmp first and a mirrored second.bmp, and logs to source.log.
TEST_F(OnTheDesktop, AFileDraggedFromAnotherProgramOpens) {
  ASSERT_TRUE(testPicture(QSize(50, 40)).mirrored(true, false).save(work + QStringLiteral("/second.bmp"), "BMP"));
  Desktop desk;
  ASSERT_TRUE(desk.start(QStringLiteral(GLYPHSMITH_PROGRAM), work)) << desk.error().toStdString();
  Child source;
  ASSERT_TRUE(source.start({QStringLiteral(DRAG_SOURCE), work + QStringLiteral("/picture.bmp"),
                            work + QStringLiteral("/second.bmp")},
                           {QStringLiteral("DISPLAY=") + desk.display(), QStringLiteral("QT_QPA_PLATFORM=xcb")}, work,
                           work + QStringLiteral("/source.log")));
  ASSERT_FALSE(desk.waitWindow(QStringLiteral("^drag source$")).isEmpty()) << "the drag source did not show";

  // Pressed on the source, carried over the picture area in steps, released.
  const QPoint to = desk.geometry(desk.mainWindow()).topLeft() + QPoint(300, 300);
  // The button is pressed at screen point 30,30, where the drag begins.
  ASSERT_TRUE(desk.xdo({QStringLiteral("mousemove"), QStringLiteral("30"), QStringLiteral("30"),
                        QStringLiteral("mousedown"), QStringLiteral("1")}));
  for (int step = 1; step <= 10; ++step) {
    // Step k lies k tenths of the way from 30,30 to the target. With the target at 330,330, step 5
    // is 180,180. The 0.05 s pauses give the drag machinery motion events to follow.
    const QPoint at = QPoint(30, 30) + (to - QPoint(30, 30)) * step / 10;
    ASSERT_TRUE(desk.xdo({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                          QStringLiteral("sleep"), QStringLiteral("0.05")}));
  }
  ASSERT_TRUE(desk.xdo({QStringLiteral("mouseup"), QStringLiteral("1")}));

  std::optional<QPoint> at;
  QImage screen;
  desk.waitScreen([&](const QImage& s) { return (at = find(s, picture)).has_value(); }, &screen);
  if (!at) screen.save(work + QStringLiteral("/failure.png"));
  ASSERT_TRUE(at) << "the first dropped file does not show; screen in " << work.toStdString();
  // Taken as a copy: a file manager keeps its file.
  QString said;
  // The whole log is reread on each poll until the source has reported its drop.
  waitFor([&] {
    QFile log(work + QStringLiteral("/source.log"));
    said = log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()) : QString();
    return said.contains(QStringLiteral("dropped:"));
  });
  // The source must report the numeric value of Qt::CopyAction as the action taken.
  EXPECT_TRUE(said.contains(QStringLiteral("dropped: %1").arg(int(Qt::CopyAction)))) << said.toStdString();
}

// A Wayland compositor with no screen of its own, on a socket of this test.
class HeadlessCompositor {
 public:
  ~HeadlessCompositor() { weston_.stop(); }

  // Empty when it runs, otherwise why it cannot.
  QString start(const QString& work) {
    work_ = work;
    if (QStandardPaths::findExecutable(QStringLiteral("weston")).isEmpty()) return QStringLiteral("no weston");
    if (QStandardPaths::findExecutable(QStringLiteral("weston-screenshooter")).isEmpty())
      return QStringLiteral("no weston-screenshooter");
    // A short folder: the socket's whole path must fit in 108 bytes.
    if (!runtimeDir_.isValid()) return QStringLiteral("no temporary folder");
    runtime_ = runtimeDir_.path();
    // Wayland clients expect XDG_RUNTIME_DIR to be accessible only to its owner.
    QFile::setPermissions(runtime_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A fixed socket name is enough, because the runtime folder belongs to this test alone.
    socket_ = QStringLiteral("wayland-gs");
    // Pixman renders on the processor, so screenshots need no graphics
    // card; --debug lets the screenshot client in.
    const QStringList argv = {QStringLiteral("weston"), QStringLiteral("--backend=headless-backend.so"),
                              QStringLiteral("--use-pixman"), QStringLiteral("--debug"),
                              QStringLiteral("--socket=") + socket_, QStringLiteral("--idle-time=0"),
                              QStringLiteral("--width=1400"), QStringLiteral("--height=900"),
                              QStringLiteral("--no-config")};
    if (!weston_.start(argv, env(), work, work + QStringLiteral("/weston.log")))
      return QStringLiteral("weston does not start");
    // The wait ends when the socket appears or weston exits. The second running() check turns an
    // exit into a failure even if the socket file exists.
    if (!waitFor([&] { return QFileInfo::exists(runtime_ + QLatin1Char('/') + socket_) || !weston_.running(); }) ||
        !weston_.running())
      return QStringLiteral("weston's headless back-end does not run here (see %1/weston.log)").arg(work);
    return {};
  }

  // Entries without '=' remove those variables from the child's environment. DISPLAY is among
  // them, so the child has no X display to turn to, and inherited theme, scale and style settings
  // are dropped.
  QStringList env() const {
    return {QStringLiteral("XDG_RUNTIME_DIR=") + runtime_, QStringLiteral("WAYLAND_DISPLAY=") + socket_,
            QStringLiteral("DISPLAY"), QStringLiteral("QT_QPA_PLATFORMTHEME"), QStringLiteral("QT_SCALE_FACTOR"),
            QStringLiteral("QT_STYLE_OVERRIDE")};
  }

  QImage screenshot() {
    QDir dir(work_ + QStringLiteral("/shots"));
    dir.mkpath(QStringLiteral("."));
    // Old shots are deleted first, so the PNG found afterwards is the one this call took.
    for (const QString& old : dir.entryList(QDir::Files)) dir.remove(old);
    QProcess p;
    p.setWorkingDirectory(dir.path());
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_);
    e.insert(QStringLiteral("WAYLAND_DISPLAY"), socket_);
    p.setProcessEnvironment(e);
    p.start(QStringLiteral("weston-screenshooter"), {});
    // A screenshooter that hangs for 10 s is killed and reaped, and a null image is returned.
    if (!p.waitForFinished(10000)) {
      p.kill();
      p.waitForFinished();
      return {};
    }
    const QStringList shots = dir.entryList({QStringLiteral("*.png")}, QDir::Files);
    return shots.isEmpty() ? QImage() : QImage(dir.filePath(shots.first()));
  }

 private:
  Child weston_;
  // The six X's are replaced to make the folder unique. The path stays short so the socket path
  // fits its limit.
  QTemporaryDir runtimeDir_{QDir::tempPath() + QStringLiteral("/gs-wl-XXXXXX")};
  QString work_, runtime_, socket_;
};

// Skipped, not failed, when the toolkit's Wayland plugin is missing or the compositor cannot run.
TEST_F(OnTheDesktop, UnderWaylandThePictureShowsAtStart) {
  const QString plugin = QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms/libqwayland-generic.so");
  if (!QFileInfo::exists(plugin)) GTEST_SKIP() << "the toolkit's Wayland plugin is not installed";
  HeadlessCompositor compositor;
  const QString why = compositor.start(work);
  if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();

  Child program;
  QStringList env = compositor.env();
  // Settings go into the work folder, so no history from the machine's user reaches the program.
  env << QStringLiteral("QT_QPA_PLATFORM=wayland") << QStringLiteral("XDG_CONFIG_HOME=") + work;
  ASSERT_TRUE(program.start({QStringLiteral(GLYPHSMITH_PROGRAM), work + QStringLiteral("/picture.bmp")}, env, work,
                            work + QStringLiteral("/program.log")));
  std::optional<QPoint> at;
  QImage screen;
  // Screenshots are polled every 250 ms up to kWait. The loop stops early if the program exits;
  // that case is then reported before the missing picture.
  waitFor(
      [&] {
        screen = compositor.screenshot();
        return !program.running() || (at = find(screen, picture)).has_value();
      },
      kWait, 250ms);
  if (!at && !screen.isNull()) screen.save(work + QStringLiteral("/failure.png"));
  ASSERT_TRUE(program.running()) << "the program ended; see " << work.toStdString() << "/program.log";
  ASSERT_TRUE(at) << "the picture named at start does not show; screen in " << work.toStdString();
}

}  // namespace

// A QCoreApplication exists before any test runs; the tests' toolkit classes, such as QProcess,
// are used under it.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
