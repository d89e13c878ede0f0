// Find, replace and Locate text over two real text panes: the selections each pane ends with,
// the texts the replacements leave, and the messages the user sees.

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextCursor>
#include <memory>

#include "gui/app/find_replace.h"
#include "gui/widgets/rich_pane.h"
#include "scripted_dialogs.h"

namespace {

// Sets the anchor first and then drags the caret with KeepAnchor, so the selection covers start up
// to, but not including, start + length and the caret sits at its end. A length of 0 leaves a bare
// caret at start. Positions are UTF-16 units, the unit of QTextCursor.
void Select(RichPane* pane, int start, int length) {
    QTextCursor cursor = pane->textCursor();
    cursor.setPosition(start);
    cursor.setPosition(start + length, QTextCursor::KeepAnchor);
    pane->setTextCursor(cursor);
}

// selectionStart is the smaller of anchor and caret, so the result does not depend on the
// direction of the selection. Without a selection it is the caret position, which lets tests check
// a bare caret too.
int SelStart(const RichPane* pane) {
    return pane->textCursor().selectionStart();
}
int SelLength(const RichPane* pane) {
    return pane->textCursor().selectionEnd() - pane->textCursor().selectionStart();
}

}  // namespace

// Qt Test runs init before and cleanup after each test slot, and for findInPane once per data row,
// so no text, selection or recorded message passes from one test to the next. A new private slot
// here becomes a test by itself; a name ending in _data supplies rows instead.
class TestFindReplace : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void findInPane_data();
    void findInPane();
    void findInPaneKeepsSelectionWithoutMatch();
    void findInBothPanes();
    void findDialogAndFindAgain();
    void replaceAllCountsBothPanes();
    void replaceOneSelectsNext();
    void replaceWithoutFurtherMatch();
    void replaceBackwardDoesNotLoop();
    void protectedSelectionIsNeverReplaced();
    void otherSelectionInProcessedPaneStays();
    void replaceDialogButtons();
    void dialogLabelsJumpToTheirFields();
    void locateSecondOfTwoSentences();
    void locateAcrossLines();
    void locateWithoutSelection();
    void locateNearTheStart();
    void emojiBeforeMatch();

  private:
    // Parent of both panes and the widget under which the tests look up the dialogs. It owns the
    // panes, so source_ and processed_ are plain pointers that must not be deleted on their own.
    std::unique_ptr<QWidget> owner_;
    RichPane* source_ = nullptr;
    RichPane* processed_ = nullptr;
    // The answer given to find_ through the callback set in init; true stops replacements in the
    // processed pane.
    bool protected_ = false;
    std::unique_ptr<FindReplace> find_;
    std::unique_ptr<ScriptedDialogs> dialogs_;
};

void TestFindReplace::init() {
    owner_ = std::make_unique<QWidget>();
    source_ = new RichPane(owner_.get());
    processed_ = new RichPane(owner_.get());
    protected_ = false;
    // The callback captures this and reads protected_ when it is called, so a test can switch the
    // protection after init has built find_.
    find_ = std::make_unique<FindReplace>(source_, processed_, owner_.get(),
                                          [this] { return protected_; });
    dialogs_ = std::make_unique<ScriptedDialogs>();
}

// find_ goes first because it was given pointers to the panes and the owner; resetting owner_ then
// deletes both panes as its children. source_ and processed_ dangle from here until the next init.
void TestFindReplace::cleanup() {
    find_.reset();
    owner_.reset();
    dialogs_.reset();
}

// Each row streams its values in the order and with the types of the columns declared here, and
// findInPane fetches them by column name. A new column therefore needs a value in every row.
void TestFindReplace::findInPane_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selLength");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("down");
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<bool>("wholeWord");
    QTest::addColumn<int>("expected");  // -1: no match

    // The expected value is the start of the match: "WORD" begins at 2 in "a WORD here".
    QTest::newRow("case ignored") << "a WORD here" << 0 << 0 << "word" << true << false << false
                                  << 2;
    QTest::newRow("case counts") << "a WORD here" << 0 << 0 << "word" << true << true << false
                                 << -1;
    // The first "cat" (3 to 5) has a letter before it and the second (7 to 9) has the letter "s"
    // after it, so neither is a whole word.
    QTest::newRow("not inside concat or cats")
        << "concat cats" << 0 << 0 << "cat" << true << false << true << -1;
    QTest::newRow("before a comma") << "x cat, y" << 0 << 0 << "cat" << true << false << true << 2;
    QTest::newRow("between parentheses")
        << "(cat)" << 0 << 0 << "cat" << true << false << true << 1;
    // "amp" stands at 3, right after the "&" at 2. As "&" counts as part of a word, a whole word
    // search does not stop inside an entity.
    QTest::newRow("ampersand is a letter")
        << "x &amp; y" << 0 << 0 << "amp" << true << false << true << -1;
    // With the caret at 0, a forward whole word search passes over the "cat" that starts right
    // there and takes the one at 8. The other forward rows have no match at the caret itself.
    QTest::newRow("whole word skips the word at the caret")
        << "cat and cat" << 0 << 0 << "cat" << true << false << true << 8;
    // The selection covers 3 to 5, so the search goes on from 5 and finds 6, not the selected
    // match again.
    QTest::newRow("forward starts after the selection")
        << "ab ab ab" << 3 << 2 << "ab" << true << false << false << 6;
    // A backward match must end at or before the selection start 6, which the one covering 3 to 5
    // does.
    QTest::newRow("backward ends at the selection start")
        << "ab ab ab" << 6 << 2 << "ab" << false << false << false << 3;
    // The caret at 4 is inside the match covering 3 to 5. That match would end past the caret, so
    // the one at 0 is taken.
    QTest::newRow("backward skips a match past the start")
        << "ab ab ab" << 4 << 0 << "ab" << false << false << false << 0;
    // The search does not wrap round to the end of the text.
    QTest::newRow("backward from the start finds nothing")
        << "ab ab ab" << 0 << 0 << "ab" << false << false << false << -1;
    // The paragraph end counts as one position: "one" is 0 to 2, the break 3, "two" 4 to 6, the
    // space 7 and "three" starts at 8.
    QTest::newRow("across a paragraph end")
        << "one\ntwo three" << 0 << 0 << "three" << true << false << false << 8;
    QTest::newRow("empty pattern") << "abc" << 0 << 0 << "" << true << false << false << -1;
    QTest::newRow("empty pane") << "" << 0 << 0 << "a" << true << false << false << -1;
}

// Runs one row: places the selection, searches once, then checks either the new selection or that
// the old one is untouched.
void TestFindReplace::findInPane() {
    QFETCH(QString, text);
    QFETCH(int, selStart);
    QFETCH(int, selLength);
    QFETCH(QString, pattern);
    QFETCH(bool, down);
    QFETCH(bool, matchCase);
    QFETCH(bool, wholeWord);
    QFETCH(int, expected);

    source_->SetText(text);
    Select(source_, selStart, selLength);
    // The options are filled by position: down, matchCase, wholeWord. All three are bool, so a
    // swapped order would compile without a complaint.
    const bool found = FindInPane(source_, pattern, {down, matchCase, wholeWord});
    QCOMPARE(found, expected >= 0);
    if (found) {
        QCOMPARE(SelStart(source_), expected);
        QCOMPARE(SelLength(source_), static_cast<int>(pattern.size()));
        // Compared without case because a row may find "WORD" with the pattern "word".
        QCOMPARE(source_->textCursor().selectedText().compare(pattern, Qt::CaseInsensitive), 0);
    } else {
        // A failed search must leave the user's selection exactly as it was.
        QCOMPARE(SelStart(source_), selStart);
        QCOMPARE(SelLength(source_), selLength);
    }
}

void TestFindReplace::findInPaneKeepsSelectionWithoutMatch() {
    source_->SetText(QStringLiteral("alpha beta"));
    Select(source_, 6, 2);
    QVERIFY(!FindInPane(source_, QStringLiteral("gamma"), {}));
    QCOMPARE(source_->textCursor().selectedText(), QStringLiteral("be"));
}

// One call searches each pane from its own selection, so the two panes advance independently.
void TestFindReplace::findInBothPanes() {
    source_->SetText(QStringLiteral("one cat two cat"));
    processed_->SetText(QStringLiteral("cat three"));
    find_->FindInBoth(QStringLiteral("cat"), {});
    QCOMPARE(SelStart(source_), 4);
    QCOMPARE(SelStart(processed_), 0);
    QCOMPARE(SelLength(processed_), 3);
    // The processed pane has no further match and keeps its selection; the source moves on.
    find_->FindInBoth(QStringLiteral("cat"), {});
    QCOMPARE(SelStart(source_), 12);
    QCOMPARE(SelStart(processed_), 0);
    QCOMPARE(SelLength(processed_), 3);
    // A miss in one pane is silent as long as the other pane has a match.
    QVERIFY(dialogs_->messages.isEmpty());
    // Both panes show their selection while unfocused.
    QCOMPARE(source_->palette().color(QPalette::Inactive, QPalette::Highlight),
             source_->palette().color(QPalette::Active, QPalette::Highlight));
}

void TestFindReplace::findDialogAndFindAgain() {
    source_->SetText(QStringLiteral("Word word WORD"));
    processed_->SetText(QStringLiteral("word"));
    find_->ShowFind();
    // The lookup goes by object name among the children of owner_, so renaming the dialog or its
    // fields breaks these tests. The dialog counts as visible although no test shows owner_, since
    // a dialog is a window of its own.
    auto* dialog = owner_->findChild<QDialog*>("FindDialog2");
    QVERIFY(dialog && dialog->isVisible());
    QVERIFY(!dialog->isModal());
    dialog->findChild<QLineEdit*>("FindText")->setText(QStringLiteral("WORD"));
    dialog->findChild<QCheckBox*>("MatchCase")->setChecked(true);
    QTest::mouseClick(dialog->findChild<QPushButton*>("FindNext"), Qt::LeftButton);
    // With case counted, "Word" at 0 and "word" at 5 are passed over.
    QCOMPARE(SelStart(source_), 10);
    QVERIFY(!processed_->textCursor().hasSelection());

    // Find again (F3) searches with the dialog's text and options, here backward.
    dialog->findChild<QCheckBox*>("MatchCase")->setChecked(false);
    dialog->findChild<QRadioButton*>("Up")->setChecked(true);
    find_->FindAgain();
    QCOMPARE(SelStart(source_), 5);
    // Starts from the match just selected at 5, so the next one backward is "Word" at 0.
    find_->FindAgain();
    QCOMPARE(SelStart(source_), 0);
}

void TestFindReplace::replaceAllCountsBothPanes() {
    source_->SetText(QStringLiteral("a x a y a"));
    processed_->SetText(QStringLiteral("a z a"));
    const int count = find_->Replace(QStringLiteral("a"), QStringLiteral("b"), {}, true);
    // Nothing is selected beforehand, so the three matches in the source and the two in the
    // processed pane add up to 5.
    QCOMPARE(count, 5);
    QCOMPARE(dialogs_->messages, QStringList{QStringLiteral("5 replacements")});
    QCOMPARE(source_->toPlainText(), QStringLiteral("b x b y b"));
    QCOMPARE(processed_->toPlainText(), QStringLiteral("b z b"));
}

void TestFindReplace::replaceOneSelectsNext() {
    source_->SetText(QStringLiteral("cat dog cat"));
    processed_->SetText(QStringLiteral("cat"));
    // Replace works on matches that are already selected, so this first selects the "cat" at 0 in
    // both panes.
    find_->FindInBoth(QStringLiteral("cat"), {});
    // Replace changes the match in both panes and selects the next one.
    QCOMPARE(find_->Replace(QStringLiteral("cat"), QStringLiteral("cow"), {}, false), 1);
    QCOMPARE(source_->toPlainText(), QStringLiteral("cow dog cat"));
    QCOMPARE(processed_->toPlainText(), QStringLiteral("cow"));
    QCOMPARE(SelStart(source_), 8);
    QCOMPARE(SelLength(source_), 3);
    // The processed pane has no further "cat", but the source has one at 8, so no message appears.
    QVERIFY(dialogs_->messages.isEmpty());
}

// The selected "x" is replaced and counted first; the search for the next one then fails in both
// panes, and that brings the message.
void TestFindReplace::replaceWithoutFurtherMatch() {
    source_->SetText(QStringLiteral("x"));
    processed_->SetText(QStringLiteral("y"));
    Select(source_, 0, 1);
    QCOMPARE(find_->Replace(QStringLiteral("x"), QStringLiteral("z"), {}, false), 1);
    QCOMPARE(source_->toPlainText(), QStringLiteral("z"));
    QCOMPARE(dialogs_->messages, QStringList{QStringLiteral("Cannot find \"x\".")});
}

void TestFindReplace::replaceBackwardDoesNotLoop() {
    // The replacement holds the search text; a backward Replace All still ends.
    source_->SetText(QStringLiteral("a a"));
    // A backward search from position 0 finds nothing, so the caret has to start at the end of the
    // text.
    QTextCursor end = source_->textCursor();
    end.movePosition(QTextCursor::End);
    source_->setTextCursor(end);
    const int count =
        find_->Replace(QStringLiteral("a"), QStringLiteral("aa"), {false, false, false}, true);
    // The "a" at 2 becomes "aa", giving "a aa"; the search must then go on before position 2,
    // where it finds the "a" at 0. Going on from behind the inserted text would match inside it
    // again and again.
    QCOMPARE(count, 2);
    QCOMPARE(source_->toPlainText(), QStringLiteral("aa aa"));
}

void TestFindReplace::protectedSelectionIsNeverReplaced() {
    processed_->SetText(QStringLiteral("a [mk] a"));
    protected_ = true;
    const int count = find_->Replace(QStringLiteral("a"), QStringLiteral("b"), {}, true);
    // The source is empty, so both matches are in the processed pane. They are counted although
    // the protection leaves the text as it was.
    QCOMPARE(count, 2);
    QCOMPARE(processed_->toPlainText(), QStringLiteral("a [mk] a"));
    protected_ = false;
    // The pass before has moved the selection. Without the caret back at 0, the forward search
    // would miss the matches behind it.
    Select(processed_, 0, 0);
    find_->Replace(QStringLiteral("a"), QStringLiteral("b"), {}, true);
    QCOMPARE(processed_->toPlainText(), QStringLiteral("b [mk] b"));
}

void TestFindReplace::otherSelectionInProcessedPaneStays() {
    // A selection of some other text in the processed pane is not overwritten.
    source_->SetText(QStringLiteral("one"));
    processed_->SetText(QStringLiteral("keep this"));
    Select(source_, 0, 3);
    // "keep" is selected but is not the search text, so Replace must leave it alone while it
    // changes the selected "one" in the source.
    Select(processed_, 0, 4);
    find_->Replace(QStringLiteral("one"), QStringLiteral("two"), {}, false);
    QCOMPARE(source_->toPlainText(), QStringLiteral("two"));
    QCOMPARE(processed_->toPlainText(), QStringLiteral("keep this"));
}

void TestFindReplace::replaceDialogButtons() {
    source_->SetText(QStringLiteral("red, red and red"));
    processed_->SetText(QStringLiteral("red"));
    Select(source_, 5, 3);
    find_->ShowReplace();
    // Search and replace puts the source caret at the start of its text.
    QCOMPARE(SelStart(source_), 0);
    QVERIFY(!source_->textCursor().hasSelection());
    auto* dialog = owner_->findChild<QDialog*>("ReplaceDialog1");
    QVERIFY(dialog && dialog->isVisible());
    dialog->findChild<QLineEdit*>("FindText")->setText(QStringLiteral("red"));
    dialog->findChild<QLineEdit*>("ReplaceText")->setText(QStringLiteral("blue"));
    QTest::mouseClick(dialog->findChild<QPushButton*>("FindNext"), Qt::LeftButton);
    // The search starts from the caret that ShowReplace moved to 0. From the earlier selection, 5
    // to 8, it would have found the "red" at 13.
    QCOMPARE(SelStart(source_), 0);
    QTest::mouseClick(dialog->findChild<QPushButton*>("ReplaceAll"), Qt::LeftButton);
    QCOMPARE(source_->toPlainText(), QStringLiteral("blue, blue and blue"));
    QCOMPARE(processed_->toPlainText(), QStringLiteral("blue"));
    // Find Next has selected "red" in both panes, and replacing that pair counts once, as in
    // replaceOneSelectsNext. With the two further matches in the source that makes 3, although
    // four words change.
    QCOMPARE(dialogs_->messages, QStringList{QStringLiteral("3 replacements")});
}

// Alt and a label's letter puts the caret in the field beside it; a label without a buddy would
// show its "&" as it is written.
void TestFindReplace::dialogLabelsJumpToTheirFields() {
    find_->ShowFind();
    find_->ShowReplace();
    // Both dialogs have a field named "FindText", so each row names its dialog and the lookup
    // stays inside it.
    const struct {
        const char* dialog;
        const char* label;
        const char* field;
    } rows[] = {{"FindDialog2", "Fi&nd what:", "FindText"},
                {"ReplaceDialog1", "Fi&nd what:", "FindText"},
                {"ReplaceDialog1", "Re&place with:", "ReplaceText"}};
    for (const auto& row : rows) {
        auto* dialog = owner_->findChild<QDialog*>(row.dialog);
        QVERIFY(dialog);
        QLabel* label = nullptr;
        // The label is found by its text with the "&" in place, so changing a label's wording or
        // shortcut letter means changing its row too.
        for (QLabel* l : dialog->findChildren<QLabel*>())
            if (l->text() == QLatin1String(row.label))
                label = l;
        QVERIFY2(label, row.label);
        QCOMPARE(label->buddy(), dialog->findChild<QLineEdit*>(row.field));
    }
}

// The same sentence occurs twice in each pane, so the words alone cannot tell which one is meant.
// Locate has to use the text around the selection, which the source holds with tags in between.
void TestFindReplace::locateSecondOfTwoSentences() {
    source_->SetText(
        QStringLiteral("<p>Alpha beta gamma.</p><p>Same words here.</p><p>Delta epsilon zeta.</p>"
                       "<p>Same words here.</p>"));
    processed_->SetText(QStringLiteral(
        "Alpha beta gamma.\nSame words here.\nDelta epsilon zeta.\nSame words here."));
    const QString processedText = processed_->toPlainText();
    const int second = static_cast<int>(processedText.lastIndexOf(QStringLiteral("Same")));
    // 15 units cover "Same words here" without the full stop.
    Select(processed_, second, 15);
    find_->LocateText();

    const QString sourceText = source_->toPlainText();
    QCOMPARE(SelStart(source_), static_cast<int>(sourceText.lastIndexOf(QStringLiteral("Same"))));
    QCOMPARE(source_->textCursor().selectedText(), QStringLiteral("Same words here"));
    // The processed pane keeps its selection.
    QCOMPARE(SelStart(processed_), second);
    QCOMPARE(SelLength(processed_), 15);
}

// A selection over a line break is found in the source, whose lines the pane groups into its
// blocks elsewhere than the processed pane does.
void TestFindReplace::locateAcrossLines() {
    // The filler is in the source alone, so the passage lies at very different positions in the
    // two panes.
    QString source;
    for (int i = 0; i < 100; ++i)
        source += QStringLiteral("<p>filler %1</p>\n").arg(i);
    // A line too long to share a block: the line break before it ends a block in the source.
    source += QStringLiteral("<p>Alpha beta\ngamma delta") +
              QString(2 * RichPane::kGroupUnits, QLatin1Char('z')) + QStringLiteral("</p>\n");
    source_->SetText(source);
    processed_->SetText(QStringLiteral("x\nAlpha beta\ngamma delta\n"));
    // A precondition: unless both panes group their lines, the test would not cover blocks that
    // end at different places.
    QVERIFY(source_->LinesGrouped() && processed_->LinesGrouped());
    const int at = static_cast<int>(processed_->RawText().indexOf(QStringLiteral("beta")));
    // The 10 units are "beta" (4), the line break (1) and "gamma" (5).
    Select(processed_, at, 10);
    // SelectedRawText gives the break as "\n", whereas QTextCursor::selectedText would put a
    // Unicode separator in its place.
    QCOMPARE(processed_->SelectedRawText(), QStringLiteral("beta\ngamma"));
    find_->LocateText();
    QCOMPARE(source_->SelectedRawText(), QStringLiteral("beta\ngamma"));
    // The position equals the index in the string passed to SetText, so grouping lines must not
    // shift positions.
    QCOMPARE(SelStart(source_), static_cast<int>(source.indexOf(QStringLiteral("beta\ngamma"))));
}

void TestFindReplace::locateWithoutSelection() {
    processed_->SetText(QStringLiteral("text"));
    find_->LocateText();
    // The message is compared word for word, so a change to its wording must be made here as well.
    QCOMPARE(dialogs_->messages, QStringList{QStringLiteral("There is not text selected")});
}

void TestFindReplace::locateNearTheStart() {
    // A selection within the first characters has a short context; the first occurrence wins.
    source_->SetText(QStringLiteral("<b>Hi</b> there, Hi"));
    processed_->SetText(QStringLiteral("Hi there"));
    Select(processed_, 0, 2);
    find_->LocateText();
    // "Hi" stands at 3, behind "<b>", and again at 17. The selection starts at 0, so no text
    // before it helps to choose.
    QCOMPARE(SelStart(source_), 3);
    QCOMPARE(source_->textCursor().selectedText(), QStringLiteral("Hi"));
}

void TestFindReplace::emojiBeforeMatch() {
    // Characters outside the Basic Multilingual Plane are one position for the search and two
    // for the pane; the selection must still cover exactly the match.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    // The first "cat" is the 7th character, index 6, but two emoji before it take one extra unit
    // each, so the pane has it at 8. The second has index 12 and three emoji before it, which
    // gives 15.
    source_->SetText(emoji + QStringLiteral(" é ") + emoji + QStringLiteral(" cat ") + emoji +
                     QStringLiteral(" cat"));
    QVERIFY(FindInPane(source_, QStringLiteral("cat"), {}));
    QCOMPARE(source_->textCursor().selectedText(), QStringLiteral("cat"));
    QCOMPARE(SelStart(source_), 8);
    QVERIFY(FindInPane(source_, QStringLiteral("cat"), {}));
    QCOMPARE(SelStart(source_), 15);
    // Going backward needs the same conversion for the start of the search and for the match.
    QVERIFY(FindInPane(source_, QStringLiteral("cat"), {false, false, false}));
    QCOMPARE(SelStart(source_), 8);

    // An emoji in the search text itself.
    QVERIFY(FindInPane(source_, emoji + QStringLiteral(" cat"), {}));
    // The search goes on from the end of the "cat" at 8, so the emoji at 5 is behind it and the
    // one at 12 is found.
    QCOMPARE(SelStart(source_), 12);
    // Two units for the emoji and four for " cat".
    QCOMPARE(SelLength(source_), 6);

    // Locate text across emoji in both panes.
    processed_->SetText(emoji + QStringLiteral(" one cat ") + emoji + QStringLiteral(" two cat"));
    source_->SetText(QStringLiteral("<i>") + emoji + QStringLiteral(" one cat</i> ") + emoji +
                     QStringLiteral(" <b>two</b> cat"));
    // toPlainText is indexed in UTF-16 units like the cursor, so the index can be used as a pane
    // position without conversion.
    const int last = static_cast<int>(processed_->toPlainText().lastIndexOf(QStringLiteral("cat")));
    Select(processed_, last, 3);
    find_->LocateText();
    QCOMPARE(source_->textCursor().selectedText(), QStringLiteral("cat"));
    // "cat" occurs twice in the source too, and the tags around "two" interrupt the text before
    // the second one; Locate must still choose the last.
    QCOMPARE(SelStart(source_),
             static_cast<int>(source_->toPlainText().lastIndexOf(QStringLiteral("cat"))));
}

// Creates the QApplication that the widgets need and runs the slots. The moc file has to be
// included below because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(TestFindReplace)
#include "test_find_replace.moc"
