// The main frame as a user meets it: keys pressed while a run shows its
// progress window, the fixed bars and their right click, and a panel whose
// texts all fit at the default font.

#include <memory>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QSplitter>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <gtest/gtest.h>

#include "app/ExportSettingsDialog.h"
#include "app/MainFrame.h"
#include "app/MainPanel.h"
#include "app/OpenGLView.h"
#include "app/ProgressDialog.h"
#include "app/Resources.h"
#include "core/CompactMesh.h"
#include "pipeline/MorvendixScene.h"
#include "tests/app/test_frame_support.h"
#include "viewer/MorvendixView.h"

namespace {

class FrameUseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        shellTestApp();
        frame = std::make_unique<CMainFrame>();
        ASSERT_TRUE(frame->create());
        frame->resize(1000, 700);
        frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
        frame->glView->grabFramebuffer();
        pinOpenGLDriver();
    }

    ProfileFile profile;
    DialogScript script;
    std::unique_ptr<CMainFrame> frame;
};

// Where a text-bearing control of a form falls short of its text, or lies
// over another control: one line per fault, empty when the form is sound.
std::vector<std::string> clippedOrCovered(QWidget* form)
{
    std::vector<std::string> faults;
    auto name = [](const QWidget* w) {
        const QString text = qobject_cast<const QLabel*>(w)           ? static_cast<const QLabel*>(w)->text()
                             : qobject_cast<const QAbstractButton*>(w) ? static_cast<const QAbstractButton*>(w)->text()
                                                                       : w->objectName();
        return std::string(w->metaObject()->className()) + " '" + text.toStdString() + "'";
    };
    std::vector<QWidget*> controls;
    for (QWidget* w : form->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(form) || qobject_cast<QGroupBox*>(w) || !w->parentWidget() ||
            !(w->parentWidget() == form || qobject_cast<QGroupBox*>(w->parentWidget()) ||
              w->parentWidget()->parentWidget() == form))
            continue;
        if (!(qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) ||
              qobject_cast<QLineEdit*>(w) || qobject_cast<QSlider*>(w) || qobject_cast<UpDownControl*>(w)))
            continue;
        if (qobject_cast<QAbstractButton*>(w) && qobject_cast<UpDownControl*>(w->parentWidget()))
            continue;  // the arrows of an up-down
        controls.push_back(w);

        const QFontMetrics metrics = w->fontMetrics();
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (metrics.horizontalAdvance(label->text()) > label->contentsRect().width())
                faults.push_back(name(w) + " is cut");
        } else if (auto* list = qobject_cast<QComboBox*>(w)) {
            QStyleOptionComboBox option;
            option.initFrom(list);
            option.editable = list->isEditable();
            option.frame = list->hasFrame();
            const QRect field =
                list->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, list);
            for (int i = 0; i < list->count(); ++i)
                if (metrics.horizontalAdvance(list->itemText(i)) > field.width())
                    faults.push_back(name(w) + " cuts '" + list->itemText(i).toStdString() + "'");
        }
        if (qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w)) {
            if (w->width() < w->sizeHint().width() || w->height() < w->minimumSizeHint().height())
                faults.push_back(name(w) + " is smaller than its text needs");
        }
    }
    for (size_t i = 0; i < controls.size(); ++i) {
        const QRect a(controls[i]->mapTo(form, QPoint(0, 0)), controls[i]->size());
        if (!form->rect().contains(a)) faults.push_back(name(controls[i]) + " lies outside the form");
        for (size_t j = i + 1; j < controls.size(); ++j) {
            const QRect b(controls[j]->mapTo(form, QPoint(0, 0)), controls[j]->size());
            if (a.intersects(b)) faults.push_back(name(controls[i]) + " covers " + name(controls[j]));
        }
    }
    return faults;
}

// A right click on `target`; any menu it opens is closed again. Whether one opened.
bool rightClickOpensAMenu(QWidget* target)
{
    bool opened = false;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&opened] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            opened = true;
            popup->close();
        }
    });
    closer.start(20);
    const QPoint at = target->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
    QApplication::sendEvent(target, &event);
    QCoreApplication::processEvents();
    return opened || QApplication::activePopupWidget();
}

}  // namespace

TEST_F(FrameUseTest, KeysWorkWhileTheProgressWindowIsUpAndEnterOrSpaceDoNotCancel)
{
    CMainFrame& f = *frame;
    f.loadModel(testDataPath("pipeline/box.iv"));
    ASSERT_TRUE(f.scene);
    const RefPointer<MorvendixView> view = f.glView->getView();
    ASSERT_TRUE(view);
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));

    struct Seen {
        bool progressActive = false;
        bool busy = false;
        ViewMode viewMode = SideBySide;
        RenderMode renderMode = Flat;
        bool culling = false;
        int cancelPresses = -1;
        bool cancelled = true;
        bool progressVisible = false;
    } seen;
    // Runs inside the first progress report, which drains the event queue.
    QTimer::singleShot(0, &f, [&] {
        ProgressDialog* progress = f.findChild<ProgressDialog*>();
        ASSERT_TRUE(progress);
        // The progress window has the keyboard, as a window manager gives it
        // to a new window; keys go where the keyboard delivers them.
        progress->activateWindow();
        seen.progressActive = QTest::qWaitFor([] { return QApplication::activeWindow(); }) &&
                              QTest::qWaitFor([&] { return QApplication::activeWindow() == progress; });
        auto press = [progress](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
            QWidget* focus = QApplication::focusWidget();
            QTest::keyClick(focus && focus->window() == progress ? focus : progress, key, modifiers);
        };
        seen.busy = f.busy;
        QSignalSpy presses(progress->cancelButton, &QPushButton::pressed);
        press(Qt::Key_4, Qt::ControlModifier);
        seen.viewMode = view->_viewMode;
        press(Qt::Key_W, Qt::ControlModifier);
        seen.renderMode = view->_renderMode;
        press(Qt::Key_B, Qt::ControlModifier);
        seen.culling = view->_cullingEnabled;
        // The file commands refuse while the run is busy.
        for (Qt::Key key : {Qt::Key_O, Qt::Key_S, Qt::Key_A})
            press(key, Qt::ControlModifier);
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space})
            press(key);
        seen.cancelPresses = presses.count();
        seen.cancelled = progress->cancelled;
        seen.progressVisible = progress->isVisible();
    });
    f.runPipeline(8, 0, 8, true, 0.045f, 0, 0, 1, false);

    ASSERT_TRUE(seen.progressActive) << "the progress window holds the keyboard during the run";
    EXPECT_TRUE(seen.busy);
    EXPECT_EQ(seen.viewMode, OriginalOnly);
    EXPECT_EQ(seen.renderMode, Wireframe);
    EXPECT_TRUE(seen.culling);
    EXPECT_TRUE(script.fileRequests.empty());
    EXPECT_TRUE(script.modalDialogs.empty());
    EXPECT_TRUE(script.messages.empty());
    EXPECT_EQ(seen.cancelPresses, 0) << "Enter and Space never reach Cancel";
    EXPECT_FALSE(seen.cancelled);
    EXPECT_TRUE(seen.progressVisible);
    EXPECT_FALSE(f.busy);
    EXPECT_TRUE(f.scene->getOutputMesh());
    EXPECT_TRUE(f.scene->mySimplifiedMesh) << "the run went on to its end";
}

TEST_F(FrameUseTest, BarsHaveTitlesStayInPlaceAndOfferNoMenuOfBlankEntries)
{
    CMainFrame& f = *frame;
    for (QToolBar* bar : {f.toolBar, f.dialogBar}) {
        ASSERT_TRUE(bar);
        EXPECT_FALSE(bar->windowTitle().trimmed().isEmpty()) << bar->objectName().toStdString();
        EXPECT_FALSE(bar->isMovable()) << bar->objectName().toStdString();
        EXPECT_FALSE(bar->isFloatable()) << bar->objectName().toStdString();
        EXPECT_FALSE(rightClickOpensAMenu(bar)) << bar->objectName().toStdString();
    }
    QWidget* openButton = f.toolBar->widgetForAction(f.action(ID_FILE_OPENMODEL));
    ASSERT_TRUE(openButton);
    EXPECT_FALSE(rightClickOpensAMenu(openButton)) << "a right click on a button reaches its bar";
    // The frame's own menu of bars, wherever it might still be asked for, names them.
    std::unique_ptr<QMenu> bars(f.createPopupMenu());
    if (bars) {
        for (const QAction* entry : bars->actions())
            EXPECT_TRUE(entry->isSeparator() || !entry->text().trimmed().isEmpty());
    }
}

TEST_F(FrameUseTest, NoPanelTextIsClippedOrCovered)
{
    CMainFrame& f = *frame;
    QCoreApplication::processEvents();
    auto* column = qobject_cast<QScrollArea*>(f.splitter->widget(1));
    ASSERT_TRUE(column);
    EXPECT_FALSE(column->horizontalScrollBar()->isVisible()) << "the panel fits its column";
    EXPECT_LE(f.mainPanel->minimumSizeHint().width(), kPanelColumnWidth);
    // With every control enabled too (a disabled list draws the same text).
    for (bool texture : {false, true}) {
        f.mainPanel->generateTextureCheck->setChecked(texture);
        QCoreApplication::processEvents();
        for (const std::string& fault : clippedOrCovered(f.mainPanel))
            ADD_FAILURE() << fault;
    }

    ExportSettingsDialog exportDialog(&f);
    exportDialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&exportDialog));
    for (const std::string& fault : clippedOrCovered(&exportDialog))
        ADD_FAILURE() << "export settings: " << fault;
}
