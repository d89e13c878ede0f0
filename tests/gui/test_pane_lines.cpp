// The lines of a text pane whose short lines go into shared blocks: the text reads back as it
// went in by every road, the scroll bar counts lines, a line separator of the page's own is kept,
// and the keys and clicks that work on a line take one line and not a block.

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <memory>
#include <string>

#include "gui/widgets/rich_pane.h"
#include "gui/widgets/rtf_reader.h"
#include "gui/widgets/rtf_writer.h"
#include "pane_lines.h"

namespace {

// Lines of differing lengths, empty ones among them, without a line break at the end.
QString ShortLines(int count) {
    QString text;
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            text += QLatin1Char('\n');
        if (i % 7 != 3)
            text += QStringLiteral("line %1 caf\u00e9").arg(i) + QString(i % 13, QLatin1Char('x'));
    }
    return text;
}

// The block of the pane that holds the line of that number.
QTextBlock BlockOfLine(const RichPane& pane, int line) {
    return pane.document()->findBlock(PaneLine(&pane, line).position());
}

}  // namespace

class TestPaneLines : public QObject {
    Q_OBJECT

  private slots:
    // However the text goes in, it reads back unchanged, the pane holds far fewer blocks than
    // lines, and the layout counts every line, so that the scroll bar has the range it would
    // have with one block per line.
    void lines_read_back_by_every_road_data() {
        QTest::addColumn<QString>("road");
        QTest::newRow("SetText from UTF-8") << QStringLiteral("utf8");
        QTest::newRow("SetText from UTF-16") << QStringLiteral("utf16");
        QTest::newRow("coloured runs") << QStringLiteral("runs");
        QTest::newRow("filled in slices") << QStringLiteral("slices");
    }
    void lines_read_back_by_every_road() {
        QFETCH(QString, road);
        const int lines = 30000;
        const QString text = ShortLines(lines);
        const std::string utf8 = text.toStdString();
        RichPane pane;
        pane.resize(600, 400);
        pane.show();
        if (road == QLatin1String("utf8")) {
            pane.SetText(utf8);
        } else if (road == QLatin1String("utf16")) {
            pane.SetText(text);
        } else {
            // Three runs in two colours, cut inside lines and at a line break.
            const std::string_view all(utf8);
            const std::size_t cut = all.find('\n', all.size() / 2) + 1;
            std::vector<RichPane::ColouredRun> runs{{all.substr(0, 1000), QColor(Qt::blue)},
                                                    {all.substr(1000, cut - 1000), QColor()},
                                                    {all.substr(cut), QColor(Qt::red)}};
            if (road == QLatin1String("runs")) {
                pane.SetColouredRuns(runs);
            } else {
                bool done = false;
                pane.FillInSlices(nullptr, runs, false, [&] { done = true; });
                QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
            }
        }
        QVERIFY(pane.LinesGrouped());
        QCOMPARE(pane.RawText(), text);
        QCOMPARE(QString::fromStdString(pane.Utf8Text()), text);
        QVERIFY2(pane.document()->blockCount() < lines / 16,
                 qPrintable(QString::number(pane.document()->blockCount())));
        QCOMPARE(pane.document()->lineCount(), lines);

        QPlainTextEdit oneBlockPerLine;
        oneBlockPerLine.setLineWrapMode(QPlainTextEdit::NoWrap);
        oneBlockPerLine.resize(pane.size());
        oneBlockPerLine.setPlainText(text);
        oneBlockPerLine.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        QVERIFY(QTest::qWaitForWindowExposed(&oneBlockPerLine));
        QCOMPARE(pane.verticalScrollBar()->maximum(),
                 oneBlockPerLine.verticalScrollBar()->maximum());
        // Scrolled half way, both show the same line at their top.
        pane.verticalScrollBar()->setValue(lines / 2);
        oneBlockPerLine.verticalScrollBar()->setValue(lines / 2);
        QCOMPARE(pane.cursorForPosition(QPoint(2, 2)).position(),
                 oneBlockPerLine.cursorForPosition(QPoint(2, 2)).position());
    }

    // Lines that come back by an undo are counted as those of a load are.
    void lines_undone_back_are_counted() {
        const int lines = 5000;
        RichPane pane;
        pane.resize(600, 400);
        pane.SetText(ShortLines(lines).toStdString());
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        const int range = pane.verticalScrollBar()->maximum();
        QTextCursor all(pane.document());
        all.setPosition(PaneLine(&pane, 10).position());
        all.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        pane.setTextCursor(all);
        QTest::keyClick(&pane, Qt::Key_Delete);
        QCOMPARE(pane.document()->lineCount(), 11);  // ten lines and the empty one they end on
        pane.undo();
        QCOMPARE(pane.RawText(), ShortLines(lines));
        QCOMPARE(pane.document()->lineCount(), lines);
        QCOMPARE(pane.verticalScrollBar()->maximum(), range);
    }

    // A line longer than a group stands in a block of its own, so that laying out the short
    // lines around it never lays it out too.
    void a_long_line_has_a_block_of_its_own() {
        const QString longLine(2 * RichPane::kGroupUnits, QLatin1Char('y'));
        const QString text =
            ShortLines(10) + QLatin1Char('\n') + longLine + QLatin1Char('\n') + ShortLines(10);
        RichPane pane;
        pane.SetText(text.toStdString());
        QVERIFY(pane.LinesGrouped());
        QCOMPARE(BlockOfLine(pane, 10).text(), longLine);
        QCOMPARE(pane.RawText(), text);
    }

    // A page's own line separator is a character of its text: that page is not grouped, and the
    // character reads back as it is.
    void a_line_separator_of_the_page_is_kept() {
        const QString text =
            QStringLiteral("a\nb") + QChar(QChar::LineSeparator) + QStringLiteral("c\nd");
        RichPane pane;
        pane.SetText(text.toStdString());
        QVERIFY(!pane.LinesGrouped());
        QCOMPARE(pane.RawText(), text);
        QCOMPARE(QString::fromStdString(pane.Utf8Text()), text);
    }

    // In a plain pane a line separator typed or pasted is the line break it shows, since a
    // plain text has no other; the text reads back with a line feed there. A pane whose page
    // holds a line separator of its own keeps that one.
    void typed_and_pasted_line_separators_break_the_line_data() {
        QTest::addColumn<bool>("paste");
        QTest::addColumn<QString>("tail");
        const QString own = QChar(QChar::LineSeparator) + QStringLiteral("end");
        QTest::newRow("Shift+Enter, grouped") << false << QString();
        QTest::newRow("pasted, grouped") << true << QString();
        QTest::newRow("Shift+Enter, with its own line separator") << false << own;
        QTest::newRow("pasted, with its own line separator") << true << own;
    }
    void typed_and_pasted_line_separators_break_the_line() {
        QFETCH(bool, paste);
        QFETCH(QString, tail);
        RichPane pane;
        pane.SetText((QStringLiteral("one two\nthree") + tail).toStdString());
        QCOMPARE(pane.LinesGrouped(), tail.isEmpty());
        pane.show();
        pane.setFocus();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        QTextCursor cursor(pane.document());
        cursor.setPosition(3);
        pane.setTextCursor(cursor);
        if (paste) {
            QApplication::clipboard()->setText(QStringLiteral("X") + QChar(QChar::LineSeparator) +
                                               QStringLiteral("Y"));
            pane.Paste();
            QCOMPARE(pane.RawText(), QStringLiteral("oneX\nY two\nthree") + tail);
        } else {
            QTest::keyClick(&pane, Qt::Key_Return, Qt::ShiftModifier);
            QCOMPARE(pane.RawText(), QStringLiteral("one\n two\nthree") + tail);
        }
    }

    // A triple click selects the line under the mouse, as it does where each line is a block,
    // and not the lines that share its block.
    void a_triple_click_selects_one_line() {
        const QString lines = ShortLines(20);
        RichPane grouped;
        grouped.SetText(lines.toStdString());
        QVERIFY(grouped.LinesGrouped());
        // The same lines, each one a block: a line separator of the text's own keeps them apart.
        RichPane oneBlockPerLine;
        oneBlockPerLine.SetText((lines + QChar(QChar::LineSeparator)).toStdString());
        QVERIFY(!oneBlockPerLine.LinesGrouped());
        QStringList selected;
        for (RichPane* pane : {&grouped, &oneBlockPerLine}) {
            pane->resize(500, 500);
            pane->show();
            QVERIFY(QTest::qWaitForWindowExposed(pane));
            QTextCursor at(pane->document());
            at.setPosition(PaneLine(pane, 5).position() + 2);
            const QPoint point = pane->cursorRect(at).center();
            QTest::mouseDClick(pane->viewport(), Qt::LeftButton, {}, point);
            QTest::mousePress(pane->viewport(), Qt::LeftButton, {}, point);
            QTest::mouseRelease(pane->viewport(), Qt::LeftButton, {}, point);
            selected << pane->SelectedRawText();
        }
        QVERIFY(selected[0].startsWith(PaneLine(&grouped, 5).text()));
        QCOMPARE(selected[0], selected[1]);
    }

    // The keys that delete to the end of the line, or the whole line, take one line.
    void line_keys_take_one_line_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("at");
        QTest::addColumn<QString>("expected");
        QTest::newRow("to the end of the line")
            << static_cast<int>(QKeySequence::DeleteEndOfLine) << 5
            << QStringLiteral("first\nsecond\nthird\nthe f\nfifth");
        QTest::newRow("the line break at its end")
            << static_cast<int>(QKeySequence::DeleteEndOfLine) << 15
            << QStringLiteral("first\nsecond\nthird\nthe fourth linefifth");
        QTest::newRow("the whole line") << static_cast<int>(QKeySequence::DeleteCompleteLine) << 5
                                        << QStringLiteral("first\nsecond\nthird\n\nfifth");
    }
    void line_keys_take_one_line() {
        QFETCH(int, key);
        QFETCH(int, at);
        QFETCH(QString, expected);
        const QList<QKeySequence> bindings =
            QKeySequence::keyBindings(static_cast<QKeySequence::StandardKey>(key));
        if (bindings.isEmpty())
            QSKIP("The platform binds no key to this command");
        RichPane pane;
        pane.SetText(std::string("first\nsecond\nthird\nthe fourth line\nfifth"));
        QVERIFY(pane.LinesGrouped());
        pane.show();
        pane.setFocus();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        QTextCursor cursor(pane.document());
        cursor.setPosition(PaneLine(&pane, 3).position() + at);
        pane.setTextCursor(cursor);
        QTest::keySequence(&pane, bindings.front());
        QCOMPARE(pane.RawText(), expected);
    }

    // Written as RTF, each line of a shared block is a paragraph of its own, as it would be from
    // a block of its own, and reads back as the same lines.
    void rtf_writes_each_line_as_a_paragraph() {
        RichPane pane;
        pane.SetText(std::string("alpha\nbeta {x}\n\ngamma"));
        QVERIFY(pane.LinesGrouped());
        QVERIFY(pane.document()->blockCount() < 4);
        const QByteArray rtf = WriteRtf(*pane.document(), pane.LinesGrouped());
        QVERIFY(!rtf.contains("\\line"));
        QTextDocument back;
        ReadRtf(rtf, back);
        QCOMPARE(back.blockCount(), 4);
        QString text = back.toRawText();
        text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        while (text.endsWith(QLatin1Char('\n')))
            text.chop(1);
        QCOMPARE(text, QStringLiteral("alpha\nbeta {x}\n\ngamma"));
    }
};

QTEST_MAIN(TestPaneLines)
#include "test_pane_lines.moc"
