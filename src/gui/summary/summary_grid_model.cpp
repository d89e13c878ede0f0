/*
 * Presents a quillet::SummaryTable to Qt's views as a read-only grid, with table row 0 as the
 * horizontal heading and the remaining rows as data. Text, colours, fonts and alignment are read
 * from the table on demand, while the row and column counts are cached in the model. The table
 * sends no signal here, so Refresh must be called after it changes; until then views keep working
 * with the old counts.
 */
#include "gui/summary/summary_grid_model.h"

#include <QApplication>
#include <QBrush>
#include <QColor>
#include <QPalette>

SummaryGridModel::SummaryGridModel(quillet::SummaryTable& table, QObject* parent)
    : QAbstractTableModel(parent), table_(table) {
    // The heading row is not counted: a table of 5 rows gives 4 grid rows. The zero test keeps an
    // empty table from wrapping the unsigned subtraction.
    rows_ = table_.RowCount() > 0 ? static_cast<int>(table_.RowCount() - 1) : 0;
    columns_ = static_cast<int>(table_.ColumnCount());
}

int SummaryGridModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells have no children in a flat table.
    return parent.isValid() ? 0 : rows_;
}

int SummaryGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columns_;
}

Qt::ItemFlags SummaryGridModel::flags(const QModelIndex& index) const {
    // Cells are read-only: selectable for copying, never editable.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

QVariant SummaryGridModel::Colour(const std::optional<quillet::SummaryColour>& colour) const {
    if (!colour) {
        // An invalid QVariant leaves the view to use its own default colour.
        return {};
    }
    if (const auto* rgb = std::get_if<quillet::Rgb>(&*colour)) {
        return QBrush(QColor(rgb->red, rgb->green, rgb->blue));
    }
    // Theme colours follow the desktop: the menu's background, and the frame colour of an
    // active window.
    switch (std::get<quillet::SystemColour>(*colour)) {
        case quillet::SystemColour::Menu:
            return QBrush(QApplication::palette("QMenu").color(QPalette::Active, QPalette::Window));
        case quillet::SystemColour::ActiveBorder:
            return QBrush(QApplication::palette().color(QPalette::Active, QPalette::Mid));
    }
    return {};
}

QVariant SummaryGridModel::Alignment(std::size_t row, std::size_t column) const {
    switch (quillet::SummaryCellAlignment(table_, row, column, table_.PaintingSuspended())) {
        case quillet::CellAlignment::Right:
            return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
        case quillet::CellAlignment::Left:
        case quillet::CellAlignment::Default:
            // Default shares the left alignment returned below.
            break;
    }
    return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
}

QFont SummaryGridModel::CellFont(std::size_t row, std::size_t column) const {
    QFont font = baseFont_;
    const quillet::CellStyle base{std::nullopt, std::nullopt, font.bold(), font.italic(),
                                  font.underline()};
    // The base style carries the font's own bold, italic and underline into the style rules. Only
    // those three attributes are written back, so family and size stay those of baseFont_.
    const quillet::CellStyle style =
        quillet::SummaryCellStyle(table_, row, column, table_.PaintingSuspended(), base);
    font.setBold(style.bold);
    font.setItalic(style.italic);
    font.setUnderline(style.underline);
    return font;
}

QVariant SummaryGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_ || index.column() >= columns_) {
        return {};
    }
    const std::size_t row = TableRow(index.row());
    const auto column = static_cast<std::size_t>(index.column());
    switch (role) {
        case Qt::DisplayRole: {
            const std::string& text = table_.Cell(column, row);
            // The explicit length keeps text after an embedded null character.
            return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
        }
        case Qt::BackgroundRole:
            return Colour(quillet::SummaryCellStyle(table_, row, column, table_.PaintingSuspended())
                              .background);
        case Qt::ForegroundRole:
            return Colour(quillet::SummaryCellStyle(table_, row, column, table_.PaintingSuspended())
                              .fontColour);
        case Qt::FontRole:
            return CellFont(row, column);
        case Qt::TextAlignmentRole:
            return Alignment(row, column);
        default:
            return {};
    }
}

QVariant SummaryGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columns_) {
        // Vertical headers and out-of-range sections get Qt's default, which numbers sections from
        // 1.
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    const auto column = static_cast<std::size_t>(section);
    switch (role) {
        case Qt::DisplayRole: {
            const std::string& text = table_.Cell(column, 0);
            return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
        }
        case Qt::TextAlignmentRole:
            // The colour rules leave the heading row alone; the alignment rules do not.
            return Alignment(0, column);
        case Qt::FontRole:
            return baseFont_;
        default:
            return {};
    }
}

void SummaryGridModel::Refresh() {
    const int rows = table_.RowCount() > 0 ? static_cast<int>(table_.RowCount() - 1) : 0;
    const int columns = static_cast<int>(table_.ColumnCount());
    // Fewer rows or a different column count resets the whole model, which also makes attached
    // views drop their selection. Pure growth avoids this.
    if (columns != columns_ || rows < rows_) {
        beginResetModel();
        rows_ = rows;
        columns_ = columns;
        endResetModel();
        return;
    }
    if (rows_ > 0 && columns_ > 0) {
        // Cell contents may have changed too, so the rows already known are repainted while rows_
        // still holds the old count.
        emit dataChanged(index(0, 0), index(rows_ - 1, columns_ - 1));
    }
    emit headerDataChanged(Qt::Horizontal, 0, columns_ - 1);
    if (rows > rows_) {
        // Qt needs the count to change between the begin and end calls. Growing from 4 to 7 grid
        // rows announces rows 4 to 6.
        beginInsertRows({}, rows_, rows - 1);
        rows_ = rows;
        endInsertRows();
    }
}
