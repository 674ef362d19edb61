#include "app/MainFrame.h"

#include <algorithm>
#include <utility>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QWindow>

#include "app/Application.h"
#include "app/MainPanel.h"
#include "app/OpenGLView.h"
#include "app/ReconstructionProgressCallback.h"
#include "app/Resources.h"
#include "app/SceneInfoDialog.h"
#include "app/ShellApplication.h"
#include "app/ShellServices.h"
#include "app/WindowPlacement.h"
#include "controller/Morvendix.h"
#include "core/CompactMesh.h"
#include "core/TraceStream.h"
#include "pipeline/MorvendixScene.h"
#include "pipeline/StageRun.h"
#include "viewer/MorvendixView.h"

namespace {

constexpr int kMaxUses = 32000;

QString settingsSection()
{
    return QString::fromLatin1(kSettingsSection);
}

int readSetting(const char* name, int defaultValue)
{
    return getProfileInt(settingsSection(), QString::fromLatin1(name), defaultValue);
}

bool hasSetting(const char* name)
{
    return hasProfileValue(settingsSection(), QString::fromLatin1(name));
}

void writeSetting(const char* name, int value)
{
    writeProfileInt(settingsSection(), QString::fromLatin1(name), value);
}

// The show state of a window placement: normal 1, minimised 2, maximised 3.
int showCommand(const QWidget& window)
{
    if (window.isMinimized()) return 2;
    if (window.isMaximized()) return 3;
    return 1;
}

// The directory and the file name of a chosen file joined into its path.
QString joinPath(const QString& directory, const QString& fileName)
{
    if (directory.endsWith(QLatin1Char('/')))
        return directory + fileName;
    return directory + QLatin1Char('/') + fileName;
}

std::string localPath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// The wait cursor over every window of the program while it exists: loading
// and writing block the window and show no progress window.
class BusyCursor {
public:
    BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace

SplitPath splitChosenPath(const QString& fullPath)
{
    const qsizetype slash = fullPath.lastIndexOf(QLatin1Char('/'));
    SplitPath split;
    split.fileName = slash < 0 ? fullPath : fullPath.mid(slash + 1);
    split.directory = slash < 0 ? QString() : fullPath.left(slash + 1);
    // One trailing separator goes, except for the root folder itself, which
    // would otherwise become no folder at all (a relative path).
    if (split.directory.size() > 1 && split.directory.endsWith(QLatin1Char('/')))
        split.directory.chop(1);
    return split;
}

// ---- Construction ---------------------------------------------------------------------

CMainFrame::CMainFrame()
{
    // The owner is kept for the life of the process; the stream it opens is
    // the process-wide trace log.
    static TraceLogOwner* traceLogOwner = new TraceLogOwner();
    traceLogOwner->open();

    sceneInfoOutput = new SceneInfoDialogOutput([this]() { return sceneInfoDialog; });
    gSceneInfoSink = sceneInfoOutput;

    Morvendix::instance()->init();

    if (ShellApplication* application = ShellApplication::instance())
        connect(application, &ShellApplication::shortOfMemory, this, &CMainFrame::reportShortOfMemory);
}

CMainFrame::~CMainFrame()
{
    if (Morvendix::hasInstance()) {
        Morvendix::instance()->freeData();
        Morvendix::instance()->quit();
    }
    // The receiver reaches the Scene Info window through this frame: it must
    // not outlive it.
    if (gSceneInfoSink == sceneInfoOutput)
        delete sceneInfoOutput;
    sceneInfoOutput = nullptr;
    scene = nullptr;
}

bool CMainFrame::create()
{
    return PreCreateWindow() && OnCreate() == 0 && OnCreateClient();
}

bool CMainFrame::PreCreateWindow()
{
    const int storedUses = readSetting("NumUses", 0);
    numUses = std::clamp(storedUses, 0, kMaxUses);
    exportSettings.fileFormat = std::clamp(readSetting("FileFormat", 1), 0, 2);
    exportSettings.textureFormat = std::clamp(readSetting("TextureFormat", 0), 0, 2);
    exportSettings.writeNormals = readSetting("WriteNormals", 1) != 0;

    // The stored placement counts only where the user can still see it.
    StoredWindowPlacement stored;
    if (hasSetting("LeftWinCoord") && hasSetting("TopWinCoord"))
        stored.position = QPoint(readSetting("LeftWinCoord", 0), readSetting("TopWinCoord", 0));
    if (hasSetting("WinWidth") && hasSetting("WinHeight"))
        stored.size = QSize(std::clamp(readSetting("WinWidth", 0), 100, 10000),
                            std::clamp(readSetting("WinHeight", 0), 100, 10000));
    // The placement is the window's inside, without the window manager's
    // frame, as it is written at close: a frame position read back as the
    // inside's would move the window by the title bar on every start.
    const QRect placement = chooseWindowGeometry(stored, availableScreenAreas());
    setGeometry(placement);
    storedMaximized = readSetting("ShowCmd", 1) == 3;
    return true;
}

void CMainFrame::showAsStored()
{
    if (storedMaximized)
        showMaximized();
    else
        show();
}

int CMainFrame::OnCreate()
{
    setWindowTitle(loadString(AFX_IDS_UNTITLED) + QStringLiteral(" - ") + documentStringField(0));
    buildActions();
    buildMenus();

    toolBar = new QToolBar(this);
    toolBar->setObjectName(QStringLiteral("toolBar"));
    toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    for (const ToolBarEntry& entry : toolBarTable()) {
        if (entry.command == 0)
            toolBar->addSeparator();
        else
            toolBar->addAction(action(entry.command));
    }
    addToolBar(Qt::TopToolBarArea, toolBar);

    // The empty dialog bar: the second band beside the tool bar.
    dialogBar = new QToolBar(this);
    dialogBar->setObjectName(QStringLiteral("dialogBar"));
    auto* dialogBarBody = new QWidget(dialogBar);
    const QFontMetrics metrics(font());
    dialogBarBody->setFixedSize(330 * metrics.averageCharWidth() / 4, 16 * metrics.height() / 8);
    dialogBar->addWidget(dialogBarBody);
    addToolBar(Qt::TopToolBarArea, dialogBar);
    // Both bars stay where they are: no moving, no tearing off, and no menu
    // of bars on a right click (View > Toolbar shows and hides the tool bar).
    toolBar->setWindowTitle(QStringLiteral("Toolbar"));
    dialogBar->setWindowTitle(QStringLiteral("Dialog Bar"));
    for (QToolBar* bar : {toolBar, dialogBar}) {
        bar->setMovable(false);
        bar->setFloatable(false);
        bar->setContextMenuPolicy(Qt::PreventContextMenu);
    }

    statusBar = new QStatusBar(this);
    myIdleText = loadString(AFX_IDS_IDLEMESSAGE);
    for (int indicator : {ID_INDICATOR_CAPS, ID_INDICATOR_NUM, ID_INDICATOR_SCRL}) {
        auto* label = new QLabel(loadString(indicator), statusBar);
        label->setObjectName(QStringLiteral("indicator%1").arg(indicator));
        label->setEnabled(false);  // the lock state is not known to the shell
        statusBar->addPermanentWidget(label);
    }
    updateSaveCommands();
    setStatusBar(statusBar);
    statusBar->showMessage(myIdleText);
    // The idle text returns whenever a prompt ends, except while a menu is
    // open: an item without a prompt shows an empty message pane there.
    connect(statusBar, &QStatusBar::messageChanged, this, [this](const QString& message) {
        if (message.isEmpty() && statusBar && !QApplication::activePopupWidget())
            statusBar->showMessage(myIdleText);
    });
    return 0;
}

bool CMainFrame::OnCreateClient()
{
    splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("splitter"));
    splitter->setChildrenCollapsible(true);
    setCentralWidget(splitter);

    glView = new COpenGLView(splitter);
    glView->setFocusPolicy(Qt::ClickFocus);
    // Not from inside the paint: the message box runs an event loop.
    connect(glView, &COpenGLView::drawingShortOfMemory, this, &CMainFrame::reportShortOfMemory, Qt::QueuedConnection);
    // The panel form scrolls when its column is smaller than the form.
    auto* panelColumn = new QScrollArea(splitter);
    panelColumn->setObjectName(QStringLiteral("panelColumn"));
    panelColumn->setFrameShape(QFrame::NoFrame);
    panelColumn->setWidgetResizable(true);
    panelColumn->setMinimumWidth(0);
    mainPanel = new CMainPanel(panelColumn);
    panelColumn->setWidget(mainPanel);
    splitter->addWidget(glView);
    splitter->addWidget(panelColumn);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);
    splitter->installEventFilter(this);

    mainPanel->setMainFrame([this](int resolution, int quality, int precision, bool simplify,
                                   float simplifyTolerance, int textureQuality, int textureSize, int samplingRate,
                                   bool shadows) {
        runPipeline(resolution, quality, precision, simplify, simplifyTolerance, textureQuality, textureSize,
                    samplingRate, shadows);
    });
    splitterReady = true;
    layoutPanes();

    if (!sceneInfoDialog) {
        sceneInfoDialog = new SceneInfoDialog(this);
        sceneInfoDialog->hide();
    }
    return true;
}

// The panel keeps its 312 pixels; the 3D window gets the rest.
void CMainFrame::layoutPanes()
{
    if (!splitterReady || isMinimized())
        return;
    const int available = splitter->width() - splitter->handleWidth();
    splitter->setSizes({std::max(0, available - kPanelColumnWidth), kPanelColumnWidth});
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == splitter && event->type() == QEvent::Resize)
        layoutPanes();
    return QMainWindow::eventFilter(watched, event);
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    if (busy) {
        event->ignore();
        return;
    }
    DestroyWindow();
    event->accept();
}

void CMainFrame::keyPressEvent(QKeyEvent* event)
{
    // Without a result to save the Save commands are disabled and their keys
    // arrive here: the user is told why nothing is written.
    for (int id : {ID_FILE_SAVERECONSTRUCTED, ID_FILE_SAVERECONSTRUCTEDAS}) {
        QAction* save = action(id);
        if (save && !save->isEnabled() && save->shortcuts().contains(QKeySequence(event->keyCombination()))) {
            event->accept();
            executeCommand(id);
            return;
        }
    }
    QMainWindow::keyPressEvent(event);
}

bool CMainFrame::DestroyWindow()
{
    // The normal (not maximised) placement of the inside of the window.
    const QRect normal = isMaximized() || isMinimized() ? normalGeometry() : geometry();
    const QPoint position = normal.topLeft();
    if (numUses < kMaxUses)
        ++numUses;
    writeSetting("NumUses", numUses);
    writeSetting("FileFormat", exportSettings.fileFormat);
    writeSetting("TextureFormat", exportSettings.textureFormat);
    writeSetting("WriteNormals", exportSettings.writeNormals ? 1 : 0);
    writeSetting("LeftWinCoord", position.x());
    writeSetting("TopWinCoord", position.y());
    writeSetting("WinWidth", normal.width());
    writeSetting("WinHeight", normal.height());
    writeSetting("ShowCmd", showCommand(*this));
    return true;
}

// ---- Actions and menus ------------------------------------------------------------------

QAction* CMainFrame::action(int id) const
{
    auto found = myActions.find(id);
    return found == myActions.end() ? nullptr : found->second;
}

void CMainFrame::buildActions()
{
    auto make = [this](int id) {
        if (action(id))
            return action(id);
        auto* a = new QAction(this);
        a->setData(id);
        a->setObjectName(QStringLiteral("command%1").arg(id));
        a->setStatusTip(commandPrompt(id));
        a->setEnabled(!isUnhandledCommand(id));
        connect(a, &QAction::triggered, this, [this, id]() { executeCommand(id); });
        // Keys work wherever the focus is in this window, with or without a menu item.
        addAction(a);
        myActions[id] = a;
        return a;
    };
    for (const MenuEntry& entry : mainMenuTable()) {
        if (entry.depth == 0 || !entry.text || entry.command == 0)
            continue;
        QAction* a = make(entry.command);
        a->setText(QString::fromUtf8(entry.text));
        if (entry.disabled)
            a->setEnabled(false);
    }
    for (const ToolBarEntry& entry : toolBarTable()) {
        if (entry.command == 0)
            continue;
        QAction* a = make(entry.command);
        // The button's face; the menu keeps the item's own text.
        a->setIconText(entry.label && *entry.label ? QString::fromUtf8(entry.label) : QStringLiteral(" "));
    }
    std::map<int, QList<QKeySequence>> keys;
    for (const AcceleratorEntry& entry : acceleratorTable())
        keys[entry.command].append(QKeySequence(entry.key));
    for (auto& [id, sequences] : keys) {
        QAction* a = make(id);
        a->setShortcuts(sequences);
        a->setShortcutContext(Qt::WindowShortcut);
    }
    for (int id : {ID_VIEW_SIDEBYSIDE, ID_VIEW_ORIGINALOVERRECONSTRUCTED, ID_VIEW_RECONSTRUCTEDOVERORIGINAL,
                   ID_VIEW_ORIGINALONLY, ID_VIEW_RECONSTRUCTEDONLY, ID_RENDERMODE_WIREFRAME,
                   ID_RENDERMODE_VISIBLEEDGES, ID_RENDERMODE_FLAT, ID_RENDERMODE_SHOWNORMALS,
                   ID_RENDERMODE_CULLBACKFACES, ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR})
        action(id)->setCheckable(true);
    if (QAction* tip = action(ID_APP_EXIT))
        tip->setToolTip(commandToolTip(ID_APP_EXIT));
    if (QAction* tip = action(ID_FILE_PRINT))
        tip->setToolTip(commandToolTip(ID_FILE_PRINT));
}

void CMainFrame::buildMenus()
{
    QMenu* menu = nullptr;
    QMenu* submenu = nullptr;
    for (const MenuEntry& entry : mainMenuTable()) {
        if (entry.depth == 0) {
            menu = menuBar()->addMenu(QString::fromUtf8(entry.text));
            submenu = nullptr;
            connect(menu, &QMenu::aboutToShow, this, [this, menu]() { updateMenuChecks(menu); });
            connect(menu, &QMenu::aboutToHide, this, [this]() {
                if (statusBar) statusBar->showMessage(myIdleText);
            });
            continue;
        }
        if (entry.depth == 1 && entry.text && entry.command == 0) {
            submenu = menu->addMenu(QString::fromUtf8(entry.text));
            connect(submenu, &QMenu::aboutToShow, this, [this, submenu]() { updateMenuChecks(submenu); });
            continue;
        }
        QMenu* target = entry.depth == 2 ? submenu : menu;
        if (!entry.text)
            target->addSeparator();
        else
            target->addAction(action(entry.command));
    }
}

void CMainFrame::updateMenuChecks(QMenu* menu)
{
    for (QAction* a : menu->actions()) {
        if (a->isCheckable())
            a->setChecked(isCommandChecked(a->data().toInt()));
    }
}

RefPointer<MorvendixView> CMainFrame::currentView() const
{
    return glView ? glView->getView() : RefPointer<MorvendixView>();
}

bool CMainFrame::isCommandChecked(int id) const
{
    switch (id) {
    case ID_VIEW_TOOLBAR: return toolBar && toolBar->isVisibleTo(const_cast<CMainFrame*>(this));
    case ID_VIEW_STATUS_BAR: return statusBar && statusBar->isVisibleTo(const_cast<CMainFrame*>(this));
    default: break;
    }
    const RefPointer<MorvendixView> view = currentView();
    if (!view)
        return false;
    switch (id) {
    case ID_VIEW_SIDEBYSIDE: return view->_viewMode == 0;
    case ID_VIEW_ORIGINALOVERRECONSTRUCTED: return view->_viewMode == 1;
    case ID_VIEW_RECONSTRUCTEDOVERORIGINAL: return view->_viewMode == 2;
    case ID_VIEW_ORIGINALONLY: return view->_viewMode == 3;
    case ID_VIEW_RECONSTRUCTEDONLY: return view->_viewMode == 4;
    case ID_RENDERMODE_WIREFRAME: return view->_renderMode == 0;
    case ID_RENDERMODE_VISIBLEEDGES: return view->_renderMode == 1;
    case ID_RENDERMODE_FLAT: return view->_renderMode == 2;
    case ID_RENDERMODE_SHOWNORMALS: return view->_normalsEnabled;
    case ID_RENDERMODE_CULLBACKFACES: return view->_cullingEnabled;
    default: return false;
    }
}

void CMainFrame::executeCommand(int id)
{
    switch (id) {
    case ID_FILE_OPENMODEL: OnOpenModel(); break;
    case ID_FILE_SAVERECONSTRUCTED: OnSaveReconstructed(); break;
    case ID_FILE_SAVERECONSTRUCTEDAS: OnSaveReconstructedAs(); break;
    case ID_APP_EXIT: OnExit(); break;
    case ID_WINDOWS_SCENEINFO: OnSceneInfo(); break;
    case ID_CAMERA_HOME: OnCameraHome(); break;
    case ID_CAMERA_VIEWALL: OnCameraViewAll(); break;
    case ID_VIEW_SIDEBYSIDE: OnViewMode(0); break;
    case ID_VIEW_ORIGINALOVERRECONSTRUCTED: OnViewMode(1); break;
    case ID_VIEW_RECONSTRUCTEDOVERORIGINAL: OnViewMode(2); break;
    case ID_VIEW_ORIGINALONLY: OnViewMode(3); break;
    case ID_VIEW_RECONSTRUCTEDONLY: OnViewMode(4); break;
    case ID_RENDERMODE_WIREFRAME: OnRenderMode(0); break;
    case ID_RENDERMODE_VISIBLEEDGES: OnRenderMode(1); break;
    case ID_RENDERMODE_FLAT: OnRenderMode(2); break;
    case ID_VIEW_TEXTURE: OnViewTexture(); break;
    case ID_RENDERMODE_SHOWNORMALS: OnShowNormals(); break;
    case ID_RENDERMODE_CULLBACKFACES: OnCullBackFaces(); break;
    case ID_VIEW_TOOLBAR:
        // The empty dialog bar beside the tool bar goes with it: alone it
        // would keep the band, empty, above the 3D window.
        if (toolBar) {
            const bool show = !toolBar->isVisibleTo(this);
            toolBar->setVisible(show);
            if (dialogBar) dialogBar->setVisible(show);
        }
        break;
    case ID_VIEW_STATUS_BAR:
        if (statusBar) statusBar->setVisible(!statusBar->isVisibleTo(this));
        break;
    case ID_NEXT_PANE: OnNextPane(true); break;
    case ID_PREV_PANE: OnNextPane(false); break;
    case ID_FILE_PRINT:
        if (glView) glView->print();
        break;
    case ID_APP_ABOUT: theApp.OnAppAbout(); break;
    default: break;  // commands nothing handles
    }
}

void CMainFrame::repaintView()
{
    if (glView)
        glView->update();
}

// ---- Pipeline driver -------------------------------------------------------------------

void CMainFrame::runPipeline(int resolution, int quality, int precision, bool simplify, float simplifyTolerance,
                             int textureQuality, int textureSize, int samplingRate, bool shadows)
{
    if (busy)
        return;
    const RefPointer<MorvendixView> view = currentView();
    if (!view)
        return;
    const RefPointer<MorvendixScene> runScene = view->getScene();
    if (!runScene)
        return;
    busy = true;

    RefPointer<ReconstructionProgressCallback> callback(new ReconstructionProgressCallback(this));
    runScene->setProgressCallback(RefPointer<ProgressCallback>(callback.get()));

    // Each stage's result is shown as soon as it exists; the next progress
    // report paints it. The bake's result is shown by the repaint below.
    class RepaintAfterStages : public StageHook {
    public:
        explicit RepaintAfterStages(CMainFrame& frame) : myFrame(frame) {}
        void stageDone(Stage stage, bool) override
        {
            if (stage != Stage::Texture)
                myFrame.repaintView();
        }

    private:
        CMainFrame& myFrame;
    } repaint(*this);
    StageSettings settings;
    settings.resolution = resolution;
    settings.quality = quality;
    settings.precision = precision;
    settings.simplification = simplify;
    settings.tolerance = simplifyTolerance;
    settings.textureQuality = textureQuality;
    settings.textureSize = textureSize;
    settings.samplingRate = samplingRate;
    settings.shadows = shadows;
    const StageRunResult result = runStages(*runScene, settings, &repaint);

    const bool cancelled = callback->dialog() && callback->dialog()->cancelled;
    callback->stop();
    runScene->setProgressCallback(nullptr);
    // What a cancelled run left stays on screen, but only a completed run
    // may replace a saved file.
    saveableResult = result.completed && runScene == scene;
    repaintView();
    busy = false;
    updateSaveCommands();
    const RefPointer<CompactMesh> output = runScene->getOutputMesh();
    const bool noSurface = !cancelled && !result.outOfMemory && (!output || output->numValidTriangles() == 0);
    myLastRunGaveNoSurface = noSurface && runScene == scene;
    if (result.outOfMemory || std::exchange(myShortOfMemoryPending, false))
        showShortOfMemory();
    else if (noSurface)
        messageBox(this, loadString(IDS_RUN_NO_SURFACE), loadString(AFX_IDS_APP_TITLE), QMessageBox::Ok,
                   QMessageBox::Warning);
}

void CMainFrame::reportShortOfMemory()
{
    if (busy)
        myShortOfMemoryPending = true;
    else
        showShortOfMemory();
}

void CMainFrame::showShortOfMemory()
{
    // The box's own event loop repaints the window beneath it, which may run
    // short again.
    if (myShowingShortOfMemory)
        return;
    myShowingShortOfMemory = true;
    myShortOfMemoryPending = false;
    messageBox(this, loadString(IDS_RUN_OUT_OF_MEMORY), loadString(AFX_IDS_APP_TITLE), QMessageBox::Ok,
               QMessageBox::Critical);
    myShowingShortOfMemory = false;
}

// ---- Loading and saving ------------------------------------------------------------------

void CMainFrame::loadModel(const QString& path)
{
    if (busy)
        return;
    // The new file goes into a scene of its own: until it has loaded, the
    // model on screen, its results and its statistics stay as they are.
    const std::string previousStatistics = sceneInfoOutput ? sceneInfoOutput->text() : std::string();
    RefPointer<MorvendixScene> loaded = makeScene ? makeScene() : RefPointer<MorvendixScene>();
    if (!loaded)
        loaded = new MorvendixScene();
    bool ok = false;
    {
        const BusyCursor waiting;
        // What the paint below handles (a close request among it) must not
        // start another command.
        struct BusyWhileLoading {
            explicit BusyWhileLoading(bool& flag) : myFlag(flag) { myFlag = true; }
            ~BusyWhileLoading() { myFlag = false; }
            bool& myFlag;
        } loading(busy);
        // Reading blocks the window for as long as it takes: it shows itself
        // whole, with the wait cursor, before that, not the picture of the
        // Open dialog that just closed over it.
        paintBeforeBlocking(*this);
        ok = loaded->readInventorScene(localPath(path));
    }
    if (!ok) {
        // Reading reports statistics as it goes; the old model's come back.
        if (sceneInfoOutput)
            sceneInfoOutput->setText(previousStatistics);
        myShortOfMemoryPending = false;
        if (loaded->myOutOfMemory)
            messageBox(this, formatMessageOne(loadString(IDS_LOAD_OUT_OF_MEMORY), path),
                       loadString(AFX_IDS_APP_TITLE), QMessageBox::Ok, QMessageBox::Critical);
        else
            messageBox(this, formatMessageOne(loadString(IDS_ERROR_OPENING), path) + loadFailureReason(*loaded, path),
                       loadString(IDS_FILE_ERROR), QMessageBox::Ok, QMessageBox::Critical);
        return;
    }
    if (std::exchange(myShortOfMemoryPending, false))
        showShortOfMemory();

    const RefPointer<MorvendixScene> previous = scene;
    Morvendix::instance()->setScene(loaded);
    scene = loaded;
    saveableResult = false;
    myLastRunGaveNoSurface = false;
    lastSaveFileName.clear();
    lastSaveDirectory.clear();
    RefPointer<MorvendixView> view(new MorvendixView());
    view->setScene(scene);
    if (glView)
        glView->setView(view);
    if (previous)
        previous->releaseData();
    setWindowTitle(QFileInfo(path).fileName() + QStringLiteral(" - ") + documentStringField(0));
    updateSaveCommands();
    repaintView();
    // What the library could not read (an included file, a texture image)
    // is missing from the model on screen: said once, the model stays.
    const QString leftOut = QString::fromLocal8Bit(scene->loadWarnings());
    if (!leftOut.isEmpty())
        messageBox(this, formatMessageOne(loadString(IDS_LOAD_LEFT_OUT), path) + QStringLiteral("\n") + leftOut,
                   loadString(AFX_IDS_APP_TITLE), QMessageBox::Ok, QMessageBox::Warning);
}

QString CMainFrame::loadFailureReason(const MorvendixScene& failed, const QString& path) const
{
    // The first line names the file already; a reason about the file itself
    // need not name it again, one about an included file or image does.
    QString reason = QString::fromLocal8Bit(failed.loadFailure());
    const QString prefix = path + QStringLiteral(": ");
    reason.replace(QStringLiteral("\n") + prefix, QStringLiteral("\n"));
    if (reason.startsWith(prefix))
        reason.remove(0, prefix.size());
    return reason.isEmpty() ? QString() : QStringLiteral("\n") + reason;
}

bool CMainFrame::hasOutputToSave()
{
    if (scene && saveableResult && scene->getOutputMesh())
        return true;
    messageBox(this, loadString(myLastRunGaveNoSurface ? IDS_RUN_NO_SURFACE : IDS_NOTHING_TO_SAVE),
               loadString(AFX_IDS_APP_TITLE), QMessageBox::Ok, QMessageBox::Information);
    return false;
}

void CMainFrame::updateSaveCommands()
{
    const bool canSave = scene && saveableResult && scene->getOutputMesh();
    for (int id : {ID_FILE_SAVERECONSTRUCTED, ID_FILE_SAVERECONSTRUCTEDAS})
        if (QAction* save = action(id))
            save->setEnabled(canSave);
}

void CMainFrame::saveModel(const QString& directory, const QString& fileName)
{
    if (busy)
        return;
    if (!hasOutputToSave())
        return;
    bool ok = false;
    {
        const BusyCursor waiting;
        ok = scene->saveX3DScene(localPath(directory), localPath(fileName), exportSettings.fileFormat + 1,
                                 exportSettings.textureFormat, exportSettings.writeNormals);
    }
    if (ok) {
        lastSaveDirectory = directory;
        lastSaveFileName = fileName;
    } else {
        // The first line names the file alone; the line under it the full
        // path of the file that failed (the model's or its image's) and why.
        const QString reason = QString::fromLocal8Bit(scene->saveFailure());
        messageBox(this,
                   formatMessageOne(loadString(IDS_ERROR_WRITING), fileName) +
                       (reason.isEmpty() ? QString() : QStringLiteral("\n") + reason),
                   loadString(IDS_FILE_ERROR), QMessageBox::Ok, QMessageBox::Critical);
    }
}

QString CMainFrame::buildFileFilter(bool open) const
{
    const QChar nul(u'\0');
    QString filter;
    auto addPair = [&](int description, int pattern) {
        filter += loadString(description) + nul + loadString(pattern) + nul;
    };
    if (open) {
        addPair(IDS_FILTER_OPEN, IDS_FILTER_OPEN_PATTERN);
    } else {
        switch (exportSettings.fileFormat) {
        case 0: addPair(IDS_FILTER_INVENTOR, IDS_FILTER_INVENTOR_PATTERN); break;
        case 1: addPair(IDS_FILTER_VRML, IDS_FILTER_VRML_PATTERN); break;
        case 2: addPair(IDS_FILTER_X3D, IDS_FILTER_X3D_PATTERN); break;
        default: break;
        }
    }
    addPair(IDS_FILTER_ALL, IDS_FILTER_ALL_PATTERN);
    return filter + nul;
}

bool CMainFrame::runFileDialog(QString& directory, QString& fileName, int titleId, int extraFlags, bool open)
{
    FileDialogRequest request{this, loadString(titleId), qtNameFilters(buildFileFilter(open)), open,
                              (extraFlags & OFN_FILEMUSTEXIST) != 0};
    const FileDialogResult result = ::runFileDialog(request);
    const SplitPath split = splitChosenPath(result.path);
    directory = split.directory;
    fileName = split.fileName;
    return result.ok;
}

bool CMainFrame::runExportSettingsDialog(bool fileFormatChoosable)
{
    if (busy)
        return false;
    ExportSettingsDialog dialog(this);
    dialog.setSettings(exportSettings);
    dialog.enableFileFormat(fileFormatChoosable);
    const int result = runModal(dialog);
    if (result == -1) {
        frameworkMessageBox(this, QStringLiteral("Dialog box could not be created!"));
        return false;
    }
    if (result != QDialog::Accepted)
        return false;
    dialog.getSettings(exportSettings);
    return true;
}

// ---- Commands --------------------------------------------------------------------------

void CMainFrame::OnOpenModel()
{
    if (busy)
        return;
    QString directory, fileName;
    if (runFileDialog(directory, fileName, AFX_IDS_OPENFILE, OFN_FILEMUSTEXIST, true))
        loadModel(joinPath(directory, fileName));
}

void CMainFrame::OnSaveReconstructedAs()
{
    if (busy || !hasOutputToSave())
        return;
    if (!runExportSettingsDialog(true))
        return;
    QString directory, fileName;
    if (runFileDialog(directory, fileName, AFX_IDS_SAVEFILE, 0, false))
        saveModel(directory, fileName);
}

void CMainFrame::OnSaveReconstructed()
{
    if (busy || !hasOutputToSave())
        return;
    if (lastSaveFileName.isEmpty()) {
        OnSaveReconstructedAs();
        return;
    }
    if (runExportSettingsDialog(false))
        saveModel(lastSaveDirectory, lastSaveFileName);
}

void CMainFrame::OnExit()
{
    if (busy)
        return;
    if (messageBox(this, loadString(IDS_EXIT_QUESTION), loadString(IDS_EXIT_CAPTION),
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::NoIcon) == QMessageBox::Yes)
        close();
}

void CMainFrame::OnSceneInfo()
{
    if (!sceneInfoDialog) {
        sceneInfoDialog = new SceneInfoDialog(nullptr);
    }
    sceneInfoDialog->show();
    sceneInfoDialog->raise();
    sceneInfoDialog->activateWindow();
    sceneInfoDialog->setFocus();
}

void CMainFrame::OnCameraHome()
{
    if (const RefPointer<MorvendixView> view = currentView()) {
        view->homeView();
        repaintView();
    }
}

void CMainFrame::OnCameraViewAll()
{
    if (const RefPointer<MorvendixView> view = currentView()) {
        view->viewAll();
        repaintView();
    }
}

void CMainFrame::OnViewMode(int mode)
{
    if (const RefPointer<MorvendixView> view = currentView()) {
        view->setViewMode(static_cast<ViewMode>(mode));
        repaintView();
    }
}

void CMainFrame::OnRenderMode(int mode)
{
    const RefPointer<MorvendixView> view = currentView();
    if (!view || view->_renderMode == mode)
        return;
    view->setRenderMode(static_cast<RenderMode>(mode));
    repaintView();
}

void CMainFrame::OnViewTexture()
{
    if (const RefPointer<MorvendixView> view = currentView()) {
        view->enableTexture(!view->_textureEnabled);
        repaintView();
    }
}

void CMainFrame::OnShowNormals()
{
    if (const RefPointer<MorvendixView> view = currentView()) {
        view->enableNormals(!view->_normalsEnabled);
        repaintView();
    }
}

void CMainFrame::OnCullBackFaces()
{
    if (const RefPointer<MorvendixView> view = currentView()) {
        view->enableCulling(!view->_cullingEnabled);
        repaintView();
    }
}

void CMainFrame::OnNextPane(bool forward)
{
    if (!glView || !mainPanel)
        return;
    // Two panes: next and previous both move to the other one.
    (void)forward;
    if (glView->hasFocus()) {
        // The panel's first control that takes the keyboard focus.
        QWidget* next = mainPanel->nextInFocusChain();
        while (next && next != mainPanel &&
               !(mainPanel->isAncestorOf(next) && (next->focusPolicy() & Qt::TabFocus) && next->isEnabled()))
            next = next->nextInFocusChain();
        (next && next != mainPanel ? next : mainPanel)->setFocus(Qt::TabFocusReason);
    } else
        glView->setFocus(Qt::OtherFocusReason);
}
