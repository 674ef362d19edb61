#pragma once
// The application object: start-up in the framework's order (settings, main
// frame, window shown, first-run disclaimer), the About command, and the
// empty document the window title names.

#include <memory>

#include <QString>
#include <QStringList>

class CMainFrame;
class QWidget;

// The document of the single-document form. It holds no data: the frame
// loads and saves the model itself.
class CMorvendilMFCDoc {
public:
    // A new, untitled document.
    bool OnNewDocument();
    // Records the name of a model the frame has loaded (the frame reads it).
    bool OnOpenDocument(const QString& path);
    // Neither writes nor reads anything.
    void Serialize() {}
    // The name shown in the window title: "Untitled" or the opened file's name.
    QString title() const { return myTitle; }
    QString path() const { return myPath; }

private:
    QString myTitle;
    QString myPath;
};

class CMorvendilMFCApp {
public:
    CMorvendilMFCApp() = default;
    CMorvendilMFCApp(const CMorvendilMFCApp&) = delete;
    CMorvendilMFCApp& operator=(const CMorvendilMFCApp&) = delete;

    // Start-up; a QApplication must exist. `arguments` are the program's
    // arguments after Qt took its own (the first is the program). False ends
    // the program with exitCode().
    bool InitInstance(const QStringList& arguments);
    // The disclaimer, modally: true for "I Accept". Anything else ends the
    // start-up with exit code 0 and nothing stored.
    bool runDisclaimer();
    // The About command.
    void OnAppAbout();
    // Destroys the main frame (after the event loop ended).
    void ExitInstance();

    CMainFrame* mainFrame() const { return myMainFrame.get(); }
    CMorvendilMFCDoc* document() const { return myDocument.get(); }
    int exitCode() const { return myExitCode; }

private:
    std::unique_ptr<CMorvendilMFCDoc> myDocument;
    std::unique_ptr<CMainFrame> myMainFrame;
    int myExitCode = 0;
};

// The one application object of the process.
extern CMorvendilMFCApp theApp;
