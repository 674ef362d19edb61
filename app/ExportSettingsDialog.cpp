/*
 * Builds the export dialog by hand in dialog units, fills both lists from string resources, and
 * keeps an ExportSettings copy that the controls mirror. setSettings and each program-requested
 * show push that copy into the controls through initDialog. Only OnExport reads the controls back,
 * so Cancel leaves the copy as it was set. The enableFileFormat choice is stored, so every refresh
 * applies it again.
 */
#include "app/ExportSettingsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>

#include "app/MainPanel.h"
#include "app/Resources.h"

ExportSettingsDialog::ExportSettingsDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ExportSettingsDialog"));
    setWindowTitle(QStringLiteral("Dialog"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    const DialogUnits units = dialogUnits(fontMetrics());
    // Each control's rectangle is given in dialog units, measured from this dialog's font, and
    // placeControl places it.
    auto place = [&units](QWidget* widget, int x, int y, int width, int height) {
        placeControl(widget, units, x, y, width, height);
    };
    auto combo = [&](int x, int y) {
        auto* widget = new QComboBox(this);
        widget->setEditable(false);  // a drop-down list: only its entries can be chosen
        place(widget, x, y, 84, 13);
        return widget;
    };

    // In the order of the dialog template, which is also the tab order.
    exportButton = new QPushButton(QStringLiteral("Export"), this);
    place(exportButton, 132, 60, 50, 14);
    exportButton->setDefault(true);
    cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    place(cancelButton, 66, 60, 50, 14);
    fileFormatCombo = combo(96, 6);
    place(new QLabel(QStringLiteral("Export File Format"), this), 6, 6, 90, 8);
    normalsCheck = new QCheckBox(QStringLiteral("Export Normals"), this);
    place(normalsCheck, 6, 42, 90, 10);
    textureFormatCombo = combo(96, 24);
    place(new QLabel(QStringLiteral("Texture File Format"), this), 6, 24, 90, 8);
    // Tab order: Export, Cancel, file format, normals, texture format; the labels are left out of
    // it.
    QWidget::setTabOrder(exportButton, cancelButton);
    QWidget::setTabOrder(cancelButton, fileFormatCombo);
    QWidget::setTabOrder(fileFormatCombo, normalsCheck);
    QWidget::setTabOrder(normalsCheck, textureFormatCombo);

    fileFormatCombo->setObjectName(QStringLiteral("IDC_EXPORT_FILE_FORMAT"));
    textureFormatCombo->setObjectName(QStringLiteral("IDC_TEXTURE_FILE_FORMAT"));
    normalsCheck->setObjectName(QStringLiteral("IDC_EXPORT_NORMALS"));

    // An entry's position in its list is the index stored in ExportSettings, so the order of these
    // ids must follow its numbering 0, 1, 2.
    for (int id : {IDS_FORMAT_INVENTOR, IDS_FORMAT_VRML97, IDS_FORMAT_X3D})
        fileFormatCombo->addItem(loadString(id));
    for (int id : {IDS_TEXTURE_FORMAT_NONE, IDS_TEXTURE_FORMAT_PNG, IDS_TEXTURE_FORMAT_JPEG})
        textureFormatCombo->addItem(loadString(id));

    // 184 by 84 dialog units, converted to pixels; the size is fixed.
    setFixedSize(units.rect(0, 0, 184, 84).size());

    connect(exportButton, &QPushButton::clicked, this, [this] { OnExport(); });
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // Shows the default ExportSettings until setSettings replaces them.
    initDialog();
}

void ExportSettingsDialog::setSettings(const ExportSettings& s)
{
    settings = s;
    initDialog();
}

void ExportSettingsDialog::getSettings(ExportSettings& s) const
{
    s = settings;
}

void ExportSettingsDialog::enableFileFormat(bool enable)
{
    fileFormatEnabled = enable;
    fileFormatCombo->setEnabled(enable);
}

void ExportSettingsDialog::initDialog()
{
    // An index that matches no entry leaves its list without a selection.
    auto select = [](QComboBox* combo, int index) {
        // With three entries, a stored index of 3 or -2 becomes -1: no selection.
        combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
    };
    select(fileFormatCombo, settings.fileFormat);
    fitComboDropDown(fileFormatCombo);
    select(textureFormatCombo, settings.textureFormat);
    fitComboDropDown(textureFormatCombo);
    normalsCheck->setChecked(settings.writeNormals);
    // Set again on every refresh, so a later show keeps the locked state.
    fileFormatCombo->setEnabled(fileFormatEnabled);
}

void ExportSettingsDialog::showEvent(QShowEvent* event)
{
    // A show reported by the window system leaves edits in progress untouched; only a show the
    // program asks for reloads the settings and focuses Export.
    if (!event->spontaneous()) {
        initDialog();
        exportButton->setFocus();
    }
    QDialog::showEvent(event);
}

void ExportSettingsDialog::OnExport()
{
    // With no selection this stores -1.
    settings.fileFormat = fileFormatCombo->currentIndex();
    settings.textureFormat = textureFormatCombo->currentIndex();
    settings.writeNormals = normalsCheck->isChecked();
    accept();
}
