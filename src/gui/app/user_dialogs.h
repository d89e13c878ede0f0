#pragma once

// Every modal interaction of the windows goes through UserDialogs: file names, message boxes,
// questions, font and printer choices, and the desktop's "open". The program installs the Qt
// implementation; GUI tests install a scripted one that answers in order and records each
// message, so a test can drive a whole road without a human.

#include <QFont>
#include <QString>
#include <QUrl>

class QPrinter;
class QWidget;

// The kinds of file whose dialogs each remember the folder last used, across runs.
enum class FileKind {
    Document,       // the documents opened and the source saved
    ProcessedText,  // the processed text saved
    Summary,        // saved summaries, saved and opened
    Export,         // the summary's spreadsheet, dBase, text and HTML exports
};

class UserDialogs {
  public:
    enum class Icon { Information, Warning, Error };
    // The answers of a question about unsaved work.
    enum class SaveChoice { Save, Discard, Cancel };

    virtual ~UserDialogs() = default;

    // The chosen file name, or an empty string when the user cancels. filterIndex is 1-based:
    // in, the filter to preselect; out, the filter the user confirmed. filter uses the
    // "Name (*.a;*.b)|*.a;*.b|..." form of the window's texts. The dialog opens in the folder
    // last used for kind (DialogStartFolder) and remembers the folder of the chosen file.
    virtual QString OpenFileName(QWidget* parent, FileKind kind, const QString& filter,
                                 int& filterIndex) = 0;
    // proposedName is shown in the name field; defaultSuffix is added when the user types none;
    // the dialog asks before overwriting when confirmOverwrite is set.
    virtual QString SaveFileName(QWidget* parent, FileKind kind, const QString& filter,
                                 int& filterIndex, const QString& proposedName,
                                 const QString& defaultSuffix, bool confirmOverwrite) = 0;
    virtual void Message(QWidget* parent, const QString& text, Icon icon = Icon::Information) = 0;
    // A Yes/No confirmation; true for Yes.
    virtual bool Question(QWidget* parent, const QString& text) = 0;
    // Asks whether to save work before it is dropped, with Save, Discard and Cancel; closing
    // the box with Escape or its close button is Cancel.
    virtual SaveChoice AskToSave(QWidget* parent, const QString& text) = 0;
    virtual bool ChooseFont(QWidget* parent, QFont& font) = 0;
    // The printer set-up dialog (the printer, or a PDF file, and its paper), and the print
    // dialog before a print job.
    virtual bool SetupPrinter(QWidget* parent, QPrinter& printer) = 0;
    virtual bool ChoosePrinter(QWidget* parent, QPrinter& printer) = 0;
    // Opens a file or address with the desktop's default program (xdg-open); false when no
    // program could be started for it, as on a desktop without a web browser.
    virtual bool OpenUrl(const QUrl& url) = 0;
    // OpenUrl, and when no program could be started, failure in a warning box, so that the
    // command never ends in silence.
    bool OpenUrlOrSay(QWidget* parent, const QUrl& url, const QString& failure);

    // The installed implementation; the Qt one unless a test installed another.
    static UserDialogs& Get();
    // Installs dialogs (ownership stays with the caller, who keeps it alive); nullptr restores
    // the Qt implementation.
    static void Install(UserDialogs* dialogs);
};

// Converts a "Name (*.a)|*.a|Other (*.b)|*.b" filter into the list QFileDialog takes.
QStringList QtFilters(const QString& filter);
