#pragma once
// The image information window: four lines from DlgText1..DlgText4 and a
// preview of the work image stretched to a fixed square.

#include "dialogs/DialogBase.h"

#include <QImage>
#include <array>

class QLabel;

class frmImgInfo : public dialogs::DialogBase {
  Q_OBJECT
 public:
  explicit frmImgInfo(const QImage& workImage);
  static void Show(const QImage& workImage);

  std::array<QLabel*, 4> lblINFO{};
  std::array<QLabel*, 4> captions{};
  QLabel* Preview;
};
