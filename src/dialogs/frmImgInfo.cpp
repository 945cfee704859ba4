/*
 * Builds the image information window: a left pane of four rows, each a bold caption with a blue
 * value beside it, and a right pane with a preview. The values are the globals DlgText1 to
 * DlgText4 as they stand when the constructor runs, so the caller fills them before Show. The
 * preview is the work image scaled to the label's placed size without keeping its proportions; a
 * null image leaves it empty.
 */
#include "dialogs/frmImgInfo.h"

#include "app/Art.h"
#include "app/Module1.h"
#include "forms/Geometry.h"
#include "forms/Modal.h"
#include "forms/Screen.h"

#include <QIcon>
#include <QLabel>
#include <QPixmap>

frmImgInfo::frmImgInfo(const QImage& workImage) : DialogBase(QStringLiteral("Informazioni Immagine"), 7995, 3090) {
  setObjectName(QStringLiteral("frmImgInfo"));
  setWindowIcon(QIcon(QPixmap::fromImage(art::infoSymbol())));
  auto* left = new QWidget(panel_);
  left->setAutoFillBackground(true);
  forms::place(left, 60, 30, 4800, 3180);
  // Twips for each row; the two taller rows give their word-wrapped caption more height and set
  // their value lower.
  struct Row {
    double top, height;
    const char* caption;
    double capTop, capHeight, valLeft, valTop;
  };
  const Row rows[4] = {
      {60, 555, "Dimensioni:", 90, 315, 1380, 60},
      {720, 555, "Risoluzione :", 90, 315, 1380, 60},
      {1380, 615, "Profondità Colore :", 60, 435, 1380, 120},
      {2100, 615, "Occupazione Memoria:", 60, 435, 1440, 120},
  };
  const QString lines[4] = {DlgText1, DlgText2, DlgText3, DlgText4};
  for (int i = 0; i < 4; ++i) {
    auto* row = new QWidget(left);
    forms::place(row, 0, rows[i].top, 4755, rows[i].height);
    captions[i] = new QLabel(QString::fromUtf8(rows[i].caption), row);
    captions[i]->setFont(dialogs::sansSerifFont(8.25, true));
    captions[i]->setWordWrap(true);
    forms::place(captions[i], 60, rows[i].capTop, 1245, rows[i].capHeight);
    // Placeholder text, replaced by the lines in the loop below.
    lblINFO[i] = new QLabel(QStringLiteral("Info %1").arg(i + 1), row);
    lblINFO[i]->setFont(dialogs::sansSerifFont(9.75, true));
    // Plain text, so a value is never read as markup.
    lblINFO[i]->setTextFormat(Qt::PlainText);
    QPalette pal = lblINFO[i]->palette();
    pal.setColor(QPalette::WindowText, QColor(0, 96, 192));
    lblINFO[i]->setPalette(pal);
    forms::place(lblINFO[i], rows[i].valLeft, rows[i].valTop, 3105, 315);
  }
  auto* right = new QWidget(panel_);
  forms::place(right, 4920, 30, 3000, 3000);
  Preview = new QLabel(right);
  forms::place(Preview, 60, 30, 2835, 2865);
  // Load: the four lines, then the work image stretched to the preview.
  for (int i = 0; i < 4; ++i) {
    lblINFO[i]->setText(lines[i]);
    lblINFO[i]->repaint();
  }
  if (!workImage.isNull())
    Preview->setPixmap(QPixmap::fromImage(
        workImage.scaled(Preview->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
}

void frmImgInfo::Show(const QImage& workImage) {
  frmImgInfo info(workImage);
  forms::execModal(&info);
}
