// The site mapper's window while it crawls a real server on this machine: a status text that
// names a very long address is cut in its middle instead of widening the window past the
// screen, and once the crawl ends or is cancelled the folder tree still shows the chosen folder.
// The offscreen screen is 1280 x 800.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <memory>

#include "../core/http_test_server.h"
#include "folder_watches.h"
#include "gui/app/app_state.h"
#include "gui/app/form1.h"
#include "gui/app/quillet_application.h"
#include "gui/online/form11.h"
#include "gui/online/form9.h"
#include "gui/widgets/elided_label.h"
#include "gui/widgets/rich_pane.h"
#include "scripted_dialogs.h"

using quillet::test::HttpTestServer;
using quillet::test::ScriptedResponse;

namespace {

TForm9* Mapper() {
    return qobject_cast<TForm9*>(App().form9);
}

// A page that takes about a second to arrive, so that the crawl is still at it when looked at.
ScriptedResponse SlowPage() {
    ScriptedResponse r;
    r.head = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n";
    r.body = "<html><body><p>" + std::string(300, 'w') + "</p></body></html>\n";
    r.chunkSize = 16;
    r.chunkDelay = std::chrono::milliseconds(50);
    return r;
}

// The folder the tree shows as current, ending with "/", or empty.
QString TreeFolder(TForm9* m) {
    // Found by its object name, as the helpers outside the test class reach it.
    const auto* tree = m->findChild<QTreeView*>(QStringLiteral("DirTree1"));
    const QModelIndex current = tree->currentIndex();
    const auto* model = qobject_cast<const QFileSystemModel*>(tree->model());
    if (!current.isValid() || !model)
        return {};
    return QDir::cleanPath(model->filePath(current)) + QLatin1Char('/');
}

}  // namespace

class TestMapperWindow : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<ScriptedDialogs> dialogs_;
    QString oldCurrent_;

    QString NewFolder(const QString& name) const {
        QDir(dir_->path()).mkpath(name);
        return QFileInfo(dir_->filePath(name)).canonicalFilePath() + QLatin1Char('/');
    }

  private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        qputenv("QUILLET_INI", dir_->filePath(QStringLiteral("quillet.ini")).toLocal8Bit());
        oldCurrent_ = QDir::currentPath();
        QDir::setCurrent(dir_->path());
        QVERIFY(QFile::copy(QStringLiteral(QUILLET_TEMPLATE), dir_->filePath("config.ql1")));
        dialogs_ = std::make_unique<ScriptedDialogs>();
        QVERIFY(StartQuillet({60000, 60000}));
        Mapper()->SetPacingInterval(0);
        // The test of the window's first showing shows it itself.
        if (qstrcmp(QTest::currentTestFunction(),
                    "a_long_link_of_the_page_does_not_widen_the_window") == 0)
            return;
        Mapper()->resize(900, 520);
        Mapper()->show();
        QVERIFY(QTest::qWaitForWindowExposed(Mapper()));
    }
    void cleanup() {
        EndQuillet();
        dialogs_.reset();
        QDir::setCurrent(oldCurrent_);
        dir_.reset();
    }

    // Shown from the Document window, the mapper stands below its halved Document window and
    // is wholly on the screen wherever the Document window stood, so that its buttons can be
    // reached.
    void the_arranged_mapper_stays_on_the_screen_data() {
        QTest::addColumn<bool>("maximized");
        QTest::addColumn<QRect>("document");
        QTest::addColumn<bool>("below");
        QTest::newRow("maximized") << true << QRect() << true;
        QTest::newRow("near the top") << false << QRect(40, 30, 900, 700) << true;
        QTest::newRow("low on the screen") << false << QRect(300, 520, 900, 500) << false;
        QTest::newRow("past the right edge") << false << QRect(900, 100, 1000, 600) << true;
    }
    void the_arranged_mapper_stays_on_the_screen() {
        QFETCH(bool, maximized);
        QFETCH(QRect, document);
        QFETCH(bool, below);
        TForm9* m = Mapper();
        m->hide();
        QWidget* form1 = App().form1;
        if (maximized) {
            form1->showMaximized();
        } else {
            form1->showNormal();
            form1->setGeometry(document);
        }
        QVERIFY(QTest::qWaitForWindowExposed(form1));
        m->ArrangeAndShow();
        QVERIFY(QTest::qWaitForWindowExposed(m));
        const QRect screen = form1->screen()->availableGeometry();
        QVERIFY2(screen.contains(m->frameGeometry()),
                 qPrintable(QStringLiteral("%1,%2 %3x%4 in %5x%6")
                                .arg(m->frameGeometry().x())
                                .arg(m->frameGeometry().y())
                                .arg(m->frameGeometry().width())
                                .arg(m->frameGeometry().height())
                                .arg(screen.width())
                                .arg(screen.height())));
        // Where there is room, the mapper's top is 6 pixels above the Document window's bottom.
        if (below)
            QCOMPARE(m->y(), form1->y() + form1->height() - 6);
        QCOMPARE(m->height(), form1->height());
    }

    // The address box lists the links of the Document window's page, filled before the window
    // is first shown; a page with a very long link must not make the box, and the window with
    // it, wider than the screen.
    void a_long_link_of_the_page_does_not_widen_the_window() {
        TForm9* m = Mapper();
        QWidget* form1 = App().form1;
        form1->showNormal();
        form1->setGeometry(100, 100, 632, 574);
        QVERIFY(QTest::qWaitForWindowExposed(form1));
        const QString link =
            QStringLiteral("http://example.org/") + QString(1500, QLatin1Char('a'));
        m->OpenFromDocumentWindow(QStringLiteral("<html><body><a href=\"") + link +
                                  QStringLiteral("\">long</a></body></html>"));
        if (App().form11 != nullptr)
            App().form11->hide();
        m->ArrangeAndShow();
        QVERIFY(QTest::qWaitForWindowExposed(m));
        QVERIFY(m->ComboBox1->findText(link.mid(7)) >= 0);  // listed without its http://
        const QRect screen = form1->screen()->availableGeometry();
        QVERIFY2(screen.contains(m->frameGeometry()),
                 qPrintable(QStringLiteral("%1 wide in %2")
                                .arg(m->frameGeometry().width())
                                .arg(screen.width())));
        QCOMPARE(m->width(), form1->width() - 4);
    }

    void a_long_address_in_the_status_does_not_widen_the_window() {
        HttpTestServer server;
        const std::string path = "/" + std::string(1500, 'a') + ".htm";
        server.Route(path, SlowPage());
        const QString address = QString::fromStdString(server.Address(path));
        TForm9* m = Mapper();
        const QRect screen = m->screen()->availableGeometry();
        const int width = m->width();
        m->ComboBox1->setEditText(address);
        m->SelectFolder(NewFolder(QStringLiteral("long")));
        // The fetch runs inside the click, with the event loop running: the window is looked at
        // while the page arrives, and the crawl is then cancelled.
        struct Seen {
            bool looked = false;
            QString status;
            QString shown;
            bool elided = false;
            int width = 0;
            int frameWidth = 0;
            int leastWidth = 0;
            bool buttonsInside = true;
        } seen;
        connect(m, &TForm9::fetchStarted, m, [&] {
            QTimer::singleShot(400, m, [&] {
                seen.looked = true;
                seen.status = m->StatusText(1);
                if (auto* status = qobject_cast<ElidedLabel*>(m->StatusPanel1)) {
                    seen.shown = status->ShownText();
                    seen.elided = status->IsElided();
                }
                seen.width = m->width();
                seen.frameWidth = m->frameGeometry().width();
                seen.leastWidth = m->minimumSizeHint().width();
                for (QPushButton* button : {m->Download, m->Cancel, m->New}) {
                    const QRect at(button->mapTo(m, QPoint(0, 0)), button->size());
                    seen.buttonsInside = seen.buttonsInside && m->rect().contains(at);
                }
                m->Cancel->click();
            });
        });
        m->Download->click();
        QTRY_VERIFY_WITH_TIMEOUT(seen.looked, 10000);

        // The status names the whole address; the label shows its start and end.
        QVERIFY2(seen.status.startsWith(QStringLiteral("Downloading ")), qPrintable(seen.status));
        QVERIFY(seen.status.contains(address));
        QVERIFY(seen.elided);
        QVERIFY(seen.shown.contains(QChar(0x2026)));
        QVERIFY2(seen.shown.startsWith(QStringLiteral("Downloading 127.0.0.1:")),
                 qPrintable(seen.shown));
        QVERIFY2(seen.shown.endsWith(QStringLiteral(".htm 1 of 1 files")), qPrintable(seen.shown));
        // The window kept its width, within the screen, with its buttons inside it.
        QCOMPARE(seen.width, width);
        QVERIFY(seen.frameWidth <= screen.width());
        QVERIFY(seen.leastWidth < screen.width());
        QVERIFY(seen.buttonsInside);
        QCOMPARE(m->StatusText(1), QStringLiteral("Process aborted"));
    }

    void a_long_link_candidate_does_not_widen_the_window() {
        // The source pane links to a page with a very long address; opening the mapper offers
        // it in the address list.
        TForm1* form1 = qobject_cast<TForm1*>(App().form1);
        QVERIFY(form1);
        const QString page =
            QStringLiteral("www.example.org/") + QString(1200, QLatin1Char('p')) + ".htm";
        form1->RichEdit1->setPlainText(QStringLiteral("<a href=\"http://") + page +
                                       QStringLiteral("\">far</a>"));
        TForm9* m = Mapper();
        m->hide();
        qobject_cast<TForm11*>(App().form11)->ShowM->setChecked(true);
        form1->MapASite1Click();
        QVERIFY(QTest::qWaitForWindowExposed(m));
        QApplication::processEvents();
        QVERIFY(m->ComboBox1->findText(page, Qt::MatchContains) >= 0);
        const QRect screen = m->screen()->availableGeometry();
        QVERIFY2(m->frameGeometry().width() <= screen.width(),
                 qPrintable(QString::number(m->frameGeometry().width())));
        QVERIFY(m->minimumSizeHint().width() < screen.width());
        for (QPushButton* button : {m->Download, m->Cancel, m->New}) {
            const QRect at(button->mapTo(m, QPoint(0, 0)), button->size());
            QVERIFY2(m->rect().contains(at), qPrintable(button->text()));
        }
    }

    void with_no_folder_chosen_the_tree_opens_at_the_home_folder() {
        TForm9* m = Mapper();
        const QString home = NewFolder(QStringLiteral("users/translator"));
        const QByteArray oldHome = qgetenv("HOME");
        qputenv("HOME", home.toLocal8Bit());
        m->ReloadDirTree();
        qputenv("HOME", oldHome);
        const QModelIndex shown = m->dirModel_->index(QDir::cleanPath(home));
        QVERIFY(shown.isValid());
        for (QModelIndex up = shown.parent(); up.isValid(); up = up.parent())
            QVERIFY2(m->DirTree1->isExpanded(up), qPrintable(m->dirModel_->filePath(up)));
        // The user still has to choose: nothing is selected and the hint stays.
        QCOMPARE(TreeFolder(m), QString());
        QCOMPARE(m->ChosenFolder(), QString());
        QVERIFY(!m->Download->isEnabled());
    }
    // Reaching the folder tree with Tab must not choose a folder on the user's behalf: with
    // none chosen, the tree's first row, the root folder, would become the place the site is
    // saved in and the program's current folder. The keyboard starts from the home folder,
    // which Enter chooses.
    void tabbing_into_the_folder_tree_chooses_nothing() {
        TForm9* m = Mapper();
        const QString home = NewFolder(QStringLiteral("users/translator"));
        NewFolder(QStringLiteral("users/translator/sites"));
        const QByteArray oldHome = qgetenv("HOME");
        qputenv("HOME", home.toLocal8Bit());
        const auto restoreHome = qScopeGuard([&oldHome] { qputenv("HOME", oldHome); });
        m->ReloadDirTree();
        const QString current = QDir::currentPath();

        QFocusEvent tabbedIn(QEvent::FocusIn, Qt::TabFocusReason);
        QApplication::sendEvent(m->DirTree1, &tabbedIn);
        QCOMPARE(m->ChosenFolder(), QString());
        QCOMPARE(QDir::currentPath(), current);
        QVERIFY(!m->Download->isEnabled());
        QCOMPARE(TreeFolder(m), home);

        QTest::keyClick(m->DirTree1, Qt::Key_Return);
        QCOMPARE(m->ChosenFolder(), home);
        QCOMPARE(QDir::currentPath() + QLatin1Char('/'), home);
    }

    void the_folder_tree_stays_on_the_chosen_folder_data() {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("at the end of the crawl") << false;
        QTest::newRow("after Cancel") << true;
    }
    void the_folder_tree_stays_on_the_chosen_folder() {
        QFETCH(bool, cancel);
        HttpTestServer server;
        server.Route("/index.htm", SlowPage());
        TForm9* m = Mapper();
        // Enough folders beside the chosen one's that it is out of sight unless scrolled to.
        for (int k = 0; k < 60; ++k)
            NewFolder(QStringLiteral("c%1").arg(k, 2, 10, QLatin1Char('0')));
        const QString folder = NewFolder(QStringLiteral("deep/down/site"));
        NewFolder(QStringLiteral("deep/down/other"));
        m->ComboBox1->setEditText(QString::fromStdString(server.Address("/index.htm")));
        m->SelectFolder(folder);
        QCOMPARE(TreeFolder(m), folder);
        QSignalSpy finished(m, &TForm9::crawlFinished);
        if (cancel) {
            // Cancel while the page comes in, as the user would.
            connect(m, &TForm9::fetchStarted, m,
                    [m] { QTimer::singleShot(300, m, [m] { m->Cancel->click(); }); });
        }
        m->Download->click();
        if (cancel) {
            QTRY_COMPARE_WITH_TIMEOUT(m->StatusText(1), QStringLiteral("Process aborted"), 10000);
        } else {
            QVERIFY(!finished.isEmpty() || finished.wait(20000));
            QCOMPARE(m->StatusText(1), QStringLiteral("Finished"));
        }
        // The tree is read again in the background; once it has settled it shows the folder,
        // selected and scrolled into sight. How long the reading takes depends on the machine
        // (much longer under the sanitizers), so the test waits for that state, not for a time.
        auto settled = [&] {
            const QModelIndex current = m->DirTree1->currentIndex();
            return TreeFolder(m) == folder && m->DirTree1->selectionModel()->isSelected(current) &&
                   m->DirTree1->viewport()->rect().contains(m->DirTree1->visualRect(current));
        };
        QTRY_VERIFY_WITH_TIMEOUT(settled(), 8000);
        QCOMPARE(TreeFolder(m), folder);
        QCOMPARE(m->ChosenFolder(), folder);
        QCOMPARE(QDir::currentPath() + QLatin1Char('/'), folder);
    }

    // The folder tree follows the folders only while the window is shown; shown again, it
    // lists the folders made while it was hidden.
    void a_hidden_mapper_watches_no_folder() {
        TForm9* m = Mapper();
        const QString site = NewFolder(QStringLiteral("sites/one"));
        const QString sites = QDir::cleanPath(site + QStringLiteral(".."));
        QSignalSpy loaded(m->dirModel_, &QFileSystemModel::directoryLoaded);
        m->SelectFolder(site);
        QCOMPARE(TreeFolder(m), site);
        // The listing has come before the window is hidden: a listing still on its way when the
        // window is shown again would be taken for the new one.
        auto listed = [&loaded, &sites] {
            for (const QList<QVariant>& arguments : loaded) {
                if (arguments.value(0).toString() == sites)
                    return true;
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(listed(), 20000);
        auto names = [m, &sites] {
            QStringList found;
            const QModelIndex parent = m->dirModel_->index(sites);
            for (int row = 0; row < m->dirModel_->rowCount(parent); ++row)
                found << m->dirModel_->index(row, 0, parent).data().toString();
            found.sort();
            return found;
        };
        QTRY_COMPARE(names(), QStringList{QStringLiteral("one")});
        QTRY_VERIFY(ProcessWatchesFolder(sites));

        m->hide();
        QVERIFY(!ProcessWatchesFolder(sites));
        NewFolder(QStringLiteral("sites/two"));

        m->show();
        QVERIFY(QTest::qWaitForWindowExposed(m));
        QTRY_COMPARE(names(), (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
        QTRY_VERIFY(ProcessWatchesFolder(sites));
        // Showing the window again is not a new choice of folder.
        QCOMPARE(TreeFolder(m), site);
        QCOMPARE(m->ChosenFolder(), site);
    }
};

int main(int argc, char** argv) {
    QTemporaryDir config;
    QFile screens(config.filePath(QStringLiteral("screens.json")));
    if (!screens.open(QIODevice::WriteOnly))
        return 1;
    screens.write(R"({"screens": [{"name": "laptop", "x": 0, "y": 0, "width": 1280, "height": 800,)"
                  R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    screens.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + screens.fileName().toLocal8Bit());
    QApplication app(argc, argv);
    TestMapperWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_mapper_window.moc"
