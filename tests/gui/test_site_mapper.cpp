// The site mapper against real HTTP servers on 127.0.0.1: the small site of tests/fixtures/site
// served by the test server, and a documentation tree served by python's http.server. The tree
// the mapper shows, the files it stores, cancel and resume, the notice and its setting, the
// node commands, and the pacing of the crawl.

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <memory>
#include <set>

#include "../core/http_test_server.h"
#include "gui/app/app_state.h"
#include "gui/app/form1.h"
#include "gui/app/quillet_application.h"
#include "gui/batch/form5.h"
#include "gui/online/form11.h"
#include "gui/online/form9.h"
#include "gui/summary/form4.h"
#include "gui/widgets/rich_pane.h"
#include "online/http_client.h"
#include "scripted_dialogs.h"

namespace {

using quillet::test::HttpTestServer;
using quillet::test::ScriptedResponse;

// Looked up anew on every call, since a test may end the program and start it again, and a pointer
// kept from before would not belong to the new run. The cast gives null when form9 holds nothing
// or another type; init checks this before a test uses it.
TForm9* Mapper() {
    return qobject_cast<TForm9*>(App().form9);
}
TForm11* Notice() {
    return qobject_cast<TForm11*>(App().form11);
}
TForm1* Form1() {
    return qobject_cast<TForm1*>(App().form1);
}

// A file that cannot be opened gives a marker text, not an empty array, so a missing file does not
// pass for an empty page when it is compared with what was served.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return file.readAll();
}

// QUILLET_FIXTURES has to be a plain string literal, because it is joined with "/site/" by the
// compiler.
QString Fixture(const QString& name) {
    return QStringLiteral(QUILLET_FIXTURES "/site/") + name;
}

// One row of the site tree in display order.
struct Row {
    // 0 for the start page, 1 for the nodes directly below it, and so on downwards.
    int depth;
    QString text;  // with "H" standing for the server's address
    // Read from the item's user data. In the trees expected below, 0 stands at the start page, 4
    // at a page that was fetched and 5 at one that failed.
    int image;
};

// The item goes in before its children, and the children in their order, so the rows come out as a
// fully opened tree shows them from top to bottom.
void Walk(QTreeWidgetItem* item, int depth, QList<Row>& rows) {
    rows.push_back({depth, item->text(0), item->data(0, Qt::UserRole).toInt()});
    for (int i = 0; i < item->childCount(); ++i)
        Walk(item->child(i), depth + 1, rows);
}

// The address of the test server is known only at run time, so it is replaced by "H" to let the
// expected trees be written as constants: the address followed by "/a/x.htm" becomes "H/a/x.htm".
QList<Row> TreeRows(const QString& host) {
    QList<Row> rows;
    // Found by its object name, as the helpers outside the test class reach it.
    auto* mapa = Mapper()->findChild<QTreeWidget*>(QStringLiteral("Mapa"));
    for (int i = 0; i < mapa->topLevelItemCount(); ++i)
        Walk(mapa->topLevelItem(i), 0, rows);
    for (Row& row : rows)
        row.text.replace(host, QStringLiteral("H"));
    return rows;
}

QString Describe(const QList<Row>& rows) {
    QStringList lines;
    for (const Row& row : rows)
        lines << QString(row.depth * 2, QLatin1Char(' ')) + row.text + QStringLiteral(" [") +
                     QString::number(row.image) + QLatin1Char(']');
    return lines.join(QLatin1Char('\n'));
}

// Every file below folder, as paths relative to it.
QStringList FilesBelow(const QString& folder) {
    QStringList files;
    // Hidden files are listed too, so that one left behind in the folder would also upset the
    // comparison.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    // The iterator promises no order, so the list is sorted; lists to compare with it have to be
    // sorted as well.
    files.sort();
    return files;
}

// The request targets the server has read, in order.
QStringList Targets(const HttpTestServer& server) {
    QStringList targets;
    for (const std::string& head : server.Requests()) {
        const QString h = QString::fromStdString(head);
        // The second word of the request line: "GET /x.htm HTTP/1.0" gives "/x.htm".
        targets << h.section(QLatin1Char(' '), 1, 1);
    }
    return targets;
}

// What the site of the fixtures serves: request target and fixture file.
struct Served {
    const char* target;
    const char* file;
};
// "/missing.htm" is left out on purpose of this table: the site links to it, and the tests expect
// the server to answer it with 404. "/up.htm" is served, so a crawl that wrongly asked for it
// would succeed and show up in the tree.
constexpr Served kSite[] = {
    {"/", "index.htm"},
    {"/x.htm", "x.htm"},
    {"/page.htm", "page.htm"},
    {"/abs.htm", "abs.htm"},
    {"/p.htm", "p.htm"},
    {"/deep.htm", "deep.htm"},
    {"/a/b/p.htm", "a/b/p.htm"},
    {"/a/x.htm", "a/x.htm"},
    {"/a/q.htm", "a/q.htm"},
    {"/img/p.htm", "img/p.htm"},
    {"/a/img/p.htm", "a/img/p.htm"},
    {"/welcome", "welcome"},
    {"/welcome/a.htm", "welcome-a.htm"},
    {"/welcome/b.htm", "welcome-b.htm"},
    {"/up.htm", "up.htm"},
};

// The body served for a fixture: "HOST" in it stands for the server's own address.
QByteArray ServedBody(const QString& file, const QString& host) {
    // Used both for what the server sends and for what the stored file must hold, so the address
    // is filled in the same way on both sides.
    QByteArray body = ReadAll(Fixture(file));
    body.replace("HOST", host.toUtf8());
    return body;
}

// With the default empty slowTarget no page is slowed down, as the targets in kSite begin with
// "/".
void ServeSite(HttpTestServer& server, const QString& slowTarget = {}) {
    const QString host = QString::fromStdString(server.Address());
    for (const Served& s : kSite) {
        ScriptedResponse r;
        r.head = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n";
        r.body = ServedBody(QString::fromLatin1(s.file), host).toStdString();
        if (slowTarget == QLatin1String(s.target)) {
            // Slow enough that Cancel arrives while the body comes in.
            r.chunkSize = 16;
            // Sixteen bytes every 60 ms: a Cancel pressed 150 ms after the start finds roughly
            // three pieces, about 48 bytes, sent, so a longer page is still on its way.
            r.chunkDelay = std::chrono::milliseconds(60);
        }
        server.Route(s.target, r);
    }
}

}  // namespace

// Each test runs against a program of its own, in a new temporary folder with its own settings
// file; init starts it and cleanup ends it. The tests drive the windows through App() and read
// back the tree, the status texts, the files on disk, the requests the server saw and the messages
// the scripted dialogs recorded.
class TestSiteMapper : public QObject {
    Q_OBJECT

  private:
    // Holds the settings, the template and the crawled files of one test; destroying it removes
    // them from the disk.
    std::unique_ptr<QTemporaryDir> dir_;
    // Answers and records the program's dialogs, so it has to be there before the program starts
    // and until it has ended.
    std::unique_ptr<ScriptedDialogs> dialogs_;
    // The current folder before the test. Both init and the mapper's folder choice change it, so
    // cleanup has to put it back.
    QString oldCurrent_;

    QString Path(const QString& name) const { return dir_->filePath(name); }
    // A fresh folder to crawl into, ending with "/".
    QString NewFolder(const QString& name) const {
        // The folder must exist before the next line, because canonicalFilePath returns an empty
        // text for a path that does not exist. The canonical form is needed since tests compare
        // this text with canonical paths, and the temporary folder may be reached through a
        // symbolic link.
        QDir(dir_->path()).mkpath(name);
        return QFileInfo(Path(name)).canonicalFilePath() + QLatin1Char('/');
    }
    static QString ScreenshotDir() { return qEnvironmentVariable("QUILLET_SCREENSHOTS"); }
    static void Screenshot(const QString& name) {
        // Pictures are written only when QUILLET_SCREENSHOTS names a folder; otherwise the call
        // does nothing and the test goes on.
        if (ScreenshotDir().isEmpty())
            return;
        QDir().mkpath(ScreenshotDir());
        Mapper()->grab().save(ScreenshotDir() + QLatin1Char('/') + name);
    }

    // Types the address, picks the folder and starts the crawl.
    static void StartCrawl(const QString& address, const QString& folder) {
        // Make the QSignalSpy before calling this, or a signal sent early would be missed. The
        // address is entered first and the folder second; "Download" becomes available only when
        // both are there.
        TForm9* m = Mapper();
        m->ComboBox1->setEditText(address);
        m->SelectFolder(folder);
        // A failure here leaves this helper only, not the test that called it: the failure is
        // recorded, no crawl starts, and the caller goes on to its own wait.
        QVERIFY(m->Download->isEnabled());
        m->Download->click();
    }
    // The list is looked at first because wait() waits for a new signal: had the crawl finished
    // already, it would sit out the whole time and return false.
    static bool WaitFinished(QSignalSpy& spy, int ms) { return !spy.isEmpty() || spy.wait(ms); }
    // The tree that the crawl of the fixture site shows, and the pages it asks for, in order.
    static QList<Row> FixtureSiteTree() {
        // A page hangs below the page on which its link was found first: "/a/x.htm" and
        // "/deep.htm" come from "/a/b/p.htm". Counted from 0 in this order, "/a/q.htm" is at
        // position 7, which the test of cancel and resume relies on.
        return {
            {0, "H", 0},
            {1, "H/x.htm", 4},
            {1, "H/a/b/p.htm", 4},
            {2, "H/a/x.htm", 4},
            {2, "H/deep.htm", 4},
            {1, "H/page.htm", 4},
            {1, "H/abs.htm", 4},
            {1, "H/a/q.htm", 4},
            {2, "H/img/p.htm", 4},
            {2, "H/a/img/p.htm", 4},
            {1, "H/missing.htm ,Error: Not Found", 5},
            {1, "H/p.htm", 4},
        };
    }
    static QStringList FixtureSitePages() {
        // The same twelve pages in the same order as the tree above, for the crawl goes through
        // the tree from top to bottom. The start page is asked for as "/", and the missing page is
        // asked for like the others.
        return {"/",        "/x.htm",   "/a/b/p.htm", "/a/x.htm",     "/deep.htm",    "/page.htm",
                "/abs.htm", "/a/q.htm", "/img/p.htm", "/a/img/p.htm", "/missing.htm", "/p.htm"};
    }

  private slots:
    // The settings path, the current folder, the template and the dialogs are all set up before
    // StartQuillet, so that the program finds them when it starts.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        // The settings file does not exist yet, so a test begins with the defaults and touches no
        // settings of the user or of another test.
        qputenv("QUILLET_INI", Path(QStringLiteral("quillet.ini")).toLocal8Bit());
        qputenv("LC_ALL", "C");
        oldCurrent_ = QDir::currentPath();
        QDir::setCurrent(dir_->path());
        QVERIFY(QFile::copy(QStringLiteral(QUILLET_TEMPLATE), Path(QStringLiteral("config.ql1"))));
        dialogs_ = std::make_unique<ScriptedDialogs>();
        QVERIFY(StartQuillet({60000, 60000}));
        QVERIFY(Mapper() != nullptr);
        QVERIFY(Notice() != nullptr);
        // No waiting between fetches. With the default of one second, the twelve pages of the
        // fixture site alone would take at least eleven seconds.
        Mapper()->SetPacingInterval(0);
        Mapper()->resize(900, 520);
        Mapper()->show();
    }
    // The order matters: the program ends while its dialogs and its folder still exist, and the
    // process leaves the temporary folder before that folder is deleted. Qt Test calls this after
    // a failed test too.
    void cleanup() {
        EndQuillet();
        dialogs_.reset();
        QDir::setCurrent(oldCurrent_);
        dir_.reset();
    }

    void a_new_mapper_waits_for_an_address_and_a_folder() {
        TForm9* m = Mapper();
        QCOMPARE(m->windowTitle(), QStringLiteral("Map a site"));
        QCOMPARE(m->Edit1->text(), QStringLiteral(" SELECT A FOLDER IN THE RIGHT PANEL"));
        QCOMPARE(m->StatusText(0), QStringLiteral("0 of 0"));
        QCOMPARE(m->StatusText(1), QStringLiteral("New site"));
        QVERIFY(!m->Download->isEnabled());
        QVERIFY(!m->Cancel->isEnabled());
        QVERIFY(!m->Openineditmode1->isEnabled());
        QVERIFY(!m->Countall2->isEnabled());
        // The position is that of the last page dealt with, so -1 means that not even the start
        // page, at position 0, has been fetched.
        QCOMPARE(m->CrawlPosition(), std::ptrdiff_t{-1});
        // An address alone is not enough, nor a folder alone.
        m->ComboBox1->setEditText(QStringLiteral("example.org"));
        QVERIFY(!m->Download->isEnabled());
        // New also drops the address typed above, which is why the folder chosen next is not
        // enough to enable "Download".
        m->NewClick();
        QCOMPARE(m->StatusText(0), QStringLiteral("0 of 0 bytes"));
        m->SelectFolder(NewFolder(QStringLiteral("f")));
        QVERIFY(!m->Download->isEnabled());
        // Choosing a folder makes it the current folder of the process. ChosenFolder ends with "/"
        // and currentPath does not, so the slash is added for the comparison.
        QCOMPARE(QDir::currentPath() + QLatin1Char('/'), m->ChosenFolder());
        m->ComboBox1->setEditText(QStringLiteral("example.org"));
        QVERIFY(m->Download->isEnabled());
    }

    // An address copied from a browser's address bar brings its scheme, which the window
    // writes in front of the box: the crawl is then the same as for the address without it.
    void an_address_pasted_with_its_scheme_maps_the_same_site() {
        HttpTestServer server;
        ServeSite(server);
        const QString host = QString::fromStdString(server.Address());
        QSignalSpy finished(Mapper(), &TForm9::crawlFinished);
        StartCrawl(QStringLiteral(" HTTP://") + host, NewFolder(QStringLiteral("site")));
        QVERIFY(WaitFinished(finished, 30000));
        QCOMPARE(Mapper()->ComboBox1->currentText(), host);
        QCOMPARE(Targets(server), FixtureSitePages());
        QCOMPARE(Describe(TreeRows(host)), Describe(FixtureSiteTree()));
    }

    void the_fixture_site_gives_the_tree_and_the_files_of_the_rules() {
        HttpTestServer server;
        ServeSite(server);
        const QString host = QString::fromStdString(server.Address());
        const QString folder = NewFolder(QStringLiteral("site"));
        // Made before the crawl starts, so that its end cannot be missed.
        QSignalSpy finished(Mapper(), &TForm9::crawlFinished);
        StartCrawl(host, folder);
        QVERIFY(WaitFinished(finished, 30000));

        QCOMPARE(Describe(TreeRows(host)), Describe(FixtureSiteTree()));
        // The 404 in the middle is skipped without a message box.
        QCOMPARE(dialogs_->messages, QStringList{QStringLiteral("Process finished")});
        QCOMPARE(Mapper()->StatusText(1), QStringLiteral("Finished"));
        QCOMPARE(Mapper()->StatusText(0), QStringLiteral("0 of 0 bytes"));
        QVERIFY(Mapper()->Openineditmode1->isEnabled());
        QVERIFY(Mapper()->ComboBox1->isEnabled());
        QVERIFY(!Mapper()->Cancel->isEnabled());
        QVERIFY(Mapper()->New->isEnabled());
        // The timer that starts the fetches has to stand still after the end, or it would go on
        // looking for a next page.
        QVERIFY(!Mapper()->Timer1->isActive());
        QCOMPARE(Mapper()->Mapa->currentItem(), Mapper()->Mapa->topLevelItem(0));

        // Every page once, in display order; nothing that the rules skip.
        QCOMPARE(Targets(server), FixtureSitePages());

        // The files are byte-for-byte what was served, at the places the rules give.
        struct Stored {
            const char* local;
            const char* fixture;
        };
        // The start address "/" gives no file name, so that page is stored as document.htm; the
        // other pages keep their path below the folder. "missing.htm" is not in the list: nothing
        // may be stored for a page that failed.
        const Stored stored[] = {
            {"a/b/p.htm", "a/b/p.htm"},
            {"a/img/p.htm", "a/img/p.htm"},
            {"a/q.htm", "a/q.htm"},
            {"a/x.htm", "a/x.htm"},
            {"abs.htm", "abs.htm"},
            {"deep.htm", "deep.htm"},
            {"document.htm", "index.htm"},
            {"img/p.htm", "img/p.htm"},
            {"p.htm", "p.htm"},
            {"page.htm", "page.htm"},
            {"x.htm", "x.htm"},
        };
        QStringList expectedFiles;
        for (const Stored& s : stored) {
            expectedFiles << QString::fromLatin1(s.local);
            // This finds files that are missing or differ from what was served; the comparison of
            // the two lists after the loop finds files that should not be there.
            QCOMPARE(ReadAll(folder + QString::fromLatin1(s.local)),
                     ServedBody(QString::fromLatin1(s.fixture), host));
        }
        expectedFiles.sort();
        QCOMPARE(FilesBelow(folder), expectedFiles);
        QCOMPARE(QString::fromStdString(Mapper()->StartPageFile()),
                 folder + QStringLiteral("document.htm"));
        Screenshot(QStringLiteral("mapper-finished.png"));

        // A failed node cannot be opened; a fetched one can.
        QTreeWidgetItem* missing = Mapper()->Mapa->topLevelItem(0)->child(5);
        Mapper()->Mapa->setCurrentItem(missing);
        // Called after each change of the current item, before the commands are read, as it sets
        // them to suit the chosen node.
        Mapper()->Seleccionarnodo();
        QVERIFY(!Mapper()->Openineditmode1->isEnabled());
        QVERIFY(!Mapper()->Processandcount2->isEnabled());
        Mapper()->Mapa->setCurrentItem(Mapper()->Mapa->topLevelItem(0)->child(4));
        Mapper()->Seleccionarnodo();
        QVERIFY(Mapper()->Openineditmode1->isEnabled());

        // Changing the address removes every node but the root.
        Mapper()->ComboBox1->setEditText(host + QStringLiteral("/other"));
        QCOMPARE(Describe(TreeRows(host)), Describe({{0, "H/other", 0}}));
        QCOMPARE(Mapper()->CrawlPosition(), std::ptrdiff_t{-1});
        // The root remains, so the count is 1 and not 0, and the position is back before it.
        QCOMPARE(Mapper()->Tree().Count(), std::size_t{1});
    }

    void a_start_page_without_extension_is_kept_as_htm() {
        HttpTestServer server;
        ServeSite(server);
        const QString host = QString::fromStdString(server.Address());
        const QString folder = NewFolder(QStringLiteral("welcome"));
        QSignalSpy finished(Mapper(), &TForm9::crawlFinished);
        // The last part of the address acts as the folder here: "/welcome/a.htm" is stored as
        // "a.htm", directly in the chosen folder, while "/up.htm" lies above it.
        StartCrawl(host + QStringLiteral("/welcome"), folder);
        QVERIFY(WaitFinished(finished, 30000));
        // The link above the start address has no place below the folder: it is marked and
        // never asked for.
        QCOMPARE(Describe(TreeRows(host)),
                 Describe({{0, "H/welcome", 0},
                           {1, "H/welcome/a.htm", 4},
                           {1, "H/up.htm ,Error: Not below the chosen folder", 5},
                           {1, "H/welcome/b.htm", 4}}));
        QCOMPARE(Targets(server), (QStringList{"/welcome", "/welcome/a.htm", "/welcome/b.htm"}));
        QCOMPARE(FilesBelow(folder), (QStringList{"a.htm", "b.htm", "welcome.htm"}));
        QCOMPARE(QString::fromStdString(Mapper()->StartPageFile()),
                 folder + QStringLiteral("welcome.htm"));

        // "Open in edit mode" on the root opens the start page file.
        Mapper()->Mapa->setCurrentItem(Mapper()->Mapa->topLevelItem(0));
        Mapper()->Openineditmode2Click();
        // The fixture is compared as it stands, without its host filled in, so this works only as
        // long as "welcome" does not contain "HOST".
        QCOMPARE(Form1()->RichEdit1->RawText().toUtf8(), ReadAll(Fixture("welcome")));
        // The name without its folder, since the chosen folder is the current one.
        QCOMPARE(App().state.currentFileName, std::string("welcome.htm"));
        QCOMPARE(Form1()->windowTitle(), QStringLiteral("Morvane Quillet 2.2d -- welcome.htm"));
        QVERIFY(!Form1()->Guardararchivoprocesadocomo1->isEnabled());
        QVERIFY(Form1()->GuardararchivoInternetcomo1->isEnabled());
        // The pane can be visible only if its window is. init shows the mapper alone, so a main
        // window that stays hidden is accepted too.
        QTRY_VERIFY(Form1()->RichEdit1->isVisible() || !Form1()->isVisible());

        // Another node: its file below the folder; the browser gets the live page.
        Mapper()->Mapa->setCurrentItem(Mapper()->Mapa->topLevelItem(0)->child(2));
        Mapper()->Openinbrowser1Click();
        QCOMPARE(dialogs_->openedUrls.size(), 1);
        QCOMPARE(dialogs_->openedUrls.front(),
                 QUrl(QStringLiteral("http://") + host + QStringLiteral("/welcome/b.htm")));
        Mapper()->Processandcount2Click();
        QCOMPARE(Form1()->RichEdit1->RawText().toUtf8(), ReadAll(Fixture("welcome-b.htm")));
        QCOMPARE(App().state.countResult.textWords, 6);

        // A node file that has gone away is reported.
        QFile::remove(folder + QStringLiteral("a.htm"));
        Mapper()->Mapa->setCurrentItem(Mapper()->Mapa->topLevelItem(0)->child(0));
        // The crawl left "Process finished" in the list; it is emptied so that the comparison sees
        // the new message alone.
        dialogs_->messages.clear();
        Mapper()->Openineditmode1Click();
        QCOMPARE(dialogs_->messages, QStringList{QStringLiteral("Cannot open file ") + folder +
                                                 QStringLiteral("a.htm")});

        // "Process and count all files" hands the folder to the Folders window.
        Mapper()->Countall1Click();
        auto* folders = qobject_cast<TForm5*>(App().form5);
        QVERIFY(folders != nullptr);
        QVERIFY(folders->isVisible());
        // Both sides are brought to the canonical form with one slash at the end, so that another
        // spelling of the same folder does not count as a difference.
        QCOMPARE(QDir(folders->ListFolder()).canonicalPath() + QLatin1Char('/'), folder);
    }

    void a_start_address_that_names_a_page_reads_its_links_from_its_folder() {
        HttpTestServer server;
        // 305 bytes with its extension, more than the 255 that common Linux file systems allow for
        // one name, so it cannot be stored unchanged.
        const std::string longName = std::string(300, 'n') + ".html";
        auto page = [](const std::string& body) {
            ScriptedResponse r;
            r.head = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n";
            r.body = body;
            return r;
        };
        // The file, mailto and javascript links also end in ".html", so they would pass for pages
        // if only the ending were looked at. "#using" has to be cut off, and
        // "sub/../appetite.html" is the page already known from the first link, so it gets no
        // second node.
        server.Route("/tutorial/index.html",
                     page("<p>The tutorial</p><a href=\"appetite.html\">Whetting</a>"
                          "<a href=\"interpreter.html#using\">Using</a>"
                          "<a href=\"file:///usr/share/doc/python3/html/index.html\">local</a>"
                          "<a href=\"mailto:docs@python.html\">mail</a>"
                          "<a href=\"javascript:show.html\">script</a>"
                          "<a href=\"../index.html\">up</a><a href=\"" +
                          longName + "\">long</a><a href=\"sub/../appetite.html\">again</a>"));
        // The link back to the start page must not add a node, or the two pages would lead to each
        // other again and again.
        server.Route("/tutorial/appetite.html",
                     page("<p>Whetting your appetite</p><a href=\"./index.html\">back</a>"));
        server.Route("/tutorial/interpreter.html", page("<p>Using the interpreter</p>"));
        server.Route("/tutorial/" + longName, page("<p>A page with a long name</p>"));
        const QString host = QString::fromStdString(server.Address());
        const QString folder = NewFolder(QStringLiteral("tutorial"));
        QSignalSpy finished(Mapper(), &TForm9::crawlFinished);
        StartCrawl(host + QStringLiteral("/tutorial/index.html"), folder);
        QVERIFY(WaitFinished(finished, 30000));

        const QString longNode = QStringLiteral("H/tutorial/") + QString::fromStdString(longName);
        QCOMPARE(Describe(TreeRows(host)),
                 Describe({{0, "H/tutorial/index.html", 0},
                           {1, "H/tutorial/appetite.html", 4},
                           {1, "H/tutorial/interpreter.html", 4},
                           {1, "H/index.html ,Error: Not below the chosen folder", 5},
                           {1, longNode, 4}}));
        // Every link is read from the start page's folder, and nothing of another scheme is
        // asked for.
        QCOMPARE(Targets(server),
                 (QStringList{"/tutorial/index.html", "/tutorial/appetite.html",
                              "/tutorial/interpreter.html",
                              QStringLiteral("/tutorial/") + QString::fromStdString(longName)}));
        // The long name is cut to 255 bytes in front of its extension.
        const QString cutName = QString(250, QLatin1Char('n')) + QStringLiteral(".html");
        QCOMPARE(FilesBelow(folder),
                 (QStringList{"appetite.html", "index.html", "interpreter.html", cutName}));
        QCOMPARE(ReadAll(folder + cutName), QByteArray("<p>A page with a long name</p>"));
        QCOMPARE(QString::fromStdString(Mapper()->StartPageFile()),
                 folder + QStringLiteral("index.html"));
        // The failed index.html is child 2, so the page with the long name is child 3. Opening it
        // shows that the node leads to the shortened file name, not to the one in the address.
        Mapper()->Mapa->setCurrentItem(Mapper()->Mapa->topLevelItem(0)->child(3));
        Mapper()->Openineditmode1Click();
        QCOMPARE(Form1()->RichEdit1->RawText(), QStringLiteral("<p>A page with a long name</p>"));

        // The Folders window counts all four pages, the one with the long name among them.
        Mapper()->Countall1Click();
        auto* folders = qobject_cast<TForm5*>(App().form5);
        QVERIFY(folders != nullptr && folders->isVisible());
        // The summary may already hold rows, so the count of rows before is noted and only those
        // added by this run are looked at.
        const std::size_t from = App().form4->Table().RowCount();
        // Should the Folders window ask a question while it counts, the answer is no.
        dialogs_->questionAnswers = {false};
        folders->ContarClick();
        QStringList labels;
        for (std::size_t r = from; r < App().form4->Table().RowCount(); ++r)
            labels << QString::fromStdString(App().form4->Table().Cell(0, r));
        // The whole label must match: the summary shows the first 50 characters of the long name
        // and no more.
        QVERIFY2(labels.contains(QString(50, QLatin1Char('n'))), qPrintable(labels.join('|')));
        QVERIFY2(labels.contains(QStringLiteral("TOTALS 4 files processed")),
                 qPrintable(labels.join('|')));
        QCOMPARE(folders->Panel3->text(), QStringLiteral("Status: OK"));
        folders->CerrarClick();
    }

    void a_server_that_answers_every_path_gives_a_crawl_that_ends() {
        HttpTestServer server;
        ScriptedResponse every;
        every.head = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n";
        // After the dots are resolved, these links name only two pages: "a/./b/../../other.html"
        // is "/other.html", and "./Sub/../LOOP.HTML" counts as "/loop.html" although its case
        // differs. Kept as written, each page would give longer addresses on the next one, and
        // since the server answers them all, there would be no end.
        every.body =
            "<p>Every path is this page.</p><a href=\"sub/../loop.html\">a</a>"
            "<a href=\"./loop.html\">b</a><a href=\"a/./b/../../other.html\">c</a>"
            "<a href=\"sub/./../sub/../other.html#x\">d</a><img src=\"./Sub/../LOOP.HTML\">"
            "<a href=\"file:///loop.html\">e</a><a href=\"mailto:me@loop.html\">f</a>";
        server.RouteEverythingElse(every);
        const QString host = QString::fromStdString(server.Address());
        TForm9* m = Mapper();
        // Should the crawl run away, it is stopped so that the test ends and says so.
        int fetches = 0;
        // A proper crawl makes two fetches here, so 50 is far beyond it. The click is put off to
        // the event loop, so that Cancel does not run inside the signal that the mapper is still
        // sending.
        connect(m, &TForm9::fetchStarted, m, [&](int, const QString&) {
            if (++fetches == 50)
                QTimer::singleShot(0, m, [m] { m->Cancel->click(); });
        });
        QSignalSpy finished(m, &TForm9::crawlFinished);
        StartCrawl(host + QStringLiteral("/loop.html"), NewFolder(QStringLiteral("every")));
        // Either outcome ends the wait. The next check tells them apart: with no finished signal
        // the crawl was stopped at the limit, and the message gives the number of fetches.
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty() || m->StopRequested(), 30000);
        QVERIFY2(!finished.isEmpty(), qPrintable(QString::number(fetches) + " fetches"));
        QCOMPARE(Describe(TreeRows(host)),
                 Describe({{0, "H/loop.html", 0}, {1, "H/other.html", 4}}));
        QCOMPARE(Targets(server), (QStringList{"/loop.html", "/other.html"}));
        QCOMPARE(dialogs_->messages, QStringList{QStringLiteral("Process finished")});
    }

    void cancel_and_resume_fetch_the_aborted_page_again() {
        HttpTestServer server;
        ServeSite(server, QStringLiteral("/a/q.htm"));
        const QString host = QString::fromStdString(server.Address());
        const QString folder = NewFolder(QStringLiteral("resume"));
        TForm9* m = Mapper();
        // -1 until the slow page starts for the first time; the condition below keeps a second
        // fetch of the same page from being cancelled too.
        int abortedAt = -1;
        // Cancel is pressed while the slow page comes in, as the user would.
        auto once = connect(m, &TForm9::fetchStarted, m, [&](int position, const QString& a) {
            if (a.endsWith(QStringLiteral("/a/q.htm")) && abortedAt < 0) {
                abortedAt = position;
                // The delay gives the first pieces time to arrive, so that a body under way is
                // broken off and not a request that has just been sent.
                QTimer::singleShot(150, m, [m] {
                    Screenshot(QStringLiteral("mapper-crawling.png"));
                    m->Cancel->click();
                });
            }
        });
        QSignalSpy ended(m, &TForm9::fetchEnded);
        StartCrawl(host, folder);
        // Cancel is asked for first and the fetch ends after it, so the state is read only when
        // both have happened.
        QTRY_VERIFY_WITH_TIMEOUT(abortedAt >= 0 && m->StopRequested() && m->PageDone(), 20000);
        disconnect(once);
        QCOMPARE(abortedAt, 7);
        QCOMPARE(m->StatusText(1), QStringLiteral("Process aborted"));
        QCOMPARE(m->StatusText(0), QStringLiteral("0 of 0 bytes"));
        // The aborted page was at position 7, but the position goes back to 6, the last page that
        // was finished; the next step is therefore 7 again.
        QCOMPARE(m->CrawlPosition(), std::ptrdiff_t{6});
        QCOMPARE(dialogs_->messages,
                 QStringList{QStringLiteral("Can not get file ") + host +
                             QStringLiteral("/a/q.htm\rConnection aborted on request")});
        // The aborted page waits again, nothing of it is kept, and the crawl does not go on.
        QCOMPARE(m->ItemImage(m->Tree().IdAt(7)), quillet::kCrawlImageFound);
        QVERIFY(!QFile::exists(folder + QStringLiteral("a/q.htm")));
        QVERIFY(!m->Download->isEnabled());
        QVERIFY(m->New->isEnabled());
        QVERIFY(m->Openineditmode2->isEnabled());
        const int requestsAtStop = static_cast<int>(server.Requests().size());
        // There is no pacing in this test, so a crawl that went on would send its next request
        // well within this time.
        QTest::qWait(200);
        QCOMPARE(static_cast<int>(server.Requests().size()), requestsAtStop);

        // Picking the folder again makes "&Map it" available; it resumes at the aborted page.
        m->SelectFolder(folder);
        QVERIFY(m->Download->isEnabled());
        QSignalSpy finished(m, &TForm9::crawlFinished);
        dialogs_->messages.clear();
        m->Download->click();
        QVERIFY(WaitFinished(finished, 30000));
        const QStringList targets = Targets(server);
        QCOMPARE(targets.count(QStringLiteral("/a/q.htm")), 2);
        // Eight requests had been read at the stop, positions 0 to 7. Entries 7 and 8 of the list
        // are thus the broken request and the first one after the resume: the same page, with none
        // of the earlier ones fetched again.
        QCOMPARE(targets.mid(requestsAtStop - 1, 2), (QStringList{"/a/q.htm", "/a/q.htm"}));
        QCOMPARE(targets.count(QStringLiteral("/p.htm")), 1);
        // The same twelve nodes as in a crawl without a stop, so reading the page again added no
        // node twice.
        QCOMPARE(m->Tree().Count(), std::size_t{12});
        QCOMPARE(ReadAll(folder + QStringLiteral("a/q.htm")), ServedBody("a/q.htm", host));
        QCOMPARE(dialogs_->messages, QStringList{QStringLiteral("Process finished")});
    }

    // In the fixture site a 404 with pages after it passes without a message. Here the failed page
    // is the last one, where the user is told.
    void a_failure_on_the_last_page_is_reported_and_marked_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("head");
        QTest::addColumn<QString>("reason");
        QTest::newRow("404 on the last page") << "/last.htm"
                                              << "HTTP/1.0 404 Not Found\r\n"
                                              << "Not Found";
        QTest::newRow("400 is never skipped silently") << "/last.htm"
                                                       << "HTTP/1.0 400 Bad Request\r\n"
                                                       << "Bad Request";
    }
    void a_failure_on_the_last_page_is_reported_and_marked() {
        QFETCH(QString, page);
        QFETCH(QString, head);
        QFETCH(QString, reason);
        HttpTestServer server;
        ScriptedResponse start;
        // The start page has this one link, so the failed page is surely the last of the crawl.
        start.body = "<a href=\"last.htm\">the last page</a>";
        server.Route("/", start);
        ScriptedResponse last;
        last.head = head.toStdString();
        server.Route(page.toStdString(), last);
        const QString host = QString::fromStdString(server.Address());
        const QString folder = NewFolder(QStringLiteral("last"));
        QSignalSpy finished(Mapper(), &TForm9::crawlFinished);
        StartCrawl(host, folder);
        QVERIFY(WaitFinished(finished, 20000));
        // The message has a carriage return between the address and the reason, while the tree
        // puts " ,Error: " there.
        QCOMPARE(dialogs_->messages, (QStringList{QStringLiteral("Can not get file ") + host +
                                                      page + QLatin1Char('\r') + reason,
                                                  QStringLiteral("Process finished")}));
        // A page that never arrived is not shown as fetched.
        QCOMPARE(Describe(TreeRows(host)),
                 Describe({{0, "H", 0}, {1, "H" + page + " ,Error: " + reason, 5}}));
        QCOMPARE(FilesBelow(folder), QStringList{QStringLiteral("document.htm")});
    }

    void the_notice_shows_until_it_is_not_wanted() {
        TForm1* form1 = Form1();
        // Despite its name, a checked ShowM means that the notice stays away; unchecked is the
        // default, so a new user sees it.
        QVERIFY(!Notice()->ShowM->isChecked());
        // init has shown the mapper, so it is hidden first; otherwise its being visible later
        // would prove nothing.
        Mapper()->hide();
        form1->MapASite1Click();
        QVERIFY(Notice()->isVisible());
        QVERIFY(!Mapper()->isVisible());
        QCOMPARE(Notice()->windowTitle(), QStringLiteral("About Map a site"));
        QCOMPARE(Notice()->ShowM->text(), QStringLiteral("Do not show this message again"));
        Notice()->ShowM->setChecked(true);
        Notice()->acepta->click();
        QVERIFY(!Notice()->isVisible());
        QVERIFY(Mapper()->isVisible());
        // The two windows stand one above the other.
        QCOMPARE(Mapper()->x(), form1->x());
        QCOMPARE(Mapper()->width(), form1->width() - 4);
        QCOMPARE(Mapper()->height(), form1->height());

        // The choice has to outlast the program: it is ended and started again in the same folder
        // with the same settings file, and the box must come back as it was left. From here on
        // form1 belongs to the ended run, so the window is looked up again through Form1().
        form1->close();
        EndQuillet();
        dialogs_->messages.clear();
        QVERIFY(StartQuillet({60000, 60000}));
        QVERIFY(Notice()->ShowM->isChecked());
        Form1()->MapASite1Click();
        QVERIFY(!Notice()->isVisible());
        QVERIFY(Mapper()->isVisible());
        // The way back is tested too, with the notice itself hidden: an unchecked box must also be
        // stored, and not just a checked one.
        Notice()->ShowM->setChecked(false);
        Form1()->close();
        EndQuillet();
        QVERIFY(StartQuillet({60000, 60000}));
        QVERIFY(!Notice()->ShowM->isChecked());
    }

    void the_address_list_offers_the_links_of_the_source_pane() {
        // Of the three, only the first is offered: a full http address, listed without its scheme.
        // The picture and the relative link are left out.
        Form1()->RichEdit1->setPlainText(QStringLiteral(
            "<a href=\"http://example.org/x.htm\">x</a><img src=\"b.gif\"><a href=\"rel.htm\">"));
        // With the notice turned off, the menu command leads straight to the mapper.
        Notice()->ShowM->setChecked(true);
        Mapper()->ComboBox1->setEditText(QStringLiteral("kept.example"));
        Form1()->MapASite1Click();
        QCOMPARE(Mapper()->ComboBox1->count(), 1);
        QCOMPARE(Mapper()->ComboBox1->itemText(0), QStringLiteral("example.org/x.htm"));
        // Filling the list must not overwrite the address that the user has typed.
        QCOMPARE(Mapper()->ComboBox1->currentText(), QStringLiteral("kept.example"));
    }

    void add_folder_makes_one_folder_below_the_selected_one() {
        TForm9* m = Mapper();
        const QString folder = NewFolder(QStringLiteral("tree"));
        m->SelectFolder(folder);
        // One answer for each of the three tries: a good name, a name that leads out of the
        // selected folder, and a name that exists by then.
        QStringList answers = {QStringLiteral("new one"), QStringLiteral("../escape"),
                               QStringLiteral("new one")};
        QStringList prompts;
        // Takes the place of the question to the user: it notes title, prompt and suggested
        // answer, and hands out the answers in order. A fourth question would find the list empty,
        // which takeFirst does not allow.
        m->AskText = [&](QWidget*, const QString& title, const QString& prompt,
                         const QString& answer) -> std::optional<QString> {
            prompts << title + QLatin1Char('|') + prompt + QLatin1Char('|') + answer;
            return answers.takeFirst();
        };
        QTest::keyClick(m->DirTree1, Qt::Key_Insert);
        QVERIFY(QFileInfo(folder + QStringLiteral("new one")).isDir());
        QCOMPARE(prompts.front(), QStringLiteral("New folder|Current path : ") + folder +
                                      QStringLiteral("|(UnTitled)"));
        // From the key a failure is silent; from the pop-up it is reported.
        QTest::keyClick(m->DirTree1, Qt::Key_Insert);
        // "../escape" seen from the folder "tree" would be a folder beside it, directly in the
        // test's own folder, so that is where it is looked for.
        QVERIFY(!QFileInfo(Path(QStringLiteral("escape"))).exists());
        QVERIFY(dialogs_->messages.isEmpty());
        m->Addfolder1->trigger();
        QCOMPARE(dialogs_->messages.size(), 1);
        QVERIFY(dialogs_->messages.front().startsWith(QStringLiteral("Cannot create folder ")));
    }

    void a_real_documentation_site_is_copied_byte_for_byte() {
        const QString docs = QStringLiteral("/usr/share/doc/python3.11/html");
        if (!QFileInfo(docs + QStringLiteral("/index.html")).exists())
            QSKIP("the python3.11 documentation is not installed");
        QProcess python;
        python.setProgram(QStandardPaths::findExecutable(QStringLiteral("python3")));
        // Port 0 lets the system choose a free port, which python then prints; "-u" turns off its
        // output buffer, so that the line arrives at once and does not stay in the pipe.
        python.setArguments(
            {"-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", docs});
        // The port line and the request log may come on different channels; merged, they can be
        // read in one place.
        python.setProcessChannelMode(QProcess::MergedChannels);
        python.start();
        QVERIFY(python.waitForStarted());
        QString port;
        QString output;
        const QRegularExpression portLine(QStringLiteral("port (\\d+)"));
        QElapsedTimer waited;
        waited.start();
        while (port.isEmpty() && waited.elapsed() < 10000) {
            python.waitForReadyRead(200);
            // The text is collected, for the line may arrive in pieces or after other output:
            // "port 40123" gives 40123.
            output += QString::fromUtf8(python.readAll());
            const auto match = portLine.match(output);
            if (match.hasMatch())
                port = match.captured(1);
        }
        QVERIFY2(!port.isEmpty(), qPrintable(output));
        const QString host = QStringLiteral("127.0.0.1:") + port;
        const QString folder = NewFolder(QStringLiteral("docs"));

        constexpr int kPages = 60;
        TForm9* m = Mapper();
        QElapsedTimer clock;
        connect(m, &TForm9::fetchStarted, m, [m](int position, const QString&) {
            // The start page has position 0, so the crawl is stopped while the 61st page is on its
            // way, after 60 have been dealt with.
            if (position == kPages)
                QTimer::singleShot(0, m, [m] { m->Cancel->click(); });
        });
        clock.start();
        StartCrawl(host, folder);
        QTRY_VERIFY_WITH_TIMEOUT(m->StopRequested() && m->PageDone(), 120000);
        const double seconds = static_cast<double>(clock.elapsed()) / 1000.0;
        qInfo("documentation crawl: %d pages in %.2f s, %.1f pages/s", kPages, seconds,
              kPages / seconds);
        python.kill();
        python.waitForFinished();

        const QString root = QFileInfo(folder).canonicalFilePath() + QLatin1Char('/');
        const QStringList files = FilesBelow(folder);
        int fetched = 0;
        // Starts at 1 because the root keeps its own image even when its page is fetched; this is
        // why the number of files checked below is fetched + 1.
        for (std::size_t id = 1; id < m->Tree().Count(); ++id)
            fetched += m->Tree().Node(id).image == quillet::kCrawlImageFetched ? 1 : 0;
        // Gathered for the failure message alone, and held to the first 80 nodes because a page of
        // the documentation can bring in far more links than were fetched.
        QString failedNodes;
        for (std::size_t id = 0; id < m->Tree().Count() && id < 80; ++id)
            failedNodes += QString::fromStdString(m->Tree().Node(id).text) + QLatin1Char(' ') +
                           QString::number(m->Tree().Node(id).image) + QLatin1Char('\n');
        // Pages that the server refuses are marked and skipped; the rest are stored.
        QVERIFY2(fetched >= kPages / 2, qPrintable(failedNodes));
        // The start page and every page fetched; a stop between two pages sends the last one
        // back to waiting although its file is already there.
        QVERIFY2(files.size() == fetched + 1 || files.size() == fetched + 2,
                 qPrintable(QString::number(files.size())));
        for (const QString& file : files) {
            const QString stored = folder + file;
            // The canonical path shows where the file really lies, so a page written outside the
            // folder through ".." or a link would be found.
            QVERIFY2(QFileInfo(stored).canonicalFilePath().startsWith(root), qPrintable(file));
            const QString served =
                docs + QLatin1Char('/') +
                (file == QLatin1String("document.htm") ? QStringLiteral("index.html") : file);
            QVERIFY2(ReadAll(stored) == ReadAll(served), qPrintable(file));
        }
        // The whole folder goes to the Folders window for counting.
        m->Countall2Click();
        auto* batch = qobject_cast<TForm5*>(App().form5);
        QVERIFY(batch != nullptr);
        QCOMPARE(QDir(batch->ListFolder()).canonicalPath() + QLatin1Char('/'), root);
    }

    void without_pacing_the_crawl_runs_at_the_speed_of_the_server() {
        HttpTestServer server;
        constexpr int kPages = 200;
        std::string index;
        for (int i = 0; i < kPages; ++i) {
            const std::string name = "p" + std::to_string(i) + ".htm";
            index += "<a href=\"" + name + "\">page</a>\n";
            ScriptedResponse page;
            // 2000 letters of text make a page of a plausible size, and it has no links, so the
            // tree stays at the start page and its 200 children.
            page.body = "<html><body><p>" + std::string(2000, 'w') + "</p></body></html>";
            server.Route("/" + name, page);
        }
        ScriptedResponse start;
        start.body = index;
        server.Route("/", start);
        QSignalSpy finished(Mapper(), &TForm9::crawlFinished);
        QElapsedTimer clock;
        clock.start();
        StartCrawl(QString::fromStdString(server.Address()), NewFolder(QStringLiteral("fast")));
        QVERIFY(WaitFinished(finished, 60000));
        const double seconds = static_cast<double>(clock.elapsed()) / 1000.0;
        const double rate = (kPages + 1) / seconds;
        // The rate is reported, not asserted: speed is measured by hand, not in tests.
        qInfo("no pacing: %d pages in %.2f s, %.1f pages/s", kPages + 1, seconds, rate);
        QCOMPARE(Mapper()->Tree().Count(), std::size_t{kPages + 1});
        // 201 nodes and 201 requests: no page was left out and none was asked for twice.
        QCOMPARE(static_cast<int>(server.Requests().size()), kPages + 1);
    }

    void with_the_default_pacing_one_fetch_starts_per_second() {
        HttpTestServer server;
        ScriptedResponse start;
        start.body = "<a href=\"a.htm\"></a><a href=\"b.htm\"></a><a href=\"c.htm\"></a>";
        server.Route("/", start);
        for (const char* name : {"/a.htm", "/b.htm", "/c.htm"})
            server.Route(name, ScriptedResponse{});
        TForm9* m = Mapper();
        // Overrides the zero that init has set, so that this test alone crawls at the default
        // pace.
        m->SetPacingInterval(TForm9::kPacingMs);
        QCOMPARE(m->Timer1->interval(), 1000);
        QList<qint64> starts;
        int inFlight = 0;
        int mostInFlight = 0;
        QElapsedTimer clock;
        clock.start();
        connect(m, &TForm9::fetchStarted, m, [&](int, const QString&) {
            starts << clock.elapsed();
            // Raised when a fetch starts and lowered when it ends; the highest value seen stays at
            // 1 only if no fetch starts before the one in front of it is over.
            mostInFlight = std::max(mostInFlight, ++inFlight);
            QVERIFY(!m->PageDone());
        });
        connect(m, &TForm9::fetchEnded, m, [&](int) { --inFlight; });
        QSignalSpy finished(m, &TForm9::crawlFinished);
        StartCrawl(QString::fromStdString(server.Address()), NewFolder(QStringLiteral("paced")));
        QVERIFY(WaitFinished(finished, 20000));
        // The start page and its three links.
        QCOMPARE(starts.size(), 4);
        QCOMPARE(mostInFlight, 1);
        for (int i = 1; i < starts.size(); ++i) {
            const qint64 gap = starts[i] - starts[i - 1];
            qInfo("gap between fetch %d and %d: %lld ms", i, i + 1, static_cast<long long>(gap));
            // A tenth less than the interval of 1000 ms, to leave room for the inaccuracy of the
            // timer and the clock; there is no upper limit, since a busy machine may be slower.
            QVERIFY2(gap >= 900, qPrintable(QString::number(gap)));
        }
    }
};

// Makes the application object that the windows need, then runs the tests one after the other in
// this one process; hence the care with which init and cleanup set up and restore the current
// folder.
QTEST_MAIN(TestSiteMapper)
#include "test_site_mapper.moc"
