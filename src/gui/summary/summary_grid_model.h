#pragma once

// The summary grid's model: it answers every role straight from the core's summary table, so the
// grid never holds a copy of the cells. Table row 0, the heading row, is the view's horizontal
// header; model row r is table row r + 1. Colours, fonts and alignment come from the core's
// rules each time the view asks, so rows take their colours from their texts, and the
// painting-suspended flag of the table is honoured on the next repaint.

#include <QAbstractTableModel>
#include <QFont>

#include "summary/summary_table.h"

class SummaryGridModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    explicit SummaryGridModel(quillet::SummaryTable& table, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Tells the views what changed in the table since the last call: rows appended at the end
    // are inserted, a table that shrank or changed its width is reset, and the cells already
    // shown are repainted (their texts or the painting-suspended flag may have changed).
    void Refresh();

    // The table row a model row stands for.
    static std::size_t TableRow(int modelRow) { return static_cast<std::size_t>(modelRow) + 1; }

    // The font the grid draws a cell in when no rule changes it.
    void SetBaseFont(const QFont& font) { baseFont_ = font; }
    const QFont& BaseFont() const { return baseFont_; }
    // The font the colour rules give one cell (table coordinates), as drawn and as measured
    // for the autosize.
    QFont CellFont(std::size_t row, std::size_t column) const;

  private:
    QVariant Colour(const std::optional<quillet::SummaryColour>& colour) const;
    QVariant Alignment(std::size_t row, std::size_t column) const;

    quillet::SummaryTable& table_;
    // The rows and columns the views know of; rowCount answers these, so an append is only
    // seen once Refresh announces it.
    int rows_ = 0;
    int columns_ = 0;
    QFont baseFont_;
};
