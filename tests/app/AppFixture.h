#pragma once
// A started main window per test, and a stand-in for the person who answers
// the program's own modal windows.

#include "app/Atelier.h"
#include "app/Module1.h"
#include "dialogs/frmMsgBox.h"
#include "forms/CommonDialog.h"
#include "forms/Modal.h"
#include "forms/RuntimeError.h"
#include "forms/Screen.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

// Answers every message window with "Ok", remembering what it said.
struct MessageCatcher {
  QStringList messages;
  std::function<void(QDialog*)> other;  // for the other dialogs
  MessageCatcher() {
    forms::setModalResponder([this](QDialog* d) {
      if (auto* box = qobject_cast<frmMsgBox*>(d)) {
        messages << box->Label1->text();
        box->Command1->click();
      } else if (other) {
        other(d);
      } else {
        d->reject();
      }
    });
  }
  ~MessageCatcher() { forms::setModalResponder(nullptr); }
};

class AtelierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    forms::Screen::TwipsPerPixelX = forms::Screen::TwipsPerPixelY = 15;
    DlgText1 = DlgText2 = DlgText3 = DlgText4 = QString();
    atelier = std::make_unique<Atelier>();
    StartAtelier(*atelier);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(atelier.get()));
  }
  void TearDown() override {
    atelier.reset();
    forms::CommonDialog::setAnswerer(nullptr);
  }
  Atelier& a() { return *atelier; }

  std::unique_ptr<Atelier> atelier;
  MessageCatcher catcher;
};

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

// Pictures made in code and written where the test can open them.
inline QImage pattern(int w, int h, uint32_t seed = 1) {
  QImage img(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < w; ++x) {
      seed = seed * 1103515245u + 12345u;
      row[x] = qRgb((x * 7 + y) & 0xff, (y * 5 + x / 3) & 0xff, (seed >> 16) & 0xff);
    }
  }
  return img;
}

// Answers the next open or save dialog with a file (and filter), or cancels it.
inline void answerDialog(const QString& file, int filterIndex = 1) {
  forms::CommonDialog::setAnswerer([file, filterIndex](forms::CommonDialog& d, forms::CommonDialog::Kind) {
    if (file.isEmpty()) return false;
    d.FileName = file;
    d.FilterIndex = filterIndex;
    return true;
  });
}

class WorkTest : public AtelierTest {
 protected:
  QString path(const QString& name) const { return dir.filePath(name); }
  // Writes the picture as a file and opens it through the open command.
  QString openPicture(const QImage& img, const QString& name = QStringLiteral("pic.bmp")) {
    const QString p = path(name);
    EXPECT_TRUE(img.save(p, "BMP"));
    openFile(p);
    return p;
  }
  void openFile(const QString& p) {
    answerDialog(p);
    a().mnuapri->trigger();
  }
  QTemporaryDir dir;
};
