#pragma once

// The notice shown before the site mapper: a short word of caution about crawled sites, with a
// check box that stops it from showing again. The check box's state lives in the settings file
// under "mes1"; the program's start hands it in and its end takes it out again.

#include <QDialog>

#include "app/settings_file.h"

class QCheckBox;
class QPlainTextEdit;
class QPushButton;

class TForm11 : public QDialog {
    Q_OBJECT
  public:
    explicit TForm11(QWidget* parent = nullptr);

    // The creation step: "Do not show this message again" takes the value of "mes1".
    void Crear11(const quillet::Settings& settings) { ApplySettings(settings); }
    void ApplySettings(const quillet::Settings& settings);
    void StoreSettings(quillet::Settings& settings) const;
    // Whether the notice is to come before the site mapper: "Do not show this message again" is
    // not ticked.
    bool Wanted() const;

  public slots:
    // OK: hides the notice and goes on opening the site mapper.
    void aceptaClick();

  private:
    // The window's tests read and drive the controls directly, as a user would; no other
    // window does: they use the typed methods above.
    friend class TestMapperWindow;
    friend class TestSiteMapper;

    QPlainTextEdit* Memo1 = nullptr;
    QCheckBox* ShowM = nullptr;
    QPushButton* acepta = nullptr;
};
