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
