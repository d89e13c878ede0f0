#pragma once

// The program's application object and its start and end. Any exception that escapes a command
// is shown in a message box with its message and ends only that command; the windows are
// created in their fixed order into App(), each reading its own settings at creation.

#include <QApplication>

class QuilletApplication : public QApplication {
    Q_OBJECT
  public:
    QuilletApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// The timings of the splash window after start, in milliseconds.
struct StartTimings {
    int showSplashAfter = 1000;
    int hideSplashAfter = 5000;
};

// Program start: the application's name, the windows in their order, the template check and
// the splash; shows the Document window maximised. False (after the error box) when the
// summary template config.ql1 is not in the current folder: the program must end.
bool StartQuillet(const StartTimings& timings = {});

// Deletes every window and forgets the shared state, as the end of the program does.
void EndQuillet();

// The error box text when the template is missing.
inline constexpr const char* kTemplateMissingText =
    "Config.ql1 not found.\rQuillet cannot run without this file";
