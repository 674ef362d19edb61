#pragma once
// The main window: tool bar, status bar, the 3D window and the control panel
// side by side (the panel in a column of 312 pixels), the hidden Scene Info
// window, the per-user settings, and every command of the program, including
// the pipeline driver that the panel's "Simplify" button calls.

#include <QMainWindow>
#include <QString>
#include <functional>
#include <map>

#include "app/ExportSettingsDialog.h"
#include "core/RefPointer.h"

class CMainPanel;
class COpenGLView;
class MorvendixScene;
class MorvendixView;
class QAction;
class QMenu;
class QSplitter;
class QStatusBar;
class QToolBar;
class SceneInfoDialog;
class SceneInfoDialogOutput;

// The extra file-dialog option of the Open command: the file must exist.
inline constexpr int OFN_FILEMUSTEXIST = 0x1000;

// Width of the control panel column in pixels.
inline constexpr int kPanelColumnWidth = 312;

// The section of the per-user profile that holds the program's values.
inline constexpr const char* kSettingsSection = "Settings";

// A full path cut into its folder (without a trailing '/') and its file name;
// joining folder, '/' and file name gives the path back.
struct SplitPath {
    QString directory;
    QString fileName;
};
SplitPath splitChosenPath(const QString& fullPath);

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    // Opens the trace log, registers the statistics receiver and initialises
    // the controller. The window itself is built by create().
    CMainFrame();
    ~CMainFrame() override;

    // Builds the window in the framework's order: PreCreateWindow (settings),
    // OnCreate (bars), OnCreateClient (splitter, 3D window, panel, Scene Info).
    // False when a part cannot be built.
    bool create();

    bool PreCreateWindow();
    // Shows the window as it was when the program last closed: at its normal
    // place, maximised when it was maximised.
    void showAsStored();
    int OnCreate();
    bool OnCreateClient();
    // Writes the settings; runs when an accepted close destroys the window.
    bool DestroyWindow();

    // ---- Pipeline driver, loading and saving ----
    // Runs the stages on the model shown; a run short of memory says so.
    void runPipeline(int resolution, int quality, int precision, bool simplify, float simplifyTolerance,
                     int textureQuality, int textureSize, int samplingRate, bool shadows);
    // Reads the file into a new scene and shows it; on failure everything
    // loaded before stays and the error is reported (a model that needed
    // more memory than could be had says so).
    void loadModel(const QString& path);
    void saveModel(const QString& directory, const QString& fileName);
    // Save and Save As are enabled exactly while there is a result to save.
    void updateSaveCommands();
    // The filter string ("description\0pattern\0...\0\0") of the open
    // or save dialog.
    QString buildFileFilter(bool open) const;
    bool runFileDialog(QString& directory, QString& fileName, int titleId, int extraFlags, bool open);
    bool runExportSettingsDialog(bool fileFormatChoosable);

    // ---- Commands ----
    void OnOpenModel();
    void OnSaveReconstructed();
    void OnSaveReconstructedAs();
    void OnExit();
    void OnSceneInfo();
    void OnCameraHome();
    void OnCameraViewAll();
    void OnViewMode(int mode);
    void OnRenderMode(int mode);
    void OnViewTexture();
    void OnShowNormals();
    void OnCullBackFaces();
    void OnNextPane(bool forward);

    // Runs the command `id` as its menu item, key or button would.
    void executeCommand(int id);
    // The menu-state handlers: whether the item of `id` is ticked now.
    bool isCommandChecked(int id) const;
    // Sets the ticks of the items of `menu` (when a menu opens).
    void updateMenuChecks(QMenu* menu);
    // The action of a command (null for an id the resources do not use).
    QAction* action(int id) const;
    // The viewer shown in the 3D window, or null.
    RefPointer<MorvendixView> currentView() const;

    // Repaint the 3D window at its next paint.
    void repaintView();

    // Memory ran out while a window was painted or an event handled: message
    // 305, once; during a run or a load, once it has ended (together with the
    // run's own).
    void reportShortOfMemory();

    // ---- Members ----
    QStatusBar* statusBar = nullptr;
    QToolBar* toolBar = nullptr;
    QToolBar* dialogBar = nullptr;
    QSplitter* splitter = nullptr;
    bool splitterReady = false;
    RefPointer<MorvendixScene> scene;
    COpenGLView* glView = nullptr;
    CMainPanel* mainPanel = nullptr;
    QString lastSaveDirectory;
    QString lastSaveFileName;
    SceneInfoDialog* sceneInfoDialog = nullptr;
    SceneInfoDialogOutput* sceneInfoOutput = nullptr;
    ExportSettings exportSettings{0, 0, true};
    int numUses = 0;
    bool busy = false;
    // The loaded model's last run did everything it asked for and gave at
    // least one triangle: only then is its output offered for saving (a
    // cancelled run or one short of memory may leave a partial output on
    // screen). A new model starts without one.
    bool saveableResult = false;
    // The window was maximised when the settings were written.
    bool storedMaximized = false;
    // Makes the empty scene that a load reads into (unset: a plain one).
    std::function<RefPointer<MorvendixScene>()> makeScene;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    void buildActions();
    void layoutPanes();
    // True with a result to save; otherwise says so in a message box.
    bool hasOutputToSave();

    // Message 305 unless it is on screen already.
    void showShortOfMemory();
    // What the last load failed for, in lines under message 301.
    QString loadFailureReason(const MorvendixScene& failed, const QString& path) const;

    std::map<int, QAction*> myActions;
    QString myIdleText;
    // The last run of the loaded model gave no triangle (not cancelled, not
    // short of memory): a save key says so instead of asking for a run.
    bool myLastRunGaveNoSurface = false;
    bool myShortOfMemoryPending = false;
    bool myShowingShortOfMemory = false;
};
