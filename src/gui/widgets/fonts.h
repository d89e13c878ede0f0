#pragma once

// The fonts the windows ask for by name. The names are the classic desktop fonts the layout was
// drawn with; where a machine lacks them, the desktop's own sans-serif or monospace family is
// used instead, so the panes read well everywhere.

#include <QFont>
#include <QString>

enum class FontKind { kSans, kMonospace };

// A font of family at pointSize, falling back to families of the same kind.
QFont NamedFont(const QString& family, int pointSize, FontKind kind);

// "MS Sans Serif" 8 points: the source pane.
QFont SourcePaneFont();
// "Courier New" 8 points: the processed pane.
QFont ProcessedPaneFont();
