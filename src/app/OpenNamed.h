#pragma once
// Opening a picture named from outside the program (the command line, a file
// dropped on the window) the way "&Apri" does: its very handler runs, with
// the open dialog answered by that name instead of a person. Menus, scroll
// bars, the dialog's next folder, the current folder and the failure message
// come out the same as after choosing the file in the dialog.

class Atelier;
class QString;

void OpenNamedPicture(Atelier& atelier, const QString& path);
