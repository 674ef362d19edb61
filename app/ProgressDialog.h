#pragma once
// The modeless "Reconstruction Progress" window of a pipeline run. Its Cancel
// button and the Esc key take effect only while a progress report drains the
// event queue (pumpMessages); cancelling latches for the life of the window.

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

class ProgressDialog : public QDialog {
    Q_OBJECT
public:
    explicit ProgressDialog(QWidget* parent = nullptr);

    // The bar's range, not cancelled.
    void OnInitDialog();
    // Visible if hidden; watching for the user's cancel again.
    void show();
    // Hidden, the keyboard focus back to the parent window.
    void hide();
    void setStatusText(const QString& text);
    // 0 .. 1000; values outside are limited to it.
    void setBarPosition(int position);
    int barPosition() const;
    // The user's cancel: latched, and the window hides (it is not destroyed).
    void OnCancel();
    // Drains every waiting event, dispatching it to its window; Esc (when
    // escCancels) and a left-button release over the Cancel button cancel.
    // True when cancelled, false once the queue is empty.
    bool pumpMessages(bool escCancels);

    bool cancelled = false;
    bool active = true;

    QLabel* statusLabel = nullptr;  // the status line
    QProgressBar* progressBar = nullptr;
    QLabel* noteLabel = nullptr;    // nothing writes it
    QPushButton* cancelButton = nullptr;

    // Enter, Esc and the close box do nothing: a cancel is seen only by pumpMessages.
    void accept() override {}
    void reject() override {}

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool myEscCancels = false;
};
