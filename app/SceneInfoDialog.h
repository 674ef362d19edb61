#pragma once
// The Scene Info window: the loaded model's statistics text in one read-only
// text box. It exists hidden from the main window's creation on; closing it
// only hides it. SceneInfoDialogOutput is the process-wide receiver of the
// statistics text and passes each text to the main frame's window.

#include <functional>
#include <string>

#include <QDialog>

#include "scene/SceneInfoSink.h"

class QPlainTextEdit;
class QPushButton;

class SceneInfoDialog : public QDialog {
    Q_OBJECT
public:
    explicit SceneInfoDialog(QWidget* parent = nullptr);

    // Replaces the shown text (an empty text empties the box); the window's
    // visibility does not change.
    void setText(const QString& text);
    QString text() const;

    // "Close" and Enter hide the window; Esc does nothing.
    void accept() override;
    void reject() override {}

    QPlainTextEdit* textEdit = nullptr;
    QPushButton* closeButton = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

class SceneInfoDialogOutput : public SceneInfoSink {
public:
    // The main frame's Scene Info window, or null while it has none.
    using DialogOfFrame = std::function<SceneInfoDialog*()>;

    // The frame registers the one instance in gSceneInfoSink.
    explicit SceneInfoDialogOutput(DialogOfFrame frame);
    // Clears the registration, whatever it held.
    ~SceneInfoDialogOutput() override;

    // Keeps a copy of the whole text, then shows it through update.
    void setText(const std::string& text) override;
    // The kept text into the frame's window, when there is one; does not show it.
    virtual void update();

    const std::string& text() const { return myText; }

private:
    DialogOfFrame myFrame;
    std::string myText;
};
