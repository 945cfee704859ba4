/*
 * Asks for a resize percentage, proposing 100 already selected, and answers through the globals
 * DlgText1 and DlgText2: the parsed number and OK, or 100 and NO. Ok, Annulla, Enter, Escape and
 * closing from the title bar all route into Command1_Click or Command2_Click, and answered_ lets
 * only the first of them set the answer. Input that parseEntry rejects gives the same answer as
 * Annulla.
 */
#include "dialogs/frmInput.h"

#include "app/Art.h"
#include "app/Module1.h"
#include "forms/Geometry.h"
#include "forms/Modal.h"
#include "forms/Vb.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <cmath>

frmInput::frmInput() : DialogBase(QStringLiteral("Errore"), 5325, 1845) {
  setObjectName(QStringLiteral("frmInput"));
  Label1 = new QLabel(QStringLiteral("Inserire Percentuale di Ridimensionamento"), panel_);
  Label1->setFont(dialogs::sansSerifFont(8.25, true));
  forms::place(Label1, 180, 120, 3795, 285);
  Text1 = new QLineEdit(QStringLiteral("100"), panel_);
  Text1->setFont(dialogs::sansSerifFont(12, true));
  forms::place(Text1, 1440, 480, 1395, 435);
  Label2 = new QLabel(QStringLiteral("%"), panel_);
  Label2->setFont(dialogs::sansSerifFont(12, true));
  forms::place(Label2, 2940, 510, 435, 435);
  Command2 = new QPushButton(QStringLiteral("Annulla"), panel_);
  Command2->setFont(dialogs::sansSerifFont(9.75, true));
  forms::place(Command2, 2370, 1290, 1530, 465);
  Command1 = new QPushButton(QStringLiteral("Ok"), panel_);
  Command1->setFont(dialogs::sansSerifFont(9.75, true));
  forms::place(Command1, 4200, 1290, 960, 465);
  Picture2 = new QLabel(panel_);
  Picture2->setPixmap(QPixmap::fromImage(art::questionSymbol()));
  forms::place(Picture2, 4200, 120, 960, 960);
  // Enter and Escape belong to the window, whichever control has the focus.
  Command1->setAutoDefault(false);
  Command2->setAutoDefault(false);
  for (QWidget* w : {static_cast<QWidget*>(Text1), static_cast<QWidget*>(Command1), static_cast<QWidget*>(Command2)})
    w->installEventFilter(this);
  connect(Command1, &QPushButton::clicked, this, &frmInput::Command1_Click);
  connect(Command2, &QPushButton::clicked, this, &frmInput::Command2_Click);
  setTabOrder(Text1, Command2);
  setTabOrder(Command2, Command1);
  // Load: the proposal selected, so that typing replaces it.
  Text1->setSelection(0, int(Text1->text().size()));
  Text1->setFocus();
}

std::optional<double> frmInput::parseEntry(const QString& text, const QLocale& locale) {
  bool ok = false;
  const double v = locale.toDouble(text.trimmed(), &ok);
  if (!ok || !std::isfinite(v)) return std::nullopt;
  return v;
}

void frmInput::Command1_Click() {
  // A second answer, from a later key or a close, changes nothing.
  if (answered_) return;
  answered_ = true;
  const auto value = parseEntry(Text1->text());
  if (value) {
    DlgText1 = forms::Str(*value);
    DlgText2 = QStringLiteral("OK");
  } else {
    // Not a number: the same answer as "Annulla".
    DlgText1 = QStringLiteral("100");
    DlgText2 = QStringLiteral("NO");
  }
  accept();
}

void frmInput::Command2_Click() {
  if (answered_) return;
  answered_ = true;
  DlgText1 = QStringLiteral("100");
  DlgText2 = QStringLiteral("NO");
  reject();
}

bool frmInput::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      Command1_Click();
      // Consumed, so the edit or the focused button never sees the key.
      return true;
    }
    if (key == Qt::Key_Escape) {
      Command2_Click();
      return true;
    }
  }
  return DialogBase::eventFilter(watched, event);
}

void frmInput::keyPressEvent(QKeyEvent* e) {
  // Keys that reach the window itself; QDialog's own Escape handling, which would reject without
  // setting the answer, is never reached.
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) return Command1_Click();
  if (e->key() == Qt::Key_Escape) return Command2_Click();
  DialogBase::keyPressEvent(e);
}

void frmInput::closeEvent(QCloseEvent* e) {
  // Closed from the title bar: counts as "Annulla".
  Command2_Click();
  e->accept();
}

void frmInput::Show() {
  // A fresh window each time, so the entry starts again from 100.
  frmInput input;
  forms::execModal(&input);
}
