#pragma once
// Picture files dropped on the main window from another program (a file
// manager) open as "&Apri" would. Of several files the first is taken; what
// is not a local file is refused, so the pointer shows the drop is not
// possible.

class Atelier;
class QMimeData;
class QString;

void AcceptFileDrops(Atelier& atelier);

// The local file a drag offers, or an empty string when it offers none.
QString DroppedFile(const QMimeData* data);

// The local picture file a clipboard holds when a file was copied in a file
// manager (a list of addresses, the desktop's own copied-files list, or the
// plain path of an existing file); an empty string when it holds none.
QString CopiedFile(const QMimeData* data);
