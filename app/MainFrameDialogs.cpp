/*
 * Builds the about box's text from the version and notice strings that the linked libraries
 * report, holds the first-run disclaimer, and constructs the two modal dialogs that show such a
 * text. Both dialogs derive from LongTextDialog, which puts one read-only, always-scrolling text
 * box into a vertical layout. Each subclass then appends its own button box to that layout and
 * sizes itself in dialog units of its font, so the window grows with the font instead of keeping a
 * fixed pixel size.
 */
#include "app/MainFrameDialogs.h"

#include <Inventor/C/basic.h>
#include <cstdio>
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/Resources.h"
#include "app/ShellServices.h"

// DisclaimerDialog converts this text with fromLatin1, so any character outside Latin-1 written
// here would show wrongly.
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

// The JPEG library gives its version as bare tokens.
#define MORVENDIL_STRINGIFY_VALUE(x) #x
// The two levels let LIBJPEG_TURBO_VERSION expand to its tokens before # turns them into a
// literal; with one level the literal would be the macro's name.
#define MORVENDIL_STRINGIFY(x) MORVENDIL_STRINGIFY_VALUE(x)

namespace {

// A library's entry: its name and version, what it does here, its licence,
// then the notices its licence asks to be shown.
QString libraryEntry(const QString& nameAndVersion, const char* role, const char* licence,
                     const QString& notices = QString())
{
    // The entry is "name - role", then a licence line, then the trimmed notices when there are
    // any.
    QString entry = nameAndVersion + QStringLiteral(" - ") + QString::fromLatin1(role) + QStringLiteral("\n") +
                    QStringLiteral("Licence: ") + QString::fromLatin1(licence) + QStringLiteral("\n");
    if (!notices.isEmpty()) entry += notices.trimmed() + QStringLiteral("\n");
    // The trailing empty line separates one entry from the next.
    return entry + QStringLiteral("\n");
}

}  // namespace

QString acknowledgementsText()
{
    // The notice is fetched at run time, so it is that of the libpng actually linked; a null
    // result becomes an empty notice below.
    const char* pngNotice = png_get_copyright(nullptr);
    QString text = QStringLiteral(
        "Acknowledgements:\n"
        "\n"
        "Morvendil is built on the following libraries, each used under its own licence.\n"
        "\n");
    // The Coin and JPEG versions are compile-time macros pasted into the literal, while Qt and
    // zlib report theirs at run time through qVersion() and zlibVersion().
    text += libraryEntry(QStringLiteral("Coin3D " COIN_VERSION), "the Open Inventor scene library",
                         "BSD 3-clause licence");
    text += libraryEntry(QStringLiteral("Qt ") + QString::fromLatin1(qVersion()), "the user interface",
                         "GNU Lesser General Public License version 3");
    text += libraryEntry(QStringLiteral("libpng"), "PNG images", "libpng licence (PNG Reference Library License)",
                         QString::fromLatin1(pngNotice ? pngNotice : ""));
    text += libraryEntry(QStringLiteral("libjpeg-turbo " MORVENDIL_STRINGIFY(LIBJPEG_TURBO_VERSION)), "JPEG images",
                         "IJG licence and BSD-style licences",
                         QStringLiteral("This software is based in part on the work of the Independent JPEG Group."));
    text += libraryEntry(QStringLiteral("zlib ") + QString::fromLatin1(zlibVersion()), "compression",
                         "zlib licence", QStringLiteral("Copyright (C) Jean-loup Gailly and Mark Adler"));
    text += libraryEntry(QStringLiteral("Mesa"), "the OpenGL implementation", "MIT licence");
    // trimmed() drops the blank line after the last entry before one newline is put back;
    // toCrLfNewlines then ends every line in "\r\n".
    return toCrLfNewlines(text.trimmed() + QStringLiteral("\n"));
}

namespace {

// A size in dialog units, in pixels of the dialog's font.
QSize dialogUnits(const QWidget& widget, int width, int height)
{
    const QFontMetrics metrics(widget.font());
    // A horizontal unit is a quarter of the average character width and a vertical unit an eighth
    // of the line height. With 7-pixel characters and 16-pixel lines, 366 x 273 units give 640 x
    // 546 pixels (2562 / 4 rounds down to 640).
    return QSize(width * metrics.averageCharWidth() / 4, height * metrics.height() / 8);
}

}  // namespace

LongTextDialog::LongTextDialog(QWidget* parent, const QString& title, const QString& text)
    : QDialog(parent), myText(text)
{
    setWindowTitle(title);
    // myText keeps the text as given, so text() returns it independently of the box.
    longText = new QPlainTextEdit(this);
    longText->setObjectName(QStringLiteral("IDC_LONG_TEXT"));
    longText->setReadOnly(true);
    longText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    longText->setPlainText(myText);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(longText);
}

// The layout built by the base constructor is reached through layout() so that the OK box goes
// below the text.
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

// "I Do Not Accept" rejects and "I Accept" accepts, so exec() returns Rejected or Accepted. Escape
// or closing the window also rejects, as QDialog does.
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
