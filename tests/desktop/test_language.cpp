// The toolkit's own texts in the program's language: what a person sees in
// the open dialog the program shows, and in the toolkit's own message there.

#include "AppFixture.h"
#include "app/Language.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

namespace {

class ToolkitLanguage : public AtelierTest {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(LoadToolkitTranslations(*qApp)); }

  // "&Apri", with step() acting on each modal window that comes to the top
  // while the command waits in it, as the person in front of it would.
  void openWith(const std::function<void(QWidget*)>& step) {
    QTimer poll;
    QWidget* seen = nullptr;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal || modal == seen || !modal->isVisible()) return;
      seen = modal;
      step(modal);
    });
    poll.start(20);
    a().mnuapri->trigger();
  }
};

QStringList texts(QWidget* w) {
  QStringList out;
  for (auto* label : w->findChildren<QLabel*>())
    if (label->isVisible()) out << QString(label->text()).remove(QLatin1Char('&'));
  for (auto* box : w->findChildren<QDialogButtonBox*>())
    for (auto* button : box->buttons())
      if (button->isVisible()) out << QString(button->text()).remove(QLatin1Char('&'));
  return out;
}

TEST_F(ToolkitLanguage, OpenDialogAndItsNotFoundMessageSpeakItalian) {
  QStringList dialogTexts, messageText, filters;
  QString title;
  openWith([&](QWidget* modal) {
    if (auto* dialog = qobject_cast<QFileDialog*>(modal); dialog && !messageText.isEmpty()) {
      dialog->close();  // back from the message: cancelled
    } else if (dialog) {
      title = dialog->windowTitle();
      filters = dialog->nameFilters();
      dialogTexts = texts(dialog);
      // A name that is not there, confirmed: the toolkit says so itself.
      auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      if (!name) {
        ADD_FAILURE() << "the dialog has no file name field";
        dialog->close();
        return;
      }
      name->setText(QStringLiteral("nessuno-qui.bmp"));
      // What Enter in the name field does.
      QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      messageText = QStringList{box->text()} + texts(box);
      box->accept();
    }
  });
  // The program's own texts stay as they are.
  EXPECT_EQ(title, QStringLiteral("Carica Immagine"));
  ASSERT_FALSE(filters.isEmpty());
  EXPECT_TRUE(filters.first().startsWith(QStringLiteral("Tutti i formati Immagine"))) << filters.first().toStdString();
  const QString shown = dialogTexts.join(QStringLiteral(" | "));
  for (const char* english : {"Look in:", "File name:", "Files of type:", "Open", "Cancel"})
    EXPECT_FALSE(dialogTexts.contains(QString::fromLatin1(english)))
        << english << " in: " << shown.toStdString();
  for (const char* italian : {"Cerca in:", "Nome del file:", "File di tipo:", "Apri", "Annulla"})
    EXPECT_TRUE(dialogTexts.contains(QString::fromUtf8(italian))) << italian << " not in: " << shown.toStdString();
  ASSERT_FALSE(messageText.isEmpty()) << "no message for a missing file";
  EXPECT_TRUE(messageText.first().contains(QStringLiteral("nessuno-qui.bmp")));
  EXPECT_FALSE(messageText.first().contains(QStringLiteral("File not found"))) << messageText.first().toStdString();
  // Cancelled in the end: the program shows nothing of its own.
  EXPECT_TRUE(catcher.messages.isEmpty());
}

}  // namespace
