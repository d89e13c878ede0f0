#include "gui/app/app_state.h"
#include "gui/app/form1.h"
#include "gui/app/quillet_application.h"

int main(int argc, char** argv) {
    QuilletApplication app(argc, argv);
    if (!StartQuillet()) {
        EndQuillet();
        return 1;
    }
    TForm1* form1 = App().form1;
    QObject::connect(form1, &TForm1::closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    const int status = app.exec();
    // Ending by another way than closing the Document window still saves the settings.
    form1->CerrarAplicacion();
    EndQuillet();
    return status;
}
