// Another program to drag files from, as a file manager would: a small
// window at the screen's top-left corner that starts a drag of the files
// named on its command line when the left button goes down on it.

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>
#include <cstdio>

namespace {
class Source : public QWidget {
 public:
  explicit Source(QList<QUrl> urls) : urls_(std::move(urls)) {
    setWindowTitle(QStringLiteral("drag source"));
    setGeometry(0, 0, 60, 60);
  }

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton) return;
    auto* drag = new QDrag(this);
    auto* data = new QMimeData;
    data->setUrls(urls_);
    drag->setMimeData(data);
    // A file manager offers all three; what the target took is printed.
    const Qt::DropAction done = drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::MoveAction);
    std::printf("dropped: %d\n", int(done));
    std::fflush(stdout);
  }

 private:
  QList<QUrl> urls_;
};
}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QList<QUrl> urls;
  for (const QString& a : app.arguments().mid(1)) urls << QUrl::fromUserInput(a);
  Source source(urls);
  source.show();
  return app.exec();
}
