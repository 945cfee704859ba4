#pragma once
// Showing the program's own dialog windows modally. Tests can take the place
// of the person in front of the window.

#include <functional>

class QDialog;

namespace forms {

// Shows the dialog modally and returns when it has closed. With a responder
// installed, the responder acts on the loaded dialog instead (clicks its
// buttons, types into it) and the dialog counts as closed afterwards. A wait
// pointer set by the caller gives way to the ordinary one while it shows.
int execModal(QDialog* dialog);

using ModalResponder = std::function<void(QDialog* dialog)>;
void setModalResponder(ModalResponder responder);

}  // namespace forms
