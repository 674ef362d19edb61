#pragma once
// The shell's progress channel of one pipeline run: each report moves the bar
// of a ProgressDialog and drains the event queue, which keeps every window
// painted and is where the user's cancel is noticed. Once cancelled, every
// report of the run answers false. The frame makes one per run and calls stop
// at its end.

#include <string>

#include <QPointer>

#include "app/ProgressDialog.h"
#include "scene/ProgressCallback.h"

class QWidget;

class ReconstructionProgressCallback : public ProgressCallback {
public:
    // parent: the window the progress dialog is centred over.
    explicit ReconstructionProgressCallback(QWidget* parent);
    ~ReconstructionProgressCallback() override;

    // The title is not shown; the first start opens the dialog.
    void start(const std::string& title) override;
    bool progress(float fraction, const std::string& message) override;
    bool progress(float fraction) override;
    // The bar to its end unless cancelled; the dialog stays open.
    void finish() override;
    // Hides and destroys the dialog.
    virtual void stop();

    // The dialog of the run (null before the first start and after stop).
    ProgressDialog* dialog() const { return myDialog; }

private:
    void checkCreateWidget();

    // Owned; guarded because the parent window deletes its children with it.
    QPointer<ProgressDialog> myDialog;
    QWidget* myParent = nullptr;
};
