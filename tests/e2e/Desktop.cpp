/*
 * Helpers for end-to-end tests on a private X server. Child forks a process with a chosen
 * environment, working folder and log file, and keeps only its pid to poll, wait on or stop it.
 * Desktop owns three Childs: Xvfb, the program under test and an xclip clipboard owner. start() or
 * startDisplay() must come first, because every other call reaches the server through display().
 * After that, windows are found and driven with xdotool, the clipboard goes through xclip, and the
 * screen is read with import. All waiting polls through waitFor, and the destructor stops the
 * clipboard owner, the program and Xvfb in that order.
 */
#include "Desktop.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The parent's environment, which Child::start copies into the child's, minus overridden names.
extern char** environ;

namespace e2e {

void trace(const QString& what, qint64 tookMs) {
  // The switch is read once, on the first call, from whether GLYPHSMITH_E2E_TRACE is set and
  // non-empty.
  static const bool on = !qEnvironmentVariableIsEmpty("GLYPHSMITH_E2E_TRACE");
  if (on) std::fprintf(stderr, "[e2e] %s: %lld ms\n", qPrintable(what), static_cast<long long>(tookMs));
}

// ready() is tried before any sleep, so a condition already true returns at once, and a zero
// timeout still gets one try. With timeout 100 ms and interval 50 ms, the tries fall at about 0,
// 50 and 100 ms.
bool waitFor(const std::function<bool()>& ready, Millis timeout, Millis interval) {
  QElapsedTimer clock;
  clock.start();
  for (;;) {
    if (ready()) return true;
    if (clock.elapsed() >= timeout.count()) return false;
    QThread::msleep(interval.count());
  }
}

// --- Child ---

bool Child::start(const QStringList& argv, const QStringList& extraEnv, const QString& workDir,
                  const QString& logFile, int keepFd) {
  // Everything the child needs is prepared before the fork: after it, only
  // calls that are safe in a forked child.
  std::vector<std::string> args, env;
  for (const QString& a : argv) args.push_back(a.toStdString());
  // "NAME=value" sets a variable, a bare "NAME" removes it.
  auto overridden = [&](const std::string& entry) {
    const std::string name = entry.substr(0, entry.find('='));
    for (const QString& e : extraEnv) {
      const std::string s = e.toStdString();
      if (s.substr(0, s.find('=')) == name) return true;
    }
    return false;
  };
  for (char** e = environ; *e; ++e)
    if (!overridden(*e)) env.emplace_back(*e);
  for (const QString& e : extraEnv)
    if (e.contains(QLatin1Char('='))) env.push_back(e.toStdString());
  // These pointers point into the strings held by args and env. The vectors must not change again
  // before exec.
  std::vector<char*> cargs, cenv;
  for (auto& a : args) cargs.push_back(a.data());
  cargs.push_back(nullptr);
  for (auto& e : env) cenv.push_back(e.data());
  cenv.push_back(nullptr);
  const std::string dir = workDir.toStdString(), log = logFile.toStdString();
  const pid_t parent = getpid();
  // sysconf is read before the fork. When it gives no positive limit, 1024 is used.
  const long maxFd = sysconf(_SC_OPEN_MAX) > 0 ? sysconf(_SC_OPEN_MAX) : 1024;

  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // A test binary killed at its timeout must not leave a display or a
    // program behind.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent already died before prctl took effect, the child would never get the signal,
    // so it exits instead.
    if (getppid() != parent) _exit(127);
    if (chdir(dir.c_str()) != 0) _exit(127);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (in < 0 || out < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    // Descriptors above 2 are closed up to the smaller of maxFd and 4096. keepFd survives, which
    // lets Xvfb write its display number into the pipe.
    for (int fd = 3; fd < maxFd && fd < 4096; ++fd)
      if (fd != keepFd) close(fd);
    // On any failure after the fork the child exits with 127. start() has already returned true in
    // the parent, so such a failure shows only later, through running() or waitExit().
    execvpe(cargs[0], cargs.data(), cenv.data());
    _exit(127);
  }
  pid_ = pid;
  return true;
}

// A reaped child, or ECHILD, marks the pid as gone. Later calls then return false without calling
// waitpid.
bool Child::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  const pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == pid_ || (r < 0 && errno == ECHILD)) {
    pid_ = -1;
    return false;
  }
  return true;
}

// Gives the exit code, or 128 plus the signal number as shells report it, so a SIGTERM gives 143.
// Gives -1 on timeout or when there is no child.
int Child::waitExit(Millis timeout) {
  if (pid_ <= 0) return -1;
  int status = 0;
  const bool ended = waitFor(
      [&] {
        const pid_t r = waitpid(pid_, &status, WNOHANG);
        return r == pid_ || (r < 0 && errno == ECHILD);
      },
      timeout, 50ms);
  if (!ended) return -1;
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void Child::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  // A result of 0 or more means the child was reaped. Otherwise pid_ is still set and the child
  // gets SIGKILL and a blocking wait.
  if (waitExit(3s) >= 0) return;
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
}

// --- Desktop ---

Desktop::~Desktop() {
  clipboardOwner_.stop();
  program_.stop();
  xvfb_.stop();
}

bool Desktop::startServer() {
  // Xvfb picks a free display number itself and tells it through the pipe
  // once it accepts connections: no guessing, no race with other runs.
  int fds[2];
  if (pipe(fds) != 0) {
    error_ = QStringLiteral("pipe: %1").arg(QString::fromLocal8Bit(strerror(errno)));
    return false;
  }
  const QStringList argv = {QStringLiteral("Xvfb"), QStringLiteral("-displayfd"), QString::number(fds[1]),
                            QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x1024x24"),
                            QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")};
  // The write end is passed as keepFd so Xvfb inherits it. The parent then closes its own copy, so
  // if Xvfb dies without writing, read() sees end of file and the loop stops early.
  const bool started = xvfb_.start(argv, {}, workDir_, workDir_ + QStringLiteral("/xvfb.log"), fds[1]);
  close(fds[1]);
  if (!started) {
    close(fds[0]);
    error_ = QStringLiteral("cannot start Xvfb");
    return false;
  }
  std::string answer;
  QElapsedTimer clock;
  clock.start();
  // Reads until a newline arrives or kWait runs out, polling 200 ms at a time.
  while (answer.find('\n') == std::string::npos && clock.elapsed() < kWait.count()) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 200) > 0) {
      char buf[32];
      const ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      answer.append(buf, size_t(n));
    }
  }
  close(fds[0]);
  bool ok = false;
  // An answer of "99\n" gives display 99. Anything that is not a number means Xvfb never became
  // ready.
  displayNumber_ = QString::fromStdString(answer).trimmed().toInt(&ok);
  if (!ok) {
    error_ = QStringLiteral("Xvfb did not start (is it installed? see %1/xvfb.log)").arg(workDir_);
    return false;
  }
  return true;
}

bool Desktop::startDisplay(const QString& workDir) {
  workDir_ = workDir;
  QDir().mkpath(workDir_);
  return startServer();
}

bool Desktop::start(const QString& program, const QString& workDir) {
  if (!startDisplay(workDir)) return false;

  // A copy of the program of our own: it writes its scratch bitmap next to
  // itself, and tests running side by side must not share it.
  const QString exe = workDir_ + QStringLiteral("/glyphsmith");
  // Any old copy is removed first, because link() fails when the target exists. If linking fails,
  // for example across file systems, a copy is made instead.
  QFile::remove(exe);
  if (link(QFile::encodeName(program).constData(), QFile::encodeName(exe).constData()) != 0 &&
      !QFile::copy(program, exe)) {
    error_ = QStringLiteral("cannot copy %1 to %2").arg(program, exe);
    return false;
  }
  QDir(workDir_).mkpath(QStringLiteral("config"));
  QDir(workDir_).mkpath(QStringLiteral("runtime"));
  QFile::setPermissions(workDir_ + QStringLiteral("/runtime"),
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QStringList env = {
      QStringLiteral("DISPLAY=") + display(),
      QStringLiteral("QT_QPA_PLATFORM=xcb"),
      // The file dialog keeps its history in the settings: each run starts
      // from none, whatever the machine's user has.
      QStringLiteral("XDG_CONFIG_HOME=") + workDir_ + QStringLiteral("/config"),
      QStringLiteral("XDG_RUNTIME_DIR=") + workDir_ + QStringLiteral("/runtime"),
      QStringLiteral("QT_QPA_PLATFORMTHEME"),
      QStringLiteral("QT_SCALE_FACTOR"),
      QStringLiteral("QT_SCREEN_SCALE_FACTORS"),
      QStringLiteral("QT_STYLE_OVERRIDE"),
      QStringLiteral("WAYLAND_DISPLAY"),
  };
  // Bare names in env remove those variables, so neither a Wayland session nor the user's scaling,
  // theme or style reaches the program.
  return launch({exe}, env);
}

bool Desktop::launch(const QStringList& argv, const QStringList& env) {
  if (!program_.start(argv, env, workDir_, programLogPath())) {
    error_ = QStringLiteral("cannot start %1").arg(argv.join(QLatin1Char(' ')));
    return false;
  }
  // The main window's id is kept for geometry lookups and for waitOtherWindow to exclude.
  mainWindow_ = waitWindow(QStringLiteral("^Tramontana - Glyphsmith$"));
  if (mainWindow_.isEmpty()) {
    error_ = QStringLiteral("the main window did not show (see %1)").arg(programLogPath());
    return false;
  }
  return true;
}

// DISPLAY points at this server. Each of start and finish may take the whole timeout. ok is false
// on timeout, crash or nonzero exit, but the non-empty output lines are returned either way.
QStringList Desktop::run(const QString& tool, const QStringList& args, bool* ok, Millis timeout) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), display());
  p.setProcessEnvironment(env);
  p.start(tool, args);
  bool done = p.waitForStarted(int(timeout.count())) && p.waitForFinished(int(timeout.count()));
  if (!done) {
    p.kill();
    p.waitForFinished(1000);
  }
  done = done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  if (ok) *ok = done;
  return QString::fromLocal8Bit(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool Desktop::xdo(const QStringList& args, QString* out, Millis timeout) {
  bool ok = false;
  QElapsedTimer clock;
  clock.start();
  const QStringList lines = run(QStringLiteral("xdotool"), args, &ok, timeout);
  trace(QStringLiteral("xdotool ") + args.join(QLatin1Char(' ')), clock.elapsed());
  if (out) *out = lines.join(QLatin1Char('\n'));
  return ok;
}

QStringList Desktop::visibleWindows(const QString& titlePattern) {
  bool ok = false;
  // Exit status 1 only means that nothing matched.
  return run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                         QStringLiteral("--name"), titlePattern},
             &ok, kWait);
}

QString Desktop::waitWindow(const QString& titlePattern, Millis timeout) {
  QString id;
  QElapsedTimer clock;
  clock.start();
  waitFor(
      [&] {
        const QStringList ids = visibleWindows(titlePattern);
        // The first id listed is taken; an empty id means the timeout passed.
        if (!ids.isEmpty()) id = ids.first();
        return !id.isEmpty();
      },
      timeout);
  trace(QStringLiteral("window ") + titlePattern, clock.elapsed());
  return id;
}

bool Desktop::waitWindowGone(const QString& titlePattern, Millis timeout) {
  QElapsedTimer clock;
  clock.start();
  const bool gone = waitFor([&] { return visibleWindows(titlePattern).isEmpty(); }, timeout);
  trace(QStringLiteral("gone ") + titlePattern, clock.elapsed());
  return gone;
}

QString Desktop::waitOtherWindow(Millis timeout) {
  QString id;
  QElapsedTimer clock;
  clock.start();
  waitFor(
      [&] {
        bool ok = false;
        const QStringList ids = run(QStringLiteral("xdotool"),
                                    {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                     QStringLiteral("--class"), QStringLiteral("^glyphsmith$")},
                                    &ok, kWait);
        // Any visible window of the program's class other than the main one counts. When there are
        // several, the last one listed wins.
        for (const QString& i : ids)
          if (i != mainWindow_) id = i;
        return !id.isEmpty();
      },
      timeout);
  trace(QStringLiteral("other window"), clock.elapsed());
  return id;
}

QRect Desktop::geometry(const QString& windowId) {
  QString out;
  // Parses the KEY=value lines of --shell output. A failed call gives a null QRect, and a missing
  // key leaves its field at 0.
  if (!xdo({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), windowId}, &out)) return {};
  int x = 0, y = 0, w = 0, h = 0;
  for (const QString& line : out.split(QLatin1Char('\n'))) {
    const QString key = line.section(QLatin1Char('='), 0, 0), value = line.section(QLatin1Char('='), 1);
    if (key == QLatin1String("X")) x = value.toInt();
    if (key == QLatin1String("Y")) y = value.toInt();
    if (key == QLatin1String("WIDTH")) w = value.toInt();
    if (key == QLatin1String("HEIGHT")) h = value.toInt();
  }
  return QRect(x, y, w, h);
}

bool Desktop::keys(const QString& windowId, const QStringList& names) {
  // With an empty windowId there is no focusing, and the keys go to whichever window has focus.
  // Keys are sent 60 ms apart.
  if (!windowId.isEmpty() && !xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), windowId})) return false;
  return xdo(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60")} + names);
}

bool Desktop::type(const QString& windowId, const QString& text) {
  if (!xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), windowId})) return false;
  return xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
}

// No --sync on mousemove: when the pointer is already there, xdotool waits
// for a move that never comes. The server handles the fake events in order,
// so the click lands where the pointer went.
bool Desktop::movePointer(QPoint at) {
  return xdo({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
}

bool Desktop::click(QPoint at, const QString& modifier) {
  QStringList args = {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())};
  // The modifier is held around the click within one xdotool call, so nothing can come between
  // them.
  if (!modifier.isEmpty()) args << QStringLiteral("keydown") << modifier;
  args << QStringLiteral("click") << QStringLiteral("1");
  if (!modifier.isEmpty()) args << QStringLiteral("keyup") << modifier;
  return xdo(args);
}

bool Desktop::offerClipboard(const QString& pngFile) {
  // Any earlier owner is stopped first. xclip with -quiet stays running and holds the selection
  // for as long as it lives.
  clipboardOwner_.stop();
  const QStringList argv = {QStringLiteral("xclip"), QStringLiteral("-quiet"), QStringLiteral("-selection"),
                            QStringLiteral("clipboard"), QStringLiteral("-t"), QStringLiteral("image/png"),
                            QStringLiteral("-i"), pngFile};
  if (!clipboardOwner_.start(argv, {QStringLiteral("DISPLAY=") + display()}, workDir_,
                             workDir_ + QStringLiteral("/xclip.log")))
    return false;
  // Ready only when the TARGETS list already names image/png, so a paste in the program finds it.
  return waitFor([&] { return clipboard(QStringLiteral("TARGETS")).contains("image/png"); });
}

QByteArray Desktop::clipboard(const QString& mimeType) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), display());
  p.setProcessEnvironment(env);
  p.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                    QStringLiteral("-t"), mimeType});
  // A timeout or nonzero exit gives empty data, so an empty result cannot tell "absent" from
  // "empty".
  if (!p.waitForFinished(int(kWait.count())) || p.exitCode() != 0) {
    p.kill();
    p.waitForFinished(1000);
    return {};
  }
  return p.readAllStandardOutput();
}

QImage Desktop::screenshot() {
  QProcess p;
  p.start(QStringLiteral("import"), {QStringLiteral("-display"), display(), QStringLiteral("-window"),
                                     QStringLiteral("root"), QStringLiteral("png:-")});
  if (!p.waitForFinished(int(kWait.count()))) {
    p.kill();
    p.waitForFinished(1000);
    return {};
  }
  // Undecodable output gives a null image, which stays null after conversion.
  return QImage::fromData(p.readAllStandardOutput(), "PNG").convertToFormat(QImage::Format_RGB32);
}

bool Desktop::waitScreen(const std::function<bool(const QImage&)>& check, QImage* last, Millis timeout) {
  QImage screen;
  QElapsedTimer clock;
  clock.start();
  const bool seen = waitFor(
      [&] {
        screen = screenshot();
        // A null screenshot counts as not ready, so check() never sees one.
        return !screen.isNull() && check(screen);
      },
      timeout, 150ms);
  trace(QStringLiteral("screen"), clock.elapsed());
  // The last screenshot is handed back even on timeout, for saving. It may be null.
  if (last) *last = screen;
  return seen;
}

}  // namespace e2e
