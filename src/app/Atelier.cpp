/*
 * Builds and runs the program's main window. buildControls lays out the work surface, the scroll
 * bars, the side panel with its eighteen icon slots and the status strip, buildMenus adds the
 * menus, and wireHandlers connects every action and control to a handler method. The constructor
 * runs these three in that order, because the wiring needs the controls and actions to exist. All
 * handlers except the scroll bar ones run through guarded, which turns a thrown error into a
 * message instead of ending the program. Keys reach the window through an application-wide event
 * filter, and FormLoad must run before resize and show events start calling LayoutPass.
 */
#include "app/Atelier.h"

#include "app/Art.h"
#include "dialogs/DialogBase.h"
#include "dialogs/frmAbout.h"
#include "dialogs/frmMsgBox.h"
#include "forms/Geometry.h"
#include "forms/Memory.h"
#include "forms/RuntimeError.h"
#include "forms/Screen.h"
#include "forms/Vb.h"

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>

using namespace forms;

// The mark only outlines a slot, so mouse events pass through it to the picture underneath and it
// never takes that picture's click.
SlotMark::SlotMark(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

void SlotMark::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QPen pen(Qt::blue, 2);
  pen.setJoinStyle(Qt::MiterJoin);
  p.setPen(pen);
  // With a 2-pixel pen centred on a rectangle inset by 1, the stroke covers exactly 0 to width and
  // 0 to height, and no part of it is clipped.
  p.drawRect(QRectF(1, 1, width() - 2, height() - 2));
}

namespace {

QFont arial(double points, bool bold) { return dialogs::arialFont(points, bold); }
QFont sansSerif(double points, bool bold) { return dialogs::sansSerifFont(points, bold); }

// Makes one status panel with a fixed beige background and bold 9.75-point Arial, 30 down and 345
// high, at the given left position and width inside the strip.
QLabel* panel(QWidget* parent, double left, double width, const QString& text) {
  auto* l = new QLabel(text, parent);
  l->setAutoFillBackground(true);
  QPalette pal = l->palette();
  pal.setColor(QPalette::Window, QColor(0xE2, 0xE2, 0xD6));
  l->setPalette(pal);
  l->setFont(arial(9.75, true));
  l->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
  place(l, left, 30, width, 345);
  return l;
}

// Design positions in twips for the side panel's grid of 4 columns and 5 rows. Each clip mark
// starts 60 twips left of and above its slot and is 1125 wide against the slot's 990, so it
// reaches 75 past the far side. The number labels use kNumLeft2, 60 twips further left, once the
// number has two digits.
const int kSlotLeft[4] = {240, 1440, 2640, 3840};
const int kClipLeft[4] = {180, 1380, 2580, 3780};
const int kNumLeft1[4] = {600, 1740, 2880, 4080};
const int kNumLeft2[4] = {540, 1680, 2820, 4020};
const int kSlotTop[5] = {2040, 3540, 5040, 6540, 8100};
const int kClipTop[5] = {1980, 3480, 4980, 6480, 8040};
const int kNumTop[5] = {3120, 4620, 6120, 7620, 9300};

// Twips of the design table, placed inside a pixel-scale container.
void placeTwipsInPixels(QWidget* w, double left, double top, double width, double height) {
  // For example, at 15 twips per pixel a 990-twip slot becomes 66 pixels and a 2040-twip top
  // becomes 136.
  place(w, left / Screen::TwipsPerPixelX, top / Screen::TwipsPerPixelY, width / Screen::TwipsPerPixelX,
        height / Screen::TwipsPerPixelY);
}

// The toolkit's group box draws its title above the frame and so starts the
// frame lower than the design reckons with: a control placed near the top
// would cover the border. Moves it into the area inside the border, keeping
// its right edge, and makes it no larger than that area.
void keepInsideFrame(QWidget* w, QGroupBox* frame) {
  // Polishing first applies the style and title font, so contentsRect gives the real title height
  // before it is measured.
  frame->ensurePolished();
  // The area the group box keeps for its contents may start on its top line
  // (it depends on the title font's rounding): one pixel more keeps clear.
  const QRect inside = frame->contentsRect().adjusted(1, 1, -1, -1);
  QRect r = w->geometry();
  // The control is shrunk first so the later moves can fit it. Its right edge stays where it is
  // unless that lies past the inside. Then the control is pushed below the top line and pulled up
  // if its bottom overflows. Example: with the inside from y 20 to 80, a 66-high control at y 12
  // becomes 61 high at y 20, and its bottom at 80 fits.
  r.setSize(r.size().boundedTo(inside.size()));
  r.moveRight(std::min(w->geometry().right(), inside.right()));
  r.moveTop(std::max(r.top(), inside.top()));
  if (r.bottom() > inside.bottom()) r.moveBottom(inside.bottom());
  w->setGeometry(r);
}

}  // namespace

// The local static draws art::grid once, on the first call. Each later call returns a QImage
// sharing that data, and FONDO and Picture1 both start from it.
QImage Atelier::gridPicture() {
  static const QImage grid = art::grid();
  return grid;
}

Atelier::Atelier(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(QStringLiteral("Tramontana - Glyphsmith"));
  setFont(sansSerif(8.25, true));
  buildControls();
  buildMenus();
  wireHandlers();
  // The window sees every key before the control that has the focus.
  qApp->installEventFilter(this);
  // Pictures pasted from other programs are decoded by the toolkit, which
  // refuses anything over 128 MB unless told otherwise: the same ceiling as
  // for a picture opened, and refused as early.
  QImageReader::setAllocationLimit(int(std::min<int64_t>(forms::pictureCeilingBytes() >> 20, INT_MAX)));
  // Design size: a client area of 16740 x 10605 twips, centred on the screen.
  resize(Screen::toPixelsX(16740), Screen::toPixelsY(10605) + menuBar()->sizeHint().height());
  // The window is centred in twips (half the screen minus half the window) and then converted to
  // pixels by the twips-per-pixel ratio of each axis.
  move(int((Screen::Width() / 2 - WindowWidth(this) / 2) / Screen::TwipsPerPixelX),
       int((Screen::Height() / 2 - WindowHeight(this) / 2) / Screen::TwipsPerPixelY));
}

// Removes the application-wide filter the constructor installed, so no later event is sent to a
// destroyed window.
Atelier::~Atelier() { qApp->removeEventFilter(this); }

void Atelier::buildControls() {
  // Mouse tracking plus the window's filter let plain moves over the client area, with no button
  // held, reach eventFilter and its PointerLeft call.
  client = new QWidget(this);
  client->setMouseTracking(true);
  client->installEventFilter(this);
  setCentralWidget(client);

  FONDO = new PictureSurface(client);
  FONDO->setObjectName(QStringLiteral("FONDO"));
  setPixelScale(FONDO);
  FONDO->setBackColor(QColor(0xEE, 0xEE, 0xEE));
  FONDO->setPicture(gridPicture());
  place(FONDO, 30, 60, 10965, 9825);

  Picture1 = new PictureSurface(FONDO);
  Picture1->setObjectName(QStringLiteral("Picture1"));
  Picture1->setBackColor(QColor(0xEE, 0xEE, 0xEE));
  Picture1->setCheckerboard(true);
  Picture1->setFocusPolicy(Qt::StrongFocus);
  Picture1->setPicture(gridPicture());
  Picture1->setAutoSize(true);
  // FONDO is a pixel-scale container, so Picture1 inside it is placed in pixels: 30 twips
  // converted for its left, and 1600 x 1600 to match the grid picture.
  place(Picture1, 30 / Screen::TwipsPerPixelX, 0, 1600, 1600);
  Picture1->setMousePointer(PointerCross);

  HScroll1 = new QScrollBar(Qt::Horizontal, client);
  HScroll1->setObjectName(QStringLiteral("HScroll1"));
  place(HScroll1, 30, 9900, 11235, 255);
  HScroll1->hide();
  VScroll1 = new QScrollBar(Qt::Vertical, client);
  VScroll1->setObjectName(QStringLiteral("VScroll1"));
  place(VScroll1, 11010, 60, 255, 9825);
  VScroll1->hide();
  // Both bars start hidden with an empty range, and a gsMax property of 0 is set alongside that
  // range.
  for (QScrollBar* bar : {HScroll1, VScroll1}) {
    bar->setRange(0, 0);
    bar->setProperty("gsMax", 0);
  }

  List1 = new PictureSurface(client);
  List1->setObjectName(QStringLiteral("List1"));
  setPixelScale(List1);
  List1->setBackColor(Qt::white);
  place(List1, 11340, 60, 5175, 9570);
  // List1 is filtered so that mouse moves over the side panel also call PointerLeft.
  List1->installEventFilter(this);

  Command1 = new QPushButton(QStringLiteral("Modalità Ritaglio"), List1);
  // List1 has pixel scale, so the twip values of everything placed in it are converted first.
  placeTwipsInPixels(Command1, 120, 60, 2475, 435);
  Command3 = new QPushButton(QStringLiteral("Cancella Icone"), List1);
  placeTwipsInPixels(Command3, 2760, 60, 2175, 435);
  Command3->setEnabled(false);

  Frame1 = new QGroupBox(QStringLiteral("Area Selezione"), List1);
  placeTwipsInPixels(Frame1, 120, 540, 4815, 1275);
  Frame1->setMouseTracking(true);
  Frame1->installEventFilter(this);
  // The selection frame stays hidden until Command1_Click switches to icon mode.
  Frame1->hide();
  lblCapX = new QLabel(QStringLiteral("256"), Frame1);
  place(lblCapX, 120, 240, 615, 255);
  Label2 = new QLabel(QStringLiteral("x"), Frame1);
  place(Label2, 780, 240, 255, 255);
  lblCapY = new QLabel(QStringLiteral("256"), Frame1);
  place(lblCapY, 1080, 240, 615, 255);
  const char* captions[4] = {" 64 x 64", " 128 x 128", " 256 x 256", " 512 x 512"};
  for (int i = 0; i < 4; ++i) {
    optCapt[i] = new QRadioButton(QString::fromUtf8(captions[i]), Frame1);
    // The four sizes form a 2 x 2 grid: odd indexes go in the right column at 2280, and indexes 0
    // and 1 go on the upper row at 540.
    place(optCapt[i], i % 2 ? 2280 : 120, i < 2 ? 540 : 840, 1635, 375);
  }
  // The 256 x 256 choice starts checked, matching the "256" shown in both size labels.
  optCapt[2]->setChecked(true);
  // A decoration only: the symbol over the frame's own background, with no
  // fill of its own that would show as a strip beside it.
  Picture2 = new QLabel(Frame1);
  Picture2->setPixmap(
      QPixmap::fromImage(art::infoSymbol().scaled(60, 60, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  Picture2->setAlignment(Qt::AlignCenter);
  place(Picture2, 3720, 180, 990, 990);
  // This runs after place so it corrects the geometry just set. Without it the symbol could cover
  // the frame's border.
  keepInsideFrame(Picture2, Frame1);

  for (int i = 0; i < 18; ++i) {
    // Slots 0 to 15 fill four rows of four, so slot 6 is row 1, column 2; slots 16 and 17 go in
    // row 4, columns 0 and 1. Their labels show 1 to 16, and the two extra slots get empty labels
    // at 480 and 1680.
    const int row = i < 16 ? i / 4 : 4, col = i < 16 ? i % 4 : i - 16;
    ClipSel[i] = new SlotMark(List1);
    placeTwipsInPixels(ClipSel[i], kClipLeft[col], kClipTop[row], 1125, 1125);
    ClipSel[i]->hide();
    picImage[i] = new PictureSurface(List1);
    picImage[i]->setObjectName(QStringLiteral("picImage%1").arg(i));
    picImage[i]->setBackColor(Qt::white);
    placeTwipsInPixels(picImage[i], kSlotLeft[col], kSlotTop[row], 990, 990);
    picImage[i]->installEventFilter(this);
    picImage[i]->hide();
    lblNum[i] = new QLabel(i < 16 ? QString::number(i + 1) : QString(), List1);
    lblNum[i]->setAlignment(Qt::AlignCenter);
    const int numLeft = i < 16 ? (i + 1 < 10 ? kNumLeft1[col] : kNumLeft2[col]) : (i == 16 ? 480 : 1680);
    placeTwipsInPixels(lblNum[i], numLeft, kNumTop[row], 435, 195);
    lblNum[i]->hide();
  }
  Label1 = new QLabel(QStringLiteral("0"), List1);
  placeTwipsInPixels(Label1, 300, 8040, 615, 255);
  Label1->hide();
  Logo = new PictureSurface(List1);
  Logo->setPicture(art::logo());
  placeTwipsInPixels(Logo, 2880, 8400, 2070, 720);
  Logo->setCursor(Qt::PointingHandCursor);
  lblWWW = new QLabel(QString::fromLatin1(kWebAddress), List1);
  lblWWW->setFont(arial(9.75, false));
  placeTwipsInPixels(lblWWW, 2820, 9120, 2055, 315);

  Command2 = new QPushButton(QStringLiteral("Salva Icona Selezionata"), client);
  place(Command2, 11310, 9690, 5235, 405);
  Command2->setEnabled(false);

  picBarra = new QWidget(client);
  picBarra->setAutoFillBackground(true);
  QPalette white = picBarra->palette();
  white.setColor(QPalette::Window, Qt::white);
  picBarra->setPalette(white);
  // Only the strip's height is set here. eventFilter docks it at the client's bottom edge, full
  // width, on every client resize.
  setHeight(picBarra, 405);
  Panel1 = panel(picBarra, 30, 1665, QStringLiteral("gg/mm/aaaa"));
  Panel2 = panel(picBarra, 1740, 1665, QStringLiteral("Ritaglio"));
  Panel5 = panel(picBarra, 3450, 1875, QString());
  Panel4 = panel(picBarra, 5370, 1875, QStringLiteral("x:0 y:0"));
  // The panels run left to right with 45-twip gaps: 30 + 1665 = 1695 before 1740, and so on, up to
  // 7290 + 9255 = 16545.
  Panel3 = panel(picBarra, 7290, 9255, QString());
  Panel3->setFont(arial(11.25, true));
  QPalette blue = Panel3->palette();
  blue.setColor(QPalette::WindowText, QColor(0x18, 0x6B, 0xC0));
  Panel3->setPalette(blue);

  picSave = new PictureSurface(client);
  picSave->setBackColor(QColor(0x80, 0x80, 0x80));
  // The scratch surfaces start right of the 16740-twip design client width, and FormLoad moves
  // them 100 past the window's bottom-right corner.
  place(picSave, 17730, 3570, 3855, 3375);
  picCopy = new PictureSurface(client);
  picCopy->setBackColor(QColor(0x80, 0x80, 0x80));
  picCopy->setBorderStyle(1);
  place(picCopy, 17730, 90, 3855, 3375);
  PicAnteprima = new PictureSurface(client);
  PicAnteprima->setBorderStyle(1);
  PicAnteprima->setPicture(art::whiteSheet());
  place(PicAnteprima, 17760, 7020, 3870, 3870);
  PicAnteprima->hide();
  // The scratch surfaces never show; they only lend their drawing area.
  picSave->lower();
  picCopy->lower();
}

void Atelier::buildMenus() {
  // Each item has a window-wide shortcut, so its key works whichever control in the window has
  // focus. Items created disabled stay so until some handler enables them.
  auto item = [this](QMenu* menu, const QString& caption, const QKeySequence& key = {}, bool enabled = true) {
    QAction* a = menu->addAction(caption);
    if (!key.isEmpty()) a->setShortcut(key);
    a->setShortcutContext(Qt::WindowShortcut);
    a->setEnabled(enabled);
    return a;
  };
  mnufile = menuBar()->addMenu(QStringLiteral("&File"));
  mnuapri = item(mnufile, QStringLiteral("&Apri"));
  mnuSave = item(mnufile, QStringLiteral("Salva con &nome ..."), {}, false);
  mnufile->addSeparator();
  mnuSavAll = item(mnufile, QStringLiteral("Salva &Tutte le Icone"), QKeySequence(Qt::CTRL | Qt::Key_F9), false);
  mnufile->addSeparator();
  mnuesci = item(mnufile, QStringLiteral("&Esci"));

  mnuEdita = menuBar()->addMenu(QStringLiteral("Edit"));
  mnuUndo = item(mnuEdita, QStringLiteral("Undo"), QKeySequence(Qt::CTRL | Qt::Key_Z), false);
  mnuEdita->addSeparator();
  mnucrop = item(mnuEdita, QStringLiteral("Ritaglia"), QKeySequence(Qt::Key_F8), false);
  mnuFlipH = item(mnuEdita, QStringLiteral("Flip Orizzontale"), QKeySequence(Qt::Key_F4), false);
  mnuFlipV = item(mnuEdita, QStringLiteral("Flip Verticale"), QKeySequence(Qt::Key_F5), false);
  mnuEdita->addSeparator();
  mnucopiare = item(mnuEdita, QStringLiteral("Copia "), QKeySequence(Qt::CTRL | Qt::Key_C));
  mnucopy = item(mnuEdita, QStringLiteral("Incolla"), QKeySequence(Qt::CTRL | Qt::Key_V));
  mnuEdita->addSeparator();
  mnuResize = item(mnuEdita, QStringLiteral("Ridimensiona"), QKeySequence(Qt::CTRL | Qt::Key_R), false);
  mnuEdita->addSeparator();
  mnuIcoIndex = item(mnuEdita, QStringLiteral("&Genera Indice Icone"), {}, false);

  mnuabout = menuBar()->addMenu(QStringLiteral("?"));
  mnuinfo = item(mnuabout, QStringLiteral("Help"));
  mnuabout->addSeparator();
  mnuImage = item(mnuabout, QStringLiteral("Info Immagine"));
}

void Atelier::wireHandlers() {
  auto on = [this](QAction* a, void (Atelier::*handler)()) {
    // The member handler is captured by value, so the connection still holds it after on returns.
    // The inner [&] lambda runs at once inside guarded.
    connect(a, &QAction::triggered, this, [this, handler] { guarded([&] { (this->*handler)(); }); });
  };
  // Opening disables saving all icons and building the index first, and enables the scroll bars
  // only after Openfile returns. If Openfile throws, guarded skips the remaining steps, so the
  // bars keep their previous state.
  connect(mnuapri, &QAction::triggered, this, [this] {
    guarded([this] {
      mnuSavAll->setEnabled(false);
      mnuIcoIndex->setEnabled(false);
      Openfile();
      HScroll1->setEnabled(true);
      VScroll1->setEnabled(true);
    });
  });
  on(mnuSave, &Atelier::SalvaFile);
  on(mnuSavAll, &Atelier::SaveAllIcons);
  on(mnuesci, &Atelier::Exit);
  on(mnuUndo, &Atelier::ReloadUndo);
  on(mnucrop, &Atelier::CopiaCrop);
  on(mnuFlipH, &Atelier::FlipOrizzontale);
  on(mnuFlipV, &Atelier::FlipVerticale);
  on(mnucopiare, &Atelier::CopyIcon);
  connect(mnucopy, &QAction::triggered, this, [this] {
    guarded([this] {
      IncollaClip();
      // RulerReady is set only when IncollaClip returns without throwing.
      st.RulerReady = 1;
    });
  });
  on(mnuResize, &Atelier::ScalaImmagine);
  connect(mnuIcoIndex, &QAction::triggered, this, [this] {
    guarded([this] {
      // Icon mode is forced back to 0 and the caption set before the index is built, whatever mode
      // was on.
      st.IconMode = 0;
      Command1->setText(QStringLiteral("Icon Mode ON"));
      BuildIconIndex();
    });
  });
  on(mnuinfo, &Atelier::ShowHelp);
  on(mnuImage, &Atelier::ShowImageInfo);
  connect(Logo, &PictureSurface::clicked, this, [this] { guarded([this] { ShowHelp(); }); });
  connect(Command1, &QPushButton::clicked, this, [this] { guarded([this] { Command1_Click(); }); });
  connect(Command2, &QPushButton::clicked, this, [this] { guarded([this] { SaveSelectedIcon(); }); });
  connect(Command3, &QPushButton::clicked, this, [this] {
    guarded([this] {
      ClearIcons();
      // The clear button is disabled only after ClearIcons succeeds, so a failed clear leaves it
      // usable.
      Command3->setEnabled(false);
    });
  });
  for (int i = 0; i < 4; ++i)
    connect(optCapt[i], &QRadioButton::clicked, this, [this, i] { guarded([this, i] { optCapt_Click(i); }); });
  for (int i = 0; i < 18; ++i)
    connect(picImage[i], &PictureSurface::clicked, this, [this, i] { guarded([this, i] { picImage_Click(i); }); });
  for (QScrollBar* bar : {HScroll1, VScroll1})
    connect(bar, &QScrollBar::valueChanged, this, [this] { ScrollMapping(); });
  connect(Picture1, &PictureSurface::mouseMove, this,
          [this](int b, int s, float x, float y) { guarded([&] { Picture1_MouseMove(b, s, x, y); }); });
  connect(Picture1, &PictureSurface::mouseDown, this,
          [this](int b, int s, float x, float y) { guarded([&] { Picture1_MouseDown(b, s, x, y); }); });
  connect(Picture1, &PictureSurface::mouseUp, this,
          [this](int b, int s, float x, float y) { guarded([&] { Picture1_MouseUp(b, s, x, y); }); });
  connect(Picture1, &PictureSurface::keyDown, this,
          [this](int code, int shift) { guarded([&] { Picture1_KeyDown(code, shift); }); });
}

// Catches exceptions of any type, including non-standard ones, converts them with toRuntimeError
// to a number and a description, and shows these in the message box.
void Atelier::guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (...) {
    // The program never ends on an error: report it and carry on.
    const RuntimeError err = toRuntimeError(std::current_exception());
    ShowMessage(QStringLiteral("Errore di run-time '%1': %2").arg(err.number()).arg(err.description()));
  }
}

void ShowMessage(const QString& text) {
  // The text has to be in DlgText1 before frmMsgBox::Show is called.
  DlgText1 = text;
  frmMsgBox::Show();
}

// --- Window load and mode ---

void Atelier::FormLoad() {
  // The bars stay disabled until the open handler enables them after a file is opened.
  HScroll1->setEnabled(false);
  VScroll1->setEnabled(false);
  Step([&] { mnuImage->setEnabled(false); });
  Step([&] { CMDialog1.InitDir = OpenStartFolder(); });
  Step([&] {
    // Both scratch surfaces are moved 100 past the window's bottom and right edges.
    setTop(picSave, WindowHeight(this) + 100);
    setLeft(picSave, WindowWidth(this) + 100);
    setTop(picCopy, WindowHeight(this) + 100);
    setLeft(picCopy, WindowWidth(this) + 100);
  });
  Step([&] { st.ImageLoaded = 0; });
  Step([&] { picSave->setPicture(Picture1->Picture()); });
  // Set last, so resize and show events call LayoutPass only once this setup is complete.
  loaded_ = true;
}

void Atelier::Command1_Click() {
  // IconMode alternates between 0 and -1. At -1 the selection frame shows, and the button and the
  // second status panel name icon mode; at 0 they name crop mode.
  if (st.IconMode == 0) {
    st.IconMode = -1;
    Command1->setText(QStringLiteral("Modalità Icone"));
    Frame1->show();
    Panel2->setText(QStringLiteral("Icone"));
  } else {
    st.IconMode = 0;
    Command1->setText(QStringLiteral("Modalità Ritaglio"));
    Frame1->hide();
    Panel2->setText(QStringLiteral("Ritaglio"));
  }
}

void Atelier::ShowHelp() { frmAbout::Show(); }

void Atelier::Exit() {
  // Ends at once: nothing is asked and nothing is saved.
  hide();
  // Ends the application's event loop with status 0.
  QCoreApplication::exit(0);
}

// --- Keys ---

bool Atelier::eventFilter(QObject* watched, QEvent* event) {
  if (watched == client && event->type() == QEvent::Resize) {
    // The status bar is docked at the bottom of the client area, full width.
    picBarra->setGeometry(0, client->height() - Screen::toPixelsY(405), client->width(), Screen::toPixelsY(405));
  }
  if (event->type() == QEvent::KeyPress) {
    auto* w = qobject_cast<QWidget*>(watched);
    auto* ke = static_cast<QKeyEvent*>(event);
    // A key the focus widget ignores travels on to its parents; the window
    // looks at it once, before any of them.
    static const QEvent* lastEvent = nullptr;
    static quint64 lastStamp = 0;
    static QPointer<QWidget> lastReceiver;
    // Qt sends a key that a widget ignores on to its parent as the same event with the same
    // timestamp. Reaching an ancestor of the last receiver therefore means the key is only passing
    // up and is skipped, so KeyDown runs once per press. The QPointer clears itself if that widget
    // is destroyed.
    const bool passingUp = event == lastEvent && ke->timestamp() == lastStamp && lastReceiver && w &&
                           w->isAncestorOf(lastReceiver);
    lastEvent = event;
    lastStamp = ke->timestamp();
    lastReceiver = w;
    // Only keys inside this window are handled, and none while a modal dialog is open.
    if (w && w->window() == this && !QApplication::activeModalWidget() && !passingUp) {
      const int code = keyCodeOf(ke->key());
      const int shift = shiftMask(ke->modifiers());
      guarded([&] { KeyDown(code, shift); });
      const QString text = ke->text();
      // KeyPress gets only the text's first character, and only when its code is below 256.
      if (!text.isEmpty() && text[0].unicode() < 256) {
        const int ascii = text[0].unicode();
        guarded([&] { KeyPress(ascii); });
      }
    }
    // Returning false lets the key go on to the widget it was meant for.
    return false;
  }
  // Moves over the client, the frame, the side panel or any slot call PointerLeft. Picture1 is not
  // in this list.
  if (event->type() == QEvent::MouseMove &&
      (watched == client || watched == Frame1 || watched == List1 ||
       std::find(picImage.begin(), picImage.end(), watched) != picImage.end())) {
    PointerLeft();
  }
  return QMainWindow::eventFilter(watched, event);
}

void Atelier::mouseMoveEvent(QMouseEvent* e) {
  PointerLeft();
  QMainWindow::mouseMoveEvent(e);
}

void Atelier::KeyDown(int keyCode, int) {
  // Code 36 returns both scroll bars to their start. Code 113 switches mode as the button does and
  // then redraws the ruler at the last mouse position.
  if (keyCode == 36) {
    VScroll1->setValue(0);
    HScroll1->setValue(0);
  } else if (keyCode == 113) {
    Command1_Click();
    TracciaRighello(st.MouseX, st.MouseY);
  }
}

void Atelier::KeyPress(int ascii) {
  if (ascii == '+') {
    // Both capture sizes change together by 10: with '+', 256 x 256 becomes 266 x 266.
    st.CaptureW = AddLng(st.CaptureW, 10);
    st.CaptureH = AddLng(st.CaptureH, 10);
  } else if (ascii == '-') {
    st.CaptureW = SubLng(st.CaptureW, 10);
    st.CaptureH = SubLng(st.CaptureH, 10);
  }
  // The size labels and the ruler are refreshed on every key that reaches KeyPress, not only on
  // '+' and '-'.
  lblCapX->setText(CStr(int64_t(st.CaptureW)));
  lblCapY->setText(CStr(int64_t(st.CaptureH)));
  TracciaRighello(st.MouseX, st.MouseY);
}

void Atelier::Picture1_KeyDown(int keyCode, int) {
  // On the work surface, code 119 crops, run through Step.
  if (keyCode == 119) Step([&] { CopiaCrop(); });
}

void Atelier::resizeEvent(QResizeEvent* e) {
  QMainWindow::resizeEvent(e);
  // Layout waits for FormLoad: before loaded_ is set, resize and show events only do the base
  // class's work.
  if (loaded_) LayoutPass();
}

void Atelier::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  if (loaded_) LayoutPass();
}
