// The start of an installed program: the working folder made from the installed data on the
// first run and entered, the current folder kept when it holds a template of its own, and the
// file named on the command line opened as Open opens it.

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/open_filter.h"
#include "gui/app/app_state.h"
#include "gui/app/form1.h"
#include "gui/app/quillet_application.h"
#include "gui/widgets/rich_pane.h"
#include "scripted_dialogs.h"

namespace {

// Runs the start-up steps against a throwaway folder tree. Before each test, init builds installed
// data under share and a docs folder, points the environment at them and makes docs the current
// folder. The tests then resolve the command-line file, enter the working folder and start the
// program, in that order where a test needs all three. Cleanup ends the program and goes back to
// the saved folder before the tree is deleted.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// False when the file can't be opened or takes fewer bytes than given. Opening doesn't create
// parent folders, so they must exist already.
bool WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

class TestInstalledStart : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<ScriptedDialogs> dialogs_;
    QString oldCurrent_;

    // Joins the name to the temporary folder without checking that it exists, so it also serves
    // for paths expected to be absent.
    QString Path(const QString& name) const { return dir_->filePath(name); }

  private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        // An installed data folder, found through the XDG data folders.
        QDir root(dir_->path());
        // Creates the parents too, which the template copy below relies on.
        QVERIFY(root.mkpath(QStringLiteral("share/quillet/help")));
        QVERIFY(QFile::copy(QStringLiteral(QUILLET_TEMPLATE),
                            Path(QStringLiteral("share/quillet/config.ql1"))));
        QVERIFY(WriteAll(Path(QStringLiteral("share/quillet/help/index.html")), "<p>help</p>"));
        QVERIFY(root.mkpath(QStringLiteral("docs")));
        QVERIFY(WriteAll(Path(QStringLiteral("docs/my page.htm")),
                         "<html><title>T</title><p>Hello world</p></html>"));
        qputenv("XDG_DATA_DIRS", Path(QStringLiteral("share")).toLocal8Bit());
        // Nothing here creates home/work, so a test that finds it knows EnterWorkingFolder made
        // it.
        qputenv("QUILLET_HOME", Path(QStringLiteral("home/work")).toLocal8Bit());
        qputenv("QUILLET_INI", Path(QStringLiteral("conf/quillet.ini")).toLocal8Bit());
        // Must be read before the switch to docs, as cleanup returns to it.
        oldCurrent_ = QDir::currentPath();
        QVERIFY(QDir::setCurrent(Path(QStringLiteral("docs"))));
        dialogs_ = std::make_unique<ScriptedDialogs>();
    }
    // Also runs after tests that never called StartQuillet.
    void cleanup() {
        EndQuillet();
        dialogs_.reset();
        QDir::setCurrent(oldCurrent_);
        qunsetenv("XDG_DATA_DIRS");
        qunsetenv("QUILLET_HOME");
        dir_.reset();
    }

    void first_run_makes_the_working_folder_and_opens_the_named_file() {
        // Resolved while docs is still current; after EnterWorkingFolder the relative name would
        // point into home/work.
        const QString file =
            FileFromCommandLine({QStringLiteral("quillet"), QStringLiteral("my page.htm")});
        QCOMPARE(file, Path(QStringLiteral("docs/my page.htm")));
        EnterWorkingFolder();
        const QString work = Path(QStringLiteral("home/work"));
        // Canonical paths compare equal even if the temporary folder is reached through a symbolic
        // link.
        QCOMPARE(QDir::current().canonicalPath(), QDir(work).canonicalPath());
        QCOMPARE(ReadAll(work + QStringLiteral("/config.ql1")),
                 ReadAll(QStringLiteral(QUILLET_TEMPLATE)));
        QCOMPARE(ReadAll(work + QStringLiteral("/help/index.html")), QByteArray("<p>help</p>"));

        QVERIFY(StartQuillet({60000, 60000}));
        QVERIFY(dialogs_->messages.isEmpty());
        auto* form1 = static_cast<TForm1*>(App().form1);
        form1->OpenDocument(file, quillet::OpenFilterFromName(file.toStdString()));
        // The title carries the bare file name, while the state below keeps the full path.
        QCOMPARE(form1->windowTitle(), QStringLiteral("Morvane Quillet 2.2d -- my page.htm"));
        QCOMPARE(App().state.currentFileName, file.toStdString());
        QCOMPARE(App().state.filterIndex, 1);
        QVERIFY(form1->RichEdit1->toPlainText().contains(QStringLiteral("Hello world")));
        QVERIFY(form1->Procesar->isEnabled());
    }

    void a_folder_with_its_own_template_is_kept() {
        QVERIFY(
            QFile::copy(QStringLiteral(QUILLET_TEMPLATE), Path(QStringLiteral("docs/config.ql1"))));
        EnterWorkingFolder();
        QCOMPARE(QDir::current().canonicalPath(),
                 QDir(Path(QStringLiteral("docs"))).canonicalPath());
        // Checks the parent of home/work, so even a half-made working folder fails.
        QVERIFY(!QDir(Path(QStringLiteral("home"))).exists());
    }

    void without_installed_data_the_folder_stays_and_the_start_says_why() {
        // Replaces the value from init before the lookup; the next init sets it again.
        qputenv("XDG_DATA_DIRS", Path(QStringLiteral("nothing")).toLocal8Bit());
        EnterWorkingFolder();
        QCOMPARE(QDir::current().canonicalPath(),
                 QDir(Path(QStringLiteral("docs"))).canonicalPath());
        QVERIFY(!StartQuillet({60000, 60000}));
        // Comparing the whole list also proves that just one message appeared.
        QCOMPARE(dialogs_->messages,
                 QStringList{QStringLiteral(
                     "Config.ql1 not found.\rQuillet cannot run without this file")});
    }

    void the_command_line_names_at_most_one_file() {
        QCOMPARE(FileFromCommandLine({QStringLiteral("quillet")}), QString());
        QCOMPARE(FileFromCommandLine({QStringLiteral("quillet"), QStringLiteral("/x/a.htm")}),
                 QStringLiteral("/x/a.htm"));
        // Neither file exists: the name is resolved against docs by path alone, and c.txt is
        // ignored.
        QCOMPARE(FileFromCommandLine({QStringLiteral("quillet"), QStringLiteral("sub/b.xml"),
                                      QStringLiteral("c.txt")}),
                 Path(QStringLiteral("docs/sub/b.xml")));
    }
};

QTEST_MAIN(TestInstalledStart)
#include "test_installed_start.moc"
