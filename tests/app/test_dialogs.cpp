// The export settings dialog: its lists, the settings it shows and returns,
// the locked file format of Save, and Cancel.

#include <functional>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/ExportSettingsDialog.h"
#include "tests/app/ShellTestApp.h"

// Found by the test printer next to the record.
static std::ostream& operator<<(std::ostream& out, const ExportSettings& s)
{
    // gtest prints a failed EXPECT_EQ on ExportSettings through this, as file format, texture
    // format and normals.
    return out << "(" << s.fileFormat << ", " << s.textureFormat << ", " << s.writeNormals << ")";
}

namespace {

// Entry texts in list order, for comparing a list with a QStringList.
QStringList itemTexts(const QComboBox* combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

// Runs the dialog modally; `user` acts on it once it is open.
int runDialog(ExportSettingsDialog& dialog, std::function<void(ExportSettingsDialog&)> user)
{
    bool acted = false;
    // A zero-delay timer fires only once exec's event loop is running, so the user actions see the
    // dialog open and modal.
    QTimer::singleShot(0, &dialog, [&] {
        acted = true;
        EXPECT_TRUE(dialog.isVisible());
        user(dialog);
        if (dialog.isVisible()) dialog.reject();  // never left hanging
    });
    const int result = dialog.exec();
    // Fails the test when exec returned without the timer having fired, so that user never ran.
    EXPECT_TRUE(acted);
    return result;
}

}  // namespace

TEST(ExportSettingsDialog, ShowsItsListsAndTheSettingsGiven)
{
    // Makes the one application before any widget exists; every test here begins with it.
    shellTestApp();
    ExportSettingsDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), "Dialog");
    EXPECT_EQ(itemTexts(dialog.fileFormatCombo), QStringList({"Inventor/VRML1", "VRML97", "X3D"}));
    EXPECT_EQ(itemTexts(dialog.textureFormatCombo), QStringList({"None", "PNG", "JPEG"}));
    EXPECT_EQ(dialog.normalsCheck->text(), "Export Normals");
    EXPECT_EQ(dialog.exportButton->text(), "Export");
    EXPECT_TRUE(dialog.exportButton->isDefault());
    EXPECT_EQ(dialog.cancelButton->text(), "Cancel");
    QStringList labels;
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        labels << label->text();
    EXPECT_TRUE(labels.contains("Export File Format"));
    EXPECT_TRUE(labels.contains("Texture File Format"));

    // The 7s and false would survive if getSettings left the record alone; a fresh dialog returns
    // file 0, texture 0 and normals on.
    ExportSettings initial{7, 7, false};
    dialog.getSettings(initial);
    EXPECT_EQ(initial, (ExportSettings{0, 0, true}));

    // Settings given before exec are what the open dialog shows: index 1 is VRML97 and 2 is JPEG.
    dialog.setSettings({1, 2, true});
    const int result = runDialog(dialog, [](ExportSettingsDialog& d) {
        EXPECT_EQ(d.fileFormatCombo->currentText(), "VRML97");
        EXPECT_EQ(d.textureFormatCombo->currentText(), "JPEG");
        EXPECT_TRUE(d.normalsCheck->isChecked());
        EXPECT_TRUE(d.fileFormatCombo->isEnabled());
        d.exportButton->click();
    });
    EXPECT_EQ(result, QDialog::Accepted);
    ExportSettings returned;
    dialog.getSettings(returned);
    EXPECT_EQ(returned, (ExportSettings{1, 2, true}));
}

TEST(ExportSettingsDialog, EverySettingRoundTrips)
{
    shellTestApp();
    for (int fileFormat = 0; fileFormat < 3; ++fileFormat)
        for (int textureFormat = 0; textureFormat < 3; ++textureFormat)
            for (bool normals : {false, true}) {
                const ExportSettings given{fileFormat, textureFormat, normals};
                ExportSettingsDialog dialog;
                dialog.setSettings(given);
                EXPECT_EQ(dialog.fileFormatCombo->currentIndex(), fileFormat);
                EXPECT_EQ(dialog.textureFormatCombo->currentIndex(), textureFormat);
                EXPECT_EQ(dialog.normalsCheck->isChecked(), normals);
                // OnExport is called directly, without exec, and still marks the dialog Accepted
                // and takes the controls' values.
                dialog.OnExport();
                EXPECT_EQ(dialog.result(), QDialog::Accepted);
                ExportSettings returned;
                dialog.getSettings(returned);
                EXPECT_EQ(returned, given);
            }
}

TEST(ExportSettingsDialog, SaveToTheRememberedFileLocksTheFileFormat)
{
    shellTestApp();
    ExportSettingsDialog dialog;
    dialog.setSettings({2, 1, true});
    // Locking applies at once, before the dialog is shown, and holds while it runs.
    dialog.enableFileFormat(false);
    EXPECT_FALSE(dialog.fileFormatCombo->isEnabled());
    const int result = runDialog(dialog, [](ExportSettingsDialog& d) {
        EXPECT_FALSE(d.fileFormatCombo->isEnabled()) << "shown greyed";
        EXPECT_EQ(d.fileFormatCombo->currentText(), "X3D");
        d.textureFormatCombo->setCurrentIndex(0);  // "None": no texture image
        d.normalsCheck->click();
        // Return presses the default button, Export, so this accepts.
        QTest::keyClick(&d, Qt::Key_Return);
    });
    EXPECT_EQ(result, QDialog::Accepted);
    ExportSettings returned;
    dialog.getSettings(returned);
    // File format 2 survives the lock, texture 0 was picked, and the click toggled normals from
    // true to false.
    EXPECT_EQ(returned, (ExportSettings{2, 0, false}));

    dialog.enableFileFormat(true);
    EXPECT_TRUE(dialog.fileFormatCombo->isEnabled());
}

TEST(ExportSettingsDialog, CancelKeepsTheSettingsGivenBefore)
{
    shellTestApp();
    // The Cancel button, the Escape key and closing the window are each checked as a way to
    // reject.
    const std::function<void(ExportSettingsDialog&)> cancels[] = {
        [](ExportSettingsDialog& d) { d.cancelButton->click(); },
        [](ExportSettingsDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); },
        [](ExportSettingsDialog& d) { d.close(); },
    };
    for (const auto& cancel : cancels) {
        ExportSettingsDialog dialog;
        dialog.setSettings({1, 2, true});
        // Every control is changed before cancelling, so a dialog that kept what its controls show
        // would fail the check below.
        const int result = runDialog(dialog, [&cancel](ExportSettingsDialog& d) {
            d.fileFormatCombo->setCurrentIndex(2);
            d.textureFormatCombo->setCurrentIndex(1);
            d.normalsCheck->setChecked(false);
            cancel(d);
        });
        EXPECT_EQ(result, QDialog::Rejected);
        ExportSettings returned;
        dialog.getSettings(returned);
        // Rejecting leaves the settings set before exec: 1, 2 and normals on.
        EXPECT_EQ(returned, (ExportSettings{1, 2, true}));
    }
}

TEST(ExportSettingsDialog, OnlyTheSelectedEntryCounts)
{
    shellTestApp();
    // An index that matches no entry leaves its list without a selection.
    ExportSettingsDialog dialog;
    // 5 is past the three file formats and -2 is below zero, so both lists end with index -1,
    // which OnExport and getSettings pass on as -1.
    dialog.setSettings({5, -2, true});
    EXPECT_EQ(dialog.fileFormatCombo->currentIndex(), -1);
    EXPECT_EQ(dialog.textureFormatCombo->currentIndex(), -1);
    dialog.OnExport();
    ExportSettings returned;
    dialog.getSettings(returned);
    EXPECT_EQ(returned, (ExportSettings{-1, -1, true}));

    // The lists are drop-down lists: typing only picks among their entries.
    ExportSettingsDialog typed;
    typed.setSettings({1, 1, true});
    for (QComboBox* list : {typed.fileFormatCombo, typed.textureFormatCombo}) {
        EXPECT_FALSE(list->isEditable());
        EXPECT_EQ(list->lineEdit(), nullptr);
    }
    runDialog(typed, [](ExportSettingsDialog& d) {
        // Keys on a non-editable combo box only jump to an entry by its text, so "GIF" may select
        // some entry but adds none.
        QTest::keyClicks(d.textureFormatCombo, QStringLiteral("GIF"));
        d.OnExport();
    });
    EXPECT_EQ(typed.textureFormatCombo->count(), 3) << "typed text is not added";
    typed.getSettings(returned);
    EXPECT_EQ(returned.fileFormat, 1);
    EXPECT_GE(returned.textureFormat, 0) << "one of the entries stays chosen";
    EXPECT_LE(returned.textureFormat, 2);
}

TEST(ExportSettingsDialog, TabOrderFollowsTheTemplateAndExportHasTheFocus)
{
    shellTestApp();
    ExportSettingsDialog dialog;
    // The expected tab order, starting from Export.
    const std::vector<QWidget*> order = {dialog.exportButton, dialog.cancelButton, dialog.fileFormatCombo,
                                         dialog.normalsCheck, dialog.textureFormatCombo};
    std::vector<QWidget*> chain;
    QWidget* at = order.front();
    // Walks the focus chain from Export for at most 100 steps, stopping once as many controls as
    // expected were met; a combo's line edit counts as the combo, and a control met twice in a row
    // is recorded once.
    for (size_t step = 0; step < 100 && chain.size() < order.size(); ++step, at = at->nextInFocusChain()) {
        for (QWidget* control : order) {
            const auto* combo = qobject_cast<QComboBox*>(control);
            if ((at == control || (combo && at == combo->lineEdit())) && (chain.empty() || chain.back() != control))
                chain.push_back(control);
        }
    }
    EXPECT_EQ(chain, order);

    runDialog(dialog, [](ExportSettingsDialog& d) {
        // Export holds the focus once the dialog is open, as the first control in the tab order
        // that takes it.
        EXPECT_EQ(d.focusWidget(), d.exportButton) << "the first control that takes the focus";
        // Rejects at once, as only the focus is checked.
        d.reject();
    });
}
