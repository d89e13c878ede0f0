// Every window and dialog of the program at its own size and larger: no caption is cut (no
// visible label, button or check box is smaller than its size hint, none reaches past its
// parent), no two visible controls side by side overlap, and no window is wider or taller than
// the screen. The offscreen screen is set to 1280 x 800, a common laptop screen.

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QScreen>
#include <QSizeGrip>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "gui/app/app_state.h"
#include "gui/app/form1.h"
#include "gui/app/quillet_application.h"
#include "gui/count/form3.h"
#include "gui/summary/form4.h"
#include "scripted_dialogs.h"

namespace {

// Controls whose insides are Qt's own: they are checked as a whole, not walked into.
bool IsLeafControl(const QWidget* w) {
    return qobject_cast<const QAbstractScrollArea*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLabel*>(w) ||
           qobject_cast<const QMenuBar*>(w) || qobject_cast<const QProgressBar*>(w) ||
           qobject_cast<const QTabBar*>(w);
}

// The object name comes first, the class name where that is empty, and then the caption in quotes,
// so that a fault can be traced to one control. A label named Label2 that reads "42 Chars per
// line" becomes: Label2 "42 Chars per line".
QString NameOf(const QWidget* w) {
    QString name = w->objectName();
    if (name.isEmpty())
        name = QString::fromLatin1(w->metaObject()->className());
    if (const auto* label = qobject_cast<const QLabel*>(w))
        name += QStringLiteral(" \"") + label->text() + QLatin1Char('"');
    else if (const auto* button = qobject_cast<const QAbstractButton*>(w))
        name += QStringLiteral(" \"") + button->text() + QLatin1Char('"');
    return name;
}

// The faults of one container and everything inside it, one line each.
void CollectFaults(const QWidget* parent, QStringList& faults) {
    // Only this container's direct children are gathered. Their geometries share one coordinate
    // system, which the overlap test below needs.
    QList<const QWidget*> shown;
    for (const QObject* child : parent->children()) {
        const auto* w = qobject_cast<const QWidget*>(child);
        // A child dialog is a window of its own with a position on the screen, so it can't be
        // measured against its parent. Visibility is asked relative to the parent, which leaves
        // out controls hidden on purpose. A size grip is skipped because it may lie over other
        // controls in the corner.
        if (!w || w->isWindow() || !w->isVisibleTo(parent) || qobject_cast<const QSizeGrip*>(w))
            continue;
        shown << w;
    }
    for (const QWidget* w : shown) {
        const QSize hint = w->sizeHint();
        const auto* label = qobject_cast<const QLabel*>(w);
        // A label that shows a picture or scales its contents has no caption to cut, so its size
        // hint is not held against it.
        const bool caption = (label && !label->hasScaledContents() && label->pixmap().isNull()) ||
                             qobject_cast<const QAbstractButton*>(w);
        if (caption && hint.isValid()) {
            const bool wraps = label && label->wordWrap();
            // A wrapping label may be narrower than its hint as long as it is tall enough for the
            // lines it breaks into at its present width. Other captions need the full hint both
            // ways: one 100 pixels wide with a hint of 120 by 16 is a fault.
            const int height = wraps ? label->heightForWidth(w->width()) : hint.height();
            if ((!wraps && w->width() < hint.width()) || w->height() < height) {
                faults << QStringLiteral("%1 is %2x%3, needs %4x%5")
                              .arg(NameOf(w))
                              .arg(w->width())
                              .arg(w->height())
                              .arg(wraps ? w->width() : hint.width())
                              .arg(height);
            }
        }
        // Both rectangles are in the parent's coordinates, with the parent's own starting at 0,0,
        // so a negative position counts as reaching past it too.
        if (!parent->rect().contains(w->geometry())) {
            faults << QStringLiteral("%1 reaches past %2").arg(NameOf(w), NameOf(parent));
        }
        // Faults deeper down go to the same list, so one call on a window covers its whole tree.
        if (!IsLeafControl(w))
            CollectFaults(w, faults);
    }
    // Each pair is compared once. Controls that only touch are no fault: one at x 0 with width 100
    // ends at pixel 99, and its neighbour may start at 100.
    for (qsizetype i = 0; i < shown.size(); ++i) {
        for (qsizetype j = i + 1; j < shown.size(); ++j) {
            if (shown[i]->geometry().intersects(shown[j]->geometry())) {
                faults << QStringLiteral("%1 overlaps %2").arg(NameOf(shown[i]), NameOf(shown[j]));
            }
        }
    }
}

}  // namespace

// Qt Test runs init and cleanup around each data row, so every window is measured in a freshly
// started program and no row inherits sizes or texts from the row before.
class TestWindowLayouts : public QObject {
    Q_OBJECT

  private:
    // The folder holds the program's settings path and is its working directory, so it has to
    // outlast the run that StartQuillet begins.
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<ScriptedDialogs> dialogs_;
    QString oldCurrent_;

    // The window by the name the data rows give.
    static QWidget* Window(const QString& name) {
        AppForms& app = App();
        if (name == QLatin1String("Form1"))
            return app.form1;
        if (name == QLatin1String("Form3"))
            return app.form3;
        if (name == QLatin1String("Form4"))
            return app.form4;
        if (name == QLatin1String("Form5"))
            return app.form5;
        if (name == QLatin1String("About"))
            return app.about;
        if (name == QLatin1String("Form8"))
            return app.form8;
        if (name == QLatin1String("Form9"))
            return app.form9;
        if (name == QLatin1String("Printsummary"))
            return app.printSummary;
        if (name == QLatin1String("Form11"))
            return app.form11;
        // Names not listed above are looked up as object names of dialogs below the Document
        // window, as the Find and Replace rows need. An unknown name gives null, which the test
        // reports by that name.
        return app.form1->findChild<QDialog*>(name);
    }

  private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        // The template is copied, so a run can change its configuration without touching the
        // original.
        QVERIFY(QFile::copy(QStringLiteral(QUILLET_TEMPLATE), dir_->filePath("config.ql1")));
        qputenv("QUILLET_INI", dir_->filePath(QStringLiteral("quillet.ini")).toLocal8Bit());
        // The old working directory is kept before it is changed, because cleanup has to go back
        // to it. Environment and directory are both set before StartQuillet, so the program finds
        // them in place from its start.
        oldCurrent_ = QDir::currentPath();
        QDir::setCurrent(dir_->path());
        dialogs_ = std::make_unique<ScriptedDialogs>();
        QVERIFY(StartQuillet({60000, 60000}));
    }
    void cleanup() {
        // The order is the reverse of init: the program ends while its dialogs helper and folder
        // still exist, and the working directory moves away before the folder is deleted, since
        // some systems refuse to remove a current directory.
        EndQuillet();
        dialogs_.reset();
        QDir::setCurrent(oldCurrent_);
        dir_.reset();
    }

    void nothing_cut_nothing_covered_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QSize>("size");  // empty: the window's own size
        // The second column must be a name that Window() knows. The row title only appears in the
        // test's output.
        QTest::newRow("Document window at its design size") << "Form1" << QSize(632, 434);
        QTest::newRow("Document window at 900x560") << "Form1" << QSize(900, 560);
        QTest::newRow("Document window at 1200x760") << "Form1" << QSize(1200, 760);
        QTest::newRow("Results") << "Form3" << QSize();
        QTest::newRow("Summary") << "Form4" << QSize();
        QTest::newRow("Folders") << "Form5" << QSize();
        QTest::newRow("About") << "About" << QSize();
        QTest::newRow("Download URL") << "Form8" << QSize();
        QTest::newRow("site mapper at its design size") << "Form9" << QSize();
        QTest::newRow("site mapper at 900x560") << "Form9" << QSize(900, 560);
        QTest::newRow("Print summary") << "Printsummary" << QSize();
        QTest::newRow("site mapper notice") << "Form11" << QSize();
        QTest::newRow("Find") << "FindDialog2" << QSize();
        QTest::newRow("Replace") << "ReplaceDialog1" << QSize();
    }
    void nothing_cut_nothing_covered() {
        QFETCH(QString, window);
        QFETCH(QSize, size);
        QWidget* w = Window(window);
        QVERIFY2(w, qPrintable(window));
        if (window == QLatin1String("Form3")) {
            // The widest values a count gives beside the longest captions.
            App().form3->ShowCounts(quillet::CountResult{
                9999999, 9999999, 9999999, 9999999, 9999999, 9999999, 9999999, 9999999, 9999999});
        }
        // A maximised or minimised window would not take the size asked for below, so it is first
        // put into its normal state.
        w->showNormal();
        if (size.isValid())
            w->resize(size);
        // Layouts settle only once the window is shown and its pending events have run. Geometries
        // read earlier could be stale.
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QApplication::processEvents();
        if (size.isValid()) {
            // A window whose minimum size is larger than the row's would silently stay larger.
            // This stops the row from passing at a size it does not name.
            QCOMPARE(w->size(), size);
        }
        // The frame counts as well: at 1200x760 it may add at most 80 by 40 pixels on a fully
        // available 1280x800 screen. The message gives the size without the frame.
        const QRect screen = w->screen()->availableGeometry();
        QVERIFY2(w->frameGeometry().width() <= screen.width() &&
                     w->frameGeometry().height() <= screen.height(),
                 qPrintable(QStringLiteral("%1x%2").arg(w->width()).arg(w->height())));
        QStringList faults;
        CollectFaults(w, faults);
        // All faults are collected before the check, so one failing row lists every one of them.
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("\n    "))));
    }
};

// The main function is written out because the platform plugin reads its configuration while
// QApplication is constructed. The file and the environment variable must be ready before that,
// which QTEST_MAIN leaves no room for.
int main(int argc, char** argv) {
    // A screen of 1280 x 800 instead of the offscreen platform's 800 x 600.
    QTemporaryDir config;
    QFile screens(config.filePath(QStringLiteral("screens.json")));
    if (!screens.open(QIODevice::WriteOnly))
        return 1;
    screens.write(R"({"screens": [{"name": "laptop", "x": 0, "y": 0, "width": 1280, "height": 800,)"
                  R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    // Closing flushes the text to disk, so the plugin reads a complete file.
    screens.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + screens.fileName().toLocal8Bit());
    QApplication app(argc, argv);
    TestWindowLayouts test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_window_layouts.moc"
