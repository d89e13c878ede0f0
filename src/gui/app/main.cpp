#include <QTimer>

#include "app/open_filter.h"
#include "gui/app/app_state.h"
#include "gui/app/form1.h"
#include "gui/app/quillet_application.h"

int main(int argc, char** argv) {
    AnswerHelpOrVersion(argc, argv);
    QuilletApplication app(argc, argv);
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
    const int status = app.exec();
    // Ending by another way than closing the Document window still saves the settings.
    form1->CerrarAplicacion();
    EndQuillet();
    return status;
}
