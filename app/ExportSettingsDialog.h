#pragma once
// The export choices confirmed before every save: model file format, texture
// image format and whether normals are written.

#include <QDialog>

class QCheckBox;
class QComboBox;
class QPushButton;

struct ExportSettings {
    int fileFormat = 0;     // list index: 0 "Inventor/VRML1", 1 "VRML97", 2 "X3D" (ExportFormat - 1)
    int textureFormat = 0;  // TextureFileFormat: 0 "None", 1 "PNG", 2 "JPEG"
    bool writeNormals = true;

    bool operator==(const ExportSettings&) const = default;
};

// Modal: setSettings and enableFileFormat before the run, getSettings after OK.
// Only "Export" changes the settings; Cancel keeps the values set before.
class ExportSettingsDialog : public QDialog {
    Q_OBJECT
public:
    explicit ExportSettingsDialog(QWidget* parent = nullptr);

    void setSettings(const ExportSettings& s);
    void getSettings(ExportSettings& s) const;
    // The file format list is shown but locked when disabled (Save to the
    // remembered file keeps that file's format).
    void enableFileFormat(bool enable);

    // The "Export" button and Enter: the three controls into the settings, then OK.
    void OnExport();

    QComboBox* fileFormatCombo = nullptr;
    QComboBox* textureFormatCombo = nullptr;
    QCheckBox* normalsCheck = nullptr;
    QPushButton* exportButton = nullptr;
    QPushButton* cancelButton = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Fills the lists and shows the settings; runs when the dialog opens.
    void initDialog();

    ExportSettings settings;
    bool fileFormatEnabled = true;
};
