// Dragging text of the processed pane with the mouse, dropped back onto the pane: a move that
// takes a marker line away, or that lands on one, is refused with "This line is protected" like
// every other edit, while moves of the section's own lines work and keep the count. The drops
// are the drag events Qt delivers to the pane's viewport, with the data the pane gives a drag.

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <cstdint>
#include <memory>

#include "gui/app/app_state.h"
#include "gui/app/form1.h"
#include "gui/app/quillet_application.h"
#include "gui/widgets/rich_pane.h"
#include "pane_lines.h"
#include "scripted_dialogs.h"

namespace {

const char* kShopPage =
    "<html><head><title>Shop</title></head><body>\n"
    "<p>Welcome to our shop. We sell apples and pears.</p>\n"
    "<p>Open daily from nine.</p>\n"
    "</body></html>\n";

const QString kBeginText = QStringLiteral("------------------BEGIN TEXT------------------------");
const QString kEndText = QStringLiteral("------------------END TEXT--------------------------");
const QString kOpenLine = QStringLiteral("Open daily from nine.");

TForm1* Form1() {
    return static_cast<TForm1*>(App().form1);
}

// Where a drop lands in the viewport: below the last line, or on a position of the text.
QPoint PointBelowText(QPlainTextEdit* pane) {
    return QPoint(4, pane->viewport()->height() - 4);
}
QPoint PointAt(QPlainTextEdit* pane, int position) {
    QTextCursor c(pane->document());
    c.setPosition(position);
    return pane->cursorRect(c).center();
}

}  // namespace

class TestMarkerDrag : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<ScriptedDialogs> dialogs_;
    QString oldCurrent_;

    // Drags [from, to) of the pane as the mouse would: the pane gives the drag its data, the
    // drag enters the viewport, moves over it and drops at point.
    void Drag(RichPane* pane, int from, int to, QPoint point, Qt::DropAction action) {
        QTextCursor c(pane->document());
        c.setPosition(from);
        c.setPosition(to, QTextCursor::KeepAnchor);
        pane->setTextCursor(c);
        // copy() hands the clipboard the same data the pane gives a drag.
        pane->copy();
        const QMimeData* data = QApplication::clipboard()->mimeData();
        QVERIFY(data);
        QWidget* viewport = pane->viewport();
        const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
        QDragEnterEvent enter(point, actions, data, Qt::LeftButton, Qt::NoModifier);
        enter.setDropAction(action);
        QApplication::sendEvent(viewport, &enter);
        QDragMoveEvent over(point, actions, data, Qt::LeftButton, Qt::NoModifier);
        over.setDropAction(action);
        QApplication::sendEvent(viewport, &over);
        QDropEvent drop(QPointF(point), actions, data, Qt::LeftButton, Qt::NoModifier);
        drop.setDropAction(action);
        QApplication::sendEvent(viewport, &drop);
    }

  private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        QVERIFY(QFile::copy(QStringLiteral(QUILLET_TEMPLATE), dir_->filePath("config.ql1")));
        qputenv("QUILLET_INI", dir_->filePath(QStringLiteral("quillet.ini")).toLocal8Bit());
        oldCurrent_ = QDir::currentPath();
        QDir::setCurrent(dir_->path());
        dialogs_ = std::make_unique<ScriptedDialogs>();
        QVERIFY(StartQuillet({60000, 60000}));
        QFile page(dir_->filePath(QStringLiteral("shop.htm")));
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write(kShopPage);
        page.close();
        dialogs_->openAnswers.push_back({page.fileName(), 1});
        Form1()->Abrir1->trigger();
        Form1()->show();
        Form1()->Procesar->click();
        QVERIFY(QTest::qWaitForWindowExposed(Form1()));
    }
    void cleanup() {
        EndQuillet();
        dialogs_.reset();
        QDir::setCurrent(oldCurrent_);
        dir_.reset();
    }

    void refused_moves_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("where");
        QTest::newRow("whole BEGIN TEXT line below the text") << "begin line"
                                                              << "below";
        QTest::newRow("BEGIN TEXT without its line break below the text") << "begin"
                                                                          << "below";
        QTest::newRow("whole END TEXT line to the top of the text") << "end line"
                                                                    << "top";
        QTest::newRow("line break after BEGIN TEXT below the text") << "break"
                                                                    << "below";
        QTest::newRow("a text line into the middle of a marker") << "open line"
                                                                 << "marker";
    }
    void refused_moves() {
        QFETCH(QString, what);
        QFETCH(QString, where);
        RichPane* pane = Form1()->RichEdit2;
        Form1()->Contar->click();
        const std::int64_t words = App().state.countResult.textWords;
        QVERIFY(words > 0);
        const QString before = pane->toPlainText();
        const PaneLine begin = LineWithText(pane, kBeginText);
        const PaneLine end = LineWithText(pane, kEndText);
        const PaneLine open = LineWithText(pane, kOpenLine);
        QVERIFY(begin.isValid() && end.isValid() && open.isValid());

        int from = 0;
        int to = 0;
        if (what == QLatin1String("begin line")) {
            from = begin.position();
            to = begin.position() + begin.length();
        } else if (what == QLatin1String("begin")) {
            from = begin.position();
            to = begin.position() + begin.length() - 1;
        } else if (what == QLatin1String("end line")) {
            from = end.position();
            to = end.position() + end.length();
        } else if (what == QLatin1String("break")) {
            from = begin.position() + begin.length() - 1;
            to = from + 1;
        } else {
            from = open.position();
            to = open.position() + open.length();
        }
        QPoint point = PointBelowText(pane);
        if (where == QLatin1String("top"))
            point = PointAt(pane, begin.next().position());
        else if (where == QLatin1String("marker"))
            point = PointAt(pane, end.position() + 20);

        Drag(pane, from, to, point, Qt::MoveAction);

        QCOMPARE(dialogs_->messages, QStringList{QStringLiteral("This line is protected")});
        QCOMPARE(pane->toPlainText(), before);
        QVERIFY(pane->ProtectedTextIntact());
        Form1()->Contar->click();
        QCOMPARE(App().state.countResult.textWords, words);
    }

    void a_text_line_moves_inside_its_section() {
        RichPane* pane = Form1()->RichEdit2;
        Form1()->Contar->click();
        const std::int64_t words = App().state.countResult.textWords;
        const PaneLine begin = LineWithText(pane, kBeginText);
        const PaneLine open = LineWithText(pane, kOpenLine);
        QVERIFY(begin.isValid() && open.isValid());
        QVERIFY(begin.next() != open);

        // The line with its line break goes to the start of the section's first line.
        Drag(pane, open.position(), open.position() + open.length(),
             PointAt(pane, begin.next().position()), Qt::MoveAction);

        QVERIFY2(dialogs_->messages.isEmpty(), qPrintable(dialogs_->messages.join('|')));
        QCOMPARE(LineWithText(pane, kBeginText).next().text(), kOpenLine);
        QCOMPARE(pane->toPlainText().count(kOpenLine), 1);
        QVERIFY(pane->ProtectedTextIntact());
        Form1()->Contar->click();
        QCOMPARE(App().state.countResult.textWords, words);
    }

    void a_marker_line_copied_elsewhere_stays_in_place() {
        RichPane* pane = Form1()->RichEdit2;
        const PaneLine begin = LineWithText(pane, kBeginText);
        QVERIFY(begin.isValid());
        const int beginBlock = begin.number();
        Drag(pane, begin.position(), begin.position() + begin.length(), PointBelowText(pane),
             Qt::CopyAction);
        // A copy takes nothing away: the marker stays where it was and is protected still.
        QVERIFY2(dialogs_->messages.isEmpty(), qPrintable(dialogs_->messages.join('|')));
        QCOMPARE(LineWithText(pane, kBeginText).number(), beginBlock);
        QCOMPARE(pane->toPlainText().count(kBeginText), 2);
        QVERIFY(pane->ProtectedTextIntact());
    }

    void a_press_inside_a_protected_selection_keeps_it_until_release() {
        // The pane runs the drag of such a selection itself; on this platform the drag ends at
        // once, and the selection is neither moved nor lost before the button is let go.
        RichPane* pane = Form1()->RichEdit2;
        const QString before = pane->toPlainText();
        const PaneLine begin = LineWithText(pane, kBeginText);
        QTextCursor c(pane->document());
        c.setPosition(begin.position());
        c.setPosition(begin.position() + begin.length(), QTextCursor::KeepAnchor);
        pane->setTextCursor(c);
        const QPoint inside = PointAt(pane, begin.position() + 10);
        QTest::mousePress(pane->viewport(), Qt::LeftButton, Qt::NoModifier, inside);
        QCOMPARE(pane->textCursor().selectionStart(), begin.position());
        QMouseEvent move(QEvent::MouseMove, QPointF(inside + QPoint(0, 60)),
                         pane->viewport()->mapToGlobal(QPointF(inside + QPoint(0, 60))),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(pane->viewport(), &move);
        QCOMPARE(pane->toPlainText(), before);
        QCOMPARE(pane->textCursor().selectionStart(), begin.position());
        QCOMPARE(pane->textCursor().selectionEnd(), begin.position() + begin.length());
        QTest::mouseRelease(pane->viewport(), Qt::LeftButton, Qt::NoModifier,
                            inside + QPoint(0, 60));
        QCOMPARE(pane->toPlainText(), before);
        QVERIFY(pane->ProtectedTextIntact());
    }
};

QTEST_MAIN(TestMarkerDrag)
#include "test_marker_drag.moc"
