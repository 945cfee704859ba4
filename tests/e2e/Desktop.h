#pragma once
// A private X display with one run of the program on it, and the hands and
// eyes of the person in front of it: keys, clicks and typing go through
// xdotool, the screen is read back with ImageMagick's import. No window
// manager runs, so every window is focused explicitly before it gets keys.

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <sys/types.h>

namespace e2e {

using namespace std::chrono_literals;
using Millis = std::chrono::milliseconds;

// Generous: the tests share two cores with the rest of the build and tests.
inline constexpr Millis kWait = 20s;

// With GLYPHSMITH_E2E_TRACE set, how long each wait took goes to stderr.
void trace(const QString& what, qint64 tookMs);

// Calls ready() every interval until it says yes or the time is up.
bool waitFor(const std::function<bool()>& ready, Millis timeout = kWait, Millis interval = 100ms);

// A process of ours that dies with the test binary, even when ctest kills it.
class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { stop(); }

  // Output goes to logFile; keepFd stays open in the child (for -displayfd).
  bool start(const QStringList& argv, const QStringList& extraEnv, const QString& workDir, const QString& logFile,
             int keepFd = -1);
  // Ends it: politely, then by force.
  void stop();
  // Waits for it to end by itself; its exit status, or -1 if it did not end.
  int waitExit(Millis timeout);
  bool running();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

class Desktop {
 public:
  ~Desktop();

  // Starts Xvfb on a display number it picks itself, then the program, and
  // waits for the main window. workDir receives the program's log, its
  // settings and its scratch files.
  bool start(const QString& program, const QString& workDir);
  // The same in two steps, for a program started some other way (such as
  // inside another root): the display alone, then the command that starts
  // the program, with DISPLAY and the rest of the environment its own.
  bool startDisplay(const QString& workDir);
  bool launch(const QStringList& argv, const QStringList& env);
  const QString& error() const { return error_; }
  QString display() const { return QStringLiteral(":%1").arg(displayNumber_); }
  const QString& mainWindow() const { return mainWindow_; }

  // xdotool with these arguments on our display.
  bool xdo(const QStringList& args, QString* out = nullptr, Millis timeout = kWait);
  // Ids of the visible windows whose title matches the pattern (extended regex).
  QStringList visibleWindows(const QString& titlePattern);
  // The first visible window matching the pattern once there is one; empty if none came.
  QString waitWindow(const QString& titlePattern, Millis timeout = kWait);
  bool waitWindowGone(const QString& titlePattern, Millis timeout = kWait);
  // A window of the program's other than the main window, such as an open
  // menu (menus carry no title that xdotool can match); empty if none came.
  QString waitOtherWindow(Millis timeout = kWait);
  QRect geometry(const QString& windowId);

  // Keys as xdotool names them ("alt+f", "ctrl+F9", "Return"), to the window
  // given the focus first; with no window, to whatever holds the keyboard.
  bool keys(const QString& windowId, const QStringList& names);
  bool type(const QString& windowId, const QString& text);
  // Moves the pointer there (screen coordinates) and clicks the left button,
  // holding the modifier ("shift", "ctrl") if one is given.
  bool click(QPoint at, const QString& modifier = {});
  bool movePointer(QPoint at);

  // Another program offering a PNG picture on the clipboard, as xclip does
  // until the clipboard changes hands; true once the offer stands.
  bool offerClipboard(const QString& pngFile);
  // What the clipboard holds in the given type, read as another program would.
  QByteArray clipboard(const QString& mimeType);

  QImage screenshot();
  // Polls the screen until check() accepts it; the last screen seen goes to *last.
  bool waitScreen(const std::function<bool(const QImage&)>& check, QImage* last = nullptr, Millis timeout = kWait);

  // Waits for the program to end by itself; its exit status or -1.
  int waitProgramExit(Millis timeout = kWait) { return program_.waitExit(timeout); }
  bool programRunning() { return program_.running(); }
  QString programLogPath() const { return workDir_ + QStringLiteral("/program.log"); }

 private:
  bool startServer();
  QStringList run(const QString& tool, const QStringList& args, bool* ok, Millis timeout);

  Child xvfb_;
  Child program_;
  Child clipboardOwner_;
  int displayNumber_ = -1;
  QString workDir_;
  QString mainWindow_;
  QString error_;
};

}  // namespace e2e
