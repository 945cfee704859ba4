#include "forms/Modal.h"

#include <QApplication>
#include <QDialog>

namespace forms {

namespace {
ModalResponder& responder() {
  static ModalResponder r;
  return r;
}
}  // namespace

void setModalResponder(ModalResponder r) { responder() = std::move(r); }

int execModal(QDialog* dialog) {
  // A wait pointer set for the operation that shows this window would tell
  // the user to wait while the window waits for the user: the ordinary
  // pointer stands over it until it closes.
  struct OrdinaryPointer {
    const bool waiting = QApplication::overrideCursor() != nullptr;
    OrdinaryPointer() {
      if (waiting) QApplication::setOverrideCursor(Qt::ArrowCursor);
    }
    ~OrdinaryPointer() {
      if (waiting) QApplication::restoreOverrideCursor();
    }
  } pointer;
  if (responder()) {
    dialog->setModal(true);
    dialog->show();
    responder()(dialog);
    const int result = dialog->result();
    dialog->hide();
    return result;
  }
  return dialog->exec();
}

}  // namespace forms
