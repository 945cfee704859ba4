#pragma once
// The toolkit's own texts (file dialogs, standard buttons, its messages) in
// the program's language; the program's texts are written in it already.

class QCoreApplication;

// Loads the toolkit's Italian catalogue from its usual place and installs it
// on the application; false when the catalogue is not there, in which case
// the toolkit keeps its built-in English.
bool LoadToolkitTranslations(QCoreApplication& app);
