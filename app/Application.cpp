#include "app/Application.h"

#include <QApplication>
#include <QFileInfo>

#include "app/MainFrame.h"
#include "app/MainFrameDialogs.h"
#include "app/MfcLayer.h"
#include "app/OpenGLView.h"
#include "app/Resources.h"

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

    // The framework's command line: at most a file name, opened as the empty
    // document, which reads nothing from it.
    myDocument = std::make_unique<CMorvendilMFCDoc>();
    const QString commandLineFile = arguments.size() > 1 ? arguments[1] : QString();
    if (commandLineFile.isEmpty())
        myDocument->OnNewDocument();
    else
        myDocument->OnOpenDocument(commandLineFile);

    myMainFrame = std::make_unique<CMainFrame>();
    if (!myMainFrame->create()) {
        myMainFrame.reset();
        myExitCode = 1;
        return false;
    }
    myMainFrame->setWindowTitle(myDocument->title() + QStringLiteral(" - ") + documentStringField(0));
    myMainFrame->show();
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
    // A file named on the command line only names the empty document (its
    // title); models are loaded through File > Open.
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
