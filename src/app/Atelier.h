#pragma once
// The main window: its controls, menus and keys, and the procedures that act
// on them. The procedures live in the folder of their subsystem (image/,
// icons/, export/); the window's handlers stay thin and forward to them.

#include "app/Module1.h"
#include "forms/CommonDialog.h"
#include "forms/PictureSurface.h"
#include "image/DrawnPictures.h"

#include <QMainWindow>
#include <array>
#include <functional>

class QAction;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QRadioButton;
class QScrollBar;
class ScrollNumbers;

// A blue two-pixel outline that frames the selected icon slot.
class SlotMark : public QWidget {
 public:
  explicit SlotMark(QWidget* parent);

 protected:
  void paintEvent(QPaintEvent*) override;
};

class Atelier : public QMainWindow {
  Q_OBJECT

 public:
  explicit Atelier(QWidget* parent = nullptr);
  ~Atelier() override;

  ProgramState st;
  // The pictures shown or kept for undo that a drawing was rendered into.
  DrawnPictures drawnPictures;

  // The client area: controls are placed in it in twips.
  QWidget* client = nullptr;

  forms::PictureSurface* FONDO = nullptr;
  forms::PictureSurface* Picture1 = nullptr;
  QScrollBar* HScroll1 = nullptr;
  QScrollBar* VScroll1 = nullptr;
  forms::PictureSurface* List1 = nullptr;
  QPushButton* Command1 = nullptr;
  QPushButton* Command3 = nullptr;
  QGroupBox* Frame1 = nullptr;
  std::array<QRadioButton*, 4> optCapt{};
  QLabel* lblCapX = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* lblCapY = nullptr;
  QLabel* Picture2 = nullptr;  // decoration
  std::array<forms::PictureSurface*, 18> picImage{};
  std::array<SlotMark*, 18> ClipSel{};
  std::array<QLabel*, 18> lblNum{};
  QLabel* Label1 = nullptr;
  forms::PictureSurface* Logo = nullptr;
  QLabel* lblWWW = nullptr;
  QPushButton* Command2 = nullptr;
  QWidget* picBarra = nullptr;
  QLabel* Panel1 = nullptr;
  QLabel* Panel2 = nullptr;
  QLabel* Panel3 = nullptr;
  QLabel* Panel4 = nullptr;
  QLabel* Panel5 = nullptr;
  forms::PictureSurface* picSave = nullptr;
  forms::PictureSurface* picCopy = nullptr;
  forms::PictureSurface* PicAnteprima = nullptr;
  forms::CommonDialog CMDialog1;
  forms::CommonDialog CMDialog2;

  QMenu* mnufile = nullptr;
  QAction* mnuapri = nullptr;
  QAction* mnuSave = nullptr;
  QAction* mnuSavAll = nullptr;
  QAction* mnuesci = nullptr;
  QMenu* mnuEdita = nullptr;
  QAction* mnuUndo = nullptr;
  QAction* mnucrop = nullptr;
  QAction* mnuFlipH = nullptr;
  QAction* mnuFlipV = nullptr;
  QAction* mnucopiare = nullptr;
  QAction* mnucopy = nullptr;
  QAction* mnuResize = nullptr;
  QAction* mnuIcoIndex = nullptr;
  QMenu* mnuabout = nullptr;
  QAction* mnuinfo = nullptr;
  QAction* mnuImage = nullptr;

  // --- Application shell ---
  void FormLoad();
  void LayoutPass();
  void Command1_Click();
  void KeyDown(int keyCode, int shift);
  void KeyPress(int ascii);
  void Picture1_KeyDown(int keyCode, int shift);
  void ScrollMapping();
  // The kind of numbers scroll and pan figures are for the work image shown.
  ScrollNumbers scrollNumbers() const;
  void SpostaPic();
  void PointerLeft();
  void ShowHelp();
  void Exit();

  // --- Work image ---
  void Openfile();
  void UpdatePicture();
  // Scroll bars, size panel, image size and the view back at the top-left.
  // Open lets a failure end it; the other operations skip failing steps.
  void RefitCanvas(bool verticalFirst, bool skipFailures);
  // The part shared with the layout pass: everything but the view position.
  void RefitScrollRanges(bool sizePanel, bool skipFailures);
  // The work surface's drawing area in pixels, as reals.
  double Picture1ScaleWidth() const;
  double Picture1ScaleHeight() const;
  void SaveUndo();
  void ReloadUndo();
  void ScalaImmagine();
  void FlipOrizzontale();
  void FlipVerticale();
  void CopyIcon();
  void IncollaClip();
  void ShowImageInfo();

  // --- Icons and crop ---
  void Picture1_MouseMove(int button, int shift, float x, float y);
  void Picture1_MouseDown(int button, int shift, float x, float y);
  void Picture1_MouseUp(int button, int shift, float x, float y);
  void TracciaRighello(float& x, float& y);
  void optCapt_Click(int index);
  void CaptureIcon(float& x, float& y);
  void MarkSlot(int16_t& slot);
  void ClearIcons();
  void picImage_Click(int index);
  void BuildIconIndex();
  void SetStartCrop(float& x, float& y);
  void SetEndCrop(float& x, float& y);
  void CopiaCrop();

  // --- Export ---
  struct SaveTarget {
    QString fileName;
    int filterIndex = 0;
  };
  bool AskSaveTarget(SaveTarget& target);
  bool ConvertAndSave(const QImage& source, const QString& target, int filterIndex, bool fromSaveAll);
  void SaveSelectedIcon();
  void SaveAllIcons();
  void SalvaFile();
  // Where conversions put their intermediate bitmap.
  static QString IntermediateFile();

  // Runs a handler; a run-time error that escapes it is shown in the message
  // window and the program goes on.
  void guarded(const std::function<void()>& handler);

  // The grid picture the work surface shows before the first picture.
  static QImage gridPicture();

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* e) override;

 private:
  void buildControls();
  void buildMenus();
  void wireHandlers();
  bool layoutRunning_ = false;
  bool loaded_ = false;
};

// Shows a message in the message window (the text goes through DlgText1).
void ShowMessage(const QString& text);
