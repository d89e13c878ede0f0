#pragma once

// The program's application object and its start and end. Any exception that escapes a command
// is shown in a message box with its message and ends only that command; the windows are
// created in their fixed order into App(), each reading its own settings at creation.

#include <QApplication>

// The name of the installed desktop entry without ".desktop"; the AppStream file and the
// desktop entry carry the same name.
inline constexpr const char* kDesktopId = "org.quillet.Quillet";

class QuilletApplication : public QApplication {
    Q_OBJECT
  public:
    QuilletApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    // SIGINT, SIGTERM and SIGHUP (the end of the session, a kill, Ctrl+C in the terminal) make
    // the event loop quit, so that the program ends by its usual road and removes its working
    // file. The handler only writes the signal's number to a pipe, which a notifier reads on
    // the event loop. A signal that the program was started to ignore stays ignored.
    void QuitOnSignals();
    // The signal that asked the program to end, or 0.
    int EndingSignal() const { return endingSignal_; }

  private:
    int endingSignal_ = 0;
};

// The timings of the splash window after start, in milliseconds.
struct StartTimings {
    int showSplashAfter = 1000;
    int hideSplashAfter = 5000;
};

// Answers "--help" and "--version" and ends the program, before any window system is opened,
// so that both work without a display; returns when neither is asked for.
void AnswerHelpOrVersion(int argc, char** argv);
// Ends the program with a message and status 1 when it has no display to open its windows on
// (no DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM and no -platform argument), rather than let the
// window system abort it; returns otherwise.
void EndWithoutDisplay(int argc, char** argv);

// Reads the program's command line (the program's name first, as QCoreApplication::arguments
// gives it); the one file it may name is returned as an absolute path, taken against the
// current folder, or empty when none is named. An unknown option ends the program with a
// message, as "--help" and "--version" end it with their answer.
QString FileFromCommandLine(const QStringList& arguments);

// Makes the current folder one that holds the template, unless it holds one already (a folder
// prepared by hand, by scripts/start or by a test): the user's working folder
// (~/.local/share/quillet, see quillet::WorkingFolderFrom), made on the first run with the
// template and help pages of the installed data folder copied in. When there is no installed
// data folder the current folder stays, and the start then reports the missing template.
void EnterWorkingFolder();

// Program start: the application's name, the windows in their order, the template check and
// the splash; shows the Document window maximised. False (after the error box) when the
// summary template config.ql1 is not in the current folder: the program must end.
bool StartQuillet(const StartTimings& timings = {});

// Deletes every window and forgets the shared state, as the end of the program does.
void EndQuillet();

// The error box text when the template is missing.
inline constexpr const char* kTemplateMissingText =
    "Config.ql1 not found.\rQuillet cannot run without this file";
