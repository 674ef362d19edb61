#pragma once
// The desktop services the shell builds on, over Qt: the per-user profile
// ("Settings" section), message boxes, modal dialog runs and common file
// dialogs (all three can be replaced, so that tests never block), message
// formatting with an insert and the line-end conversion of texts.

#include <functional>
#include <memory>

#include <QMessageBox>
#include <QString>
#include <QStringList>

class QDialog;
class QSettings;
class QWidget;

// ---- Profile ------------------------------------------------------------------------------

// The per-user settings store: organisation "Morvendil", application
// "Morvendil" (a QSettings file under the user's configuration folder), or the
// INI file set by setProfileFile.
std::unique_ptr<QSettings> openProfile();
// Points the profile at an INI file (empty: back to the user's store).
void setProfileFile(const QString& iniFile);
// The framework's profile functions on the section `section`.
int getProfileInt(const QString& section, const QString& name, int defaultValue);
bool hasProfileValue(const QString& section, const QString& name);
void writeProfileInt(const QString& section, const QString& name, int32_t value);

// ---- Message boxes --------------------------------------------------------------------------

struct MessageBoxRequest {
    QWidget* parent;
    QString text;
    QString caption;
    QMessageBox::StandardButtons buttons;
    QMessageBox::Icon icon;
};
using MessageBoxRunner = std::function<QMessageBox::StandardButton(const MessageBoxRequest&)>;

// Shows a message box modally (through the installed runner) and returns the
// button that closed it.
QMessageBox::StandardButton messageBox(QWidget* parent, const QString& text, const QString& caption,
                                       QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                       QMessageBox::Icon icon = QMessageBox::NoIcon);
// The framework's plain message box: caption = the application title, an
// exclamation icon, OK.
void frameworkMessageBox(QWidget* parent, const QString& text);
// Replaces the runner; an empty function restores the real QMessageBox.
void setMessageBoxRunner(MessageBoxRunner runner);

// ---- Modal dialogs --------------------------------------------------------------------------

// Runs a dialog modally: QDialog::Accepted, QDialog::Rejected, or -1 when it
// could not be run. Tests install a runner that answers at once.
using ModalRunner = std::function<int(QDialog&)>;
int runModal(QDialog& dialog);
void setModalRunner(ModalRunner runner);

// ---- Common file dialogs ------------------------------------------------------------------

struct FileDialogRequest {
    QWidget* parent;
    QString title;
    // Qt name filters, in the order of the filter string.
    QStringList nameFilters;
    bool open;       // open dialog, else save dialog (which asks before overwriting)
    bool mustExist;  // the chosen file must exist
};
struct FileDialogResult {
    bool ok = false;
    QString path;  // the full path of the chosen file; empty after cancel
};
using FileDialogRunner = std::function<FileDialogResult(const FileDialogRequest&)>;
FileDialogResult runFileDialog(const FileDialogRequest& request);
void setFileDialogRunner(FileDialogRunner runner);

// A file-dialog filter string ("description\0pattern\0...\0\0", each
// pattern a list separated by ';') as Qt name filters: one entry
// "description (pattern pattern ...)" per pair.
QStringList qtNameFilters(const QString& filterString);

// ---- Display ------------------------------------------------------------------------------

// Before the user-interface thread blocks (a long load): what the window
// system has sent so far is handled (among it the uncovering of the window by
// a dialog that just closed), `window` is painted at once, and every request
// made so far, the wait cursor's among them, has reached the display.
// Pointer and keyboard input stay queued.
void paintBeforeBlocking(QWidget& window);

// ---- Texts ------------------------------------------------------------------------------------

// Message formatting with one insert: %1 becomes `insert`; a
// percent sign before any other character is dropped and the character kept;
// other insert numbers (%2 .. %99) have no argument and give nothing; %0 ends
// the message.
QString formatMessageOne(const QString& pattern, const QString& insert);

// Each line feed becomes carriage return + line feed; everything else (a
// carriage return already present included) is copied unchanged.
QString toCrLfNewlines(const QString& text);
