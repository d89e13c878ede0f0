#include "gui/widgets/rtf_writer.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTextFragment>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "text/charset.h"

namespace {

// The family a run asks for first, or "" when it leaves the font to the document.
QString FamilyOf(const QTextCharFormat& format) {
    if (format.hasProperty(QTextFormat::FontFamilies)) {
        const QStringList families = format.fontFamilies().toStringList();
        if (!families.isEmpty() && !families.front().isEmpty())
            return families.front();
    }
    if (format.hasProperty(QTextFormat::FontFamily)) {
        return format.property(QTextFormat::FontFamily).toString();
    }
    return {};
}

// The colour a run is drawn in, or an invalid colour for the automatic one.
QColor ColourOf(const QTextCharFormat& format) {
    if (!format.hasProperty(QTextFormat::ForegroundBrush))
        return {};
    const QBrush brush = format.foreground();
    if (brush.style() == Qt::NoBrush)
        return {};
    return brush.color();
}

// The Windows-1252 byte of each character that code page holds, for the fallbacks.
const QHash<char16_t, unsigned char>& Windows1252Bytes() {
    static const QHash<char16_t, unsigned char> table = [] {
        QHash<char16_t, unsigned char> bytes;
        for (int b = 0x80; b <= 0xFF; ++b) {
            const char32_t c = quillet::Windows1252ToUnicode(static_cast<unsigned char>(b));
            // The undefined bytes give C1 controls, which are no fallback worth writing.
            if (c >= 0xA0)
                bytes.insert(static_cast<char16_t>(c), static_cast<unsigned char>(b));
        }
        return bytes;
    }();
    return table;
}

// Font and colour tables in the order of first use. Font 0 is the document's default font and
// colour 0 the automatic colour.
class Tables {
  public:
    explicit Tables(const QString& defaultFamily) { FontIndex(defaultFamily); }

    int FontIndex(const QString& family) {
        const auto it = fontIndex_.constFind(family);
        if (it != fontIndex_.constEnd())
            return *it;
        const int index = static_cast<int>(fonts_.size());
        fonts_.push_back(family);
        fontIndex_.insert(family, index);
        return index;
    }

    int ColourIndex(const QColor& colour) {
        const QRgb rgb = colour.rgb();
        const auto it = colourIndex_.constFind(rgb);
        if (it != colourIndex_.constEnd())
            return *it;
        colours_.push_back(rgb);
        const int index = static_cast<int>(colours_.size());
        colourIndex_.insert(rgb, index);
        return index;
    }

    QByteArray Header() const;

  private:
    std::vector<QString> fonts_;
    QHash<QString, int> fontIndex_;
    std::vector<QRgb> colours_;
    QHash<QRgb, int> colourIndex_;
};

void AppendEscaped(QByteArray& out, QStringView text);

QByteArray Tables::Header() const {
    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n{\\fonttbl";
    for (std::size_t i = 0; i < fonts_.size(); ++i) {
        out += "{\\f" + QByteArray::number(static_cast<qulonglong>(i)) + "\\fnil\\fcharset0 ";
        // A ';' ends a name in the table, so a family cannot keep one.
        AppendEscaped(out, QString(fonts_[i]).remove(u';'));
        out += ";}";
    }
    out += "}\n{\\colortbl;";
    for (const QRgb rgb : colours_) {
        out += "\\red" + QByteArray::number(qRed(rgb)) + "\\green" +
               QByteArray::number(qGreen(rgb)) + "\\blue" + QByteArray::number(qBlue(rgb)) + ';';
    }
    out += "}\n";
    return out;
}

// Writes text with RTF's special characters escaped and every character outside ASCII as \uN
// (a signed 16-bit number, so one character outside the BMP takes two) with its fallback.
void AppendEscaped(QByteArray& out, QStringView text) {
    const auto& fallbacks = Windows1252Bytes();
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        switch (c) {
            case u'\\':
            case u'{':
            case u'}':
                out += '\\';
                out += static_cast<char>(c);
                continue;
            case u'\t':
                out += "\\tab ";
                continue;
            case QChar::LineSeparator:
                out += "\\line ";
                continue;
            case u'\u00A0':
                out += "\\~";
                continue;
            case u'\u00AD':
                out += "\\-";
                continue;
            case u'\u2011':
                out += "\\_";
                continue;
            case QChar::ObjectReplacementCharacter:
                // An embedded object (an image) has no text to write.
                continue;
            default:
                break;
        }
        if (c < 0x20)
            continue;  // other control characters are no text in RTF
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        out += "\\u";
        out += QByteArray::number(static_cast<int>(static_cast<std::int16_t>(c)));
        const auto it = fallbacks.constFind(c);
        if (it == fallbacks.constEnd()) {
            out += '?';
        } else {
            static constexpr char kHex[] = "0123456789abcdef";
            out += "\\'";
            out += kHex[*it >> 4];
            out += kHex[*it & 0xF];
        }
    }
}

QByteArray AlignmentWord(Qt::Alignment alignment) {
    if (alignment & Qt::AlignHCenter)
        return "\\qc";
    if (alignment & Qt::AlignJustify)
        return "\\qj";
    if (alignment & Qt::AlignRight)
        return "\\qr";
    return {};
}

int HalfPoints(double points) {
    return points > 0 ? std::max(1, static_cast<int>(std::lround(points * 2))) : 24;
}

}  // namespace

QByteArray WriteRtf(const QTextDocument& doc, bool lineSeparatorsEndParagraphs) {
    const QFont defaultFont = doc.defaultFont();
    const int defaultHalfPoints = HalfPoints(defaultFont.pointSizeF());
    Tables tables(defaultFont.family());

    // The body is written first because it decides which fonts and colours the tables hold.
    QByteArray body;
    body.reserve(doc.characterCount() + 256);
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        const QByteArray paragraph = "\\pard\\plain" +
                                     AlignmentWord(block.blockFormat().alignment()) + "\\f0\\fs" +
                                     QByteArray::number(defaultHalfPoints) + ' ';
        body += paragraph;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const QTextCharFormat format = fragment.charFormat();
            body += '{';
            const qsizetype groupStart = body.size();
            const QString family = FamilyOf(format);
            if (!family.isEmpty())
                body += "\\f" + QByteArray::number(tables.FontIndex(family));
            if (format.hasProperty(QTextFormat::FontPointSize)) {
                body += "\\fs" + QByteArray::number(HalfPoints(format.fontPointSize()));
            }
            if (format.fontWeight() >= QFont::DemiBold)
                body += "\\b";
            if (format.fontItalic())
                body += "\\i";
            if (format.fontUnderline())
                body += "\\ul";
            const QColor colour = ColourOf(format);
            if (colour.isValid())
                body += "\\cf" + QByteArray::number(tables.ColourIndex(colour));
            if (body.size() > groupStart)
                body += ' ';  // ends the last control word
            const QString text = fragment.text();
            qsizetype from = 0;
            if (lineSeparatorsEndParagraphs) {
                // Each line of the block is a paragraph of its own, its runs in their groups.
                const QByteArray group = body.mid(groupStart - 1);
                for (qsizetype at = text.indexOf(QChar::LineSeparator); at >= 0;
                     at = text.indexOf(QChar::LineSeparator, from)) {
                    AppendEscaped(body, QStringView(text).sliced(from, at - from));
                    body += "}\\par\n" + paragraph + group;
                    from = at + 1;
                }
            }
            AppendEscaped(body, QStringView(text).sliced(from));
            body += '}';
        }
        body += "\\par\n";
    }
    return tables.Header() + body + "}\n";
}

QByteArray PlainTextToRtf(const QString& text, const QString& fontName, int pointSize) {
    QTextDocument doc;
    QFont font(fontName);
    font.setPointSize(pointSize);
    doc.setDefaultFont(font);
    QString lines = text;
    lines.remove(u'\r');  // a carriage return is part of a line break, which the line feed writes
    doc.setPlainText(lines);
    return WriteRtf(doc);
}
