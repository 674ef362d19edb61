#pragma once
// The about box and the first-run disclaimer: two modal dialogs that show one
// long read-only text.

#include <QDialog>
#include <QString>

class QPlainTextEdit;
class QPushButton;

// The disclaimer shown on the first run (lines end in "\r\n").
extern const char* const gDisclaimerText;
// The about box text: each library the program is linked with, its version
// where the library tells it, its licence and the notices that licence asks
// for (lines end in "\r\n").
QString acknowledgementsText();

class LongTextDialog : public QDialog {
    Q_OBJECT
public:
    // The text box (IDC_LONG_TEXT) and its text.
    QPlainTextEdit* longText = nullptr;
    QString text() const { return myText; }

protected:
    LongTextDialog(QWidget* parent, const QString& title, const QString& text);
    QString myText;
};

// Dialog 100 (IDD_ABOUTBOX): the acknowledgements and OK.
class AboutDialog : public LongTextDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);
    QPushButton* okButton = nullptr;
};

// Dialog 139 (IDD_DISCLAIMER): the disclaimer, "I Do Not Accept" (cancel) and
// "I Accept" (OK, the default button).
class DisclaimerDialog : public LongTextDialog {
    Q_OBJECT
public:
    explicit DisclaimerDialog(QWidget* parent = nullptr);
    QPushButton* acceptButton = nullptr;
    QPushButton* declineButton = nullptr;
};
