// What the main window tells the user when a file cannot be opened (why,
// under the first line "Error opening file ..."), when a model loads without
// the files the library could not read, when a save fails (why, under the
// first line "Error writing file ..."), when a run gives no surface, and
// when memory runs out while the windows are drawn: once, with the model,
// its result and Save kept.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <new>
#include <iterator>
#include <string>

#include <QCoreApplication>
#include <QEvent>
#include <QTest>
#include <gtest/gtest.h>

#include "app/ExportSettingsDialog.h"
#include "app/MainFrame.h"
#include "app/OpenGLView.h"
#include "app/Resources.h"
#include "core/CompactMesh.h"
#include "pipeline/MorvendixScene.h"
#include "tests/PrivateMount.h"
#include "tests/app/test_frame_support.h"
#include "viewer/MeshDrawCache.h"
#include "viewer/MorvendixView.h"

namespace {

namespace fs = std::filesystem;

std::string inventorFile(const std::string& body)
{
    return "#Inventor V2.1 ascii\n\nSeparator {\n" + body + "\n}\n";
}

class FrameMessagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        shellTestApp();
        MeshDrawCache::setArrayByteLimit(0);
    }
    void TearDown() override
    {
        MeshDrawCache::setArrayByteLimit(0);
        frame.reset();
    }

    CMainFrame& makeFrame()
    {
        frame = std::make_unique<CMainFrame>();
        EXPECT_TRUE(frame->create());
        frame->resize(1000, 700);
        frame->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(frame.get(), kWindowWaitMs));
        frame->glView->grabFramebuffer();
        pinOpenGLDriver();
        return *frame;
    }
    void runSmall() { frame->runPipeline(8, 0, 8, false, 0.045f, 0, 0, 1, false); }
    // A paint of the 3D window now, then what it queued (its notices).
    void paintView()
    {
        frame->glView->grabFramebuffer();
        QCoreApplication::processEvents();
    }
    size_t messagesWithText(const QString& text) const
    {
        size_t count = 0;
        for (const MessageBoxRequest& m : script.messages)
            count += m.text == text ? 1 : 0;
        return count;
    }

    ProfileFile profile;
    DialogScript script;
    TestTempDir files{"morvendil-frame-messages"};
    std::unique_ptr<CMainFrame> frame;
};

}  // namespace

TEST_F(FrameMessagesTest, AFileThatCannotBeOpenedShowsWhyUnderTheFirstLine)
{
    struct Case {
        const char* what;
        std::string path;
        const char* reason;  // a part of the line(s) under the first
    };
    const std::vector<Case> cases = {
        {"premature end of file", testDataPath("app/frame/truncated.iv").toStdString(), "Premature end of file"},
        {"a coordinate index past the list",
         files.write("index.iv", inventorFile("Coordinate3 { point [ 0 0 0, 1 0 0, 0 1 0 ] }\n"
                                              "IndexedFaceSet { coordIndex [ 0, 1, 7, -1 ] }")),
         "coordinate index 7"},
        {"a word too long", files.write("word.iv", inventorFile("Info { string " + std::string(40000, 'w') + " }")),
         "32768 bytes"},
        {"a cycle", files.write("cycle.iv", inventorFile("DEF a Separator { USE a }")), "cycle"},
        {"not a scene", testDataPath("viewer/not_a_scene.iv").toStdString(), "Not a valid Inventor file"},
        {"a missing file", (files.path() / "missing.iv").string(), "No such file or directory"},
    };
    CMainFrame& f = makeFrame();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        script.messages.clear();
        const QString path = QString::fromStdString(c.path);
        f.loadModel(path);
        ASSERT_EQ(script.messages.size(), 1u);
        const QStringList lines = script.messages[0].text.split(QLatin1Char('\n'));
        ASSERT_GE(lines.size(), 2) << script.messages[0].text.toStdString();
        EXPECT_EQ(lines[0], QStringLiteral("Error opening file \"") + path + QStringLiteral("\""));
        const QString reason = lines.mid(1).join(QLatin1Char('\n'));
        EXPECT_TRUE(reason.contains(QLatin1String(c.reason))) << reason.toStdString();
        EXPECT_FALSE(reason.startsWith(path + QStringLiteral(": "))) << "the first line names the file already";
        EXPECT_EQ(script.messages[0].caption, QStringLiteral("File Error"));
        EXPECT_FALSE(f.scene);
    }
}

TEST_F(FrameMessagesTest, AModelLoadedWithoutFilesTheLibraryCouldNotReadSaysWhichOnce)
{
    CMainFrame& f = makeFrame();
    const QString path = testDataPath("pipeline/missing_parts.iv");
    f.loadModel(path);
    ASSERT_EQ(script.messages.size(), 1u);
    const MessageBoxRequest& shown = script.messages[0];
    const QStringList lines = shown.text.split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 3) << shown.text.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("Parts of \"") + path +
                            QStringLiteral("\" could not be read and are left out; the rest of the model is loaded:"));
    const QString listed = lines.mid(1).join(QLatin1Char('\n'));
    EXPECT_TRUE(listed.contains(QLatin1String("Could not find 'pieces-not-there.iv'"))) << listed.toStdString();
    EXPECT_TRUE(listed.contains(QLatin1String("couldn't find 'wood-not-there.png'"))) << listed.toStdString();
    EXPECT_EQ(listed.count(QLatin1String("wood-not-there.png")), 1) << "each file once: " << listed.toStdString();
    EXPECT_EQ(shown.caption, QStringLiteral("Morvendil"));
    EXPECT_EQ(shown.icon, QMessageBox::Warning);
    // The rest of the model is loaded, shown and runs, and nothing more is said.
    ASSERT_TRUE(f.scene);
    EXPECT_EQ(f.scene->myNumTriangles, 12);
    EXPECT_TRUE(f.glView->getView());
    runSmall();
    f.repaintView();
    paintView();
    EXPECT_EQ(script.messages.size(), 1u);
    EXPECT_TRUE(f.action(ID_FILE_SAVERECONSTRUCTED)->isEnabled());

    // A model whose included files and images are all there says nothing.
    script.messages.clear();
    const std::string included = files.write("inner.iv", inventorFile("Cube { }"));
    const std::string image = testDataPath("scene/textures/checker.png").toStdString();
    f.loadModel(QString::fromStdString(files.write(
        "whole.iv", inventorFile("File { name \"" + included + "\" }\nTexture2 { filename \"" + image +
                                 "\" }\nSphere { }"))));
    ASSERT_TRUE(f.scene);
    EXPECT_TRUE(script.messages.empty()) << script.messages[0].text.toStdString();
}

TEST_F(FrameMessagesTest, AFailedSaveSaysWhyUnderTheFirstLineAndKeepsTheOldFile)
{
    CMainFrame& f = makeFrame();
    f.loadModel(testDataPath("pipeline/box.iv"));
    runSmall();
    ASSERT_TRUE(f.action(ID_FILE_SAVERECONSTRUCTED)->isEnabled());
    const std::string oldModel = "an earlier model";
    std::ofstream(files.path() / "file") << "not a folder";

    struct Case {
        const char* what;
        std::filesystem::path folder;  // as the save sees it
        std::string reason;
        std::filesystem::path oldFile;  // where the file saved before stays, if any
    };
    std::vector<Case> cases = {
        {"a missing folder", files.path() / "missing", "No such file or directory", {}},
        {"a file in place of the folder", files.path() / "file", "Not a directory", {}},
    };
    // Permission bits do not stop root: a read-only mount does.
    fs::create_directory(files.path() / "read-only");
    std::ofstream(files.path() / "read-only" / "model.wrl") << oldModel;
    PrivateMount readOnly = PrivateMount::readOnlyView(files.path() / "read-only");
    if (readOnly.available())
        cases.push_back({"a read-only file system", readOnly.path(), "Read-only file system",
                         files.path() / "read-only" / "model.wrl"});
    else if (geteuid() != 0) {
        fs::permissions(files.path() / "read-only", fs::perms::owner_read | fs::perms::owner_exec);
        cases.push_back({"a read-only folder", files.path() / "read-only", "Permission denied",
                         files.path() / "read-only" / "model.wrl"});
    }
    // A disk of one page, which the old file fills.
    fs::create_directory(files.path() / "full");
    PrivateMount full = PrivateMount::smallDisk(files.path() / "full", 4096);
    if (full.available()) {
        std::ofstream(full.path() / "model.wrl") << oldModel;
        cases.push_back({"a full disk", full.path(), "No space left on device", full.path() / "model.wrl"});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        script.messages.clear();
        const QString folder = QString::fromStdString(c.folder.string());
        f.saveModel(folder, QStringLiteral("model.wrl"));
        ASSERT_EQ(script.messages.size(), 1u);
        EXPECT_EQ(script.messages[0].text, QStringLiteral("Error writing file \"model.wrl\"\n") + folder +
                                               QStringLiteral("/model.wrl: ") + QString::fromStdString(c.reason));
        EXPECT_EQ(script.messages[0].caption, QStringLiteral("File Error"));
        EXPECT_EQ(script.messages[0].icon, QMessageBox::Critical);
        if (!c.oldFile.empty()) {
            std::ifstream in(c.oldFile);
            const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(kept, oldModel);
            EXPECT_EQ(std::distance(fs::directory_iterator(c.folder), fs::directory_iterator()), 1)
                << "no temporary is left";
        }
    }
    fs::permissions(files.path() / "read-only", fs::perms::owner_all);
    // The save location of the last save that worked stays, and saving works.
    EXPECT_TRUE(f.lastSaveFileName.isEmpty());
    script.messages.clear();
    f.saveModel(QString::fromStdString(files.path().string()), QStringLiteral("model.wrl"));
    EXPECT_TRUE(script.messages.empty());
    EXPECT_TRUE(fs::exists(files.path() / "model.wrl"));
}

TEST_F(FrameMessagesTest, ARunThatGivesNoSurfaceSaysSoAndSoDoesSave)
{
    struct Case {
        const char* what;
        std::string body;
    };
    const Case cases[] = {
        {"only lines", "Coordinate3 { point [ 0 0 0, 1 0 0, 1 1 0, 0 1 1 ] }\n"
                       "IndexedLineSet { coordIndex [ 0, 1, 2, 3, -1 ] }"},
        {"only points", "Coordinate3 { point [ 0 0 0, 1 0 0, 1 1 0 ] }\nPointSet { }"},
        {"only degenerate faces", "Coordinate3 { point [ 0 0 0, 1 1 1, 2 2 2, 3 3 3 ] }\n"
                                  "IndexedFaceSet { coordIndex [ 0, 1, 2, -1, 1, 1, 3, -1 ] }"},
    };
    const QString noSurface = loadString(IDS_RUN_NO_SURFACE);
    ASSERT_TRUE(noSurface.startsWith(QStringLiteral("The run gave no surface")));
    CMainFrame& f = makeFrame();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        script.messages.clear();
        f.loadModel(QString::fromStdString(files.write("scene.iv", inventorFile(c.body))));
        ASSERT_TRUE(f.scene);
        ASSERT_TRUE(script.messages.empty());
        runSmall();
        ASSERT_EQ(script.messages.size(), 1u);
        EXPECT_EQ(script.messages[0].text, noSurface);
        EXPECT_EQ(script.messages[0].icon, QMessageBox::Warning);
        EXPECT_FALSE(f.busy);
        EXPECT_FALSE(f.action(ID_FILE_SAVERECONSTRUCTED)->isEnabled());

        // The save key says the same, not "Press Simplify first".
        script.messages.clear();
        f.executeCommand(ID_FILE_SAVERECONSTRUCTED);
        ASSERT_EQ(script.messages.size(), 1u);
        EXPECT_EQ(script.messages[0].text, noSurface);
        EXPECT_TRUE(script.modalDialogs.empty());
    }

    // A model with a surface says nothing after its run.
    script.messages.clear();
    f.loadModel(testDataPath("pipeline/box.iv"));
    runSmall();
    EXPECT_TRUE(script.messages.empty());
    EXPECT_TRUE(f.action(ID_FILE_SAVERECONSTRUCTED)->isEnabled());
}

TEST_F(FrameMessagesTest, DrawingWithoutMemoryForTheResultIsToldOnceAndKeepsTheWork)
{
    CMainFrame& f = makeFrame();
    f.loadModel(testDataPath("pipeline/box.iv"));
    // The result's arrays cannot be had from the run on: every paint of it
    // during and after the run leaves it out.
    MeshDrawCache::setArrayByteLimit(1);
    runSmall();
    for (int repaint = 0; repaint < 3; ++repaint) {
        f.repaintView();
        paintView();
    }
    const QString shortOfMemory = loadString(IDS_RUN_OUT_OF_MEMORY);
    EXPECT_EQ(script.messages.size(), 1u);
    EXPECT_EQ(messagesWithText(shortOfMemory), 1u);
    const RefPointer<MorvendixView> view = f.glView->getView();
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->frameShortOfMemory());
    const RefPointer<CompactMesh> output = f.scene->getOutputMesh();
    ASSERT_TRUE(output);
    EXPECT_GT(output->numValidTriangles(), 0);
    EXPECT_TRUE(f.action(ID_FILE_SAVERECONSTRUCTED)->isEnabled()) << "Save is still offered";

    // Memory is back: the next paint draws the result, and nothing more is said.
    MeshDrawCache::setArrayByteLimit(0);
    paintView();
    EXPECT_FALSE(view->frameShortOfMemory());
    EXPECT_EQ(script.messages.size(), 1u);
    EXPECT_EQ(f.scene->getOutputMesh(), output);

    // And the kept result saves.
    script.modalAnswer = [](QDialog& dialog) {
        auto* exportDialog = qobject_cast<ExportSettingsDialog*>(&dialog);
        if (!exportDialog)
            return static_cast<int>(QDialog::Rejected);
        exportDialog->OnExport();
        return exportDialog->result();
    };
    const fs::path saved = files.path() / "kept.wrl";
    script.chooseFile(QString::fromStdString(saved.string()));
    f.executeCommand(ID_FILE_SAVERECONSTRUCTED);
    EXPECT_EQ(script.messages.size(), 1u);
    ASSERT_TRUE(fs::exists(saved));
    EXPECT_GT(fs::file_size(saved), 100u);
}

namespace {

// An event handler that runs out of memory.
class ShortOfMemoryReceiver : public QObject {
public:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::User)
            throw std::bad_alloc();
        return QObject::event(event);
    }
};

}  // namespace

TEST_F(FrameMessagesTest, AnyEventHandlerRunningOutOfMemoryIsToldOnceAndTheProgramGoesOn)
{
    CMainFrame& f = makeFrame();
    f.loadModel(testDataPath("pipeline/box.iv"));
    ShortOfMemoryReceiver receiver;
    for (int event = 0; event < 2; ++event) {
        QEvent user(QEvent::User);
        EXPECT_FALSE(QCoreApplication::sendEvent(&receiver, &user)) << "not handled";
        QCoreApplication::processEvents();
    }
    // Each event is told (they are not repaints of one picture), one box at a time.
    EXPECT_EQ(messagesWithText(loadString(IDS_RUN_OUT_OF_MEMORY)), 2u);
    EXPECT_TRUE(f.scene);

    // While a run or a load is active the notice waits for its end.
    script.messages.clear();
    f.busy = true;
    f.reportShortOfMemory();
    f.reportShortOfMemory();
    EXPECT_TRUE(script.messages.empty());
    f.busy = false;
    runSmall();
    EXPECT_EQ(messagesWithText(loadString(IDS_RUN_OUT_OF_MEMORY)), 1u);
    EXPECT_EQ(script.messages.size(), 1u);
}
