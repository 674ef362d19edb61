// The main frame: settings read with their clamps and written at close, the
// window's place across restarts, the panel column and the bars, loading (and
// the window painted before it), the pipeline driver, saving with its dialogs, the
// busy refusals (also from inside a running pipeline), Exit, the view commands
// and their menu ticks, About and the first-run disclaimer.

#include <filesystem>
#include <fstream>
#include <memory>

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <gtest/gtest.h>

#include "app/Application.h"
#include "app/ExportSettingsDialog.h"
#include "app/MainFrame.h"
#include "app/MainFrameDialogs.h"
#include "app/MainPanel.h"
#include "app/OpenGLView.h"
#include "app/ProgressDialog.h"
#include "app/Resources.h"
#include "app/SceneInfoDialog.h"
#include "core/CompactMesh.h"
#include "core/TraceStream.h"
#include "pipeline/MorvendixScene.h"
#include "texture/TextureExtractor.h"
#include "tests/app/test_frame_support.h"
#include "viewer/MorvendixView.h"

namespace {

namespace fs = std::filesystem;

// Model path relative to the test data folder, resolved through testDataPath; most tests load it
// when they only need some scene in the frame.
const char* kBox = "pipeline/box.iv";

// Each test gets its own frame, settings store and dialog script. Members are destroyed in reverse
// order, so the frame goes before `script` and `profile`, and whatever it writes or asks while
// closing still reaches them. The tests read what the frame stored from `profile` and the dialogs
// it opened from `script`.
class FrameTest : public ::testing::Test {
protected:
    // Runs before every test body, so each frame below is built after it.
    void SetUp() override { shellTestApp(); }

    // Replaces any earlier frame, because assigning a new unique_ptr destroys the old one. With
    // `show` false the frame is created but never shown, which is enough for methods that need no
    // window on screen, such as buildFileFilter.
    CMainFrame& makeFrame(bool show = true)
    {
        frame = std::make_unique<CMainFrame>();
        EXPECT_TRUE(frame->create());
        if (show) {
            // A fixed 1000x700 size keeps the layout tests independent of the screen's default
            // placement.
            frame->resize(1000, 700);
            frame->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(frame.get(), kWindowWaitMs));
            // Grabbing the framebuffer once makes the 3D view draw before the test's own steps;
            // paint counts are then measured from a drawn state.
            frame->glView->grabFramebuffer();
            pinOpenGLDriver();
        }
        return *frame;
    }

    // The export settings dialog answered with "Export" after the test's changes.
    void answerExport(std::function<void(ExportSettingsDialog&)> change = {})
    {
        // Called for every modal dialog the frame runs. Any dialog that is not the export settings
        // dialog is rejected. For the export dialog the answer is whatever result OnExport leaves
        // on it, so the frame sees the same outcome as a click on "Export".
        script.modalAnswer = [this, change](QDialog& dialog) {
            auto* exportDialog = qobject_cast<ExportSettingsDialog*>(&dialog);
            if (!exportDialog)
                return static_cast<int>(QDialog::Rejected);
            exportDialog->show();
            // Pushed before `change` runs, so the entry records the lock state the frame opened
            // the dialog with. After Save As followed by Save, the vector reads {false, true}.
            fileFormatLocked.push_back(!exportDialog->fileFormatCombo->isEnabled());
            if (change)
                change(*exportDialog);
            exportDialog->OnExport();
            exportDialog->hide();
            return exportDialog->result();
        };
    }

    // Loads through loadModel directly, without the Open dialog.
    void loadBox() { frame->loadModel(testDataPath(kBox)); }
    // The smallest full run used throughout. The fourth argument (simplify) is false and the sixth
    // (texture quality) is 0, so only reconstruction runs, as RunStagesFollowTheSwitches shows for
    // those two switches.
    void runSmall() { frame->runPipeline(8, 0, 8, false, 0.045f, 0, 0, 1, false); }

    // Store the frame reads its settings from and writes them to at close. Tests fill it before a
    // frame starts and read it after a close.
    ProfileFile profile;
    // Scripted answers for file dialogs, message boxes and modal dialogs, plus a record of every
    // request the frame made.
    DialogScript script;
    std::unique_ptr<CMainFrame> frame;
    // One entry per export dialog answered through answerExport: true when the file format combo
    // was disabled on opening.
    std::vector<bool> fileFormatLocked;
};

}  // namespace

// ---- Settings ---------------------------------------------------------------------------------

TEST_F(FrameTest, StoredSettingsAreClampedOnRead)
{
    // An invalid QVariant means the key is not stored at all, so that case exercises the defaults.
    struct Case {
        QVariant numUses, fileFormat, textureFormat, writeNormals;
        int expectUses, expectFile, expectTexture;
        bool expectNormals;
    };
    // Each row is the stored values, then the values expected after reading. Example: {40000, 7,
    // 9, -1} reads back as 32000 uses, file format 2, texture format 2 and normals on. The count
    // is capped at 32000, formats are capped at 2, and any nonzero normals value counts as true.
    // Negative values read as 0. Text that is not a number behaves like a missing key (file format
    // 1).
    const Case cases[] = {
        {{}, {}, {}, {}, 0, 1, 0, true},  // nothing stored: the defaults
        {0, 0, 0, 0, 0, 0, 0, false},
        {5, 1, 1, 1, 5, 1, 1, true},
        {32000, 2, 2, 7, 32000, 2, 2, true},
        {40000, 7, 9, -1, 32000, 2, 2, true},
        {-4, -3, -1, 0, 0, 0, 0, false},
        {QStringLiteral("junk"), QStringLiteral("x"), {}, {}, 0, 1, 0, true},
    };
    for (const Case& c : cases) {
        // Every case builds its own ProfileFile holding only that case's keys.
        ProfileFile local;
        if (c.numUses.isValid()) local.store("NumUses", c.numUses);
        if (c.fileFormat.isValid()) local.store("FileFormat", c.fileFormat);
        if (c.textureFormat.isValid()) local.store("TextureFormat", c.textureFormat);
        if (c.writeNormals.isValid()) local.store("WriteNormals", c.writeNormals);
        // PreCreateWindow reads the settings without creating or showing the window.
        CMainFrame f;
        ASSERT_TRUE(f.PreCreateWindow());
        EXPECT_EQ(f.numUses, c.expectUses);
        EXPECT_EQ(f.exportSettings.fileFormat, c.expectFile);
        EXPECT_EQ(f.exportSettings.textureFormat, c.expectTexture);
        EXPECT_EQ(f.exportSettings.writeNormals, c.expectNormals);
    }
}

TEST_F(FrameTest, WindowOpensAtTheDefaultUnlessTheStoredPlaceIsVisible)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    // The default is 1024x768 shrunk to the available area and centred in it. Example: with a
    // 1920x1040 area at (0,0), the window is 1024x768 at (448,136), since (1920-1024)/2 = 448 and
    // (1040-768)/2 = 136.
    const QRect available = screen->availableGeometry();
    const QSize defaultSize = QSize(1024, 768).boundedTo(available.size());
    const QPoint centred = available.topLeft() + QPoint((available.width() - defaultSize.width()) / 2,
                                                        (available.height() - defaultSize.height()) / 2);
    {
        CMainFrame f;
        ASSERT_TRUE(f.PreCreateWindow());
        EXPECT_EQ(f.size(), defaultSize) << "first start: the whole panel and a usable view";
        EXPECT_EQ(f.pos(), centred);
    }
    // A placement stored on a screen that is no longer there.
    profile.store("LeftWinCoord", available.right() + 5000);
    // The size 640x480 is valid by itself, but the left edge lies far beyond the screen. The whole
    // stored placement is dropped, so the size falls back to the default as well.
    profile.store("TopWinCoord", available.top());
    profile.store("WinWidth", 640);
    profile.store("WinHeight", 480);
    {
        CMainFrame f;
        ASSERT_TRUE(f.PreCreateWindow());
        EXPECT_EQ(f.size(), defaultSize);
        EXPECT_EQ(f.pos(), centred);
    }
    // Pairs of stored and expected width, reused for the height: 50 grows to 100, 640 is kept,
    // 20000 is cut to 10000. In every case the stored position on screen is kept unchanged.
    const std::pair<int, int> widths[] = {{50, 100}, {640, 640}, {20000, 10000}};
    for (const auto& [stored, expected] : widths) {
        profile.store("WinWidth", stored);
        profile.store("WinHeight", stored);
        profile.store("LeftWinCoord", available.left() + 30);
        profile.store("TopWinCoord", available.top() + 40);
        CMainFrame f;
        ASSERT_TRUE(f.PreCreateWindow());
        EXPECT_EQ(f.width(), expected);
        EXPECT_EQ(f.height(), expected);
        EXPECT_EQ(f.pos(), available.topLeft() + QPoint(30, 40));
    }
}

// The stored use count of 4 is written back as 5. The two format values come from exportSettings
// as they stand at close, not as they were read.
TEST_F(FrameTest, CloseWritesTheNineValues)
{
    profile.store("NumUses", 4);
    profile.store("FileFormat", 2);
    CMainFrame& f = makeFrame();
    f.exportSettings.textureFormat = 1;
    f.exportSettings.writeNormals = false;
    EXPECT_TRUE(f.close());
    // ShowCmd is 1 for a window closed in its normal state. The four geometry values must match
    // the frame's own geometry after the close.
    const std::pair<const char*, int> expected[] = {
        {"NumUses", 5}, {"FileFormat", 2}, {"TextureFormat", 1}, {"WriteNormals", 0}, {"ShowCmd", 1},
        {"LeftWinCoord", f.geometry().x()}, {"TopWinCoord", f.geometry().y()}, {"WinWidth", f.width()},
        {"WinHeight", f.height()},
    };
    for (const auto& [name, value] : expected)
        EXPECT_EQ(profile.stored(name).toInt(), value) << name;
    // Exactly these nine keys and no others are written.
    EXPECT_EQ(profile.keys().size(), 9);
}

// Four starts in a row against one store, alternating maximised and normal closes. The stored
// normal rectangle must survive all of them unchanged, including the closes made while maximised.
TEST_F(FrameTest, RestartsOpenTheWindowWhereItWasMaximisedOrNot)
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect normal(available.topLeft() + QPoint(120, 90), QSize(800, 600));
    // A stored use count, as after one orderly exit, so each start goes ahead without the
    // disclaimer (see AcceptedDisclaimerIsNotShownAfterTheFirstExit).
    profile.store("NumUses", 1);
    profile.store("LeftWinCoord", normal.x());
    profile.store("TopWinCoord", normal.y());
    profile.store("WinWidth", normal.width());
    profile.store("WinHeight", normal.height());
    auto stored = [&] {
        return QRect(profile.stored("LeftWinCoord").toInt(), profile.stored("TopWinCoord").toInt(),
                     profile.stored("WinWidth").toInt(), profile.stored("WinHeight").toInt());
    };
    // Each start: the state to close in. Every start opens as the last one closed.
    const std::pair<const char*, bool> starts[] = {
        {"normal, then maximised", true}, {"maximised", true}, {"maximised, then normal", false}, {"normal", false}};
    // The first start sees the placement stored above, which has no maximised state.
    bool maximisedAtLastClose = false;
    for (const auto& [name, closeMaximised] : starts) {
        SCOPED_TRACE(name);
        CMorvendilMFCApp app;
        // Only the program name is passed, so no model is loaded at start.
        ASSERT_TRUE(app.InitInstance({QStringLiteral("morvendil")}));
        CMainFrame& f = *app.mainFrame();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&f, kWindowWaitMs));
        EXPECT_EQ(f.isMaximized(), maximisedAtLastClose);
        // A maximised window's geometry is the whole screen, so its restored rectangle is taken
        // from normalGeometry instead.
        EXPECT_EQ(f.isMaximized() ? f.normalGeometry() : f.geometry(), normal);
        if (closeMaximised && !f.isMaximized())
            f.showMaximized();
        else if (!closeMaximised && f.isMaximized())
            f.showNormal();
        // Changing the window state is asynchronous. The wait and the processEvents that follows
        // let the frame take in the new state and geometry before close records them.
        EXPECT_TRUE(QTest::qWaitFor([&] { return f.isMaximized() == closeMaximised; }, kWindowWaitMs));
        QCoreApplication::processEvents();
        ASSERT_TRUE(f.close());
        app.ExitInstance();
        EXPECT_EQ(stored(), normal) << "no drift";
        // 3 is expected after a maximised close, 1 after a normal one.
        EXPECT_EQ(profile.stored("ShowCmd").toInt(), closeMaximised ? 3 : 1);
        maximisedAtLastClose = closeMaximised;
    }
}

// The cap applies on writing too: a count already at 32000 is not raised by the close.
TEST_F(FrameTest, UseCountStopsAt32000)
{
    profile.store("NumUses", 32000);
    makeFrame().close();
    EXPECT_EQ(profile.stored("NumUses").toInt(), 32000);
}

// With busy set the close is refused, the window stays visible and nothing is written. Clearing
// the flag lets the same close go through, and the use count starts at 1 from an empty store.
TEST_F(FrameTest, CloseIsRefusedWhileBusy)
{
    CMainFrame& f = makeFrame();
    f.busy = true;
    EXPECT_FALSE(f.close());
    EXPECT_TRUE(f.isVisible());
    EXPECT_TRUE(profile.keys().isEmpty()) << "nothing written";
    f.busy = false;
    EXPECT_TRUE(f.close());
    EXPECT_EQ(profile.stored("NumUses").toInt(), 1);
}

// ---- Layout -----------------------------------------------------------------------------------

TEST_F(FrameTest, PanelKeepsItsColumnAndTheViewTakesTheRest)
{
    // At each frame width, the splitter's second widget, which holds the main panel, keeps
    // kPanelColumnWidth. The view gets the rest: view width plus handle width plus column width
    // equals the splitter width.
    CMainFrame& f = makeFrame();
    for (int width : {1000, 700, 1300}) {
        f.resize(width, 600);
        QCoreApplication::processEvents();
        EXPECT_EQ(f.splitter->widget(1)->width(), kPanelColumnWidth) << width;
        EXPECT_TRUE(f.splitter->widget(1)->isAncestorOf(f.mainPanel));
        EXPECT_EQ(f.glView->width() + f.splitter->handleWidth() + kPanelColumnWidth, f.splitter->width()) << width;
    }
}

// Toggling the tool bar off must hand all of its height to the view and the panel column, with the
// view starting right under the menu bar. Toggling it back must restore every measured value
// exactly.
TEST_F(FrameTest, HiddenBarsLeaveTheirSpaceToTheViewAndThePanel)
{
    CMainFrame& f = makeFrame();
    QCoreApplication::processEvents();
    const int viewHeight = f.glView->height();
    const int panelHeight = f.splitter->widget(1)->height();
    const int viewTop = f.glView->mapTo(&f, QPoint(0, 0)).y();
    const int toolBarHeight = f.toolBar->height();
    f.executeCommand(ID_VIEW_TOOLBAR);
    QCoreApplication::processEvents();
    EXPECT_FALSE(f.toolBar->isVisible());
    // GE rather than EQ leaves room for layout rounding while still ruling out an empty band.
    EXPECT_GE(f.glView->height(), viewHeight + toolBarHeight) << "no empty band where the bar was";
    EXPECT_EQ(f.splitter->widget(1)->height(), f.glView->height());
    EXPECT_EQ(f.glView->mapTo(&f, QPoint(0, 0)).y(), f.menuBar()->geometry().bottom() + 1)
        << "the view starts under the menu";
    f.executeCommand(ID_VIEW_TOOLBAR);
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.toolBar->isVisible());
    EXPECT_EQ(f.glView->height(), viewHeight);
    EXPECT_EQ(f.splitter->widget(1)->height(), panelHeight);
    EXPECT_EQ(f.glView->mapTo(&f, QPoint(0, 0)).y(), viewTop);

    const int withStatusBar = f.glView->height();
    f.executeCommand(ID_VIEW_STATUS_BAR);
    QCoreApplication::processEvents();
    EXPECT_GE(f.glView->height(), withStatusBar + f.statusBar->height());
    // A second toggle shows the bar again, which confirms the command toggles rather than only
    // hides.
    f.executeCommand(ID_VIEW_STATUS_BAR);
}

TEST_F(FrameTest, StatusBarShowsTheIdleTextAndTheIndicators)
{
    CMainFrame& f = makeFrame();
    // The idle text is expected in the status bar right after the frame is shown.
    EXPECT_EQ(f.statusBar->currentMessage(), QStringLiteral("Bereit"));
    const std::pair<int, const char*> indicators[] = {{ID_INDICATOR_CAPS, "UF"}, {ID_INDICATOR_NUM, "NUM"},
                                                       {ID_INDICATOR_SCRL, "RF"}};
    for (const auto& [id, text] : indicators) {
        // Each indicator label is found by the object name "indicator" followed by its command id.
        auto* label = f.statusBar->findChild<QLabel*>(QStringLiteral("indicator%1").arg(id));
        ASSERT_TRUE(label) << id;
        EXPECT_EQ(label->text(), QString::fromLatin1(text));
    }
    // A prompt that ends gives the idle text back.
    f.statusBar->showMessage(QStringLiteral("prompt"));
    f.statusBar->clearMessage();
    EXPECT_EQ(f.statusBar->currentMessage(), QStringLiteral("Bereit"));
    // The program's own commands carry no status tip, while the standard Exit command keeps its
    // prompt.
    EXPECT_EQ(f.action(ID_FILE_OPENMODEL)->statusTip(), QString()) << "the program's own commands have no prompt";
    EXPECT_EQ(f.action(ID_APP_EXIT)->statusTip(), QStringLiteral("Exit application."));
}

// ---- Loading ----------------------------------------------------------------------------------

TEST_F(FrameTest, LoadShowsTheModelInANewViewAndForgetsTheSaveLocation)
{
    CMainFrame& f = makeFrame();
    // Set beforehand so the test can see the load clear them.
    f.lastSaveDirectory = QStringLiteral("/tmp");
    f.lastSaveFileName = QStringLiteral("old.wrl");
    loadBox();
    ASSERT_TRUE(f.scene);
    // RefPointer keeps the first view alive after the second load replaces it, so the two can be
    // compared.
    const RefPointer<MorvendixView> first = f.glView->getView();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->getScene(), f.scene);
    EXPECT_TRUE(f.lastSaveDirectory.isEmpty());
    EXPECT_TRUE(f.lastSaveFileName.isEmpty());
    EXPECT_TRUE(script.messages.empty());

    // A second load gets its own view with the default modes.
    first->setViewMode(OriginalOnly);
    loadBox();
    const RefPointer<MorvendixView> second = f.glView->getView();
    ASSERT_TRUE(second);
    EXPECT_NE(second.get(), first.get());
    EXPECT_EQ(second->_viewMode, SideBySide);
}

// After a successful load and run, three different failed opens must leave the model, its output,
// its view modes, its statistics and the title as they were, and Save must stay offered.
TEST_F(FrameTest, FailedOpenAfterARunKeepsTheModelItsResultAndStatistics)
{
    TestTempDir files("morvendil-frame-failed-open");
    // Literal bytes for a file that is expected to fail loading. The std::string(pointer, length)
    // constructor keeps the embedded null bytes, and `sizeof - 1` drops only the literal's
    // terminating null.
    const char garbageBytes[] = "\x7f\x00\xff junk {{{";
    const QString garbage =
        QString::fromStdString(files.write("garbage.iv", std::string(garbageBytes, sizeof garbageBytes - 1)));
    CMainFrame& f = makeFrame();
    loadBox();
    runSmall();
    const RefPointer<MorvendixScene> loaded = f.scene;
    const RefPointer<MorvendixView> view = f.glView->getView();
    ASSERT_TRUE(loaded && view);
    const RefPointer<CompactMesh> output = loaded->getOutputMesh();
    ASSERT_TRUE(output);
    const size_t outputTriangles = output->myTriangles.size();
    view->setViewMode(OriginalOnly);
    const QString statistics = f.sceneInfoDialog->text();
    ASSERT_FALSE(statistics.isEmpty());
    const QString title = f.windowTitle();

    // Failure cases: a file of arbitrary bytes, a truncated model and a path that does not exist.
    for (const QString& path : {garbage, testDataPath("app/frame/truncated.iv"), testDataPath("app/frame/missing.iv")}) {
        script.messages.clear();
        // Queues the path as the answer to the next file dialog, so ID_FILE_OPENMODEL goes through
        // the same path as a user's choice.
        script.chooseFile(path);
        f.executeCommand(ID_FILE_OPENMODEL);
        // Exactly one message per failed open, and no second dialog after it.
        ASSERT_EQ(script.messages.size(), 1u) << path.toStdString();
        // The first line as it always was, the reason under it.
        const QStringList lines = script.messages[0].text.split(QLatin1Char('\n'));
        ASSERT_GE(lines.size(), 2) << script.messages[0].text.toStdString();
        EXPECT_EQ(lines[0], QStringLiteral("Error opening file \"") + path + QStringLiteral("\""));
        EXPECT_FALSE(lines[1].isEmpty());
        EXPECT_EQ(script.messages[0].caption, QStringLiteral("File Error"));
        EXPECT_EQ(script.messages[0].icon, QMessageBox::Critical);
        EXPECT_EQ(script.messages[0].buttons, QMessageBox::Ok);

        EXPECT_EQ(f.scene, loaded) << path.toStdString();
        EXPECT_EQ(f.glView->getView(), view);
        EXPECT_EQ(view->getScene(), loaded);
        EXPECT_EQ(view->_viewMode, OriginalOnly) << "the view keeps its modes";
        EXPECT_EQ(f.scene->getOutputMesh(), output);
        EXPECT_EQ(output->myTriangles.size(), outputTriangles);
        EXPECT_NE(f.scene->myRenderRoot, nullptr) << "the model's data is still there";
        EXPECT_EQ(f.sceneInfoDialog->text(), statistics);
        EXPECT_EQ(f.windowTitle(), title);
        EXPECT_TRUE(f.action(ID_FILE_SAVERECONSTRUCTED)->isEnabled());
    }

    // The kept result can still be saved.
    answerExport([](ExportSettingsDialog& d) { d.fileFormatCombo->setCurrentIndex(1); });
    script.messages.clear();
    script.chooseFile(QString::fromStdString((files.path() / "kept.wrl").string()));
    f.executeCommand(ID_FILE_SAVERECONSTRUCTED);
    EXPECT_TRUE(script.messages.empty());
    ASSERT_TRUE(fs::exists(files.path() / "kept.wrl"));
    // More than 100 bytes shows that the output mesh was actually written, not only an empty file.
    EXPECT_GT(fs::file_size(files.path() / "kept.wrl"), 100u);
}

TEST_F(FrameTest, FailedFirstOpenLeavesNoModelAndAnUntitledWindow)
{
    // Failure on the very first open: unlike the case above, there is no earlier model to keep.
    CMainFrame& f = makeFrame();
    const QString title = f.windowTitle();
    f.loadModel(testDataPath("app/frame/truncated.iv"));
    EXPECT_EQ(script.messages.size(), 1u);
    EXPECT_FALSE(f.scene);
    EXPECT_FALSE(f.glView->getView());
    EXPECT_EQ(f.windowTitle(), title);
    // With no model and no result, Save is not offered.
    EXPECT_FALSE(f.action(ID_FILE_SAVERECONSTRUCTED)->isEnabled());
}

TEST_F(FrameTest, OpenCommandJoinsTheChosenFolderAndName)
{
    CMainFrame& f = makeFrame();
    // Queues the box path as the user's choice for the Open dialog.
    script.chooseFile(testDataPath(kBox));
    f.OnOpenModel();
    ASSERT_EQ(script.fileRequests.size(), 1u);
    const FileDialogRequest& request = script.fileRequests[0];
    EXPECT_TRUE(request.open);
    EXPECT_TRUE(request.mustExist);
    EXPECT_EQ(request.title, QStringLiteral("Open"));
    // Qt-style filters, each being the description followed by its patterns in parentheses,
    // separated by spaces. The open filter from buildFileFilter, "...\0*.iv;*.IV;*.wrl;*.WRL\0",
    // turns into "... (*.iv *.IV *.wrl *.WRL)".
    EXPECT_EQ(request.nameFilters, QStringList({"Inventor/VRML 1 Files (*.iv,*.IV,*.wrl,*.WRL) (*.iv *.IV *.wrl *.WRL)",
                                                "All Files (*) (*)"}));
    ASSERT_TRUE(f.scene);
    EXPECT_EQ(fs::path(f.scene->getFileName()), fs::path(testDataPath(kBox).toStdString()));

    // Cancel changes nothing.
    const RefPointer<MorvendixScene> kept = f.scene;
    // No answer is queued this time, so the script cancels the dialog and the scene stays the one
    // loaded above.
    f.OnOpenModel();
    EXPECT_EQ(f.scene, kept);
}

TEST(SplitChosenPath, FolderWithoutTrailingSlashAndBareName)
{
    struct Case {
        const char* path;
        const char* directory;
        const char* fileName;
    };
    // The folder never ends with a slash, except the root, which stays "/". A bare name gets an
    // empty folder, and an empty path gives two empty parts.
    const Case cases[] = {
        {"/home/user/models/a.iv", "/home/user/models", "a.iv"},
        {"/home/user/models/noext", "/home/user/models", "noext"},
        {"/a.iv", "/", "a.iv"},  // the root stays a folder, never a relative path
        {"rel.iv", "", "rel.iv"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        const SplitPath split = splitChosenPath(QString::fromUtf8(c.path));
        EXPECT_EQ(split.directory.toStdString(), c.directory) << c.path;
        EXPECT_EQ(split.fileName.toStdString(), c.fileName) << c.path;
    }
}

TEST_F(FrameTest, FileFilterFollowsTheExportFormat)
{
    // Built without showing, because buildFileFilter needs no window.
    CMainFrame& f = makeFrame(false);
    const QChar nul(u'\0');
    // Each filter is a description and a pattern list, each ending in a null character. The whole
    // list ends with one more null.
    auto pair = [&](const char* d, const char* p) { return QString::fromUtf8(d) + nul + QString::fromUtf8(p) + nul; };
    const QString all = pair("All Files (*)", "*");
    EXPECT_EQ(f.buildFileFilter(true), pair("Inventor/VRML 1 Files (*.iv,*.IV,*.wrl,*.WRL)", "*.iv;*.IV;*.wrl;*.WRL") + all + nul);
    // Save filters are chosen by exportSettings.fileFormat 0, 1 or 2. Values outside that range
    // leave only "All Files". Example for format 1: "VRML97 Files (*.wrl,*.WRL)\0*.wrl;*.WRL\0All
    // Files (*)\0*\0\0".
    const std::pair<int, QString> saves[] = {
        {0, pair("Inventor Files (*.iv,*.IV)", "*.iv;*.IV")},
        {1, pair("VRML97 Files (*.wrl,*.WRL)", "*.wrl;*.WRL")},
        {2, pair("X3D Files (*.x3d,*.X3D)", "*.x3d;*.X3D")},
        {-1, QString()},
        {3, QString()},
    };
    for (const auto& [format, first] : saves) {
        f.exportSettings.fileFormat = format;
        EXPECT_EQ(f.buildFileFilter(false), first + all + nul) << format;
    }
}

// ---- Pipeline ---------------------------------------------------------------------------------

TEST_F(FrameTest, RunWithoutModelDoesNothing)
{
    // With no scene loaded the driver returns at once: busy is never left set and no scene is
    // made.
    CMainFrame& f = makeFrame();
    runSmall();
    EXPECT_FALSE(f.busy);
    EXPECT_FALSE(f.scene);
    // The panel's button reaches the driver the same way.
    f.mainPanel->OnSimplifyButton();
    EXPECT_FALSE(f.busy);
}

TEST_F(FrameTest, RunBuildsTheOutputMeshAndEndsIdle)
{
    CMainFrame& f = makeFrame();
    loadBox();
    ASSERT_TRUE(f.scene);
    EXPECT_FALSE(f.scene->getOutputMesh());
    // The panel's resolution field set to 8, the same first value that runSmall passes directly.
    f.mainPanel->resolutionEdit->setText(QStringLiteral("8"));
    f.mainPanel->OnSimplifyButton();
    EXPECT_FALSE(f.busy);
    const RefPointer<CompactMesh> output = f.scene->getOutputMesh();
    ASSERT_TRUE(output);
    EXPECT_FALSE(output->myTriangles.empty());
    // The run installs a progress callback on the scene, and it must be removed once the run ends.
    EXPECT_FALSE(f.scene->myProgressCallback) << "the run's callback is uninstalled";
}

TEST_F(FrameTest, RunStagesFollowTheSwitches)
{
    struct Case {
        bool simplify;
        int textureQuality;
    };
    // All four combinations of the simplify switch and a zero or nonzero texture quality.
    const Case cases[] = {{false, 0}, {true, 0}, {false, 2}, {true, 1}};
    CMainFrame& f = makeFrame();
    for (const Case& c : cases) {
        // Reloaded in every case, so each run starts from a fresh scene.
        f.loadModel(testDataPath("pipeline/textured_box.iv"));
        ASSERT_TRUE(f.scene);
        f.runPipeline(8, 0, 8, c.simplify, 0.045f, c.textureQuality, 16, 1, false);
        EXPECT_TRUE(f.scene->getOutputMesh());
        // A simplified mesh exists only when simplification was asked for, and a texture extractor
        // only for a nonzero texture quality.
        EXPECT_EQ(bool(f.scene->mySimplifiedMesh), c.simplify) << c.simplify << " " << c.textureQuality;
        EXPECT_EQ(bool(f.scene->getTextureExtractor()), c.textureQuality != 0) << c.simplify << " " << c.textureQuality;
    }
}

TEST_F(FrameTest, StagesSwitchedOffLeaveNoOldResultInTheOutput)
{
    CMainFrame& f = makeFrame();
    f.loadModel(testDataPath("pipeline/textured_box.iv"));
    ASSERT_TRUE(f.scene);
    // A baseline run with both later stages off; its triangle count is the full reconstruction's.
    f.runPipeline(8, 0, 8, false, 0.045f, 0, 16, 1, false);
    ASSERT_TRUE(f.scene->getOutputMesh());
    const size_t fullTriangles = f.scene->getOutputMesh()->myTriangles.size();
    // Simplification at 0.5 and texture quality 2 must give fewer triangles and texture
    // coordinates.
    f.runPipeline(8, 0, 8, true, 0.5f, 2, 16, 1, false);
    ASSERT_TRUE(f.scene->mySimplifiedMesh);
    ASSERT_LT(f.scene->getOutputMesh()->myTriangles.size(), fullTriangles);
    ASSERT_FALSE(f.scene->getOutputMesh()->myTexCoords.empty());
    // The same reconstruction (its stage is skipped), both later stages off.
    f.runPipeline(8, 0, 8, false, 0.5f, 0, 16, 1, false);
    EXPECT_FALSE(f.scene->mySimplifiedMesh);
    EXPECT_FALSE(f.scene->getTextureExtractor());
    ASSERT_TRUE(f.scene->getOutputMesh());
    EXPECT_EQ(f.scene->getOutputMesh()->myTriangles.size(), fullTriangles);
    EXPECT_TRUE(f.scene->getOutputMesh()->myTexCoords.empty());
}

TEST_F(FrameTest, CancelledReconstructionSkipsTheLaterStagesAndEndsIdle)
{
    CMainFrame& f = makeFrame();
    f.loadModel(testDataPath("pipeline/textured_box.iv"));
    ASSERT_TRUE(f.scene);
    bool cancelled = false;
    // Runs inside the first progress report: the user's cancel.
    QTimer::singleShot(0, &f, [&] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* progress = qobject_cast<ProgressDialog*>(window); progress && progress->isVisible()) {
                progress->OnCancel();
                cancelled = true;
            }
    });
    // Both later stages are switched on, so the checks below show that cancelling the
    // reconstruction skipped them.
    f.runPipeline(8, 0, 8, true, 0.045f, 2, 16, 1, false);
    ASSERT_TRUE(cancelled);
    EXPECT_FALSE(f.busy);
    EXPECT_FALSE(f.scene->mySimplifiedMesh);
    EXPECT_FALSE(f.scene->getTextureExtractor());
    EXPECT_FALSE(f.scene->myProgressCallback);
    // Processes pending deferred deletions, so a progress dialog released with deleteLater is gone
    // before the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (QWidget* window : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<ProgressDialog*>(window) && window->isVisible()) << "the progress window is gone";
    // The next run is not cancelled.
    runSmall();
    EXPECT_TRUE(f.scene->getOutputMesh());
}

TEST_F(FrameTest, RequestsDuringARunAreRefused)
{
    CMainFrame& f = makeFrame();
    loadBox();
    const RefPointer<MorvendixScene> loaded = f.scene;
    bool sawBusy = false;
    bool closeAccepted = true;
    // Runs inside the first progress report, which drains the event queue.
    QTimer::singleShot(0, &f, [&] {
        sawBusy = f.busy;
        // A second run with a different first value, which must not start inside the first.
        f.runPipeline(16, 0, 8, false, 0.0f, 0, 0, 1, false);  // a second run
        f.loadModel(testDataPath("pipeline/textured_box.iv"));
        closeAccepted = f.close();
        f.OnExit();
        f.OnOpenModel();
        f.OnSaveReconstructedAs();
        EXPECT_FALSE(f.runExportSettingsDialog(true));
    });
    // The outer run, with simplification on.
    f.runPipeline(8, 0, 8, true, 0.045f, 0, 0, 1, false);
    EXPECT_TRUE(sawBusy);
    EXPECT_FALSE(closeAccepted);
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(f.scene, loaded);
    EXPECT_TRUE(script.messages.empty());
    EXPECT_TRUE(script.fileRequests.empty());
    EXPECT_TRUE(script.modalDialogs.empty());
    EXPECT_TRUE(profile.keys().isEmpty());
    EXPECT_FALSE(f.busy);
    // The outer run still completes despite the nested requests.
    EXPECT_TRUE(f.scene->getOutputMesh());
    // After the run a close request closes.
    EXPECT_TRUE(f.close());
}

TEST_F(FrameTest, BusyRefusesFileCommandsAndRuns)
{
    TestTempDir out("morvendil-frame-busy");
    CMainFrame& f = makeFrame();
    loadBox();
    runSmall();
    const RefPointer<MorvendixScene> loaded = f.scene;
    // Busy set by hand, without a run, to show that the flag alone is enough to refuse these
    // commands.
    f.busy = true;
    f.loadModel(testDataPath("pipeline/textured_box.iv"));
    EXPECT_EQ(f.scene, loaded);
    // The direct save must not create the file while busy.
    f.saveModel(QString::fromStdString(out.path().string()), QStringLiteral("busy.wrl"));
    EXPECT_FALSE(fs::exists(out.path() / "busy.wrl"));
    f.OnExit();
    f.OnOpenModel();
    f.OnSaveReconstructed();
    f.OnSaveReconstructedAs();
    EXPECT_FALSE(f.runExportSettingsDialog(true));
    EXPECT_TRUE(script.messages.empty());
    EXPECT_TRUE(script.fileRequests.empty());
    EXPECT_TRUE(script.modalDialogs.empty());
    // View commands still work.
    f.executeCommand(ID_VIEW_ORIGINALONLY);
    EXPECT_EQ(f.glView->getView()->_viewMode, OriginalOnly);
    // Cleared so that the frame's destruction at the end of the test is not refused.
    f.busy = false;
}

// ---- Saving -----------------------------------------------------------------------------------

TEST_F(FrameTest, SaveAsThenSaveWritesTheRememberedFile)
{
    TestTempDir out("morvendil-frame-save");
    const QString folder = QString::fromStdString(out.path().string());
    CMainFrame& f = makeFrame();
    loadBox();
    runSmall();

    // Combo index 2 selects format 2, whose filter is the X3D one checked below.
    answerExport([](ExportSettingsDialog& d) { d.fileFormatCombo->setCurrentIndex(2); });
    script.chooseFile(folder + QStringLiteral("/model.x3d"));
    f.OnSaveReconstructedAs();
    ASSERT_EQ(script.fileRequests.size(), 1u);
    EXPECT_FALSE(script.fileRequests[0].open);
    EXPECT_EQ(script.fileRequests[0].title, QStringLiteral("Save As"));
    // The first filter offered follows the format just chosen in the export dialog.
    EXPECT_EQ(script.fileRequests[0].nameFilters.value(0), QStringLiteral("X3D Files (*.x3d,*.X3D) (*.x3d *.X3D)"));
    EXPECT_EQ(f.exportSettings.fileFormat, 2);
    ASSERT_TRUE(fs::exists(out.path() / "model.x3d"));
    // The chosen path is split into folder and name (see splitChosenPath) and both are remembered
    // for Save.
    EXPECT_EQ(f.lastSaveDirectory, folder);
    EXPECT_EQ(f.lastSaveFileName, QStringLiteral("model.x3d"));

    // Save: the format is locked, no file dialog, the same file again.
    fs::remove(out.path() / "model.x3d");
    f.OnSaveReconstructed();
    EXPECT_EQ(script.fileRequests.size(), 1u);
    // The second export dialog, opened by Save, had the format combo disabled. A remembered file
    // keeps its format.
    EXPECT_EQ(fileFormatLocked, std::vector<bool>({false, true}));
    EXPECT_TRUE(fs::exists(out.path() / "model.x3d"));
    std::ifstream written(out.path() / "model.x3d");
    std::string header;
    std::getline(written, header);
    // The first line of the rewritten file is XML, so Save kept the X3D format.
    EXPECT_NE(header.find("<?xml"), std::string::npos) << header;

    // Cancel in the export settings dialog: no file dialog, settings unchanged.
    script.modalAnswer = {};
    f.OnSaveReconstructedAs();
    EXPECT_EQ(script.fileRequests.size(), 1u);
    EXPECT_EQ(f.exportSettings.fileFormat, 2);

    // After another load and run Save asks for a name again.
    loadBox();
    runSmall();
    answerExport();
    f.OnSaveReconstructed();
    EXPECT_EQ(script.fileRequests.size(), 2u);
}

TEST_F(FrameTest, SaveIsOfferedOnlyForTheResultOfACompletedRun)
{
    CMainFrame& f = makeFrame();
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f, kWindowWaitMs));
    // The tool bar button for Save, whose enabled state must match the menu items.
    QWidget* saveButton = f.toolBar->widgetForAction(f.action(ID_FILE_SAVERECONSTRUCTED));
    ASSERT_TRUE(saveButton);
    // The two menu items and the button must always agree; the lambda returns their common state.
    auto saveOffered = [&] {
        const bool menu = f.action(ID_FILE_SAVERECONSTRUCTED)->isEnabled();
        EXPECT_EQ(f.action(ID_FILE_SAVERECONSTRUCTEDAS)->isEnabled(), menu);
        EXPECT_EQ(saveButton->isEnabled(), menu);
        return menu;
    };
    EXPECT_FALSE(saveOffered()) << "no model";
    loadBox();
    EXPECT_FALSE(saveOffered()) << "a model, but no run yet";
    // Neither key opens a dialog while there is nothing to write.
    QTest::keyClick(&f, Qt::Key_S, Qt::ControlModifier);
    QTest::keyClick(&f, Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(script.modalDialogs.empty());
    EXPECT_TRUE(script.fileRequests.empty());
    runSmall();
    EXPECT_TRUE(saveOffered()) << "after a run";
    // A run the grid refuses leaves the output mesh of the run before on
    // screen, but it is not this run's result.
    f.runPipeline(1, 0, 8, false, 0.045f, 0, 0, 1, false);
    ASSERT_TRUE(f.scene->getOutputMesh());
    EXPECT_FALSE(saveOffered()) << "after a run that failed";
    runSmall();
    EXPECT_TRUE(saveOffered());
    // Loading again, even the same file, withdraws the offer.
    loadBox();
    EXPECT_FALSE(saveOffered()) << "a new model has no result";
}

TEST_F(FrameTest, SaveAskedForWithNothingToWriteSaysSo)
{
    TestTempDir out("morvendil-frame-nomesh");
    CMainFrame& f = makeFrame();
    // An export answer is ready in case a dialog opens; the message check below shows that none
    // does.
    answerExport();
    // Without a model and with a model that has no run yet, both save commands must show the same
    // information message.
    for (bool withModel : {false, true}) {
        if (withModel)
            loadBox();
        for (int id : {ID_FILE_SAVERECONSTRUCTED, ID_FILE_SAVERECONSTRUCTEDAS}) {
            script.messages.clear();
            script.chooseFile(QString::fromStdString((out.path() / "model.wrl").string()));
            f.executeCommand(id);
            ASSERT_EQ(script.messages.size(), 1u) << withModel << " " << id;
            EXPECT_EQ(script.messages[0].text,
                      QStringLiteral("There is no reconstructed model to save yet. Press \"Simplify\" first."));
            EXPECT_EQ(script.messages[0].caption, QStringLiteral("Morvendil"));
            EXPECT_EQ(script.messages[0].icon, QMessageBox::Information);
            // No file dialog consumed the queued path, so it is dropped here and cannot answer a
            // later request.
            script.fileAnswers.clear();
        }
    }
    script.messages.clear();
    // A direct save with nothing to write gives the same message before any dialog, writes nothing
    // and remembers no name.
    f.saveModel(QString::fromStdString(out.path().string()), QStringLiteral("direct.wrl"));
    EXPECT_EQ(script.messages.size(), 1u);
    EXPECT_TRUE(script.modalDialogs.empty()) << "no dialog runs first";
    EXPECT_TRUE(script.fileRequests.empty());
    EXPECT_TRUE(fs::is_empty(out.path()));
    EXPECT_TRUE(f.lastSaveFileName.isEmpty());
}

TEST_F(FrameTest, WriteFailureNamesTheFileAndKeepsTheSaveLocation)
{
    TestTempDir out("morvendil-frame-fail");
    CMainFrame& f = makeFrame();
    loadBox();
    runSmall();
    // A remembered location that a failed write must not overwrite.
    f.lastSaveDirectory = QStringLiteral("/kept");
    f.lastSaveFileName = QStringLiteral("kept.wrl");
    const QString missingFolder = QString::fromStdString((out.path() / "no" / "such").string());
    f.saveModel(missingFolder, QStringLiteral("model.wrl"));
    ASSERT_EQ(script.messages.size(), 1u);
    // The first line names only the file; the line under it gives the full path and the system's
    // reason.
    EXPECT_EQ(script.messages[0].text, QStringLiteral("Error writing file \"model.wrl\"\n") + missingFolder +
                                           QStringLiteral("/model.wrl: No such file or directory"));
    EXPECT_EQ(script.messages[0].caption, QStringLiteral("File Error"));
    EXPECT_EQ(script.messages[0].icon, QMessageBox::Critical);
    EXPECT_EQ(f.lastSaveDirectory, QStringLiteral("/kept"));
    EXPECT_EQ(f.lastSaveFileName, QStringLiteral("kept.wrl"));
}

TEST_F(FrameTest, ExportDialogThatCannotRunIsReported)
{
    CMainFrame& f = makeFrame();
    loadBox();
    // A result of -1 from the modal runner is treated as a dialog that could not be created, and
    // runExportSettingsDialog returns false.
    script.modalAnswer = [](QDialog&) { return -1; };
    EXPECT_FALSE(f.runExportSettingsDialog(true));
    ASSERT_EQ(script.messages.size(), 1u);
    EXPECT_EQ(script.messages[0].text, QStringLiteral("Dialog box could not be created!"));
    EXPECT_EQ(script.messages[0].caption, QStringLiteral("Morvendil"));
    EXPECT_EQ(script.messages[0].icon, QMessageBox::Warning);
}

// ---- Exit -------------------------------------------------------------------------------------

TEST_F(FrameTest, ExitAsksAndNoKeepsEverything)
{
    CMainFrame& f = makeFrame();
    // With No the frame stays open and writes no settings.
    script.messageAnswer = QMessageBox::No;
    f.executeCommand(ID_APP_EXIT);
    ASSERT_EQ(script.messages.size(), 1u);
    EXPECT_EQ(script.messages[0].text, QStringLiteral("Wirklich Morvendil Beenden?"));
    EXPECT_EQ(script.messages[0].caption, QStringLiteral("Morvendil Beenden"));
    EXPECT_EQ(script.messages[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(script.messages[0].icon, QMessageBox::NoIcon);
    EXPECT_TRUE(f.isVisible());
    EXPECT_TRUE(profile.keys().isEmpty());

    // With Yes the window closes and the settings are written as by a normal close, with the use
    // count starting at 1.
    script.messageAnswer = QMessageBox::Yes;
    f.executeCommand(ID_APP_EXIT);
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(profile.stored("NumUses").toInt(), 1);
}

// ---- View commands and menu ticks -------------------------------------------------------------

TEST_F(FrameTest, ViewCommandsWithoutModelDoNothingAndTickNothing)
{
    CMainFrame& f = makeFrame();
    // Every view, camera and render command is run with no model loaded. Each stays enabled and
    // none shows a tick.
    for (int id : {ID_CAMERA_HOME, ID_CAMERA_VIEWALL, ID_VIEW_SIDEBYSIDE, ID_VIEW_ORIGINALOVERRECONSTRUCTED,
                   ID_VIEW_RECONSTRUCTEDOVERORIGINAL, ID_VIEW_ORIGINALONLY, ID_VIEW_RECONSTRUCTEDONLY,
                   ID_RENDERMODE_WIREFRAME, ID_RENDERMODE_VISIBLEEDGES, ID_RENDERMODE_FLAT, ID_VIEW_TEXTURE,
                   ID_RENDERMODE_SHOWNORMALS, ID_RENDERMODE_CULLBACKFACES}) {
        f.executeCommand(id);
        EXPECT_FALSE(f.isCommandChecked(id)) << id;
        ASSERT_TRUE(f.action(id)) << id;
        EXPECT_TRUE(f.action(id)->isEnabled()) << id;
    }
}

TEST_F(FrameTest, KeysSelectModesAndToggleSwitches)
{
    CMainFrame& f = makeFrame();
    loadBox();
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f, kWindowWaitMs));
    const RefPointer<MorvendixView> view = f.glView->getView();
    // Ctrl+1 to Ctrl+5 select the five view modes; each pair is the key and the mode expected
    // after pressing it.
    const std::pair<Qt::Key, ViewMode> modes[] = {{Qt::Key_4, OriginalOnly}, {Qt::Key_2, OriginalOverReconstructed},
                                                   {Qt::Key_3, ReconstructedOverOriginal},
                                                   {Qt::Key_5, ReconstructedOnly}, {Qt::Key_1, SideBySide}};
    for (const auto& [key, mode] : modes) {
        QTest::keyClick(&f, key, Qt::ControlModifier);
        EXPECT_EQ(view->_viewMode, mode) << key;
    }
    // Ctrl+W, Ctrl+E and Ctrl+F select the three render modes.
    const std::pair<Qt::Key, RenderMode> renders[] = {{Qt::Key_W, Wireframe}, {Qt::Key_E, VisibleEdges}, {Qt::Key_F, Flat}};
    for (const auto& [key, mode] : renders) {
        QTest::keyClick(&f, key, Qt::ControlModifier);
        EXPECT_EQ(view->_renderMode, mode) << key;
    }
    const bool texture = view->_textureEnabled;
    QTest::keyClick(&f, Qt::Key_T, Qt::ControlModifier);
    EXPECT_EQ(view->_textureEnabled, !texture) << "Ctrl+T toggles the texture without a menu item";
    QTest::keyClick(&f, Qt::Key_N, Qt::ControlModifier);
    // Normals and back-face culling start off, so one press of Ctrl+N or Ctrl+B turns each on.
    EXPECT_TRUE(view->_normalsEnabled);
    QTest::keyClick(&f, Qt::Key_B, Qt::ControlModifier);
    EXPECT_TRUE(view->_cullingEnabled);
    // The Edit keys do nothing and their items stay disabled.
    for (int id : {ID_EDIT_UNDO, ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE, ID_BUTTON32789})
        EXPECT_FALSE(f.action(id)->isEnabled()) << id;
}

TEST_F(FrameTest, MenuTicksFollowTheViewWhenAMenuOpens)
{
    CMainFrame& f = makeFrame();
    loadBox();
    const RefPointer<MorvendixView> view = f.glView->getView();
    // View state changed directly on the view, so the ticks can only come from updateMenuChecks
    // reading it.
    view->setViewMode(OriginalOnly);
    view->setRenderMode(Wireframe);
    view->enableNormals(true);
    QMenu* viewMenu = nullptr;
    // The View menu is found by its menu bar title.
    for (QAction* top : f.menuBar()->actions())
        if (top->text() == QStringLiteral("&View")) viewMenu = top->menu();
    ASSERT_TRUE(viewMenu);
    f.updateMenuChecks(viewMenu);
    for (int id : {ID_VIEW_SIDEBYSIDE, ID_VIEW_ORIGINALOVERRECONSTRUCTED, ID_VIEW_RECONSTRUCTEDOVERORIGINAL,
                   ID_VIEW_RECONSTRUCTEDONLY})
        EXPECT_FALSE(f.action(id)->isChecked()) << id;
    EXPECT_TRUE(f.action(ID_VIEW_ORIGINALONLY)->isChecked());
    // The bar items are ticked while both bars are shown.
    EXPECT_TRUE(f.action(ID_VIEW_TOOLBAR)->isChecked());
    EXPECT_TRUE(f.action(ID_VIEW_STATUS_BAR)->isChecked());
    QMenu* renderMenu = nullptr;
    // The render mode menu is found through the menus that hold the Flat action.
    for (QObject* owner : f.action(ID_RENDERMODE_FLAT)->associatedObjects())
        if (auto* menu = qobject_cast<QMenu*>(owner)) renderMenu = menu;
    ASSERT_TRUE(renderMenu);
    f.updateMenuChecks(renderMenu);
    EXPECT_TRUE(f.action(ID_RENDERMODE_WIREFRAME)->isChecked());
    EXPECT_FALSE(f.action(ID_RENDERMODE_FLAT)->isChecked());
    EXPECT_TRUE(f.action(ID_RENDERMODE_SHOWNORMALS)->isChecked());
    EXPECT_FALSE(f.action(ID_RENDERMODE_CULLBACKFACES)->isChecked());

    // Hiding the tool bar through its command must untick it the next time the View menu's ticks
    // are updated.
    f.executeCommand(ID_VIEW_TOOLBAR);
    f.updateMenuChecks(viewMenu);
    EXPECT_FALSE(f.toolBar->isVisible());
    EXPECT_FALSE(f.action(ID_VIEW_TOOLBAR)->isChecked());
}

namespace {

// A view that counts its paintGL calls before doing the normal drawing.
class CountingView : public MorvendixView {
public:
    void paintGL() override
    {
        ++paints;
        MorvendixView::paintGL();
    }
    int paints = 0;
};

// Drains the event queue a few times; the number of paints that happened.
int paintsWhileDraining(CountingView& view)
{
    const int before = view.paints;
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return view.paints - before;
}

}  // namespace

TEST_F(FrameTest, ModeCommandsRepaintAsTheMenuSays)
{
    CMainFrame& f = makeFrame();
    loadBox();
    // The counting view is installed on the frame's scene in place of the view the load made.
    RefPointer<CountingView> view(new CountingView());
    view->setScene(f.scene);
    f.glView->setView(view);
    // Absorbs the paints pending from installing the view, so later counts reflect only each
    // command.
    paintsWhileDraining(*view);

    f.executeCommand(ID_RENDERMODE_WIREFRAME);
    EXPECT_GT(paintsWhileDraining(*view), 0) << "a changed render mode repaints";
    f.executeCommand(ID_RENDERMODE_WIREFRAME);
    // A render command that repeats the current mode must not repaint.
    EXPECT_EQ(paintsWhileDraining(*view), 0) << "the same render mode again does not";
    EXPECT_EQ(view->_viewMode, SideBySide);
    f.executeCommand(ID_VIEW_SIDEBYSIDE);
    // A view mode command repaints even when it repeats the current mode.
    EXPECT_GT(paintsWhileDraining(*view), 0) << "a view mode repaints even when it is already set";
    f.executeCommand(ID_CAMERA_HOME);
    EXPECT_GT(paintsWhileDraining(*view), 0);
}

namespace {

// Counts the paint events the 3D window receives.
class PaintCounter : public QObject {
public:
    // Installed on the given widget as an event filter; returning false lets each paint event
    // through after it is counted.
    explicit PaintCounter(QWidget& window) { window.installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
    int paints = 0;
};

// Handles what is queued, the window system's own events included, but no
// pointer or keyboard input.
void drainWithoutInput()
{
    // ExcludeUserInputEvents keeps pointer and key events out, so any paint must come from the
    // load's own request.
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
}

}  // namespace

TEST_F(FrameTest, LoadRepaintsTheViewWithoutPointerInput)
{
    CMainFrame& f = makeFrame();
    drainWithoutInput();
    PaintCounter counter(*f.glView);
    for (const char* model : {kBox, "pipeline/textured_box.iv"}) {
        f.loadModel(testDataPath(model));
        // Paints during the load itself are not counted, only those after it.
        counter.paints = 0;
        const RefPointer<MorvendixView> view = f.glView->getView();
        ASSERT_TRUE(view) << model;
        // Right after loadModel the new view has not yet set up its drawing.
        EXPECT_FALSE(view->_glInitialized) << "not drawn yet";
        // Only the posted events: the repaint asked for by the load.
        QCoreApplication::sendPostedEvents();
        drainWithoutInput();
        EXPECT_GT(counter.paints, 0) << model;
        EXPECT_TRUE(view->_glInitialized) << model << ": the new model was drawn";
    }
}

namespace {

// The pixels of `area` of the screen as the display shows them now.
QImage screenPixels(const QRect& area)
{
    // Window id 0 grabs from the screen as a whole, so `area` is in global coordinates. Converting
    // to RGB32 makes every pixel comparable by value.
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

int pixelsOfColour(const QImage& image, QRgb colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += (image.pixel(x, y) & 0xffffff) == (colour & 0xffffff);
    return count;
}

// A scene that lets the test look around when its reading starts.
class WatchedReadScene : public MorvendixScene {
public:
    explicit WatchedReadScene(std::function<void()> atRead) : myAtRead(std::move(atRead)) {}
    // The callback runs just before the base class reads the file, while the frame is inside its
    // load.
    bool readInventorScene(const std::string& fileName) override
    {
        myAtRead();
        return MorvendixScene::readInventorScene(fileName);
    }

private:
    std::function<void()> myAtRead;
};

}  // namespace

TEST_F(FrameTest, TheWindowIsRepaintedBeforeAModelIsRead)
{
    CMainFrame& f = makeFrame();
    loadBox();
    drainWithoutInput();
    const QRgb dialogColour = qRgb(255, 0, 255);
    QWidget dialog(nullptr, Qt::Dialog | Qt::FramelessWindowHint);
    QPalette palette = dialog.palette();
    palette.setColor(QPalette::Window, QColor(dialogColour));
    dialog.setPalette(palette);
    dialog.setAutoFillBackground(true);
    // 400x300 centred on the frame, in global coordinates, covering the view and part of the
    // panel.
    const QRect area(f.mapToGlobal(f.rect().center()) - QPoint(200, 150), QSize(400, 300));
    dialog.setGeometry(area);

    // The Open dialog is painted over the 3D view and the panel, then closes.
    bool dialogWasShown = false;
    // The file dialog is replaced by the coloured window. It is shown until more than 1000 of its
    // pixels appear on screen, then hidden before the textured box is chosen.
    setFileDialogRunner([&](const FileDialogRequest&) {
        dialog.show();
        dialogWasShown = QTest::qWaitForWindowExposed(&dialog, kWindowWaitMs) &&
                         QTest::qWaitFor([&] { return pixelsOfColour(screenPixels(area), dialogColour) > 1000; },
                                         kWindowWaitMs);
        dialog.hide();
        return FileDialogResult{true, testDataPath("pipeline/textured_box.iv")};
    });
    bool waiting = false, busy = false;
    QImage seen;
    // The frame builds its next scene through makeScene. The watched scene captures the cursor,
    // the busy flag and the screen at the moment the read starts.
    f.makeScene = [&] {
        return RefPointer<MorvendixScene>(new WatchedReadScene([&] {
            const QCursor* cursor = QGuiApplication::overrideCursor();
            waiting = cursor && cursor->shape() == Qt::WaitCursor;
            busy = f.busy;
            seen = screenPixels(area);
        }));
    };
    f.executeCommand(ID_FILE_OPENMODEL);
    ASSERT_TRUE(dialogWasShown);
    ASSERT_FALSE(seen.isNull());
    // No pixel of the dialog colour at read time means the frame repainted the covered area after
    // the dialog closed and before reading.
    EXPECT_EQ(pixelsOfColour(seen, dialogColour), 0) << "nothing of the dialog is left on the screen";
    EXPECT_TRUE(waiting);
    EXPECT_TRUE(busy) << "no other command starts while the model is read";
    EXPECT_FALSE(f.busy);
    ASSERT_TRUE(f.scene);
    EXPECT_EQ(f.windowTitle(), QStringLiteral("textured_box.iv - Morvendil"));
}

TEST_F(FrameTest, StageResultsArePaintedDuringTheRun)
{
    CMainFrame& f = makeFrame();
    f.loadModel(testDataPath("pipeline/textured_box.iv"));
    RefPointer<CountingView> view(new CountingView());
    view->setScene(f.scene);
    f.glView->setView(view);
    paintsWhileDraining(*view);
    const int before = view->paints;
    // Simplification and texture quality 2 are switched on, so later stages run after
    // reconstruction.
    f.runPipeline(8, 0, 8, true, 0.045f, 2, 16, 1, false);
    // Paints counted during the run, before any draining by the test, mean the reconstruction was
    // drawn while the run was still going.
    EXPECT_GT(view->paints, before) << "the reconstruction is shown while the later stages run";
    EXPECT_GT(paintsWhileDraining(*view), 0) << "and the final result after the run";
}

TEST_F(FrameTest, WaitCursorWhileAModelLoadsAndWhileAFileIsWritten)
{
    // The trace lines of reading and writing show when each happens.
    struct Seen {
        std::vector<std::pair<std::string, bool>> lines;
    };
    // A trace sink that assembles characters into lines. For each line starting with one of the
    // two watched prefixes, it records whether the wait cursor is set.
    class CursorAtTraceLines : public TraceSink {
    public:
        explicit CursorAtTraceLines(Seen& seen) : mySeen(seen) {}
        void put(char c) override
        {
            if (c != '\n') {
                myLine += c;
                return;
            }
            for (const char* watched : {"MorvendixScene::readInventorScene(", "MorvendixScene::saveX3DScene("})
                if (myLine.rfind(watched, 0) == 0) {
                    const QCursor* cursor = QGuiApplication::overrideCursor();
                    mySeen.lines.emplace_back(watched, cursor && cursor->shape() == Qt::WaitCursor);
                }
            myLine.clear();
        }
        void flush() override {}
        void close() override {}
        bool isOpen() override { return true; }

    private:
        Seen& mySeen;
        std::string myLine;
    };
    struct Detach {
        // Detaches the sink when the test returns, including an early return from a failed ASSERT.
        ~Detach() { TraceStream::instance()->setSink(nullptr); }
    } detach;
    Seen seen;
    TraceStream::instance()->setSink(new CursorAtTraceLines(seen));

    TestTempDir out("morvendil-frame-cursor");
    CMainFrame& f = makeFrame();
    loadBox();
    runSmall();
    f.saveModel(QString::fromStdString(out.path().string()), QStringLiteral("model.wrl"));
    ASSERT_TRUE(fs::exists(out.path() / "model.wrl"));
    EXPECT_FALSE(QGuiApplication::overrideCursor()) << "the normal cursor is back";
    // Exactly two watched lines are expected: one from reading the box and one from writing the
    // file.
    ASSERT_EQ(seen.lines.size(), 2u);
    for (const auto& [line, waiting] : seen.lines)
        EXPECT_TRUE(waiting) << line;

    // A failure is reported with the normal cursor.
    bool waitingAtMessage = true;
    // A failure message must appear after the wait cursor is gone. The runner records whether any
    // override cursor is still set.
    setMessageBoxRunner([&](const MessageBoxRequest&) {
        waitingAtMessage = QGuiApplication::overrideCursor() != nullptr;
        return QMessageBox::Ok;
    });
    f.loadModel(testDataPath("app/frame/truncated.iv"));
    EXPECT_FALSE(waitingAtMessage);
    waitingAtMessage = true;
    // A folder that does not exist, so the write fails and reports.
    f.saveModel(QString::fromStdString((out.path() / "no" / "such").string()), QStringLiteral("model.wrl"));
    EXPECT_FALSE(waitingAtMessage);
    EXPECT_FALSE(QGuiApplication::overrideCursor());
}

TEST_F(FrameTest, NextPaneMovesTheFocusBetweenViewAndPanel)
{
    CMainFrame& f = makeFrame();
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f, kWindowWaitMs));
    // Focus starts in the view so the two pane commands can be checked in sequence.
    f.glView->setFocus();
    QCoreApplication::processEvents();
    ASSERT_TRUE(f.glView->hasFocus());
    f.executeCommand(ID_NEXT_PANE);
    // The focus moves to some widget inside the panel, not necessarily the panel itself.
    EXPECT_TRUE(f.mainPanel->isAncestorOf(QApplication::focusWidget()));
    f.executeCommand(ID_PREV_PANE);
    EXPECT_TRUE(f.glView->hasFocus());
}

// ---- Scene Info, About, disclaimer ----------------------------------------------------------

TEST_F(FrameTest, SceneInfoWindowIsHiddenUntilAskedFor)
{
    CMainFrame& f = makeFrame();
    ASSERT_TRUE(f.sceneInfoDialog);
    EXPECT_FALSE(f.sceneInfoDialog->isVisible());
    loadBox();
    const QString loadStatistics = f.sceneInfoDialog->text();
    runSmall();
    // Statistics reach the window even while it is hidden, so showing it later needs no new run.
    EXPECT_NE(f.sceneInfoDialog->text(), loadStatistics) << "the run's statistics reach the window while hidden";
    f.executeCommand(ID_WINDOWS_SCENEINFO);
    EXPECT_TRUE(f.sceneInfoDialog->isVisible());
    // A new load replaces the run's statistics by its own.
    loadBox();
    // Loading the same box again gives exactly the text of the first load.
    EXPECT_EQ(f.sceneInfoDialog->text(), loadStatistics);
}

TEST_F(FrameTest, AboutShowsTheAcknowledgements)
{
    CMainFrame& f = makeFrame();
    QString shown;
    // Accepts any modal dialog and keeps the text of the About dialog, if one is shown.
    script.modalAnswer = [&](QDialog& dialog) {
        if (auto* about = qobject_cast<AboutDialog*>(&dialog))
            shown = about->text();
        return static_cast<int>(QDialog::Accepted);
    };
    f.executeCommand(ID_APP_ABOUT);
    EXPECT_EQ(shown, acknowledgementsText());
}

TEST_F(FrameTest, DeclinedDisclaimerStoresNothingAndShowsAgain)
{
    // Two starts in a row with no stored settings. The default modal answer declines the
    // disclaimer, so each start stops with exit code 0.
    for (int round = 0; round < 2; ++round) {
        CMorvendilMFCApp app;
        EXPECT_FALSE(app.InitInstance({QStringLiteral("morvendil")}));
        EXPECT_EQ(app.exitCode(), 0);
        // The script keeps its record across rounds, so after round n it holds n disclaimer
        // entries.
        EXPECT_EQ(script.modalDialogs, std::vector<std::string>(round + 1, "DisclaimerDialog"));
        app.ExitInstance();
        // Declining writes nothing, which is why the disclaimer appears again at the next start.
        EXPECT_TRUE(profile.keys().isEmpty());
    }
}

TEST_F(FrameTest, AcceptedDisclaimerIsNotShownAfterTheFirstExit)
{
    // Every modal dialog is accepted, the disclaimer included.
    script.modalAnswer = [](QDialog&) { return static_cast<int>(QDialog::Accepted); };
    {
        CMorvendilMFCApp app;
        ASSERT_TRUE(app.InitInstance({QStringLiteral("morvendil")}));
        EXPECT_EQ(app.mainFrame()->windowTitle(), QStringLiteral("Untitled - Morvendil"));
        EXPECT_EQ(script.modalDialogs.size(), 1u);
        EXPECT_TRUE(app.mainFrame()->close());
        app.ExitInstance();
    }
    // The orderly close stored a use count, which the next start uses to skip the disclaimer.
    EXPECT_EQ(profile.stored("NumUses").toInt(), 1);
    {
        CMorvendilMFCApp app;
        ASSERT_TRUE(app.InitInstance({QStringLiteral("morvendil")}));
        EXPECT_EQ(script.modalDialogs.size(), 1u) << "no disclaimer after an orderly exit";
        app.ExitInstance();
    }
}

TEST_F(FrameTest, FileOnTheCommandLineIsLoadedLikeOpen)
{
    // A use count already stored, so the start needs no disclaimer answer.
    profile.store("NumUses", 3);
    {
        CMorvendilMFCApp app;
        // The second argument is the model to load at start.
        ASSERT_TRUE(app.InitInstance({QStringLiteral("morvendil"), testDataPath(kBox)}));
        CMainFrame& f = *app.mainFrame();
        EXPECT_EQ(f.windowTitle(), QStringLiteral("box.iv - Morvendil"));
        ASSERT_TRUE(f.scene);
        EXPECT_EQ(fs::path(f.scene->getFileName()), fs::path(testDataPath(kBox).toStdString()));
        ASSERT_TRUE(f.glView->getView());
        EXPECT_EQ(f.glView->getView()->getScene(), f.scene);
        EXPECT_TRUE(script.messages.empty());
        app.ExitInstance();
    }
    // A relative name is reported as File > Open would report it: in full.
    const QString missing = QStringLiteral("no-such-model.iv");
    {
        CMorvendilMFCApp app;
        ASSERT_TRUE(app.InitInstance({QStringLiteral("morvendil"), missing}));
        EXPECT_EQ(app.mainFrame()->windowTitle(), QStringLiteral("Untitled - Morvendil"));
        EXPECT_FALSE(app.mainFrame()->scene);
        ASSERT_EQ(script.messages.size(), 1u);
        // The relative name is reported as an absolute path against the current folder, followed
        // by the reason on its own line.
        EXPECT_EQ(script.messages[0].text, QStringLiteral("Error opening file \"") +
                                               QDir::current().absoluteFilePath(missing) +
                                               QStringLiteral("\"\ncannot be opened (No such file or directory)"));
        EXPECT_EQ(script.messages[0].caption, QStringLiteral("File Error"));
        app.ExitInstance();
    }
}
