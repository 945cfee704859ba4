// Files dragged from another program onto the main window, delivered the
// way the window system delivers them: to the window, at a point over one of
// its controls.

#include "AppFixture.h"
#include "app/FileDrop.h"

#include <QDialog>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QUrl>

namespace {

// Fixture for drops onto the main window. SetUp fills a fresh temporary folder with two good
// bitmaps, a file that only starts like a GIF, and an empty subfolder. Each test builds URLs into
// that folder with local(). It passes them through drag(), which answers with a Drag record.
class FileDropTest : public AtelierTest {
 protected:
  // The working directory is recorded after the files are written. TearDown restores it whatever
  // the test did to it.
  void SetUp() override {
    AtelierTest::SetUp();
    AcceptFileDrops(a());
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(picture.save(file(QStringLiteral("pic.bmp")), "BMP"));
    ASSERT_TRUE(pattern(20, 10, 2).save(file(QStringLiteral("second.bmp")), "BMP"));
    QFile broken(file(QStringLiteral("broken.gif")));
    // The GIF signature followed by plain text makes a file that claims a format but holds no
    // image. It drives the open command's error path.
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly) && broken.write("GIF89a and then nothing") > 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    home = QDir::currentPath();
  }
  void TearDown() override {
    QDir::setCurrent(home);
    AtelierTest::TearDown();
  }
  // file() is an absolute path inside the temporary folder; local() is the same path as a file
  // URL, the form a file manager puts on a drag.
  QString file(const QString& name) const { return dir.filePath(name); }
  QUrl local(const QString& name) const { return QUrl::fromLocalFile(file(name)); }

  // Both flags start false and the action starts as IgnoreAction, so an event the window never
  // handles reads as refused.
  struct Drag {
    bool enterAccepted = false, dropAccepted = false;
    Qt::DropAction action = Qt::IgnoreAction;
  };
  // Over the work surface, then dropped there; what the window answered.
  Drag drag(QMimeData* data, Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction) {
    // Events go to the QWindow rather than to a widget, so the toolkit's own routing must find the
    // control under the point.
    QWindow* window = a().windowHandle();
    // The point is 10,10 inside Picture1, mapped into the main window's coordinates, so the drop
    // lands over the picture area.
    const QPointF at = a().Picture1->mapTo(&a(), QPoint(10, 10));
    Drag d;
    // Enter comes before drop, as the window system sends them. The same QMimeData is used for
    // both events and stays owned by the caller.
    QDragEnterEvent enter(at.toPoint(), offered, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &enter);
    d.enterAccepted = enter.isAccepted();
    QDropEvent drop(at, offered, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &drop);
    d.dropAccepted = drop.isAccepted();
    d.action = drop.dropAction();
    // The open waits for the drop to be over.
    QTest::qWait(50);
    return d;
  }
  // Returns a new QMimeData that the caller owns. Each test hands it to a unique_ptr at once.
  static QMimeData* urls(const QList<QUrl>& list) {
    auto* data = new QMimeData;
    data->setUrls(list);
    return data;
  }

  QTemporaryDir dir;
  QString home;
  const QImage picture = pattern(120, 90, 4);
};

// Two files are dropped and only the first is opened; Panel5 shows its 120 x 90 size. mnuSavAll
// and mnuIcoIndex are switched on beforehand, so the test can see the open switch them off.
// CMDialog1.InitDir ends up as the dropped file's folder.
TEST_F(FileDropTest, ALocalPictureOpensAsTheOpenCommandOpensIt) {
  a().mnuSavAll->setEnabled(true);
  a().mnuIcoIndex->setEnabled(true);
  std::unique_ptr<QMimeData> data(urls({local(QStringLiteral("pic.bmp")), local(QStringLiteral("second.bmp"))}));
  const Drag d = drag(data.get());
  EXPECT_TRUE(d.enterAccepted);
  EXPECT_TRUE(d.dropAccepted);
  EXPECT_EQ(d.action, Qt::CopyAction);  // never a move: the source would delete its file
  EXPECT_EQ(a().Picture1->Picture(), picture) << "the first of the files is the one opened";
  EXPECT_EQ(a().Panel5->text(), QStringLiteral("120 x 90"));
  EXPECT_TRUE(a().mnuImage->isEnabled());
  EXPECT_FALSE(a().mnuSavAll->isEnabled());
  EXPECT_FALSE(a().mnuIcoIndex->isEnabled());
  EXPECT_TRUE(a().HScroll1->isEnabled());
  EXPECT_EQ(a().CMDialog1.InitDir, QFileInfo(file(QStringLiteral("pic.bmp"))).absolutePath());
  EXPECT_TRUE(catcher.messages.isEmpty());
  EXPECT_FALSE(forms::CommonDialog::hasAnswerer());
}

// The drop is still accepted, but exactly one message appears, with the prefix the test checks,
// and ImageLoaded stays 0.
TEST_F(FileDropTest, ABrokenPictureGivesTheOpenCommandsMessage) {
  std::unique_ptr<QMimeData> data(urls({local(QStringLiteral("broken.gif"))}));
  const Drag d = drag(data.get());
  EXPECT_TRUE(d.dropAccepted);
  ASSERT_EQ(catcher.messages.size(), 1);
  EXPECT_TRUE(catcher.messages[0].startsWith(QStringLiteral("Peso: "))) << catcher.messages[0].toStdString();
  EXPECT_EQ(a().st.ImageLoaded, 0);
}

// Each of the seven cases must be refused at enter and at drop. A web address refuses the whole
// drop even when a local file follows, because only the first address counts. A drag that offers
// only MoveAction is refused too. Afterwards nothing is loaded and no message was shown.
TEST_F(FileDropTest, WhatIsNotALocalFileIsRefused) {
  auto text = [] {
    auto* data = new QMimeData;
    data->setText(QStringLiteral("/etc/hostname"));
    return data;
  };
  struct Case {
    const char* what;
    QMimeData* data;
    Qt::DropActions offered;
  } cases[] = {
      {"a web address", urls({QUrl(QStringLiteral("https://glyphsmith.example/a.bmp"))}), Qt::CopyAction},
      {"a web address first", urls({QUrl(QStringLiteral("https://glyphsmith.example/a.bmp")),
                                    local(QStringLiteral("pic.bmp"))}),
       Qt::CopyAction},
      {"a folder", urls({local(QStringLiteral("folder"))}), Qt::CopyAction},
      {"a file that is not there", urls({local(QStringLiteral("gone.bmp"))}), Qt::CopyAction},
      {"text", text(), Qt::CopyAction},
      {"no addresses", urls({}), Qt::CopyAction},
      {"a move only", urls({local(QStringLiteral("pic.bmp"))}), Qt::MoveAction},
  };
  for (const Case& c : cases) {
    // The case's data is owned here, so it is deleted at the end of its own iteration, after its
    // drag.
    std::unique_ptr<QMimeData> data(c.data);
    const Drag d = drag(data.get(), c.offered);
    EXPECT_FALSE(d.enterAccepted) << c.what;
    EXPECT_FALSE(d.dropAccepted) << c.what;
  }
  EXPECT_EQ(a().st.ImageLoaded, 0);
  EXPECT_TRUE(catcher.messages.isEmpty());
}

// While a modal QDialog is shown, the drop is not accepted and nothing loads. Enter acceptance is
// not checked here.
TEST_F(FileDropTest, NothingIsTakenWhileAModalWindowIsOpen) {
  QDialog modal;
  modal.setModal(true);
  modal.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&modal));
  std::unique_ptr<QMimeData> data(urls({local(QStringLiteral("pic.bmp"))}));
  const Drag d = drag(data.get());
  EXPECT_FALSE(d.dropAccepted);
  EXPECT_EQ(a().st.ImageLoaded, 0);
}

// DroppedFile returns the path of the first URL, ignoring the web address after it. A null pointer
// gives an empty QString. The file is created empty just so it exists.
TEST(DroppedFile, TheFirstAddressWhenItIsALocalFile) {
  QTemporaryDir dir;
  const QString f = dir.filePath(QStringLiteral("a.bmp"));
  QFile(f).open(QIODevice::WriteOnly);
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(f), QUrl(QStringLiteral("https://glyphsmith.example/b.bmp"))});
  EXPECT_EQ(DroppedFile(&data), f);
  EXPECT_EQ(DroppedFile(nullptr), QString());
}

}  // namespace
