#pragma once
// What the program is asked for when it starts: run, perhaps on a picture,
// or only print its help or version. Help and version are told from the raw
// arguments, before any connection to a display is made, so that they work
// where there is none.

#include <QString>
#include <QStringList>

struct StartRequest {
  enum class Kind { Run, Help, Version, Error };
  Kind kind = Kind::Run;
  QString picture;  // to open at start, absolute; empty for none
  QString error;    // what was wrong, for Kind::Error
};

// args as main() gets them, the program's name first. The toolkit's own
// options (-platform, -style, ...) count as errors here: read help and
// version from the raw arguments, everything else once the toolkit has taken
// its own options out.
StartRequest ParseCommandLine(const QStringList& args);

QString HelpText();
QString VersionText();     // "Glyphsmith 1.0.0" and a line end
QString ProgramVersion();  // "1.0.0"

// Where the desktop knows the program by: its entry, icon and metadata.
inline constexpr const char* kDesktopId = "example.glyphsmith.Glyphsmith";
