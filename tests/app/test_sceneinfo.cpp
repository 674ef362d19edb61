// The Scene Info window and the statistics receiver that feeds it.

#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "app/SceneInfoDialog.h"
#include "tests/app/ShellTestApp.h"

TEST(SceneInfo, StatisticsTextReachesTheWindowWhetherShownOrNot)
{
    shellTestApp();
    SceneInfoDialog dialog;
    // The receiver asks this function for the window on each setText, so the window need not exist
    // when the receiver is made.
    SceneInfoDialogOutput output([&dialog] { return &dialog; });
    EXPECT_TRUE(output.text().empty());

    output.setText("Original\nTriangles: 12");
    EXPECT_FALSE(dialog.isVisible()) << "a new text does not show the window";
    EXPECT_EQ(dialog.text(), "Original\nTriangles: 12");
    // Two text blocks, one for each line of the text.
    EXPECT_EQ(dialog.textEdit->document()->blockCount(), 2);
    EXPECT_TRUE(dialog.textEdit->isReadOnly());

    // Line ends that already carry a carriage return break the same way.
    output.setText("a\r\nb\n\nc");
    // The window shows plain line feeds, while the receiver keeps the text exactly as it was
    // given.
    EXPECT_EQ(dialog.text(), "a\nb\n\nc");
    EXPECT_EQ(output.text(), "a\r\nb\n\nc");

    // A model load empties the window directly; the receiver keeps its text.
    dialog.setText(QString());
    EXPECT_EQ(dialog.text(), "");
    EXPECT_EQ(output.text(), "a\r\nb\n\nc");
    output.setText("next");
    EXPECT_EQ(dialog.text(), "next");
}

TEST(SceneInfo, ATextBeforeTheWindowExistsIsKeptAndShownWithTheNext)
{
    shellTestApp();
    SceneInfoDialog* window = nullptr;
    // The lookup returns null until the window is assigned below.
    SceneInfoDialogOutput output([&window] { return window; });
    output.setText("early");
    EXPECT_EQ(output.text(), "early");

    SceneInfoDialog dialog;
    window = &dialog;
    // Giving the receiver a window does not push the kept text into it; only the next setText
    // does.
    EXPECT_EQ(dialog.text(), "") << "shown only with the next text";
    output.setText("later");
    EXPECT_EQ(dialog.text(), "later");

    SceneInfoDialogOutput unbound(nullptr);  // no frame: kept, shown nowhere
    unbound.setText("kept");
    EXPECT_EQ(unbound.text(), "kept");
}

TEST(SceneInfo, TheRegisteredReceiverClearsItsRegistrationWhenDestroyed)
{
    shellTestApp();
    // The global registration is saved here and restored at the end, so other tests see it
    // unchanged.
    SceneInfoSink* const registeredBefore = gSceneInfoSink;
    {
        SceneInfoDialogOutput output(nullptr);
        gSceneInfoSink = &output;
        EXPECT_EQ(SceneInfoSink::instance(), &output);
        SceneInfoSink::instance()->setText("through the interface");
        EXPECT_EQ(output.text(), "through the interface");
    }
    // Destroying the registered receiver cleared the global registration, so instance() reads
    // null.
    EXPECT_EQ(SceneInfoSink::instance(), nullptr);
    gSceneInfoSink = registeredBefore;
}

TEST(SceneInfo, ClosingOnlyHidesTheWindow)
{
    shellTestApp();
    // A QPointer shows whether any of the closing paths deletes the window, rather than only
    // hiding it.
    QPointer<SceneInfoDialog> dialog = new SceneInfoDialog;
    EXPECT_EQ(dialog->windowTitle(), "Scene Info");
    EXPECT_EQ(dialog->closeButton->text(), "Close");
    dialog->setText("Cells: 8");

    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.data(), kWindowWaitMs));
    QTest::keyClick(dialog.data(), Qt::Key_Escape);
    EXPECT_TRUE(dialog->isVisible()) << "Esc does nothing";

    dialog->close();  // the caption's close box
    EXPECT_FALSE(dialog->isVisible());
    ASSERT_FALSE(dialog.isNull());
    dialog->show();
    EXPECT_EQ(dialog->text(), "Cells: 8") << "reopened with the same text";

    // Return pressed in the text box also hides the window.
    QTest::keyClick(dialog->textEdit, Qt::Key_Return);
    EXPECT_FALSE(dialog->isVisible()) << "Enter hides it";
    dialog->show();
    QTest::keyClick(dialog.data(), Qt::Key_Enter);
    EXPECT_FALSE(dialog->isVisible());
    dialog->show();
    dialog->closeButton->click();
    EXPECT_FALSE(dialog->isVisible());
    ASSERT_FALSE(dialog.isNull());
    EXPECT_EQ(dialog->text(), "Cells: 8");
    // The window has no parent, so it is deleted by hand.
    delete dialog.data();
}
