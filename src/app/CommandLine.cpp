/*
 * Turns main's raw arguments into a StartRequest without starting the toolkit. ParseCommandLine
 * walks the arguments once, after the program name, and sorts each into help, version, toolkit
 * option (kept in order with its value), unknown option or positional name; "--" ends the sorting
 * of options. One kind is then chosen by a fixed precedence: help, version, unknown option,
 * missing value, too many pictures, and otherwise run, perhaps on a picture. HelpText, VersionText
 * and ProgramVersion only build the texts main prints.
 */
#include "app/CommandLine.h"

#include <QFileInfo>
#include <QUrl>

namespace {
bool isHelp(const QString& a) {
  return a == QLatin1String("-h") || a == QLatin1String("--help") || a == QLatin1String("-?") ||
         a == QLatin1String("--help-all");
}
bool isVersion(const QString& a) { return a == QLatin1String("-v") || a == QLatin1String("--version"); }

// The options every program of the toolkit takes on this system, as its
// documentation lists them; it takes them with one dash or two.
constexpr const char* kToolkitWithValue[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon",
    "qwindowtitle", "session", "display", "geometry", "style", "stylesheet",
};
// Toolkit options that stand alone and take no following value.
constexpr const char* kToolkitFlags[] = {"reverse", "widgetcount"};
// Also taken in the form -name=value; -qmljsdebugger only so.
constexpr const char* kToolkitJoined[] = {"style", "stylesheet", "qmljsdebugger"};

// No is not a toolkit option, Alone is passed on by itself, and WithValue also takes the next
// argument.
enum class ToolkitOption { No, Alone, WithValue };

// One or two leading dashes are stripped before the lists are compared: "-platform" and
// "--platform" both give WithValue, "-style=fusion" gives Alone through the joined list, and bare
// "-style" gives WithValue.
ToolkitOption toolkitOption(const QString& a) {
  if (!a.startsWith(QLatin1Char('-'))) return ToolkitOption::No;
  const QString name = a.mid(a.startsWith(QLatin1String("--")) ? 2 : 1);
  for (const char* o : kToolkitWithValue)
    if (name == QLatin1String(o)) return ToolkitOption::WithValue;
  for (const char* o : kToolkitFlags)
    if (name == QLatin1String(o)) return ToolkitOption::Alone;
  for (const char* o : kToolkitJoined)
    if (name.startsWith(QLatin1String(o) + QLatin1Char('='))) return ToolkitOption::Alone;
  return ToolkitOption::No;
}

// File managers may hand over a file: URL rather than a path.
QString localPath(const QString& arg) {
  if (arg.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
    const QUrl url(arg);
    if (url.isValid() && url.isLocalFile()) return url.toLocalFile();
  }
  return arg;
}
}  // namespace

StartRequest ParseCommandLine(const QStringList& args) {
  StartRequest request;
  QStringList positional;
  QString unknown, noValue;
  bool options = true;
  bool help = false, version = false;
  // Starts at 1 to skip the program name.
  for (qsizetype i = 1; i < args.size(); ++i) {
    const QString& a = args[i];
    // After "--" no toolkit lookup is made, so "-reverse" becomes a positional name.
    const ToolkitOption toolkit = options ? toolkitOption(a) : ToolkitOption::No;
    // The first "--" is consumed; a second one after it lands in positional.
    if (options && a == QLatin1String("--")) {
      options = false;
    } else if (options && isHelp(a)) {
      help = true;
    } else if (options && isVersion(a)) {
      version = true;
    } else if (toolkit == ToolkitOption::Alone) {
      request.toolkitOptions << a;
    } else if (toolkit == ToolkitOption::WithValue) {
      // The next argument is the value whatever it looks like, as the
      // toolkit reads it ("-qwindowtitle -x-").
      if (i + 1 < args.size()) {
        // ++i consumes the value, so it is never sorted again.
        request.toolkitOptions << a << args[++i];
      } else if (noValue.isEmpty()) {
        noValue = a;
      }
    } else if (options && a.size() > 1 && a.startsWith(QLatin1Char('-'))) {
      if (unknown.isEmpty()) unknown = a;
    } else {
      positional << a;
    }
  }
  // Asking for help is never an error, whatever else is there.
  if (help) {
    request.kind = StartRequest::Kind::Help;
  } else if (version) {
    request.kind = StartRequest::Kind::Version;
  } else if (!unknown.isEmpty()) {
    request.kind = StartRequest::Kind::Error;
    request.error = QStringLiteral("opzione sconosciuta: %1").arg(unknown);
  } else if (!noValue.isEmpty()) {
    request.kind = StartRequest::Kind::Error;
    request.error = QStringLiteral("manca il valore dell'opzione %1").arg(noValue);
  } else if (positional.size() > 1) {
    request.kind = StartRequest::Kind::Error;
    request.error = QStringLiteral("si apre una sola immagine alla volta, ne sono state date %1").arg(positional.size());
  } else if (positional.size() == 1) {
    const QString path = localPath(positional.first());
    // Made absolute now: opening changes the current folder.
    request.picture = path.isEmpty() ? path : QFileInfo(path).absoluteFilePath();
  }
  return request;
}

QString HelpText() {
  return QStringLiteral(
      "Uso: glyphsmith [OPZIONE] [IMMAGINE]\n"
      "Ritaglia icone quadrate da un'immagine.\n"
      "\n"
      "Con IMMAGINE il programma si apre su quel file, come dopo \"Apri\"\n"
      "(PNG, JPEG, WebP, AVIF, HEIC, JPEG XL, PSD, TIFF, GIF, BMP, ICO, DIB,\n"
      "WMF, EMF, SVG).\n"
      "\n"
      "Opzioni:\n"
      "  -h, --help       mostra questo aiuto ed esce\n"
      "  -v, --version    mostra la versione ed esce\n"
      "  --               tutto quello che segue è un nome di file\n"
      "\n"
      "Valgono anche le opzioni del toolkit Qt, per esempio -platform wayland.\n");
}

QString ProgramVersion() {
  // Built from the version numbers the build defines.
  return QStringLiteral("%1.%2.%3").arg(GLYPHSMITH_VERSION_MAJOR).arg(GLYPHSMITH_VERSION_MINOR).arg(GLYPHSMITH_VERSION_PATCH);
}

QString VersionText() { return QStringLiteral("Glyphsmith ") + ProgramVersion() + QLatin1Char('\n'); }
