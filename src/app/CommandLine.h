#pragma once
// What the program is asked for when it starts: run, perhaps on a picture,
// or only print its help or version. All of it is told from the raw
// arguments, before the toolkit starts: the toolkit connects to a display
// first and aborts where there is none, so no answer about the command line
// may wait for it.

#include <QString>
#include <QStringList>

struct StartRequest {
  enum class Kind { Run, Help, Version, Error };
  Kind kind = Kind::Run;
  QString picture;  // to open at start, absolute; empty for none
  QString error;    // what was wrong, for Kind::Error
  // The toolkit's own options (-platform wayland, -style=fusion, ...), each
  // with its value, in their order: all that the toolkit is handed.
  QStringList toolkitOptions;
};

// args as main() gets them, the program's name first.
StartRequest ParseCommandLine(const QStringList& args);

QString HelpText();
QString VersionText();     // "Glyphsmith 1.0.0" and a line end
QString ProgramVersion();  // "1.0.0"

// Where the desktop knows the program by: its entry, icon and metadata.
inline constexpr const char* kDesktopId = "example.glyphsmith.Glyphsmith";
