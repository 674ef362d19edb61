#pragma once
// The control panel beside the 3D window: every processing parameter of a run
// lives only in its controls, and "Simplify" hands the nine values of a run on.

#include <functional>
#include <vector>

// The controls are public members; their classes come with the panel.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QWidget>

class QFontMetrics;
class QGridLayout;

// The one range of the resolution's slider, edit and up-down.
inline constexpr int kMinResolution = 8;
inline constexpr int kMaxResolution = 512;

// Pixels per dialog unit. The panel and dialog layouts are given in dialog
// units: a quarter of the font's average character width across, an eighth of
// its height down.
struct DialogUnits {
    double x = 1.5;
    double y = 1.625;
    QRect rect(int left, int top, int width, int height) const;
};
DialogUnits dialogUnits(const QFontMetrics& metrics);
// Puts a control on its rectangle in dialog units; a text, field or button
// that needs more room than the rectangle gives grows to the right and down.
void placeControl(QWidget* control, const DialogUnits& units, int left, int top, int width, int height);

// Makes the opened list of a combo box tall enough for all its entries (within
// the screen) and shows the combo box, whether it was hidden before or not.
void fitComboDropDown(QComboBox* combo);

// The standard decimal conversion of an edit's text: optional blanks and sign,
// then the leading digits; no digits give 0, values beyond int are clamped.
int leadingNumber(const QString& text);

// A trackbar: a slider that reports each of its repaints, at which the panel
// writes the slider's position into the edit tied to it.
class TrackbarSlider : public QSlider {
    Q_OBJECT
public:
    explicit TrackbarSlider(QWidget* parent = nullptr);

signals:
    void painted();

protected:
    void paintEvent(QPaintEvent* event) override;
};

// An up-down control with a buddy edit: it keeps its own position within its
// range, writes it into the buddy when it moves, and, asked for its position,
// first takes the buddy's number when that lies within the range. Its two
// arrows and the Up/Down keys in the buddy step it.
class UpDownControl : public QWidget {
    Q_OBJECT
public:
    explicit UpDownControl(QWidget* parent = nullptr);

    void setBuddy(QLineEdit* buddy);
    QLineEdit* buddy() const { return myBuddy; }
    void setRange(int low, int high);
    int minimum() const { return myLow; }
    int maximum() const { return myHigh; }
    // Limits the position to the range; with updateBuddy the buddy shows it.
    void setPos(int position, bool updateBuddy = true);
    // The position after taking the buddy's number when it is within the range.
    int pos();
    // One click on an arrow: +1 up, -1 down, limited to the range.
    void step(int delta);

    QToolButton* upButton() const { return myUp; }
    QToolButton* downButton() const { return myDown; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QToolButton* myUp = nullptr;
    QToolButton* myDown = nullptr;
    QLineEdit* myBuddy = nullptr;
    int myLow = 0;
    int myHigh = 100;
    int myPosition = 0;
};

class CMainPanel : public QWidget {
    Q_OBJECT
public:
    // CMainFrame::runPipeline(resolution, quality, precision, simplify,
    // simplifyTolerance, textureQuality, textureSize, samplingRate, shadows).
    using PipelineRunner = std::function<void(int resolution, int quality, int precision, bool simplify,
                                              float simplifyTolerance, int textureQuality, int textureSize,
                                              int samplingRate, bool shadows)>;

    // Builds the controls and gives them their ranges and initial values.
    // Without a runner, "Simplify" does nothing until the frame sets one.
    explicit CMainPanel(QWidget* parent = nullptr, PipelineRunner mainFrame = {});

    // The main frame's pipeline driver; set once the frame's panes exist.
    void setMainFrame(PipelineRunner mainFrame);

    // The handlers of the panel's notifications.
    void OnChangeResolutionEdit();
    void OnChangePrecisionEdit();
    void OnChangeSimplifyPrecisionEdit();
    void OnChangeSamplingRateEdit();
    void OnCustomDrawResolutionSlider();
    void OnCustomDrawPrecisionSlider();
    void OnCustomDrawSimplifyPrecisionSlider();
    void OnSimplifyMeshCheck();
    void OnGenerateTextureCheck();
    void OnSimplifyButton();
    // Every edit shows the number that a run now takes from its control.
    void showValuesOfTheRun();

    // The controls of the panel form, in the order of the form.
    TrackbarSlider* resolutionSlider = nullptr;
    UpDownControl* resolutionSpin = nullptr;
    QLineEdit* resolutionEdit = nullptr;
    QComboBox* qualityPresetCombo = nullptr;
    TrackbarSlider* precisionSlider = nullptr;
    UpDownControl* precisionSpin = nullptr;
    QLineEdit* precisionEdit = nullptr;
    QComboBox* qualityCombo = nullptr;
    TrackbarSlider* simplifyPrecisionSlider = nullptr;
    QLineEdit* simplifyPrecisionEdit = nullptr;
    QCheckBox* simplifyMeshCheck = nullptr;
    QCheckBox* generateTextureCheck = nullptr;
    QComboBox* textureQualityCombo = nullptr;
    UpDownControl* samplingRateSpin = nullptr;
    QLineEdit* samplingRateEdit = nullptr;
    QComboBox* textureSizeCombo = nullptr;
    QPushButton* simplifyButton = nullptr;

private:
    void createControls();
    // Tab goes through the controls in the order of the form.
    void setControlTabOrder();
    // Each control carries the name of its id in the resources.
    void nameControls();
    void initialUpdate();
    void connectControls();
    void alignFormColumns();
    std::vector<QGridLayout*> allFormGrids() const;

    PipelineRunner myMainFrame;
    QGridLayout* myTopGrid = nullptr;
    std::vector<QGridLayout*> myGroupGrids;
};
