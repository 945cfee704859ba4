// The message window and the help window.

#include "AppFixture.h"
#include "dialogs/frmAbout.h"

#include <QAction>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

// The responder checks the help window each time it appears, and the count of two proves that both
// the menu and the logo click open it as a modal window; an ASSERT_NE failing inside the lambda
// only leaves the lambda, so the count then stays short.
TEST_F(AtelierTest, HelpShowsTheVersionAndTheCommandList) {
  int shown = 0;
  catcher.other = [&](QDialog* d) {
    auto* about = qobject_cast<frmAbout*>(d);
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->windowTitle(), QStringLiteral("Glyphsmith - Help"));
    EXPECT_EQ(about->Label1->text(), QStringLiteral("Glyphsmith  - Ver. 1.0.0"));
    EXPECT_TRUE(about->Label2->text().startsWith(QStringLiteral("® Tramontana  - ")));
    EXPECT_TRUE(d->isModal());
    ++shown;
    d->close();
  };
  a().mnuinfo->trigger();
  a().Logo->clicked();  // a click on the logo opens it too, afresh
  EXPECT_EQ(shown, 2);
}

TEST(HelpText, LinesAsWritten) {
  const QString text = frmAbout::helpText();
  // Twenty lines each ended by CR LF split into 21 pieces: the piece after the last CR LF is
  // empty, and lines[19] is an empty line of the text itself.
  const QStringList lines = text.split(QStringLiteral("\r\n"));
  ASSERT_EQ(lines.size(), 21);  // twenty lines, each ended by CR LF
  EXPECT_EQ(lines[0], QStringLiteral("  Tabella Comandi"));
  EXPECT_EQ(lines[1], QString(76, QLatin1Char('_')));
  EXPECT_EQ(lines[7], QStringLiteral("  Con Modalità Icone: "));
  EXPECT_EQ(lines[9], QStringLiteral("    Tasto + aumenta area di selezione \t"));
  EXPECT_EQ(lines[10], QStringLiteral("    Tasto - diminuisce area di selezione\t"));
  EXPECT_EQ(lines[18], QStringLiteral("    Ctrl + Z - Annulla ultima operazione eseguita"));
  EXPECT_TRUE(lines[19].isEmpty());
  EXPECT_TRUE(lines[20].isEmpty());
  // The total of 717 characters also pins the tabs, trailing blanks and characters of the lines
  // not checked one by one.
  EXPECT_EQ(text.size(), 717);
}

// There is no fixture here, so the test sets its own responder and clears it at the end. An empty
// DlgText1 still shows a window titled "Errore" with an empty label, and Show leaves DlgText1 as
// it was.
TEST(MessageWindow, ShowsDlgText1UnderErrore) {
  QString title, text;
  forms::setModalResponder([&](QDialog* d) {
    auto* box = qobject_cast<frmMsgBox*>(d);
    title = box->windowTitle();
    text = box->Label1->text();
    box->Command1->click();
  });
  DlgText1 = QString();
  frmMsgBox::Show();
  EXPECT_EQ(title, QStringLiteral("Errore"));
  EXPECT_EQ(text, QString());
  DlgText1 = QStringLiteral("Icone Generate");
  frmMsgBox::Show();
  EXPECT_EQ(text, QStringLiteral("Icone Generate"));
  EXPECT_EQ(DlgText1, QStringLiteral("Icone Generate"));
  forms::setModalResponder(nullptr);
}

// The help text fits its box sideways: only the underscore rule reaches past
// the edge, and a rule needs no scroll bar; the text itself is as written.
TEST_F(AtelierTest, TheHelpTextNeedsNoSidewaysScrolling) {
  bool shown = false;
  catcher.other = [&](QDialog* d) {
    auto* about = qobject_cast<frmAbout*>(d);
    ASSERT_NE(about, nullptr);
    QCoreApplication::processEvents();
    shown = true;
    QPlainTextEdit* box = about->Text1;
    EXPECT_FALSE(box->horizontalScrollBar()->isVisible());
    // The width a line can take without sideways scrolling is the viewport less the document
    // margin on both sides.
    const int room = box->viewport()->width() - 2 * int(box->document()->documentMargin());
    QTextOption option;
    // The box's own tab stop distance is used so that lines holding tabs are measured as the box
    // lays them out.
    option.setTabStopDistance(box->tabStopDistance());
    for (const QString& line : frmAbout::helpText().split(QStringLiteral("\r\n"))) {
      // A non-empty line made of one repeated character counts as a rule and is skipped; the
      // isEmpty check keeps line[0] from being read on an empty line.
      if (!line.isEmpty() && line == QString(line.size(), line[0])) continue;  // a rule
      QTextLayout layout(line, box->font());
      layout.setTextOption(option);
      layout.beginLayout();
      QTextLine text = layout.createLine();
      // A line width far beyond any text keeps the layout from wrapping, so naturalTextWidth is
      // the width of the whole line.
      text.setLineWidth(1e6);
      layout.endLayout();
      EXPECT_LE(text.naturalTextWidth(), room) << line.toStdString();
    }
    // Block 1 is the 76-underscore rule, which shows that the box holds the text unchanged rather
    // than cut to fit.
    EXPECT_EQ(box->document()->findBlockByNumber(1).text(), QString(76, QLatin1Char('_')));
    d->reject();
  };
  a().mnuinfo->trigger();
  EXPECT_TRUE(shown);
}
