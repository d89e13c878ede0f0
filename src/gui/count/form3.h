#pragma once

// The Results dialog: the counts of the current document, and the command that adds them with
// their budget to the summary and the working file.

#include <QDialog>
#include <cstdint>

#include "count/counting_engine.h"

class QLabel;
class QPushButton;
class QGroupBox;

class TForm3 : public QDialog {
    Q_OBJECT
  public:
    explicit TForm3(QWidget* parent = nullptr);

    // Writes the ten values into the value labels and shows the dialog without blocking.
    // asianChars are the count's Asian-script characters, shown beside the words when there
    // are any.
    void ShowCounts(const quillet::CountResult& counts, std::int64_t asianChars = 0);
    // The captions of the four section rows ("Words in META", "Words in ALT+W.Status", …).
    void SetSectionCaptions(const QString& meta, const QString& alt, const QString& buttons,
                            const QString& java);

  public slots:
    void AddClick();
    void CerrarClick();

  protected:
    void showEvent(QShowEvent* event) override;  // MostrarResults: focus on Add

  private:
    // The window's tests read and drive the controls directly, as a user would; no other
    // window does: they use the typed methods above.
    friend class TestResultsSummary;
    friend class TestSummaryCommands;

    // Value labels by their names; object names equal the member names.
    QLabel* Label7 = nullptr;   // textWords, bold
    QLabel* Label8 = nullptr;   // metaWords, navy
    QLabel* Label9 = nullptr;   // altWords, green
    QLabel* Label10 = nullptr;  // buttonWords, purple
    QLabel* Label11 = nullptr;  // javaWords, maroon
    QLabel* Label12 = nullptr;  // total words, bold 13 px
    QLabel* Label14 = nullptr;  // charsWithSpaces
    QLabel* Label16 = nullptr;  // charsWithoutSpaces
    QLabel* Label18 = nullptr;  // linesWithSpaces
    QLabel* Label20 = nullptr;  // linesWithoutSpaces
    QLabel* Label21 = nullptr;  // "Asian-script characters", hidden when there are none
    QLabel* Label22 = nullptr;  // the Asian-script characters, hidden with Label21
    QPushButton* Add = nullptr;
    QPushButton* Cerrar = nullptr;

  private:
    // Sizes the fixed dialog to its design size, or larger where its contents need more.
    void FitSize();

    // The captions of the four section rows, which the Document window renames.
    QLabel* metaCaption_ = nullptr;
    QLabel* altCaption_ = nullptr;
    QLabel* buttonCaption_ = nullptr;
    QLabel* javaCaption_ = nullptr;
};
