// The commands that hand a page, a file or an address to the desktop, on a desktop where no
// program can be started for it (no web browser installed): each says so in a message box
// instead of doing nothing, and with a program there it says nothing.

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <functional>
#include <memory>

#include "gui/app/app_state.h"
#include "gui/app/form1.h"
#include "gui/app/quillet_application.h"
#include "gui/batch/form5.h"
#include "gui/online/form9.h"
#include "scripted_dialogs.h"

namespace {

// Runs six commands that open something outside the program, each with and without a program to
// open it. The data function builds the cases, and init() starts a fresh application in a
// temporary folder before each one. The test sets the outcome through ScriptedDialogs, fires the
// command through its action, slot or signal, then reads back from the same object the addresses
// asked for and the messages shown. cleanup() undoes the set-up in reverse.
TForm1* Form1() {
    return static_cast<TForm1*>(App().form1);
}

// Compares the whole caption, so an "&" in it would count too. Looks only at the menu's own
// actions, not into submenus, and gives nullptr when none matches.
QAction* PopupAction(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

}  // namespace

class TestNoBrowser : public QObject {
    Q_OBJECT

  private:
    // Held by pointers so that init() can make new ones for each data row and cleanup() can choose
    // when they go.
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<ScriptedDialogs> dialogs_;
    QString oldCurrent_;

    QString Path(const QString& name) const { return QDir(dir_->path()).absoluteFilePath(name); }

  private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        QVERIFY(QFile::copy(QStringLiteral(QUILLET_TEMPLATE), Path(QStringLiteral("config.ql1"))));
        QVERIFY(QDir(dir_->path()).mkpath(QStringLiteral("help")));
        QFile help(Path(QStringLiteral("help/index.html")));
        QVERIFY(help.open(QIODevice::WriteOnly));
        help.write("<html><body>Help</body></html>\n");
        help.close();
        // The variable and the current folder are set before StartQuillet, so that start-up
        // already runs against the temporary folder.
        qputenv("QUILLET_INI", Path(QStringLiteral("quillet.ini")).toLocal8Bit());
        oldCurrent_ = QDir::currentPath();
        QDir::setCurrent(dir_->path());
        dialogs_ = std::make_unique<ScriptedDialogs>();
        QVERIFY(StartQuillet({60000, 60000}));
    }
    void cleanup() {
        EndQuillet();
        dialogs_.reset();
        // Leaves the temporary folder before dir_ deletes it, since some platforms refuse to
        // remove the current folder.
        QDir::setCurrent(oldCurrent_);
        dir_.reset();
    }

    void each_command_says_when_nothing_opens_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("browser");
        QTest::addColumn<QString>("message");
        // In the messages %1 stands for the temporary folder. Qt Test runs this function before
        // init(), when dir_ is not yet set, so the test itself fills it in.
        struct Row {
            const char* command;
            const char* message;
        };
        const Row rows[] = {
            {"File > Open source in browser",
             "No web browser could be started to show %1/sourcequillet.htm."},
            {"source pane > Open in browser",
             "No web browser could be started to show %1/sourcequillet.htm."},
            {"Help > Index",
             "No web browser could be started to show the help pages (%1/help/index.html)."},
            {"site mapper > Open in browser",
             "No web browser could be started to show http://www.example.org/a/b.htm."},
            {"Folders > double click on a file", "No program could be started to open %1/a.htm."},
            {"About > mail link",
             "No e-mail program could be started to write to feedback@quillet.example.org."},
        };
        // Each command gives two data rows, twelve in all: "Help > Index, no program" expects its
        // message, "Help > Index, a program" an empty one, meaning no message box.
        for (const Row& row : rows) {
            QTest::addRow("%s, no program", row.command)
                << row.command << false << QString::fromLatin1(row.message);
            QTest::addRow("%s, a program", row.command) << row.command << true << QString();
        }
    }
    void each_command_says_when_nothing_opens() {
        QFETCH(QString, command);
        QFETCH(bool, browser);
        QFETCH(QString, message);
        dialogs_->urlsOpen = browser;
        const QString folder = QDir(dir_->path()).absolutePath();
        if (command == QStringLiteral("File > Open source in browser")) {
            // trigger() does nothing on a disabled action, so it is enabled here without loading a
            // page first.
            Form1()->AbrirEnBrowser1->setEnabled(true);
            Form1()->AbrirEnBrowser1->trigger();
        } else if (command == QStringLiteral("source pane > Open in browser")) {
            QAction* open = PopupAction(Form1()->PopupMenu2, QStringLiteral("Open in browser"));
            QVERIFY(open != nullptr);
            open->trigger();
        } else if (command == QStringLiteral("Help > Index")) {
            Form1()->Indice1->trigger();
        } else if (command == QStringLiteral("site mapper > Open in browser")) {
            auto* mapper = qobject_cast<TForm9*>(App().form9);
            QVERIFY(mapper != nullptr);
            auto* node =
                new QTreeWidgetItem(mapper->Mapa, {QStringLiteral("www.example.org/a/b.htm")});
            mapper->Mapa->setCurrentItem(node);
            mapper->Openinbrowser1Click();
        } else if (command == QStringLiteral("Folders > double click on a file")) {
            QFile page(Path(QStringLiteral("a.htm")));
            QVERIFY(page.open(QIODevice::WriteOnly));
            page.close();
            auto* folders = qobject_cast<TForm5*>(App().form5);
            QVERIFY(folders != nullptr);
            folders->ShowForFolder(folder);
            QTreeView* list = folders->FileListViewLite1;
            // The list may fill after ShowForFolder returns, so this waits. The single row must be
            // a.htm, although config.ql1 and help are in the folder too, and index(0, 0) below
            // relies on that.
            QTRY_COMPARE(list->model()->rowCount(list->rootIndex()), 1);
            emit list->doubleClicked(list->model()->index(0, 0, list->rootIndex()));
        } else {
            auto* link = App().about->findChild<QLabel*>(QStringLiteral("HurlMail1"));
            QVERIFY(link != nullptr);
            emit link->linkActivated(QStringLiteral("mailto:feedback@quillet.example.org"));
        }
        // The command did hand its address to the desktop, and told what came of it.
        QCOMPARE(dialogs_->openedUrls.size(), 1);
        // The whole list is compared, so a second message box would fail too. Texts without %1, as
        // for the mail link, pass through arg() unchanged.
        QCOMPARE(dialogs_->messages,
                 message.isEmpty() ? QStringList() : QStringList{message.arg(folder)});
    }
};

QTEST_MAIN(TestNoBrowser)
#include "test_no_browser.moc"
