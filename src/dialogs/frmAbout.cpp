/*
 * Builds the help window on the white panel of DialogBase: a bold version line, a line with the
 * maker and kWebAddress, the logo at the top right, and a read-only grey box holding the command
 * list from helpText. Controls are placed in twips through forms::place, and the version text is
 * filled in last. Show builds a fresh window on the stack and hands it to forms::execModal, so
 * every showing starts from the constructor.
 */
#include "dialogs/frmAbout.h"

#include "app/Art.h"
#include "forms/Geometry.h"
#include "forms/Modal.h"

#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>

QString frmAbout::helpText() {
  const QString lines[] = {
      QStringLiteral("  Tabella Comandi"),
      QString(76, QLatin1Char('_')),
      QString(),
      QStringLiteral("  Tasto destro mouse:  Spostamento area visione in immagini grandi"),
      QStringLiteral("  F4   -  Flip Orizzontale"),
      QStringLiteral("  F5   -  Flip Verticale"),
      QString(),
      QStringLiteral("  Con Modalità Icone: "),
      QStringLiteral("    Click sinistro crea icona"),
      QStringLiteral("    Tasto + aumenta area di selezione \t"),
      QStringLiteral("    Tasto - diminuisce area di selezione\t"),
      QString(),
      QStringLiteral("  Con Modalità Ritaglio:"),
      QStringLiteral("    Shift + Click Sinistro: Ritaglia: margine in alto a sinistra"),
      QStringLiteral("    Ctrl  + Click Sinistro: Ritaglia: margine in basso a destra"),
      QStringLiteral("    Alt   + Click Sinistro: Ritaglia: Annulla margini"),
      QStringLiteral("    F8   -  Esegue Ritaglio"),
      QStringLiteral("    Ctrl + R - Scalatura percentuale ( con input valore )"),
      QStringLiteral("    Ctrl + Z - Annulla ultima operazione eseguita"),
      QString(),
  };
  QString text;
  // Every entry, the empty ones too, gets CR LF, so each empty entry becomes a blank line and the
  // text ends with one; the 76-character rule and the trailing tabs are kept as they are.
  for (const QString& line : lines) text += line + QStringLiteral("\r\n");
  return text;
}

frmAbout::frmAbout() : DialogBase(QStringLiteral("Glyphsmith - Help"), 8355, 5910) {
  setObjectName(QStringLiteral("frmAbout"));
  Label1 = new QLabel(panel_);
  Label1->setFont(dialogs::arialFont(12, true));
  forms::place(Label1, 120, 210, 3945, 345);
  Label2 = new QLabel(QStringLiteral("® Tramontana  - ") + QString::fromLatin1(kWebAddress), panel_);
  Label2->setFont(dialogs::arialFont(9.75, false));
  forms::place(Label2, 120, 600, 5295, 315);
  Image1 = new QLabel(panel_);
  Image1->setPixmap(QPixmap::fromImage(art::logo()));
  forms::place(Image1, 6210, 150, 2070, 720);
  Text1 = new QPlainTextEdit(panel_);
  Text1->setFont(dialogs::arialFont(9.75, false));
  QPalette pal = Text1->palette();
  pal.setColor(QPalette::Base, QColor(0xEE, 0xEE, 0xEE));
  Text1->setPalette(pal);
  Text1->setReadOnly(true);
  // Without wrapping, each command stays on one line of the box.
  Text1->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Every line of the text fits the box but the underscore rule, which runs
  // a little past its edge; a rule cut there loses nothing, and a sideways
  // scroll bar for it would only take room.
  Text1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Text1->setPlainText(helpText());
  forms::place(Text1, 120, 1020, 8145, 4785);
  // Load: the version line.
  Label1->setText(QStringLiteral("Glyphsmith  - Ver. %1.%2.%3")
                      .arg(GLYPHSMITH_VERSION_MAJOR)
                      .arg(GLYPHSMITH_VERSION_MINOR)
                      .arg(GLYPHSMITH_VERSION_PATCH));
}

void frmAbout::Show() {
  // An automatic object: the window, and the controls that are its children, are destroyed when
  // Show returns.
  frmAbout about;
  forms::execModal(&about);
}
