/*
 * Builds and drives the control panel of reconstruction settings: form grids of slider rows with
 * number edits and up-down arrows, drop-down lists, check boxes and the Simplify button. Each
 * slider is tied to its edit both ways. Typing sets the slider through leadingNumber, and each
 * slider repaint writes the value back unless the user is still typing there. The up-downs keep
 * their own clamped position and read their buddy edit when asked. The constructor creates,
 * connects, fills and then sizes the controls in that order. The button reads every control and
 * passes the values to the PipelineRunner callback.
 */
#include "app/MainPanel.h"

#include <algorithm>
#include <climits>
#include <initializer_list>
#include <utility>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/Resources.h"

QRect DialogUnits::rect(int left, int top, int width, int height) const
{
    auto px = [this](int units) { return static_cast<int>(units * x); };
    auto py = [this](int units) { return static_cast<int>(units * y); };
    // Each edge is scaled on its own and the size is the difference of scaled edges, so controls
    // that share an edge in dialog units also share it in pixels. With x = 1.75, left 3 and width
    // 3 give px(3) = 5 and px(6) = 10, so the width is 5.
    return QRect(px(left), py(top), px(left + width) - px(left), py(top + height) - py(top));
}

DialogUnits dialogUnits(const QFontMetrics& metrics)
{
    // The average width of the 52 Latin letters and the line height.
    const int alphabetWidth =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Both factors are floored at one pixel before dividing, so a degenerate font never gives
    // zero-sized units.
    return DialogUnits{std::max(1.0, alphabetWidth / 52.0) / 4.0, std::max(1, metrics.height()) / 8.0};
}

void placeControl(QWidget* control, const DialogUnits& units, int left, int top, int width, int height)
{
    // The dialog-unit rectangle is only ever enlarged. Labels and check boxes widen to their text,
    // and text-bearing controls grow to their hinted height, so a larger font does not clip them.
    QRect area = units.rect(left, top, width, height);
    const QSize needed = control->sizeHint();
    if (qobject_cast<QLabel*>(control) || qobject_cast<QCheckBox*>(control))
        area.setWidth(std::max(area.width(), needed.width()));
    if (qobject_cast<QLabel*>(control) || qobject_cast<QCheckBox*>(control) || qobject_cast<QComboBox*>(control) ||
        qobject_cast<QLineEdit*>(control) || qobject_cast<QPushButton*>(control))
        area.setHeight(std::max(area.height(), needed.height()));
    control->setGeometry(area);
}

void fitComboDropDown(QComboBox* combo)
{
    if (!combo) return;
    // rows is at least 1, which keeps the clamp's bounds ordered even for an empty list.
    int rows = std::max(1, combo->count());
    const int rowHeight = combo->view() ? combo->view()->sizeHintForRow(0) : -1;
    const QScreen* screen = combo->screen() ? combo->screen() : QGuiApplication::primaryScreen();
    // The list shows every entry unless the screen is too short; then it shows as many rows as fit
    // the available height, less one. With 9 entries, 20-pixel rows and 1040 pixels: 1040 / 20 - 1
    // = 51, clamped to 9.
    if (rowHeight > 0 && screen) rows = std::clamp(screen->availableGeometry().height() / rowHeight - 1, 1, rows);
    combo->setMaxVisibleItems(rows);
    combo->show();
}

// Parses a leading integer: it skips whitespace, takes one sign, then reads digits up to the first
// non-digit and ignores the rest. The magnitude stops at INT_MAX + 1 so long digit runs cannot
// overflow, and the final clamp maps it to INT_MAX, or INT_MIN when negative. " -12ab" gives -12,
// "99999999999" gives INT_MAX, and text without digits gives 0.
int leadingNumber(const QString& text)
{
    qsizetype at = 0;
    while (at < text.size() && (text[at] == u' ' || text[at] == u'\t' || text[at] == u'\n' || text[at] == u'\r' ||
                                text[at] == u'\v' || text[at] == u'\f'))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) negative = text[at++] == u'-';
    long long value = 0;
    for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at) {
        value = value * 10 + (text[at].unicode() - u'0');
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// ---- TrackbarSlider -------------------------------------------------------------------

TrackbarSlider::TrackbarSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent)
{
    setTickPosition(QSlider::NoTicks);
    // StrongFocus lets the slider take focus by Tab and by click, so it can sit in the panel's tab
    // order.
    setFocusPolicy(Qt::StrongFocus);
}

void TrackbarSlider::paintEvent(QPaintEvent* event)
{
    QSlider::paintEvent(event);
    // This is emitted after every repaint, including those a value change causes; CMainPanel uses
    // it to copy the value into the slider's edit.
    emit painted();
}

// ---- UpDownControl --------------------------------------------------------------------

UpDownControl::UpDownControl(QWidget* parent) : QWidget(parent)
{
    myUp = new QToolButton(this);
    myDown = new QToolButton(this);
    // The arrows repeat while held and take no focus, so the keyboard focus stays in the buddy
    // edit.
    for (QToolButton* button : {myUp, myDown}) {
        button->setAutoRepeat(true);
        button->setFocusPolicy(Qt::NoFocus);
    }
    myUp->setArrowType(Qt::UpArrow);
    myDown->setArrowType(Qt::DownArrow);
    // step reads the buddy first, so a click moves on from the number typed there when it is
    // valid.
    connect(myUp, &QToolButton::clicked, this, [this] { step(+1); });
    connect(myDown, &QToolButton::clicked, this, [this] { step(-1); });
}

// The key filter moves from the old buddy to the new one; a null buddy detaches it.
void UpDownControl::setBuddy(QLineEdit* buddy)
{
    if (myBuddy) myBuddy->removeEventFilter(this);
    myBuddy = buddy;
    if (myBuddy) myBuddy->installEventFilter(this);
}

void UpDownControl::setRange(int low, int high)
{
    // The bounds may come in either order, and the current position is pulled into the new range.
    myLow = std::min(low, high);
    myHigh = std::max(low, high);
    myPosition = std::clamp(myPosition, myLow, myHigh);
}

void UpDownControl::setPos(int position, bool updateBuddy)
{
    // The position is clamped to the range. The buddy's text is rewritten only when it differs,
    // which avoids a textChanged signal and the edit-to-slider round trip it would start. The edit
    // handlers pass false so that text being typed is not overwritten.
    myPosition = std::clamp(position, myLow, myHigh);
    if (updateBuddy && myBuddy) {
        const QString text = QString::number(myPosition);
        if (myBuddy->text() != text) myBuddy->setText(text);
    }
}

int UpDownControl::pos()
{
    // The buddy's text wins only when it is an integer inside the range; otherwise the stored
    // position stays. With range 1..8, position 3 and the text "12", the result is 3.
    if (myBuddy) {
        const QString text = myBuddy->text().trimmed();
        bool isNumber = false;
        const int value = text.toInt(&isNumber);
        if (isNumber && value >= myLow && value <= myHigh) myPosition = value;
    }
    return myPosition;
}

void UpDownControl::step(int delta)
{
    const int current = pos();
    const int next = std::clamp(current + delta, myLow, myHigh);
    // At a bound the clamped step equals the current value, so nothing is written and the edit
    // keeps its text.
    if (next != current) setPos(next);
}

bool UpDownControl::eventFilter(QObject* watched, QEvent* event)
{
    // Up and Down in the buddy edit are consumed and step the value, but only while this control
    // is enabled; other keys pass on.
    if (watched == myBuddy && event->type() == QEvent::KeyPress && isEnabled()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
            step(key->key() == Qt::Key_Up ? +1 : -1);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void UpDownControl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // An odd height gives the extra pixel to the lower arrow: a height of 21 makes the arrows 10
    // and 11 pixels high.
    const int half = height() / 2;
    myUp->setGeometry(0, 0, width(), half);
    myDown->setGeometry(0, half, width(), height() - half);
}

// ---- CMainPanel -----------------------------------------------------------------------

namespace {

// Pixels between the controls of a row, between rows, and between a group's
// frame and its controls.
constexpr int kSpacing = 6;
constexpr int kGroupInset = 8;

// The edits of the form take digits only.
QLineEdit* makeNumberEdit(QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    // Only digits can be typed, so no sign or space gets in. An empty edit is also accepted, and
    // leadingNumber reads it as 0.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    return edit;
}

void setTrackbarRange(QSlider* slider, int low, int high)
{
    slider->setRange(low, high);
    slider->setSingleStep(1);
    // Arrow keys move by one and Page keys by a fifth of the span, at least 1: 0..1000 pages by
    // 200 and 2..20 by 3.
    slider->setPageStep(std::max(1, (high - low) / 5));
}

// The slider's position into its edit. A repaint does not rewrite the edit
// while the user types there; the end of typing does.
void writeSliderPosition(const QSlider* slider, QLineEdit* edit, bool typingEnded = false)
{
    // A focused edit is left alone during repaints so typing is not replaced midway. Typing 15
    // into a 2..20 edit would otherwise turn the first "1" into "2".
    if (edit->hasFocus() && !typingEnded) return;
    const QString text = QString::number(slider->value());
    if (edit->text() != text) edit->setText(text);
}

// The columns of every row of the form: a label, a slider, an edit and an
// up-down. Labels of rows without a slider take the first two columns, lists
// the last two, so every grid of the form lines up with the others.
enum FormColumn { LabelColumn = 0, SliderColumn = 1, EditColumn = 2, UpDownColumn = 3, ColumnCount = 4 };

QGridLayout* makeFormGrid(QWidget* owner, int inset)
{
    auto* grid = new QGridLayout(owner);
    grid->setContentsMargins(inset, inset, inset, inset);
    grid->setHorizontalSpacing(kSpacing);
    grid->setVerticalSpacing(kSpacing);
    // Only the slider column stretches, so extra width goes to the sliders while the other columns
    // keep the widths alignFormColumns gives them.
    grid->setColumnStretch(SliderColumn, 1);
    return grid;
}

}  // namespace

// The callback receives the run's values when Simplify is pressed; while it is empty the button
// does nothing.
CMainPanel::CMainPanel(QWidget* parent, PipelineRunner mainFrame) : QWidget(parent), myMainFrame(std::move(mainFrame))
{
    createControls();
    connectControls();
    initialUpdate();
    alignFormColumns();
}

void CMainPanel::setMainFrame(PipelineRunner mainFrame)
{
    myMainFrame = std::move(mainFrame);
}

void CMainPanel::createControls()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kSpacing, kSpacing, kSpacing, kSpacing);
    column->setSpacing(kSpacing);

    // The first rows stand outside any group; the groups follow in the order of the form.
    auto* topRows = new QWidget(this);
    // The top grid starts without an inset; alignFormColumns later gives it the group frames' side
    // margins.
    myTopGrid = makeFormGrid(topRows, 0);
    column->addWidget(topRows);
    auto group = [&](const char* title) {
        auto* box = new QGroupBox(QString::fromUtf8(title), this);
        // The group grids are kept in form order; alignFormColumns takes the first one's frame to
        // align the top rows.
        myGroupGrids.push_back(makeFormGrid(box, kGroupInset));
        column->addWidget(box);
        return myGroupGrids.back();
    };
    auto label = [this](const char* text) { return new QLabel(QString::fromUtf8(text), this); };
    // A row of label, slider, edit and (where there is one) up-down.
    auto sliderRow = [&](QGridLayout* grid, const char* text, TrackbarSlider*& slider, QLineEdit*& edit,
                         UpDownControl** spin) {
        // Each row goes below the rows already in the grid. Without an up-down, the edit spans
        // both right columns.
        const int row = grid->rowCount();
        grid->addWidget(label(text), row, LabelColumn);
        slider = new TrackbarSlider(this);
        grid->addWidget(slider, row, SliderColumn);
        edit = makeNumberEdit(this);
        if (spin) {
            grid->addWidget(edit, row, EditColumn);
            *spin = new UpDownControl(this);
            grid->addWidget(*spin, row, UpDownColumn);
        } else {
            grid->addWidget(edit, row, EditColumn, 1, 2);
        }
    };
    // A row of a label and a drop-down list, which offers its entries only.
    auto listRow = [&](QGridLayout* grid, const char* text) {
        const int row = grid->rowCount();
        QLabel* rowLabel = label(text);
        // The label spans the label and slider columns and the list spans the edit and up-down
        // columns, so lists line up with the edits of slider rows.
        grid->addWidget(rowLabel, row, LabelColumn, 1, 2);
        auto* list = new QComboBox(this);
        list->setEditable(false);
        grid->addWidget(list, row, EditColumn, 1, 2);
        return std::pair{rowLabel, list};
    };
    auto checkRow = [&](QGridLayout* grid, const char* text) {
        auto* check = new QCheckBox(QString::fromUtf8(text), this);
        // A check box spans all four columns.
        grid->addWidget(check, grid->rowCount(), LabelColumn, 1, ColumnCount);
        return check;
    };

    sliderRow(myTopGrid, "Resolution", resolutionSlider, resolutionEdit, &resolutionSpin);
    auto [presetLabel, presetList] = listRow(myTopGrid, "Quality Preset");
    presetLabel->setEnabled(false);
    qualityPresetCombo = presetList;

    QGridLayout* reconstruction = group("Reconstruction");
    sliderRow(reconstruction, "Precision", precisionSlider, precisionEdit, &precisionSpin);
    qualityCombo = listRow(reconstruction, "Quality").second;

    QGridLayout* simplification = group("Simplification");
    simplifyMeshCheck = checkRow(simplification, "Simplify Reconstructed Mesh");
    sliderRow(simplification, "Precision", simplifyPrecisionSlider, simplifyPrecisionEdit, nullptr);

    QGridLayout* texture = group("Texture Generation");
    generateTextureCheck = checkRow(texture, "Generate Texture");
    textureQualityCombo = listRow(texture, "Texture Quality").second;
    {
        // Sampling Rate has no slider, so its label spans two columns like a list row's, with the
        // edit and up-down in the right columns.
        const int row = texture->rowCount();
        texture->addWidget(label("Sampling Rate"), row, LabelColumn, 1, 2);
        samplingRateEdit = makeNumberEdit(this);
        texture->addWidget(samplingRateEdit, row, EditColumn);
        samplingRateSpin = new UpDownControl(this);
        texture->addWidget(samplingRateSpin, row, UpDownColumn);
    }
    textureSizeCombo = listRow(texture, "Texture Size").second;

    simplifyButton = new QPushButton(QStringLiteral("Simplify"), this);
    column->addWidget(simplifyButton);
    column->addStretch(1);

    // Tab order and object names come last because both refer to every control pointer.
    setControlTabOrder();
    nameControls();
}

void CMainPanel::setControlTabOrder()
{
    // The up-downs are not in the chain. In the Simplification group the slider and edit come
    // before its check box.
    QWidget* tabOrder[] = {resolutionSlider, resolutionEdit, qualityPresetCombo, precisionSlider,
                           precisionEdit, qualityCombo, simplifyPrecisionSlider, simplifyPrecisionEdit,
                           simplifyMeshCheck, generateTextureCheck, textureQualityCombo, samplingRateEdit,
                           textureSizeCombo, simplifyButton};
    for (size_t i = 1; i < std::size(tabOrder); ++i)
        QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);
}

void CMainPanel::nameControls()
{
    const struct {
        QWidget* widget;
        const char* name;
    } names[] = {{resolutionSlider, "IDC_RESOLUTION_SLIDER"},
                 {resolutionSpin, "IDC_RESOLUTION_SPIN"},
                 {resolutionEdit, "IDC_RESOLUTION_EDIT"},
                 {qualityPresetCombo, "IDC_QUALITY_PRESET"},
                 {precisionSlider, "IDC_PRECISION_SLIDER"},
                 {precisionSpin, "IDC_PRECISION_SPIN"},
                 {precisionEdit, "IDC_PRECISION_EDIT"},
                 {qualityCombo, "IDC_QUALITY"},
                 {simplifyPrecisionSlider, "IDC_SIMPLIFY_PRECISION_SLIDER"},
                 {simplifyPrecisionEdit, "IDC_SIMPLIFY_PRECISION_EDIT"},
                 {simplifyMeshCheck, "IDC_SIMPLIFY_MESH"},
                 {generateTextureCheck, "IDC_GENERATE_TEXTURE"},
                 {textureQualityCombo, "IDC_TEXTURE_QUALITY"},
                 {samplingRateSpin, "IDC_SAMPLING_RATE_SPIN"},
                 {samplingRateEdit, "IDC_SAMPLING_RATE_EDIT"},
                 {textureSizeCombo, "IDC_TEXTURE_SIZE"},
                 {simplifyButton, "IDC_SIMPLIFY"}};
    // The names are the controls' resource identifiers, so the controls can be found with
    // findChild.
    for (const auto& entry : names)
        entry.widget->setObjectName(QString::fromUtf8(entry.name));
}

void CMainPanel::alignFormColumns()
{
    // Widths that hold every text of the form at the panel's font: the lists
    // their longest entry, the edits four digits, the labels of slider rows
    // their text. Every grid gets the same columns, the sliders take the rest.
    const QFontMetrics metrics = fontMetrics();
    // The up-down column is one line height wide, at least 12 pixels.
    const int upDownWidth = std::max(12, metrics.height());
    int listWidth = 0;
    for (const QComboBox* list : findChildren<QComboBox*>())
        listWidth = std::max(listWidth, list->minimumSizeHint().width());
    // An edit's smallest size holds one character besides its frame.
    const int digitsWidth = metrics.horizontalAdvance(QStringLiteral("0000")) + resolutionEdit->minimumSizeHint().width();
    // The edit column holds four digits and is also at least the widest list less the gap and
    // up-down, so an edit and its up-down together are never narrower than a list. With 120-pixel
    // lists, a 6-pixel gap and 16-pixel up-downs, edits are at least 98 pixels.
    const int editWidth = std::max(digitsWidth, listWidth - kSpacing - upDownWidth);
    int labelWidth = 0;
    for (QGridLayout* grid : allFormGrids())
        for (int row = 0; row < grid->rowCount(); ++row) {
            QLayoutItem* item = grid->itemAtPosition(row, LabelColumn);
            QLayoutItem* slider = grid->itemAtPosition(row, SliderColumn);
            // A label spanning two columns returns the same item for both positions and is
            // skipped, so only labels of slider rows set the label width.
            if (item && slider && item != slider && item->widget())
                labelWidth = std::max(labelWidth, item->widget()->sizeHint().width());
        }
    for (QGridLayout* grid : allFormGrids()) {
        grid->setColumnMinimumWidth(LabelColumn, labelWidth);
        grid->setColumnMinimumWidth(EditColumn, editWidth);
        grid->setColumnMinimumWidth(UpDownColumn, upDownWidth);
    }
    for (UpDownControl* spin : {resolutionSpin, precisionSpin, samplingRateSpin})
        spin->setFixedSize(upDownWidth, resolutionEdit->sizeHint().height());
    for (QLineEdit* edit : {resolutionEdit, precisionEdit, samplingRateEdit})
        edit->setFixedWidth(editWidth);
    // The simplification edit covers the place of an up-down, so its right edge meets the other
    // rows' up-downs.
    simplifyPrecisionEdit->setFixedWidth(editWidth + kSpacing + upDownWidth);

    // The first rows line up with the rows inside the groups' frames.
    if (QWidget* box = myGroupGrids.empty() ? nullptr : myGroupGrids.front()->parentWidget()) {
        const QMargins frame = box->contentsMargins();
        // The side margins are the group frame's margins plus the group inset, so the top controls
        // start at the same x as those inside the boxes.
        myTopGrid->setContentsMargins(frame.left() + kGroupInset, 0, frame.right() + kGroupInset, 0);
    }
}

std::vector<QGridLayout*> CMainPanel::allFormGrids() const
{
    // The top grid comes first, then the groups in form order.
    std::vector<QGridLayout*> grids{myTopGrid};
    grids.insert(grids.end(), myGroupGrids.begin(), myGroupGrids.end());
    return grids;
}

void CMainPanel::connectControls()
{
    // Edits drive their sliders on every text change, while sliders drive their edits only through
    // painted, that is once they are redrawn.
    connect(resolutionEdit, &QLineEdit::textChanged, this, [this] { OnChangeResolutionEdit(); });
    connect(precisionEdit, &QLineEdit::textChanged, this, [this] { OnChangePrecisionEdit(); });
    connect(simplifyPrecisionEdit, &QLineEdit::textChanged, this, [this] { OnChangeSimplifyPrecisionEdit(); });
    connect(samplingRateEdit, &QLineEdit::textChanged, this, [this] { OnChangeSamplingRateEdit(); });
    connect(resolutionSlider, &TrackbarSlider::painted, this, [this] { OnCustomDrawResolutionSlider(); });
    connect(precisionSlider, &TrackbarSlider::painted, this, [this] { OnCustomDrawPrecisionSlider(); });
    connect(simplifyPrecisionSlider, &TrackbarSlider::painted, this,
            [this] { OnCustomDrawSimplifyPrecisionSlider(); });
    // Typing into an edit holds back its rewrite from the slider until the
    // typing ends (focus leaves or Enter), so that a number can be typed digit
    // by digit even where its first digits lie below the slider's range.
    const std::pair<QSlider*, QLineEdit*> tied[] = {{resolutionSlider, resolutionEdit},
                                                    {precisionSlider, precisionEdit},
                                                    {simplifyPrecisionSlider, simplifyPrecisionEdit}};
    // editingFinished fires on Enter or focus loss; passing true writes the clamped value, so 25
    // typed into a 2..20 edit becomes 20.
    for (const auto& [slider, edit] : tied)
        connect(edit, &QLineEdit::editingFinished, this,
                [slider, edit] { writeSliderPosition(slider, edit, true); });
    connect(simplifyMeshCheck, &QCheckBox::toggled, this, [this] { OnSimplifyMeshCheck(); });
    connect(generateTextureCheck, &QCheckBox::toggled, this, [this] { OnGenerateTextureCheck(); });
    connect(simplifyButton, &QPushButton::clicked, this, [this] { OnSimplifyButton(); });
}

namespace {

// A list of string-table entries with one of them selected.
void fillList(QComboBox* combo, std::initializer_list<int> ids, int selected)
{
    for (int id : ids)
        combo->addItem(loadString(id));
    // The selection is set after all items exist, and the drop-down height is fitted to the final
    // count.
    combo->setCurrentIndex(selected);
    fitComboDropDown(combo);
}

}  // namespace

void CMainPanel::initialUpdate()
{
    setTrackbarRange(resolutionSlider, kMinResolution, kMaxResolution);
    resolutionSlider->setValue(32);

    // The buddy is attached before the range so that pos() reads this edit from then on.
    resolutionSpin->setBuddy(resolutionEdit);
    resolutionSpin->setRange(kMinResolution, kMaxResolution);
    resolutionSpin->setPos(32);

    fillList(qualityPresetCombo, {IDS_PRESET_FAST, IDS_PRESET_BETTER, IDS_PRESET_BEST, IDS_PRESET_USER}, 0);

    setTrackbarRange(precisionSlider, 2, 20);
    precisionSlider->setValue(32);  // limited to 20; the up-down's 8 follows

    fillList(qualityCombo, {IDS_QUALITY_FAST, IDS_QUALITY_BETTER, IDS_QUALITY_BEST}, 0);

    precisionSpin->setBuddy(precisionEdit);
    precisionSpin->setRange(2, 20);
    precisionSpin->setPos(8);

    // connectControls has already run, so this change to checked fires OnSimplifyMeshCheck and
    // enables the simplification slider and edit.
    simplifyMeshCheck->setChecked(true);
    setTrackbarRange(simplifyPrecisionSlider, 0, 1000);
    // 955 on 0..1000 gives a tolerance of (1000 - 955) * 0.001 = 0.045 in OnSimplifyButton.
    simplifyPrecisionSlider->setValue(955);
    // Called directly so the edit gets the value before the slider is first painted.
    OnCustomDrawSimplifyPrecisionSlider();

    generateTextureCheck->setChecked(false);
    // The box already starts unchecked, so setChecked(false) emits no toggled signal; the call
    // applies the disabled state to the texture controls.
    OnGenerateTextureCheck();

    fillList(textureQualityCombo, {IDS_TEXTURE_QUALITY_FAST, IDS_TEXTURE_QUALITY_BETTER, IDS_TEXTURE_QUALITY_BEST}, 1);

    samplingRateSpin->setBuddy(samplingRateEdit);
    samplingRateSpin->setRange(1, 8);
    samplingRateSpin->setPos(1);

    textureSizeCombo->addItem(loadString(IDS_TEXTURE_SIZE_AUTO));
    // Entry 0 is automatic, then come 16x16 up to 2048x2048; OnSimplifyButton relies on entry n
    // meaning an edge of 1 << (n + 3).
    for (int i = 4; i <= 11; ++i) {
        const int edge = 1 << i;
        textureSizeCombo->addItem(QStringLiteral("%1x%2").arg(edge).arg(edge));
    }
    textureSizeCombo->setCurrentIndex(0);
    fitComboDropDown(textureSizeCombo);
}

// The up-down beside a slider follows it, so that its arrows step from the
// value the slider shows, also while the edit holds a number beyond the range.
void CMainPanel::OnChangeResolutionEdit()
{
    resolutionSlider->setValue(leadingNumber(resolutionEdit->text()));
    // false keeps the typed text while the up-down gets the slider's clamped value: 99 typed into
    // precision sets both the slider and the up-down to 20, while the edit still shows 99.
    resolutionSpin->setPos(resolutionSlider->value(), false);
}

void CMainPanel::OnChangePrecisionEdit()
{
    precisionSlider->setValue(leadingNumber(precisionEdit->text()));
    precisionSpin->setPos(precisionSlider->value(), false);
}

void CMainPanel::OnChangeSimplifyPrecisionEdit()
{
    // This edit has no up-down, so only the slider follows it.
    simplifyPrecisionSlider->setValue(leadingNumber(simplifyPrecisionEdit->text()));
}

void CMainPanel::OnChangeSamplingRateEdit()
{
    // The up-down takes the low 16 bits of the number as a signed position.
    const int number = leadingNumber(samplingRateEdit->text());
    samplingRateSpin->setPos(static_cast<int16_t>(static_cast<uint32_t>(number) & 0xFFFFu), false);
}

void CMainPanel::OnCustomDrawResolutionSlider()
{
    writeSliderPosition(resolutionSlider, resolutionEdit);
}

void CMainPanel::OnCustomDrawPrecisionSlider()
{
    writeSliderPosition(precisionSlider, precisionEdit);
}

void CMainPanel::OnCustomDrawSimplifyPrecisionSlider()
{
    writeSliderPosition(simplifyPrecisionSlider, simplifyPrecisionEdit);
}

void CMainPanel::OnSimplifyMeshCheck()
{
    // Unchecking only disables the slider and edit; their value stays and is still passed to the
    // run alongside simplify false.
    const bool enabled = simplifyMeshCheck->isChecked();
    simplifyPrecisionEdit->setEnabled(enabled);
    simplifyPrecisionSlider->setEnabled(enabled);
}

void CMainPanel::OnGenerateTextureCheck()
{
    const bool enabled = generateTextureCheck->isChecked();
    textureQualityCombo->setEnabled(enabled);
    samplingRateEdit->setEnabled(enabled);
    samplingRateSpin->setEnabled(enabled);
    textureSizeCombo->setEnabled(enabled);
}

void CMainPanel::showValuesOfTheRun()
{
    // An edit may still hold typed text beyond its control's range (its
    // typing has not ended); it shows the number the run takes instead.
    writeSliderPosition(resolutionSlider, resolutionEdit, true);
    writeSliderPosition(precisionSlider, precisionEdit, true);
    writeSliderPosition(simplifyPrecisionSlider, simplifyPrecisionEdit, true);
    // Setting the up-down to its own pos() rewrites the edit with the value the run takes; 12
    // typed into a 1..8 edit gives way to the stored position.
    samplingRateSpin->setPos(samplingRateSpin->pos());
}

void CMainPanel::OnSimplifyButton()
{
    // Without a callback nothing happens and the edits are not rewritten.
    if (!myMainFrame) return;
    showValuesOfTheRun();
    // Resolution comes from the up-down, whose pos() takes the edit's number when it is in range.
    const int resolution = resolutionSpin->pos();
    const int quality = qualityCombo->currentIndex();
    const int precision = precisionSlider->value();
    const bool simplify = simplifyMeshCheck->isChecked();
    // The tolerance is the slider's distance from 1000 in thousandths: 955 gives 0.045 and 1000
    // gives 0.
    const float simplifyTolerance = static_cast<float>(1000 - simplifyPrecisionSlider->value()) * 0.001f;
    // 0 means no texture; otherwise it is the list index plus one, so the first entry gives 1.
    const int textureQuality = generateTextureCheck->isChecked() ? textureQualityCombo->currentIndex() + 1 : 0;
    const int sizeEntry = textureSizeCombo->currentIndex();
    // Entry 0 (automatic) gives 0, entry 1 gives 1 << 4 = 16 and entry 8 gives 1 << 11 = 2048.
    const int textureSize = sizeEntry >= 1 ? 1 << (sizeEntry + 3) : 0;
    const int samplingRate = samplingRateSpin->pos();
    const bool shadows = false;  // no control for it
    myMainFrame(resolution, quality, precision, simplify, simplifyTolerance, textureQuality, textureSize,
                samplingRate, shadows);
}
