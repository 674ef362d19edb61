#include "app/ProgressDialog.h"

#include <algorithm>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

#include "app/MainPanel.h"

ProgressDialog::ProgressDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Reconstruction Progress"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::WindowStaysOnTopHint);
    setModal(false);

    const DialogUnits units = dialogUnits(fontMetrics());
    auto place = [&units](QWidget* widget, int x, int y, int width, int height) {
        placeControl(widget, units, x, y, width, height);
    };
    statusLabel = new QLabel(this);
    place(statusLabel, 6, 6, 328, 10);
    progressBar = new QProgressBar(this);
    progressBar->setTextVisible(false);
    place(progressBar, 6, 24, 330, 14);
    noteLabel = new QLabel(this);
    place(noteLabel, 6, 54, 263, 10);
    cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    place(cancelButton, 288, 48, 50, 14);
    // The window holds the keyboard focus during a run, but Enter and Space
    // must not reach Cancel: only a click or Esc cancels.
    cancelButton->setAutoDefault(false);
    cancelButton->setDefault(false);
    cancelButton->setFocusPolicy(Qt::NoFocus);
    // The owner's keys (view modes, render modes, file commands with their
    // own busy refusal) keep working while this window has the focus.
    if (QWidget* owner = parent ? parent->window() : nullptr) addActions(owner->actions());
    statusLabel->setObjectName(QStringLiteral("IDC_PROGRESS_STATUS"));
    progressBar->setObjectName(QStringLiteral("IDC_PROGRESS_BAR"));
    setFixedSize(units.rect(0, 0, 342, 66).size());
    OnInitDialog();
}

void ProgressDialog::OnInitDialog()
{
    progressBar->setRange(0, 1000);
    progressBar->setValue(0);
    cancelled = false;
}

void ProgressDialog::show()
{
    if (isHidden()) QDialog::show();
    active = true;
}

void ProgressDialog::hide()
{
    if (isVisible()) QDialog::hide();
    if (QWidget* owner = parentWidget()) {
        owner->activateWindow();
        owner->setFocus();
    }
}

void ProgressDialog::setStatusText(const QString& text)
{
    statusLabel->setText(text);
}

void ProgressDialog::setBarPosition(int position)
{
    progressBar->setValue(std::clamp(position, 0, 1000));
}

int ProgressDialog::barPosition() const
{
    return progressBar->value();
}

void ProgressDialog::OnCancel()
{
    cancelled = true;
    hide();
}

void ProgressDialog::closeEvent(QCloseEvent* event)
{
    event->ignore();
}

bool ProgressDialog::pumpMessages(bool escCancels)
{
    if (active && isVisible() && !isActiveWindow()) activateWindow();
    if (cancelled) return true;

    // Watch every event the queue delivers while it drains; a dispatched
    // handler may delete this dialog, so stop looking at it then.
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) return false;
    QPointer<ProgressDialog> self(this);
    myEscCancels = escCancels;
    application->installEventFilter(this);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (!self) return true;
    application->removeEventFilter(this);
    return cancelled;
}

bool ProgressDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (!cancelled) {
        if (myEscCancels && event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            OnCancel();
        } else if (active && event->type() == QEvent::MouseButtonRelease &&
                   static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            // Where the button was pressed does not matter, only where it is released.
            const QPoint at = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
            const QRect button(cancelButton->mapToGlobal(QPoint(0, 0)), cancelButton->size());
            if (cancelButton->isVisible() && button.contains(at)) OnCancel();
        }
    }
    return QDialog::eventFilter(watched, event);
}
