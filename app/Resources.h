#pragma once
// The shell's resources: command, dialog and control ids, the string table,
// and the tables the main window builds its menu, keys and tool bar from.
//
// Texts: `loadString(id)` returns the string-table entry with that id exactly
// as the program shows it (an unknown id gives an empty string). The menu and
// tool bar texts keep their '&' access letters and "\t" key names; Qt shows
// the letter underlined and the key name beside the item.
//
//     comboBox->addItem(loadString(IDS_QUALITY_FAST));
//     QMessageBox box(QMessageBox::NoIcon, loadString(IDS_EXIT_CAPTION), loadString(IDS_EXIT_QUESTION), ...);

#include <QKeyCombination>
#include <QString>
#include <vector>

// ---- Resource ids of the main frame ------------------------------------------------
inline constexpr int IDR_MAINFRAME = 128;  // menu, keys, tool bar, icon, document string

// ---- Dialog templates ---------------------------------------------------------------
inline constexpr int IDD_MAINPANEL = 9;
inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDD_DIALOGBAR = 128;  // the empty dialog bar of the main frame
inline constexpr int IDD_SCENEINFO = 135;
inline constexpr int IDD_PROGRESS = 136;
inline constexpr int IDD_EXPORTSETTINGS = 138;
inline constexpr int IDD_DISCLAIMER = 139;

// ---- Controls -------------------------------------------------------------------------
// Control panel (dialog 9)
inline constexpr int IDC_RESOLUTION_SLIDER = 1000;
inline constexpr int IDC_RESOLUTION_SPIN = 1001;
inline constexpr int IDC_RESOLUTION_EDIT = 1002;
inline constexpr int IDC_QUALITY_PRESET = 1003;
inline constexpr int IDC_PRECISION_SLIDER = 1004;
inline constexpr int IDC_PRECISION_SPIN = 1005;
inline constexpr int IDC_PRECISION_EDIT = 1006;
inline constexpr int IDC_QUALITY = 1007;
inline constexpr int IDC_SIMPLIFY_PRECISION_SLIDER = 1014;
inline constexpr int IDC_SIMPLIFY_MESH = 1015;
inline constexpr int IDC_SIMPLIFY_PRECISION_EDIT = 1016;
inline constexpr int IDC_GENERATE_TEXTURE = 1019;
inline constexpr int IDC_TEXTURE_QUALITY = 1021;
inline constexpr int IDC_SAMPLING_RATE_SPIN = 1023;
inline constexpr int IDC_SAMPLING_RATE_EDIT = 1024;
inline constexpr int IDC_TEXTURE_SIZE = 1026;
inline constexpr int IDC_SIMPLIFY = 1027;
// Scene Info (dialog 135)
inline constexpr int IDC_SCENE_INFO_TEXT = 1030;
// Progress (dialog 136); 1032 is an unnamed static text
inline constexpr int IDC_PROGRESS_BAR = 1031;
inline constexpr int IDC_PROGRESS_STATUS = 1033;
// Export settings (dialog 138); 1034 and 1039 are their labels
inline constexpr int IDC_EXPORT_FILE_FORMAT = 1033;
inline constexpr int IDC_EXPORT_NORMALS = 1035;
inline constexpr int IDC_TEXTURE_FILE_FORMAT = 1038;
// About and disclaimer (dialogs 100 and 139)
inline constexpr int IDC_LONG_TEXT = 1036;
// Dialog buttons
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

// ---- The program's own commands ----------------------------------------------------------
inline constexpr int ID_WINDOWS_SCENEINFO = 32772;
inline constexpr int ID_VIEW_SIDEBYSIDE = 32781;
inline constexpr int ID_VIEW_ORIGINALOVERRECONSTRUCTED = 32782;
inline constexpr int ID_VIEW_RECONSTRUCTEDOVERORIGINAL = 32783;
inline constexpr int ID_VIEW_ORIGINALONLY = 32784;
inline constexpr int ID_VIEW_RECONSTRUCTEDONLY = 32785;
inline constexpr int ID_RENDERMODE_WIREFRAME = 32786;
inline constexpr int ID_VIEW_TEXTURE = 32787;
inline constexpr int ID_RENDERMODE_SHOWNORMALS = 32788;
inline constexpr int ID_BUTTON32789 = 32789;  // third tool bar button; nothing handles it
inline constexpr int ID_FILE_OPENMODEL = 32790;
inline constexpr int ID_FILE_SAVERECONSTRUCTED = 32791;
inline constexpr int ID_FILE_SAVERECONSTRUCTEDAS = 32792;
inline constexpr int ID_CAMERA_HOME = 32800;
inline constexpr int ID_CAMERA_VIEWALL = 32801;
inline constexpr int ID_RENDERMODE_VISIBLEEDGES = 32804;
inline constexpr int ID_RENDERMODE_FLAT = 32806;
inline constexpr int ID_RENDERMODE_CULLBACKFACES = 32821;

// ---- Standard commands the resources use (the ids their prompts are stored under) --------
inline constexpr int ID_FILE_PRINT = 57607;
inline constexpr int ID_FILE_MRU_FILE1 = 57616;
inline constexpr int ID_EDIT_COPY = 57634;
inline constexpr int ID_EDIT_CUT = 57635;
inline constexpr int ID_EDIT_PASTE = 57637;
inline constexpr int ID_EDIT_UNDO = 57643;
inline constexpr int ID_APP_ABOUT = 57664;
inline constexpr int ID_APP_EXIT = 57665;
inline constexpr int ID_NEXT_PANE = 57680;
inline constexpr int ID_PREV_PANE = 57681;
inline constexpr int ID_VIEW_TOOLBAR = 59392;
inline constexpr int ID_VIEW_STATUS_BAR = 59393;

// ---- String table ----------------------------------------------------------------------
inline constexpr int IDS_QUALITY_FAST = 1;             // "Fast"
inline constexpr int IDS_QUALITY_BETTER = 2;           // "Better"
inline constexpr int IDS_QUALITY_BEST = 3;             // "Best"
inline constexpr int IDS_PRESET_FAST = 4;              // "Fast/Low Quality"
inline constexpr int IDS_PRESET_BETTER = 5;            // "Better"
inline constexpr int IDS_PRESET_BEST = 6;              // "Best"
inline constexpr int IDS_PRESET_USER = 7;              // "User Defined"
inline constexpr int IDS_TEXTURE_SIZE_AUTO = 8;        // "Auto"
inline constexpr int IDS_TEXTURE_QUALITY_FAST = 9;     // "Fast"
inline constexpr int IDS_EXIT_QUESTION = 10;           // "Wirklich Morvendil Beenden?"
inline constexpr int IDS_EXIT_CAPTION = 11;            // "Morvendil Beenden"
inline constexpr int IDS_DOCUMENT = 128;               // the document string (seven fields)
inline constexpr int IDS_TEXTURE_QUALITY_BETTER = 132; // "Better"
inline constexpr int IDS_TEXTURE_QUALITY_BEST = 133;   // "Best (Filtered)"
inline constexpr int IDS_FILTER_OPEN = 200;
inline constexpr int IDS_FILTER_OPEN_PATTERN = 201;
inline constexpr int IDS_FILTER_INVENTOR = 202;
inline constexpr int IDS_FILTER_INVENTOR_PATTERN = 203;
inline constexpr int IDS_FILTER_VRML = 204;
inline constexpr int IDS_FILTER_VRML_PATTERN = 205;
inline constexpr int IDS_FILTER_X3D = 206;
inline constexpr int IDS_FILTER_X3D_PATTERN = 207;
inline constexpr int IDS_FILTER_ALL = 208;
inline constexpr int IDS_FILTER_ALL_PATTERN = 209;
inline constexpr int IDS_FORMAT_VRML97 = 220;          // export file format list, entry 1
inline constexpr int IDS_FORMAT_X3D = 221;             // entry 2
inline constexpr int IDS_FORMAT_INVENTOR = 222;        // entry 0
inline constexpr int IDS_TEXTURE_FORMAT_PNG = 230;     // texture file format list, entry 1
inline constexpr int IDS_TEXTURE_FORMAT_JPEG = 231;    // entry 2
inline constexpr int IDS_TEXTURE_FORMAT_NONE = 240;    // entry 0
inline constexpr int IDS_FILE_ERROR = 300;             // "File Error"
inline constexpr int IDS_ERROR_OPENING = 301;          // "Error opening file \"%1%\""
inline constexpr int IDS_ERROR_WRITING = 302;          // "Error writing file \"%1%\""
inline constexpr int IDS_NOTHING_TO_SAVE = 303;        // a save asked for without a completed run
inline constexpr int IDS_LOAD_OUT_OF_MEMORY = 304;     // a load that ran out of memory
inline constexpr int IDS_RUN_OUT_OF_MEMORY = 305;      // a run (or a drawing) that ran out of memory
inline constexpr int IDS_RUN_NO_SURFACE = 306;         // a run that gave no triangle
inline constexpr int IDS_LOAD_LEFT_OUT = 307;          // a load that left out files it could not read
// Framework strings the shell shows
inline constexpr int AFX_IDS_APP_TITLE = 57344;        // "Morvendil"
inline constexpr int AFX_IDS_IDLEMESSAGE = 57345;      // "Bereit"
inline constexpr int ID_INDICATOR_CAPS = 59137;        // "UF"
inline constexpr int ID_INDICATOR_NUM = 59138;         // "NUM"
inline constexpr int ID_INDICATOR_SCRL = 59139;        // "RF"
inline constexpr int AFX_IDS_OPENFILE = 61440;         // "Open"
inline constexpr int AFX_IDS_SAVEFILE = 61441;         // "Save As"
inline constexpr int AFX_IDS_UNTITLED = 61443;         // "Untitled"
// (57607, 57616, 57665, 59392 and 59393 are the prompts of those commands.)

// The string-table entry `id`; empty for an id the table does not hold.
QString loadString(int id);
// Every id the string table holds, ascending.
std::vector<int> stringTableIds();

// One field of the document string (0 window title .. 6 file type name).
QString documentStringField(int field);

// The status-bar prompt and the tool tip of a command, from the string with the
// command's id ("prompt\ntip"); both empty when there is no such string.
QString commandPrompt(int command);
QString commandToolTip(int command);

// ---- Menu, key and tool bar tables ---------------------------------------------------------

// One line of the main menu. depth 0: a menu of the menu bar; depth 1: an item
// of that menu; depth 2: an item of the submenu opened by the depth-1 entry
// above it (a depth-1 entry with command 0 and a text). A null text is a
// separator.
struct MenuEntry {
    int depth;
    const char* text;
    int command;
    bool disabled = false;  // "Last file", replaced by the recent-file list
};
const std::vector<MenuEntry>& mainMenuTable();

// One accelerator: the key (not the typed character) and its command.
struct AcceleratorEntry {
    QKeyCombination key;
    int command;
};
const std::vector<AcceleratorEntry>& acceleratorTable();

// One tool bar position: command 0 is a separator. `label` is the short text
// the button shows instead of an icon (empty: a blank button).
struct ToolBarEntry {
    int command;
    const char* label;
};
const std::vector<ToolBarEntry>& toolBarTable();

// Commands that nothing handles: their menu items, keys and buttons stay disabled.
bool isUnhandledCommand(int command);
