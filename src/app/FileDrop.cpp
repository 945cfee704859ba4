#include "app/FileDrop.h"

#include "app/Atelier.h"
#include "app/OpenNamed.h"

#include <QApplication>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace {

// A copy, never a move: a source that is told the file moved may delete it.
Qt::DropAction dropActionFor(const QDropEvent* e) {
  if (e->possibleActions() & Qt::CopyAction) return Qt::CopyAction;
  if (e->possibleActions() & Qt::LinkAction) return Qt::LinkAction;
  return Qt::IgnoreAction;
}

class FileDropFilter : public QObject {
 public:
  explicit FileDropFilter(Atelier& atelier) : QObject(&atelier), atelier_(&atelier) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (watched != atelier_ || (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop))
      return false;
    auto* e = static_cast<QDropEvent*>(event);
    const QString file = DroppedFile(e->mimeData());
    const Qt::DropAction action = dropActionFor(e);
    // While a modal window is open the main window takes no input, drops included.
    if (file.isEmpty() || action == Qt::IgnoreAction || QApplication::activeModalWidget()) {
      e->ignore();
      return true;
    }
    e->setDropAction(action);
    e->accept();
    if (type == QEvent::Drop) {
      // Opened once the drop is over: the source waits until the drop
      // returns, and opening may show a modal message.
      QPointer<Atelier> target = atelier_;
      QTimer::singleShot(0, atelier_, [target, file] {
        if (target) OpenNamedPicture(*target, file);
      });
    }
    return true;
  }

 private:
  Atelier* atelier_;
};

}  // namespace

QString DroppedFile(const QMimeData* data) {
  if (!data || !data->hasUrls()) return {};
  const QList<QUrl> urls = data->urls();
  if (urls.isEmpty() || !urls.first().isLocalFile()) return {};
  const QString path = urls.first().toLocalFile();
  // A folder is no picture; neither is a name with nothing behind it.
  return QFileInfo(path).isFile() ? path : QString();
}

namespace {
QString existingFile(const QString& path) { return !path.isEmpty() && QFileInfo(path).isFile() ? path : QString(); }

QString fileOfAddress(const QString& text) {
  const QUrl url(text.trimmed());
  return url.isLocalFile() ? existingFile(url.toLocalFile()) : QString();
}
}  // namespace

QString CopiedFile(const QMimeData* data) {
  if (!data) return {};
  if (const QString file = DroppedFile(data); !file.isEmpty()) return file;
  // "copy" or "cut", then one address a line.
  const QByteArray copied = data->data(QStringLiteral("x-special/gnome-copied-files"));
  const QList<QByteArray> lines = copied.split('\n');
  for (qsizetype i = 1; i < lines.size(); ++i)
    if (const QString file = fileOfAddress(QString::fromUtf8(lines[i])); !file.isEmpty()) return file;
  // Only a whole text that names a file: a path copied from a terminal or a
  // file manager's location bar.
  if (data->hasText()) {
    const QString text = data->text().trimmed();
    if (text.contains(QLatin1Char('\n'))) return {};
    if (text.startsWith(QLatin1String("file:"))) return fileOfAddress(text);
    if (QFileInfo(text).isAbsolute()) return existingFile(text);
  }
  return {};
}

void AcceptFileDrops(Atelier& atelier) {
  atelier.setAcceptDrops(true);
  atelier.installEventFilter(new FileDropFilter(atelier));
}
