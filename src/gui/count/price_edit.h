#pragma once

// A price field: a right-aligned single-line edit with maroon text whose typed characters pass
// through PulsaTecla (digits, one decimal separator, backspace, Enter) and whose click selects
// the whole text (SeleccionaEditor). Pasted text is not filtered.

#include <QLineEdit>

class PriceEdit : public QLineEdit {
    Q_OBJECT
  public:
    explicit PriceEdit(QWidget* parent = nullptr);

    // The system decimal separator the filter accepts (read once at start).
    void SetDecimalSeparator(const QString& separator) { separator_ = separator; }

    // The key filter for one typed character; returns false when the character is discarded.
    // On Enter a text that begins with the separator gets a "0" in front.
    bool PulsaTecla(QChar key);
    void SeleccionaEditor();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    QString separator_ = QStringLiteral(".");
};
