#include "gui/app/quillet_application.h"

#include <QTimer>
#include <exception>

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

QuilletApplication::QuilletApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Quillet 2.2"));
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
