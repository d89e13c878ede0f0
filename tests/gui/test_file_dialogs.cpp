// The program's file dialogs as the user meets them: the real QFileDialog (Qt's own widget
// dialog, which the offscreen platform always uses), reached through each command of the
// Document and Summary windows. For every filter of every dialog the test selects the filter
// and reads which files of a real folder the dialog lists.

#include <QAbstractFileIconProvider>
#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QMimeDatabase>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "gui/app/app_state.h"
#include "gui/app/form1.h"
#include "gui/app/quillet_application.h"
#include "gui/app/user_dialogs.h"
#include "gui/summary/form4.h"
#include "gui/widgets/rich_pane.h"

namespace {

TForm1* Form1() {
    return static_cast<TForm1*>(App().form1);
}

// One file of each kind that a dialog of the program offers, in one folder.
const char* const kFolderFiles[] = {"a.htm",  "page.html", "b.shtml", "c.asp", "d.sgm",
                                    "e.sgml", "f.xml",     "g.txt",   "h.rtf", "i.qls",
                                    "j.xlsx", "k.xls",     "l.dbf",   "m.pdf"};

QStringList AllFolderFiles() {
    QStringList all;
    for (const char* name : kFolderFiles)
        all << QString::fromLatin1(name);
    all.sort();
    return all;
}

// The names the dialog's file list shows as choosable now.
QStringList ListedNames(QFileDialog* dialog) {
    QStringList names;
    auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
    if (view == nullptr || view->model() == nullptr)
        return names;
    const QAbstractItemModel* model = view->model();
    const QModelIndex root = view->rootIndex();
    for (int row = 0; row < model->rowCount(root); ++row) {
        const QModelIndex index = model->index(row, 0, root);
        if (model->flags(index).testFlag(Qt::ItemIsEnabled))
            names << index.data().toString();
    }
    names.sort();
    return names;
}

// The commands that open a file dialog.
enum Command {
    kOpen,
    kSaveSource,
    kSaveProcessed,
    kExportXls,
    kExportDbf,
    kExportTxt,
    kExportQls,
    kExportHtml,
    kOpenSummary,
    kCommandCount
};

QAction* ActionOf(int command) {
    // The menu items, found by their object names.
    auto item = [](const char* name) {
        return Form1()->findChild<QAction*>(QString::fromLatin1(name));
    };
    auto summaryItem = [](const char* name) {
        return App().form4->findChild<QAction*>(QString::fromLatin1(name));
    };
    QAction* const actions[kCommandCount] = {item("Abrir1"),
                                             item("GuardararchivoInternetcomo1"),
                                             item("Guardararchivoprocesadocomo1"),
                                             summaryItem("XLS1"),
                                             summaryItem("DBF1"),
                                             summaryItem("TXT1"),
                                             summaryItem("QLS1"),
                                             summaryItem("HTML1"),
                                             summaryItem("OpenSummary1")};
    return actions[command];
}

// What one dialog showed: its folder at opening and, for each of its filters, the files listed.
struct SeenDialog {
    bool shown = false;
    QString folder;
    QStringList filters;
    QList<QStringList> listed;
};

}  // namespace

class TestFileDialogs : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<QTemporaryDir> dir_;
    // Qt's file dialog keeps its history in its own settings file under the configuration
    // folder, whose place Qt takes once per process and writes to whenever a dialog closes:
    // the folder is one of the suite's own for its whole run, removed when the suite ends.
    std::unique_ptr<QTemporaryDir> config_;
    QByteArray oldConfig_;
    QStringList usedFolders_;  // the temporary folders of every test, each removed after it
    QString oldCurrent_;
    QByteArray oldHome_;

    QString Path(const QString& name) const { return dir_->filePath(name); }
    QString Work() const { return Path(QStringLiteral("work")); }
    QString Home() const { return Path(QStringLiteral("home")); }
    QString Docs() const { return Path(QStringLiteral("home/docs")); }

    // Runs command, which opens one file dialog; while the dialog is open, inside runs on it.
    // The dialog is cancelled afterwards unless inside closed it.
    static void WithDialog(const std::function<void()>& command,
                           const std::function<void(QFileDialog*)>& inside) {
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr || !dialog->isVisible())
                return;
            poll.stop();
            inside(dialog);
            if (dialog->isVisible())
                dialog->reject();
        });
        poll.start();
        command();
    }

    // Opens the dialog of command and lists the folder of the files under each of its filters.
    // The folder is read on Qt's gatherer thread, so each list is given time to reach what
    // expected says it should show before it is taken as it stands.
    SeenDialog ListEveryFilter(const std::function<void()>& command,
                               const QList<QStringList>& expected) {
        SeenDialog seen;
        WithDialog(command, [&](QFileDialog* dialog) {
            seen.shown = true;
            seen.folder = dialog->directory().absolutePath();
            dialog->setDirectory(Docs());
            seen.filters = dialog->nameFilters();
            for (qsizetype i = 0; i < seen.filters.size(); ++i) {
                dialog->selectNameFilter(seen.filters[i]);
                const QStringList want = i < expected.size() ? expected[i] : QStringList();
                // A list that never gets there is compared as it stands below.
                (void)QTest::qWaitFor([&] { return ListedNames(dialog) == want; }, 3000);
                seen.listed << ListedNames(dialog);
            }
        });
        return seen;
    }

    // Runs command and, in its dialog, goes to the folder of file, types the file's name into
    // the name field and confirms, as a user does.
    static void ChooseInDialog(const std::function<void()>& command, const QString& file) {
        WithDialog(command, [&](QFileDialog* dialog) {
            const QFileInfo info(file);
            dialog->setDirectory(info.absolutePath());
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(name != nullptr);
            name->setText(info.fileName());
            static_cast<QDialog*>(dialog)->accept();
        });
    }
    static void OpenThroughDialog(const QString& file) {
        ChooseInDialog([] { Form1()->Abrir1->trigger(); }, file);
    }

    // The folder the dialog of command opens in.
    static QString FolderOf(int command) {
        QString folder;
        WithDialog([&] { ActionOf(command)->trigger(); },
                   [&](QFileDialog* dialog) { folder = dialog->directory().absolutePath(); });
        return folder;
    }
    // The folder each command's dialog opens in, in the order of Command.
    static QStringList FoldersOfAll() {
        QStringList folders;
        for (int command = 0; command < kCommandCount; ++command)
            folders << FolderOf(command);
        return folders;
    }
    // The save commands of the panes are there once a document is loaded and processed.
    static void MakeSaveCommandsAvailable() {
        TForm1* f = Form1();
        if (!f->GuardararchivoInternetcomo1->isEnabled()) {
            f->ResetForWebDocument();
            f->LoadFetchedText("<p>Some words.</p>", std::string());
        }
        f->ProcesarClick();
        QVERIFY(f->GuardararchivoInternetcomo1->isEnabled());
        QVERIFY(f->Guardararchivoprocesadocomo1->isEnabled());
    }
    void Restart() {
        Form1()->close();
        EndQuillet();
        Start();
    }

    void Start() {
        qputenv("QUILLET_INI", Path(QStringLiteral("quillet.ini")).toLocal8Bit());
        QVERIFY(QDir::setCurrent(Work()));
        QVERIFY(StartQuillet({60000, 60000}));
    }

  private slots:
    void initTestCase() {
        config_ = std::make_unique<QTemporaryDir>();
        QVERIFY(config_->isValid());
        oldConfig_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", config_->path().toLocal8Bit());
    }
    void cleanupTestCase() {
        // The dialogs wrote their history where they were told to, and no test's folder came
        // back after it was removed.
        for (const QString& folder : usedFolders_)
            QVERIFY2(!QFileInfo::exists(folder), qPrintable(folder));
        QVERIFY(QFile::exists(config_->filePath(QStringLiteral("QtProject.conf"))));
        if (oldConfig_.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", oldConfig_);
        config_.reset();
    }
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        usedFolders_ << dir_->path();
        QVERIFY(QDir().mkpath(Work()));
        QVERIFY(QDir().mkpath(Docs()));
        QVERIFY(QFile::copy(QStringLiteral(QUILLET_TEMPLATE), Work() + "/config.ql1"));
        for (const char* name : kFolderFiles) {
            QFile file(Docs() + QLatin1Char('/') + QLatin1String(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("<html><body><p>Some words here.</p></body></html>\n");
        }
        oldHome_ = qgetenv("HOME");
        qputenv("HOME", Home().toLocal8Bit());
        oldCurrent_ = QDir::currentPath();
        UserDialogs::Install(nullptr);
        Start();
    }
    void cleanup() {
        EndQuillet();
        QDir::setCurrent(oldCurrent_);
        qputenv("HOME", oldHome_);
        dir_.reset();
    }

    // The filter texts of the windows become the names QFileDialog reads its patterns from.
    void filter_names_carry_blank_separated_patterns_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("name with its list")
            << "HTML files (*.htm;*.html)|*.htm;*.html" << QStringList{"HTML files (*.htm *.html)"};
        QTest::newRow("patterns in another order")
            << "SGML, XML (*.sgm;*.sgml;*.xml)|*.sgm;*.xml;*.sgml"
            << QStringList{"SGML, XML (*.sgm *.xml *.sgml)"};
        QTest::newRow("name without a list")
            << "Text file |*.txt" << QStringList{"Text file (*.txt)"};
        QTest::newRow("blanks and empty patterns")
            << "Pages|*.htm; ;*.html;" << QStringList{"Pages (*.htm *.html)"};
        QTest::newRow("two filters")
            << "A (*.a)|*.a|All files (*.*)|*.*" << QStringList{"A (*.a)", "All files (*.*)"};
    }
    void filter_names_carry_blank_separated_patterns() {
        QFETCH(QString, filter);
        QFETCH(QStringList, names);
        QCOMPARE(QtFilters(filter), names);
    }

    // Every filter of every file dialog lists the files of its kind, and only those.
    void every_filter_lists_its_files_data() {
        QTest::addColumn<int>("command");
        QTest::addColumn<QStringList>("filters");
        QTest::addColumn<QList<QStringList>>("listed");

        const QStringList html = {"a.htm", "b.shtml", "page.html"};
        const QStringList sgml = {"d.sgm", "e.sgml", "f.xml"};
        const QStringList all = AllFolderFiles();
        const QString htmlName = QStringLiteral("HTML files (*.htm *.html *.shtml)");
        const QString aspName = QStringLiteral("HTML processed (*.asp)");
        const QString sgmlName = QStringLiteral("SGML, XML (*.sgm *.xml *.sgml)");
        const QString textName = QStringLiteral("Text files (*.txt)");
        QTest::newRow("Open") << int(kOpen)
                              << QStringList{htmlName, aspName, sgmlName, textName,
                                             QStringLiteral("All files (*.*)")}
                              << QList<QStringList>{html, {"c.asp"}, sgml, {"g.txt"}, all};
        QTest::newRow("Save source")
            << int(kSaveSource)
            << QStringList{htmlName, aspName, sgmlName, textName, "RTF files (*.rtf)"}
            << QList<QStringList>{html, {"c.asp"}, sgml, {"g.txt"}, {"h.rtf"}};
        QTest::newRow("Save processed") << int(kSaveProcessed) << QStringList{"Text file (*.txt)"}
                                        << QList<QStringList>{{"g.txt"}};
        QTest::newRow("Export XLS")
            << int(kExportXls) << QStringList{"XLS file format (*.xls)", "Excel workbook (*.xlsx)"}
            << QList<QStringList>{{"k.xls"}, {"j.xlsx"}};
        QTest::newRow("Export DBF") << int(kExportDbf) << QStringList{"dBase file format (*.dbf)"}
                                    << QList<QStringList>{{"l.dbf"}};
        QTest::newRow("Export TXT") << int(kExportTxt) << QStringList{"Text file format (*.txt)"}
                                    << QList<QStringList>{{"g.txt"}};
        QTest::newRow("Export QLS") << int(kExportQls) << QStringList{"Quillet summary (*.qls)"}
                                    << QList<QStringList>{{"i.qls"}};
        QTest::newRow("Export HTML") << int(kExportHtml) << QStringList{"HTML file format (*.htm)"}
                                     << QList<QStringList>{{"a.htm"}};
        QTest::newRow("Open saved summary")
            << int(kOpenSummary) << QStringList{"Quillet summary (*.qls)"}
            << QList<QStringList>{{"i.qls"}};
    }
    void every_filter_lists_its_files() {
        QFETCH(int, command);
        QFETCH(QStringList, filters);
        QFETCH(QList<QStringList>, listed);
        OpenThroughDialog(Docs() + QStringLiteral("/a.htm"));
        QVERIFY(Form1()->windowTitle().endsWith(QStringLiteral("-- a.htm")));
        MakeSaveCommandsAvailable();
        const SeenDialog seen = ListEveryFilter([&] { ActionOf(command)->trigger(); }, listed);
        QVERIFY(seen.shown);
        QCOMPARE(seen.listed, listed);
        QCOMPARE(seen.filters, filters);
    }

    // The dialogs tell the type of a listed file by its name, never by reading it: a file whose
    // reading never ends (/proc/kmsg for the administrator, a file on a stalled network share)
    // would otherwise hang the dialog, and the program with it, once its folder is listed. A
    // file without an extension that starts as a PDF must not be called a PDF document.
    void dialogs_read_no_listed_file_data() {
        QTest::addColumn<int>("command");
        for (int command = 0; command < kCommandCount; ++command)
            QTest::addRow("command %d", command) << command;
    }
    void dialogs_read_no_listed_file() {
        QFETCH(int, command);
        const QString file = Docs() + QStringLiteral("/report0");
        {
            QFile pdf(file);
            QVERIFY(pdf.open(QIODevice::WriteOnly));
            pdf.write("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<< >>\nendobj\n");
        }
        const QMimeDatabase mimes;
        const QFileInfo info(file);
        const QString byName = mimes.mimeTypeForFile(info, QMimeDatabase::MatchExtension).comment();
        QVERIFY(mimes.mimeTypeForFile(info, QMimeDatabase::MatchContent).comment() != byName);
        OpenThroughDialog(Docs() + QStringLiteral("/a.htm"));
        MakeSaveCommandsAvailable();
        QString type;
        bool provided = false;
        WithDialog([&] { ActionOf(command)->trigger(); },
                   [&](QFileDialog* dialog) {
                       provided = dialog->iconProvider() != nullptr;
                       if (provided)
                           type = dialog->iconProvider()->type(info);
                   });
        QVERIFY(provided);
        QCOMPARE(type, byName);
    }

    // The filter the user confirms in the real dialog is the one the program goes by.
    void the_confirmed_filter_is_the_open_filter_index() {
        WithDialog([] { ActionOf(kOpen)->trigger(); },
                   [&](QFileDialog* dialog) {
                       dialog->setDirectory(Docs());
                       dialog->selectNameFilter(dialog->nameFilters().value(2));
                       auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                       QVERIFY(name != nullptr);
                       name->setText(QStringLiteral("f.xml"));
                       static_cast<QDialog*>(dialog)->accept();
                   });
        QCOMPARE(App().state.filterIndex, 3);
        QCOMPARE(QString::fromStdString(App().state.currentFileName), Docs() + "/f.xml");
        // The next Open preselects it.
        QString preselected;
        WithDialog([] { ActionOf(kOpen)->trigger(); },
                   [&](QFileDialog* dialog) { preselected = dialog->selectedNameFilter(); });
        QCOMPARE(preselected, QStringLiteral("SGML, XML (*.sgm *.xml *.sgml)"));
    }

    // The first time every dialog opens in the home folder, not in the folder the program runs
    // in; afterwards each kind of file in the folder last used for it, also in the next run.
    void each_kind_opens_where_it_was_last_used() {
        MakeSaveCommandsAvailable();
        QStringList everywhereHome;
        for (int command = 0; command < kCommandCount; ++command)
            everywhereHome << Home();
        QCOMPARE(FoldersOfAll(), everywhereHome);

        const QString out = Home() + QStringLiteral("/out");
        const QString quotes = Home() + QStringLiteral("/quotes");
        const QString exports = Home() + QStringLiteral("/exports");
        for (const QString& folder : {out, quotes, exports})
            QVERIFY(QDir().mkpath(folder));
        OpenThroughDialog(Docs() + QStringLiteral("/a.htm"));
        MakeSaveCommandsAvailable();
        ChooseInDialog([] { ActionOf(kSaveProcessed)->trigger(); }, out + "/new.txt");
        QVERIFY(QFile::exists(out + "/new.txt"));
        ChooseInDialog([] { ActionOf(kExportQls)->trigger(); }, quotes + "/monday.qls");
        QVERIFY(QFile::exists(quotes + "/monday.qls"));
        ChooseInDialog([] { ActionOf(kExportTxt)->trigger(); }, exports + "/monday.txt");
        QVERIFY(QFile::exists(exports + "/monday.txt"));

        const QStringList used = {Docs(),  Docs(), out,     exports, exports,
                                  exports, quotes, exports, quotes};
        QCOMPARE(FoldersOfAll(), used);

        // The folders are in the settings file, and the next run opens there.
        Restart();
        QSettings ini(Path(QStringLiteral("quillet.ini")), QSettings::IniFormat);
        QCOMPARE(ini.value(QStringLiteral("folders/documents")).toString(), Docs());
        QCOMPARE(ini.value(QStringLiteral("folders/processed")).toString(), out);
        QCOMPARE(ini.value(QStringLiteral("folders/summaries")).toString(), quotes);
        QCOMPARE(ini.value(QStringLiteral("folders/exports")).toString(), exports);
        MakeSaveCommandsAvailable();
        QCOMPARE(FoldersOfAll(), used);
    }

    // No dialog opens in the program's working folder, however it got there.
    void never_in_the_working_folder() {
        // The current folder is not where a dialog starts, also when it changes.
        QVERIFY(QDir::setCurrent(Docs()));
        QCOMPARE(FolderOf(kOpen), Home());
        QVERIFY(QDir::setCurrent(Work()));

        // A file the user opens from the working folder itself.
        QFile page(Work() + QStringLiteral("/page.htm"));
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.close();
        OpenThroughDialog(page.fileName());
        QVERIFY(Form1()->windowTitle().endsWith(QStringLiteral("-- page.htm")));
        QCOMPARE(FolderOf(kOpen), Home());

        // A settings file that names a folder inside it, and one that has gone: the nearest
        // folder above it that is left.
        Form1()->close();
        EndQuillet();
        QVERIFY(QDir().mkpath(Work() + QStringLiteral("/help")));
        {
            QSettings ini(Path(QStringLiteral("quillet.ini")), QSettings::IniFormat);
            ini.setValue(QStringLiteral("folders/documents"), Work() + QStringLiteral("/help"));
            ini.setValue(QStringLiteral("folders/exports"), Docs() + QStringLiteral("/gone"));
        }
        Start();
        QCOMPARE(FolderOf(kOpen), Home());
        QCOMPARE(FolderOf(kExportHtml), Docs());
    }
};

QTEST_MAIN(TestFileDialogs)
#include "test_file_dialogs.moc"
