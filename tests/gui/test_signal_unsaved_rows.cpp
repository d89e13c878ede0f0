// A signal that ends the program (the end of the session, a kill, Ctrl+C in the terminal) while
// the summary holds rows that have not been saved: the program ends by its usual road without
// asking about them, for no one may be there to answer, and no question can keep it running.

#include <signal.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

#include "gui/app/app_state.h"
#include "gui/app/form1.h"
#include "gui/app/quillet_application.h"
#include "gui/count/form3.h"
#include "gui/summary/form4.h"
#include "scripted_dialogs.h"

namespace {

// The hidden working files (".HH_MM_SS.tmp") in folder.
QStringList WorkingFiles(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral(".*.tmp")}, QDir::Files | QDir::Hidden);
}

}  // namespace

class TestSignalUnsavedRows : public QObject {
    Q_OBJECT

  private slots:
    void aSignalEndsTheProgramWithoutAskingAboutUnsavedRows() {
        // The program takes the first signal that asks for its end; one is enough here.
        const int signal = SIGTERM;
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QFile::copy(QStringLiteral(QUILLET_TEMPLATE), dir.filePath("config.ql1")));
        qputenv("QUILLET_INI", dir.filePath(QStringLiteral("quillet.ini")).toLocal8Bit());
        const QString oldCurrent = QDir::currentPath();
        QDir::setCurrent(dir.path());
        {
            ScriptedDialogs dialogs;
            // Were the question asked, its answer would be Cancel, which keeps the program.
            dialogs.saveChoices.push_back(UserDialogs::SaveChoice::Cancel);
            QVERIFY(StartQuillet({60000, 60000}));
            App().form1->show();
            QVERIFY(QTest::qWaitForWindowExposed(App().form1));

            // One file's results in the summary, not saved.
            App().state.currentFileName = "/home/user/site/index.htm";
            App().state.countResult = {};
            App().state.countResult.textWords = 12;
            App().form3->ShowCounts(App().state.countResult);
            auto* add = App().form3->findChild<QPushButton*>(QStringLiteral("Add"));
            QVERIFY(add);
            QTest::mouseClick(add, Qt::LeftButton);
            QVERIFY(App().form4->HasUnsavedRows());
            QCOMPARE(WorkingFiles(dir.path()).size(), qsizetype{1});

            // The signal arrives while the program waits in its event loop, as the real
            // program's main does; a loop that is not left in time is ended by the guard.
            auto* app = static_cast<QuilletApplication*>(QCoreApplication::instance());
            bool guardFired = false;
            QTimer guard;
            guard.setSingleShot(true);
            connect(&guard, &QTimer::timeout, app, [&] {
                guardFired = true;
                QCoreApplication::exit(1);
            });
            guard.start(20000);
            QTimer::singleShot(0, app, [signal] { ::raise(signal); });
            const int status = QCoreApplication::exec();
            guard.stop();
            QVERIFY(!guardFired);
            QCOMPARE(status, 0);
            QCOMPARE(app->EndingSignal(), signal);
            QCOMPARE(dialogs.saveQuestions, QStringList());
            // The end of main: the usual road removes the working file and writes the settings.
            App().form1->CerrarAplicacion();
            QCOMPARE(WorkingFiles(dir.path()), QStringList());
            QVERIFY(QFile::exists(dir.filePath(QStringLiteral("quillet.ini"))));
            EndQuillet();
        }
        QDir::setCurrent(oldCurrent);
    }
};

int main(int argc, char** argv) {
    // The program's own application object, which turns the signals into its end.
    QuilletApplication app(argc, argv);
    app.QuitOnSignals();
    TestSignalUnsavedRows test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_signal_unsaved_rows.moc"
