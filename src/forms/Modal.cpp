#include "forms/Modal.h"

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
