// The RTF reader and writer: files written by a word processor open with their formatting, what
// we write reads back the same through our reader and through an independent one, and malformed
// files open as far as they go.

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <cstdint>
#include <optional>

#include "gui/widgets/rich_pane.h"
#include "gui/widgets/rtf_reader.h"
#include "gui/widgets/rtf_writer.h"

namespace {

// A file that can't be opened gives an empty array, not an error. Callers notice it further on: an
// empty array is not RTF for IsRtf, the phrase lookups find nothing, and cutAndMutatedFilesOpen
// checks for it directly.
QByteArray ReadFixture(const QString& name) {
    QFile file(QStringLiteral(QUILLET_FIXTURES "/rtf/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The document's text with blocks joined by '\n' and every other character as it stands (line
// separators and no-break spaces included, which toPlainText would change).
QString RawText(const QTextDocument& doc) {
    // The index of a character in this string equals its position in the document, because a block
    // takes its length plus one position and the join adds exactly one character. The format
    // checks use one number for both, so a longer separator would shift every look after the first
    // block.
    QString text;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        // The separator goes before each block except the first, so an empty last paragraph shows
        // as a trailing '\n': blocks "a" and "" give "a\n", while a single empty block gives "".
        if (block != doc.begin())
            text += u'\n';
        text += block.text();
    }
    return text;
}

// The formatting a reader of the pane sees at one character, with what the document leaves
// unset filled in from its default font.
struct Look {
    // The defaulted comparison takes every member, and points is compared exactly. That works for
    // the sizes used here because RTF counts in half points, and values such as 7.5 or 12 have an
    // exact binary form.
    bool bold = false;
    bool italic = false;
    bool underline = false;
    double points = 0;
    QString colour;  // "" for the automatic colour
    QString family;
    bool operator==(const Look&) const = default;
};

// Colour and family go in through one two-argument call, which substitutes both in a single pass,
// so a percent sign in a family name can't be taken for a placeholder.
QString Describe(const Look& look) {
    return QStringLiteral("bold=%1 italic=%2 underline=%3 points=%4 colour='%5' family='%6'")
        .arg(look.bold)
        .arg(look.italic)
        .arg(look.underline)
        .arg(look.points)
        .arg(look.colour, look.family);
}

// Precondition: position is that of a real character, as found through RawText or PositionOf. The
// cast is there because a cursor takes a non-const document; the cursor is just moved and read, so
// the document stays as it was.
Look LookAt(const QTextDocument& doc, int position) {
    QTextCursor cursor(const_cast<QTextDocument*>(&doc));
    cursor.setPosition(position + 1);  // the format of the character before the cursor
    const QTextCharFormat format = cursor.charFormat();
    Look look;
    // DemiBold is the threshold, so heavier weights count as bold too, and a character with no
    // weight set reads as normal.
    look.bold = format.fontWeight() >= QFont::DemiBold;
    look.italic = format.fontItalic();
    look.underline = format.fontUnderline();
    // An unset size would read as 0 from the format itself, so the property is tested first and
    // the document's default font stands in for it.
    look.points = format.hasProperty(QTextFormat::FontPointSize) ? format.fontPointSize()
                                                                 : doc.defaultFont().pointSizeF();
    // Both an unset foreground and one set to an empty brush count as the automatic colour and
    // leave the string empty. A real colour is written by name() as lower-case "#rrggbb", which is
    // the form expected values must use.
    if (format.hasProperty(QTextFormat::ForegroundBrush) &&
        format.foreground().style() != Qt::NoBrush) {
        look.colour = format.foreground().color().name();
    }
    // The first family alone is compared, so a list with fallback families after it equals a
    // format naming just that family.
    const QStringList families = format.fontFamilies().toStringList();
    look.family = families.isEmpty() ? doc.defaultFont().family() : families.front();
    return look;
}

// The position of the character where needle starts in the document's text, or -1.
int PositionOf(const QTextDocument& doc, const QString& needle) {
    // Blocks are separated by one position each, as by the '\n' of RawText.
    return static_cast<int>(RawText(doc).indexOf(needle));
}

// Runs program with arguments and returns its standard output, or nothing with error set when
// the program is missing or fails: the checks it serves must fail then, never pass silently.
std::optional<QByteArray> RunTool(const QString& program, const QStringList& arguments,
                                  QString& error) {
    // The lookup is separate from the start so that a missing program and a failing one give
    // different messages.
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty()) {
        error = program + " is not installed";
        return std::nullopt;
    }
    QProcess process;
    process.start(path, arguments);
    // The order matters: the exit code means something just when the process ended normally, and
    // that is known just after it finished. A process that can't start or runs past 120 seconds
    // makes waitForFinished return false and takes the same failure path.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        error = program + " failed: " + QString::fromLocal8Bit(process.readAllStandardError());
        return std::nullopt;
    }
    // Standard output and standard error are kept as separate channels, so warnings from the tool
    // don't get into the text that is compared.
    return process.readAllStandardOutput();
}

// A short write counts as failure. The file is closed, and so flushed, when the function returns,
// which is why callers can hand the path to another program straight away.
bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

// Qt Test runs the private slots as test functions. A slot whose name ends in _data fills the
// table for the slot of the same name, which then runs once for each row. Because the class is
// declared in a source file, its moc output is included at the end.
class TestRtf : public QObject {
    Q_OBJECT

  private slots:
    void pasteKeepsFormatsOnlyInRichMode_data();
    void pasteKeepsFormatsOnlyInRichMode();
    void isRtf_data();
    void isRtf();

    void wordProcessorText_data();
    void wordProcessorText();
    void wordProcessorFormats_data();
    void wordProcessorFormats();
    void wordProcessorAlignment();

    void roundTripKeepsTextAndFormats();
    void writerOutputShape();
    void plainTextToRtfKeepsLines();
    void unrtfReadsOurText();
    void unrtfReadsOurCharacters();
    void libreOfficeReadsOurText();

    void readerCases_data();
    void readerCases();
    void readerFormats();
    void deepNestingIsCappedButBalanced();
    void tenMegabytesOfOpenGroups();
    void millionsOfBrokenHexEscapes();
    void cutAndMutatedFilesOpen();
    void longParagraphOfManyRuns();
    void readingReplacesTheDocument();
};

// The rows pin the shortest accepted start: the five bytes "{\rtf" are enough and the four bytes
// "{\rt" are not. The signature has to stand at byte 0, so a leading space or other markup before
// it is refused.
void TestRtf::isRtf_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("expected");
    QTest::newRow("rtf1") << QByteArray("{\\rtf1\\ansi x}") << true;
    QTest::newRow("bare start") << QByteArray("{\\rtf") << true;
    QTest::newRow("html") << QByteArray("<html>{\\rtf1}") << false;
    QTest::newRow("group without rtf") << QByteArray("{\\ansi x}") << false;
    QTest::newRow("leading space") << QByteArray(" {\\rtf1 x}") << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("short") << QByteArray("{\\rt") << false;
}

void TestRtf::isRtf() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, expected);
    QCOMPARE(IsRtf(bytes), expected);
}

// The U+2028 in the last paragraph is a line break inside that paragraph, so the formatting
// fixture has five blocks, the count wordProcessorAlignment relies on.
void TestRtf::wordProcessorText_data() {
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("expected");
    QTest::newRow("formatting")
        << "libreoffice_formatting.rtf"
        << QStringLiteral(
               "Plain bold italic underline end.\nBig small\nred blue\nmono serif\n"
               "centred {braces} and a back\\slash\u2028second line");
    // Accented Latin and the euro sign share the first paragraph; Greek, Cyrillic and Japanese in
    // the second can't come from one single-byte code page.
    QTest::newRow("characters") << "libreoffice_characters.rtf"
                                << QStringLiteral(
                                       "Caf\u00E9 na\u00EFve \u00C5ngstr\u00F6m \u20AC5\n"
                                       "\u0395\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03AC "
                                       "\u0420\u0443\u0441\u0441\u043A\u0438\u0439 "
                                       "\u65E5\u672C\u8A9E");
}

void TestRtf::wordProcessorText() {
    QFETCH(QString, fixture);
    QFETCH(QString, expected);
    const QByteArray bytes = ReadFixture(fixture);
    // This also stops the test early, with a clear place of failure, when the fixture could not be
    // read.
    QVERIFY(IsRtf(bytes));
    QTextDocument doc;
    ReadRtf(bytes, doc);
    // The exact text also shows that no font, style, page or document-information text leaked
    // in from the skipped destinations.
    QCOMPARE(RawText(doc), expected);
}

// Each row names a phrase of the formatting fixture and the full look expected of it, so an
// attribute that spills over from a neighbouring phrase fails the row as surely as a missing one.
void TestRtf::wordProcessorFormats_data() {
    QTest::addColumn<QString>("phrase");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("italic");
    QTest::addColumn<bool>("underline");
    QTest::addColumn<double>("points");
    QTest::addColumn<QString>("colour");
    QTest::addColumn<QString>("family");
    const QString serif = QStringLiteral("Liberation Serif");
    QTest::newRow("plain") << "Plain" << false << false << false << 12.0 << "" << serif;
    QTest::newRow("bold") << "bold" << true << false << false << 12.0 << "" << serif;
    QTest::newRow("italic") << "italic" << false << true << false << 12.0 << "" << serif;
    QTest::newRow("underline") << "underline" << false << false << true << 12.0 << "" << serif;
    // The leading space is part of the phrase on purpose: it directly follows the underlined word,
    // so the row shows that the underline stops at the very next character.
    QTest::newRow("after underline") << " end" << false << false << false << 12.0 << "" << serif;
    QTest::newRow("big") << "Big" << false << false << false << 20.0 << "" << serif;
    QTest::newRow("small") << "small" << false << false << false << 8.0 << "" << serif;
    QTest::newRow("red") << "red" << false << false << false << 12.0 << "#ff0000" << serif;
    QTest::newRow("blue") << "blue" << false << false << false << 12.0 << "#0000ff" << serif;
    QTest::newRow("second font") << "mono" << false << false << false << 12.0 << ""
                                 << "Liberation Mono";
    // Going back to the first font after the second shows that a font change lasts no longer than
    // its own phrase.
    QTest::newRow("first font again") << "serif" << false << false << false << 12.0 << "" << serif;
}

void TestRtf::wordProcessorFormats() {
    QFETCH(QString, phrase);
    QTextDocument doc;
    ReadRtf(ReadFixture("libreoffice_formatting.rtf"), doc);
    // The start is checked before use because LookAt needs a real character; -1 would be read as
    // the position before the first one.
    const int start = PositionOf(doc, phrase);
    QVERIFY2(start >= 0, qPrintable(phrase));
    Look expected;
    QFETCH(bool, bold);
    QFETCH(bool, italic);
    QFETCH(bool, underline);
    QFETCH(double, points);
    QFETCH(QString, colour);
    QFETCH(QString, family);
    expected = Look{bold, italic, underline, points, colour, family};
    // Every character of the phrase carries the format, not only its first.
    for (int i = 0; i < phrase.size(); ++i) {
        const Look actual = LookAt(doc, start + i);
        QVERIFY2(actual == expected, qPrintable(QStringLiteral("at %1: %2, expected %3")
                                                    .arg(i)
                                                    .arg(Describe(actual), Describe(expected))));
    }
}

void TestRtf::wordProcessorAlignment() {
    QTextDocument doc;
    ReadRtf(ReadFixture("libreoffice_formatting.rtf"), doc);
    // The block count is checked first so that the lookup of block 4 below refers to an existing,
    // last paragraph.
    QCOMPARE(doc.blockCount(), 5);
    // The mask drops the vertical alignment bits, which may be set as well and would make a direct
    // comparison fail.
    QCOMPARE(doc.findBlockByNumber(0).blockFormat().alignment() & Qt::AlignHorizontal_Mask,
             Qt::AlignLeft);
    QCOMPARE(doc.findBlockByNumber(4).blockFormat().alignment() & Qt::AlignHorizontal_Mask,
             Qt::AlignHCenter);
}

// A document with every kind of formatting the writer knows and characters that need escapes,
// control words or Unicode: the text and the look of every character must come back.
void TestRtf::roundTripKeepsTextAndFormats() {
    QTextDocument original;
    // Most runs below leave family or size unset and take them from this font through LookAt. The
    // comparison at the end therefore also requires that these defaults survive the trip, though
    // no character carries them itself.
    QFont defaultFont(QStringLiteral("DejaVu Sans"));
    defaultFont.setPointSize(10);
    original.setDefaultFont(defaultFont);
    QTextCursor cursor(&original);
    // Each run starts from a fresh format, so it has just what its configure function sets and
    // inherits nothing from the run before it.
    auto add = [&cursor](const QString& text, auto&& configure) {
        QTextCharFormat format;
        configure(format);
        cursor.insertText(text, format);
    };
    add(QStringLiteral("plain "), [](QTextCharFormat&) {});
    add(QStringLiteral("bold "), [](QTextCharFormat& f) { f.setFontWeight(QFont::Bold); });
    add(QStringLiteral("italic "), [](QTextCharFormat& f) { f.setFontItalic(true); });
    add(QStringLiteral("under"), [](QTextCharFormat& f) { f.setFontUnderline(true); });
    cursor.insertBlock();
    add(QStringLiteral("big red"), [](QTextCharFormat& f) {
        f.setFontPointSize(18);
        f.setForeground(QColor(200, 10, 30));
    });
    // No size is set here, so the text drops from 18 points back to the default 10 right after a
    // sized run.
    add(QStringLiteral(" mono green"), [](QTextCharFormat& f) {
        f.setFontFamilies({QStringLiteral("DejaVu Sans Mono")});
        f.setForeground(QColor(0, 128, 0));
    });
    // The red used before the green comes back, so an earlier colour has to be found again, and
    // all three style flags are on at once.
    add(QStringLiteral(" red again"), [](QTextCharFormat& f) {
        f.setForeground(QColor(200, 10, 30));
        f.setFontWeight(QFont::Bold);
        f.setFontItalic(true);
        f.setFontUnderline(true);
    });
    cursor.insertBlock();  // an empty paragraph in the middle
    cursor.insertBlock();
    // Backslash and braces are RTF syntax and must be escaped. The tab, line separator, no-break
    // space, soft hyphen and non-breaking hyphen are the characters that readerCases_data reads
    // from \tab, \line, \~, \- and \_.
    add(QStringLiteral("esc \\ { } tab\there\u2028line nb\u00A0sp soft\u00ADhy nb\u2011hy"),
        [](QTextCharFormat&) {});
    cursor.insertBlock();
    // The euro sign is in Windows-1252; the Greek and Japanese letters are not. The emoji lies
    // above U+FFFF and so takes two UTF-16 units. The size 7.5 tests a half point, which RTF can
    // hold as the whole number 15.
    add(QStringLiteral("Caf\u00E9 \u20AC \u0395\u03BB\u03BB\u03AC\u03B4\u03B1 \u65E5\u672C "
                       "\U0001F60A end"),
        [](QTextCharFormat& f) { f.setFontPointSize(7.5); });

    const QByteArray rtf = WriteRtf(original);
    QVERIFY(IsRtf(rtf));
    QTextDocument back;
    ReadRtf(rtf, back);
    // Text is compared before looks because the loop below uses one index for both documents,
    // which is valid just when their texts agree.
    QCOMPARE(RawText(back), RawText(original));
    QCOMPARE(back.blockCount(), original.blockCount());
    const QString text = RawText(original);
    for (int i = 0; i < text.size(); ++i) {
        // A '\n' is the boundary between two blocks rather than a character with a look of its
        // own, so it is passed over.
        if (text[i] == u'\n')
            continue;
        const Look want = LookAt(original, i);
        const Look got = LookAt(back, i);
        QVERIFY2(got == want, qPrintable(QStringLiteral("at %1 '%2': %3, expected %4")
                                             .arg(i)
                                             .arg(text[i])
                                             .arg(Describe(got), Describe(want))));
    }
}

void TestRtf::writerOutputShape() {
    QTextDocument doc;
    QTextCursor cursor(&doc);
    QTextCharFormat red;
    red.setForeground(QColor(255, 0, 0));
    // The two letters are chosen for their fallbacks: U+00E9 is 233 and has the Windows-1252 byte
    // e9, while U+0416 is 1046 and has no byte there.
    cursor.insertText(QStringLiteral("\u00E9\u0416"), red);
    const QByteArray rtf = WriteRtf(doc);
    QVERIFY2(rtf.startsWith("{\\rtf1\\ansi\\ansicpg1252\\deff0"), rtf.constData());
    // The empty entry before the first semicolon is index 0, the automatic colour, so red becomes
    // index 1 and the text must select it with \cf1.
    QVERIFY2(rtf.contains("{\\colortbl;\\red255\\green0\\blue0;}"), rtf.constData());
    QVERIFY2(rtf.contains("\\cf1"), rtf.constData());
    // A character Windows-1252 holds falls back to its byte, any other to '?'.
    QVERIFY2(rtf.contains("\\u233\\'e9\\u1046?"), rtf.constData());
    QVERIFY2(rtf.contains("\\par"), rtf.constData());
    // Trimming allows a line break after the closing brace of the document.
    QVERIFY2(rtf.trimmed().endsWith('}'), rtf.constData());
    // The output must be pure 7-bit ASCII. The cast is needed because char may be signed: a byte
    // such as 0xE9 would then be negative and pass the comparison.
    for (const char c : rtf)
        QVERIFY(static_cast<unsigned char>(c) < 0x80);
}

void TestRtf::plainTextToRtfKeepsLines() {
    // One break is CR LF and the others a bare LF; each must count as one paragraph break. The
    // final LF leaves an empty fourth paragraph, seen as the trailing '\n' in the expected text.
    const QString text = QStringLiteral("first line\r\nsecond {line}\n\u00FCber\n");
    QTextDocument doc;
    ReadRtf(PlainTextToRtf(text, QStringLiteral("Courier New"), 9), doc);
    QCOMPARE(RawText(doc), QStringLiteral("first line\nsecond {line}\n\u00FCber\n"));
    const Look look = LookAt(doc, 0);
    QCOMPARE(look.family, QStringLiteral("Courier New"));
    QCOMPARE(look.points, 9.0);
}

// unrtf writes text as Latin-1, and characters outside it through the fallback, so this check
// keeps to text that Latin-1 holds; the next one checks the rest through unrtf's HTML.
void TestRtf::unrtfReadsOurText() {
    const QStringList paragraphs = {
        QStringLiteral("First paragraph with bold and {braces} and a back\\slash."),
        QStringLiteral("Second: caf\u00E9, na\u00EFve, \u00C5ngstr\u00F6m, \u00BFqu\u00E9?"),
        QStringLiteral("Third line."),
    };
    QTextDocument doc;
    QTextCursor cursor(&doc);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    // A new document already holds one empty block, so a block is inserted before the second and
    // third paragraphs but not before the first. An explicit plain format keeps the bold of the
    // first from carrying on.
    for (int i = 0; i < paragraphs.size(); ++i) {
        if (i > 0)
            cursor.insertBlock();
        cursor.insertText(paragraphs[i], i == 0 ? bold : QTextCharFormat());
    }
    // The directory and the file in it are removed when this object goes out of scope, so it has
    // to outlive the tool's run.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("ours.rtf"));
    QVERIFY(WriteFile(path, WriteRtf(doc)));

    QString error;
    const std::optional<QByteArray> output = RunTool("unrtf", {"--text", path}, error);
    QVERIFY2(output.has_value(), qPrintable(error));
    // unrtf begins with comment lines ("###") and a rule of dashes before the body.
    QStringList body;
    // The rule of dashes switches the flag and is itself skipped. If no such line comes, body
    // stays empty and the comparison fails instead of passing by accident.
    bool inBody = false;
    for (const QByteArray& line : output->split('\n')) {
        if (!inBody) {
            inBody = line.startsWith("-----");
            continue;
        }
        body << QString::fromLatin1(line);
    }
    // Splitting output that ends in a newline gives an empty last element, and the tool may add
    // blank lines; both are dropped. Blank lines between paragraphs are kept and would fail the
    // test.
    while (!body.isEmpty() && body.back().trimmed().isEmpty())
        body.removeLast();
    QCOMPARE(body, paragraphs);
}

void TestRtf::unrtfReadsOurCharacters() {
    const QString text = QStringLiteral(
        "Caf\u00E9 \u20AC \u0395\u03BB\u03BB\u03AC\u03B4\u03B1 \u0420\u0443\u0441 \u65E5\u672C");
    QTextDocument doc;
    doc.setPlainText(text);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("ours.rtf"));
    QVERIFY(WriteFile(path, WriteRtf(doc)));
    QString error;
    // The HTML is decoded as Latin-1, one character for each byte, so letters outside Latin-1 can
    // come out right just as character references, which setHtml resolves.
    const std::optional<QByteArray> output = RunTool("unrtf", {"--html", path}, error);
    QVERIFY2(output.has_value(), qPrintable(error));
    QTextDocument html;
    html.setHtml(QString::fromLatin1(*output));
    // The check is for containment because the page may hold more than the paragraph itself.
    QVERIFY2(html.toPlainText().contains(text), qPrintable(html.toPlainText()));
}

// The word processor is not part of the build machine's tools, so this check runs where it is
// installed and says so where it is not.
void TestRtf::libreOfficeReadsOurText() {
    // The program is looked up here first because RunTool reports a missing one as an error, which
    // would fail the test instead of skipping it.
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        QSKIP("soffice is not installed");
    const QString text = QStringLiteral(
        "Bold start\nCaf\u00E9 \u20AC \u0395\u03BB\u03BB\u03AC\u03B4"
        "\u03B1 \u65E5\u672C\nlast {line}");
    QTextDocument doc;
    doc.setPlainText(text);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("ours.rtf"));
    QVERIFY(WriteFile(path, WriteRtf(doc)));
    QString error;
    // A profile inside the temporary directory keeps the conversion apart from the user's own
    // settings and from an instance that is already running. The result is named after the input,
    // hence ours.txt below.
    const std::optional<QByteArray> output =
        RunTool(soffice,
                {"-env:UserInstallation=file://" + dir.filePath("profile"), "--headless",
                 "--convert-to", "txt:Text (encoded):UTF8", "--outdir", dir.path(), path},
                error);
    QVERIFY2(output.has_value(), qPrintable(error));
    QFile converted(dir.filePath(QStringLiteral("ours.txt")));
    QVERIFY(converted.open(QIODevice::ReadOnly));
    QString back = QString::fromUtf8(converted.readAll());
    // A byte order mark, CR LF line ends and final newlines belong to the converter's text format
    // and not to our document, so they are removed. Nothing of ours is lost by this, since text
    // neither starts with a mark nor ends in a newline.
    if (back.startsWith(u'\uFEFF'))
        back.remove(0, 1);
    back.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    while (back.endsWith(u'\n'))
        back.chop(1);
    QCOMPARE(back, text);
}

// Rows are small whole files, each aimed at one rule, with the exact text expected. They check
// text alone; readerFormats covers the looks.
void TestRtf::readerCases_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    auto row = [](const char* name, const QByteArray& bytes, const QString& expected) {
        QTest::newRow(name) << bytes << expected;
    };
    // Paragraphs: the last \par ends the last paragraph and adds none.
    row("paragraphs", "{\\rtf1 a\\par\\par b\\par}", "a\n\nb");
    // The first \par ends "a" and the second ends an empty paragraph, so there are two blocks and
    // not three.
    row("trailing empty paragraph", "{\\rtf1 a\\par\\par}", "a\n");
    row("old-style paragraph", "{\\rtf1 a\\\nb}", "a\nb");
    row("line and tab", "{\\rtf1 a\\line b\\tab c}", QStringLiteral("a\u2028b\tc"));
    row("line breaks in the file are no text", "{\\rtf1 a\r\nb\nc}", "abc");
    // One space after a control word belongs to the word and is swallowed; the second space is
    // text.
    row("delimiting space", "{\\rtf1\\b  two}", " two");
    row("control symbols", "{\\rtf1 a\\~b\\-c\\_d\\\\\\{\\}}",
        QStringLiteral("a\u00A0b\u00ADc\u2011d\\{}"));
    row("named characters", "{\\rtf1 \\emdash\\endash\\bullet\\lquote\\rquote}",
        QStringLiteral("\u2014\u2013\u2022\u2018\u2019"));
    // Characters.
    row("windows-1252 bytes", "{\\rtf1\\ansi \\'80\\'e9\\'C9}",
        QStringLiteral("\u20AC\u00E9\u00C9"));
    // Windows-1252 assigns nothing to byte 81, so the byte value itself becomes the code point and
    // the character is not dropped.
    row("undefined windows-1252 byte", "{\\rtf1 \\'81}", QStringLiteral("\u0081"));
    row("raw high byte", "{\\rtf1 caf\xe9}", QStringLiteral("caf\u00E9"));
    row("code page 1251", "{\\rtf1\\ansi\\ansicpg1251 \\'c0\\'e1}", QStringLiteral("\u0410\u0431"));
    // The font's charset overrides the document's code page for its own text: byte c0 is Cyrillic
    // U+0410 in \f0 and, inside the group with \f1, Latin U+00C0.
    row("font charset",
        "{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset204 Arial;}{\\f1 Times;}}\\f0 "
        "\\'c0{\\f1 \\'c0}}",
        QStringLiteral("\u0410\u00C0"));
    // Two escapes make one character here, so neighbouring bytes have to be gathered before they
    // are decoded; one at a time, c3 and a9 would be no valid UTF-8. The double-byte row needs the
    // same.
    row("utf-8 code page", "{\\rtf1\\ansi\\ansicpg65001 \\'c3\\'a9}", QStringLiteral("\u00E9"));
    row("unknown code page", "{\\rtf1\\ansi\\ansicpg99999 \\'e9}", QStringLiteral("\u00E9"));
    row("double-byte code page", "{\\rtf1\\ansi\\ansicpg932 \\'93\\'fa}", QStringLiteral("\u65E5"));
    row("unicode with fallback", "{\\rtf1 \\u233\\'e9t\\u20320?}", QStringLiteral("\u00E9t\u4F60"));
    row("negative unicode", "{\\rtf1 \\u-10?x}", QStringLiteral("\uFFF6x"));
    row("uc0 skips nothing", "{\\rtf1\\uc0 \\u233 e}", QStringLiteral("\u00E9e"));
    row("uc2 skips two", "{\\rtf1\\uc2 \\u233\\'65\\'65x}", QStringLiteral("\u00E9x"));
    // -10179 is 0xD83D and -8694 is 0xDE0A, the two halves of U+1F60A. The '?' between them is
    // fallback and must not break the pair, whereas a half without its partner becomes U+FFFD in
    // the next two rows.
    row("surrogate pair", "{\\rtf1 \\u-10179?\\u-8694?}", QStringLiteral("\U0001F60A"));
    row("lone high surrogate", "{\\rtf1 \\u-10179?a}", QStringLiteral("\uFFFDa"));
    row("lone low surrogate", "{\\rtf1 \\u-8694?a}", QStringLiteral("\uFFFDa"));
    row("unicode and its fallback in upr", "{\\rtf1 {\\upr{ansi}{\\*\\ud{uni}}}}", "uni");
    // Destinations whose text is not body text.
    row("skipped destinations",
        "{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red1\\green2\\blue3;}{\\stylesheet{Normal;}}"
        "{\\info{\\title T}{\\author A}}{\\header h}{\\footer f}{\\pict 0a0b}{\\*\\unknown x}"
        "{\\*\\generator g}body}",
        "body");
    row("field result shows", "{\\rtf1 {\\field{\\*\\fldinst HYPERLINK x}{\\fldrslt link}}}",
        "link");
    // Hiding ends in two ways: with its group, so "b" shows, and with \v0, so "c" is dropped and
    // "d" shows.
    row("hidden text", "{\\rtf1 a{\\v hidden}b\\v c\\v0 d}", "abd");
    // After the delimiting space the four raw bytes are a closing brace, an opening brace, a
    // backslash and a space. They are skipped by count; read as syntax, they would end the
    // document before "b".
    row("binary data", "{\\rtf1 a\\bin4 }{\\ b}", "ab");
    // Malformed input.
    row("missing closing braces", "{\\rtf1 {\\b bold {\\i more", "bold more");
    // The first unmatched-looking brace closes the document group, and reading ends there, as it
    // does for text after the end.
    row("extra closing braces", "{\\rtf1 a}} b}", "a");
    row("text after the end", "{\\rtf1 a}tail", "a");
    row("truncated control word", "{\\rtf1 abc\\b", "abc");
    row("truncated backslash", "{\\rtf1 abc\\", "abc");
    row("truncated hex", "{\\rtf1 a\\'e", "a");
    row("control characters in any form", "{\\rtf1 a\\u0?b\\'00c\\'07\\u31?d\\u9?e}", "abcd\te");
    // The broken escape itself stands for nothing, but the characters after it are kept as text.
    row("bad hex", "{\\rtf1 a\\'zzb}", "azzb");
    row("huge unicode", "{\\rtf1 \\u99999999999999999999?x}", QStringLiteral("\uFFFDx"));
    row("huge negative unicode", "{\\rtf1 \\u-99999999999999999999?x}", QStringLiteral("\uFFFDx"));
    // The skip count is huge, yet skipping stops at the closing brace of the group, so just "
    // lost" goes and "kept" survives.
    row("huge uc ends with its group", "{\\rtf1 {\\uc99999999999\\u65 lost}kept}", "Akept");
    // A length beyond the end of the file takes everything that is left, while a negative one
    // takes nothing.
    row("huge binary length", "{\\rtf1 a\\bin99999999999999 junk}", "a");
    row("negative binary length", "{\\rtf1 a\\bin-5 b}", "ab");
    row("huge colour index", "{\\rtf1\\cf99999999999 x}", "x");
    row("huge font index", "{\\rtf1{\\fonttbl{\\f99999999999 A;}}\\f99999999999 x}", "x");
    row("nothing before the brace", "garbage", "");
    row("empty", "", "");
    // The length is given because the data holds a NUL, at which a plain literal would be cut off.
    // The literal is split after \x01 since "c" is a hex digit and would join the escape.
    row("control bytes",
        QByteArray("{\\rtf1 a\0b\x01"
                   "c}",
                   13),
        "abc");
}

void TestRtf::readerCases() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    QTextDocument doc;
    ReadRtf(bytes, doc);
    QCOMPARE(RawText(doc), expected);
}

void TestRtf::readerFormats() {
    // Each letter is one run with its own state. \deff1 makes Arial the default, \fs20 is 10
    // points, and "c" inherits bold from the group around it. The colour table counts from an
    // empty entry 0, so \cf1 is red, \cf2 empty and \cf3 blue. \fs0 leaves the 12 points set by
    // \plain in force.
    const QByteArray rtf =
        "{\\rtf1\\ansi\\deff1{\\fonttbl{\\f0\\froman Times;}{\\f1 Arial{\\*\\falt Helvetica};}}"
        "{\\colortbl;\\red255\\green0\\blue0;;\\red0\\green0\\blue255;}"
        "\\fs20 a{\\b b{\\i c}}\\ul d\\ul0 e\\ulnone\\uldb f\\ulnone\\ulc1 g\\cf1 h\\cf2 i\\cf3 j"
        "\\cf0\\f0 k\\plain l\\fs0 m\\b\\b0 n}";
    QTextDocument doc;
    ReadRtf(rtf, doc);
    QCOMPARE(RawText(doc), QStringLiteral("abcdefghijklmn"));
    struct Expected {
        char letter;
        Look look;
    };
    const QString arial = QStringLiteral("Arial");
    const Expected expected[] = {
        {'a', {false, false, false, 10, "", arial}},
        {'b', {true, false, false, 10, "", arial}},
        {'c', {true, true, false, 10, "", arial}},
        {'d', {false, false, true, 10, "", arial}},
        {'e', {false, false, false, 10, "", arial}},
        {'f', {false, false, true, 10, "", arial}},
        {'g', {false, false, false, 10, "", arial}},  // \ulc is the underline's colour only
        {'h', {false, false, false, 10, "#ff0000", arial}},
        {'i', {false, false, false, 10, "", arial}},  // an empty entry is the automatic colour
        {'j', {false, false, false, 10, "#0000ff", arial}},
        {'k', {false, false, false, 10, "", QStringLiteral("Times")}},
        {'l', {false, false, false, 12, "", arial}},  // \plain: default font, 12 points
        {'m', {false, false, false, 12, "", arial}},
        {'n', {false, false, false, 12, "", arial}},
    };
    for (const Expected& e : expected) {
        // Each letter occurs once, and the text was compared above, so the lookup finds the right
        // character and can't return -1.
        const int position = PositionOf(doc, QString(QChar::fromLatin1(e.letter)));
        const Look actual = LookAt(doc, position);
        QVERIFY2(actual == e.look, qPrintable(QStringLiteral("%1: %2, expected %3")
                                                  .arg(e.letter)
                                                  .arg(Describe(actual), Describe(e.look))));
    }
}

// Groups deeper than the cap share one state, but their braces still pair up, so formatting set
// inside them ends where they all close.
void TestRtf::deepNestingIsCappedButBalanced() {
    // Three times the cap puts two thirds of the groups beyond it. If their closing braces were
    // not counted, the bold state or the document's own group would end too soon.
    const int depth = rtf::kMaxGroupDepth * 3;
    const QByteArray rtf =
        "{\\rtf1 " + QByteArray(depth, '{') + "\\b x" + QByteArray(depth, '}') + "y{\\i z}}";
    QTextDocument doc;
    ReadRtf(rtf, doc);
    QCOMPARE(RawText(doc), QStringLiteral("xyz"));
    QVERIFY(LookAt(doc, 0).bold);
    QVERIFY(!LookAt(doc, 1).bold);
    // A group opened after the deep ones have closed must again get a state of its own, with
    // italic on and no bold left over.
    QVERIFY(LookAt(doc, 2).italic);
    QVERIFY(!LookAt(doc, 2).bold);
}

void TestRtf::tenMegabytesOfOpenGroups() {
    constexpr int kSize = 10 * 1024 * 1024;
    // Without closing braces the input ends inside millions of open groups, and text still pending
    // there must reach the document all the same.
    const QByteArray open = "{\\rtf1 start" + QByteArray(kSize, '{') + "deep";
    const QByteArray balanced = open + QByteArray(kSize, '}') + "end}";
    QElapsedTimer timer;
    timer.start();
    QTextDocument doc;
    ReadRtf(open, doc);
    QCOMPARE(RawText(doc), QStringLiteral("startdeep"));
    // The same document is used again, so the result also shows that the second read replaces the
    // first one's text.
    ReadRtf(balanced, doc);
    QCOMPARE(RawText(doc), QStringLiteral("startdeepend"));
    // One pass over 40 MB of braces; a quadratic reader would take hours.
    QVERIFY2(timer.elapsed() < 30000, qPrintable(QString::number(timer.elapsed())));
}

// Broken hex escapes one after another stand for nothing, however many there are; reading
// them must not go deeper into the stack with each one.
void TestRtf::millionsOfBrokenHexEscapes() {
    // In each pair the byte after \' is the next backslash, which is no hex digit and must be left
    // to start the next escape. The last one is followed by "x", also no hex digit, so "xyz" stays
    // whole.
    QByteArray escapes;
    for (int i = 0; i < 3'000'000; ++i)
        escapes += "\\'";
    QTextDocument doc;
    ReadRtf("{\\rtf1 before " + escapes + "xyz}", doc);
    QCOMPARE(RawText(doc), QStringLiteral("before xyz"));
}

// Every prefix of a word processor's file, and the same file with bytes overwritten by RTF's
// special characters at seeded random places, must read without a crash, and the pane must never
// get control characters or broken surrogate pairs.
void TestRtf::cutAndMutatedFilesOpen() {
    const QByteArray full =
        ReadFixture("libreoffice_characters.rtf") + ReadFixture("libreoffice_formatting.rtf");
    // Besides catching an unreadable fixture, this keeps the modulo by the size below from
    // dividing by zero.
    QVERIFY(!full.isEmpty());
    // Faults come back as text, empty for none, because QVERIFY returns from the function it
    // stands in without a value and so can't be used in a lambda that returns a string.
    auto check = [](const QByteArray& bytes) -> QString {
        QTextDocument doc;
        ReadRtf(bytes, doc);
        const QString text = RawText(doc);
        if (!QStringView(text).isValidUtf16())
            return QStringLiteral("broken surrogates");
        for (const QChar c : text) {
            // The '\n' comes from RawText joining the blocks and the tab is ordinary text, so
            // these two are allowed below 0x20.
            if (c.unicode() < 0x20 && c != u'\t' && c != u'\n') {
                return QStringLiteral("control character %1").arg(c.unicode());
            }
        }
        return {};
    };
    // Both ends are included: length 0 is the empty file and full.size() the uncut one.
    for (qsizetype length = 0; length <= full.size(); ++length) {
        const QString fault = check(full.first(length));
        QVERIFY2(fault.isEmpty(),
                 qPrintable(QStringLiteral("prefix %1: %2").arg(length).arg(fault)));
    }
    // The characters can form groups, control words, hex escapes and signed numbers, so an
    // overwritten byte often changes the structure and not just the text. The size less one leaves
    // out the literal's closing NUL.
    static constexpr char kSpecial[] = "{}\\'*u0123456789-;? abcdef";
    // The fixed seed makes a round repeatable, so the round number in a failure message is enough
    // to find the bytes again. Unsigned arithmetic wraps by definition, and the shift drops the
    // low bits, which are the least random in this kind of generator.
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int round = 0; round < 3000; ++round) {
        QByteArray bytes = full;
        for (int k = 0; k < 8; ++k) {
            // The right side of an assignment is evaluated first, so the first number picks the
            // character and the second the place. The length stays the same, and two of the eight
            // writes may hit one byte.
            bytes[next() % bytes.size()] = kSpecial[next() % (sizeof(kSpecial) - 1)];
        }
        const QString fault = check(bytes);
        QVERIFY2(fault.isEmpty(), qPrintable(QStringLiteral("round %1: %2").arg(round).arg(fault)));
    }
}

// A paragraph of 100,000 runs, read into the document of a real text pane: inserting run after
// run into one laid-out paragraph takes time proportional to the square of its length, which
// here would be hours.
void TestRtf::longParagraphOfManyRuns() {
    constexpr int kRuns = 100000;
    QByteArray rtf = "{\\rtf1 ";
    // One repetition is 19 bytes long, so 20 for each is enough to build the input without growing
    // the buffer.
    rtf.reserve(kRuns * 20);
    for (int i = 0; i < kRuns; ++i)
        rtf += "{\\b bold}\\i it\\i0 x";
    rtf += '}';
    QPlainTextEdit pane;
    QElapsedTimer timer;
    timer.start();
    ReadRtf(rtf, *pane.document());
    // restart() returns the time so far and starts again from zero, so the second figure covers
    // the writing and the reading back but not the first read.
    const qint64 readMs = timer.restart();
    QCOMPARE(pane.document()->blockCount(), 1);
    // A repetition leaves 7 characters, "bold", "it" and "x", and the document counts one more for
    // the end of its block: 700,001 in all.
    QCOMPARE(pane.document()->characterCount(), kRuns * 7 + 1);
    // The last repetition starts at 7 * 99,999 = 699,993 with "bold", and "it" follows 4
    // characters on. Looking there shows that formats are still in step with the text at the far
    // end.
    QVERIFY(LookAt(*pane.document(), 7 * (kRuns - 1)).bold);
    QVERIFY(LookAt(*pane.document(), 7 * (kRuns - 1) + 4).italic);
    const QByteArray written = WriteRtf(*pane.document());
    QTextDocument back;
    ReadRtf(written, back);
    QCOMPARE(back.characterCount(), pane.document()->characterCount());
    const qint64 roundTripMs = timer.elapsed();
    QVERIFY2(
        readMs < 20000 && roundTripMs < 20000,
        qPrintable(QStringLiteral("read %1 ms, round trip %2 ms").arg(readMs).arg(roundTripMs)));
}

void TestRtf::readingReplacesTheDocument() {
    QTextDocument doc;
    doc.setPlainText(QStringLiteral("old text"));
    ReadRtf("{\\rtf1 new}", doc);
    QCOMPARE(RawText(doc), QStringLiteral("new"));
    // Loading must not be an undoable edit, or undo would bring the old text back, nor mark the
    // document as changed. Undo itself has to be on afterwards so that later edits can be taken
    // back.
    QVERIFY(!doc.isUndoAvailable());
    QVERIFY(!doc.isModified());
    QVERIFY(doc.isUndoRedoEnabled());
}

// The macro supplies main() with the application object that the panes and the clipboard need, and
// runs the slots of the class.
QTEST_MAIN(TestRtf)
// The source pane in rich-text mode takes formatted text with its formats, as it shows a
// formatted RTF file; in plain-text mode it takes the text alone.
void TestRtf::pasteKeepsFormatsOnlyInRichMode_data() {
    QTest::addColumn<bool>("plain");
    QTest::newRow("rich-text mode") << false;
    QTest::newRow("plain-text mode") << true;
}

void TestRtf::pasteKeepsFormatsOnlyInRichMode() {
    QFETCH(bool, plain);
    RichPane pane;
    pane.SetPlainMode(plain);
    // The clipboard takes ownership in setMimeData, so the object is not deleted here.
    auto* mime = new QMimeData;
    // The clipboard offers the same words as HTML and as plain text, so the pane's text must be
    // equal in both modes and just the formats can differ.
    mime->setHtml(QStringLiteral("<b>bold</b> <span style=\"color:#ff0000\">red</span>"));
    mime->setText(QStringLiteral("bold red"));
    QApplication::clipboard()->setMimeData(mime);
    pane.Paste();
    QCOMPARE(pane.RawText(), QStringLiteral("bold red"));
    const Look bold = LookAt(*pane.document(), 0);
    // Position 6 in "bold red" is the "e" of "red", well inside the coloured word; position 0 is
    // the "b" of "bold".
    const Look red = LookAt(*pane.document(), 6);
    QCOMPARE(bold.bold, !plain);
    QCOMPARE(red.colour, plain ? QString() : QStringLiteral("#ff0000"));
}

#include "test_rtf.moc"
