// The Download URL dialog against a real HTTP server on 127.0.0.1 that each test starts: pages
// loaded into the source pane with the file gone afterwards, server errors, bodies without a
// length, cancel during a slow body, a second OK while a fetch runs, the link candidates, the
// paste rule and the menu entry points. The program's windows start in a fresh temporary folder,
// which is also the folder the dialog downloads into.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "../core/http_test_server.h"
#include "gui/app/app_state.h"
#include "gui/app/form1.h"
#include "gui/app/quillet_application.h"
#include "gui/colour/colorear.h"
#include "gui/online/form8.h"
#include "gui/online/form9.h"
#include "gui/widgets/rich_pane.h"
#include "online/http_client.h"
#include "scripted_dialogs.h"

using quillet::test::HttpTestServer;
using quillet::test::ScriptedResponse;

namespace {

TForm1* Form1() {
    return static_cast<TForm1*>(App().form1);
}

// The source pane, found by its object name as the helpers outside the test class reach it.
RichPane* SourcePane() {
    return Form1()->findChild<RichPane*>(QStringLiteral("RichEdit1"));
}

TForm8* Form8() {
    return static_cast<TForm8*>(App().form8);
}

// The colour of the source pane's character at position.
QColor ColourAt(qsizetype position) {
    QTextCursor c(SourcePane()->document());
    c.setPosition(static_cast<int>(position));
    c.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
    return c.charFormat().foreground().color();
}

// The dialog's idle state: OK on, Cancel off.
bool Idle() {
    // Found by their object names, as the helpers outside the test class reach them.
    return Form8()->findChild<QPushButton*>(QStringLiteral("OK"))->isEnabled() &&
           !Form8()->findChild<QPushButton*>(QStringLiteral("Cancel"))->isEnabled();
}

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// A page whose META content the preset ticks, with a Latin-1 "é" that only the HTTP charset
// can decode correctly (the page itself declares no charset).
const std::string kPage =
    "<html><head><meta name=\"description\" content=\"Fresh fruit\"></head>\n"
    "<body><p>Caf\xE9 au lait</p></body></html>\n";
const QString kPageText = QString::fromUtf8(
    "<html><head><meta name=\"description\" content=\"Fresh fruit\"></head>\n"
    "<body><p>Caf\xC3\xA9 au lait</p></body></html>\n");

ScriptedResponse HtmlResponse(const std::string& body) {
    ScriptedResponse r;
    r.head = "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=iso-8859-1\r\nContent-Length: " +
             std::to_string(body.size()) + "\r\n";
    r.body = body;
    return r;
}

// A body of n bytes of readable text, different at every position so a prefix shows where it
// was cut.
std::string NumberedBody(std::size_t n) {
    std::string body;
    body.reserve(n + 16);
    for (int line = 0; body.size() < n; ++line)
        body += "<p>line " + std::to_string(line) + "</p>\n";
    body.resize(n);
    return body;
}

// Runs step every few milliseconds while the event loop turns (the client turns it during a
// fetch) until step returns true or the timer is deleted.
class Poll : public QTimer {
  public:
    explicit Poll(std::function<bool()> step) {
        setInterval(5);
        connect(this, &QTimer::timeout, this, [this, s = std::move(step)] {
            if (s())
                stop();
        });
        start();
    }
};

// Records, with every message, what the source pane held when it was shown.
class RecordingDialogs : public ScriptedDialogs {
  public:
    QStringList paneAtMessage;
    void Message(QWidget* parent, const QString& text, Icon icon) override {
        paneAtMessage << SourcePane()->RawText();
        ScriptedDialogs::Message(parent, text, icon);
    }
};

// The download files of this program now in the system's temporary folder.
QStringList DownloadFilesInTemp() {
    return QDir(QDir::tempPath())
        .entryList({QStringLiteral("quillet-download-*")}, QDir::Files | QDir::Hidden);
}

long ProcStatusKb(const char* key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(static_cast<qsizetype>(std::strlen(key)))
                .trimmed()
                .split(' ')[0]
                .toLong();
    }
    return -1;
}

}  // namespace

class TestDownloadDialog : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<RecordingDialogs> dialogs_;
    std::unique_ptr<HttpTestServer> server_;
    QString oldCurrent_;

    QString Path(const QString& name) const { return dir_->filePath(name); }

    void Fetch(const QString& address) {
        Form8()->show();
        Form8()->ComboBox1->setEditText(address);
        Form8()->OK->click();
    }
    int RequestsFor(const std::string& target) const {
        int n = 0;
        for (const std::string& request : server_->Requests()) {
            if (request.rfind("GET " + target + " ", 0) == 0)
                ++n;
        }
        return n;
    }

  private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        QVERIFY(QFile::copy(QStringLiteral(QUILLET_TEMPLATE), Path(QStringLiteral("config.ql1"))));
        qputenv("QUILLET_INI", Path(QStringLiteral("quillet.ini")).toLocal8Bit());
        oldCurrent_ = QDir::currentPath();
        QDir::setCurrent(dir_->path());
        dialogs_ = std::make_unique<RecordingDialogs>();
        QVERIFY(StartQuillet({60000, 60000}));
        QVERIFY(Form8() != nullptr);
        server_ = std::make_unique<HttpTestServer>();
    }
    void cleanup() {
        server_.reset();
        EndQuillet();
        dialogs_.reset();
        QDir::setCurrent(oldCurrent_);
        dir_.reset();
    }

    void created_hidden_with_its_layout() {
        TForm8* f = Form8();
        QVERIFY(!f->isVisible());
        QCOMPARE(f->objectName(), QStringLiteral("Form8"));
        QCOMPARE(f->windowTitle(), QStringLiteral("Download URL"));
        // The design size, or more where the buttons and the byte counter need it.
        QVERIFY(f->width() >= 395 && f->height() >= 86);
        QCOMPARE(f->minimumSize(), f->maximumSize());
        QCOMPARE(f->ComboBox1->currentText(), QStringLiteral("Enter URL"));
        QVERIFY(f->ComboBox1->isEditable());
        QVERIFY(f->Label2->text().isEmpty());
        QVERIFY(f->Label2->alignment() & Qt::AlignRight);
        QCOMPARE(f->OK->text(), QStringLiteral("OK"));
        QCOMPARE(f->Cancel->text(), QStringLiteral("Cancel"));
        QCOMPARE(f->Close->text(), QStringLiteral("Close"));
        QVERIFY(!f->Cancel->isEnabled());
        for (const char* name : {"Label1", "ComboBox1", "Label2", "OK", "Cancel", "Close"})
            QVERIFY2(f->findChild<QWidget*>(QString::fromLatin1(name)), name);
        // The example address is a bare host name, as the address box takes it.
        QVERIFY(f->Label1->text().contains(QStringLiteral("www.")));
        QVERIFY(!f->Label1->text().contains(QStringLiteral("http")));
        QCOMPARE(f->Client().Agent, std::string("Quillet 2.2"));
        QCOMPARE(f->Client().Accept,
                 std::string("image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*"));
        QCOMPARE(f->Client().Deadline, std::chrono::milliseconds(600000));
    }

    void stays_above_the_document_window() {
        Form1()->DownloadURL2Click();
        QVERIFY(Form8()->isVisible());
        QVERIFY(Form8()->windowHandle() != nullptr);
        QCOMPARE(Form8()->windowHandle()->transientParent(), Form1()->windowHandle());
    }

    // A document whose name is that of a file in the current folder (a crawled mirror's own
    // page, the template) leaves that file as it was.
    void download_leaves_the_users_files_alone_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("docName");
        QTest::newRow("a mirror's index.html") << "/tutorial/index.html"
                                               << "index.html";
        QTest::newRow("the template") << "/config.ql1"
                                      << "config.ql1";
    }
    void download_leaves_the_users_files_alone() {
        QFETCH(QString, target);
        QFETCH(QString, docName);
        const QStringList tempBefore = DownloadFilesInTemp();
        if (!QFile::exists(Path(docName))) {
            QFile mine(Path(docName));
            QVERIFY(mine.open(QIODevice::WriteOnly));
            mine.write("<p>the user's own page</p>\n");
        }
        QFile before(Path(docName));
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray bytesBefore = before.readAll();
        before.close();

        server_->Route(target.toStdString(), HtmlResponse(kPage));
        Fetch(Q(server_->Address(target.toStdString())));
        QVERIFY2(dialogs_->messages.isEmpty(), qPrintable(dialogs_->messages.join('|')));
        QCOMPARE(Form1()->RichEdit1->RawText(), kPageText);
        QCOMPARE(Q(App().state.currentFileName), docName);
        QCOMPARE(Form1()->windowTitle(), QStringLiteral("Morvane Quillet 2.2d -- ") + docName);

        QFile after(Path(docName));
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), bytesBefore);
        QCOMPARE(DownloadFilesInTemp(), tempBefore);
    }

    // A connection that ends in the middle of the page says so in words, and the Document
    // window keeps the document, caption and panes it had.
    void failed_download_keeps_the_document() {
        Form1()->RichEdit1->setPlainText(QStringLiteral("<p>Earlier page</p>"));
        Form1()->Procesar->click();
        Form1()->setWindowTitle(QStringLiteral("Morvane Quillet 2.2d -- earlier.htm"));
        const QString processed = Form1()->RichEdit2->RawText();
        QVERIFY(!processed.isEmpty());
        const QStringList tempBefore = DownloadFilesInTemp();

        ScriptedResponse r;
        r.head = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: 130643\r\n";
        r.body = NumberedBody(34200);
        r.chunkSize = 4096;
        r.chunkDelay = std::chrono::milliseconds(5);
        server_->Route("/cut.htm", r);
        const QString address = Q(server_->Address("/cut.htm"));
        Fetch(address);

        QCOMPARE(dialogs_->messages.size(), qsizetype(1));
        const QString words = QStringLiteral("Can not get file ") + address +
                              QStringLiteral(
                                  "\rThe server closed the connection after 34,200 of "
                                  "130,643 bytes. (");
        QVERIFY2(dialogs_->messages[0].startsWith(words), qPrintable(dialogs_->messages[0]));
        QCOMPARE(dialogs_->paneAtMessage, QStringList{QStringLiteral("<p>Earlier page</p>")});
        QCOMPARE(Form1()->RichEdit1->RawText(), QStringLiteral("<p>Earlier page</p>"));
        QCOMPARE(Form1()->RichEdit2->RawText(), processed);
        QCOMPARE(Form1()->windowTitle(), QStringLiteral("Morvane Quillet 2.2d -- earlier.htm"));
        QCOMPARE(DownloadFilesInTemp(), tempBefore);
        QVERIFY(Idle());
    }

    void byte_counter_starts_at_zero_for_each_download() {
        server_->Route("/first.htm", HtmlResponse(kPage));
        Fetch(Q(server_->Address("/first.htm")));
        const QString size = QString::number(kPage.size());
        QCOMPARE(Form8()->Label2->text(),
                 size + QStringLiteral(" of ") + size + QStringLiteral(" bytes"));

        // The second answer comes late: until then the counter reads zero.
        ScriptedResponse late = HtmlResponse(NumberedBody(3000));
        late.headDelay = std::chrono::milliseconds(300);
        server_->Route("/late.htm", late);
        QStringList seenBeforeTheHead;
        Poll watch([&seenBeforeTheHead] {
            if (Form8()->Client().Busy() && Form8()->Client().StatusCode() == 0 &&
                !seenBeforeTheHead.contains(Form8()->Label2->text()))
                seenBeforeTheHead << Form8()->Label2->text();
            return false;
        });
        Fetch(Q(server_->Address("/late.htm")));
        QVERIFY2(dialogs_->messages.isEmpty(), qPrintable(dialogs_->messages.join('|')));
        QCOMPARE(seenBeforeTheHead, QStringList{QStringLiteral("0 of -1 bytes")});
        QCOMPARE(Form8()->Label2->text(), QStringLiteral("3000 of 3000 bytes"));
    }

    // The settings file's Downloadtimeout is the deadline of the windows' downloads.
    void deadline_from_the_settings_file() {
        EndQuillet();
        QFile ini(Path(QStringLiteral("quillet.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[options]\nDownloadtimeout=1\n");
        ini.close();
        QVERIFY(StartQuillet({60000, 60000}));
        QCOMPARE(Form8()->Client().Deadline, std::chrono::milliseconds(1000));
        // The site mapper fetches each page with the same deadline.
        QCOMPARE(static_cast<TForm9*>(App().form9)->Client().Deadline,
                 std::chrono::milliseconds(1000));

        ScriptedResponse slow = HtmlResponse(NumberedBody(4000));
        slow.chunkSize = 100;
        slow.chunkDelay = std::chrono::milliseconds(100);
        server_->Route("/slow.htm", slow);
        Form1()->RichEdit1->setPlainText(QStringLiteral("<p>kept</p>"));
        const QString address = Q(server_->Address("/slow.htm"));
        Fetch(address);
        QCOMPARE(dialogs_->messages.size(), qsizetype(1));
        QVERIFY2(dialogs_->messages[0].startsWith(
                     QStringLiteral("Can not get file ") + address +
                     QStringLiteral("\rTimeout: the download took longer than 1 second (")),
                 qPrintable(dialogs_->messages[0]));
        QCOMPARE(Form1()->RichEdit1->RawText(), QStringLiteral("<p>kept</p>"));
        QVERIFY(Idle());
    }

    void page_loaded_and_file_gone_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("docName");
        QTest::newRow("bare host") << ""
                                   << "/"
                                   << "document.htm";
        QTest::newRow("path ending in a slash") << "/docs/"
                                                << "/docs/"
                                                << "docs";
        QTest::newRow("query cut") << "/docs/page.html?x=1"
                                   << "/docs/page.html?x=1"
                                   << "page.html";
        QTest::newRow("with the scheme") << "http://"
                                         << "/"
                                         << "document.htm";
    }
    void page_loaded_and_file_gone() {
        QFETCH(QString, path);
        QFETCH(QString, target);
        QFETCH(QString, docName);
        server_->Route(target.toStdString(), HtmlResponse(kPage));
        // The processed pane holds a processed, protected document before the download.
        Form1()->RichEdit1->setPlainText(QStringLiteral("<p>Earlier page</p>"));
        Form1()->Procesar->click();
        QVERIFY(Form1()->RichEdit2->ProtectedRangeCount() > 0);
        QVERIFY(Form1()->Guardararchivoprocesadocomo1->isEnabled());

        const QString address = path == QStringLiteral("http://")
                                    ? QStringLiteral("http://") + Q(server_->Address())
                                    : Q(server_->Address(path.toStdString()));
        Fetch(address);

        QVERIFY2(dialogs_->messages.isEmpty(), qPrintable(dialogs_->messages.join('|')));
        QCOMPARE(RequestsFor(target.toStdString()), 1);
        QCOMPARE(Form1()->RichEdit1->RawText(), kPageText);
        // The colouring run shows the pane when it ends; its tags are red by then, the META
        // tag navy.
        QTRY_VERIFY_WITH_TIMEOUT(Form1()->RichEdit1->isVisible(), 10000);
        QCOMPARE(ColourAt(1), QColor(255, 0, 0));
        QCOMPARE(ColourAt(kPageText.indexOf(QStringLiteral("<meta")) + 1), QColor(0, 0, 128));
        QVERIFY(!QFile::exists(Path(docName)));
        QCOMPARE(QDir(dir_->path()).entryList(QDir::Files).size(), qsizetype(1));  // config.ql1
        QCOMPARE(Q(App().state.currentFileName), docName);
        QCOMPARE(Form1()->windowTitle(), QStringLiteral("Morvane Quillet 2.2d -- ") + docName);
        QVERIFY(Form1()->RichEdit2->RawText().isEmpty());
        QCOMPARE(Form1()->RichEdit2->ProtectedRangeCount(), 0);
        QVERIFY(App().state.editPermission);
        QVERIFY(!Form1()->Guardararchivoprocesadocomo1->isEnabled());
        QVERIFY(!Form1()->ImprimirProcesado1->isEnabled());
        QVERIFY(Form1()->GuardararchivoInternetcomo1->isEnabled());
        QVERIFY(Form1()->ImprimirFuente1->isEnabled());
        QVERIFY(!Form1()->Contar->isEnabled());
        QCOMPARE(Form1()->CheckBox2->text(), QStringLiteral("AL&T tags"));
        // LocalizarClick preset the boxes from the page: META content, nothing else.
        QVERIFY(Form1()->CheckBox1->isChecked());
        QVERIFY(!Form1()->CheckBox2->isChecked());
        QVERIFY(!Form8()->isVisible());
        QVERIFY(Idle());
        const QString size = QString::number(kPage.size());
        QCOMPARE(Form8()->Label2->text(),
                 size + QStringLiteral(" of ") + size + QStringLiteral(" bytes"));
    }

    void server_error_leaves_the_source_pane() {
        Form1()->RichEdit1->setPlainText(QStringLiteral("<p>keep me</p>"));
        Form1()->setWindowTitle(QStringLiteral("before"));
        const QString address = Q(server_->Address("/missing.htm"));
        Fetch(address);
        QCOMPARE(dialogs_->messages, QStringList{QStringLiteral("Can not get file ") + address +
                                                 QStringLiteral("\rNot Found")});
        QCOMPARE(Form1()->RichEdit1->RawText(), QStringLiteral("<p>keep me</p>"));
        QCOMPARE(Form1()->windowTitle(), QStringLiteral("before"));
        QVERIFY(!QFile::exists(Path(QStringLiteral("missing.htm"))));
        QVERIFY(Form8()->isVisible());
        QVERIFY(Idle());
    }

    void connection_refused() {
        Form1()->RichEdit1->setPlainText(QStringLiteral("<p>keep me</p>"));
        // A port that was open a moment ago and is closed now.
        const std::string address = server_->Address("/x.htm");
        server_.reset();
        Fetch(Q(address));
        QCOMPARE(dialogs_->messages.size(), qsizetype(1));
        QVERIFY(dialogs_->messages[0].startsWith(QStringLiteral("Can not get file ") + Q(address) +
                                                 QLatin1Char('\r')));
        QVERIFY(dialogs_->messages[0].size() > qsizetype(address.size() + 18));
        // Plain words first, the library's reason after them.
        QVERIFY2(dialogs_->messages[0].contains(
                     QStringLiteral("\rThe server refused the connection. (")),
                 qPrintable(dialogs_->messages[0]));
        QCOMPARE(Form1()->RichEdit1->RawText(), QStringLiteral("<p>keep me</p>"));
        QVERIFY(Idle());
        server_ = std::make_unique<HttpTestServer>();
    }

    void empty_address() {
        Form8()->show();
        Form8()->ComboBox1->setEditText(QString());
        Form8()->OK->click();
        QCOMPARE(dialogs_->messages, QStringList{QStringLiteral("No URL entered")});
        QVERIFY(Idle());
        QVERIFY(server_->Requests().empty());
    }

    void body_without_length() {
        ScriptedResponse r;
        r.head = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n";
        r.body = NumberedBody(4096);
        r.chunkSize = 1024;
        r.chunkDelay = std::chrono::milliseconds(150);
        server_->Route("/nolength.htm", r);
        QStringList seen;
        Poll watch([&seen] {
            const QString text = Form8()->Label2->text();
            if (!text.isEmpty() && (seen.isEmpty() || seen.back() != text))
                seen << text;
            return false;
        });
        Fetch(Q(server_->Address("/nolength.htm")));
        QVERIFY2(dialogs_->messages.isEmpty(), qPrintable(dialogs_->messages.join('|')));
        // The bytes so far are shown while they come; two chunks may arrive in one read, so
        // which of the counts between show is not known, only that they grow.
        qsizetype last = 0;
        int between = 0;
        for (const QString& text : seen) {
            QVERIFY2(text.endsWith(QStringLiteral(" of -1 bytes")), qPrintable(seen.join('|')));
            const qsizetype bytes = text.section(QLatin1Char(' '), 0, 0).toLongLong();
            QVERIFY2(bytes >= last, qPrintable(seen.join('|')));
            last = bytes;
            between += bytes > 0 && bytes < 4096 ? 1 : 0;
        }
        QVERIFY2(between > 0, qPrintable(seen.join('|')));
        QCOMPARE(Form8()->Label2->text(), QStringLiteral("4096 of -1 bytes"));
        QCOMPARE(Form1()->RichEdit1->RawText(), Q(r.body));
    }

    void cancel_during_a_slow_body() {
        ScriptedResponse r = HtmlResponse(NumberedBody(40 * 1024));
        r.chunkSize = 1024;
        r.chunkDelay = std::chrono::milliseconds(50);
        server_->Route("/slow.htm", r);
        Form1()->RichEdit1->setPlainText(QStringLiteral("<p>earlier</p>"));
        bool idleAtOnce = false;
        Poll cancel([&idleAtOnce] {
            if (Form8()->Client().RcvdCount() < 2048)
                return false;
            Form8()->Cancel->click();
            idleAtOnce = Idle();
            return true;
        });
        const QString address = Q(server_->Address("/slow.htm"));
        Fetch(address);

        QVERIFY(idleAtOnce);
        QVERIFY(Idle());
        QCOMPARE(dialogs_->messages,
                 QStringList{QStringLiteral("Can not get file ") + address +
                             QStringLiteral("\rConnection aborted on request")});
        // The partial document was loaded before the message came up.
        const QString partial = Form1()->RichEdit1->RawText();
        QCOMPARE(dialogs_->paneAtMessage, QStringList{partial});
        QVERIFY(partial.size() >= 2048);
        QVERIFY(partial.size() < qsizetype(r.body.size()));
        QVERIFY(Q(r.body).startsWith(partial));
        QCOMPARE(Q(App().state.currentFileName), QStringLiteral("slow.htm"));
        QVERIFY(!QFile::exists(Path(QStringLiteral("slow.htm"))));
        QCOMPARE(Form8()->Client().StatusCode(), quillet::kHttpAbortedStatus);
        // The caption says that the page is not whole.
        QCOMPARE(Form1()->windowTitle(),
                 QStringLiteral("Morvane Quillet 2.2d -- slow.htm (incomplete page: ") +
                     Q(quillet::GroupedCount(Form8()->Client().RcvdCount())) +
                     QStringLiteral(" of 40,960 bytes)"));
    }

    // Cancel pressed from the keyboard is disabled under its focus, which passes to Close; the
    // dialog shown again must still take the address first, so that a typed address and Enter
    // start the next download instead of closing the dialog.
    void reopened_after_a_cancel_the_address_has_the_focus() {
        ScriptedResponse r = HtmlResponse(NumberedBody(40 * 1024));
        r.chunkSize = 1024;
        r.chunkDelay = std::chrono::milliseconds(50);
        server_->Route("/slow.htm", r);
        Form1()->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1()));
        Form1()->DownloadURL1Click();
        QVERIFY(QTest::qWaitForWindowActive(Form8()));
        bool cancelled = false;
        Poll cancel([&cancelled] {
            if (Form8()->Client().RcvdCount() < 2048 || !Form8()->Cancel->isEnabled())
                return false;
            Form8()->Cancel->setFocus();
            QTest::keyClick(Form8()->Cancel, Qt::Key_Space);
            cancelled = true;
            return true;
        });
        Form8()->ComboBox1->setEditText(Q(server_->Address("/slow.htm")));
        QTest::keyClick(Form8()->ComboBox1, Qt::Key_Return);
        QVERIFY(cancelled);
        QVERIFY(Idle());
        QVERIFY(Form8()->focusWidget() != Form8()->ComboBox1);

        Form8()->hide();
        // The address the dialog opens on is the source pane's selection.
        Form1()->RichEdit1->setPlainText(QStringLiteral("see www.example.org here"));
        QTextCursor selection(Form1()->RichEdit1->document());
        selection.setPosition(4);
        selection.setPosition(19, QTextCursor::KeepAnchor);
        Form1()->RichEdit1->setTextCursor(selection);
        Form1()->DownloadURL1Click();
        QVERIFY(QTest::qWaitForWindowActive(Form8()));
        QCOMPARE(Form8()->ComboBox1->currentText(), QStringLiteral("www.example.org"));
        QCOMPARE(Form8()->focusWidget(), Form8()->ComboBox1);
        // The address shown is selected, so that typing replaces it.
        QCOMPARE(Form8()->ComboBox1->lineEdit()->selectedText(), Form8()->ComboBox1->currentText());
    }

    void second_ok_refused_while_a_fetch_runs() {
        ScriptedResponse r = HtmlResponse(NumberedBody(12 * 1024));
        r.chunkSize = 1024;
        r.chunkDelay = std::chrono::milliseconds(60);
        server_->Route("/first.htm", r);
        server_->Route("/second.htm", HtmlResponse("<p>second</p>"));
        const QString second = Q(server_->Address("/second.htm"));
        bool hiddenByClose = false;
        bool okOnAfterShow = false;
        bool fetchingAfterRefusal = false;
        Poll again([&] {
            if (Form8()->Client().RcvdCount() == 0)
                return false;
            Form8()->Close->click();
            hiddenByClose = !Form8()->isVisible();
            // The menu shows the dialog again; its OK is on while the first fetch goes on.
            Form1()->DownloadURL1->trigger();
            okOnAfterShow =
                Form8()->isVisible() && Form8()->OK->isEnabled() && Form8()->Cancel->isEnabled();
            Form8()->ComboBox1->setEditText(second);
            Form8()->OK->click();
            fetchingAfterRefusal = !Form8()->OK->isEnabled() && Form8()->Cancel->isEnabled();
            return true;
        });
        Fetch(Q(server_->Address("/first.htm")));

        QVERIFY(hiddenByClose);
        QVERIFY(okOnAfterShow);
        QVERIFY(fetchingAfterRefusal);
        QCOMPARE(dialogs_->messages, QStringList{QStringLiteral("Can not get file ") + second +
                                                 QStringLiteral("\rHTTP client is busy")});
        // The first fetch went on untouched: its whole document is loaded, its file is gone,
        // and the second address never reached the server.
        QCOMPARE(Form1()->RichEdit1->RawText(), Q(r.body));
        QCOMPARE(Q(App().state.currentFileName), QStringLiteral("first.htm"));
        QVERIFY(!QFile::exists(Path(QStringLiteral("first.htm"))));
        QCOMPARE(RequestsFor("/first.htm"), 1);
        QCOMPARE(RequestsFor("/second.htm"), 0);
        QCOMPARE(Form8()->Client().StatusCode(), 200);
        QVERIFY(!Form8()->isVisible());
        QVERIFY(Idle());
    }

    void close_lets_the_fetch_go_on() {
        ScriptedResponse r = HtmlResponse(NumberedBody(6 * 1024));
        r.chunkSize = 1024;
        r.chunkDelay = std::chrono::milliseconds(40);
        server_->Route("/on.htm", r);
        Poll close([] {
            if (Form8()->Client().RcvdCount() == 0)
                return false;
            Form8()->Close->click();
            return true;
        });
        Fetch(Q(server_->Address("/on.htm")));
        QVERIFY(dialogs_->messages.isEmpty());
        QCOMPARE(Form1()->RichEdit1->RawText(), Q(r.body));
        QVERIFY(!Form8()->isVisible());
    }

    void link_candidates_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("absolute href, relative src")
            << "<a href=\"http://host.example/x.htm\">x</a><img src=\"images/b.gif\">"
            << QStringList{"host.example/x.htm"};
        QTest::newRow("HREF in capitals, HTTP:// skipped, missing closing quote")
            << "<A HREF=\"http://caps.example/a.htm\">a</A>\n"
               "<a href=\"HTTP://UPPER.EXAMPLE/\">b</a>\n"
               "<a href=\"http://broken.example/c.htm>c</a>"
            << QStringList{"caps.example/a.htm"};
        QTest::newRow("href before src, duplicates kept, https kept")
            << "<img src=\"http://img.example/p.gif\"><a href=\"https://secure.example/s\">"
               "<a href=\"http://d.example/\"><a href=\"http://d.example/\">"
            << QStringList{"https://secure.example/s", "d.example/", "d.example/",
                           "img.example/p.gif"};
        QTest::newRow("nothing to offer") << "<p>plain</p>" << QStringList{};
    }
    void link_candidates() {
        QFETCH(QString, source);
        QFETCH(QStringList, expected);
        Form1()->RichEdit1->setPlainText(source);
        // The pop-up item of the source pane, with nothing selected.
        QAction* item = nullptr;
        for (QAction* a : Form1()->PopupMenu2->actions()) {
            if (a->text() == QStringLiteral("Download URL"))
                item = a;
        }
        QVERIFY(item);
        item->trigger();
        QVERIFY(Form8()->isVisible());
        QCOMPARE(Form8()->Candidates(), expected);
        QVERIFY(Form8()->ComboBox1->currentText().isEmpty());
        QVERIFY(Idle());
    }

    void selection_becomes_the_address() {
        Form1()->RichEdit1->setPlainText(
            QStringLiteral("see www.chosen.example here <a href=\"http://l.example/\">"));
        QTextCursor c = Form1()->RichEdit1->textCursor();
        c.setPosition(4);
        c.setPosition(22, QTextCursor::KeepAnchor);
        Form1()->RichEdit1->setTextCursor(c);
        Form1()->DownloadURL2Click();
        QCOMPARE(Form8()->ComboBox1->currentText(), QStringLiteral("www.chosen.example"));
        QCOMPARE(Form8()->Candidates(), QStringList{"l.example/"});
        // A later call replaces the list.
        Form1()->RichEdit1->setPlainText(QStringLiteral("<p>none</p>"));
        Form1()->DownloadURL1Click();
        QVERIFY(Form8()->Candidates().isEmpty());
    }

    void paste_goes_to_the_address_box() {
        QApplication::clipboard()->setText(QStringLiteral("www.pasted.example/page.htm"));
        Form8()->show();
        Form8()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Form8()));
        Form1()->Pegar1->trigger();
        QCOMPARE(Form8()->ComboBox1->currentText(), QStringLiteral("www.pasted.example/page.htm"));
        QVERIFY(Form1()->RichEdit1->RawText().isEmpty());
    }

    // Pictures of the dialog during the download of a real documentation page and of the page
    // loaded afterwards; made when QUILLET_SCREENSHOTS names a folder.
    void screenshots() {
        const QByteArray out = qgetenv("QUILLET_SCREENSHOTS");
        if (out.isEmpty())
            QSKIP("QUILLET_SCREENSHOTS not set");
        QFile page(QStringLiteral("/usr/share/doc/python3.11/html/tutorial/controlflow.html"));
        QVERIFY(page.open(QIODevice::ReadOnly));
        const QByteArray bytes = page.readAll();
        ScriptedResponse r;
        r.head = "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                 std::to_string(bytes.size()) + "\r\n";
        r.body = bytes.toStdString();
        r.chunkSize = 4096;
        r.chunkDelay = std::chrono::milliseconds(15);
        server_->Route("/tutorial/controlflow.html", r);
        const QString dir = QString::fromLocal8Bit(out);
        Form1()->showNormal();
        Form1()->resize(1280, 800);
        bool grabbed = false;
        Poll shot([&] {
            if (Form8()->Client().RcvdCount() < bytes.size() / 2)
                return false;
            grabbed = Form8()->grab().save(dir + QStringLiteral("/download-dialog.png"));
            return true;
        });
        Fetch(Q(server_->Address("/tutorial/controlflow.html")));
        QVERIFY(grabbed);
        QVERIFY(dialogs_->messages.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(Form1()->RichEdit1->isVisible(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(TColorear::Current() == nullptr, 10000);
        QVERIFY(Form1()->grab().save(dir + QStringLiteral("/download-loaded.png")));
    }

    // The download speed and memory of a 50 MB page against curl on the same server in the
    // same run; made when QUILLET_DOWNLOAD_MEASURE is set.
    void measure_50mb() {
        if (qEnvironmentVariableIsEmpty("QUILLET_DOWNLOAD_MEASURE"))
            QSKIP("QUILLET_DOWNLOAD_MEASURE not set");
        // 500 lines of 100 bytes sent 1048 times: about 50 MB, in writes the size of a page.
        ScriptedResponse r;
        for (int i = 0; i < 500; ++i)
            r.body += "<p>" + std::string(92, 'w') + "</p>\n";
        r.repeat = 1048;
        const std::size_t total = r.body.size() * r.repeat;
        r.head = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                 std::to_string(total) + "\r\n";
        server_->Route("/big.htm", r);
        const QString url = QStringLiteral("http://") + Q(server_->Address("/big.htm"));

        QElapsedTimer clock;
        clock.start();
        QProcess curl;
        curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"),
                                            Path(QStringLiteral("curl.htm")), url});
        QVERIFY(curl.waitForFinished(120000));
        const qint64 curlMs = clock.elapsed();
        QCOMPARE(QFileInfo(Path(QStringLiteral("curl.htm"))).size(), qint64(total));

        const long rssBefore = ProcStatusKb("VmRSS:");
        const long peakBefore = ProcStatusKb("VmHWM:");
        qint64 bodyMs = -1;
        long rssAtEnd = -1;
        long peakAtEnd = -1;
        connect(Form8(), &TForm8::bodyReceived, this, [&] {
            bodyMs = clock.elapsed();
            rssAtEnd = ProcStatusKb("VmRSS:");
            peakAtEnd = ProcStatusKb("VmHWM:");
        });
        clock.restart();
        Fetch(url);
        const qint64 allMs = clock.elapsed();
        QVERIFY2(dialogs_->messages.isEmpty(), qPrintable(dialogs_->messages.join('|')));
        QVERIFY(bodyMs > 0);
        QCOMPARE(Form1()->RichEdit1->document()->characterCount(), qsizetype(total) + 1);
        qInfo(
            "50 MB: curl -o %lld ms (%.0f MB/s); dialog body on disk %lld ms (%.0f MB/s), "
            "loaded into the pane %lld ms",
            curlMs, double(total) / 1e6 / (double(curlMs) / 1000), bodyMs,
            double(total) / 1e6 / (double(bodyMs) / 1000), allMs);
        qInfo(
            "memory: RSS before %ld kB, at body end %ld kB (peak %ld -> %ld kB), after load "
            "%ld kB",
            rssBefore, rssAtEnd, peakBefore, peakAtEnd, ProcStatusKb("VmRSS:"));
        // The body went to disk: receiving it grew the process by far less than its size.
        QVERIFY(rssAtEnd - rssBefore < 16 * 1024);
        QVERIFY(bodyMs <= 2 * curlMs + 200);
    }
};

QTEST_MAIN(TestDownloadDialog)
#include "test_download_dialog.moc"
