/*
 * Shows the text of DlgText1, as it stands when the constructor runs, as plain word-wrapped text
 * under the title Errore, beside the error symbol, with one Ok button that accepts the window.
 */
#include "dialogs/frmMsgBox.h"

#include "app/Art.h"
#include "app/Module1.h"
#include "forms/Geometry.h"
#include "forms/Modal.h"

#include <QLabel>
#include <QPixmap>
#include <QPushButton>

frmMsgBox::frmMsgBox() : DialogBase(QStringLiteral("Errore"), 7755, 1860) {
  setObjectName(QStringLiteral("frmMsgBox"));
  Label1 = new QLabel(QStringLiteral("Messaggio"), panel_);
  Label1->setFont(dialogs::arialFont(12, true));
  Label1->setTextFormat(Qt::PlainText);
  Label1->setWordWrap(true);
  Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  forms::place(Label1, 210, 330, 6015, 1245);
  Picture2 = new QLabel(panel_);
  Picture2->setPixmap(QPixmap::fromImage(art::errorSymbol()));
  forms::place(Picture2, 6600, 120, 960, 960);
  Command1 = new QPushButton(QStringLiteral("Ok"), panel_);
  Command1->setFont(dialogs::sansSerifFont(9.75, true));
  forms::place(Command1, 6600, 1290, 960, 465);
  // Default, so Enter presses Ok.
  Command1->setDefault(true);
  connect(Command1, &QPushButton::clicked, this, &QDialog::accept);
  // Load: the title and the message of this showing.
  setWindowTitle(QStringLiteral("Errore"));
  Label1->setText(DlgText1);
  Label1->repaint();
}

void frmMsgBox::Show() {
  // A new window for each showing, built from the current DlgText1.
  frmMsgBox box;
  forms::execModal(&box);
}
