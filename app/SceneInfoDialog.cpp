/*
 * Shows the model statistics in a fixed-size, non-modal window that Close, Enter and the close box
 * only hide, so the object and its text outlive each viewing. SceneInfoDialogOutput keeps the
 * latest text. It pushes that text into whatever window the frame callback returns at the time,
 * and does nothing while there is none.
 */
#include "app/SceneInfoDialog.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>

#include "app/MainPanel.h"

SceneInfoDialog::SceneInfoDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Scene Info"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // Non-modal, so the main window stays usable while the statistics are open.
    setModal(false);

    const DialogUnits units = dialogUnits(fontMetrics());
    textEdit = new QPlainTextEdit(this);
    textEdit->setObjectName(QStringLiteral("IDC_SCENE_INFO_TEXT"));
    textEdit->setReadOnly(true);
    textEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
    textEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Positions are in dialog units from the current font, so the layout scales with the font.
    textEdit->setGeometry(units.rect(7, 7, 322, 255));
    // Enter in the read-only text box is the dialog's OK, as in the rest of it.
    textEdit->installEventFilter(this);
    closeButton = new QPushButton(QStringLiteral("Close"), this);
    closeButton->setDefault(true);
    placeControl(closeButton, units, 145, 268, 50, 14);
    connect(closeButton, &QPushButton::clicked, this, &SceneInfoDialog::accept);
    setFixedSize(units.rect(0, 0, 336, 289).size());
}

void SceneInfoDialog::setText(const QString& text)
{
    // The box breaks lines at line feeds; a carriage return before one is
    // part of that line end.
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    textEdit->setPlainText(shown);
}

QString SceneInfoDialog::text() const
{
    return textEdit->toPlainText();
}

void SceneInfoDialog::accept()
{
    // Unlike QDialog::accept, this sets no result and emits no accepted or finished signal.
    hide();
}

void SceneInfoDialog::closeEvent(QCloseEvent* event)
{
    hide();
    // Ignoring the close event keeps the window alive; only hide runs.
    event->ignore();
}

bool SceneInfoDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true consumes Return and keypad Enter, so the text box never sees them.
    if (watched == textEdit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            accept();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---- SceneInfoDialogOutput ---------------------------------------------------------

SceneInfoDialogOutput::SceneInfoDialogOutput(DialogOfFrame frame) : myFrame(std::move(frame)) {}

SceneInfoDialogOutput::~SceneInfoDialogOutput()
{
    // This clears the global unconditionally, even if another sink was registered after this one.
    gSceneInfoSink = nullptr;
}

void SceneInfoDialogOutput::setText(const std::string& text)
{
    myText = text;
    update();
}

void SceneInfoDialogOutput::update()
{
    // The text stays in myText when there is no window yet, so a later update call can deliver it.
    if (!myFrame) return;
    SceneInfoDialog* dialog = myFrame();
    if (!dialog) return;
    dialog->setText(QString::fromStdString(myText));
}
