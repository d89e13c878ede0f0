#include <QTimer>

#include "app/open_filter.h"
#include "gui/app/app_state.h"
#include "gui/app/form1.h"
#include "gui/app/quillet_application.h"

int main(int argc, char** argv) {
    AnswerHelpOrVersion(argc, argv);
    EndWithoutDisplay(argc, argv);
    QuilletApplication app(argc, argv);
    // Before the windows, so that the working file the Summary window makes is never left
    // behind by a signal.
    app.QuitOnSignals();
    const QString file = FileFromCommandLine(QCoreApplication::arguments());
    EnterWorkingFolder();
    if (!StartQuillet()) {
        EndQuillet();
        return 1;
    }
    TForm1* form1 = App().form1;
    QObject::connect(form1, &TForm1::closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    if (!file.isEmpty()) {
        // Opened once the loop runs, so the window is up before a long file loads into it.
        QTimer::singleShot(0, form1, [form1, file] {
            form1->OpenDocument(file, quillet::OpenFilterFromName(file.toStdString()));
        });
    }
    // A signal taken while the windows were made asked for the end before the loop ran.
    const int status = app.EndingSignal() != 0 ? 0 : app.exec();
    // Ending by another way than closing the Document window (a signal too) still saves the
    // settings and removes the working file.
    form1->CerrarAplicacion();
    EndQuillet();
    // Ended by a signal, the program says so by the shell's status for it.
    return app.EndingSignal() != 0 ? 128 + app.EndingSignal() : status;
}
