#pragma once
// Shared set-up of the main frame tests: a private profile file, and message
// boxes, file dialogs and modal dialogs answered by the test instead of the
// user (every request is recorded).

#include <dlfcn.h>
#include <link.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <QDialog>
#include <QSettings>
#include <gtest/gtest.h>

#include "app/ShellServices.h"
#include "tests/TestTempDir.h"
#include "tests/app/ShellTestApp.h"

class DialogScript {
public:
    DialogScript()
    {
        setMessageBoxRunner([this](const MessageBoxRequest& request) {
            messages.push_back(request);
            return messageAnswer;
        });
        setFileDialogRunner([this](const FileDialogRequest& request) {
            fileRequests.push_back(request);
            if (fileAnswers.empty())
                return FileDialogResult{};
            FileDialogResult answer = fileAnswers.front();
            fileAnswers.pop_front();
            return answer;
        });
        setModalRunner([this](QDialog& dialog) {
            modalDialogs.push_back(dialog.metaObject()->className());
            if (modalAnswer)
                return modalAnswer(dialog);
            return static_cast<int>(QDialog::Rejected);
        });
    }
    ~DialogScript()
    {
        setMessageBoxRunner({});
        setFileDialogRunner({});
        setModalRunner({});
    }
    DialogScript(const DialogScript&) = delete;
    DialogScript& operator=(const DialogScript&) = delete;

    // The next file dialog ends with OK on `path`.
    void chooseFile(const QString& path) { fileAnswers.push_back(FileDialogResult{true, path}); }

    std::vector<MessageBoxRequest> messages;
    QMessageBox::StandardButton messageAnswer = QMessageBox::Ok;
    std::vector<FileDialogRequest> fileRequests;
    std::deque<FileDialogResult> fileAnswers;
    std::vector<std::string> modalDialogs;
    std::function<int(QDialog&)> modalAnswer;
};

// A private profile file for one test.
class ProfileFile {
public:
    ProfileFile() : myDir("morvendil-frame-profile"), myFile(QString::fromStdString((myDir.path() / "profile.ini").string()))
    {
        setProfileFile(myFile);
    }
    ~ProfileFile() { setProfileFile(QString()); }
    ProfileFile(const ProfileFile&) = delete;
    ProfileFile& operator=(const ProfileFile&) = delete;

    void store(const char* name, const QVariant& value)
    {
        QSettings settings(myFile, QSettings::IniFormat);
        settings.setValue(QStringLiteral("Settings/") + QLatin1String(name), value);
    }
    QVariant stored(const char* name) const
    {
        QSettings settings(myFile, QSettings::IniFormat);
        return settings.value(QStringLiteral("Settings/") + QLatin1String(name));
    }
    QStringList keys() const
    {
        QSettings settings(myFile, QSettings::IniFormat);
        return settings.allKeys();
    }
    const TestTempDir& dir() const { return myDir; }

private:
    TestTempDir myDir;
    QString myFile;
};

inline QString testDataPath(const char* relative)
{
    return QStringLiteral(MORVENDIL_TEST_DATA "/") + QLatin1String(relative);
}

// Keeps the OpenGL driver that the window system loaded for the first context
// in memory until the process ends. Otherwise it is unloaded when the display
// closes at exit, before the leak check, and the driver's own allocations can
// no longer be told apart from ours.
inline void pinOpenGLDriver()
{
    static bool pinned = false;
    if (pinned)
        return;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* found) -> int {
            const std::string name = info->dlpi_name ? info->dlpi_name : "";
            if (name.find("/dri/") != std::string::npos || name.find("_dri.so") != std::string::npos) {
                if (dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE))
                    *static_cast<bool*>(found) = true;
            }
            return 0;
        },
        &pinned);
}
