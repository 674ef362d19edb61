// The shell's words and keys: the string table, the document string, the main
// menu, the accelerator and tool bar tables, and the text helpers that format
// messages, convert line ends and turn filter strings into Qt filters.

#include <map>
#include <set>

#include <QKeySequence>
#include <QRegularExpression>
#include <png.h>
#include <gtest/gtest.h>

#include "app/MainFrameDialogs.h"
#include "app/Resources.h"
#include "app/ShellServices.h"

// The map is ordered by id, so the ids collected below come out ascending and must equal the
// table's own id list exactly: no entry missing and none extra.
TEST(StringTable, HoldsExactlyTheProgramsTexts)
{
    const std::map<int, const char*> expected = {
        {1, "Fast"}, {2, "Better"}, {3, "Best"}, {4, "Fast/Low Quality"}, {5, "Better"}, {6, "Best"},
        {7, "User Defined"}, {8, "Auto"}, {9, "Fast"}, {10, "Wirklich Morvendil Beenden?"},
        {11, "Morvendil Beenden"},
        {128, "Morvendil\n\nMorvendil\n\n\nMorvendilMFC.Document\nMorvendil.Document"},
        {132, "Better"}, {133, "Best (Filtered)"},
        {200, "Inventor/VRML 1 Files (*.iv,*.IV,*.wrl,*.WRL)"}, {201, "*.iv;*.IV;*.wrl;*.WRL"},
        {202, "Inventor Files (*.iv,*.IV)"}, {203, "*.iv;*.IV"},
        {204, "VRML97 Files (*.wrl,*.WRL)"}, {205, "*.wrl;*.WRL"},
        {206, "X3D Files (*.x3d,*.X3D)"}, {207, "*.x3d;*.X3D"},
        {208, "All Files (*)"}, {209, "*"},
        {220, "VRML97"}, {221, "X3D"}, {222, "Inventor/VRML1"},
        {230, "PNG"}, {231, "JPEG"}, {240, "None"},
        {300, "File Error"}, {301, "Error opening file \"%1%\""}, {302, "Error writing file \"%1%\""},
        {303, "There is no reconstructed model to save yet. Press \"Simplify\" first."},
        {304, "The model \"%1%\" needed more memory than could be had."},
        {305, "The run needed more memory than could be had. Try a lower resolution or close other programs."},
        {306, "The run gave no surface: the model has no faces to rebuild one from (only lines or points, or faces "
              "without area). There is nothing to show or save."},
        {307, "Parts of \"%1%\" could not be read and are left out; the rest of the model is loaded:"},
        {57344, "Morvendil"}, {57345, "Bereit"}, {57607, "Druckt das aktive Dokument.\nDrucken"},
        {57616, "Opens document."}, {57665, "Exit application.\nExit"},
        {59137, "UF"}, {59138, "NUM"}, {59139, "RF"},
        {59392, "Blendet die Symbolleiste ein oder aus.\nSymbolleiste"},
        {59393, "Blendet die Statusleiste ein oder aus.\nStatusleiste"},
        {61440, "Open"}, {61441, "Save As"}, {61443, "Untitled"},
    };
    std::vector<int> expectedIds;
    for (const auto& [id, text] : expected) {
        expectedIds.push_back(id);
        EXPECT_EQ(loadString(id).toStdString(), text) << "string " << id;
    }
    EXPECT_EQ(stringTableIds(), expectedIds);
    // Ids missing from the table give a null string, not merely an empty one.
    EXPECT_TRUE(loadString(12).isNull());
    EXPECT_TRUE(loadString(100).isNull());
}

TEST(StringTable, DocumentStringAndCommandPrompts)
{
    // The document string (id 128) split at each line feed: two line feeds in a row leave an empty
    // field, giving seven fields in all.
    const char* fields[] = {"Morvendil", "", "Morvendil", "", "", "MorvendilMFC.Document", "Morvendil.Document"};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(documentStringField(i).toStdString(), fields[i]) << "field " << i;
    // An index past the last field gives an empty string.
    EXPECT_TRUE(documentStringField(7).isEmpty());

    // A command's prompt is its string up to the first line feed and its tool tip is the part
    // after it; the exit command's string has both parts.
    EXPECT_EQ(commandPrompt(ID_APP_EXIT), "Exit application.");
    EXPECT_EQ(commandToolTip(ID_APP_EXIT), "Exit");
    EXPECT_EQ(commandPrompt(ID_FILE_MRU_FILE1), "Opens document.");
    // This command's string has no line feed, so it has a prompt and an empty tool tip.
    EXPECT_EQ(commandToolTip(ID_FILE_MRU_FILE1), "");
    // The program's own commands have no prompt and no tool tip.
    EXPECT_EQ(commandPrompt(ID_FILE_OPENMODEL), "");
    EXPECT_EQ(commandToolTip(ID_CAMERA_HOME), "");
}

// The menu tree is held as a flat list in display order, where each entry's depth places it under
// the nearest earlier entry that is one level shallower.
TEST(MainMenu, MenusItemsAndSubmenusInOrder)
{
    // One line per entry: depth, text ("-" for a separator), command.
    struct Line {
        int depth;
        const char* text;
        int command;
    };
    const Line expected[] = {
        {0, "&File", 0},
        {1, "&Open...\tCtrl+O", 32790},
        {1, "&Save Reconstructed\tCtrl+S", 32791},
        {1, "Save Reconstructed &As...\tCtrl+A", 32792},
        {1, "-", 0},
        {1, "Last file", 57616},
        {1, "-", 0},
        {1, "&Exit", 57665},
        {0, "&Edit", 0},
        {1, "Undo\tCtrl+Z", 57643},
        {1, "-", 0},
        {1, "Cut\tCtrl+X", 57635},
        {1, "Copy\tCtrl+C", 57634},
        {1, "Paste\tCtrl+V", 57637},
        {0, "&View", 0},
        {1, "&Toolbar", 59392},
        {1, "&Status Bar", 59393},
        {1, "-", 0},
        {1, "Side by Side\tCtrl+1", 32781},
        {1, "Original Over Reconstructed\tCtrl+2", 32782},
        {1, "Reconstructed Over Original\tCtrl+3", 32783},
        {1, "Original Only\tCtrl+4", 32784},
        {1, "Reconstructed Only\tCtrl+5", 32785},
        {1, "-", 0},
        {1, "Render Mode", 0},
        {2, "&Flat\tCtrl+F", 32806},
        {2, "&Wireframe\tCtrl+W", 32786},
        {2, "Visible &Edges\tCtrl+E", 32804},
        {2, "-", 0},
        {2, "Show &Normals\tCtrl+N", 32788},
        {2, "&Cull Back Faces\tCtrl+B", 32821},
        {1, "Camera", 0},
        {2, "Home", 32800},
        {2, "View All", 32801},
        {0, "&Windows", 0},
        {1, "Scene &Info\tCtrl+I", 32772},
        {0, "&Help", 0},
        {1, "&About Morvendil...", 57664},
    };
    const auto& table = mainMenuTable();
    ASSERT_EQ(table.size(), std::size(expected));
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i].depth, expected[i].depth) << "entry " << i;
        // A null text marks a separator, compared here as "-".
        EXPECT_EQ(table[i].text ? table[i].text : "-", std::string(expected[i].text)) << "entry " << i;
        EXPECT_EQ(table[i].command, expected[i].command) << "entry " << i;
        // The recent-file item is disabled and every other entry is enabled.
        EXPECT_EQ(table[i].disabled, table[i].command == ID_FILE_MRU_FILE1) << "entry " << i;
    }
}

TEST(Accelerators, EveryKeyAndItsCommand)
{
    const std::map<QString, int> expected = {
        {"Ctrl+C", 57634}, {"Ctrl+Ins", 57634}, {"Ctrl+X", 57635}, {"Shift+Del", 57635},
        {"Ctrl+V", 57637}, {"Shift+Ins", 57637}, {"Ctrl+Z", 57643}, {"Alt+Backspace", 57643},
        {"Ctrl+I", 32772}, {"Ctrl+P", 57607}, {"Ctrl+O", 32790}, {"Ctrl+S", 32791}, {"Ctrl+A", 32792},
        {"F6", 57680}, {"Shift+F6", 57681}, {"Ctrl+F", 32806}, {"Ctrl+N", 32788}, {"Ctrl+T", 32787},
        {"Ctrl+E", 32804}, {"Ctrl+W", 32786}, {"Ctrl+1", 32781}, {"Ctrl+2", 32782}, {"Ctrl+3", 32783},
        {"Ctrl+4", 32784}, {"Ctrl+5", 32785}, {"Ctrl+B", 32821},
    };
    std::map<QString, int> actual;
    for (const AcceleratorEntry& entry : acceleratorTable()) {
        // Converted to portable text so that each key reads like the part of a menu label after
        // the tab, for example "Ctrl+O".
        const QString key = QKeySequence(entry.key).toString(QKeySequence::PortableText);
        // emplace returns false when the key is already present, which catches a key bound twice.
        EXPECT_TRUE(actual.emplace(key, entry.command).second) << "key twice: " << key.toStdString();
    }
    // A key with no entry in the expected map, or with a different command, makes the maps differ.
    EXPECT_EQ(actual, expected);
    // Every menu item that names a key has that key in the table.
    for (const MenuEntry& entry : mainMenuTable()) {
        // Separators and items whose label has no tab name no key and are skipped.
        if (!entry.text || !QString::fromUtf8(entry.text).contains(QLatin1Char('\t')))
            continue;
        const QString key = QString::fromUtf8(entry.text).section(QLatin1Char('\t'), 1);
        ASSERT_TRUE(actual.count(key)) << key.toStdString();
        // The key shown in the menu must run the same command as the item that shows it.
        EXPECT_EQ(actual[key], entry.command) << key.toStdString();
    }
}

TEST(ToolBar, ButtonsSeparatorsAndDisabledCommands)
{
    // A zero marks a separator between groups of buttons.
    const int expected[] = {32790, 32791, 32789, 0, 57635, 57634, 57637, 0, 57607, 57664, 0, 32800, 32801};
    const auto& table = toolBarTable();
    ASSERT_EQ(table.size(), std::size(expected));
    for (size_t i = 0; i < table.size(); ++i)
        EXPECT_EQ(table[i].command, expected[i]) << "position " << i;
    // These commands are reported as unhandled, while the next list, which includes commands that
    // have only a key and no button, is reported as handled.
    for (int id : {32789, 57635, 57634, 57637, 57643})
        EXPECT_TRUE(isUnhandledCommand(id)) << id;
    for (int id : {32790, 32791, 57607, 57664, 32800, 32801, 32787})
        EXPECT_FALSE(isUnhandledCommand(id)) << id;
}

TEST(FormatMessageOne, InsertsAndDropsPercentSigns)
{
    struct Case {
        const char* pattern;
        const char* insert;
        const char* expected;
    };
    // %1 takes the insert, and a % right after it is dropped; %% gives one %; a % before any other
    // character, or at the end, vanishes; any other number (%2, %12) is removed whole; %0 ends the
    // output, so "stops%0here" gives "stops".
    const Case cases[] = {
        {"Error opening file \"%1%\"", "/data/a b.iv", "Error opening file \"/data/a b.iv\""},
        {"Error writing file \"%1%\"", "out.wrl", "Error writing file \"out.wrl\""},
        {"%1 and %1", "x", "x and x"},
        {"100%% sure", "x", "100% sure"},
        {"%a%b", "x", "ab"},
        {"trailing %", "x", "trailing "},
        {"no insert %2 here", "x", "no insert  here"},
        {"%12 ten", "x", " ten"},
        {"stops%0here", "x", "stops"},
        {"", "x", ""},
        {"%1", "", ""},
        // An insert is never formatted again.
        {"[%1]", "%1%2%%", "[%1%2%%]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatMessageOne(QString::fromUtf8(c.pattern), QString::fromUtf8(c.insert)).toStdString(),
                  c.expected)
            << c.pattern;
}

TEST(ToCrLfNewlines, EveryLineFeedGetsACarriageReturn)
{
    // Each line feed gains a carriage return even when one is already there, so "a\r\nb" becomes
    // "a\r\r\nb"; a lone carriage return stays as it is.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"one", "one"},
        {"a\nb", "a\r\nb"},
        {"\n\n", "\r\n\r\n"},
        {"a\r\nb", "a\r\r\nb"},
        {"end\n", "end\r\n"},
        {"\r", "\r"},
    };
    for (const auto& [input, output] : cases)
        EXPECT_EQ(toCrLfNewlines(QString::fromLatin1(input)).toStdString(), output);
}

TEST(QtNameFilters, OneFilterPerPairInOrder)
{
    // Description and pattern strings alternate, each ending in a NUL, and a second NUL closes the
    // list.
    const QString windows = QStringLiteral("Inventor Files (*.iv,*.IV)") + QChar(u'\0') + QStringLiteral("*.iv;*.IV") +
                            QChar(u'\0') + QStringLiteral("All Files (*)") + QChar(u'\0') + QStringLiteral("*") +
                            QChar(u'\0') + QChar(u'\0');
    // Each pair becomes "description (patterns)" with the semicolons turned into spaces; a null
    // input gives no filters.
    EXPECT_EQ(qtNameFilters(windows), QStringList({"Inventor Files (*.iv,*.IV) (*.iv *.IV)", "All Files (*) (*)"}));
    EXPECT_TRUE(qtNameFilters(QString()).isEmpty());
}

TEST(FileFilters, AllFilesMatchesEveryFileAndTheSaveFiltersNameTheirFormat)
{
    // Save As writes the name as typed, with or without an extension.
    const QStringList patterns = loadString(IDS_FILTER_ALL_PATTERN).split(QLatin1Char(';'));
    for (const char* name : {"model", "model.wrl", "scene.x3d", "archive.tar.gz", "README"}) {
        bool matched = false;
        for (const QString& pattern : patterns)
            matched = matched || QRegularExpression::fromWildcard(pattern).match(QLatin1String(name)).hasMatch();
        EXPECT_TRUE(matched) << name;
    }
    // The VRML save filter must name only the VRML97 format and not VRML 1.
    EXPECT_TRUE(loadString(IDS_FILTER_VRML).startsWith(QStringLiteral("VRML97 ")));
    EXPECT_FALSE(loadString(IDS_FILTER_VRML).contains(QStringLiteral("VRML 1")));
}

TEST(AboutAndDisclaimerTexts, LayoutOfTheLongTexts)
{
    const QString disclaimer = QString::fromLatin1(gDisclaimerText);
    // The text's exact length is pinned, so any edit to it shows up here.
    EXPECT_EQ(disclaimer.size(), 1685);
    // Every line ends in carriage return and line feed.
    EXPECT_EQ(disclaimer.count(QLatin1Char('\n')), disclaimer.count(QStringLiteral("\r\n")));
    EXPECT_EQ(disclaimer.count(QLatin1Char('\r')), disclaimer.count(QStringLiteral("\r\n")));

    const QString about = acknowledgementsText();
    EXPECT_TRUE(about.startsWith(QStringLiteral("Acknowledgements:\r\n")));
    // The PNG library's lines arrive as separate "\r\n" lines: no bare line feed.
    EXPECT_EQ(about.count(QLatin1Char('\n')), about.count(QStringLiteral("\r\n")));
    EXPECT_EQ(about.count(QLatin1Char('\r')), about.count(QStringLiteral("\r\n")));
}

TEST(AboutAndDisclaimerTexts, AboutCreditsTheLinkedLibrariesWithTheirLicences)
{
    // Split at the CRLF line ends, so each line can be matched by its prefix.
    const QStringList lines = acknowledgementsText().split(QStringLiteral("\r\n"));
    // Each library's entry starts with its name; its licence is the next line.
    const struct {
        const char* library;
        const char* licence;
    } credits[] = {
        {"Coin3D ", "Licence: BSD 3-clause licence"},
        {"Qt 6.", "Licence: GNU Lesser General Public License version 3"},
        {"libpng ", "Licence: libpng licence"},
        {"libjpeg-turbo ", "Licence: IJG licence and BSD-style licences"},
        {"zlib ", "Licence: zlib licence"},
        {"Mesa ", "Licence: MIT licence"},
    };
    for (const auto& credit : credits) {
        // -1 means not found yet; the loop stops at the first line with the library's prefix.
        qsizetype at = -1;
        for (qsizetype i = 0; i < lines.size() && at < 0; ++i)
            if (lines[i].startsWith(QLatin1String(credit.library))) at = i;
        ASSERT_GE(at, 0) << credit.library;
        // Guards the read of the following line, where the licence must be.
        ASSERT_LT(at + 1, lines.size()) << credit.library;
        EXPECT_TRUE(lines[at + 1].startsWith(QLatin1String(credit.licence))) << lines[at + 1].toStdString();
    }
    const QString about = acknowledgementsText();
    // The notices the JPEG and PNG licences ask for.
    EXPECT_TRUE(about.contains(QStringLiteral("This software is based in part on the work of the Independent JPEG Group.")));
    EXPECT_TRUE(about.contains(QString::fromLatin1(png_get_copyright(nullptr)).trimmed().section(QLatin1Char('\n'), 0, 0)));
    // Only the libraries themselves: no other company's code, no thanks, no web address.
    for (const char* absent : {"SGI", "Thanks", "http", "www.", "LGPL."})
        EXPECT_FALSE(about.contains(QLatin1String(absent), Qt::CaseInsensitive)) << absent;
}
