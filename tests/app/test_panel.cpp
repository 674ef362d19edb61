// The control panel: ranges and initial values of its controls, how edits,
// sliders and up-downs follow each other, which controls the check boxes
// enable, and the nine values "Simplify" hands to the pipeline driver.

#include <climits>
#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "app/MainPanel.h"
#include "tests/TestRequirement.h"
#include "tests/app/ShellTestApp.h"

namespace {

// The nine values in the order the PipelineRunner receives them. The defaulted equality compares
// whole runs, and the stream operator below lets gtest print both runs when they differ.
struct RunArguments {
    int resolution;
    int quality;
    int precision;
    bool simplify;
    float simplifyTolerance;
    int textureQuality;
    int textureSize;
    int samplingRate;
    bool shadows;

    bool operator==(const RunArguments&) const = default;
};

std::ostream& operator<<(std::ostream& out, const RunArguments& a)
{
    return out << "(" << a.resolution << ", " << a.quality << ", " << a.precision << ", " << a.simplify << ", "
               << a.simplifyTolerance << ", " << a.textureQuality << ", " << a.textureSize << ", "
               << a.samplingRate << ", " << a.shadows << ")";
}

// Stands in for the main frame: records every run it is asked for.
struct RecordingFrame {
    std::vector<RunArguments> runs;

    // The returned runner captures this, so the RecordingFrame must still exist whenever the panel
    // calls it; each call appends one run.
    CMainPanel::PipelineRunner runner()
    {
        return [this](int resolution, int quality, int precision, bool simplify, float simplifyTolerance,
                      int textureQuality, int textureSize, int samplingRate, bool shadows) {
            runs.push_back({resolution, quality, precision, simplify, simplifyTolerance, textureQuality,
                            textureSize, samplingRate, shadows});
        };
    }
};

QStringList itemTexts(const QComboBox* combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

// A slider's repaint, as the window system asks for one.
void repaintSlider(QSlider* slider)
{
    slider->repaint();
}

// Clears earlier runs, so the result belongs to this click alone. It expects exactly one run, and
// if none came it returns a value-initialised RunArguments so the comparison fails instead of
// reading an empty vector.
RunArguments clickSimplify(CMainPanel& panel, RecordingFrame& frame)
{
    frame.runs.clear();
    panel.simplifyButton->click();
    EXPECT_EQ(frame.runs.size(), 1u);
    return frame.runs.empty() ? RunArguments{} : frame.runs.back();
}

// The run a fresh panel hands over: resolution 32, quality 0, precision 8, simplify on, tolerance
// (1000 - 955) * 0.001 = 0.045, texture quality 0 because texturing is off, size 0 for Auto,
// sampling rate 1, and no shadows.
const RunArguments kStartUpRun{32, 0, 8, true, 45 * 0.001f, 0, 0, 1, false};

}  // namespace

// Checks each control's range and starting value. Precision ends at 8 from its up-down, and only
// the check boxes' starting state decides which texture controls are enabled.
TEST(ControlPanel, ControlsStartWithTheirRangesAndInitialValues)
{
    shellTestApp();
    CMainPanel panel;

    EXPECT_EQ(panel.resolutionSlider->minimum(), 8);
    EXPECT_EQ(panel.resolutionSlider->maximum(), 512);
    EXPECT_EQ(panel.resolutionSlider->value(), 32);
    EXPECT_EQ(panel.resolutionSpin->minimum(), 8);
    EXPECT_EQ(panel.resolutionSpin->maximum(), 512);
    EXPECT_EQ(panel.resolutionEdit->text(), "32");
    EXPECT_EQ(panel.precisionSlider->minimum(), 2);
    EXPECT_EQ(panel.precisionSlider->maximum(), 20);
    EXPECT_EQ(panel.precisionSlider->value(), 8) << "the up-down's 8 wins over the slider's 32";
    EXPECT_EQ(panel.precisionSpin->minimum(), 2);
    EXPECT_EQ(panel.precisionSpin->maximum(), 20);
    EXPECT_EQ(panel.precisionEdit->text(), "8");
    EXPECT_EQ(panel.simplifyPrecisionSlider->minimum(), 0);
    EXPECT_EQ(panel.simplifyPrecisionSlider->maximum(), 1000);
    EXPECT_EQ(panel.simplifyPrecisionSlider->value(), 955);
    EXPECT_EQ(panel.simplifyPrecisionEdit->text(), "955");
    EXPECT_EQ(panel.samplingRateSpin->minimum(), 1);
    EXPECT_EQ(panel.samplingRateSpin->maximum(), 8);
    EXPECT_EQ(panel.samplingRateEdit->text(), "1");

    EXPECT_EQ(itemTexts(panel.qualityPresetCombo),
              QStringList({"Fast/Low Quality", "Better", "Best", "User Defined"}));
    EXPECT_EQ(panel.qualityPresetCombo->currentIndex(), 0);
    EXPECT_FALSE(panel.qualityPresetCombo->isHidden()) << "sizing its list shows the preset list";
    EXPECT_EQ(itemTexts(panel.qualityCombo), QStringList({"Fast", "Better", "Best"}));
    EXPECT_EQ(panel.qualityCombo->currentIndex(), 0);
    EXPECT_EQ(itemTexts(panel.textureQualityCombo), QStringList({"Fast", "Better", "Best (Filtered)"}));
    EXPECT_EQ(panel.textureQualityCombo->currentIndex(), 1);
    EXPECT_EQ(itemTexts(panel.textureSizeCombo),
              QStringList({"Auto", "16x16", "32x32", "64x64", "128x128", "256x256", "512x512", "1024x1024",
                           "2048x2048"}));
    EXPECT_EQ(panel.textureSizeCombo->currentIndex(), 0);
    // maxVisibleItems at least count means the opened list needs no scrolling; for the texture
    // size list that is nine entries.
    for (QComboBox* combo :
         {panel.qualityPresetCombo, panel.qualityCombo, panel.textureQualityCombo, panel.textureSizeCombo})
        EXPECT_GE(combo->maxVisibleItems(), combo->count()) << "the opened list shows every entry";

    EXPECT_TRUE(panel.simplifyMeshCheck->isChecked());
    EXPECT_TRUE(panel.simplifyPrecisionSlider->isEnabled());
    EXPECT_FALSE(panel.generateTextureCheck->isChecked());
    for (QWidget* texture : std::initializer_list<QWidget*>{panel.textureQualityCombo, panel.samplingRateEdit,
                                                           panel.samplingRateSpin, panel.textureSizeCombo})
        EXPECT_FALSE(texture->isEnabled()) << texture->objectName().toStdString();

    // Texts of the form.
    QStringList labels;
    for (const QLabel* label : panel.findChildren<QLabel*>())
        labels << label->text();
    for (const char* text : {"Resolution", "Quality Preset", "Quality", "Precision", "Texture Quality",
                             "Sampling Rate", "Texture Size"})
        EXPECT_TRUE(labels.contains(text)) << text;
    EXPECT_EQ(panel.simplifyMeshCheck->text(), "Simplify Reconstructed Mesh");
    EXPECT_EQ(panel.generateTextureCheck->text(), "Generate Texture");
    EXPECT_EQ(panel.simplifyButton->text(), "Simplify");
}

// A click before setMainFrame has no runner to call and must not crash; after it, the first click
// hands over exactly the start-up run.
TEST(ControlPanel, SimplifyBeforeTheFrameIsKnownDoesNothing)
{
    shellTestApp();
    CMainPanel panel;
    panel.simplifyButton->click();  // no frame: nothing to call, nothing happens

    RecordingFrame frame;
    panel.setMainFrame(frame.runner());
    EXPECT_EQ(clickSimplify(panel, frame), kStartUpRun);
}

// Each case builds a fresh panel and lists only its changes from kStartUpRun. With texturing on,
// texture quality is the list index plus one (Fast 1, Better 2, Best 3, no selection 0), and it
// stays 0 while texturing is off. Texture size is 8 shifted left by the index: 1 gives 16, 4 gives
// 128, 8 gives 2048, and Auto gives 0. Tolerance is (1000 - slider) * 0.001, so 1000 gives 0, 0
// gives 1 and 500 gives 0.5.
TEST(ControlPanel, SimplifyHandsTheControlsToTheFrame)
{
    shellTestApp();
    struct Case {
        const char* what;
        std::function<void(CMainPanel&)> set;
        std::function<void(RunArguments&)> expect;  // changes from the start-up run
    };
    const Case cases[] = {
        {"start-up values", [](CMainPanel&) {}, [](RunArguments&) {}},
        {"texture on, Better",
         [](CMainPanel& p) { p.generateTextureCheck->setChecked(true); },
         [](RunArguments& a) { a.textureQuality = 2; }},
        {"texture on, Fast",
         [](CMainPanel& p) {
             p.generateTextureCheck->setChecked(true);
             p.textureQualityCombo->setCurrentIndex(0);
         },
         [](RunArguments& a) { a.textureQuality = 1; }},
        {"texture on, Best (Filtered)",
         [](CMainPanel& p) {
             p.generateTextureCheck->setChecked(true);
             p.textureQualityCombo->setCurrentIndex(2);
         },
         [](RunArguments& a) { a.textureQuality = 3; }},
        {"texture on, no quality selected",
         [](CMainPanel& p) {
             p.generateTextureCheck->setChecked(true);
             p.textureQualityCombo->setCurrentIndex(-1);
         },
         [](RunArguments& a) { a.textureQuality = 0; }},
        {"texture off keeps quality 0 whatever is selected",
         [](CMainPanel& p) { p.textureQualityCombo->setCurrentIndex(2); }, [](RunArguments&) {}},
        {"16x16", [](CMainPanel& p) { p.textureSizeCombo->setCurrentIndex(1); },
         [](RunArguments& a) { a.textureSize = 16; }},
        {"128x128", [](CMainPanel& p) { p.textureSizeCombo->setCurrentIndex(4); },
         [](RunArguments& a) { a.textureSize = 128; }},
        {"2048x2048", [](CMainPanel& p) { p.textureSizeCombo->setCurrentIndex(8); },
         [](RunArguments& a) { a.textureSize = 2048; }},
        {"simplify precision 1000 gives tolerance 0",
         [](CMainPanel& p) { p.simplifyPrecisionSlider->setValue(1000); },
         [](RunArguments& a) { a.simplifyTolerance = 0.0f; }},
        {"simplify precision 0 gives tolerance 1",
         [](CMainPanel& p) { p.simplifyPrecisionSlider->setValue(0); },
         [](RunArguments& a) { a.simplifyTolerance = 1.0f; }},
        {"simplify off still reads the disabled slider",
         [](CMainPanel& p) {
             p.simplifyPrecisionEdit->setText("500");
             p.simplifyMeshCheck->setChecked(false);
         },
         [](RunArguments& a) {
             a.simplify = false;
             a.simplifyTolerance = 500 * 0.001f;
         }},
        {"quality Best", [](CMainPanel& p) { p.qualityCombo->setCurrentIndex(2); },
         [](RunArguments& a) { a.quality = 2; }},
        {"quality preset has no effect", [](CMainPanel& p) { p.qualityPresetCombo->setCurrentIndex(2); },
         [](RunArguments&) {}},
        {"precision edit 15 moves the slider", [](CMainPanel& p) { p.precisionEdit->setText("15"); },
         [](RunArguments& a) { a.precision = 15; }},
        {"precision edit 1 is limited to 2", [](CMainPanel& p) { p.precisionEdit->setText("1"); },
         [](RunArguments& a) { a.precision = 2; }},
        {"resolution edit within the up-down's range", [](CMainPanel& p) { p.resolutionEdit->setText("200"); },
         [](RunArguments& a) { a.resolution = 200; }},
        {"sampling rate 5",
         [](CMainPanel& p) {
             p.generateTextureCheck->setChecked(true);
             p.samplingRateEdit->setText("5");
         },
         [](RunArguments& a) {
             a.textureQuality = 2;
             a.samplingRate = 5;
         }},
        {"sampling rate 20 is limited to 8", [](CMainPanel& p) { p.samplingRateEdit->setText("20"); },
         [](RunArguments& a) { a.samplingRate = 8; }},
        {"sampling rate 0 is limited to 1",
         [](CMainPanel& p) {
             p.samplingRateEdit->setText("4");
             p.samplingRateEdit->setText("0");
         },
         [](RunArguments& a) { a.samplingRate = 1; }},
    };
    for (const Case& c : cases) {
        CMainPanel panel;
        RecordingFrame frame;
        panel.setMainFrame(frame.runner());
        c.set(panel);
        RunArguments expected = kStartUpRun;
        c.expect(expected);
        EXPECT_EQ(clickSimplify(panel, frame), expected) << c.what;
    }
}

// For every way of setting the resolution, the run, the slider and the edit must end on the same
// number. The first block checks that slider and up-down share one range, 8 to 512.
TEST(ControlPanel, ARunTakesExactlyTheResolutionShown)
{
    shellTestApp();
    {
        CMainPanel panel;
        EXPECT_EQ(panel.resolutionSlider->minimum(), panel.resolutionSpin->minimum());
        EXPECT_EQ(panel.resolutionSlider->maximum(), panel.resolutionSpin->maximum());
    }
    // Selecting all first makes the typed text replace the edit's contents, as a user would.
    auto type = [](const char* text) {
        return [text](CMainPanel& p) {
            p.resolutionEdit->selectAll();
            QTest::keyClicks(p.resolutionEdit, QString::fromLatin1(text));
        };
    };
    // A positive count clicks the up arrow that many times and a negative count clicks the down
    // arrow; 510 plus three stops at 512.
    auto clickUpDown = [](int clicks) {
        return [clicks](CMainPanel& p) {
            for (int i = 0; i < std::abs(clicks); ++i)
                (clicks > 0 ? p.resolutionSpin->upButton() : p.resolutionSpin->downButton())->click();
        };
    };
    const struct {
        const char* what;
        std::function<void(CMainPanel&)> set;
        const char* shown;
        int run;
    } cases[] = {
        {"typed 400", type("400"), "400", 400},
        {"typed 257", type("257"), "257", 257},
        {"typed 512", type("512"), "512", 512},
        {"typed 8", type("8"), "8", 8},
        {"typed 600, beyond the range", type("600"), "512", 512},
        {"typed 5, below the range", type("5"), "8", 8},
        {"slider moved to 300",
         [](CMainPanel& p) {
             p.resolutionSlider->setValue(300);
             // The panel is not shown here, so the slider's draw handler is called directly to
             // make it write 300 into the edit.
             p.OnCustomDrawResolutionSlider();
         },
         "300", 300},
        {"up-down from 510, three clicks up",
         [&](CMainPanel& p) {
             type("510")(p);
             clickUpDown(3)(p);
         },
         "512", 512},
        {"up-down from typed 900, one click down",
         [&](CMainPanel& p) {
             type("900")(p);
             clickUpDown(-1)(p);
         },
         "511", 511},
    };
    for (const auto& c : cases) {
        CMainPanel panel;
        RecordingFrame frame;
        panel.setMainFrame(frame.runner());
        c.set(panel);
        EXPECT_EQ(clickSimplify(panel, frame).resolution, c.run) << c.what;
        EXPECT_EQ(panel.resolutionEdit->text(), c.shown) << c.what;
        EXPECT_EQ(panel.resolutionSlider->value(), c.run) << c.what;
    }

    // The other edits show the number their run takes as well.
    CMainPanel panel;
    RecordingFrame frame;
    panel.setMainFrame(frame.runner());
    panel.generateTextureCheck->setChecked(true);
    panel.precisionEdit->setText("25");
    panel.samplingRateEdit->setText("20");
    const RunArguments run = clickSimplify(panel, frame);
    EXPECT_EQ(run.precision, 20);
    EXPECT_EQ(panel.precisionEdit->text(), "20");
    EXPECT_EQ(run.samplingRate, 8);
    EXPECT_EQ(panel.samplingRateEdit->text(), "8");
}

// Texture lists start disabled and a disabled widget gets no keys, so each list is enabled first.
// Typed text must add no entry and must leave the current text one of the list's own entries.
TEST(ControlPanel, ListsOfferOnlyTheirEntries)
{
    shellTestApp();
    CMainPanel panel;
    for (QComboBox* list : panel.findChildren<QComboBox*>()) {
        const QStringList entries = itemTexts(list);
        EXPECT_FALSE(list->isEditable()) << list->objectName().toStdString();
        EXPECT_EQ(list->lineEdit(), nullptr) << list->objectName().toStdString();
        list->setEnabled(true);
        QTest::keyClicks(list, QStringLiteral("GIF 7"));
        EXPECT_EQ(itemTexts(list), entries) << list->objectName().toStdString();
        EXPECT_TRUE(entries.contains(list->currentText())) << list->objectName().toStdString();
    }
}

// 955 gives (1000 - 955) * 0.001 = 0.045; EXPECT_FLOAT_EQ allows the last-bit difference the float
// product may carry.
TEST(ControlPanel, ToleranceOfTheStartUpPositionIs0045)
{
    shellTestApp();
    CMainPanel panel;
    RecordingFrame frame;
    panel.setMainFrame(frame.runner());
    EXPECT_FLOAT_EQ(clickSimplify(panel, frame).simplifyTolerance, 0.045f);
}

// Setting an edit's text moves its slider at once, limited to the slider's range, but the edit
// itself is only rewritten when that slider paints.
TEST(ControlPanel, EditsMoveSlidersAndSliderRepaintsRewriteEdits)
{
    shellTestApp();
    CMainPanel panel;
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel, kWindowWaitMs));

    // 600 is limited to the slider's 512; the slider's next repaint shows it in the edit.
    panel.resolutionEdit->setText("600");
    EXPECT_EQ(panel.resolutionSlider->value(), 512);
    repaintSlider(panel.resolutionSlider);
    EXPECT_EQ(panel.resolutionEdit->text(), "512");

    // Pasted text converts to its leading digits, the slider limits it.
    panel.simplifyPrecisionEdit->setText("12abc");
    EXPECT_EQ(panel.simplifyPrecisionSlider->value(), 12);
    panel.precisionEdit->setText("abc");
    EXPECT_EQ(panel.precisionSlider->value(), 2);
    repaintSlider(panel.precisionSlider);
    EXPECT_EQ(panel.precisionEdit->text(), "2");

    // A slider moved by the user writes its edit at its repaint.
    panel.simplifyPrecisionSlider->setValue(700);
    repaintSlider(panel.simplifyPrecisionSlider);
    EXPECT_EQ(panel.simplifyPrecisionEdit->text(), "700");
    panel.resolutionSlider->setValue(300);
    repaintSlider(panel.resolutionSlider);
    EXPECT_EQ(panel.resolutionEdit->text(), "300");
}

// Needs real keyboard focus, which MORVENDIL_TEST_NEEDS demands before the typing starts. Typing 6
// moves the slider to its minimum of 8, but while the edit has focus the repaint leaves the 6
// standing; otherwise the next key would give 84 instead of 64.
TEST(ControlPanel, TypingIntoAnEditIsNotRewrittenBeforeTheTypingEnds)
{
    shellTestApp();
    CMainPanel panel;
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel, kWindowWaitMs));
    panel.activateWindow();
    QApplication::setActiveWindow(&panel);
    panel.resolutionEdit->setFocus();
    MORVENDIL_TEST_NEEDS(panel.resolutionEdit->hasFocus(), "the display gives no keyboard focus");

    panel.resolutionEdit->selectAll();
    QTest::keyClick(panel.resolutionEdit, Qt::Key_6);
    EXPECT_EQ(panel.resolutionSlider->value(), 8);
    repaintSlider(panel.resolutionSlider);  // the slider stands at 8 now
    QTest::keyClick(panel.resolutionEdit, Qt::Key_4);
    repaintSlider(panel.resolutionSlider);
    EXPECT_EQ(panel.resolutionEdit->text(), "64");
    EXPECT_EQ(panel.resolutionSlider->value(), 64);

    panel.resolutionEdit->selectAll();
    QTest::keyClicks(panel.resolutionEdit, "700");
    // Return ends the typing, and only then does the edit show 512, the slider's limit for 700.
    QTest::keyClick(panel.resolutionEdit, Qt::Key_Return);
    EXPECT_EQ(panel.resolutionEdit->text(), "512") << "the end of typing shows the slider's limit";
}

// A click on an up-down steps the edit and moves its slider, never past the range: 32 up gives 33,
// precision 8 down gives 7.
TEST(ControlPanel, UpDownsStepWithinTheirRangesAndMoveTheirSliders)
{
    shellTestApp();
    CMainPanel panel;

    panel.resolutionSpin->upButton()->click();
    EXPECT_EQ(panel.resolutionEdit->text(), "33");
    EXPECT_EQ(panel.resolutionSlider->value(), 33);
    panel.precisionSpin->downButton()->click();
    EXPECT_EQ(panel.precisionEdit->text(), "7");
    EXPECT_EQ(panel.precisionSlider->value(), 7);

    // An up-down steps from the number in its edit when that is within its range.
    panel.resolutionEdit->setText("512");
    panel.resolutionSpin->upButton()->click();
    EXPECT_EQ(panel.resolutionEdit->text(), "512");
    // ... and from the slider's limit when it is not.
    panel.resolutionEdit->setText("4000");
    panel.resolutionSpin->downButton()->click();
    EXPECT_EQ(panel.resolutionEdit->text(), "511");
    EXPECT_EQ(panel.resolutionSlider->value(), 511);

    // The sampling rate up-down stays disabled until texturing is on. Its Up key steps like the up
    // arrow, 1 to 3 after two presses, and ten clicks stop at 8.
    panel.generateTextureCheck->setChecked(true);
    panel.samplingRateSpin->downButton()->click();
    EXPECT_EQ(panel.samplingRateEdit->text(), "1");
    QTest::keyClick(panel.samplingRateEdit, Qt::Key_Up);
    QTest::keyClick(panel.samplingRateEdit, Qt::Key_Up);
    EXPECT_EQ(panel.samplingRateEdit->text(), "3");
    for (int i = 0; i < 10; ++i)
        panel.samplingRateSpin->upButton()->click();
    EXPECT_EQ(panel.samplingRateEdit->text(), "8");

    RecordingFrame frame;
    panel.setMainFrame(frame.runner());
    const RunArguments run = clickSimplify(panel, frame);
    EXPECT_EQ(run.resolution, 511);
    EXPECT_EQ(run.precision, 7);
    EXPECT_EQ(run.samplingRate, 8);
}

// Unchecking simplify disables its slider and edit; checking texturing enables its four controls.
// After that, every label except Quality Preset must be enabled.
TEST(ControlPanel, CheckBoxesEnableTheirControls)
{
    shellTestApp();
    CMainPanel panel;

    panel.simplifyMeshCheck->click();
    EXPECT_FALSE(panel.simplifyMeshCheck->isChecked());
    EXPECT_FALSE(panel.simplifyPrecisionSlider->isEnabled());
    EXPECT_FALSE(panel.simplifyPrecisionEdit->isEnabled());
    panel.simplifyMeshCheck->click();
    EXPECT_TRUE(panel.simplifyPrecisionSlider->isEnabled());
    EXPECT_TRUE(panel.simplifyPrecisionEdit->isEnabled());

    const std::initializer_list<QWidget*> texture = {panel.textureQualityCombo, panel.samplingRateEdit,
                                                    panel.samplingRateSpin, panel.textureSizeCombo};
    panel.generateTextureCheck->click();
    for (QWidget* widget : texture)
        EXPECT_TRUE(widget->isEnabled()) << widget->objectName().toStdString();
    for (const QLabel* label : panel.findChildren<QLabel*>()) {
        if (label->text() != "Quality Preset") {
            EXPECT_TRUE(label->isEnabled()) << label->text().toStdString();
        }
    }
    panel.generateTextureCheck->click();
    for (QWidget* widget : texture)
        EXPECT_FALSE(widget->isEnabled()) << widget->objectName().toStdString();
}

// Changes made to one panel must not carry over: a new panel hands over the start-up run again.
TEST(ControlPanel, EveryNewPanelShowsTheInitialValuesAgain)
{
    shellTestApp();
    {
        CMainPanel panel;
        panel.resolutionEdit->setText("128");
        panel.generateTextureCheck->setChecked(true);
        panel.textureSizeCombo->setCurrentIndex(5);
    }
    CMainPanel panel;
    RecordingFrame frame;
    panel.setMainFrame(frame.runner());
    EXPECT_EQ(clickSimplify(panel, frame), kStartUpRun);
}

// Leading spaces are skipped, a sign is read, and conversion stops at the first non-digit. Empty
// or non-numeric text gives 0, and values beyond int stop at INT_MAX or INT_MIN.
TEST(ControlPanel, EditNumbersConvertLikeTheStandardDecimalConversion)
{
    const struct {
        const char* text;
        int value;
    } cases[] = {{"", 0},        {"abc", 0},       {"12abc", 12},         {"  42", 42},
                 {"-5", -5},     {"+7", 7},        {"0032", 32},          {"99999999999", INT_MAX},
                 {"-99999999999", INT_MIN}};
    for (const auto& c : cases)
        EXPECT_EQ(leadingNumber(QString::fromUtf8(c.text)), c.value) << c.text;
}

// Walks the focus chain from the first control and records each form control in the order it is
// met, counting a list when its edit field is met. The walk stops once as many controls are
// recorded as the form holds, or after 200 steps if the chain misses one. Consecutive repeats are
// merged, and controls outside the form, such as the up-downs, are ignored.
TEST(ControlPanel, TabOrderFollowsTheForm)
{
    shellTestApp();
    CMainPanel panel;
    const std::vector<QWidget*> form = {
        panel.resolutionSlider,        panel.resolutionEdit,        panel.qualityPresetCombo,
        panel.precisionSlider,         panel.precisionEdit,         panel.qualityCombo,
        panel.simplifyPrecisionSlider, panel.simplifyPrecisionEdit, panel.simplifyMeshCheck,
        panel.generateTextureCheck,    panel.textureQualityCombo,   panel.samplingRateEdit,
        panel.textureSizeCombo,        panel.simplifyButton};
    // The form's controls in the order the focus chain meets them (an
    // editable list is met through its edit field).
    std::vector<QWidget*> chain;
    QWidget* at = form.front();
    for (size_t step = 0; step < 200 && chain.size() < form.size(); ++step, at = at->nextInFocusChain()) {
        for (QWidget* control : form)
            if (at == control || (qobject_cast<QComboBox*>(control) && at->parentWidget() == control &&
                                  at == static_cast<QComboBox*>(control)->lineEdit())) {
                if (chain.empty() || chain.back() != control) chain.push_back(control);
            }
    }
    EXPECT_EQ(chain, form);
}
