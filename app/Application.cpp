#include "app/Application.h"

#include <QApplication>
#include <QFileInfo>

#include "app/MainFrame.h"
#include "app/MainFrameDialogs.h"
#include "app/OpenGLView.h"
#include "app/Resources.h"
#include "app/ShellServices.h"

CMorvendilMFCApp theApp;

namespace {

// Whether the 3D window got its OpenGL context (made at its first paint).
bool openGLReady(CMainFrame& frame)
{
    if (!frame.glView)
        return false;
    if (!frame.glView->isValid())
        frame.glView->grabFramebuffer();
    return frame.glView->isValid();
}

}  // namespace

bool CMorvendilMFCDoc::OnNewDocument()
{
    myTitle = loadString(AFX_IDS_UNTITLED);
    myPath.clear();
    return true;
}

bool CMorvendilMFCDoc::OnOpenDocument(const QString& path)
{
    myPath = path;
    myTitle = QFileInfo(path).fileName();
    return true;
}

bool CMorvendilMFCApp::InitInstance(const QStringList& arguments)
{
    QApplication::setApplicationName(loadString(AFX_IDS_APP_TITLE));
    QApplication::setOrganizationName(QStringLiteral("Morvendil"));

    // The command line names at most one model file; it is loaded once the
    // window is up, as File > Open loads it.
    myDocument = std::make_unique<CMorvendilMFCDoc>();
    myDocument->OnNewDocument();
    const QString commandLineFile = arguments.size() > 1 ? arguments[1] : QString();

    myMainFrame = std::make_unique<CMainFrame>();
    if (!myMainFrame->create()) {
        myMainFrame.reset();
        myExitCode = 1;
        return false;
    }
    myMainFrame->setWindowTitle(myDocument->title() + QStringLiteral(" - ") + documentStringField(0));
    myMainFrame->showAsStored();
    myMainFrame->repaint();
    if (!openGLReady(*myMainFrame)) {
        messageBox(nullptr, QStringLiteral("Error setting up OpenGL view!"), QStringLiteral("Init Error!"),
                   QMessageBox::Ok, QMessageBox::Critical);
        messageBox(nullptr, QStringLiteral("Error setting up splitter frame!"), QStringLiteral("Init Error!"),
                   QMessageBox::Ok, QMessageBox::Critical);
        myMainFrame->hide();
        myMainFrame.reset();
        myExitCode = 1;
        return false;
    }

    if (myMainFrame->numUses == 0 && !runDisclaimer()) {
        // Declined: the window is not destroyed through its close handling,
        // so no setting is written and the disclaimer returns next time.
        myMainFrame->hide();
        myExitCode = 0;
        return false;
    }
    if (!commandLineFile.isEmpty()) {
        const QString path = QFileInfo(commandLineFile).absoluteFilePath();
        myMainFrame->loadModel(path);
        // A file that did not load leaves the document untitled.
        if (myMainFrame->scene)
            myDocument->OnOpenDocument(path);
    }
    return true;
}

bool CMorvendilMFCApp::runDisclaimer()
{
    DisclaimerDialog dialog(myMainFrame.get());
    return runModal(dialog) == QDialog::Accepted;
}

void CMorvendilMFCApp::OnAppAbout()
{
    AboutDialog dialog(myMainFrame.get());
    runModal(dialog);
}

void CMorvendilMFCApp::ExitInstance()
{
    myMainFrame.reset();
    myDocument.reset();
}
