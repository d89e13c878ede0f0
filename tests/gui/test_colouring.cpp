// The colouring run of the source pane, driven through the Document window's Open: when the pane
// becomes visible, the colours read back from the pane's document, the ticked boxes, positions
// after characters outside ASCII and outside the BMP, a second Open while a run is at work, the
// program's end during a run, and the presetting of the boxes from a page's text.
//
// With QUILLET_COLOUR_TIMING set, timing() colours pages of 1, 5 and 10 MB and prints how long
// each took and how often a timer on the GUI thread ticked meanwhile; it asserts nothing about
// time. With QUILLET_COLOUR_SHOT set to a PNG file name, screenshot() opens the page named by
// QUILLET_COLOUR_PAGE (or the shop sample) and saves the coloured Document window there.

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

#include "colour/colouring_plan.h"
#include "gui/app/app_state.h"
#include "gui/app/form1.h"
#include "gui/app/quillet_application.h"
#include "gui/colour/colorear.h"
#include "gui/widgets/rich_pane.h"
#include "pane_lines.h"
#include "scripted_dialogs.h"

namespace {

const QColor kBlack(0, 0, 0);
const QColor kRed(255, 0, 0);
const QColor kPurple(128, 0, 128);
const QColor kNavy(0, 0, 128);
const QColor kGreen(0, 128, 0);
const QColor kMaroon(128, 0, 0);
const QColor kSilver(192, 192, 192);
const QColor kTeal(0, 128, 128);

TForm1* Form1() {
    return static_cast<TForm1*>(App().form1);
}

// A page with one construct of each kind; prefix goes before everything, and every text run
// carries it too, so that characters of several UTF-16 lengths stand before every tag.
QString SamplePage(const QString& prefix) {
    return prefix + QStringLiteral(
                        "<html><head>\n"
                        "<meta name=\"description\" content=\"Fresh fruit\">\n"
                        "<SCRIPT>alert('Hi there'); Alert('Stays');</SCRIPT>\n"
                        "</head><body>\n"
                        "<p>%1Welcome</p>\n"
                        "<!-- a comment <b>not a tag</b> -->\n"
                        "<img src=\"a.png\" alt=\"Red apple\">\n"
                        "<select name=\"s\"><option>One</option></select><p>%1After</p>\n"
                        "<input type=\"submit\" value=\"Order now\">\n"
                        "<a href=\"x\" onmouseover=\"window.status='See spades'\">%1link</a>\n"
                        "<p><% Response.Write %>%1end</p>\n"
                        "</body></html>\n")
                        .arg(prefix);
}

// lines lines of a tag and some text each.
QByteArray LinesPage(int lines) {
    QByteArray page;
    for (int i = 0; i < lines; ++i)
        page += "<p class=\"line\">Line " + QByteArray::number(i) + " of the page</p>\n";
    return page;
}

// A page of roughly bytes bytes made of the blocks a real shop page has.
QByteArray BigPage(qsizetype bytes) {
    const QByteArray block =
        "<div class=\"item\"><h2>Garden spade</h2>\n"
        "<meta name=\"keywords\" content=\"spade, garden\">\n"
        "<script type=\"text/javascript\">function buy(){ if (confirm(\"Buy it?\")) "
        "alert(\"Thank you\"); }</script>\n"
        "<!-- price list, updated daily -->\n"
        "<p>A steel spade with an <b>ash</b> handle, hand-made in Devon.</p>\n"
        "<a href=\"spade.htm\" onmouseover=\"window.status='See our spades'\">"
        "<img src=\"spade.gif\" alt=\"A steel spade\" width=\"80\"></a>\n"
        "<form><select name=\"size\"><option>Small</option><option>Large</option></select>\n"
        "<input type=\"submit\" value=\"Order now\"></form>\n"
        "<p>Price: <% =Price(12) %> pounds.</p></div>\n";
    QByteArray page = "<html><head><title>Shop</title></head><body>\n";
    page.reserve(bytes + block.size());
    while (page.size() < bytes)
        page += block;
    return page + "</body></html>\n";
}

// The colour of the character at position (UTF-16 units), read from the fragment that holds it.
QColor ColourAt(QPlainTextEdit* pane, int position) {
    const QTextBlock block = pane->document()->findBlock(position);
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (fragment.contains(position))
            return fragment.charFormat().foreground().color();
    }
    return {};
}

// The colour of every UTF-16 unit of the pane's text, read fragment by fragment; a line break
// counts as one unit, with no colour (0).
std::vector<QRgb> Colours(RichPane* pane) {
    std::vector<QRgb> colours;
    const QTextDocument* doc = pane->document();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        // A line break has no colour; a soft break is the space it stands for, in its colour.
        if (block != doc->begin()) {
            colours.push_back(
                pane->SoftBreakBefore(block) ? block.charFormat().foreground().color().rgb() : 0);
        }
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QRgb colour = fragment.charFormat().foreground().color().rgb();
            for (const QChar c : fragment.text()) {
                const bool lineBreak = pane->LinesGrouped() && c == QChar::LineSeparator;
                colours.push_back(lineBreak ? 0 : colour);
            }
        }
    }
    return colours;
}

// The colour of every UTF-16 unit of an ASCII page as the core's plan paints it, black where no
// range falls.
std::vector<QRgb> PlannedColours(const QByteArray& page,
                                 quillet::RuleSet rules = quillet::RuleSet::kClassic) {
    const std::string_view text(page.constData(), static_cast<std::size_t>(page.size()));
    std::vector<QRgb> colours(text.size(), kBlack.rgb());
    for (const quillet::ColourRange& range :
         quillet::PlanColouring(text, quillet::PositionUnit::kUtf16, rules).ranges) {
        const quillet::Rgb rgb = quillet::RgbOf(range.colour);
        const auto from = static_cast<std::size_t>(range.start);
        const auto to =
            std::min(colours.size(), static_cast<std::size_t>(range.start + range.length));
        for (std::size_t at = from; at < to; ++at)
            colours[at] = qRgb(rgb.red, rgb.green, rgb.blue);
    }
    return colours;
}

QString FirstDifference(const std::vector<QRgb>& got, const std::vector<QRgb>& expected) {
    const std::size_t size = std::min(got.size(), expected.size());
    for (std::size_t at = 0; at < size; ++at) {
        if (got[at] != expected[at]) {
            return QStringLiteral("unit %1: %2 instead of %3")
                .arg(at)
                .arg(QColor(got[at]).name(), QColor(expected[at]).name());
        }
    }
    return QStringLiteral("%1 units instead of %2").arg(got.size()).arg(expected.size());
}

struct Sample {
    const char* needle;  // the first occurrence of this text, in UTF-16 units of the pane
    int offset;          // added to its position
    QColor colour;
};

}  // namespace

class TestColouring : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<ScriptedDialogs> dialogs_;
    QString oldCurrent_;

    QString Write(const QString& name, const QByteArray& bytes) {
        const QString path = dir_->filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }
    // Opens path through the File menu, waits for the page to be in its pane (a long page goes
    // in a slice at a time) and hands back the run that then started.
    TColorear* Open(const QString& path, int filterIndex = 1) {
        dialogs_->openAnswers.push_back({path, filterIndex});
        Form1()->Abrir1->trigger();
        if (!QTest::qWaitFor([] { return !Form1()->Busy(); }, 60000))
            qFatal("the page did not finish loading");
        return TColorear::Current();
    }
    // Waits for run's end step; true when it came.
    static bool WaitForEnd(TColorear* run, int timeoutMs = 60000) {
        if (run == nullptr)
            return false;
        QSignalSpy ended(run, &TColorear::colouringEnded);
        return ended.wait(timeoutMs);
    }
    static void CheckPaneGivenBack() {
        RichPane* pane = Form1()->RichEdit1;
        QVERIFY(pane->isVisible());
        QVERIFY(pane->updatesEnabled());
        QVERIFY(!pane->isReadOnly());
        QCOMPARE(pane->textCursor().position(), 0);
        QVERIFY(!pane->textCursor().hasSelection());
    }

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
        QVERIFY(TColorear::Current() == nullptr);
        dialogs_.reset();
        QDir::setCurrent(oldCurrent_);
        dir_.reset();
    }

    void pane_shown_beyond_line_40_data() {
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("shownDuringRun");
        QTest::newRow("30 lines") << 30 << false;
        QTest::newRow("41 lines") << 41 << false;  // the last tag stands on line index 40
        QTest::newRow("42 lines") << 42 << true;
        QTest::newRow("500 lines") << 500 << true;
    }
    void pane_shown_beyond_line_40() {
        QFETCH(int, lines);
        QFETCH(bool, shownDuringRun);
        TColorear* run = Open(Write(QStringLiteral("lines.htm"), LinesPage(lines)));
        QVERIFY(run != nullptr);
        RichPane* pane = Form1()->RichEdit1;
        QVERIFY(pane->isHidden());
        QVERIFY(pane->isReadOnly());
        QCOMPARE(Form1()->focusWidget(), static_cast<QWidget*>(Form1()->Procesar));

        // What the pane looked like at each step, recorded as the steps happen.
        QList<qint64> shownAt;
        bool visibleWhenShown = false;
        bool paintingWhenShown = true;
        QColor tagWhenShown;
        QRect geometryWhenShown;
        QList<bool> hiddenAfterBatch;
        connect(run, &TColorear::paneShown, this, [&](qint64 line) {
            shownAt << line;
            visibleWhenShown = pane->isVisible();
            paintingWhenShown = pane->updatesEnabled();
            geometryWhenShown = pane->geometry();
            // The tag that called for it, at the start of its line.
            tagWhenShown = ColourAt(pane, PaneLine(pane, static_cast<int>(line)).position());
        });
        connect(run, &TColorear::batchApplied, this,
                [&](int, bool hidden) { hiddenAfterBatch << hidden; });
        QVERIFY(WaitForEnd(run));

        if (shownDuringRun) {
            QCOMPARE(shownAt.size(), 1);
            QVERIFY(shownAt.front() > 40);
            QVERIFY(visibleWhenShown);
            QVERIFY(!paintingWhenShown);
            QCOMPARE(tagWhenShown, kRed);
            // Drawn once where it stays: the window's layout has given it its place.
            QCOMPARE(geometryWhenShown, pane->geometry());
            // Shown with the batch that coloured that tag, and never hidden again.
            QVERIFY(!hiddenAfterBatch.isEmpty());
            QVERIFY(!hiddenAfterBatch.back());
        } else {
            QVERIFY(shownAt.isEmpty());
            QVERIFY(!hiddenAfterBatch.isEmpty());
            for (bool hidden : hiddenAfterBatch)
                QVERIFY(hidden);
        }
        CheckPaneGivenBack();
        // The last tag of the page is red, its text black.
        const QString text = pane->RawText();
        const int lastTag = static_cast<int>(text.lastIndexOf(QStringLiteral("<p")));
        QCOMPARE(ColourAt(pane, lastTag), kRed);
        QCOMPARE(ColourAt(pane, lastTag + 15), kRed);  // the ">" of <p class="line">
        QCOMPARE(ColourAt(pane, lastTag + 16), kBlack);
    }

    void colours_and_positions_data() {
        QTest::addColumn<QString>("prefix");
        QTest::newRow("ASCII") << QString();
        QTest::newRow("e acute") << QStringLiteral("é");
        QTest::newRow("emoji") << QStringLiteral("😀");
        QTest::newRow("mixed") << QStringLiteral("é😀😀ü");
    }
    void colours_and_positions() {
        QFETCH(QString, prefix);
        TColorear* run = Open(Write(QStringLiteral("sample.htm"), SamplePage(prefix).toUtf8()));
        QVERIFY(WaitForEnd(run));
        CheckPaneGivenBack();
        QVERIFY(dialogs_->messages.isEmpty());

        RichPane* pane = Form1()->RichEdit1;
        const QString text = pane->RawText();
        const Sample samples[] = {
            {"<html>", 0, kRed},        {"<html>", 5, kRed},
            {"<meta", 0, kNavy},        {"content=", 0, kNavy},
            {"Fresh fruit", -1, kNavy},                               // the opening quote
            {"Fresh fruit", 0, kBlack}, {"Fresh fruit", 11, kBlack},  // the closing quote
            {"Fresh fruit", 12, kNavy},                               // the tag's ">"
            {"<SCRIPT>", 0, kMaroon},   {"'Hi there'", 0, kBlack},
            {"'Hi there'", 9, kBlack},  {"'Hi there'", 10, kMaroon},  // the ")" of the call
            {"'Stays'", 0, kMaroon},    {"</SCRIPT>", 8, kMaroon},
            {"Welcome", 0, kBlack},     {"<p>", 0, kRed},
            {"<p>", 2, kRed},           {"<!--", 0, kSilver},
            {"<b>not", 0, kSilver},     {"-->", 2, kSilver},
            {"<img", 0, kGreen},        {"Red apple", -1, kGreen},
            {"Red apple", 0, kBlack},   {"Red apple", 8, kBlack},
            {"Red apple", 9, kGreen},   {"<select", 0, kPurple},
            {"<option>", 0, kPurple},   {"</select>", 0, kRed},
            {"</select><p>", 9, kRed},  {"</select><p>", 11, kRed},
            {"<input", 0, kPurple},     {"Order now", 0, kBlack},
            {"Order now", 9, kPurple},  {"<a href", 0, kRed},
            {"See spades", 0, kBlack},  {"See spades", 9, kBlack},
            {"See spades", 10, kRed},  // the closing single quote
            {"<%", 0, kTeal},           {"%>", 1, kTeal},
            {"</html>", 6, kRed},
        };
        for (const Sample& sample : samples) {
            const int at = static_cast<int>(text.indexOf(QString::fromUtf8(sample.needle)));
            QVERIFY2(at >= 0, sample.needle);
            const QColor colour = ColourAt(pane, at + sample.offset);
            QVERIFY2(colour == sample.colour, qPrintable(QStringLiteral("%1%2%3: %4")
                                                             .arg(QString::fromUtf8(sample.needle))
                                                             .arg(sample.offset >= 0 ? "+" : "")
                                                             .arg(sample.offset)
                                                             .arg(colour.name())));
        }
        // Every unit of every copy of the prefix is black, whatever its length in UTF-16 units.
        if (!prefix.isEmpty()) {
            int copies = 0;
            for (qsizetype at = text.indexOf(prefix); at >= 0; at = text.indexOf(prefix, at + 1)) {
                ++copies;
                for (qsizetype unit = 0; unit < prefix.size(); ++unit)
                    QCOMPARE(ColourAt(pane, static_cast<int>(at + unit)), kBlack);
            }
            QCOMPARE(copies, 5);
        }
        for (QCheckBox* box :
             {Form1()->CheckBox1, Form1()->CheckBox2, Form1()->CheckBox3, Form1()->CheckBox4})
            QVERIFY2(box->isChecked(), qPrintable(box->objectName()));
    }

    // A page written on one line goes over in several short hand-offs with turns of the event
    // loop between them, rather than in one that keeps the window from answering, and every one
    // of its characters ends in the colour that the core's plan gives it, as on the same page
    // with its line breaks. The pane shows the line in short blocks, broken at spaces, and reads
    // it back as the one line it is.
    void page_on_one_line_in_short_hand_offs() {
        const QByteArray lines = BigPage(2 << 20);
        QByteArray page = lines;
        page.replace('\n', ' ');
        TColorear* run = Open(Write(QStringLiteral("one-line.htm"), page));
        QVERIFY(run != nullptr);
        int ticks = 0;
        QTimer timer;
        timer.setInterval(1);
        connect(&timer, &QTimer::timeout, this, [&] { ++ticks; });
        timer.start();
        QList<int> ticksAtBatch;
        int ranges = 0;
        connect(run, &TColorear::batchApplied, this, [&](int count, bool) {
            ticksAtBatch << ticks;
            ranges += count;
        });
        QVERIFY(WaitForEnd(run));
        timer.stop();
        RichPane* pane = Form1()->RichEdit1;
        QVERIFY(!pane->RawText().contains(QLatin1Char('\n')));
        QVERIFY(pane->HoldsSoftBreaks());
        for (QTextBlock block = pane->document()->begin(); block.isValid(); block = block.next())
            QVERIFY2(block.length() < 2 * RichPane::kSoftBreakUnits, qPrintable(block.text()));
        CheckPaneGivenBack();
        // More ranges than one hand-off takes, and the timer ticked between two hand-offs.
        QVERIFY2(ranges > 32768, qPrintable(QString::number(ranges)));
        QVERIFY2(ticksAtBatch.size() >= 2, qPrintable(QString::number(ticksAtBatch.size())));
        QVERIFY2(ticksAtBatch.back() > ticksAtBatch.front(),
                 qPrintable(QStringLiteral("%1 ticks over %2 hand-offs")
                                .arg(ticksAtBatch.back() - ticksAtBatch.front())
                                .arg(ticksAtBatch.size())));

        const std::vector<QRgb> oneLine = Colours(pane);
        QCOMPARE(oneLine.size(), static_cast<std::size_t>(page.size()));
        const std::vector<QRgb> planned = PlannedColours(page);
        QCOMPARE(oneLine.size(), planned.size());
        QVERIFY2(oneLine == planned, qPrintable(FirstDifference(oneLine, planned)));

        run = Open(Write(QStringLiteral("lines.htm"), lines));
        QVERIFY(WaitForEnd(run));
        QVERIFY(pane->document()->lineCount() > 1);
        const std::vector<QRgb> withBreaks = Colours(pane);
        // The same colours wherever the two pages hold the same character.
        std::vector<QRgb> expected = oneLine;
        for (qsizetype at = 0; at < lines.size() && static_cast<std::size_t>(at) < expected.size();
             ++at) {
            if (lines[at] == '\n')
                expected[static_cast<std::size_t>(at)] = 0;
        }
        QVERIFY2(withBreaks == expected, qPrintable(FirstDifference(withBreaks, expected)));
    }

    // Coloured again while in sight (the rules changed), a page on one line that the pane cannot
    // break (it has no space) keeps its pane from painting until the end step, since every
    // hand-off would otherwise have the pane lay out and draw the whole line; the pane ends
    // painting again, in the colours of the new rules.
    // The start does not make the coloured page black first (for a long page a second or more
    // at once): the black parts go over in the hand-offs, so a code span that the web rules
    // showed silver is still silver right after the start and black at the end.
    void page_on_one_line_coloured_again_unpainted_until_the_end() {
        QByteArray page = BigPage(1 << 20) + "<p>Say <code>ls -l</code> here</p>";
        page.replace('\n', '\t');
        page.replace(' ', '\t');
        Form1()->Rules->setCurrentIndex(0);
        QVERIFY(WaitForEnd(Open(Write(QStringLiteral("one-line.htm"), page))));
        RichPane* pane = Form1()->RichEdit1;
        QVERIFY(pane->isVisible() && pane->updatesEnabled());
        QVERIFY(!pane->HoldsSoftBreaks());
        const int code = static_cast<int>(pane->RawText().lastIndexOf(QStringLiteral("ls\t-l")));
        QVERIFY(code > 0);

        struct Case {
            int rules;
            quillet::RuleSet set;
            QColor codeBefore;
            QColor codeAfter;
        };
        for (const Case& step : {Case{1, quillet::RuleSet::kWeb, kBlack, kSilver},
                                 Case{0, quillet::RuleSet::kClassic, kSilver, kBlack}}) {
            Form1()->Rules->setCurrentIndex(step.rules);
            TColorear* run = TColorear::Current();
            QVERIFY(run != nullptr);
            QCOMPARE(ColourAt(pane, code), step.codeBefore);
            QList<bool> paintingAtBatch;
            connect(run, &TColorear::batchApplied, this,
                    [&](int, bool) { paintingAtBatch << pane->updatesEnabled(); });
            QVERIFY(WaitForEnd(run));
            QVERIFY(paintingAtBatch.size() >= 2);
            for (bool painting : paintingAtBatch)
                QVERIFY(!painting);
            CheckPaneGivenBack();
            QCOMPARE(ColourAt(pane, code), step.codeAfter);
            const std::vector<QRgb> planned = PlannedColours(page, step.set);
            const std::vector<QRgb> shown = Colours(pane);
            QVERIFY2(shown == planned, qPrintable(FirstDifference(shown, planned)));
        }
    }

    // A long page shows how far its colouring has come in the status line, in figures that
    // only grow up to 100, and the status line goes blank when the run has ended.
    void progress_in_the_status_line() {
        TColorear* run = Open(Write(QStringLiteral("big.htm"), BigPage(2 << 20)));
        QVERIFY(run != nullptr);
        QStringList shown;
        QStatusBar* status = Form1()->statusBar();
        connect(status, &QStatusBar::messageChanged, this, [&](const QString& text) {
            if (!text.isEmpty())
                shown << text;
        });
        QVERIFY(WaitForEnd(run));
        QTRY_VERIFY(TColorear::Current() == nullptr && status->currentMessage().isEmpty());
        QVERIFY(shown.size() >= 2);
        int previous = -1;
        for (const QString& text : shown) {
            QVERIFY2(text.startsWith(QStringLiteral("Colouring the page: ")) &&
                         text.endsWith(QLatin1Char('%')),
                     qPrintable(text));
            const int percent = text.mid(20).chopped(1).toInt();
            QVERIFY2(percent > previous && percent <= 100, qPrintable(text));
            previous = percent;
        }
        QCOMPARE(previous, 100);
    }

    void boxes_ticked_never_unticked_data() {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QString>("ticked");  // which boxes end ticked, CheckBox1 preset by hand
        QTest::newRow("plain") << QByteArray("<p>Hello</p>") << "1";
        QTest::newRow("meta") << QByteArray("<meta content=\"x\">") << "1";
        QTest::newRow("alt") << QByteArray("<img alt=\"x\">") << "12";
        QTest::newRow("status") << QByteArray("<a onclick=\"window.status='x'\">") << "12";
        QTest::newRow("select") << QByteArray("<select></select>") << "13";
        QTest::newRow("input") << QByteArray("<input type=text>") << "13";
        QTest::newRow("prompt") << QByteArray("<script>prompt (\"x\")</script>") << "14";
        QTest::newRow("Alert") << QByteArray("<script>Alert(\"x\")</script>") << "1";
    }
    void boxes_ticked_never_unticked() {
        QFETCH(QByteArray, page);
        QFETCH(QString, ticked);
        TColorear* run = Open(Write(QStringLiteral("boxes.htm"), page));
        QVERIFY(run != nullptr);
        // A box the user ticks while the run works stays ticked.
        Form1()->CheckBox1->setChecked(true);
        QVERIFY(WaitForEnd(run));
        const QCheckBox* boxes[] = {Form1()->CheckBox1, Form1()->CheckBox2, Form1()->CheckBox3,
                                    Form1()->CheckBox4};
        for (int i = 0; i < 4; ++i)
            QCOMPARE(boxes[i]->isChecked(), ticked.contains(QChar('1' + i)));
    }

    // The chosen rules colour the page: a code span is silver under the web rules and plain
    // text under the classic ones, on Open and again each time the choice changes, and a
    // recolouring leaves the boxes as the user set them.
    void web_rules_colour_what_they_leave_out() {
        const QByteArray page = "<p>Say <code>ls -l</code> here <img alt=\"Tree\"></p>";
        Form1()->Rules->setCurrentIndex(0);
        QVERIFY(TColorear::Current() == nullptr);  // no page yet, nothing to recolour
        TColorear* run = Open(Write(QStringLiteral("code.htm"), page));
        QVERIFY(WaitForEnd(run));
        RichPane* pane = Form1()->RichEdit1;
        const QString text = pane->toPlainText();
        const int code = static_cast<int>(text.indexOf(QStringLiteral("ls -l")));
        const int say = static_cast<int>(text.indexOf(QStringLiteral("Say")));
        const int tag = static_cast<int>(text.indexOf(QStringLiteral("<code>")));
        QVERIFY(code > 0 && say > 0 && tag > 0);
        QCOMPARE(ColourAt(pane, code), kBlack);
        QCOMPARE(ColourAt(pane, code + 4), kBlack);
        QVERIFY(Form1()->CheckBox2->isChecked());  // ticked for the alt text
        Form1()->CheckBox2->setChecked(false);

        Form1()->Rules->setCurrentIndex(1);
        run = TColorear::Current();
        QVERIFY(WaitForEnd(run));
        QCOMPARE(ColourAt(pane, code), kSilver);
        QCOMPARE(ColourAt(pane, code + 4), kSilver);
        QCOMPARE(ColourAt(pane, say), kBlack);
        QCOMPARE(ColourAt(pane, tag), kRed);
        QVERIFY(!Form1()->CheckBox2->isChecked());
        CheckPaneGivenBack();

        // Open under the web rules colours the same way.
        run = Open(Write(QStringLiteral("code2.htm"), page));
        QVERIFY(WaitForEnd(run));
        QCOMPARE(ColourAt(pane, code), kSilver);

        Form1()->Rules->setCurrentIndex(0);
        run = TColorear::Current();
        QVERIFY(WaitForEnd(run));
        QCOMPARE(ColourAt(pane, code), kBlack);
        QCOMPARE(ColourAt(pane, tag), kRed);
    }

    void other_filters_start_no_run_data() {
        QTest::addColumn<int>("filterIndex");
        QTest::addColumn<bool>("runs");
        QTest::newRow("HTML") << 1 << true;
        QTest::newRow("ASP") << 2 << true;
        QTest::newRow("SGML") << 3 << true;
        QTest::newRow("text") << 4 << false;
        QTest::newRow("all files") << 5 << false;
    }
    void other_filters_start_no_run() {
        QFETCH(int, filterIndex);
        QFETCH(bool, runs);
        TColorear* run = Open(Write(QStringLiteral("page.htm"), "<p>x</p>"), filterIndex);
        QCOMPARE(run != nullptr, runs);
        if (run)
            QVERIFY(WaitForEnd(run));
        QVERIFY(Form1()->RichEdit1->isVisible());
        QCOMPARE(ColourAt(Form1()->RichEdit1, 0), runs ? kRed : kBlack);
    }

    void pane_read_only_during_a_run() {
        TColorear* run = Open(Write(QStringLiteral("big.htm"), BigPage(2 << 20)));
        QVERIFY(run != nullptr);
        // A page this long shows its top while it goes in, so the run is under way once it
        // has applied its first batch.
        QSignalSpy batch(run, &TColorear::batchApplied);
        QVERIFY(batch.wait(20000));
        RichPane* pane = Form1()->RichEdit1;
        const QString before = pane->RawText();
        pane->setFocus();
        QTest::keyClicks(pane, QStringLiteral("typed"));
        QCOMPARE(pane->RawText(), before);
        QVERIFY(WaitForEnd(run));
        CheckPaneGivenBack();
    }

    // A run that ends leaves the pane its copy of the text, which Process then takes instead of
    // reading the page back from the pane, and which a change of the text throws away.
    void a_finished_run_leaves_its_copy_of_the_text() {
        const QByteArray page = BigPage(1 << 20);
        QVERIFY(WaitForEnd(Open(Write(QStringLiteral("big.htm"), page))));
        RichPane* pane = Form1()->RichEdit1;
        QVERIFY(pane->HasLoadedText());
        QCOMPARE(QString::fromStdString(pane->Utf8Text()), pane->RawText());
        QCOMPARE(pane->RawText(), QString::fromUtf8(page));
        pane->setFocus();
        QTest::keyClicks(pane, QStringLiteral("typed"));
        QVERIFY(!pane->HasLoadedText());
        QCOMPARE(QString::fromStdString(pane->Utf8Text()), pane->RawText());
    }

    void second_open_stops_the_first_run() {
        QPointer<TColorear> first = Open(Write(QStringLiteral("big.htm"), BigPage(4 << 20)));
        QVERIFY(first);
        QSignalSpy firstEnded(first.data(), &TColorear::colouringEnded);
        QSignalSpy firstBatch(first.data(), &TColorear::batchApplied);
        QVERIFY(firstBatch.wait(20000));
        QVERIFY(first);

        // The second Open does not wait for the first run to finish its page.
        QElapsedTimer clock;
        clock.start();
        QPointer<TColorear> second =
            Open(Write(QStringLiteral("sample.htm"), SamplePage(QStringLiteral("é")).toUtf8()));
        const qint64 openMs = clock.elapsed();
        QVERIFY(second);
        QVERIFY(first != second);
        QVERIFY(Form1()->RichEdit1->isHidden());
        QVERIFY(WaitForEnd(second));
        QTRY_VERIFY(first.isNull());
        QCOMPARE(firstEnded.count(), 0);
        qInfo("second Open took %lld ms", static_cast<long long>(openMs));

        CheckPaneGivenBack();
        RichPane* pane = Form1()->RichEdit1;
        const QString text = pane->RawText();
        QVERIFY(text.startsWith(QStringLiteral("é<html>")));
        QCOMPARE(ColourAt(pane, 0), kBlack);
        QCOMPARE(ColourAt(pane, 1), kRed);
        QCOMPARE(ColourAt(pane, static_cast<int>(text.indexOf(QStringLiteral("Red apple")))),
                 kBlack);
        QCOMPARE(ColourAt(pane, static_cast<int>(text.indexOf(QStringLiteral("<img")))), kGreen);
    }

    void text_change_stops_a_stale_run() {
        QPointer<TColorear> run = Open(Write(QStringLiteral("big.htm"), BigPage(4 << 20)));
        QSignalSpy batch(run.data(), &TColorear::batchApplied);
        QVERIFY(batch.wait(20000));
        QSignalSpy ended(run.data(), &TColorear::colouringEnded);
        // A fetched page replaces the text while the run still works on the old one.
        Form1()->ResetForWebDocument();
        Form1()->RichEdit1->setPlainText(QStringLiteral("<p>fetched</p>"));
        QTRY_VERIFY(run.isNull());
        QCOMPARE(ended.count(), 0);
        QVERIFY(TColorear::Current() == nullptr);
        RichPane* pane = Form1()->RichEdit1;
        QVERIFY(!pane->isReadOnly());
        QVERIFY(pane->updatesEnabled());
        QCOMPARE(pane->RawText(), QStringLiteral("<p>fetched</p>"));
    }

    void program_end_stops_a_run() {
        QPointer<TColorear> run = Open(Write(QStringLiteral("big.htm"), BigPage(4 << 20)));
        QSignalSpy batch(run.data(), &TColorear::batchApplied);
        QVERIFY(batch.wait(20000));
        QVERIFY(run && run->isRunning());
        EndQuillet();
        QVERIFY(run.isNull());
        QVERIFY(StartQuillet({60000, 60000}));
    }

    void selection_shown_unfocused_after_online_runs_data() {
        QTest::addColumn<bool>("online");
        QTest::newRow("Open") << false;
        QTest::newRow("online window") << true;
    }
    void selection_shown_unfocused_after_online_runs() {
        QFETCH(bool, online);
        TForm1* form = Form1();
        form->ResetForWebDocument();
        form->RichEdit1->setPlainText(QStringLiteral("<p>fetched</p>"));
        TColorear* run = form->StartColouring(online);
        QVERIFY(WaitForEnd(run));
        for (QWidget* pane :
             {static_cast<QWidget*>(form->RichEdit1), static_cast<QWidget*>(form->RichEdit2)}) {
            const QPalette colours = pane->palette();
            const QBrush inactive = colours.brush(QPalette::Inactive, QPalette::Highlight);
            if (online)
                QCOMPARE(inactive, colours.brush(QPalette::Active, QPalette::Highlight));
            else
                QCOMPARE(inactive.style(), Qt::NoBrush);
        }
    }

    void localizar_presets_the_boxes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("ticked");
        QTest::newRow("MsgBox (") << "<script>MsgBox (\"Hello\")</script>"
                                  << "4";
        QTest::newRow("ALERT(") << "x ALERT(1)"
                                << "4";
        QTest::newRow("confirm (") << "confirm (1)"
                                   << "4";
        QTest::newRow("content=") << "<META CONTENT=\"x\">"
                                  << "1";
        QTest::newRow("alt=") << "<img Alt=\"x\">"
                              << "2";
        QTest::newRow("onmouseover='") << "<a onMouseOver='x'>"
                                       << "2";
        QTest::newRow("<input") << "<INPUT type=text>"
                                << "3";
        QTest::newRow("input without <") << "input"
                                         << "";
        QTest::newRow("nothing") << "<p>plain</p>"
                                 << "";
        QTest::newRow("all") << "content= alt= <input prompt("
                             << "1234";
    }
    void localizar_presets_the_boxes() {
        QFETCH(QString, text);
        QFETCH(QString, ticked);
        TForm1* form = Form1();
        const QCheckBox* boxes[] = {form->CheckBox1, form->CheckBox2, form->CheckBox3,
                                    form->CheckBox4};
        // Both the command and the hidden button; every box starts ticked, so unticking shows.
        for (int road = 0; road < 2; ++road) {
            form->RichEdit1->setPlainText(QStringLiteral("first line\n") + text);
            QTextCursor caret = form->RichEdit1->textCursor();
            caret.setPosition(5);
            form->RichEdit1->setTextCursor(caret);
            for (QCheckBox* box :
                 {form->CheckBox1, form->CheckBox2, form->CheckBox3, form->CheckBox4})
                box->setChecked(true);
            if (road == 0)
                form->LocalizarClick();
            else
                form->Localizar->click();
            for (int i = 0; i < 4; ++i)
                QCOMPARE(boxes[i]->isChecked(), ticked.contains(QChar('1' + i)));
            QCOMPARE(form->RichEdit1->textCursor().position(), ticked.isEmpty() ? 5 : 0);
        }
    }

    void timing() {
        if (qEnvironmentVariableIsEmpty("QUILLET_COLOUR_TIMING"))
            QSKIP("set QUILLET_COLOUR_TIMING to measure");
        for (int megabytes : {1, 5, 10}) {
            const QString path = Write(QStringLiteral("timing.htm"), BigPage(megabytes << 20));
            QElapsedTimer clock;
            clock.start();
            TColorear* run = Open(path);
            const qint64 openMs = clock.elapsed();
            QVERIFY(run != nullptr);
            int ticks = 0;
            QTimer timer;
            timer.setInterval(10);
            connect(&timer, &QTimer::timeout, this, [&] { ++ticks; });
            int batches = 0;
            connect(run, &TColorear::batchApplied, this, [&] { ++batches; });
            timer.start();
            QElapsedTimer colouring;
            colouring.start();
            QVERIFY(WaitForEnd(run, 120000));
            const qint64 colourMs = colouring.elapsed();
            timer.stop();
            std::printf(
                "%2d MB: Open %lld ms, colouring %lld ms, %d batches, %d ticks of a 10 ms "
                "timer on the GUI thread meanwhile\n",
                megabytes, static_cast<long long>(openMs), static_cast<long long>(colourMs),
                batches, ticks);
            std::fflush(stdout);
        }
    }

    void screenshot() {
        const QString shot = qEnvironmentVariable("QUILLET_COLOUR_SHOT");
        if (shot.isEmpty())
            QSKIP("set QUILLET_COLOUR_SHOT to a PNG name to take the screenshot");
        QString page = qEnvironmentVariable("QUILLET_COLOUR_PAGE");
        if (page.isEmpty())
            page = QStringLiteral(QUILLET_DATA "/samples/shop.html");
        TForm1* form = Form1();
        form->showNormal();
        form->resize(1200, 800);
        TColorear* run = Open(page);
        QVERIFY(WaitForEnd(run));
        QVERIFY(form->grab().save(shot));
    }
};

QTEST_MAIN(TestColouring)
#include "test_colouring.moc"
