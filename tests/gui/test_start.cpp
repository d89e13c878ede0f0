// Program start and end: the template check, the windows and their order, the splash, the
// settings read at start and written at exit, and the error box for an escaping exception.

#include <QCheckBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/error.h"
#include "gui/app/app_state.h"
#include "gui/app/form1.h"
#include "gui/app/form2.h"
#include "gui/app/quillet_application.h"
#include "gui/count/form3.h"
#include "gui/count/price_edit.h"
#include "gui/summary/form4.h"
#include "scripted_dialogs.h"

namespace {

// Each test runs a real start and end of the program in its own temporary folder, with QUILLET_INI
// and the current directory pointing there and a ScriptedDialogs collecting the messages. A test
// puts config.ql1 and any settings file in place first, because StartQuillet reads them, and then
// inspects the windows through the shared App() object. EndQuillet runs again in the cleanup after
// a test, even where the test has already called it. The last test needs no start: it relies on
// the QuilletApplication made in main to turn an exception leaving an event handler into a
// message.
TForm1* Form1() {
    return static_cast<TForm1*>(App().form1);
}

// A widget whose every key press fails, as a command that meets an error does.
class FailingWidget : public QWidget {
  protected:
    // Nothing here catches the exception, so it travels up through Qt's event delivery to the
    // application object.
    void keyPressEvent(QKeyEvent*) override { throw quillet::Error("Disk full"); }
};

// Notes when a widget is shown and hidden, so that a show and hide closer together than a test's
// polling are not missed when the machine is slow.
class ShowWatch : public QObject {
  public:
    // Only events from here on are seen, so the watch must be made before the widget can show.
    explicit ShowWatch(QWidget* widget) { widget->installEventFilter(this); }
    bool shown = false;
    // A hide that comes before any show leaves this false, so true proves the order as well as
    // both events.
    bool hiddenAfterShown = false;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show)
            shown = true;
        else if (event->type() == QEvent::Hide && shown)
            hiddenAfterShown = true;
        // The base class returns false, which lets the widget handle the event as usual; returning
        // true would swallow it.
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

// Qt Test runs the private slots one by one on this single object, with init before and cleanup
// after each, so the members are rebuilt for every test.
class TestStart : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<ScriptedDialogs> dialogs_;
    QString oldCurrent_;

    QString Path(const QString& name) const { return dir_->filePath(name); }
    QString Ini() const { return Path(QStringLiteral("conf/quillet.ini")); }
    void WriteIni(const QByteArray& text) {
        // Opening a file for writing does not create its folder, and init does not make conf
        // either.
        QDir(dir_->path()).mkpath(QStringLiteral("conf"));
        QFile file(Ini());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file is flushed and closed when it goes out of scope here, so a start that follows
        // reads the whole text.
        file.write(text);
    }

  private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        qputenv("QUILLET_INI", Ini().toLocal8Bit());
        qputenv("LC_ALL", "C");
        oldCurrent_ = QDir::currentPath();
        QDir::setCurrent(dir_->path());
        // Must exist before StartQuillet, which can already report messages, such as the missing
        // template.
        dialogs_ = std::make_unique<ScriptedDialogs>();
    }
    void cleanup() {
        // The program ends first, while its dialogs and folder still exist. The current directory
        // is then moved back before the folder is deleted, since some systems refuse to remove a
        // directory in use.
        EndQuillet();
        dialogs_.reset();
        QDir::setCurrent(oldCurrent_);
        dir_.reset();
    }

    void without_the_template_the_program_ends() {
        // Timings of 60000 ms keep the splash out of a test that is not about it.
        QVERIFY(!StartQuillet({60000, 60000}));
        QCOMPARE(dialogs_->messages,
                 QStringList{QStringLiteral(
                     "Config.ql1 not found.\rQuillet cannot run without this file")});
        // Ending this way writes no settings.
        EndQuillet();
        QVERIFY(!QFile::exists(Ini()));
    }

    void with_the_template_only_the_document_window_shows() {
        // The start looks for config.ql1 in the current directory, which init has set to the
        // temporary folder.
        QVERIFY(QFile::copy(QStringLiteral(QUILLET_TEMPLATE), Path(QStringLiteral("config.ql1"))));
        QVERIFY(StartQuillet({100, 400}));
        QVERIFY(dialogs_->messages.isEmpty());
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Quillet 2.2"));
        QVERIFY(Form1()->isVisible());
        QVERIFY(Form1()->windowState() & Qt::WindowMaximized);
        QCOMPARE(Form1()->windowTitle(), QStringLiteral("Morvane Quillet 2.2d"));
        QVERIFY(!App().form2->isVisible());
        QVERIFY(!App().form3->isVisible());
        QVERIFY(!App().form4->isVisible());
        QVERIFY(!App().about->isVisible());
        QVERIFY(App().form4->HasWorkingFile());
        // The splash shows after the first timer and is gone after its own.
        QVERIFY(!App().splash->isVisible());
        // The splash timers need the event loop, which first runs in the waits below, so no show
        // can slip by before the watch is installed.
        const ShowWatch watch(App().splash);
        QTRY_VERIFY_WITH_TIMEOUT(watch.shown, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(watch.hiddenAfterShown, 5000);
        QVERIFY(!App().splash->isVisible());
        QCOMPARE(App().splash->size(), QSize(399, 184));
    }

    void the_default_timings_are_one_and_five_seconds() {
        const StartTimings timings;
        QCOMPARE(timings.showSplashAfter, 1000);
        QCOMPARE(timings.hideSplashAfter, 5000);
    }

    void without_a_settings_file_the_defaults_show() {
        QVERIFY(QFile::copy(QStringLiteral(QUILLET_TEMPLATE), Path(QStringLiteral("config.ql1"))));
        QVERIFY(StartQuillet({60000, 60000}));
        TForm1* f = Form1();
        QCOMPARE(f->WordPrice->text(), QStringLiteral("0.0"));
        QCOMPARE(f->LinePrice->text(), QStringLiteral("0.0"));
        QCOMPARE(f->CharPrice->text(), QStringLiteral("0.0"));
        QCOMPARE(f->Currency->text(), QStringLiteral("Euros"));
        QCOMPARE(f->Edit2->text(), QStringLiteral("55"));
        QCOMPARE(f->Edit1->text(), QStringLiteral("*,.;{}[]¡!()?¿"));
        QVERIFY(!f->CheckBox8->isChecked());
        QVERIFY(f->Entities->isChecked());
    }

    void settings_written_at_exit_are_read_back() {
        QVERIFY(QFile::copy(QStringLiteral(QUILLET_TEMPLATE), Path(QStringLiteral("config.ql1"))));
        // These three values differ from what a fresh start would need to invent, so finding them
        // after the exit shows they were carried through from the file.
        WriteIni("[options]\nFootersize=21\nmes1=1\n[filters]\nasp=0\n");
        QVERIFY(StartQuillet({60000, 60000}));
        TForm1* f = Form1();
        f->WordPrice->setText(QStringLiteral("0.12"));
        f->LinePrice->setText(QStringLiteral("1.5"));
        f->CharPrice->setText(QStringLiteral("0.01"));
        f->Currency->setText(QStringLiteral("Dollars"));
        f->Edit2->setText(QStringLiteral("60"));
        f->Edit1->setText(QStringLiteral("*;"));
        f->CheckBox8->setChecked(true);
        f->Entities->setChecked(false);
        // Taken before the close, which removes the file.
        const QString working = QString::fromStdString(App().form4->WorkingFile().Path().string());
        QVERIFY(QFile::exists(working));
        // The close does its work before it returns: the working file is gone and the settings are
        // written without waiting for events.
        f->close();
        QVERIFY(!QFile::exists(working));

        QSettings ini(Ini(), QSettings::IniFormat);
        QCOMPARE(ini.value(QStringLiteral("options/wordprice")).toString(), QStringLiteral("0.12"));
        QCOMPARE(ini.value(QStringLiteral("options/UserC")).toString(), QStringLiteral("1"));
        QCOMPARE(ini.value(QStringLiteral("options/Entities")).toString(), QStringLiteral("0"));
        // The keys of windows the Document window does not hold keep what the file said.
        QCOMPARE(ini.value(QStringLiteral("options/Footersize")).toString(), QStringLiteral("21"));
        QCOMPARE(ini.value(QStringLiteral("options/mes1")).toString(), QStringLiteral("1"));
        QCOMPARE(ini.value(QStringLiteral("filters/asp")).toString(), QStringLiteral("0"));
        // The file above never named this key, so the exit also writes values for keys that were
        // absent.
        QCOMPARE(ini.value(QStringLiteral("filters/html")).toString(), QStringLiteral("1"));

        EndQuillet();
        QVERIFY(StartQuillet({60000, 60000}));
        // Fetched again, because the pointer from the first start must not be used after
        // EndQuillet.
        f = Form1();
        QCOMPARE(f->WordPrice->text(), QStringLiteral("0.12"));
        QCOMPARE(f->LinePrice->text(), QStringLiteral("1.5"));
        QCOMPARE(f->CharPrice->text(), QStringLiteral("0.01"));
        QCOMPARE(f->Currency->text(), QStringLiteral("Dollars"));
        QCOMPARE(f->Edit2->text(), QStringLiteral("60"));
        QCOMPARE(f->Edit1->text(), QStringLiteral("*;"));
        QVERIFY(f->CheckBox8->isChecked());
        QVERIFY(!f->Entities->isChecked());
        // The list is not cleared between the two starts, so this covers both.
        QVERIFY(dialogs_->messages.isEmpty());
    }

    void garbage_settings_give_defaults_and_messages() {
        QVERIFY(QFile::copy(QStringLiteral(QUILLET_TEMPLATE), Path(QStringLiteral("config.ql1"))));
        // Each bad value takes its own path: "abcdef" is cut to "ab" in Edit2 and fails only when
        // a count converts it, while "wide" is already reported at start.
        WriteIni(
            "[options]\nUser=\nUserC=2\nEntities=true\nCharsperline=abcdef\n"
            "Footersize=wide\n\x01\xff garbage line\n");
        QVERIFY(StartQuillet({60000, 60000}));
        TForm1* f = Form1();
        // An empty user text with its option on: the option starts off, with the message.
        QVERIFY(!f->CheckBox8->isChecked());
        QVERIFY(f->Edit1->text().isEmpty());
        QVERIFY(f->Entities->isChecked());                 // "true" is no whole number: the default
        QCOMPARE(f->Edit2->text(), QStringLiteral("ab"));  // the field holds two characters
        QCOMPARE(dialogs_->messages,
                 (QStringList{QStringLiteral("You have not defined any delimiter"),
                              QStringLiteral("'wide' is not a valid integer value")}));
        // Counting with the bad width shows its error box and goes on.
        f->Contar->setEnabled(true);
        // click() does nothing on a disabled button, hence the enabling first.
        f->Contar->click();
        QCOMPARE(dialogs_->messages.back(), QStringLiteral("'ab' is not a valid integer value"));
    }

    void an_escaping_exception_ends_only_its_command() {
        FailingWidget widget;
        widget.show();
        QTest::keyClick(&widget, Qt::Key_A);
        QCOMPARE(dialogs_->messages, QStringList{QStringLiteral("Disk full")});
        // A second key proves that events are still delivered after the first failure. Only the
        // press throws, not the release, so two clicks give exactly two messages.
        QTest::keyClick(&widget, Qt::Key_B);
        QCOMPARE(dialogs_->messages.size(), 2);
    }
};

int main(int argc, char** argv) {
    QuilletApplication app(argc, argv);
    TestStart test;
    // The result is the number of failed tests, so the process exits with 0 only when none failed.
    return QTest::qExec(&test, argc, argv);
}

#include "test_start.moc"
