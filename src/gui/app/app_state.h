#pragma once

// The windows of the program, created once at start in a fixed order and alive until the end,
// and the state that their handlers share. Handlers reach each other through App(): a window
// never computes (the core does), it reads its controls, calls the core and shows the result.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "count/asian_rules.h"
#include "count/counting_engine.h"
#include "extract/web_rules.h"

class TForm1;   // Document window
class TForm2;   // hidden scratch form
class TForm3;   // Results
class TForm4;   // Summary
class TForm5;   // Folders
class TForm8;   // Download URL
class TForm9;   // site mapper
class TForm11;  // site-mapper notice
class TPrintsummary;
class QWidget;
class UserDialogs;

struct AppState {
    // The current file name: the full name last chosen in the open dialog.
    std::string currentFileName;
    // The open filter index: 1 HTML, 2 ASP, 3 SGML/XML, 4 text, 5 all files.
    int filterIndex = 1;
    // The counts of the latest count or batch run, and the delimiter set it used.
    quillet::CountResult countResult;
    std::string delimiterSet;
    // The rules by which the counted text was found, which the stamp row names when web.
    quillet::RuleSet rules = quillet::RuleSet::kClassic;
    // The Asian-script characters of that count and the rule it used, which the stamp row
    // names.
    std::int64_t asianChars = 0;
    quillet::AsianRule asianRule = quillet::AsianRule::kAsWritten;
    // The decimal separator, read once at start.
    std::string decimalSeparator = ".";
    // Where the working copy sourcequillet.htm was last written.
    std::filesystem::path workingFolder;
    // The folder the program was started in, which holds the summary template and the working
    // file; no file dialog opens there.
    std::filesystem::path programFolder;
    // The folder in which a file was last chosen, for each kind of file dialog (indexed by
    // FileKind of user_dialogs.h); kept in the settings file from run to run.
    std::array<std::string, 4> dialogFolders;
    // Set while the program rebuilds the processed pane; cleared after Process protects it.
    bool editPermission = false;
};

// Each window by its own type: a window asks another through that window's typed methods and
// never looks up another window's controls by their names, which a rename would break in
// silence.
struct AppForms {
    TForm1* form1 = nullptr;
    TForm2* form2 = nullptr;
    TForm3* form3 = nullptr;
    TForm4* form4 = nullptr;
    TForm5* form5 = nullptr;
    QWidget* about = nullptr;
    QWidget* splash = nullptr;
    TForm8* form8 = nullptr;
    TForm9* form9 = nullptr;
    TPrintsummary* printSummary = nullptr;
    TForm11* form11 = nullptr;
    AppState state;
};

// The program's windows and shared state.
AppForms& App();
