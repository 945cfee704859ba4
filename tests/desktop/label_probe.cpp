// Draws each text given as a label of the toolkit's own, in its default font
// and colours, and saves each as <folder>/<n>.png. Run beside an installed
// program (same root, user, display and fonts), it shows what a label of the
// program's file dialogs looks like on the screen when it reads that text.
//
//   gs_label_probe FOLDER TEXT...

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <cstdio>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  if (args.size() < 3) {
    std::fputs("uso: gs_label_probe CARTELLA TESTO...\n", stderr);
    return 2;
  }
  for (qsizetype i = 2; i < args.size(); ++i) {
    QLabel label(args[i]);
    label.adjustSize();
    if (!label.grab().toImage().save(QStringLiteral("%1/%2.png").arg(args[1]).arg(i - 2), "PNG")) return 1;
  }
  return 0;
}
