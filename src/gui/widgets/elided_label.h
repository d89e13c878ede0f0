#pragma once

// A one-line label for texts of any length, such as a status text that names an address: a text
// wider than the label is shown with "…" in its middle, so that its start and its end stay in
// sight, and the label never asks its window for more room than a few characters. text() keeps
// the whole text, and the tooltip shows it while it is cut.

#include <QLabel>

class ElidedLabel : public QLabel {
    Q_OBJECT
  public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Whether the text is cut at the label's present width.
    bool IsElided() const;
    // The text as the label shows it.
    QString ShownText() const;

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    QRect TextRect() const;
};
