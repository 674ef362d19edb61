/*
 * Wraps Qt for the shell's desktop services. Each of the three dialog kinds goes through a
 * replaceable runner kept in a function-local static. While that std::function is empty, the real
 * Qt dialog runs, so setting a runner once redirects every later call. Profile access opens a
 * fresh QSettings per call, on the INI file given to setProfileFile when there is one, with keys
 * formed as "section/name". The display helpers talk to the X server through XCB when Qt runs on
 * X11 and do nothing on any other platform.
 */
#include "app/ShellServices.h"

#include <cstdlib>

#include <QCoreApplication>
#include <QDialog>
#include <QFileDialog>
#include <QGuiApplication>
#include <QSettings>
#include <QWidget>
#include <xcb/xcb.h>

#include "app/Resources.h"

namespace {

// Function-local statics are built on first use, so they do not depend on the order in which other
// files' globals start.
QString& profileFile()
{
    static QString file;
    return file;
}

MessageBoxRunner& messageBoxRunner()
{
    static MessageBoxRunner runner;
    return runner;
}

ModalRunner& modalRunner()
{
    static ModalRunner runner;
    return runner;
}

FileDialogRunner& fileDialogRunner()
{
    static FileDialogRunner runner;
    return runner;
}

// For example, section "Settings" and name "Width" give "Settings/Width", which QSettings reads as
// a group path.
QString profileKey(const QString& section, const QString& name)
{
    return section + QLatin1Char('/') + name;
}

// Waits until the X server has handled every request sent so far; the events
// it sent before its reply are then queued for the event loop.
void syncWithDisplay()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    // A get-input-focus reply can only arrive after every earlier request has been handled, so
    // waiting for it is the round trip. The reply, which is null on error, is freed at once, since
    // only its arrival matters.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

}  // namespace

// ---- Profile ------------------------------------------------------------------------------

std::unique_ptr<QSettings> openProfile()
{
    // A new store is opened on each call, so no QSettings object is kept between calls.
    if (!profileFile().isEmpty())
        return std::make_unique<QSettings>(profileFile(), QSettings::IniFormat);
    return std::make_unique<QSettings>(QStringLiteral("Morvendil"), QStringLiteral("Morvendil"));
}

void setProfileFile(const QString& iniFile)
{
    profileFile() = iniFile;
}

bool hasProfileValue(const QString& section, const QString& name)
{
    return openProfile()->contains(profileKey(section, name));
}

int getProfileInt(const QString& section, const QString& name, int defaultValue)
{
    // The value is invalid when the key is absent.
    const QVariant value = openProfile()->value(profileKey(section, name));
    if (!value.isValid())
        return defaultValue;
    // A value that is no 32-bit number reads as absent, as a wrongly typed
    // stored value does.
    bool ok = false;
    // A stored string such as "42" also converts. For example, 3000000000 converts here but fails
    // the 32-bit check and reads as the default.
    const qlonglong number = value.toLongLong(&ok);
    if (!ok || number < INT32_MIN || number > INT32_MAX)
        return defaultValue;
    return static_cast<int>(number);
}

void writeProfileInt(const QString& section, const QString& name, int32_t value)
{
    auto settings = openProfile();
    settings->setValue(profileKey(section, name), value);
    // The value is written out at once rather than left to the QSettings destructor.
    settings->sync();
}

// ---- Message boxes --------------------------------------------------------------------------

QMessageBox::StandardButton messageBox(QWidget* parent, const QString& text, const QString& caption,
                                       QMessageBox::StandardButtons buttons, QMessageBox::Icon icon)
{
    const MessageBoxRequest request{parent, text, caption, buttons, icon};
    // An empty runner means none is installed, so the real box is shown.
    if (messageBoxRunner())
        return messageBoxRunner()(request);
    QMessageBox box(icon, caption, text, buttons, parent);
    // For standard buttons, exec() returns the value of the button that closed the box.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void frameworkMessageBox(QWidget* parent, const QString& text)
{
    // The Warning icon gives the exclamation sign.
    messageBox(parent, text, loadString(AFX_IDS_APP_TITLE), QMessageBox::Ok, QMessageBox::Warning);
}

void setMessageBoxRunner(MessageBoxRunner runner)
{
    messageBoxRunner() = std::move(runner);
}

// ---- Modal dialogs --------------------------------------------------------------------------

int runModal(QDialog& dialog)
{
    if (modalRunner())
        return modalRunner()(dialog);
    return dialog.exec();
}

void setModalRunner(ModalRunner runner)
{
    modalRunner() = std::move(runner);
}

// ---- Common file dialogs ------------------------------------------------------------------

FileDialogResult runFileDialog(const FileDialogRequest& request)
{
    if (fileDialogRunner())
        return fileDialogRunner()(request);
    QFileDialog dialog(request.parent, request.title);
    dialog.setNameFilters(request.nameFilters);
    // The descriptions already name their patterns.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    // Switching DontConfirmOverwrite off makes a save dialog ask before replacing an existing
    // file.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    if (request.open) {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        // mustExist only matters for an open dialog. A save dialog always accepts a new name.
        dialog.setFileMode(request.mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
    }
    FileDialogResult result;
    // An accepted dialog with no selected file also counts as cancelled, so front() below always
    // has an entry.
    result.ok = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    if (result.ok)
        result.path = dialog.selectedFiles().front();
    return result;
}

void setFileDialogRunner(FileDialogRunner runner)
{
    fileDialogRunner() = std::move(runner);
}

QStringList qtNameFilters(const QString& filterString)
{
    // For example, "Models\0*.iv;*.wrl\0\0" splits into "Models", "*.iv;*.wrl", "", "". The pair
    // at 0 gives "Models (*.iv *.wrl)" and the empty part at 2 stops the loop. A final description
    // without patterns is dropped by the i + 1 bound.
    QStringList parts = filterString.split(QChar(u'\0'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty())
            break;  // the closing second NUL
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        filters << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return filters;
}

// ---- Display ------------------------------------------------------------------------------

void paintBeforeBlocking(QWidget& window)
{
    // The first round trip brings the server's pending events, such as exposures, into the queue
    // so that processEvents handles them. repaint() then paints at once, and the second round trip
    // makes sure the drawing has reached the display before the thread blocks.
    syncWithDisplay();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    window.repaint();
    syncWithDisplay();
}

// ---- Texts ------------------------------------------------------------------------------------

QString formatMessageOne(const QString& pattern, const QString& insert)
{
    QString result;
    result.reserve(pattern.size() + insert.size());
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c != QLatin1Char('%')) {
            result += c;
            continue;
        }
        if (i + 1 >= pattern.size())
            break;  // a lone percent sign at the end
        const QChar next = pattern[i + 1];
        // Only ASCII '0' to '9' count as insert numbers. For example, "%%" gives "%".
        if (!next.isDigit() || next.unicode() > '9') {
            result += next;
            ++i;
            continue;
        }
        if (next == QLatin1Char('0'))
            break;
        int number = next.unicode() - '0';
        ++i;
        // At most two digits are read: "%10" is insert 10 and gives nothing rather than the insert
        // followed by "0", and "%123" gives nothing for 12 and then "3".
        if (i + 1 < pattern.size() && pattern[i + 1].unicode() >= '0' && pattern[i + 1].unicode() <= '9') {
            number = number * 10 + (pattern[i + 1].unicode() - '0');
            ++i;
        }
        if (number == 1)
            result += insert;
    }
    return result;
}

QString toCrLfNewlines(const QString& text)
{
    QString result;
    // The reserved size is exact: one extra character per line feed.
    result.reserve(text.size() + text.count(QLatin1Char('\n')));
    for (QChar c : text) {
        if (c == QLatin1Char('\n'))
            result += QStringLiteral("\r\n");
        else
            result += c;
    }
    return result;
}
