// Writes the program's icon at the sizes of the desktop's icon theme, as
// <folder>/hicolor/<n>x<n>/apps/<id>.png, from the same drawing as the logo.

#include "app/Art.h"
#include "app/CommandLine.h"

#include <QDir>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const QString root = QString::fromLocal8Bit(argv[1]);
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
    const QString folder = QStringLiteral("%1/hicolor/%2x%2/apps").arg(root).arg(size);
    const QString file = folder + QStringLiteral("/") + QLatin1String(kDesktopId) + QStringLiteral(".png");
    if (!QDir().mkpath(folder) || !art::appIcon(size).save(file, "PNG")) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
      return 1;
    }
  }
  return 0;
}
