// Glyphsmith: cuts square icons out of pictures.

#include "app/Atelier.h"
#include "app/Language.h"
#include "app/Module1.h"
#include "forms/RuntimeError.h"

#include <QApplication>
#include <QTimer>
#include <memory>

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
}  // namespace

int main(int argc, char** argv) {
  // The GIF palette search runs on OpenMP threads; spinning ones only slow
  // the rest of the save down on a machine with few cores.
  if (qEnvironmentVariableIsEmpty("OMP_WAIT_POLICY")) qputenv("OMP_WAIT_POLICY", "passive");
  GlyphsmithApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Glyphsmith"));
  LoadToolkitTranslations(app);
  const std::unique_ptr<Atelier> atelier(Main());
  return app.exec();
}
