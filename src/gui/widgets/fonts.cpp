#include "gui/widgets/fonts.h"

#include <QFontDatabase>
#include <QStringList>

QFont NamedFont(const QString& family, int pointSize, FontKind kind) {
    // The first family that is installed wins; the last ones always are, since the desktop's
    // own general and fixed fonts close the list.
    QStringList families{family};
    if (kind == FontKind::kMonospace) {
        families << QStringLiteral("Liberation Mono") << QStringLiteral("DejaVu Sans Mono")
                 << QFontDatabase::systemFont(QFontDatabase::FixedFont).family()
                 << QStringLiteral("monospace");
    } else {
        families << QStringLiteral("Liberation Sans") << QStringLiteral("DejaVu Sans")
                 << QFontDatabase::systemFont(QFontDatabase::GeneralFont).family()
                 << QStringLiteral("sans-serif");
    }
    QFont font;
    font.setFamilies(families);
    font.setPointSize(pointSize);
    font.setStyleHint(kind == FontKind::kMonospace ? QFont::TypeWriter : QFont::SansSerif);
    return font;
}

QFont SourcePaneFont() {
    return NamedFont(QStringLiteral("MS Sans Serif"), 8, FontKind::kSans);
}

QFont ProcessedPaneFont() {
    return NamedFont(QStringLiteral("Courier New"), 8, FontKind::kMonospace);
}
