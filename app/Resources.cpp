/*
 * Serves the shell's texts and its menu, key and tool bar tables from static tables in this file.
 * Each table is built once, on its function's first call, and returned by reference for the rest
 * of the program. The text helpers all go through loadString: the document string and the command
 * strings hold several fields joined by line feeds, and these helpers split them.
 */
#include "app/Resources.h"

#include <algorithm>
#include <map>

#include <QStringList>

namespace {

const std::map<int, const char*>& stringTable()
{
    // The std::map orders its keys, so lookups are logarithmic and iteration goes in ascending id
    // order.
    static const std::map<int, const char*> table = {
        {1, "Fast"},
        {2, "Better"},
        {3, "Best"},
        {4, "Fast/Low Quality"},
        {5, "Better"},
        {6, "Best"},
        {7, "User Defined"},
        {8, "Auto"},
        {9, "Fast"},
        {10, "Wirklich Morvendil Beenden?"},
        {11, "Morvendil Beenden"},
        {128, "Morvendil\n\nMorvendil\n\n\nMorvendilMFC.Document\nMorvendil.Document"},
        {132, "Better"},
        {133, "Best (Filtered)"},
        {200, "Inventor/VRML 1 Files (*.iv,*.IV,*.wrl,*.WRL)"},
        {201, "*.iv;*.IV;*.wrl;*.WRL"},
        {202, "Inventor Files (*.iv,*.IV)"},
        {203, "*.iv;*.IV"},
        {204, "VRML97 Files (*.wrl,*.WRL)"},
        {205, "*.wrl;*.WRL"},
        {206, "X3D Files (*.x3d,*.X3D)"},
        {207, "*.x3d;*.X3D"},
        {208, "All Files (*)"},
        {209, "*"},
        {220, "VRML97"},
        {221, "X3D"},
        {222, "Inventor/VRML1"},
        {230, "PNG"},
        {231, "JPEG"},
        {240, "None"},
        {300, "File Error"},
        {301, "Error opening file \"%1%\""},
        {302, "Error writing file \"%1%\""},
        {303, "There is no reconstructed model to save yet. Press \"Simplify\" first."},
        {304, "The model \"%1%\" needed more memory than could be had."},
        {305, "The run needed more memory than could be had. Try a lower resolution or close other programs."},
        {306, "The run gave no surface: the model has no faces to rebuild one from (only lines or points, or faces "
              "without area). There is nothing to show or save."},
        {307, "Parts of \"%1%\" could not be read and are left out; the rest of the model is loaded:"},
        {57344, "Morvendil"},
        {57345, "Bereit"},
        {57607, "Druckt das aktive Dokument.\nDrucken"},
        {57616, "Opens document."},
        {57665, "Exit application.\nExit"},
        {59137, "UF"},
        {59138, "NUM"},
        {59139, "RF"},
        {59392, "Blendet die Symbolleiste ein oder aus.\nSymbolleiste"},
        {59393, "Blendet die Statusleiste ein oder aus.\nStatusleiste"},
        {61440, "Open"},
        {61441, "Save As"},
        {61443, "Untitled"},
    };
    return table;
}

}  // namespace

QString loadString(int id)
{
    const auto& table = stringTable();
    auto found = table.find(id);
    // An unknown id gives a null QString, which callers see as empty; the texts are read as UTF-8.
    return found == table.end() ? QString() : QString::fromUtf8(found->second);
}

std::vector<int> stringTableIds()
{
    std::vector<int> ids;
    // Because the map iterates by key, the ids come out ascending without a sort.
    for (const auto& [id, text] : stringTable())
        ids.push_back(id);
    return ids;
}

QString documentStringField(int field)
{
    // The document string has seven line-feed separated fields, some of them empty; an unknown id
    // would give one empty field.
    const QStringList fields = loadString(IDS_DOCUMENT).split(QLatin1Char('\n'));
    // Any field below 0 or above 6 gives an empty string rather than indexing past the list.
    return field >= 0 && field < fields.size() ? fields[field] : QString();
}

QString commandPrompt(int command)
{
    // Example: id 57665 holds "Exit application.\nExit", so the prompt is "Exit application."; id
    // 57616 has no line feed, so its whole text is the prompt.
    return loadString(command).section(QLatin1Char('\n'), 0, 0);
}

QString commandToolTip(int command)
{
    const QString text = loadString(command);
    // Section 1 onward is everything after the first line feed: "Exit" for 57665. A text with no
    // line feed gives no tip instead of repeating the prompt.
    return text.contains(QLatin1Char('\n')) ? text.section(QLatin1Char('\n'), 1) : QString();
}

const std::vector<MenuEntry>& mainMenuTable()
{
    // Depth is read against the entries before it: the depth-2 entries under "Render Mode" and
    // "Camera" belong to those depth-1 entries, which have command 0. Entries with a null text are
    // separators.
    static const std::vector<MenuEntry> table = {
        {0, "&File", 0},
        {1, "&Open...\tCtrl+O", ID_FILE_OPENMODEL},
        {1, "&Save Reconstructed\tCtrl+S", ID_FILE_SAVERECONSTRUCTED},
        {1, "Save Reconstructed &As...\tCtrl+A", ID_FILE_SAVERECONSTRUCTEDAS},
        {1, nullptr, 0},
        {1, "Last file", ID_FILE_MRU_FILE1, true},
        {1, nullptr, 0},
        {1, "&Exit", ID_APP_EXIT},
        {0, "&Edit", 0},
        {1, "Undo\tCtrl+Z", ID_EDIT_UNDO},
        {1, nullptr, 0},
        {1, "Cut\tCtrl+X", ID_EDIT_CUT},
        {1, "Copy\tCtrl+C", ID_EDIT_COPY},
        {1, "Paste\tCtrl+V", ID_EDIT_PASTE},
        {0, "&View", 0},
        {1, "&Toolbar", ID_VIEW_TOOLBAR},
        {1, "&Status Bar", ID_VIEW_STATUS_BAR},
        {1, nullptr, 0},
        {1, "Side by Side\tCtrl+1", ID_VIEW_SIDEBYSIDE},
        {1, "Original Over Reconstructed\tCtrl+2", ID_VIEW_ORIGINALOVERRECONSTRUCTED},
        {1, "Reconstructed Over Original\tCtrl+3", ID_VIEW_RECONSTRUCTEDOVERORIGINAL},
        {1, "Original Only\tCtrl+4", ID_VIEW_ORIGINALONLY},
        {1, "Reconstructed Only\tCtrl+5", ID_VIEW_RECONSTRUCTEDONLY},
        {1, nullptr, 0},
        {1, "Render Mode", 0},
        {2, "&Flat\tCtrl+F", ID_RENDERMODE_FLAT},
        {2, "&Wireframe\tCtrl+W", ID_RENDERMODE_WIREFRAME},
        {2, "Visible &Edges\tCtrl+E", ID_RENDERMODE_VISIBLEEDGES},
        {2, nullptr, 0},
        {2, "Show &Normals\tCtrl+N", ID_RENDERMODE_SHOWNORMALS},
        {2, "&Cull Back Faces\tCtrl+B", ID_RENDERMODE_CULLBACKFACES},
        {1, "Camera", 0},
        {2, "Home", ID_CAMERA_HOME},
        {2, "View All", ID_CAMERA_VIEWALL},
        {0, "&Windows", 0},
        {1, "Scene &Info\tCtrl+I", ID_WINDOWS_SCENEINFO},
        {0, "&Help", 0},
        {1, "&About Morvendil...", ID_APP_ABOUT},
    };
    return table;
}

const std::vector<AcceleratorEntry>& acceleratorTable()
{
    using Qt::ControlModifier, Qt::ShiftModifier, Qt::AltModifier;
    // Several keys can share a command: copy, cut, paste and undo each have two.
    static const std::vector<AcceleratorEntry> table = {
        {ControlModifier | Qt::Key_C, ID_EDIT_COPY},
        {ControlModifier | Qt::Key_Insert, ID_EDIT_COPY},
        {ShiftModifier | Qt::Key_Delete, ID_EDIT_CUT},
        {ControlModifier | Qt::Key_X, ID_EDIT_CUT},
        {ControlModifier | Qt::Key_V, ID_EDIT_PASTE},
        {ShiftModifier | Qt::Key_Insert, ID_EDIT_PASTE},
        {AltModifier | Qt::Key_Backspace, ID_EDIT_UNDO},
        {ControlModifier | Qt::Key_Z, ID_EDIT_UNDO},
        {ControlModifier | Qt::Key_I, ID_WINDOWS_SCENEINFO},
        {ControlModifier | Qt::Key_P, ID_FILE_PRINT},
        {ControlModifier | Qt::Key_O, ID_FILE_OPENMODEL},
        {ControlModifier | Qt::Key_S, ID_FILE_SAVERECONSTRUCTED},
        {ControlModifier | Qt::Key_A, ID_FILE_SAVERECONSTRUCTEDAS},
        {QKeyCombination(Qt::Key_F6), ID_NEXT_PANE},
        {ShiftModifier | Qt::Key_F6, ID_PREV_PANE},
        {ControlModifier | Qt::Key_F, ID_RENDERMODE_FLAT},
        {ControlModifier | Qt::Key_N, ID_RENDERMODE_SHOWNORMALS},
        {ControlModifier | Qt::Key_T, ID_VIEW_TEXTURE},
        {ControlModifier | Qt::Key_E, ID_RENDERMODE_VISIBLEEDGES},
        {ControlModifier | Qt::Key_W, ID_RENDERMODE_WIREFRAME},
        {ControlModifier | Qt::Key_1, ID_VIEW_SIDEBYSIDE},
        {ControlModifier | Qt::Key_2, ID_VIEW_ORIGINALOVERRECONSTRUCTED},
        {ControlModifier | Qt::Key_3, ID_VIEW_RECONSTRUCTEDOVERORIGINAL},
        {ControlModifier | Qt::Key_4, ID_VIEW_ORIGINALONLY},
        {ControlModifier | Qt::Key_5, ID_VIEW_RECONSTRUCTEDONLY},
        {ControlModifier | Qt::Key_B, ID_RENDERMODE_CULLBACKFACES},
    };
    return table;
}

const std::vector<ToolBarEntry>& toolBarTable()
{
    // Entries with command 0 and a null label are separators; ID_BUTTON32789's empty label makes a
    // blank button.
    static const std::vector<ToolBarEntry> table = {
        {ID_FILE_OPENMODEL, "Open"},
        {ID_FILE_SAVERECONSTRUCTED, "Save"},
        {ID_BUTTON32789, ""},
        {0, nullptr},
        {ID_EDIT_CUT, "Cut"},
        {ID_EDIT_COPY, "Copy"},
        {ID_EDIT_PASTE, "Paste"},
        {0, nullptr},
        {ID_FILE_PRINT, "Print"},
        {ID_APP_ABOUT, "?"},
        {0, nullptr},
        {ID_CAMERA_HOME, "Home"},
        {ID_CAMERA_VIEWALL, "View All"},
    };
    return table;
}

bool isUnhandledCommand(int command)
{
    static const int unhandled[] = {ID_EDIT_UNDO, ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE, ID_BUTTON32789,
                                    ID_FILE_MRU_FILE1};
    // A linear search over the six ids; any id not listed counts as handled.
    return std::find(std::begin(unhandled), std::end(unhandled), command) != std::end(unhandled);
}
