// The lines of a text pane whose short lines go into shared blocks and whose long lines are
// broken softly at spaces: the text reads back as it went in by every road, the scroll bar counts
// lines, a line separator of the page's own is kept, the keys and clicks that work on a line take
// one line and not a block, and editing beside a soft break edits the space it stands for.

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <memory>
#include <string>

#include "gui/widgets/rich_pane.h"
#include "gui/widgets/rtf_reader.h"
#include "gui/widgets/rtf_writer.h"
#include "pane_lines.h"
#include "scripted_dialogs.h"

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

// One line of words, the text of a page written on one line.
QString LongLine(int words) {
    QString line;
    for (int i = 0; i < words; ++i)
        line += QStringLiteral("w%1 ").arg(i, 5, 10, QLatin1Char('0'));
    line.chop(1);
    return line;
}

// Puts text into pane by one road: SetText from UTF-8 or UTF-16, or three runs in two colours
// cut at the bytes first and second, set at once or filled in slices; false if a filling never
// ends.
bool FillByRoad(RichPane& pane, const QString& road, const QString& text, std::size_t first,
                std::size_t second) {
    const std::string utf8 = text.toStdString();
    if (road == QLatin1String("utf8")) {
        pane.SetText(utf8);
        return true;
    }
    if (road == QLatin1String("utf16")) {
        pane.SetText(text);
        return true;
    }
    const std::string_view all(utf8);
    std::vector<RichPane::ColouredRun> runs{{all.substr(0, first), QColor(Qt::blue)},
                                            {all.substr(first, second - first), QColor()},
                                            {all.substr(second), QColor(Qt::red)}};
    if (road == QLatin1String("runs")) {
        pane.SetColouredRuns(runs);
        return true;
    }
    bool done = false;
    pane.FillInSlices(nullptr, runs, false, [&] { done = true; });
    return QTest::qWaitFor([&] { return done; }, 20000);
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
        // Three runs in two colours, cut inside lines and at a line break.
        const std::size_t cut = utf8.find('\n', utf8.size() / 2) + 1;
        QVERIFY(FillByRoad(pane, road, text, 1000, cut));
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

    // A long line goes into short blocks, each broken at a space, by every road; the text, a
    // selection of it and what is copied from it read back with the spaces where they were,
    // and the lines written whole as RTF are the lines of the text.
    void soft_breaks_read_back_by_every_road_data() { lines_read_back_by_every_road_data(); }
    void soft_breaks_read_back_by_every_road() {
        QFETCH(QString, road);
        const QString text = ShortLines(50) + QLatin1Char('\n') + LongLine(20000) +
                             QLatin1Char('\n') + ShortLines(50) + QLatin1Char('\n') +
                             QString(3 * RichPane::kSoftBreakUnits, QLatin1Char('z'));
        const std::string utf8 = text.toStdString();
        RichPane pane;
        // Runs cut inside the long line, one of them a few characters long.
        const std::size_t start = utf8.find('w');
        QVERIFY(FillByRoad(pane, road, text, start + 5000, start + 5003));
        QVERIFY(pane.HoldsSoftBreaks());
        QCOMPARE(pane.RawText(), text);
        QCOMPARE(QString::fromStdString(pane.Utf8Text()), text);
        // Every block is short but the last, a line without a space, which cannot be broken.
        const QTextDocument* doc = pane.document();
        QVERIFY(doc->blockCount() > 20000 * 7 / RichPane::kSoftBreakUnits);
        for (QTextBlock block = doc->begin(); block != doc->lastBlock(); block = block.next())
            QVERIFY2(block.length() <= RichPane::kSoftBreakUnits + 8, qPrintable(block.text()));
        QCOMPARE(doc->lastBlock().length() - 1, 3 * RichPane::kSoftBreakUnits);

        const std::vector<int> breaks = pane.SoftBreakPositions();
        QVERIFY(!breaks.empty());
        for (const int at : breaks)
            QCOMPARE(text[at], QLatin1Char(' '));
        QTextCursor selection(pane.document());
        selection.setPosition(breaks[1] - 10);
        selection.setPosition(breaks[2] + 10, QTextCursor::KeepAnchor);
        pane.setTextCursor(selection);
        const QString expected = text.sliced(breaks[1] - 10, breaks[2] - breaks[1] + 20);
        QCOMPARE(pane.SelectedRawText(), expected);
        QCOMPARE(pane.RawTextOf(breaks[1] - 10, breaks[2] + 10), expected);
        pane.copy();
        QCOMPARE(QApplication::clipboard()->text(), expected);

        std::unique_ptr<QTextDocument> copy;
        const QByteArray rtf = WriteRtf(pane.WholeLines(copy), pane.LinesGrouped());
        QTextDocument back;
        ReadRtf(rtf, back);
        QString written = back.toRawText();
        written.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        while (written.endsWith(QLatin1Char('\n')))
            written.chop(1);
        QCOMPARE(written, text);
        QCOMPARE(pane.RawText(), text);  // the pane itself is as it was
    }

    // While a page on one line goes in slice by slice, the pane paints the parts of it that are
    // in when it can break the line softly, and waits for the whole line when it cannot.
    void a_line_going_in_is_painted_when_it_breaks_softly_data() {
        QTest::addColumn<bool>("spaces");
        QTest::newRow("with spaces") << true;
        QTest::newRow("without a space") << false;
    }
    void a_line_going_in_is_painted_when_it_breaks_softly() {
        QFETCH(bool, spaces);
        std::string line = LongLine(static_cast<int>(3 * RichPane::kSliceBytes / 6)).toStdString();
        if (!spaces)
            std::replace(line.begin(), line.end(), ' ', '-');
        RichPane pane;
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        bool done = false;
        pane.FillInSlices(nullptr, {{line, QColor()}}, true, [&] { done = true; });
        QVERIFY(pane.Filling());
        QCOMPARE(pane.viewport()->updatesEnabled(), spaces);
        QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
        QVERIFY(pane.viewport()->updatesEnabled());
        QCOMPARE(pane.RawText(), QString::fromStdString(line));
    }

    // Editing beside a soft break edits the space it stands for, and an undo gives it back; a
    // line break typed there, even into a part of the line that the user emptied, is a line
    // break and not a space.
    void editing_beside_a_soft_break_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("offset");        // from the soft break
        QTest::addColumn<QString>("replaced");  // what the soft break's space became
        QTest::newRow("Backspace after it") << int(Qt::Key_Backspace) << 1 << QString();
        QTest::newRow("Delete before it") << int(Qt::Key_Delete) << 0 << QString();
        QTest::newRow("Enter after it") << int(Qt::Key_Return) << 1 << QStringLiteral(" \n");
        QTest::newRow("Enter before it") << int(Qt::Key_Return) << 0 << QStringLiteral("\n ");
        QTest::newRow("a letter after it") << int(Qt::Key_X) << 1 << QStringLiteral(" x");
    }
    void editing_beside_a_soft_break() {
        QFETCH(int, key);
        QFETCH(int, offset);
        QFETCH(QString, replaced);
        const QString text = QStringLiteral("top\n") + LongLine(3000) + QStringLiteral("\nend");
        RichPane pane;
        pane.SetText(text.toStdString());
        pane.show();
        pane.setFocus();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        const int at = pane.SoftBreakPositions().front();
        QTextCursor cursor(pane.document());
        cursor.setPosition(at + offset);
        pane.setTextCursor(cursor);
        QTest::keyClick(&pane, static_cast<Qt::Key>(key), {});
        QCOMPARE(pane.RawText(), text.left(at) + replaced + text.sliced(at + 1));
        pane.undo();
        QCOMPARE(pane.RawText(), text);
        pane.redo();
        QCOMPARE(pane.RawText(), text.left(at) + replaced + text.sliced(at + 1));
    }
    void a_line_break_typed_into_an_emptied_part_is_a_line_break() {
        const QString text = LongLine(3000);
        RichPane pane;
        pane.SetText(text.toStdString());
        pane.show();
        pane.setFocus();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        const std::vector<int> breaks = pane.SoftBreakPositions();
        QVERIFY(breaks.size() >= 2);
        // The text between two soft breaks goes, then a word and a line break are typed there.
        QTextCursor part(pane.document());
        part.setPosition(breaks[0] + 1);
        part.setPosition(breaks[1], QTextCursor::KeepAnchor);
        pane.setTextCursor(part);
        QTest::keyClick(&pane, Qt::Key_Delete);
        QTest::keyClicks(&pane, QStringLiteral("ab"));
        QTest::keyClick(&pane, Qt::Key_Return);
        QTest::keyClicks(&pane, QStringLiteral("cd"));
        QCOMPARE(pane.RawText(),
                 text.left(breaks[0] + 1) + QStringLiteral("ab\ncd") + text.sliced(breaks[1]));
    }

    // A triple click and the keys that take a line take the whole long line, across its soft
    // breaks; a marker line beside it stays protected, and a soft break is no line break that
    // could keep it apart.
    void a_long_line_is_one_line_for_the_line_keys_and_the_protection() {
        const QString longLine = LongLine(3000);
        const QString text = QStringLiteral("top\nMARKER\n") + longLine + QStringLiteral("\nend");
        RichPane pane;
        pane.SetText(text.toStdString());
        pane.resize(600, 400);
        pane.show();
        pane.setFocus();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        ScriptedDialogs dialogs;
        const PaneLine marker = LineWithText(&pane, QStringLiteral("MARKER"));
        pane.ProtectRange(marker.position(), marker.length() - 1);
        const int lineStart = PaneLine(&pane, 2).position();
        const int lineEnd = lineStart + static_cast<int>(longLine.size());
        const int middle = pane.SoftBreakPositions()[1] + 3;
        QCOMPARE(pane.LineStart(middle), lineStart);
        QCOMPARE(pane.LineEnd(middle), lineEnd);
        // Joining the long line to the marker is refused, through any of its soft breaks.
        QVERIFY(pane.EditTouchesProtected(lineStart - 1, lineStart, QString()));
        QVERIFY(!pane.EditTouchesProtected(lineStart, middle, QString()));
        QVERIFY(pane.ProtectedTextIntact());

        QTextCursor at(pane.document());
        at.setPosition(middle);
        pane.setTextCursor(at);
        pane.ensureCursorVisible();
        const QPoint point = pane.cursorRect(at).center();
        QTest::mouseDClick(pane.viewport(), Qt::LeftButton, {}, point);
        QTest::mousePress(pane.viewport(), Qt::LeftButton, {}, point);
        QTest::mouseRelease(pane.viewport(), Qt::LeftButton, {}, point);
        QVERIFY(pane.SelectedRawText().startsWith(longLine));

        const QList<QKeySequence> bindings =
            QKeySequence::keyBindings(QKeySequence::DeleteEndOfLine);
        if (bindings.isEmpty())
            QSKIP("The platform binds no key to this command");
        at.setPosition(middle);
        pane.setTextCursor(at);
        QTest::keySequence(&pane, bindings.front());
        QVERIFY2(dialogs.messages.isEmpty(), qPrintable(dialogs.messages.join('|')));
        QCOMPARE(pane.RawText(), text.left(middle) + text.sliced(lineEnd));
    }

    // The line keys take one line of a shared block, and a marker line further down that block
    // is not in their way.
    void line_keys_beside_a_marker_in_the_same_block() {
        const QList<QKeySequence> bindings =
            QKeySequence::keyBindings(QKeySequence::DeleteEndOfLine);
        if (bindings.isEmpty())
            QSKIP("The platform binds no key to this command");
        RichPane pane;
        pane.SetText(std::string("first\nsecond\nMARKER\nfourth"));
        QVERIFY(pane.LinesGrouped());
        pane.show();
        pane.setFocus();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        ScriptedDialogs dialogs;
        const PaneLine marker = LineWithText(&pane, QStringLiteral("MARKER"));
        QCOMPARE(pane.document()->findBlock(marker.position()).position(), 0);
        pane.ProtectRange(marker.position(), marker.length() - 1);
        QTextCursor cursor(pane.document());
        cursor.setPosition(2);
        pane.setTextCursor(cursor);
        QTest::keySequence(&pane, bindings.front());
        QVERIFY2(dialogs.messages.isEmpty(), qPrintable(dialogs.messages.join('|')));
        QCOMPARE(pane.RawText(), QStringLiteral("fi\nsecond\nMARKER\nfourth"));
    }

    // A pane that the user emptied gets its lines back by an undo, read as lines.
    void lines_of_an_emptied_pane_come_back_by_an_undo() {
        const QString text = ShortLines(300) + QLatin1Char('\n') + LongLine(3000);
        RichPane pane;
        pane.SetText(text.toStdString());
        pane.show();
        pane.setFocus();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        pane.selectAll();
        QTest::keyClick(&pane, Qt::Key_Delete);
        QVERIFY(pane.document()->isEmpty());
        pane.undo();
        QCOMPARE(pane.RawText(), text);
        QCOMPARE(QString::fromStdString(pane.Utf8Text()), text);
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
