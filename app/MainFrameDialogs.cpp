#include "app/MainFrameDialogs.h"

#include <png.h>

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/MfcLayer.h"
#include "app/Resources.h"

const char* const gDisclaimerText =
    "MORVENDIL - PLEASE READ CAREFULLY BEFORE USING THIS SOFTWARE\r\n"
    "\r\n"
    "This program is provided \"as is\", without warranty of any kind, either\r\n"
    "expressed or implied, including, but not limited to, the implied warranties\r\n"
    "of merchantability and fitness for a particular purpose. The entire risk as\r\n"
    "to the quality and performance of the program is with you. Should the\r\n"
    "program prove defective, you assume the cost of all necessary servicing,\r\n"
    "repair or correction.\r\n"
    "\r\n"
    "In no event, unless required by applicable law or agreed to in writing, will\r\n"
    "the authors or any other party who may modify and/or redistribute the\r\n"
    "program be liable to you for damages, including any general, special,\r\n"
    "incidental or consequential damages arising out of the use or inability to\r\n"
    "use the program (including but not limited to loss of data or data being\r\n"
    "rendered inaccurate or losses sustained by you or third parties or a failure\r\n"
    "of the program to operate with any other programs), even if such holder or\r\n"
    "other party has been advised of the possibility of such damages.\r\n"
    "\r\n"
    "The models and textures this program writes are derived from the scenes you\r\n"
    "open. You are responsible for holding the rights to every scene and texture\r\n"
    "image you process, and for the use you make of the results.\r\n"
    "\r\n"
    "The program reads and writes files in the folders you choose. Keep copies of\r\n"
    "your original scenes: a reconstruction replaces detail by an approximation,\r\n"
    "and a file written under an existing name replaces that file.\r\n"
    "\r\n"
    "By clicking \"I Accept\" you confirm that you have read and understood these\r\n"
    "terms and that you agree to them. If you do not agree, click \"I Do Not\r\n"
    "Accept\"; the program exits, and changes nothing.";

const char* const gAcknowledgementsStart =
    "Acknowledgements:\r\n"
    "\r\n"
    "This software is based in part on the work ofthe Independent JPEG Group\r\n"
    "-----\r\n"
    "Parts of this work:";

const char* const gAcknowledgementsEnd =
    "-----\r\n"
    "zlib (C) 1995-2024 Jean-loup Gailly and Mark Adler\r\n"
    "-----\r\n"
    "The Open Inventor code belongs to SGI and is provided under the LGPL.\r\n"
    "Thanks to the Coin3D project for its Open Inventor library; see https://coin3d.github.io for details.\r\n";

QString acknowledgementsText()
{
    const char* notice = png_get_copyright(nullptr);
    return QString::fromLatin1(gAcknowledgementsStart) + toWindowsNewlines(QString::fromLatin1(notice ? notice : ""))
        + QString::fromLatin1(gAcknowledgementsEnd);
}

namespace {

// A size in dialog units, in pixels of the dialog's font.
QSize dialogUnits(const QWidget& widget, int width, int height)
{
    const QFontMetrics metrics(widget.font());
    return QSize(width * metrics.averageCharWidth() / 4, height * metrics.height() / 8);
}

}  // namespace

LongTextDialog::LongTextDialog(QWidget* parent, const QString& title, const QString& text)
    : QDialog(parent), myText(text)
{
    setWindowTitle(title);
    longText = new QPlainTextEdit(this);
    longText->setObjectName(QStringLiteral("IDC_LONG_TEXT"));
    longText->setReadOnly(true);
    longText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    longText->setPlainText(myText);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(longText);
}

AboutDialog::AboutDialog(QWidget* parent)
    : LongTextDialog(parent, QStringLiteral("About ") + loadString(AFX_IDS_APP_TITLE), acknowledgementsText())
{
    auto* buttons = new QDialogButtonBox(this);
    okButton = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    okButton->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout()->addWidget(buttons);
    resize(dialogUnits(*this, 366, 273));
}

DisclaimerDialog::DisclaimerDialog(QWidget* parent)
    : LongTextDialog(parent, QStringLiteral("Dialog"), QString::fromLatin1(gDisclaimerText))
{
    auto* buttons = new QDialogButtonBox(this);
    declineButton = buttons->addButton(QStringLiteral("I Do Not Accept"), QDialogButtonBox::RejectRole);
    acceptButton = buttons->addButton(QStringLiteral("I Accept"), QDialogButtonBox::AcceptRole);
    acceptButton->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout()->addWidget(buttons);
    resize(dialogUnits(*this, 366, 273));
}
