// Glyphsmith: cuts square icons out of pictures.

#include "app/Art.h"
#include "app/Atelier.h"
#include "app/CommandLine.h"
#include "app/FileDrop.h"
#include "app/Language.h"
#include "app/Module1.h"
#include "app/OpenNamed.h"
#include "forms/RuntimeError.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <vector>

namespace {
// The last line of defence: an error escaping any event handler is shown in
// the message window and the program goes on.
class GlyphsmithApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (...) {
      const forms::RuntimeError err = forms::toRuntimeError(std::current_exception());
      // Shown once control is back in the event loop, not inside the failed delivery.
      QTimer::singleShot(0, [err] {
        ShowMessage(QStringLiteral("Errore di run-time '%1': %2").arg(err.number()).arg(err.description()));
      });
      return false;
    }
  }
};

QStringList rawArguments(int argc, char** argv) {
  QStringList args;
  for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  return args;
}

void print(std::FILE* to, const QString& text) {
  std::fputs(text.toLocal8Bit().constData(), to);
  std::fflush(to);
}
}  // namespace

int main(int argc, char** argv) {
  // Every answer about the arguments comes before the toolkit starts: it
  // connects to a display first, and where there is none it would abort
  // before a word of help or a hint could be printed.
  const StartRequest request = ParseCommandLine(rawArguments(argc, argv));
  switch (request.kind) {
    case StartRequest::Kind::Help:
      print(stdout, HelpText());
      return 0;
    case StartRequest::Kind::Version:
      print(stdout, VersionText());
      return 0;
    case StartRequest::Kind::Error:
      print(stderr, QStringLiteral("glyphsmith: %1\nPer l'elenco delle opzioni: glyphsmith --help\n").arg(request.error));
      return 2;
    case StartRequest::Kind::Run:
      break;
  }

  // The toolkit sees its own options and nothing else: a picture named
  // "-reverse" after "--" stays a picture.
  std::vector<QByteArray> toolkitArgs{QByteArray(argv[0])};
  for (const QString& o : request.toolkitOptions) toolkitArgs.push_back(o.toLocal8Bit());
  std::vector<char*> toolkitArgv;
  for (QByteArray& a : toolkitArgs) toolkitArgv.push_back(a.data());
  toolkitArgv.push_back(nullptr);
  int toolkitArgc = int(toolkitArgs.size());

  // The GIF palette search runs on OpenMP threads; spinning ones only slow
  // the rest of the save down on a machine with few cores.
  if (qEnvironmentVariableIsEmpty("OMP_WAIT_POLICY")) qputenv("OMP_WAIT_POLICY", "passive");
  GlyphsmithApplication app(toolkitArgc, toolkitArgv.data());
  QApplication::setApplicationName(QStringLiteral("Glyphsmith"));
  QApplication::setApplicationVersion(ProgramVersion());
  // Ties the windows to the menu entry and its icon (the Wayland app id).
  QGuiApplication::setDesktopFileName(QLatin1String(kDesktopId));
  // The installed icon, for desktops that take it from the window.
  QIcon icon;
  for (int size : {16, 32, 48, 64, 128}) icon.addPixmap(QPixmap::fromImage(art::appIcon(size)));
  QApplication::setWindowIcon(icon);
  LoadToolkitTranslations(app);

  const std::unique_ptr<Atelier> atelier(Main());
  AcceptFileDrops(*atelier);
  if (!request.picture.isEmpty()) {
    // Once the window is up, as if the person had chosen "&Apri" at once.
    QPointer<Atelier> target = atelier.get();
    QTimer::singleShot(0, atelier.get(), [target, picture = request.picture] {
      if (target) OpenNamedPicture(*target, picture);
    });
  }
  return app.exec();
}
