// What the windows ask of each other through their typed methods: the Document window's
// counting options as its controls show them, its five delimiter boxes of single characters,
// a fetched page shown as if it had been opened, Process and Count for the site mapper, and the
// characters per line handed to the Folders window. The controls are found by their object
// names and set as a user would set them.

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "gui/app/app_state.h"
#include "gui/app/form1.h"
#include "gui/app/quillet_application.h"
#include "gui/batch/form5.h"
#include "gui/count/form3.h"
#include "gui/widgets/rich_pane.h"
#include "scripted_dialogs.h"

namespace {

// Fetched anew at each call, because init starts the program again for every test and a stored
// pointer would not survive that.
TForm1* Form1() {
    return App().form1;
}

// The name must be the object name of a check box below the Document window. The tests use the
// result without asking for null, and the same holds for the three lookups that follow.
QCheckBox* Box(const char* name) {
    return Form1()->findChild<QCheckBox*>(QString::fromLatin1(name));
}

QLineEdit* Edit(const char* name) {
    return Form1()->findChild<QLineEdit*>(QString::fromLatin1(name));
}

RichPane* Pane(const char* name) {
    return Form1()->findChild<RichPane*>(QString::fromLatin1(name));
}

QAction* Item(const char* name) {
    return Form1()->findChild<QAction*>(QString::fromLatin1(name));
}

// The expected results below rest on this text: a description of two words, a paragraph of four, a
// submit button of two, and neither an alt text nor a script. A change here must be carried into
// the ticked boxes and the counts.
const char* const kFetchedPage =
    "<html><head><meta name=\"description\" content=\"Two words\"></head>\n"
    "<body><p>Some body text here</p><input type=\"submit\" value=\"Go now\"></body></html>\n";

}  // namespace

class TestWindowSeams : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<ScriptedDialogs> dialogs_;
    QString oldCurrent_;

    // The path is absolute, so it means the same file before and after init changes the working
    // directory.
    QString Path(const QString& name) const { return QDir(dir_->path()).absoluteFilePath(name); }

  private slots:
    // Runs before each test and each data row. The settings path and the working directory are in
    // place before the program starts, and the old directory is noted before it is left.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        QVERIFY(QFile::copy(QStringLiteral(QUILLET_TEMPLATE), Path(QStringLiteral("config.ql1"))));
        qputenv("QUILLET_INI", Path(QStringLiteral("quillet.ini")).toLocal8Bit());
        oldCurrent_ = QDir::currentPath();
        QDir::setCurrent(dir_->path());
        dialogs_ = std::make_unique<ScriptedDialogs>();
        QVERIFY(StartQuillet({60000, 60000}));
    }
    void cleanup() {
        // The program is ended first, while its folder is still there. The folder goes last, once
        // it is no longer the working directory.
        EndQuillet();
        dialogs_.reset();
        QDir::setCurrent(oldCurrent_);
        dir_.reset();
    }

    void counting_options_follow_the_controls_data() {
        QTest::addColumn<QString>("ticked");  // object names of the boxes ticked
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("charsPerLine");
        QTest::addColumn<QString>("wordPrice");
        QTest::addColumn<QString>("charPrice");
        QTest::addColumn<QString>("linePrice");
        QTest::addColumn<QString>("currency");
        // User delimiters are given although their box is not ticked, which shows that the text is
        // reported whether or not it is in use.
        QTest::newRow("nothing ticked") << ""
                                        << "*,"
                                        << "55"
                                        << "0.0"
                                        << "0.0"
                                        << "0.0"
                                        << "Euros";
        QTest::newRow("every box") << "CheckBox1 CheckBox2 CheckBox3 CheckBox4 Entities CheckBox5 "
                                      "CheckBox6 CheckBox7 CheckBox8 CheckBox9 CheckBox10"
                                   << ";:"
                                   << "72"
                                   << "0.12"
                                   << "0.01"
                                   << "1.5"
                                   << "Dollars";
        // The "x" and the empty word price are not numbers. They show that the options carry the
        // typed text as it stands, without parsing or replacing it.
        QTest::newRow("a mix") << "CheckBox2 CheckBox4 CheckBox6 CheckBox10"
                               << "!"
                               << "x"
                               << ""
                               << "3"
                               << "0.5"
                               << "Pesos";
    }
    void counting_options_follow_the_controls() {
        QFETCH(QString, ticked);
        QFETCH(QString, user);
        QFETCH(QString, charsPerLine);
        QFETCH(QString, wordPrice);
        QFETCH(QString, charPrice);
        QFETCH(QString, linePrice);
        QFETCH(QString, currency);
        // Skipping empty parts turns the empty string of the first row into an empty list instead
        // of a list with one empty name.
        const QStringList on = ticked.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // The user's delimiters come first, so that ticking their box is accepted.
        Edit("Edit1")->setText(user);
        for (const char* name :
             {"CheckBox1", "CheckBox2", "CheckBox3", "CheckBox4", "Entities", "CheckBox5",
              "CheckBox6", "CheckBox7", "CheckBox8", "CheckBox9", "CheckBox10"}) {
            // Every box is set, on or off, so the result does not depend on what the program ticks
            // at its start.
            Box(name)->setChecked(on.contains(QString::fromLatin1(name)));
        }
        Edit("Edit2")->setText(charsPerLine);
        Edit("WordPrice")->setText(wordPrice);
        Edit("CharPrice")->setText(charPrice);
        Edit("LinePrice")->setText(linePrice);
        Edit("Currency")->setText(currency);

        // The options are taken once, after the last control is set, so the comparisons also show
        // that setting one control left the others as they were.
        const quillet::CountOptions o = Form1()->CountingOptions();
        // The list is searched for whole names. In the mixed row CheckBox10 is ticked and
        // CheckBox1 is not, which a search in the joined string would confuse.
        auto has = [&on](const char* name) { return on.contains(QString::fromLatin1(name)); };
        QCOMPARE(o.sections.meta, has("CheckBox1"));
        QCOMPARE(o.sections.alt, has("CheckBox2"));
        QCOMPARE(o.sections.buttons, has("CheckBox3"));
        QCOMPARE(o.sections.java, has("CheckBox4"));
        QCOMPARE(o.entities, has("Entities"));
        QCOMPARE(o.delimiters.invertedComma, has("CheckBox5"));
        QCOMPARE(o.delimiters.hyphen, has("CheckBox6"));
        QCOMPARE(o.delimiters.verticalStroke, has("CheckBox7"));
        QCOMPARE(o.delimiters.user, has("CheckBox8"));
        QCOMPARE(o.delimiters.slash, has("CheckBox9"));
        QCOMPARE(o.delimiters.equal, has("CheckBox10"));
        QCOMPARE(QString::fromStdString(o.delimiters.userText), user);
        QCOMPARE(QString::fromStdString(o.charsPerLine), charsPerLine);
        QCOMPARE(QString::fromStdString(o.prices.word), wordPrice);
        QCOMPARE(QString::fromStdString(o.prices.character), charPrice);
        QCOMPARE(QString::fromStdString(o.prices.line), linePrice);
        QCOMPARE(QString::fromStdString(o.currency), currency);
    }

    void character_delimiter_boxes_leave_the_user_defined_box() {
        Edit("Edit1")->setText(QStringLiteral(";"));
        Box("CheckBox8")->setChecked(true);
        // The five values stand for CheckBox5, 6, 7, 9 and 10 in that order. CheckBox8, the
        // user-defined one, is not among them, so it must keep its tick. Alternating values would
        // reveal two boxes that were swapped with their neighbours.
        const CharacterDelimiters pattern{true, false, true, false, true};
        Form1()->SetCharacterDelimiterBoxes(pattern);
        QVERIFY(Box("CheckBox5")->isChecked());
        QVERIFY(!Box("CheckBox6")->isChecked());
        QVERIFY(Box("CheckBox7")->isChecked());
        QVERIFY(!Box("CheckBox9")->isChecked());
        QVERIFY(Box("CheckBox10")->isChecked());
        QVERIFY(Box("CheckBox8")->isChecked());
        QVERIFY(Form1()->CharacterDelimiterBoxes() == pattern);
        // An empty value clears all five, which shows that the setter also removes ticks and does
        // not only add them.
        Form1()->SetCharacterDelimiterBoxes({});
        QVERIFY(Form1()->CharacterDelimiterBoxes() == CharacterDelimiters{});
        QVERIFY(Box("CheckBox8")->isChecked());
    }

    // A fetched page stands in the Document window as an opened one does, whichever online
    // window fetched it.
    void a_fetched_page_is_shown_as_opened() {
        Form1()->ResetForWebDocument();
        // The processed pane is filled first. Otherwise its being empty later would not prove that
        // showing a page clears it.
        Pane("RichEdit2")->setPlainText(QStringLiteral("an earlier processed document"));
        Form1()->ShowFetchedPage(kFetchedPage, {}, "fetched.htm", QStringLiteral(" (note)"));
        QCOMPARE(Form1()->windowTitle(),
                 QStringLiteral("Morvane Quillet 2.2d -- fetched.htm (note)"));
        // The note belongs to the title only: the title ends in "fetched.htm (note)", while the
        // stored file name stays without it.
        QCOMPARE(App().state.currentFileName, std::string("fetched.htm"));
        QVERIFY(Pane("RichEdit2")->RawText().isEmpty());
        // Saving and printing are offered for the source, which is now there, and not for the
        // processed text, which has just been cleared.
        QVERIFY(Item("GuardararchivoInternetcomo1")->isEnabled());
        QVERIFY(Item("ImprimirFuente1")->isEnabled());
        QVERIFY(!Item("Guardararchivoprocesadocomo1")->isEnabled());
        QVERIFY(!Item("ImprimirProcesado1")->isEnabled());
        // The sections come from what the page contains.
        QVERIFY(Box("CheckBox1")->isChecked());
        // The page has a description and a submit button, so boxes 1 and 3 are ticked. It has no
        // alt text and no script, so 2 and 4 stay off.
        QVERIFY(!Box("CheckBox2")->isChecked());
        QVERIFY(Box("CheckBox3")->isChecked());
        QVERIFY(!Box("CheckBox4")->isChecked());
        // The colouring run's end shows the source pane again.
        QTRY_VERIFY(Pane("RichEdit1")->isVisible());
        QCOMPARE(Pane("RichEdit1")->RawText(), QString::fromLatin1(kFetchedPage));
    }

    void process_and_count_counts_the_source_pane() {
        Form1()->ResetForWebDocument();
        Form1()->ShowFetchedPage(kFetchedPage, {}, "fetched.htm");
        // The source pane is visible again only when the colouring run has ended, so the count
        // starts on a finished document.
        QTRY_VERIFY(Pane("RichEdit1")->isVisible());
        // The old result is cleared, so the numbers below can only come from this call.
        App().state.countResult = {};
        Form1()->ProcessAndCount();
        QVERIFY(App().form3->isVisible());
        // "Some body text here" gives 4, the description "Two words" gives 2 and the button "Go
        // now" gives 2.
        QCOMPARE(App().state.countResult.textWords, std::int64_t{4});
        QCOMPARE(App().state.countResult.metaWords, std::int64_t{2});
        QCOMPARE(App().state.countResult.buttonWords, std::int64_t{2});
        QVERIFY(Pane("RichEdit2")->RawText().contains(QStringLiteral("Some body text here")));

        // An empty source pane is neither processed nor counted.
        App().form3->hide();
        // The reset leaves the source pane empty. The results window was hidden before it, so if
        // it is visible afterwards, it was opened again.
        Form1()->ResetForWebDocument();
        // Copied after the reset, so that a difference could only come from the call that follows.
        const quillet::CountResult before = App().state.countResult;
        Form1()->ProcessAndCount();
        QVERIFY(!App().form3->isVisible());
        QVERIFY(App().state.countResult == before);
    }

    void the_folders_window_gets_the_characters_per_line() {
        Edit("Edit2")->setText(QStringLiteral("42"));
        // The window is opened through its menu item, after the box is set, because the label has
        // to show the value present at that moment: 42 becomes "42 Chars per line".
        Item("Directorios1")->trigger();
        QVERIFY(App().form5->isVisible());
        QCOMPARE(App().form5->findChild<QLabel*>(QStringLiteral("Label2"))->text(),
                 QStringLiteral("42 Chars per line"));
        App().form5->CerrarClick();
    }
};

QTEST_MAIN(TestWindowSeams)
#include "test_window_seams.moc"
