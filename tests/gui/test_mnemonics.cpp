// The keyboard mnemonics of the menus: in every menu bar and every menu of every window, each
// caption underlines at most one letter and no two items of the same menu underline the same
// one, so that Alt+letter or a letter in an open menu always reaches one item.

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "gui/app/app_state.h"
#include "gui/app/form1.h"
#include "gui/app/quillet_application.h"
#include "gui/batch/form5.h"
#include "gui/online/form9.h"
#include "gui/summary/form4.h"
#include "scripted_dialogs.h"

namespace {

// The letters a caption underlines: each "&" that is not part of "&&" marks the next one.
QList<QChar> Mnemonics(const QString& caption) {
    QList<QChar> letters;
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != QLatin1Char('&'))
            continue;
        if (caption[i + 1] == QLatin1Char('&')) {
            ++i;
            continue;
        }
        letters << caption[i + 1].toLower();
    }
    return letters;
}

// Every clash of the items of one menu (or menu bar), as "where: caption" texts; empty when
// each item has at most one mnemonic and no two share one.
QStringList Clashes(const QString& where, const QList<QAction*>& actions) {
    QStringList clashes;
    QMap<QChar, QString> taken;
    for (const QAction* action : actions) {
        if (action->isSeparator() || !action->isVisible())
            continue;
        const QList<QChar> letters = Mnemonics(action->text());
        if (letters.size() > 1)
            clashes << where + QStringLiteral(": \"") + action->text() + QStringLiteral("\" has ") +
                           QString::number(letters.size()) + QStringLiteral(" mnemonics");
        if (letters.isEmpty())
            continue;
        const QChar letter = letters.first();
        if (taken.contains(letter)) {
            clashes << where + QStringLiteral(": \"") + taken[letter] +
                           QStringLiteral("\" and \"") + action->text() +
                           QStringLiteral("\" share ") + letter;
        } else {
            taken.insert(letter, action->text());
        }
    }
    return clashes;
}

}  // namespace

class TestMnemonics : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<ScriptedDialogs> dialogs_;
    QString oldCurrent_;

  private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        QVERIFY(QFile::copy(QStringLiteral(QUILLET_TEMPLATE), dir_->filePath("config.ql1")));
        qputenv("QUILLET_INI", dir_->filePath("quillet.ini").toLocal8Bit());
        oldCurrent_ = QDir::currentPath();
        QDir::setCurrent(dir_->path());
        dialogs_ = std::make_unique<ScriptedDialogs>();
        QVERIFY(StartQuillet({60000, 60000}));
    }
    void cleanup() {
        EndQuillet();
        dialogs_.reset();
        QDir::setCurrent(oldCurrent_);
        dir_.reset();
    }

    // Alt+F opens the File menu, and Alt+D the Folders window, every time.
    void alt_f_opens_the_file_menu() {
        QWidget* form1 = App().form1;
        form1->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form1));
        auto* file = form1->findChild<QMenu*>(QStringLiteral("Archivo1"));
        QVERIFY(file != nullptr);
        for (int round = 0; round < 3; ++round) {
            QTest::keyClick(form1, Qt::Key_F, Qt::AltModifier);
            QTRY_VERIFY(file->isVisible());
            QVERIFY(!App().form5->isVisible());
            file->close();
            QTRY_VERIFY(!file->isVisible());
        }
        QTest::keyClick(form1, Qt::Key_D, Qt::AltModifier);
        QTRY_VERIFY(App().form5->isVisible());
    }

    // Tab walks the counting options as they are read, from the delimiters down to the Asian
    // scripts, and reaches Count last, as it reaches Process last on the left.
    void tab_walks_the_counting_options_down_to_count() {
        QWidget* form1 = App().form1;
        form1->show();
        form1->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form1));
        auto* count = form1->findChild<QWidget*>(QStringLiteral("Contar"));
        QVERIFY(count != nullptr);
        count->setEnabled(true);  // as it is once a page is processed
        const QStringList expected = {"CheckBox5",    "CheckBox6", "CheckBox7", "CheckBox9",
                                      "CheckBox10",   "Edit2",     "CheckBox8", "Edit1",
                                      "AsianScripts", "Contar"};
        auto* first = form1->findChild<QWidget*>(expected.first());
        QVERIFY(first != nullptr);
        first->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), first);
        QStringList walked = {expected.first()};
        for (qsizetype i = 1; i < expected.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            walked << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(walked, expected);
    }

    // The keys of the desktop: Ctrl+O opens a document, F1 the help, Ctrl+W closes the Summary
    // window and the site mapper, Ctrl+Q quits.
    void desktop_keys_open_show_help_close_and_quit() {
        QWidget* form1 = App().form1;
        form1->show();
        form1->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form1));
        dialogs_->openAnswers.push_back({});  // the user cancels the open dialog
        QTest::keyClick(form1, Qt::Key_O, Qt::ControlModifier);
        QVERIFY(dialogs_->openAnswers.empty());
        // F1 opens the help pages in the browser.
        QTest::keyClick(form1, Qt::Key_F1);
        QCOMPARE(dialogs_->openedUrls.size(), qsizetype{1});
        QVERIFY2(dialogs_->openedUrls.front().toString().endsWith(QStringLiteral("index.html")),
                 qPrintable(dialogs_->openedUrls.front().toString()));

        for (QWidget* window :
             {static_cast<QWidget*>(App().form4), static_cast<QWidget*>(App().form9)}) {
            window->show();
            window->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(window));
            QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
            QTRY_VERIFY2(!window->isVisible(), qPrintable(window->objectName()));
        }

        form1->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form1));
        QSignalSpy closed(App().form1, &TForm1::closed);
        QTest::keyClick(form1, Qt::Key_Q, Qt::ControlModifier);
        QTRY_COMPARE(closed.count(), 1);
    }

    void no_menu_of_any_window_repeats_a_mnemonic() {
        QStringList clashes;
        int bars = 0;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            const QString name = window->objectName();
            for (const QMenuBar* bar : window->findChildren<QMenuBar*>()) {
                ++bars;
                clashes += Clashes(name + QStringLiteral(" menu bar"), bar->actions());
            }
            // The menus of the bars, their submenus and the pop-up menus.
            for (const QMenu* menu : window->findChildren<QMenu*>()) {
                clashes += Clashes(name + QStringLiteral(" ") + menu->objectName() +
                                       QStringLiteral(" \"") + menu->title() + QLatin1Char('"'),
                                   menu->actions());
            }
        }
        // The Document window, the Summary window and the site mapper have menu bars.
        QVERIFY(bars >= 3);
        clashes.removeDuplicates();
        QCOMPARE(clashes.join(QLatin1Char('\n')), QString());
    }
};

QTEST_MAIN(TestMnemonics)
#include "test_mnemonics.moc"
