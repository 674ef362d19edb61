// The main frame as a user meets it: keys pressed while a run shows its
// progress window, saving after a cancelled run, a model or a run short of
// memory, the fixed bars and their right click, and a panel whose texts all
// fit at the default font.

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <utility>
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
#include "app/SceneInfoDialog.h"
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
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get(), kWindowWaitMs));
        frame->glView->grabFramebuffer();
        pinOpenGLDriver();
    }

    // Every export settings dialog ends with "Export" and the settings it was given.
    void answerExport()
    {
        script.modalAnswer = [](QDialog& dialog) {
            auto* exportDialog = qobject_cast<ExportSettingsDialog*>(&dialog);
            if (!exportDialog)
                return static_cast<int>(QDialog::Rejected);
            exportDialog->show();
            exportDialog->OnExport();
            exportDialog->hide();
            return exportDialog->result();
        };
    }

    // A key pressed in the main window, as the keyboard delivers it.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier)
    {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus && focus->window() == frame.get() ? focus : frame.get(), key, modifiers);
    }

    // The main window gets the keyboard (the progress window of a run has
    // taken it).
    void activate()
    {
        frame->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get(), kWindowWaitMs));
    }

    // Whether Save and Save As are offered, in the menu and on the tool bar alike.
    bool saveOffered()
    {
        const bool offered = frame->action(ID_FILE_SAVERECONSTRUCTED)->isEnabled();
        EXPECT_EQ(frame->action(ID_FILE_SAVERECONSTRUCTEDAS)->isEnabled(), offered);
        EXPECT_EQ(frame->toolBar->widgetForAction(frame->action(ID_FILE_SAVERECONSTRUCTED))->isEnabled(), offered);
        return offered;
    }

    // Ctrl+S and Ctrl+A with nothing to save: each says so (string `why`),
    // and neither opens a dialog.
    void expectSaveKeysSayNothingToSave(int why = IDS_NOTHING_TO_SAVE)
    {
        for (Qt::Key key : {Qt::Key_S, Qt::Key_A}) {
            script.messages.clear();
            script.modalDialogs.clear();
            script.fileRequests.clear();
            press(key);
            ASSERT_EQ(script.messages.size(), 1u) << "Ctrl+" << char(key);
            EXPECT_EQ(script.messages[0].text, loadString(why));
            EXPECT_TRUE(script.modalDialogs.empty());
            EXPECT_TRUE(script.fileRequests.empty());
        }
        script.messages.clear();
    }

    ProfileFile profile;
    DialogScript script;
    std::unique_ptr<CMainFrame> frame;
};

std::string fileBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Presses Esc in the progress window at the first progress report that shows
// `status`, as the user would on reading it.
class EscAtStatus {
public:
    EscAtStatus(CMainFrame& frame, QString status) : myStatus(std::move(status))
    {
        QObject::connect(&myTimer, &QTimer::timeout, [this, &frame] {
            auto* progress = frame.findChild<ProgressDialog*>();
            if (pressed || !progress || !progress->isVisible() || progress->statusLabel->text() != myStatus)
                return;
            pressed = true;
            QWidget* focus = QApplication::focusWidget();
            QTest::keyClick(focus && focus->window() == progress ? focus : progress, Qt::Key_Escape);
        });
        myTimer.start(0);
    }
    bool pressed = false;

private:
    QString myStatus;
    QTimer myTimer;
};

// A scene that reads its file as any other but runs short of memory as the
// scene reports it: a load that fails with the flag set, or a resample above
// a resolution that fails with it.
class ShortOfMemoryScene : public MorvendixScene {
public:
    ShortOfMemoryScene(bool loadFails, int largestResolution)
        : myLoadFails(loadFails), myLargestResolution(largestResolution)
    {
    }
    bool readInventorScene(const std::string& fileName) override
    {
        if (!myLoadFails)
            return MorvendixScene::readInventorScene(fileName);
        myOutOfMemory = true;
        return false;
    }
    bool resample(int resolution, int quality, int precision) override
    {
        if (resolution <= myLargestResolution)
            return MorvendixScene::resample(resolution, quality, precision);
        myIntermediateMesh = nullptr;
        myOutputMesh = nullptr;
        myOutOfMemory = true;
        return false;
    }

private:
    bool myLoadFails;
    int myLargestResolution;
};

// A scene whose load runs out of memory in the stores' traversal, after the
// read has posted the new model's statistics.
class ShortOfMemoryInTheStoresScene : public MorvendixScene {
public:
    explicit ShortOfMemoryInTheStoresScene(std::function<void()> beforeStores) : myBeforeStores(std::move(beforeStores))
    {
    }
    bool parseInventorScene() override
    {
        myBeforeStores();
        throw std::bad_alloc();
    }

private:
    std::function<void()> myBeforeStores;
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
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f, kWindowWaitMs));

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
        seen.progressActive =
            QTest::qWaitFor([] { return QApplication::activeWindow(); }, kWindowWaitMs) &&
            QTest::qWaitFor([&] { return QApplication::activeWindow() == progress; }, kWindowWaitMs);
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

TEST_F(FrameUseTest, CtrlSAfterACancelledRunSaysSoAndLeavesTheSavedFileAlone)
{
    namespace fs = std::filesystem;
    CMainFrame& f = *frame;
    TestTempDir out("morvendil-frame-cancel-save");
    const fs::path model = out.path() / "model.wrl";
    f.exportSettings = ExportSettings{1, 1, true};  // VRML97 with a PNG atlas
    answerExport();
    const std::pair<const char*, const char*> cancels[] = {{"resample", "Scanning Model..."},
                                                           {"bake", "Extracting Textures"}};
    for (const auto& [stage, status] : cancels) {
        SCOPED_TRACE(stage);
        f.loadModel(testDataPath("pipeline/textured_box.iv"));
        ASSERT_TRUE(f.scene);
        f.runPipeline(8, 0, 8, true, 0.045f, 2, 64, 1, false);
        ASSERT_TRUE(saveOffered()) << "a completed run";
        activate();
        script.chooseFile(QString::fromStdString(model.string()));
        press(Qt::Key_S);
        ASSERT_TRUE(script.messages.empty());
        ASSERT_EQ(script.fileRequests.size(), 1u) << "the first Ctrl+S asks for the file";
        const std::vector<fs::path> written(fs::directory_iterator(out.path()), fs::directory_iterator{});
        ASSERT_EQ(written.size(), 2u) << "the model and its atlas";
        const std::string goodModel = fileBytes(model);
        ASSERT_NE(goodModel.find("TextureCoordinate"), std::string::npos);
        std::vector<std::string> goodFiles;
        for (const fs::path& file : written)
            goodFiles.push_back(fileBytes(file));

        // A finer run, cancelled with Esc while the stage runs.
        {
            EscAtStatus esc(f, QString::fromLatin1(status));
            f.runPipeline(16, 0, 8, true, 0.045f, 2, 64, 1, false);
            ASSERT_TRUE(esc.pressed);
        }
        EXPECT_FALSE(f.busy);
        EXPECT_FALSE(saveOffered());
        activate();
        expectSaveKeysSayNothingToSave();
        for (size_t i = 0; i < written.size(); ++i)
            EXPECT_EQ(fileBytes(written[i]), goodFiles[i]) << written[i] << " stays byte for byte";
        EXPECT_EQ(std::distance(fs::directory_iterator(out.path()), fs::directory_iterator{}), 2);

        // A run that completes offers its result again.
        f.runPipeline(8, 0, 8, true, 0.045f, 2, 64, 1, false);
        EXPECT_TRUE(saveOffered());
        script.fileRequests.clear();
        fs::remove_all(out.path());
        fs::create_directories(out.path());
    }
}

TEST_F(FrameUseTest, ARunThatGivesNoTrianglesOffersNoSave)
{
    CMainFrame& f = *frame;
    f.loadModel(testDataPath("pipeline/empty.iv"));
    ASSERT_TRUE(f.scene) << "a scene without shapes loads";
    f.runPipeline(8, 0, 8, true, 0.045f, 0, 0, 1, false);
    EXPECT_FALSE(f.busy);
    // The run says that it gave no surface, and so do the save keys (a run
    // has been made: "Press Simplify first" would send the user round).
    ASSERT_EQ(script.messages.size(), 1u);
    EXPECT_EQ(script.messages[0].text, loadString(IDS_RUN_NO_SURFACE));
    script.messages.clear();
    activate();
    EXPECT_TRUE(!f.scene->getOutputMesh() || f.scene->getOutputMesh()->numValidTriangles() == 0);
    EXPECT_FALSE(saveOffered());
    expectSaveKeysSayNothingToSave(IDS_RUN_NO_SURFACE);
}

TEST_F(FrameUseTest, AModelOrARunShortOfMemorySaysSoAndKeepsWhatWasThere)
{
    CMainFrame& f = *frame;
    const QString box = testDataPath("pipeline/box.iv");
    f.makeScene = [] { return RefPointer<MorvendixScene>(new ShortOfMemoryScene(false, 8)); };
    f.loadModel(box);
    ASSERT_TRUE(f.scene);
    f.runPipeline(8, 0, 8, true, 0.045f, 0, 0, 1, false);
    ASSERT_TRUE(saveOffered());
    activate();
    const RefPointer<MorvendixScene> loaded = f.scene;
    const RefPointer<CompactMesh> output = f.scene->getOutputMesh();

    // Ctrl+O on a model too large for the memory there is.
    f.makeScene = [] { return RefPointer<MorvendixScene>(new ShortOfMemoryScene(true, 8)); };
    script.chooseFile(box);
    press(Qt::Key_O);
    ASSERT_EQ(script.messages.size(), 1u);
    EXPECT_EQ(script.messages[0].text,
              QStringLiteral("The model \"") + box + QStringLiteral("\" needed more memory than could be had."));
    EXPECT_EQ(script.messages[0].caption, QStringLiteral("Morvendil"));
    EXPECT_EQ(script.messages[0].icon, QMessageBox::Critical);
    EXPECT_EQ(f.scene, loaded) << "the model on screen stays";
    EXPECT_EQ(f.glView->getView()->getScene(), loaded);
    EXPECT_EQ(f.scene->getOutputMesh(), output);
    EXPECT_TRUE(saveOffered()) << "and so does its result";

    // A run finer than the memory allows.
    script.messages.clear();
    f.runPipeline(64, 0, 8, true, 0.045f, 0, 0, 1, false);
    EXPECT_FALSE(f.busy);
    ASSERT_EQ(script.messages.size(), 1u);
    EXPECT_EQ(script.messages[0].text, QStringLiteral("The run needed more memory than could be had. Try a lower "
                                                      "resolution or close other programs."));
    EXPECT_EQ(script.messages[0].caption, QStringLiteral("Morvendil"));
    EXPECT_EQ(script.messages[0].icon, QMessageBox::Critical);
    EXPECT_FALSE(saveOffered());
    activate();
    expectSaveKeysSayNothingToSave();

    // A failed open that is no lack of memory says what it always said
    // first, and why under it.
    f.makeScene = {};
    const QString truncated = testDataPath("app/frame/truncated.iv");
    script.chooseFile(truncated);
    press(Qt::Key_O);
    ASSERT_EQ(script.messages.size(), 1u);
    EXPECT_TRUE(script.messages[0].text.startsWith(QStringLiteral("Error opening file \"") + truncated +
                                                   QStringLiteral("\"\nPremature end of file")))
        << script.messages[0].text.toStdString();
}

TEST_F(FrameUseTest, ALoadShortOfMemoryAfterItPostedStatisticsLeavesTheSceneInfoOfTheModelBefore)
{
    CMainFrame& f = *frame;
    ASSERT_TRUE(f.sceneInfoOutput);
    f.loadModel(testDataPath("pipeline/box.iv"));
    ASSERT_TRUE(f.scene);
    const std::string before = f.sceneInfoOutput->text();
    ASSERT_NE(before.find("Triangles:   12\n"), std::string::npos) << before;

    TestTempDir dir("morvendil-frame-stores-memory");
    const std::string large = dir.write("large.iv", "#Inventor V2.1 ascii\n\nCube { width 50 height 60 depth 70 }\n");
    std::string posted;
    f.makeScene = [&] {
        return RefPointer<MorvendixScene>(
            new ShortOfMemoryInTheStoresScene([&] { posted = f.sceneInfoOutput->text(); }));
    };
    f.loadModel(QString::fromStdString(large));
    ASSERT_EQ(script.messages.size(), 1u);
    EXPECT_EQ(script.messages[0].text, QStringLiteral("The model \"") + QString::fromStdString(large) +
                                           QStringLiteral("\" needed more memory than could be had."));
    EXPECT_NE(posted, before) << "the failed load posted its own model's statistics first";
    EXPECT_EQ(f.sceneInfoOutput->text(), before);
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
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&exportDialog, kWindowWaitMs));
    for (const std::string& fault : clippedOrCovered(&exportDialog))
        ADD_FAILURE() << "export settings: " << fault;
}
