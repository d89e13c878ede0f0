#include "gui/app/quillet_application.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QDir>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "app/error.h"
#include "app/install_paths.h"
#include "summary/dbf_file.h"

#include "gui/app/app_state.h"
#include "gui/app/form1.h"
#include "gui/app/form2.h"
#include "gui/app/splash.h"
#include "gui/app/user_dialogs.h"
#include "gui/batch/form5.h"
#include "gui/count/form3.h"
#include "gui/online/form11.h"
#include "gui/online/form8.h"
#include "gui/online/form9.h"
#include "gui/summary/form4.h"
#include "gui/summary/print_summary.h"

namespace {

void SetUpCommandLine(QCommandLineParser& parser) {
    parser.setApplicationDescription(
        QStringLiteral("Counts the translatable words of web documents and prices them."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("file"),
                                 QStringLiteral("The document to open (HTML, ASP, SGML, XML, "
                                                "text)."),
                                 QStringLiteral("[file]"));
}

// The pipe from the signal handler to the event loop: the handler writes, the loop reads.
int signalPipe[2] = {-1, -1};

// Runs in the signal handler: only what is safe there, a write that never blocks.
extern "C" void WriteSignalToPipe(int sig) {
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(sig);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

void QuilletApplication::QuitOnSignals() {
    if (signalPipe[0] >= 0 || ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        while (::read(signalPipe[0], &byte, 1) == 1) {
            if (endingSignal_ == 0)
                endingSignal_ = byte;
        }
        // Every event loop ends, a modal dialog's too, so that no question waits for an answer
        // that cannot come; the end of main then finishes the program as a close would, without
        // asking about the summary's unsaved rows. exit(), not quit(): quit() first closes the
        // windows, and the Document window's close asks about those rows, whose Cancel would
        // keep the program running against the signal.
        exit(0);
    });
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        if (::sigaction(sig, nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = WriteSignalToPipe;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(sig, &action, nullptr);
    }
}

QuilletApplication::QuilletApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Quillet 2.2"));
    setApplicationVersion(QStringLiteral("2.2"));
    // The desktop entry's name, so that the desktop finds the program's icon and entry.
    setDesktopFileName(QString::fromLatin1(kDesktopId));
}

bool QuilletApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        UserDialogs::Get().Message(activeWindow(), QString::fromUtf8(error.what()),
                                   UserDialogs::Icon::Error);
    } catch (...) {
        UserDialogs::Get().Message(activeWindow(), QStringLiteral("Unknown error"),
                                   UserDialogs::Icon::Error);
    }
    // The event counts as handled: the command that failed has ended, the program goes on.
    return true;
}

void AnswerHelpOrVersion(int argc, char** argv) {
    bool asked = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        asked |= a == "-h" || a == "--help" || a == "-?" || a == "--help-all" || a == "-v" ||
                 a == "--version";
    }
    if (!asked)
        return;
    QCoreApplication core(argc, argv);
    // Named as the command is, so that the version reads as quillet-count's does.
    QCoreApplication::setApplicationName(QStringLiteral("quillet"));
    QCoreApplication::setApplicationVersion(QStringLiteral("2.2"));
    QCommandLineParser parser;
    SetUpCommandLine(parser);
    parser.process(core);  // answers and ends the program
}

void EndWithoutDisplay(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "-platform" || a.starts_with("-platform="))
            return;
    }
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        if (!qEnvironmentVariableIsEmpty(name))
            return;
    }
    std::fputs(
        "quillet: there is no display to show its windows on ($DISPLAY and "
        "$WAYLAND_DISPLAY are unset).\n"
        "Start it on a desktop or under a virtual display (xvfb-run -a quillet), or count "
        "documents from the command line with quillet-count.\n",
        stderr);
    std::exit(1);
}

QString FileFromCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    SetUpCommandLine(parser);
    parser.process(arguments);
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1) {
        std::fprintf(stderr, "quillet: only the first file is opened: %s\n",
                     qPrintable(files.constFirst()));
    }
    return files.isEmpty() ? QString() : QDir::current().absoluteFilePath(files.constFirst());
}

void EnterWorkingFolder() {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::is_regular_file(quillet::kSummaryTemplateName, ec))
        return;
    const fs::path program = QCoreApplication::applicationDirPath().toStdString();
    const std::optional<fs::path> data = quillet::FindDataFolder(
        quillet::DataFolderCandidates(program, std::getenv("XDG_DATA_DIRS")));
    const fs::path work = quillet::WorkingFolderFrom(
        std::getenv("QUILLET_HOME"), std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
    if (!data || work.empty())
        return;
    try {
        quillet::PrepareWorkingFolder(*data, work);
    } catch (const quillet::Error& error) {
        // The start then reports the missing template; this says why it is missing.
        UserDialogs::Get().Message(nullptr, QString::fromStdString(error.what()),
                                   UserDialogs::Icon::Error);
        return;
    }
    QDir::setCurrent(QString::fromStdString(work.string()));
}

bool StartQuillet(const StartTimings& timings) {
    QCoreApplication::setApplicationName(QStringLiteral("Quillet 2.2"));
    AppForms& app = App();
    auto* form1 = new TForm1;
    app.form1 = form1;
    app.form2 = new TForm2;
    app.form3 = new TForm3;
    app.form4 = new TForm4;
    auto* folders = new TForm5;
    folders->crear5(form1->StartSettings().settings);
    app.form5 = folders;
    app.about = new TAbout;
    auto* splash = new TBienvenida(timings.hideSplashAfter);
    app.splash = splash;
    app.form8 = new TForm8;
    app.form9 = new TForm9;

    // The Print summary dialog's creation reads the print keys (reporting one that holds no
    // whole number) and the Folders window's filters, makes the template check, which ends the
    // program, and starts the one-shot timer that shows the splash.
    auto* printSummary = new TPrintsummary;
    app.printSummary = printSummary;
    printSummary->StartSplashTimer(timings.showSplashAfter);
    if (!printSummary->Crear(form1->StartSettings(), folders, app.form4)) {
        return false;
    }
    auto* notice = new TForm11;
    notice->Crear11(form1->StartSettings().settings);
    app.form11 = notice;

    form1->showMaximized();
    return true;
}

void EndQuillet() {
    AppForms& app = App();
    delete app.form11;
    delete app.printSummary;
    delete app.form9;
    delete app.form8;
    delete app.splash;
    delete app.about;
    delete app.form5;
    delete app.form3;
    delete app.form4;
    delete app.form2;
    delete app.form1;
    app = AppForms{};
}
